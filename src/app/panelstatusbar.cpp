#include "app/panelstatusbar.h"

#include <QLabel>
#include <QResizeEvent>

// One panel: shows its text on one line, the middle elided when it is too
// narrow, and asks for the width of the whole text.
class StatusPanel final : public QLabel
{
public:
    explicit StatusPanel(QWidget* parent) : QLabel(parent)
    {
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Sunken);
        setTextFormat(Qt::PlainText);
    }

    const QString& fullText() const { return m_full; }

    void setFullText(const QString& text)
    {
        m_full = text;
        // A two-line error of the server reads as one line on the bar.
        m_line = text.simplified();
        setToolTip(text);
        updateGeometry();
        showElided();
    }

    QSize sizeHint() const override
    {
        const int margins = 2 * frameWidth() + contentsMargins().left() + contentsMargins().right() + 2 * margin() + 8;
        return {fontMetrics().horizontalAdvance(m_line) + margins, QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        showElided();
    }

private:
    void showElided()
    {
        const int room = contentsRect().width() - 2 * margin() - 4;
        setText(fontMetrics().elidedText(m_line, Qt::ElideMiddle, std::max(room, 0)));
    }

    QString m_full;
    QString m_line;
};

PanelStatusBar::PanelStatusBar(const QList<int>& widths, QWidget* parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    for (int i = 0; i < widths.size(); ++i) {
        auto* panel = new StatusPanel(this);
        panel->setObjectName(QStringLiteral("sbPanel%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        // The last panel takes what is left, as the last panel of a status bar does.
        addWidget(panel, i + 1 == widths.size() ? 1 : 0);
        m_panels.append(panel);
    }
}

QString PanelStatusBar::panelText(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels[index]->fullText() : QString();
}

void PanelStatusBar::setPanelText(int index, const QString& text)
{
    if (index >= 0 && index < m_panels.size())
        m_panels[index]->setFullText(text);
}

QLabel* PanelStatusBar::panel(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels[index] : nullptr;
}
