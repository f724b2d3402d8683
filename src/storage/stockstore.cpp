/*
 * Turns a rack layout into a stored stock and reads a stored stock back. Saving runs AddStock,
 * then NewStockID, then writes the test file, then calls AddDevice for each non-empty trimmed
 * cell. If the file cannot be written, no device is registered, and a device the database refuses
 * is recorded instead of thrown. Loading reads the stock's list row, takes the size from its
 * devices when the stock has none, keeps only devices inside the rack, and fills one period per
 * test type. The static helpers that build the file name and text touch no database.
 */
#include "storage/stockstore.h"

#include "base/codepage.h"
#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/sql/sqlrow.h"
#include "storage/sql/sqltime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// Text of a stock number as statements and captions show it.
QString num(int value)
{
    return QString::number(value);
}

} // namespace

StockStore::StockStore(TDM& dm, const RegionalSettings& regional)
    : m_dm(dm), m_regional(regional)
{
}

// Every code unit at or below 0x20 counts as blank, so tabs, CR and LF go as well, e.g. "
// \tAB\r\n" gives "AB". A string of blanks only becomes empty, which save then skips.
QString StockStore::trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// The date pattern has no separators that are illegal in a file name, so only the model text needs
// replacing, e.g. "A/B:C" becomes "A_B_C".
QString StockStore::testFileName(const QString& modelText, const QDateTime& now)
{
    // The model name comes from the database: it must not be able to leave the folder.
    QString stem = modelText;
    for (QChar& c : stem) {
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return stem + QLatin1Char('_') + now.toString(QStringLiteral("dd_MM_yy_HH_mm")) + QStringLiteral(".txt");
}

// If two cells share a position, the one later in request.cells wins, because insert overwrites.
// Every position gets its trimmed id plus one space, so empty cells still hold their column. With
// cols 3 and only (1,2) = "X", row 1 is " X  ".
QByteArray StockStore::testFileText(int stock, const StockSaveRequest& request, const QByteArray& codePage)
{
    QHash<QPair<int, int>, QString> ids;
    for (const StockCell& cell : request.cells)
        ids.insert({cell.row, cell.col}, cell.id);

    QString text = QStringLiteral("TestNo: ") + num(stock) + QStringLiteral(" Model: ") + request.modelText
                   + QStringLiteral(" R: ") + num(request.rows) + QStringLiteral(" C: ") + num(request.cols)
                   + QStringLiteral(" Date: ") + request.now.toString(QStringLiteral("dd.MM.yyyy"))
                   + QStringLiteral("\r\n");
    for (int row = 1; row <= request.rows; ++row) {
        for (int col = 1; col <= request.cols; ++col)
            text += trimmed(ids.value({row, col})) + QLatin1Char(' ');
        text += QStringLiteral("\r\n");
    }
    return CodePage(codePage).encode(text);
}

int StockStore::NewStockID()
{
    return m_dm.NewStockID();
}

bool StockStore::writeTestFile(const QString& folder, int stock, const StockSaveRequest& request,
                               StockSaveResult* result)
{
    if (!QDir().mkpath(folder)) {
        result->fileError = QStringLiteral("Не удалось создать папку ") + QDir::toNativeSeparators(folder);
        return false;
    }
    const QByteArray bytes = testFileText(stock, request, m_regional.codePage);
    const QString name = testFileName(request.modelText, request.now);
    // The stem is the name without ".txt", so further attempts are named stem_2.txt, stem_3.txt
    // and so on.
    const QString stem = name.chopped(4);
    // A second save in the same minute gets _2, _3... and never replaces the first file.
    for (int attempt = 1;; ++attempt) {
        const QString path = QDir(folder).filePath(attempt == 1 ? name : stem + QLatin1Char('_') + num(attempt)
                                                                             + QStringLiteral(".txt"));
        if (QFileInfo::exists(path))
            continue;
        QFile file(path);
        // NewOnly makes the open fail if the file appeared after the exists check; that case moves
        // on to the next number instead of reporting an error.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path))
                continue;
            result->fileError = QStringLiteral("Не удалось создать файл ") + QDir::toNativeSeparators(path)
                                + QStringLiteral(": ") + file.errorString();
            return false;
        }
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            result->fileError = QStringLiteral("Ошибка записи в файл ") + QDir::toNativeSeparators(path)
                                + QStringLiteral(": ") + file.errorString();
            return false;
        }
        result->filePath = path;
        return true;
    }
}

