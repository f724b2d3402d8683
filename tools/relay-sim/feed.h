/*
 * Feed decides what goes out and counts it: each sendNext call takes the next identifier in turn
 * from the options, asks RecordMaker for its record at that identifier's counter, sends it whole
 * or split, then adds at most one malformed message. Per-identifier counters, sent totals and the
 * malformed counts still owed live here, and report prints them at the end.
 */
#pragma once

#include "peers.h"
#include "recordmaker.h"
#include "simoptions.h"
#include "simshared.h"

#include <QHash>
#include <QStringList>

#include <cstdio>

// The records and malformed messages asked for, and what was sent of them.
class Feed final
{
public:
    explicit Feed(const SimOptions& o) : m_options(o), m_maker(o)
    {
        // Only the first occurrence of an identifier enters m_order and the tables; a repeated id
        // still takes each of its turns in sendNext, so it is sent more often and one counter runs
        // across all of them.
        for (const QString& id : o.ids) {
            if (!m_sent.contains(id)) {
                m_order << id;
                m_sent.insert(id, 0);
                m_counters.insert(id, o.counterStart);
            }
        }
        m_shortLeft = o.shortMessages;
        m_garbageLeft = o.garbageMessages;
        m_emptyLeft = o.emptyIdMessages;
        m_emptyCounter = o.counterStart;
    }

    qint64 total() const { return m_total; }

    // The next record, and after it one malformed message while any is asked for.
    bool sendNext(Peers& peers)
    {
        // Round-robin: with ids A, B, C the records go A, B, C, A as m_next reads 0, 1, 2, 3.
        const QString& id = m_options.ids.at(static_cast<int>(m_next % m_options.ids.size()));
        if (!sendRecord(peers, m_maker.record(id, m_counters.value(id)), m_maker.nextIsMulti()))
            return false;
        // Counts move only after the whole record went out, so a failed send repeats the same
        // record number next time.
        ++m_sent[id];
        ++m_counters[id];
        ++m_total;
        ++m_next;
        // Malformed kinds do not mix: all short ones come first, one after each record, then
        // garbage, then empty-id; each count drops only after its send succeeded.
        if (m_shortLeft > 0)
            return peers.send(m_maker.shortMessage()) && (--m_shortLeft, true);
        if (m_garbageLeft > 0)
            return peers.send(m_maker.garbageMessage()) && (--m_garbageLeft, true);
        if (m_emptyLeft > 0)
            return peers.send(m_maker.emptyIdRecord(m_emptyCounter)) && (--m_emptyLeft, ++m_emptyCounter, true);
        return true;
    }

    void report(double seconds) const
    {
        for (const QString& id : m_order)
            std::printf("%s\t%lld\n", id.toLocal8Bit().constData(), static_cast<long long>(m_sent.value(id)));
        std::fflush(stdout);
        note(m_options, QStringLiteral("sent %1 records in %2 s; short %3, garbage %4, empty id %5")
                            .arg(m_total)
                            .arg(seconds, 0, 'f', 3)
                            .arg(m_options.shortMessages - m_shortLeft)
                            .arg(m_options.garbageMessages - m_garbageLeft)
                            .arg(m_options.emptyIdMessages - m_emptyLeft));
    }

private:
    // A record, either as one message or as STMB, parts, ETMB.
    bool sendRecord(Peers& peers, const QByteArray& record, bool multi)
    {
        if (!multi)
            return peers.send(record);
        if (!peers.send(RecordMaker::control("STMB")))
            return false;
        // Rounded-up division keeps the parts at no more than multiParts: a 10-byte record in 3
        // parts gives step 4 and parts of 4, 4 and 2 bytes; an empty record sends only STMB and
        // ETMB.
        const qsizetype step = (record.size() + m_options.multiParts - 1) / m_options.multiParts;
        for (qsizetype at = 0; at < record.size(); at += step) {
            if (!peers.send(record.mid(at, step)))
                return false;
        }
        return peers.send(RecordMaker::control("ETMB"));
    }

    const SimOptions& m_options;
    RecordMaker m_maker;
    QStringList m_order;                // identifiers in first-seen order
    QHash<QString, qint64> m_sent;
    QHash<QString, int> m_counters;
    int m_shortLeft = 0;
    int m_garbageLeft = 0;
    int m_emptyLeft = 0;
    int m_emptyCounter = 0;
    qint64 m_total = 0;
    qint64 m_next = 0;                  // position in ids of the next record
};

