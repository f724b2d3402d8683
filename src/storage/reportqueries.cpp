/*
 * Each query runs one named statement of the data module, with a stock number, a device key or
 * nothing, and turns its result into a list of typed rows. readRows walks the result and hands
 * each row to a lambda that reads the columns by name into the row's struct. byKey picks between
 * the statement or column meant for a factory-number lookup and the one meant for an identifier
 * lookup, so the three per-device queries share one shape.
 */
#include "storage/reportqueries.h"

#include "storage/datamodule.h"
#include "storage/sql/sqlrow.h"

namespace {

// Returns byZn when kind is FactoryNumber and byId when it is Identifier; it chooses both the
// statement name and the counterpart column.
QString byKey(DeviceKey kind, const char* byZn, const char* byId)
{
    return QString::fromLatin1(kind == DeviceKey::FactoryNumber ? byZn : byId);
}

// The counterpart is the other key. Found by factory number, the row's identifier column (dev_id,
// or id in the events statements) is read; found by identifier, its zn column is read. For
// example, unitTests with Identifier reads "zn".
DeviceNamesRow names(const SqlRow& r, DeviceKey kind, const char* counterpartByZn, const char* counterpartById)
{
    return {r.text(u"model"), r.text(byKey(kind, counterpartByZn, counterpartById))};
}

} // namespace

QList<DevicePlaceRow> ReportQueries::devicePlaces(int stock)
{
    // The stock is the statement's only parameter. The column names must match those the named
    // statement returns, and the values fill DevicePlaceRow's members in declaration order.
    return readRows<DevicePlaceRow>(m_dm.select(QStringLiteral("qDeviceRep"), stock), [](const SqlRow& r) {
        return DevicePlaceRow{r.integer(u"Row"),      r.integer(u"Col"),      r.text(u"zn"),
                              r.text(u"id_dev"),      r.integer(u"resultNU"), r.integer(u"resultLO"),
                              r.integer(u"resultHI"), r.integer(u"resultKP")};
    });
}

QList<DeviceDetailRow> ReportQueries::deviceDetails(int stock)
{
    // missages_count and all_mess fill received and numbered, in that order.
    return readRows<DeviceDetailRow>(m_dm.select(QStringLiteral("qDeviceDetail"), stock), [](const SqlRow& r) {
        return DeviceDetailRow{r.text(u"ZN"),           r.text(u"id"),           r.text(u"name"),
                               r.integer(u"gsm_level"), r.real(u"power_diff"),   r.integer(u"sats"),
                               r.integer(u"missages_count"), r.integer(u"all_mess"), r.integer(u"test_time"),
                               r.real(u"valid_percent")};
    });
}

QList<FloodRow> ReportQueries::floods(int stock)
{
    return readRows<FloodRow>(m_dm.select(QStringLiteral("qPSI_TraficTest"), stock), [](const SqlRow& r) {
        return FloodRow{r.text(u"Zn"), r.text(u"ID"), r.text(u"test"), r.integer(u"A_EVENT"), r.integer(u"A_COUNT")};
    });
}

QList<DeviceImeiRow> ReportQueries::deviceImeis(int stock)
{
    return readRows<DeviceImeiRow>(m_dm.select(QStringLiteral("qID_IMEI"), stock), [](const SqlRow& r) {
        return DeviceImeiRow{r.integer(u"Row"), r.integer(u"Col"), r.text(u"ID"), r.text(u"ID_DEV")};
    });
}

QList<UnitTestRow> ReportQueries::unitTests(DeviceKey kind, const QString& key)
{
    // kind is captured so that each row's counterpart comes from the column that matches the
    // lookup.
    return readRows<UnitTestRow>(m_dm.select(byKey(kind, "qTestsByZN", "qTestsByID"), key), [kind](const SqlRow& r) {
        return UnitTestRow{names(r, kind, "dev_id", "zn"), r.text(u"stk"),       r.dateTime(u"dts"),
                           r.integer(u"rNU"),             r.integer(u"rLo"),     r.integer(u"rHi"),
                           r.integer(u"rKP")};
    });
}

QList<UnitDetailRow> ReportQueries::unitDetails(DeviceKey kind, const QString& key)
{
    return readRows<UnitDetailRow>(
        m_dm.select(byKey(kind, "qDetailsByZN", "qDetailsByID"), key), [kind](const SqlRow& r) {
            // Unlike unitTests, most of these figures are read as text, because UnitDetailRow
            // keeps them as stored.
            return UnitDetailRow{names(r, kind, "dev_id", "zn"), r.text(u"stk"),   r.text(u"tname"),
                                 r.text(u"gsm"),   r.real(u"dif"),   r.text(u"sats"),
                                 r.text(u"vmes"),  r.text(u"allmes"), r.real(u"vp"),
                                 r.text(u"tt")};
        });
}

QList<UnitEventRow> ReportQueries::unitEvents(DeviceKey kind, const QString& key)
{
    return readRows<UnitEventRow>(
        m_dm.select(byKey(kind, "qEventsByZN", "qEventsByID"), key), [kind](const SqlRow& r) {
            // The events statements name the identifier column id rather than dev_id.
            return UnitEventRow{names(r, kind, "id", "zn"), r.integer(u"stk"), r.text(u"test"), r.integer(u"ev"),
                                r.integer(u"cnt")};
        });
}

QList<ModelStatRow> ReportQueries::modelStats()
{
    // Takes no parameter, so the counts cover every stock.
    return readRows<ModelStatRow>(m_dm.select(QStringLiteral("qModelsStat")), [](const SqlRow& r) {
        return ModelStatRow{r.text(u"model"), r.integer(u"All_D"), r.integer(u"Good"), r.integer(u"Bad")};
    });
}
