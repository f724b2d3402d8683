#pragma once

#include <QList>
#include <QStatusBar>

class QLabel;
class StatusPanel;

// Status bar of panels addressed by index, as the window's status texts are
// (link state, stock, database, version). Each panel is at least its given
// width and as wide as its text when there is room; the last one takes what
// is left. A text wider than its panel loses its middle, so both its lead and
// its end (a count of rows waiting) stay in sight; the whole text is the tooltip.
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
    QList<StatusPanel*> m_panels;
};
