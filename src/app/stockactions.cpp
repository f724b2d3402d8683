/*
 * Saves the rack grid as a stock and loads stored stocks back, through a StockStore and the
 * controls and callbacks held in Targets. A save reads the model and every cell, writes them,
 * records the new number in the shared stock and sets the caption. A load picks a stock with
 * m_chooser or a TfTests browser; apply then fills the grid, the size boxes, the model box and
 * status panel 1. While a phase runs, a stock chosen on the reports page is kept apart in
 * m_reportOnly.
 */
#include "app/stockactions.h"

#include "base/operatormessage.h"
#include "base/programfolder.h"
#include "bench/rackgridmodel.h"
#include "bench/ui/testphases.h"
#include "storage/sql/databaseerror.h"
#include "storage/ui/tftests.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

StockActions::StockActions(const Targets& targets, const RegionalSettings& regional)
    : m_t(targets), m_regional(regional), m_store(*targets.dm, regional)
{
}

QString StockActions::stockCaption(int stock, int pieces)
{
    return QStringLiteral("Выборка № ") + QString::number(stock) + QStringLiteral(" объем ")
           + QString::number(pieces) + QStringLiteral(" шт.");
}

// Each refused device gets its own line: id, a dash, then the reason.
QString StockActions::refusedText(const QList<StockSaveResult::Refused>& refused)
{
    QString text = QStringLiteral("Тест сохранен, но БД не приняла устройства:");
    for (const StockSaveResult::Refused& device : refused)
        text += QLatin1Char('\n') + device.id + QStringLiteral(" — ") + device.reason;
    return text;
}

// The Targets callback is preferred; without it, the free function EnablePhaseButtons runs.
void StockActions::enablePhaseButtons()
{
    if (m_t.enablePhaseButtons)
        m_t.enablePhaseButtons();
    else
        EnablePhaseButtons();
}

// m_chooser replaces the modal browser when set; closing the browser without accepting gives
// nullopt.
std::optional<int> StockActions::chooseStock()
{
    if (m_chooser)
        return m_chooser();
    TfTests browser(*m_t.dm, m_t.owner, m_regional);
    if (browser.exec() != QDialog::Accepted)
        return std::nullopt;
    return browser.TestNo;
}

int StockActions::NewStockID()
{
    return m_store.NewStockID();
}

// With no model chosen, nothing is written. Cells go out numbered from 1, empty ones included:
// grid cell (0,0) is sent as row 1, col 1, and a 2×3 grid sends 6 cells.
void StockActions::btSaveTestClick()
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    if (m_t.cbModels->currentIndex() < 0) {
        OperatorMessage::tell(QStringLiteral("Не выбрана модель"));
        return;
    }
    StockSaveRequest request;
    request.model = m_t.cbModels->currentData().toInt();
    request.modelText = m_t.cbModels->currentText();
    request.rows = m_t.grid->rowCount();
    request.cols = m_t.grid->columnCount();
    request.now = now;
    for (int r = 0; r < request.rows; ++r) {
        for (int c = 0; c < request.cols; ++c)
            request.cells.append({r + 1, c + 1, m_t.grid->cellText(r, c)});
    }

    StockSaveResult result;
    try {
        result = m_store.save(request, ProgramFolder::filePath(QStringLiteral("TESTS")));
    } catch (const DatabaseError& e) {
        showDatabaseWrite(e.text());
        OperatorMessage::tell(QStringLiteral("Тест не сохранен ") + e.text());
        return;
    }
    // The status panel shows the last refused device's reason, or is restored by an empty text
    // when none was refused.
    showDatabaseWrite(result.refused.isEmpty() ? QString() : result.refused.constLast().reason);
    if (result.stock <= 0)
        return;
    // TestNo is set before the file check, so a stock whose file failed still becomes current, but
    // the phase buttons and the caption stay as they were.
    m_t.stock->TestNo = result.stock;
    if (!result.fileError.isEmpty()) {
        OperatorMessage::tell(result.fileError, OperatorMessage::Kind::Error);
        return;
    }
    enablePhaseButtons();
    // The piece count is rows × cols, empty cells included: a 4×5 grid reads "объем 20 шт.".
    m_t.Label11->setText(stockCaption(m_t.stock->TestNo, request.rows * request.cols));
    if (!result.refused.isEmpty())
        OperatorMessage::tell(refusedText(result.refused));
}

