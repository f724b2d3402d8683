#pragma once

#include "base/regionalsettings.h"
#include "reports/reportcontext.h"
#include "storage/stockstore.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;
class TDM;
class RackGridModel;

// Saving a rack as a stock and loading a stock back into the main window:
// the handlers of "Сохранить тест" and both "Загрузить тест" buttons. The
// database and the test file are StockStore's; this class reads the grid and
// the model list and sets the captions, the buttons and the window's fields.
class StockActions final
{
public:
    // What the actions read and update; the main window fills it with its own
    // controls and fields. Every pointer must outlive the actions.
    struct Targets
    {
        TDM* dm = nullptr;
        QWidget* owner = nullptr;            // parent of the test browser and of message boxes
        RackGridModel* grid = nullptr;
        QSpinBox* edRows = nullptr;
        QSpinBox* edCols = nullptr;
        QComboBox* cbModels = nullptr;       // item data: the model's database id
        QLabel* Label11 = nullptr;
        QLabel* testPanel = nullptr;
        QPushButton* btReport = nullptr;
        std::function<void(const QString&)> setStatusPanel1;
        // A save's outcome in the database: empty when written, else the server's text.
        std::function<void(const QString&)> showDatabaseWrite;
        std::function<void()> enablePhaseButtons;   // empty: EnablePhaseButtons()

        // The stock loaded last, the main window's.
        ReportContext* stock = nullptr;
        // A phase runs now (empty: never): a load on the reports page then
        // chooses the stock for the reports only.
        std::function<bool()> phaseRunning;
        // A stock was loaded (either page), with its phases as stored.
        std::function<void(const StoredStock&)> loaded;
    };

    StockActions(const Targets& targets, const RegionalSettings& regional);

    // The stock chosen in the test browser, or nothing. Default: TfTests, modal.
    using Chooser = std::function<std::optional<int>()>;
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    // Shows a message. Default: a message box owned by the window.
    using Message = std::function<void(const QString& text)>;
    // The time that names and dates the test file. Default: now.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    void btSaveTestClick();
    void btLoadTestClick();
    void btLoadReportTestClick();

    // The number of the stock just created (0 without a database).
    int NewStockID();
    // Loads stock Num into the grid, the model list and the fields; a database
    // error is shown and ends the load.
    void LoadTest(int Num);
    // Rows and Cols from the devices stored for stock Num. Throws DatabaseError.
    void GetStockSize(int Num);

    // The stock the reports are built for: the one loaded last, or the one
    // chosen on the reports page during a phase, kept apart from the stock
    // under test.
    ReportContext& reportContext() { return m_reportOnly ? *m_reportOnly : *m_t.stock; }
    bool reportsApart() const { return m_reportOnly.has_value(); }

    // "Выборка № N объем M шт."
    static QString stockCaption(int stock, int pieces);
    static QString refusedText(const QList<StockSaveResult::Refused>& refused);

private:
    void showDatabaseWrite(const QString& failure);
    std::optional<int> chooseStock();
    void enablePhaseButtons();
    void apply(const StoredStock& stock);
    std::optional<StoredStock> loadStored(int Num);
    void loadForReportsOnly(int Num);

    Targets m_t;
    RegionalSettings m_regional;
    StockStore m_store;
    Chooser m_chooser;
    std::function<QDateTime()> m_clock;
    std::optional<ReportContext> m_reportOnly;
};
