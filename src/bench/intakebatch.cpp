/*
 * Collects the intake thread's journal lines and heard counts under one mutex until the window
 * thread takes them all with take(). Each entry point marks the batch as started under the lock.
 * It then calls tell outside the lock, so the waiting callback never runs while the mutex is held,
 * and it fires once per batch.
 */
#include "bench/intakebatch.h"

#include "device/mobile.h"

// m_told is reset only by take(), so only the first call after a take-over returns true.
bool IntakeBatch::startsBatch()
{
    if (m_told)
        return false;
    m_told = true;
    return true;
}

void IntakeBatch::tell(bool first) const
{
    if (first && m_waiting)
        m_waiting();
}

void IntakeBatch::emptyJournalBeforeRecord()
{
    // The journal holds at least these lines when the record comes, so it is
    // emptied by then at the latest; nothing gathered before can show.
    if (m_take.lines.size() > MaxLines) {
        m_take.lines.clear();
        m_take.emptied = true;
    }
}

void IntakeBatch::addPlainLine(const QString& text)
{
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = startsBatch();
        // Plain lines bypass the journal's size rule and are only bounded by HardLimit, so the
        // batch cannot grow without end.
        if (m_take.lines.size() >= HardLimit) {
            m_take.lines.clear();
            m_take.emptied = true;
        }
        m_take.lines.append({IntakeLine::Kind::Plain, text, {}, false});
    }
    tell(first);
}

void IntakeBatch::LogRecord(const TMobile& m, const QByteArray& record)
{
    IntakeLine line;
    if (shows(m, m_zeroOnly.load(std::memory_order_relaxed))) {
        line.kind = IntakeLine::Kind::Record;
        // Only the record's own bytes: a message may be megabytes long.
        line.record = TMobileRecord::fitsIn(record) ? record.left(MobileRecordSize) : m.MobileRec().toBytes();
        line.validFix = validFix(m);
    } else {
        line.kind = IntakeLine::Kind::Hidden;
    }
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = startsBatch();
        emptyJournalBeforeRecord();
        // Hidden records in a row apply the size rule once.
        if (line.kind == IntakeLine::Kind::Record || m_take.lines.isEmpty()
            || m_take.lines.constLast().kind != IntakeLine::Kind::Hidden)
            m_take.lines.append(std::move(line));
    }
    tell(first);
}

void IntakeBatch::heard(const QString& id)
{
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = startsBatch();
        const auto at = m_heardAt.constFind(id);
        if (at != m_heardAt.cend()) {
            // An identifier heard again increases the count at the index it was first given, which
            // keeps the first-heard order.
            ++m_take.heard[*at].second;
        } else {
            m_heardAt.insert(id, m_take.heard.size());
            m_take.heard.append({id, 1});
        }
    }
    tell(first);
}

IntakeTake IntakeBatch::take()
{
    std::lock_guard lock(m_mutex);
    // The batch is swapped for an empty one, and the index map is cleared with it because its
    // indexes point into the list just handed over.
    IntakeTake taken = std::exchange(m_take, IntakeTake{});
    m_heardAt.clear();
    m_told = false;
    return taken;
}

void IntakeBatch::discardHeard()
{
    std::lock_guard lock(m_mutex);
    // Counts are zeroed rather than removed, so an identifier keeps its place in the first-heard
    // order.
    for (auto& [id, records] : m_take.heard)
        records = 0;
}

void IntakeBatch::discardHeard(const QString& id)
{
    std::lock_guard lock(m_mutex);
    if (const auto at = m_heardAt.constFind(id); at != m_heardAt.cend())
        m_take.heard[*at].second = 0;
}
