#pragma once

#include "base/regionalsettings.h"
#include "storage/stockrows.h"

#include <QDialog>
#include <QList>
#include <functional>

class QAction;
class QSplitter;
class QTableView;
class QToolBar;
class RowTableModel;
class TDM;

// "Тесты ПСИ": the stored stocks, with the devices and phases of the current
// one, to pick a stock to load or to delete one. Shown modally, one instance
// per use; `TestNo` is the stock chosen when it closes with Accepted.
class TfTests final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfTests)

public:
    // Dates in the lists follow `regional`.
    explicit TfTests(TDM& dm, QWidget* parent = nullptr,
                     const RegionalSettings& regional = RegionalSettings::systemDefaults());
    ~TfTests() override;

    int TestNo = 0;

    // Asks before deleting; true to go on. Default: a Yes/No message box.
    using Confirm = std::function<bool(QWidget* owner)>;
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    static QString confirmText();

    // "Загрузить тест": takes the current stock and closes with Accepted;
    // nothing when the list is empty.
    void Action1Execute();
    // "Удалить тест": after the confirmation deletes the current stock and
    // reads the list again from the newest stock.
    void Action2Execute();
    // "Выход".
    void Action3Execute();

    QTableView* DG = nullptr;          // stocks
    QTableView* CRDBGrid2 = nullptr;   // devices of the current stock
    QTableView* CRDBGrid3 = nullptr;   // phases of the current stock
    QSplitter* Splitter1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction* Action1 = nullptr;
    QAction* Action2 = nullptr;
    QAction* Action3 = nullptr;

    void done(int result) override;

private:
    void FormCreate();
    void FormClose();
    void layOut();
    void readStocks();
    void showDetails(int row);
    int currentStock() const;   // 0 when the list has none

    TDM& m_dm;
    RowTableModel* m_stocks;
    RowTableModel* m_devices;
    RowTableModel* m_phases;
    QList<StockListRow> m_stockRows;   // as the stock list shows them
    Confirm m_confirm;
    bool m_closed = false;
};
