/*
 * Imports pairs of identifier and factory number from a workbook. WorkbookReader emits the rows it
 * reads in batches, and each batch is queued to a Writer on a thread of its own. The Writer stores
 * the pairs one by one through a store made on that thread and posts progress back. When the
 * reader finishes, the writer is told to finish; it posts the stored pairs, its sheet and its
 * error to writerDone, which joins the thread and emits finished with a Result. ImportWorkbook
 * wraps this in a local event loop.
 */
#include "storage/serialimport.h"

#include "base/plural.h"
#include "storage/datamodule.h"
#include "storage/sql/databaseerror.h"
#include "storage/sql/sqlconnection.h"
#include "storage/sql/sqldialect.h"
#include "workbook/workbookreader.h"

#include <QDir>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// What a failed import tells: the pairs each worksheet gave that are stored
// (they stay stored), then why it stopped.
QString failure(const QString& fileName, const QList<QList<SerialImport::Pair>>& stored, const QString& reason)
{
    // Only sheets that stored something are listed, numbered from their position plus one. If the
    // first list is empty and the second holds 3 pairs, only sheet 2 is named.
    const QString file = QDir::toNativeSeparators(fileName);
    QStringList sheets;
    for (int sheet = 0; sheet < stored.size(); ++sheet) {
        if (!stored[sheet].isEmpty())
            sheets << QStringLiteral("лист %1 — %2").arg(sheet + 1).arg(Plural::count(stored[sheet].size(), Plural::Pairs));
    }
    // With nothing stored, the message says nothing was loaded and gives only the reason.
    if (sheets.isEmpty())
        return QStringLiteral("Серийные номера из файла %1 не загружены: %2").arg(file, reason);
    return QStringLiteral("Из файла %1 сохранены серийные номера: %2. Загрузка остановлена: %3")
        .arg(file, sheets.join(QStringLiteral(", ")), reason);
}

// A connection of the storing thread to the data module's database, made,
// used and removed on that thread.
class OwnConnection final
{
public:
    // Open and prepare failures are kept in m_error rather than thrown, so the first addZNomer
    // call reports them. If prepareConnection fails without text, a generic one is used.
    OwnConnection(const QString& source, std::shared_ptr<SqlDialect> dialect)
        : m_dialect(std::move(dialect)), m_own(source, QStringLiteral("serial-import")), m_db(m_own.db())
    {
        if (!m_db.open())
            m_error = serverText(m_db.lastError());
        else if (!m_dialect->prepareConnection(m_db, &m_error) && m_error.isEmpty())
            m_error = QStringLiteral("Не удалось подготовить базу данных");
        else if (m_dialect->backend() == Backend::Sqlite)
            // Every pair is still a transaction of its own, but, as with the
            // traffic rows, only a power cut could take back the last ones.
            QSqlQuery(m_db).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    ~OwnConnection()
    {
        // The queries the dialect prepared are released on the thread that used them.
        m_dialect->releaseQueries();
    }
    Q_DISABLE_COPY_MOVE(OwnConnection)

    void addZNomer(const QString& id, const QString& zn)
    {
        // Each call rethrows a setup failure, so a connection that failed stops the import at its
        // first pair.
        if (!m_error.isEmpty())
            throw DatabaseError(m_error);
        SqlParams params{{QStringLiteral("id"), id}, {QStringLiteral("zn"), zn}};
        QString error;
        if (!m_dialect->callProcedure(m_db, QStringLiteral("AddZNomer"), params, &error))
            throw DatabaseError(error);
    }

private:
    std::shared_ptr<SqlDialect> m_dialect;
    ScopedSqlConnection m_own;
    // m_db refers into m_own, so m_own must be declared, and therefore built, before it.
    QSqlDatabase& m_db;
    QString m_error;
};

} // namespace

// Lives on the storing thread: stores the rows in the order read, one pair at
// a time, and tells the import about each row and the end.
class SerialImport::Writer final : public QObject
{
public:
    Writer(StoreMaker maker, SerialImport* owner) : m_maker(std::move(maker)), m_owner(owner) {}

    // Written by the owner's thread in the destructor while store may be running, hence atomic.
    // store checks it before every row.
    std::atomic_bool cancelled{false};

    void store(const QList<WorkbookRow>& rows)
    {
        for (const WorkbookRow& row : rows) {
            // After a cancel or a database error, the rest of this batch and every later batch are
            // skipped.
            if (cancelled || !m_error.isEmpty())
                return;
            // A change of sheet opens a new list in m_stored and restarts the number shown in
            // progress. A list's position counts the sheets as they are met.
            if (row.sheet != m_sheet) {
                m_sheet = row.sheet;
                m_stored.append(QList<Pair>());
                m_withNumber = 0;
            }
            if (!row.id.isEmpty()) {
                try {
                    // The store is made lazily, on the first row with an identifier, so the
                    // connection is opened on this thread and only when it is needed.
                    if (!m_store)
                        m_store = m_maker();
                    m_store(row.id, row.zn);
                } catch (const DatabaseError& e) {
                    m_error = e.text();
                    // Stopping the reader is queued to the owner's thread, where the reader lives.
                    QMetaObject::invokeMethod(m_owner, [owner = m_owner] { owner->m_reader->stop(); },
                                              Qt::QueuedConnection);
                    return;
                }
                // Only the pairs the store accepted are recorded. A row without an identifier
                // stores nothing, but a factory number on it still counts toward progress.
                m_stored.last().append({row.id, row.zn});
            }
            if (!row.zn.isEmpty())
                ++m_withNumber;
            QMetaObject::invokeMethod(
                m_owner, [owner = m_owner, caption = progressCaption(m_withNumber)] { emit owner->progress(caption); },
                Qt::QueuedConnection);
        }
    }

