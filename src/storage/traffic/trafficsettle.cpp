/*
 * Writes a batch of traffic rows to a store and reports what happened. write() isolates the rows
 * the database refuses by halving the batch, gathering stored counts and refusals in one Outcome.
 * A store that cannot be opened or reached stops the work and sets trouble. keepRefused() appends
 * the refusals to a text file, and troubleText() and refusedText() build the operator's messages.
 */
#include "storage/traffic/trafficsettle.h"

#include "base/codepage.h"
#include "storage/sql/sqltime.h"
#include "storage/sql/trafficstore.h"

#include <QDateTime>
#include <QFile>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

const QString ErrorPrefix = QStringLiteral("Ошибка записи трафика: ");
// Linux nice value for the writer thread: lower priority than the default 0, but above the lowest
// of 19.
constexpr int WriterNice = 10;

// One line of the refused file: the row's receive time and fields, then the reason.
QString refusedLine(const TrafficSettle::Refusal& refusal)
{
    const TrafficRow& r = *refusal.row;
    QString reason = refusal.reason;
    // Line breaks in the reason would split one refusal across several lines of the file.
    reason.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("%1;%2;%3;%4;%5;%6;%7;%8;%9;%10;%11\r\n")
        .arg(SqlTime::toText(QDateTime::fromMSecsSinceEpoch(r.receivedMs)), r.id_dev)
        .arg(r.cnt)
        .arg(r.valid ? 1 : 0)
        .arg(r.sats)
        .arg(r.gsm)
        .arg(r.power)
        .arg(r.ext_power)
        .arg(r.event)
        .arg(r.sign_type, reason.trimmed());
}

// Returns how many rows from the front are settled. For four rows where only the third is bad:
// rows 1–2 store (2), rows 3–4 are refused and split, row 3 becomes a refusal (1) and row 4 stores
// (1), giving 4.
size_t settle(TrafficStore& store, std::span<const TrafficRow* const> batch, TrafficSettle::Outcome* outcome)
{
    QString reason;
    if (!store.open(&reason)) {
        outcome->trouble = reason;
        return 0;
    }
    const TrafficStore::Result result = store.write(batch);
    switch (result.kind) {
    case TrafficStore::Result::Stored:
        outcome->stored += static_cast<qint64>(batch.size());
        return batch.size();
    case TrafficStore::Result::Unreachable:
        outcome->trouble = result.reason;
        return 0;
    case TrafficStore::Result::Refused:
        break;
    }
    // A refused single row is the culprit; it counts as settled, so the batch goes on past it.
    if (batch.size() == 1) {
        outcome->refusals.push_back({batch.front(), result.reason});
        return 1;
    }
    const size_t half = batch.size() / 2;
    const size_t first = settle(store, batch.first(half), outcome);
    // A stop in the first half must not go on into the second, so the count stays an unbroken
    // prefix.
    if (first < half)
        return first;
    return half + settle(store, batch.subspan(half), outcome);
}

} // namespace

namespace TrafficSettle {

Outcome write(TrafficStore& store, std::span<const TrafficRow* const> batch)
{
    Outcome outcome;
    outcome.settled = settle(store, batch, &outcome);
    return outcome;
}

bool keepRefused(const QString& file, const QByteArray& codePage, const std::vector<Refusal>& refusals)
{
    if (refusals.empty())
        return true;
    QString text;
    for (const Refusal& refusal : refusals)
        text += refusedLine(refusal);
    QFile out(file);
    const QByteArray bytes = CodePage(codePage).encode(text);
    // Appends, so earlier refusals stay; a failed open or a short write gives false.
    return out.open(QIODevice::WriteOnly | QIODevice::Append) && out.write(bytes) == bytes.size();
}

QString troubleText(const QString& reason)
{
    return ErrorPrefix + reason;
}

QString refusedText(qint64 refused, const QString& reason, const QString& file, bool fileOk)
{
    QString text = ErrorPrefix + QStringLiteral("база данных отвергла записей: %1 (%2)").arg(refused).arg(reason);
    if (!fileOk)
        text += QStringLiteral("; не удалось записать их в %1").arg(file);
    return text;
}

// gettid makes this change only the calling thread; other platforms leave the priority as it is.
void yieldToIntake()
{
#ifdef Q_OS_LINUX
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WriterNice);
#endif
}

} // namespace TrafficSettle
