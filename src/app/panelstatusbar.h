#pragma once

#include <QList>
#include <QStatusBar>

class QLabel;

// Status bar of fixed-width panels addressed by index, as the window's
// status texts are (link state, stock, database, version).
class PanelStatusBar final : public QStatusBar
{
    Q_OBJECT

public:
    PanelStatusBar(const QList<int>& widths, QWidget* parent = nullptr);

    int panelCount() const { return int(m_panels.size()); }
    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);
    QLabel* panel(int index) const;

private:
    QList<QLabel*> m_panels;
};
