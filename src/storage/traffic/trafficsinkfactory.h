#pragma once

#include "storage/sql/trafficsink.h"
#include "storage/sql/trafficstore.h"

#include <QObject>
#include <QString>

#include <memory>

class QSqlDatabase;

// Where the workstation's traffic goes, whatever the database. It is made at
// start-up before any database is connected: rows added until then wait in
// the local spool (a crash or an exit keeps them for the next start). Once
// told the database, it stores into it, the rows that waited first; the
// backend chooses how (the embedded file directly, a server by way of the
// spool). add() may be called from any one thread; the rest, and the signals,
// belong to the thread that made it.
class TrafficOutlet : public QObject, public TrafficSink
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficOutlet)

public:
    struct Options
    {
        QString spoolPath;           // the spool file (traffic-spool.db in the program folder)
        qint64 spoolLimitBytes = 0;  // how much the spool may hold
        QString refusedFile;         // rows the database refuses for their content, one line each
    };

    ~TrafficOutlet() override = default;

    // Queues one row; never waits on a database.
    void add(TrafficRow&& row) override = 0;
    // Waits until the rows added so far are stored, in the spool, or cannot be
    // for now. Never waits for a server that does not answer.
    void flush() override = 0;

    // From now on rows go to the database db is connected to; once only. The
    // outlet keeps its own connection: db may close or reconnect afterwards.
    virtual void storeInto(const QSqlDatabase& db) = 0;
    // True once storeInto was called.
    virtual bool storing() const = 0;

    // Rows not yet in the database: in memory and in the spool.
    virtual qint64 waitingRows() const = 0;

signals:
    // A trouble, with the count of rows waiting, told again while that count changes.
    void recorderError(const QString& text);
    // Storing works again after a trouble.
    void recorderOk();

protected:
    explicit TrafficOutlet(QObject* parent = nullptr) : QObject(parent) {}
};

// The outlet for this workstation; it starts spooling at once.
std::unique_ptr<TrafficOutlet> makeTrafficOutlet(const TrafficOutlet::Options& options);

namespace TrafficStores {

// The traffic store of the backend db is a connection to: a server's store on
// a connection made like db, the embedded database's on a connection of its
// own to db's file. The one place that knows the backends' stores.
std::unique_ptr<TrafficStore> open(const QSqlDatabase& db);

} // namespace TrafficStores
