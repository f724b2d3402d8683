#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct TrafficRow;
struct sqlite3;
struct sqlite3_stmt;

// A statement prepared on a SqliteHandle, finalized with the object.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    bool prepared() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }
    // Runs it to its end (rows are skipped), then makes it ready for the next
    // values; false on an error (the handle has its text).
    bool run();
    // Makes it ready for the next values after a step by hand.
    void reset();
    void finalize();

    // A text column of the current row.
    QString text(int column) const;

private:
    friend class SqliteHandle;
    sqlite3_stmt* m_statement = nullptr;
};

// One connection to an SQLite file through SQLite's own interface, for the
// writers that a burst of tens of thousands of rows a second needs (the
// traffic store, the spool): opened in WAL with the given sync level and a
// busy timeout, used by one thread; the text and code of the last failure.
class SqliteHandle
{
public:
    struct Options
    {
        bool create = false;             // make the file when missing
        int busyTimeoutMs = 5000;
        const char* synchronous = "NORMAL";
    };

    SqliteHandle() = default;
    SqliteHandle(const SqliteHandle&) = delete;
    SqliteHandle& operator=(const SqliteHandle&) = delete;
    ~SqliteHandle();

    bool open(const QString& path, const Options& options, QString* error);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* get() const { return m_db; }

    bool exec(const char* sql, QString* error);
    bool prepare(SqliteStatement& statement, const char* sql, QString* error);
    // Prepares sql, binds its values with `bind` (when given), runs it to its
    // end handing each row to `row` (when given), and finalizes it.
    bool each(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
              const std::function<void(sqlite3_stmt*)>& row, QString* error);

    // The last failure: *error gets SQLite's text; always false.
    bool fail(QString* error);
    // The extended result code of the last failure.
    int lastCode() const;
    // The last failure was a lock held by another connection.
    bool busy() const;

private:
    sqlite3* m_db = nullptr;
    int m_lastCode = 0;
};

// The values of a traffic row, in the traffic table's column order, to
// parameters 1-10 of an insert: identifier, receive time, cnt, valid, sats,
// gsm, power, ext_power, event, sign_type. The texts come converted (callers
// convert each once per batch) and must live until the statement ran; the
// receive time is bound as its text when given, otherwise as milliseconds.
void bindTrafficRow(sqlite3_stmt* statement, const TrafficRow& row, const QByteArray& id, const QByteArray& signType,
                    const QByteArray* timeText = nullptr);
