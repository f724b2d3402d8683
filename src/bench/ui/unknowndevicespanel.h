#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTableView;
class RackWatch;

// The testing page's list of identifiers heard that match no rack cell, and
// the button that puts the chosen one into the grid's current (empty) cell.
class UnknownDevicesPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnknownDevicesPanel)

public:
    UnknownDevicesPanel(RackWatch* watch, QTableView* grid, QWidget* parent = nullptr);

    // The button's action.
    void btPlaceUnknownClick();

    QLabel* lbUnknown;
    QTableView* lvUnknown;
    QPushButton* btPlaceUnknown;

private:
    void fitColumns();

    RackWatch* m_watch;
    QTableView* m_grid;
    QTimer m_fitTimer;
};
