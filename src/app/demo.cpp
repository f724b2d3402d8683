#include "app/demo.h"

#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"

#include <QFile>
#include <QSet>

namespace Demo {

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
    dm.Q->close();
    dm.Q->setSql(QStringLiteral("select id_dev,row,col from PSI_TEST_DEVICES where ID_STOCK=:stock"));
    dm.Q->setParam(QStringLiteral("stock"), stock);
    dm.Q->open();
    for (; !dm.Q->eof(); dm.Q->next())
        devices.insert({dm.Q->fieldByName(QStringLiteral("row")).toInt(), dm.Q->fieldByName(QStringLiteral("col")).toInt()},
                       dm.Q->fieldByName(QStringLiteral("id_dev")).toString());
    dm.Q->close();
    return devices;
}

int findModel(TDM& dm)
{
    for (const auto& [id, name] : dm.models()) {
        if (name == ModelName)
            return id;
    }
    return 0;
}

int findStock(TDM& dm, int model)
{
    dm.Q->close();
    dm.Q->setSql(QStringLiteral("select id from PSI_stock where model=:model and rows=:rows and cols=:cols order by id"));
    dm.Q->setParam(QStringLiteral("model"), model);
    dm.Q->setParam(QStringLiteral("rows"), Rows);
    dm.Q->setParam(QStringLiteral("cols"), Cols);
    dm.Q->open();
    const int stock = dm.Q->eof() ? 0 : dm.Q->fieldByName(QStringLiteral("id")).toInt();
    dm.Q->close();
    return stock;
}

} // namespace

int prepareDatabase(TDM& dm, QStringList* ids, QString* error)
{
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
        if (model == 0)
            throw DatabaseError(dm.lastError());
        stock = findStock(dm, model);
        if (stock == 0)
            stock = dm.AddStock(model, Rows, Cols);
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
        stock = 0;
    }
    dm.close();
    return stock;
}

} // namespace Demo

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
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(relaySim, arguments);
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