    // Releases the store on this thread and hands over what was stored.
    void finish()
    {
        // Dropping the store destroys the OwnConnection it captured, on the thread that made it,
        // before the thread is stopped.
        m_store = {};
        QMetaObject::invokeMethod(
            m_owner,
            [owner = m_owner, stored = m_stored, sheet = m_sheet, error = m_error] {
                owner->writerDone(stored, sheet, error);
            },
            Qt::QueuedConnection);
    }

    // Used by the destructor on cancel: it drops the store on this thread without reporting back.
    void release() { m_store = {}; }

private:
    StoreMaker m_maker;
    SerialImport* m_owner;
    StorePair m_store;
    QList<QList<Pair>> m_stored;
    int m_sheet = 0;
    int m_withNumber = 0;
    QString m_error;
};

// Result is registered as a metatype so that it can travel through queued connections.
SerialImport::SerialImport(StoreMaker store, const RegionalSettings& regional, QObject* parent)
    : QObject(parent), m_storeMaker(std::move(store)), m_reader(new WorkbookReader(regional, this))
{
    qRegisterMetaType<SerialImport::Result>();
    connect(m_reader, &WorkbookReader::rowsRead, this, [this](const QList<WorkbookRow>& rows) {
        // Batches that arrive after writerDone has cleared m_writer are dropped.
        if (m_writer)
            QMetaObject::invokeMethod(m_writer, [writer = m_writer, rows] { writer->store(rows); }, Qt::QueuedConnection);
    });
    connect(m_reader, &WorkbookReader::finished, this, &SerialImport::readerFinished);
}

SerialImport::~SerialImport()
{
    // No thread means that no import is running.
    if (!m_thread)
        return;
    m_writer->cancelled = true;
    QMetaObject::invokeMethod(m_writer, [writer = m_writer] {
        writer->release();
        // The release runs on the writer's thread before its loop quits. wait then blocks until
        // that thread has ended, so the writer can be deleted here.
        QThread::currentThread()->quit();
    });
    m_thread->wait();
    delete m_writer;
    delete m_thread;
}

SerialImport::StoreMaker SerialImport::dataModuleStore(TDM& dm)
{
    // Without a connection, the store throws on the first pair, so the import fails with that text
    // through the usual error path.
    if (!dm.connected()) {
        return [] {
            return StorePair([](const QString&, const QString&) {
                throw DatabaseError(QStringLiteral("нет соединения с БД"));
            });
        };
    }
    std::shared_ptr<SqlDialect> dialect = dm.newDialect();
    // The connection name and the dialect are captured, and each store made opens its own
    // OwnConnection from them on the calling thread.
    return [source = dm.DB.connectionName(), dialect]() -> StorePair {
        auto connection = std::make_shared<OwnConnection>(source, dialect);
        return [connection](const QString& id, const QString& zn) { connection->addZNomer(id, zn); };
    };
}

QString SerialImport::progressCaption(int count)
{
    return QStringLiteral("Получено ") + QString::number(count) + QStringLiteral(" номеров");
}

void SerialImport::start(const QString& fileName)
{
    // One import at a time: a new thread and Writer are made for each import and destroyed in
    // writerDone.
    Q_ASSERT(!m_running);
    m_running = true;
    m_fileName = fileName;
    m_readError.clear();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("SerialImport"));
    m_writer = new Writer(m_storeMaker, this);
    // The writer is moved before the thread starts, so every queued call to it runs on the new
    // thread.
    m_writer->moveToThread(m_thread);
    m_thread->start();
    m_reader->start(fileName);
}

void SerialImport::readerFinished(const QString& reason)
{
    m_readError = reason;
    // Queued behind any batches already posted, so finish runs only after every row read has been
    // handled.
    QMetaObject::invokeMethod(m_writer, [writer = m_writer] { writer->finish(); }, Qt::QueuedConnection);
}

void SerialImport::writerDone(const QList<QList<Pair>>& stored, int failedSheet, const QString& dbError)
{
    // The writer's thread is stopped and joined before the writer is deleted on this thread.
    m_thread->quit();
    m_thread->wait();
    delete m_writer;
    m_writer = nullptr;
    delete m_thread;
    m_thread = nullptr;

    Result result;
    result.stored = stored;
    // A database error wins over a read error. failedSheet is the sheet the writer was storing
    // when it stopped.
    if (!dbError.isEmpty())
        result.error = failure(m_fileName, stored, QStringLiteral("лист %1: Ошибка БД: %2").arg(failedSheet).arg(dbError));
    else if (!m_readError.isEmpty())
        result.error = failure(m_fileName, stored, m_readError);
    else if (std::all_of(stored.cbegin(), stored.cend(), [](const QList<Pair>& sheet) { return sheet.isEmpty(); }))
        result.warning = QStringLiteral("Из файла %1 не загружено ни одного номера: на листах 1 и 2 нет пар "
                                        "\"заводской номер (столбец 1) - идентификатор (столбец 2)\" начиная со строки 2")
                             .arg(QDir::toNativeSeparators(m_fileName));
    m_running = false;
    emit finished(result);
}

SerialImport::Result SerialImport::ImportWorkbook(const QString& fileName)
{
    Result result;
    QEventLoop loop;
    const QMetaObject::Connection done = connect(this, &SerialImport::finished, &loop, [&](const Result& r) {
        result = r;
        loop.quit();
    });
    start(fileName);
    // The local loop runs until finished arrives. The connection is removed afterwards, so a later
    // import does not write into this call's result.
    if (m_running)
        loop.exec();
    disconnect(done);
    return result;
}
