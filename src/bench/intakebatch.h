#pragma once

#include "bench/messageintake.h"
#include "bench/recordlog.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

// One journal line gathered by the intake thread.
struct IntakeLine
{
    enum class Kind {
        Plain,   // text: a line of its own
        Record,  // record: the bytes of a shown record, its text made when shown
        Hidden   // a record the filter hides: only the journal's size rule applies
    };
    Kind kind = Kind::Plain;
    QString text;
    QByteArray record;
    bool validFix = false;
};

// What the intake thread gathered between two take-overs by the window thread.
struct IntakeTake
{
    // The journal is emptied before these lines.
    bool emptied = false;
    QList<IntakeLine> lines;
    // Identifiers in the order first heard, each with its records; 0: discarded.
    QList<std::pair<QString, int>> heard;

    bool isEmpty() const { return !emptied && lines.isEmpty() && heard.isEmpty(); }
};

// The meeting point of the intake thread and the window thread. The intake
// writes its journal lines and counts here (as RecordLog and RackTally); the
// window thread takes everything gathered over at once and applies it to the
// journal and the rack. The first thing gathered after a take-over calls
// `waiting` on the intake thread, so that the window thread knows to come.
//
// The batch applies the journal's filter and size rule as the lines come, so
// that it never holds more than the journal could still show, however long the
// window thread is away. It counts only its own lines for the size rule: when
// more than the journal holds come between two take-overs, the journal is cut
// where the batch passed the limit, which may be a few hundred lines later
// than where the lines already shown would have cut it.
class IntakeBatch final : public RecordLog, public RackTally
{
public:
    using Waiting = std::function<void()>;
    explicit IntakeBatch(Waiting waiting) : m_waiting(std::move(waiting)) {}

    // Any thread: the journal's zero-counter check box.
    void setZeroOnly(bool zeroOnly) { m_zeroOnly.store(zeroOnly, std::memory_order_relaxed); }

    // The intake thread.
    void addPlainLine(const QString& text) override;
    void LogRecord(const TMobile& m, const QByteArray& record) override;
    void heard(const QString& id) override;

    // The window thread: everything gathered so far; the batch starts afresh.
    IntakeTake take();
    // The counters were zeroed: the records counted before are forgotten
    // (every identifier, or the one given).
    void discardHeard();
    void discardHeard(const QString& id);

private:
    // With the lock held: true when the batch was empty until now.
    bool startsBatch();
    void emptyJournalBeforeRecord();
    void tell(bool first) const;

    mutable std::mutex m_mutex;
    IntakeTake m_take;
    QHash<QString, qsizetype> m_heardAt;
    std::atomic<bool> m_zeroOnly{false};
    bool m_told = false;
    const Waiting m_waiting;
};
