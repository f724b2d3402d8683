/*
 * Looks result codes up in the Results table, reads thresholds from PSI_Criteria, and gives a
 * failed result its cause and a device its verdict. statusWord and failed share one linear search
 * over the rows of Results. causeOf checks the thresholds in the order of the Cause enum.
 */
#include "reports/failurecauses.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace FailureCauses {

namespace {

const ResultRow* resultRow(int code)
{
    for (const ResultRow& row : Results) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

} // namespace

QString statusWord(int code)
{
    const ResultRow* row = resultRow(code);
    // A code not in the table, for example 5, gives "5".
    return row ? QString::fromLatin1(row->status) : QString::number(code);
}

bool failed(int code)
{
    const ResultRow* row = resultRow(code);
    // A code not in the table counts as not failed.
    return row && row->failed;
}

Criteria readCriteria(const QSqlDatabase& db)
{
    Criteria criteria;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // If the query fails, the defaults are returned. Unknown names are ignored, and when a name
    // repeats, its last row wins.
    if (!query.exec(QStringLiteral("SELECT name, value FROM PSI_Criteria")))
        return criteria;
    while (query.next()) {
        const QString name = query.value(0).toString();
        const double value = query.value(1).toDouble();
        if (name == QLatin1String("min_messages"))
            criteria.minMessages = value;
        else if (name == QLatin1String("min_delivery_percent"))
            criteria.minDeliveryPercent = value;
        else if (name == QLatin1String("min_valid_percent"))
            criteria.minValidPercent = value;
    }
    return criteria;
}

Cause causeOf(const Figures& f, const Criteria& c)
{
    if (!failed(f.result))
        return Cause::Count;
    if (f.result == 2)
        return Cause::Flood;
    // Compared as products, as the database compares them.
    if (double(f.received) < c.minMessages)
        return Cause::NoMessages;
    // For example, 9 of 10 messages against 90 gives 900 < 900, which is false, so the delivery is
    // not low. Zero numbered messages always count as low delivery.
    if (f.numbered <= 0 || double(f.received) * 100 < c.minDeliveryPercent * double(f.numbered))
        return Cause::LowDelivery;
    if (f.validPercent < c.minValidPercent)
        return Cause::LowValid;
    return Cause::OtherFailure;
}

QString caption(Cause cause)
{
    for (const CauseRow& row : Causes) {
        if (row.cause == cause)
            return QString::fromUtf8(row.caption);
    }
    return {};
}

Verdict verdictOf(const std::array<int, 4>& results)
{
    bool passed = false;
    for (int code : results) {
        if (failed(code))
            return Verdict::Bad;
        // {1,-1,-1,-1} is Good, four -1 values are Untested, and {1,0,…} is Bad as soon as the 0
        // is met.
        passed = passed || code == 1;
    }
    return passed ? Verdict::Good : Verdict::Untested;
}

} // namespace FailureCauses