void StockActions::showDatabaseWrite(const QString& failure)
{
    if (m_t.showDatabaseWrite)
        m_t.showDatabaseWrite(failure);
}

void StockActions::btLoadTestClick()
{
    const std::optional<int> chosen = chooseStock();
    if (!chosen)
        return;
    // Enabled before the load, so it stays enabled even if the load fails.
    m_t.btReport->setEnabled(true);
    m_t.stock->TestNo = *chosen;
    LoadTest(m_t.stock->TestNo);
    m_t.grid->ResetCounters();
    m_t.Label11->setText(stockCaption(m_t.stock->TestNo, m_t.stock->Rows * m_t.stock->Cols));
    enablePhaseButtons();
}

void StockActions::btLoadReportTestClick()
{
    const std::optional<int> chosen = chooseStock();
    if (!chosen)
        return;
    // An unset phaseRunning callback counts as no phase running.
    if (m_t.phaseRunning && m_t.phaseRunning()) {
        loadForReportsOnly(*chosen);
        return;
    }
    // A load outside a phase drops any report-only stock, so the reports use the shared stock
    // again.
    m_reportOnly.reset();
    m_t.btReport->setEnabled(true);
    m_t.stock->ReportTest = *chosen;
    LoadTest(m_t.stock->ReportTest);
    m_t.testPanel->setText(stockCaption(m_t.stock->ReportTest, m_t.stock->Rows * m_t.stock->Cols));
}

void StockActions::GetStockSize(int Num)
{
    const StockStore::Size size = m_store.GetStockSize(Num);
    m_t.stock->Rows = size.rows;
    m_t.stock->Cols = size.cols;
}

void StockActions::LoadTest(int Num)
{
    // TestNo takes the number even when the load below fails.
    m_t.stock->TestNo = Num;
    const std::optional<StoredStock> stock = loadStored(Num);
    if (!stock)
        return;
    apply(*stock);
    if (m_t.loaded)
        m_t.loaded(*stock);
}

std::optional<StoredStock> StockActions::loadStored(int Num)
{
    try {
        // Only DatabaseError is caught, shown as an error and turned into nullopt; other
        // exceptions pass on.
        return m_store.load(Num);
    } catch (const DatabaseError& e) {
        OperatorMessage::tell(e.text(), OperatorMessage::Kind::Error);
        return std::nullopt;
    }
}

// During a phase the rack, TestNo, the counters and the phase buttons belong
// to the stock under test; the reports get a stock of their own.
void StockActions::loadForReportsOnly(int Num)
{
    const std::optional<StoredStock> stock = loadStored(Num);
    if (!stock)
        return;
    // Kept until the next report load outside a phase; the shared stock, the grid and the counters
    // are left alone.
    m_reportOnly = storedStockContext(*stock, m_regional);
    m_t.btReport->setEnabled(true);
    m_t.testPanel->setText(stockCaption(Num, stock->rows * stock->cols));
    if (m_t.loaded)
        m_t.loaded(*stock);
}

void StockActions::apply(const StoredStock& stock)
{
    m_t.stock->takeStoredStock(stock);
    // The grid is resized, then every cell is cleared, so cells missing from stock.devices end up
    // empty instead of keeping old ids. Stored positions are 1-based: row 1, col 1 lands in grid
    // cell (0,0).
    m_t.grid->setSize(stock.rows, stock.cols);
    m_t.grid->EnsureCounters();
    m_t.edRows->setValue(stock.rows);
    m_t.edCols->setValue(stock.cols);

    for (int r = 0; r < m_t.grid->rowCount(); ++r) {
        for (int c = 0; c < m_t.grid->columnCount(); ++c)
            m_t.grid->setCellText(r, c, QString());
    }
    for (const StockCell& cell : stock.devices)
        m_t.grid->setCellText(cell.row - 1, cell.col - 1, cell.id);

    // A model no longer listed leaves the list without a choice, so a save
    // cannot silently take another model.
    m_t.cbModels->setCurrentIndex(m_t.cbModels->findData(stock.model));

    // An optional callback; without it, status panel 1 is left as it was.
    if (m_t.setStatusPanel1)
        m_t.setStatusPanel1(QStringLiteral("Выборка №") + QString::number(stock.id));
}
