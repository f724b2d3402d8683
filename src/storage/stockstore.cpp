#include "storage/stockstore.h"

#include "base/codepage.h"
#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/sql/sqltime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <cstdint>

namespace {

// Text of a stock number as statements and captions show it.
QString num(int value)
{
    return QString::number(value);
}

// Stock ids are 64-bit in the database and 32-bit here.
int narrow(const QVariant& value)
{
    return static_cast<int32_t>(value.toLongLong());
}

// Closes a dataset however the reading ends.
struct CloseOnExit
{
    DataSet* dataSet;
    ~CloseOnExit() { dataSet->close(); }
};

} // namespace

StockStore::StockStore(TDM& dm, const RegionalSettings& regional)
    : m_dm(dm), m_regional(regional)
{
}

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
    if (!m_dm.connected())
        return 0;
    m_dm.qPSI_NewTestID->execProc();
    return narrow(m_dm.qPSI_NewTestID->param(QStringLiteral("RETURN_VALUE")));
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
    const QString stem = name.chopped(4);
    // A second save in the same minute gets _2, _3... and never replaces the first file.
    for (int attempt = 1;; ++attempt) {
        const QString path = QDir(folder).filePath(attempt == 1 ? name : stem + QLatin1Char('_') + num(attempt)
                                                                             + QStringLiteral(".txt"));
        if (QFileInfo::exists(path))
            continue;
        QFile file(path);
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
    result.stock = m_dm.AddStock(request.model, request.rows, request.cols);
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
    if (!writeTestFile(testsFolder, result.stock, request, &result))
        return result;

    QHash<QPair<int, int>, QString> ids;
    for (const StockCell& cell : request.cells)
        ids.insert({cell.row, cell.col}, cell.id);
    for (int row = 1; row <= request.rows; ++row) {
        for (int col = 1; col <= request.cols; ++col) {
            const QString id = trimmed(ids.value({row, col}));
            if (id.isEmpty())
                continue;
            const QString refusal = m_dm.AddDevice(result.stock, id, row, col);
            if (!refusal.isEmpty())
                result.refused.append({id, refusal});
        }
    }
    return result;
}

StockStore::Size StockStore::GetStockSize(int num)
{
    DataSet* q = m_dm.Q;
    q->close();
    CloseOnExit closer{q};
    q->setSql(QStringLiteral("select max(row) as R, max(col) as C from PSI_TEST_DEVICES  where id_stock=:stock"));
    q->setParam(QStringLiteral("stock"), num);
    q->open();
    Size size;
    if (!q->isEmpty()) {
        size.rows = q->fieldByName(QStringLiteral("R")).toInt();
        size.cols = q->fieldByName(QStringLiteral("C")).toInt();
    }
    return size;
}

StoredStock StockStore::load(int num)
{
    StoredStock stock;
    stock.id = num;
    {
        DataSet* q = m_dm.qStock;
        CloseOnExit closer{q};
        q->open();
        if (!q->locate(QStringLiteral("id"), qlonglong(num)))
            throw DatabaseError(QStringLiteral("Выборка № ") + ::num(num) + QStringLiteral(" не найдена"));
        stock.rows = q->fieldByName(QStringLiteral("rows")).toInt();
        stock.cols = q->fieldByName(QStringLiteral("cols")).toInt();
        stock.model = q->fieldByName(QStringLiteral("model")).toInt();
        stock.modelName = q->fieldByName(QStringLiteral("model_name")).toString();
    }
    if (stock.rows == 0 && stock.cols == 0) {
        const Size size = GetStockSize(num);
        stock.rows = size.rows;
        stock.cols = size.cols;
        stock.sizeFromDevices = true;
    }

    DataSet* q = m_dm.Q;
    CloseOnExit closer{q};
    q->close();
    q->setSql(QStringLiteral("select id_dev,row,col from PSI_TEST_DEVICES where ID_STOCK=:stock"));
    q->setParam(QStringLiteral("stock"), num);
    q->open();
    for (q->first(); !q->eof(); q->next()) {
        const int row = q->fieldByName(QStringLiteral("row")).toInt();
        const int col = q->fieldByName(QStringLiteral("col")).toInt();
        // Positions outside the rack (none below 1 are ever saved) are not shown.
        if (row >= 1 && col >= 1 && row <= stock.rows && col <= stock.cols)
            stock.devices.append({row, col, q->fieldByName(QStringLiteral("id_dev")).toString()});
    }
    q->close();

    q->setSql(QStringLiteral("select dt from PSI_Stock where id=:stock"));
    q->open();
    if (!q->isEmpty())
        stock.dt = SqlTime::fromText(q->value(0, 0));
    q->close();

    // Slot by test type; the latest run of each type wins.
    q->setSql(QStringLiteral("SELECT test_type, dtstart, dtend FROM PSI_TESTS WHERE idstock = :stock ORDER BY test_type, dtstart, id"));
    q->open();
    for (q->first(); !q->eof(); q->next()) {
        const int type = q->fieldByName(QStringLiteral("test_type")).toInt();
        if (type < 1 || type > int(stock.periods.size()))
            continue;
        stock.periods[type - 1] = {SqlTime::fromText(q->fieldByName(QStringLiteral("dtstart"))),
                                   SqlTime::fromText(q->fieldByName(QStringLiteral("dtend")))};
    }
    return stock;
}
