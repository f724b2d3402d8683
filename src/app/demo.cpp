/*
 * Prepares the demo data and runs the relay simulator for it. prepareDatabase reopens the data
 * module with an empty provider and finds or creates the demo model and one stock of Rows by Cols.
 * It adds a device for each rack position that has none, then rereads what is stored and returns
 * it row by row. The connection is closed again whether these steps succeed or throw a
 * DatabaseError. DemoRelay writes the identifiers to a file, starts the simulator on the demo
 * pipe, and stop ends the child with terminate and then kill; the destructor also calls stop.
 */
#include "app/demo.h"

#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/sql/sqlexec.h"

#include <QFile>
#include <QSet>

namespace Demo {

// Index i runs over Rows*Cols positions row by row, and position (r, c) is i = (r-1)*Cols + (c-1).
// With 4 by 5 this gives 20 identifiers, the seed followed by 1001 through 1020, so position (2,
// 3) has i = 7 and gets the seed plus "1008".
QStringList deviceIds()
{
    QStringList ids;
    for (int i = 0; i < Rows * Cols; ++i)
        ids << Seed + QString::number(1001 + i);
    return ids;
}

namespace {

// The stock's devices as the database holds them, keyed by rack position.
QHash<QPair<int, int>, QString> storedDevices(TDM& dm, int stock)
{
    QHash<QPair<int, int>, QString> devices;
    // The columns come in the order id_dev, row, col, which is why value(0) is the identifier and
    // values 1 and 2 form the key. A position stored twice keeps the last row read, because
    // QHash::insert replaces.
    const SqlExec::Rows rows = SqlExec::query(
        dm.DB, QStringLiteral("select id_dev,row,col from PSI_TEST_DEVICES where ID_STOCK=:stock"),
        {{QStringLiteral("stock"), stock}});
    for (const QVariantList& row : rows.rows)
        devices.insert({row.value(1).toInt(), row.value(2).toInt()}, row.value(0).toString());
    return devices;
}

// Returns the id of the first model named ModelName, or 0 when none matches; prepareDatabase takes
// 0 to mean the model must be added.
int findModel(TDM& dm)
{
    for (const auto& [id, name] : dm.models()) {
        if (name == ModelName)
            return id;
    }
    return 0;
}

// Only a stock of the demo model with exactly Rows and Cols qualifies, so a stock of another size
// is never reused; the lowest id wins, and prepareDatabase takes 0 to mean none was found.
int findStock(TDM& dm, int model)
{
    return SqlExec::scalar(
               dm.DB, QStringLiteral("select id from PSI_stock where model=:model and rows=:rows and cols=:cols order by id"),
               {{QStringLiteral("model"), model}, {QStringLiteral("rows"), Rows}, {QStringLiteral("cols"), Cols}})
        .toInt();
}

} // namespace

int prepareDatabase(TDM& dm, QStringList* ids, QString* error)
{
    // Any earlier connection is closed and the provider cleared before opening, which points the
    // module at the embedded database the header names.
    dm.close();
    dm.setProvider(QString());
    if (!dm.open()) {
        if (error)
            *error = dm.lastError();
        return 0;
    }
    int stock = 0;
    try {
        int model = findModel(dm);
        if (model == 0)
            model = dm.addModel(ModelName);
        stock = findStock(dm, model);
        if (stock == 0)
            stock = dm.AddStock(model, Rows, Cols);
        // A zero from AddStock is thrown so that it takes the same path as other database errors:
        // its text goes to *error and the result is 0.
        if (stock == 0)
            throw DatabaseError(QStringLiteral("Тест не сохранен"));
        // A stock left incomplete by an earlier run gets its missing devices.
        auto devices = storedDevices(dm, stock);
        const QStringList wanted = deviceIds();
        for (int r = 1; r <= Rows; ++r) {
            for (int c = 1; c <= Cols; ++c) {
                if (!devices.contains({r, c}))
                    dm.AddDevice(stock, wanted[(r - 1) * Cols + (c - 1)], r, c);
            }
        }
        // The rack is reread after adding, so the returned ids are what the database holds rather
        // than the wanted list. A position that still has no device is skipped, so ids can hold
        // fewer than Rows*Cols entries.
        devices = storedDevices(dm, stock);
        if (ids) {
            ids->clear();
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Cols; ++c)
                    if (devices.contains({r, c}))
                        ids->append(devices.value({r, c}));
        }
    } catch (const DatabaseError& e) {
        if (error)
            *error = e.text();
        // The result is reset so that a DatabaseError makes the function return 0 even after a
        // stock number was found.
        stock = 0;
    }
    dm.close();
    return stock;
}

} // namespace Demo

// The ids file is rewritten in full before the child starts, one id per line with a trailing
// newline. A failed open or write returns false before any process is started.
bool DemoRelay::start(const QString& relaySim, const QStringList& ids, const QString& idsFile, const QString& pipeDir,
                      QString* error)
{
    QFile file(idsFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
        || file.write(ids.join(QLatin1Char('\n')).toUtf8() + '\n') < 0) {
        if (error)
            *error = QStringLiteral("Ошибка записи в файл ") + idsFile;
        return false;
    }
    file.close();
    QStringList arguments{QStringLiteral("--pipe"), Demo::PipeName, QStringLiteral("--ids"), idsFile,
                          QStringLiteral("--rate"), QStringLiteral("1"), QStringLiteral("--quiet")};
    if (!pipeDir.isEmpty())
        arguments << QStringLiteral("--dir") << pipeDir;
    // The child's stderr is forwarded to this process's stderr, and its stdout is discarded.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(relaySim, arguments);
    // Only the start is awaited, for up to 5000 ms; after that the child runs on its own until
    // stop.
    if (!m_process.waitForStarted(5000)) {
        if (error)
            *error = QStringLiteral("relay-sim не запущен: ") + m_process.errorString();
        return false;
    }
    return true;
}

DemoRelay::~DemoRelay()
{
    stop();
}

// Stop asks the child to end and waits up to 3000 ms, then kills it and waits up to another 3000
// ms. A child that is not running is left alone, so main's call followed by the destructor's does
// nothing the second time.
void DemoRelay::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
