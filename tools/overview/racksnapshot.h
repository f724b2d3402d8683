#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QByteArray>
#include <QHash>
#include <QMultiHash>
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

// Where the rows of a read go: the rack of each open run and of each stock,
// and the cells of each identifier as stored (a device placed twice has two;
// one stored outside the rack has none).
struct Places
{
    QHash<qint64, qsizetype> byRun;
    QHash<qint64, qsizetype> byStock;
    QList<QMultiHash<QString, qsizetype>> cellsOf;   // per rack
};

// Reads the racks over and over, keeping their positions between reads, so
// that a read costs the runs and the counts only. The positions are read
// anew when the runs in a phase change, when a device without a place in
// them is heard, after a failed read, and at least every LayoutSeconds (a
// device swapped in and not heard yet shows by then). Not more often: reading
// twenty thousand positions every few seconds made the memory creep.
class Reader
{
public:
    // silentSeconds: quiet before a heard position is silent (0: never).
    View read(const QSqlDatabase& db, int silentSeconds, const QDateTime& now);

    static constexpr int LayoutSeconds = 600;

private:
    View readOnce(const QSqlDatabase& db, int silentSeconds, const QDateTime& now, bool* unplacedHeard);
    // The same runs with racks of the same size as the kept positions.
    bool sameRacksAsKept(const View& view, const Places& places) const;
    void forget();

    QList<Rack> m_layout;   // the racks with their identifiers, no counts
    Places m_places;
    QElapsedTimer m_layoutAge;   // invalid: none kept
};

// One read of every rack, positions included.
View read(const QSqlDatabase& db, int silentSeconds, const QDateTime& now);

// The page's form, a JSON array: racks with their phase text and colour, the
// cells as [identifier, count, silent] row by row; the clocks go apart (LiveFeed).
QByteArray racksJson(const View& view);
// A JSON string of the text, appended.
void appendJsonString(QByteArray& out, const QString& text);

} // namespace RackSnapshot
