#pragma once

#include <QDateTime>
#include <QByteArray>
#include <QList>
#include <QString>

class QSqlDatabase;

// Every rack in a phase now, read from the database the workstations share:
// the latest open phase run of each stock, its rack positions with their
// identifiers, and the messages counted for each in the run, taken from the
// kept run sums (PSI_TRAFFIC_SUMS), so that the read costs one row per
// position whatever the traffic.
namespace RackSnapshot {

struct Cell
{
    QString id;          // empty: a free position
    qint64 count = 0;    // messages in the run
    bool silent = false; // heard, then quiet longer than the limit
};

struct Rack
{
    qint64 stock = 0;
    QString model;
    int phase = 0;
    QDateTime started;
    int rows = 0;
    int cols = 0;
    QList<Cell> cells;   // rows x cols, row by row
    int placed = 0;
    int heard = 0;
    int silent = 0;
};

struct View
{
    QList<Rack> racks;   // by stock
    QString error;       // the database's words when it could not be read
};

// silentSeconds: quiet before a heard position is silent (0: never).
View read(const QSqlDatabase& db, int silentSeconds, const QDateTime& now);

// The page's form, a JSON array: racks with their phase text and colour, the
// cells as [identifier, count, silent] row by row; the clocks go apart (LiveFeed).
QByteArray racksJson(const View& view);
// A JSON string of the text, appended.
void appendJsonString(QByteArray& out, const QString& text);

} // namespace RackSnapshot
