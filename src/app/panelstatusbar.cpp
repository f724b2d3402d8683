#include "app/panelstatusbar.h"

#include <QLabel>

PanelStatusBar::PanelStatusBar(const QList<int>& widths, QWidget* parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    for (int i = 0; i < widths.size(); ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("sbPanel%1").arg(i));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setFixedWidth(widths[i]);
        label->setTextFormat(Qt::PlainText);
        // The last panel takes what is left, as the last panel of a status bar does.
        if (i + 1 == widths.size()) {
            label->setMinimumWidth(widths[i]);
            label->setMaximumWidth(QWIDGETSIZE_MAX);
            addWidget(label, 1);
        } else {
            addWidget(label);
        }
        m_panels.append(label);
    }
}

QString PanelStatusBar::panelText(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels[index]->text() : QString();
}

void PanelStatusBar::setPanelText(int index, const QString& text)
{
    if (index < 0 || index >= m_panels.size())
        return;
    m_panels[index]->setText(text);
    m_panels[index]->setToolTip(text);
}

QLabel* PanelStatusBar::panel(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels[index] : nullptr;
}