StockSaveResult StockStore::save(const StockSaveRequest& request, const QString& testsFolder)
{
    StockSaveResult result;
    result.stock = m_dm.AddStock(request.model, request.rows, request.cols);   // throws when refused
    // A non-positive number means nothing was stored: the result goes back with stock 0, and
    // neither a file nor any device is written.
    if (result.stock <= 0) {
        result.stock = 0;
        return result;
    }
    // The number AddStock returned is the stock of this save; NewStockID only
    // reports what the database thinks was added last, which another
    // workstation may have changed in between.
    try {
        result.newStockId = NewStockID();
    } catch (const DatabaseError&) {
        result.newStockId = 0;
    }
    // Returning here leaves the stock stored with fileError set and no devices.
    if (!writeTestFile(testsFolder, result.stock, request, &result))
        return result;

    QHash<QPair<int, int>, QString> ids;
    for (const StockCell& cell : request.cells)
        ids.insert({cell.row, cell.col}, cell.id);
    // Walks rack positions row by row, so cells outside rows x cols are never registered and a
    // duplicated position registers the same id as the file shows.
    for (int row = 1; row <= request.rows; ++row) {
        for (int col = 1; col <= request.cols; ++col) {
            const QString id = trimmed(ids.value({row, col}));
            if (id.isEmpty())
                continue;
            try {
                m_dm.AddDevice(result.stock, id, row, col);
            } catch (const DatabaseError& e) {
                result.refused.append({id, e.text()});
            }
        }
    }
    return result;
}

StockStore::Size StockStore::GetStockSize(int num)
{
    // An aggregate without GROUP BY always yields one row; with no devices both maxima are NULL.
    const SqlExec::Rows rows =
        SqlExec::query(m_dm.DB, QStringLiteral("select max(row) as R, max(col) as C from PSI_TEST_DEVICES  where id_stock=:stock"),
                       {{QStringLiteral("stock"), num}});
    Size size;
    if (!rows.isEmpty()) {
        const SqlRow row(rows, 0);
        size.rows = row.integer(u"R");
        size.cols = row.integer(u"C");
    }
    return size;
}

// The stock's row of the stock list; throws when no stock has this number.
StoredStock StockStore::listed(int num)
{
    // The whole stock list is read and searched here, comparing ids as 64-bit values.
    const SqlExec::Rows rows = m_dm.select(QStringLiteral("qStock"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const SqlRow row(rows, i);
        if (row.value(u"id").toLongLong() != num)
            continue;
        StoredStock stock;
        stock.id = num;
        stock.rows = row.integer(u"rows");
        stock.cols = row.integer(u"cols");
        stock.model = row.integer(u"model");
        stock.modelName = row.text(u"model_name");
        return stock;
    }
    // The qualified ::num is needed because the parameter num hides the helper.
    throw DatabaseError(QStringLiteral("Выборка № ") + ::num(num) + QStringLiteral(" не найдена"));
}

StoredStock StockStore::load(int num)
{
    StoredStock stock = listed(num);
    // Only a size of 0 by 0 counts as missing; then the device extent stands in and the flag
    // records it.
    if (stock.rows == 0 && stock.cols == 0) {
        const Size size = GetStockSize(num);
        stock.rows = size.rows;
        stock.cols = size.cols;
        stock.sizeFromDevices = true;
    }

    const SqlParams params{{QStringLiteral("stock"), num}};
    const SqlExec::Rows devices =
        SqlExec::query(m_dm.DB, QStringLiteral("select id_dev,row,col from PSI_TEST_DEVICES where ID_STOCK=:stock"), params);
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const SqlRow device(devices, i);
        const int row = device.integer(u"row");
        const int col = device.integer(u"col");
        // Positions outside the rack (none below 1 are ever saved) are not shown.
        if (row >= 1 && col >= 1 && row <= stock.rows && col <= stock.cols)
            stock.devices.append({row, col, device.text(u"id_dev")});
    }

    stock.dt = SqlTime::fromText(SqlExec::scalar(m_dm.DB, QStringLiteral("select dt from PSI_Stock where id=:stock"), params));

    // Slot by test type; the latest run of each type wins.
    const SqlExec::Rows runs = SqlExec::query(
        m_dm.DB,
        QStringLiteral("SELECT test_type, dtstart, dtend FROM PSI_TESTS WHERE idstock = :stock ORDER BY test_type, dtstart, id"),
        params);
    // Rows come sorted by dtstart within each type, so a later run overwrites an earlier one: two
    // type-2 runs starting at a < b leave periods[1] holding b's times. Types outside 1 to 4 are
    // skipped.
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const SqlRow run(runs, i);
        const int type = run.integer(u"test_type");
        if (type < 1 || type > int(stock.periods.size()))
            continue;
        stock.periods[type - 1] = {run.dateTime(u"dtstart"), run.dateTime(u"dtend")};
    }
    return stock;
}
