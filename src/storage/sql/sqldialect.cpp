/*
 * Holds one table of query statements shared by every backend and builds a query's statement from
 * it. A plain entry is returned as written. An entry that names a table function has the backend's
 * functionCall put in place of %1. parameter() reads the same table and needs no backend.
 */
#include "storage/sql/sqldialect.h"

namespace {

// Every query of the workstation: its name, the table function it reads (none
// for a plain statement), the parameter the caller gives, and the statement
// around the function's call (%1). Each backend gives only the call's syntax.
struct QueryStatement
{
    const char* name;
    const char* function;
    // Null when the query reads no parameter; functionCall then receives an empty name.
    const char* param;
    const char* wrapper;
};

// The wrappers of plain entries hold their own :stock placeholder, while a function entry's
// parameter is placed by functionCall. For example, qModelsStat calls GetTestsByModel with no
// parameter and sums its rows per model, cast to integer.
constexpr QueryStatement Queries[] = {
    {"qStock", nullptr, nullptr,
     R"(SELECT PSI_stock.id, model, dt, rows, cols, models.name AS model_name
                           FROM PSI_stock LEFT OUTER JOIN models ON model = models.id
                           ORDER BY PSI_stock.id DESC)"},
    {"qTestDev", nullptr, "stock", R"(SELECT id_dev, row, col FROM PSI_TEST_DEVICES WHERE ID_STOCK = :stock)"},
    {"qPSI_TEST", nullptr, "stock",
     R"(SELECT PSI_TESTS.id, PSI_TESTS.dtstart, PSI_TESTS.dtend, PSI_TESTS.test_type,
                                  PSI_TESTS.idstock, PSI_TestTypes.name AS type_name
                           FROM PSI_TESTS LEFT OUTER JOIN PSI_TestTypes ON PSI_TESTS.test_type = PSI_TestTypes.id
                           WHERE PSI_TESTS.idstock = :stock
                           ORDER BY PSI_TESTS.dtend DESC NULLS LAST)"},
    {"qModels", nullptr, nullptr, R"(SELECT id, name FROM models ORDER BY id)"},
    {"qID_IMEI", nullptr, "stock",
     R"(SELECT OBJECTS.ID, OBJECTS.ID2, PSI_TEST_DEVICES.ID_STOCK, PSI_TEST_DEVICES.ID_DEV,
                                  PSI_TEST_DEVICES.row, PSI_TEST_DEVICES.col
                           FROM PSI_TEST_DEVICES LEFT OUTER JOIN OBJECTS ON PSI_TEST_DEVICES.ID_DEV = OBJECTS.ID2
                           WHERE PSI_TEST_DEVICES.ID_STOCK = :stock
                           ORDER BY row, col)"},
    {"qDeviceRep", "PSI_DeviceReport", "stock", "SELECT * FROM %1 ORDER BY Row, Col"},
    {"qDeviceDetail", "PSI_Tests_Details", "stock",
     "SELECT * FROM %1 AS details LEFT OUTER JOIN PSI_TestTypes ON (details.testid = PSI_TestTypes.id)"},
    {"qPSI_TraficTest", "PSI_GetFlood_Devices", "stock", "SELECT * FROM %1"},
    {"qTestsByZN", "TestsByZN", "zn", "SELECT * FROM %1"},
    {"qDetailsByZN", "DetailsByZN", "ZN", "SELECT * FROM %1"},
    {"qEventsByZN", "EventsByZN", "zn", "SELECT * FROM %1"},
    {"qTestsByID", "TestsByID", "id", "SELECT * FROM %1"},
    {"qDetailsByID", "DetailsByID", "id", "SELECT * FROM %1"},
    {"qEventsByID", "EventsByID", "id", "SELECT * FROM %1"},
    {"qModelsStat", "GetTestsByModel", nullptr,
     "SELECT model, CAST(SUM(all_d) AS integer) AS All_D, CAST(SUM(good) AS integer) AS Good, "
     "CAST(SUM(bad) AS integer) AS Bad FROM %1 GROUP BY model"},
};

// A linear scan comparing names with case, so "qstock" finds nothing and yields an empty
// statement.
const QueryStatement* find(const QString& name)
{
    for (const QueryStatement& query : Queries) {
        if (name == QLatin1String(query.name))
            return &query;
    }
    return nullptr;
}

} // namespace

QString SqlDialect::statement(const QString& query) const
{
    const QueryStatement* found = find(query);
    if (!found)
        return {};
    const QString wrapper = QString::fromUtf8(found->wrapper);
    if (!found->function)
        return wrapper;
    const QString call = functionCall(QString::fromLatin1(found->function), QString::fromLatin1(found->param));
    // When the backend does not know the function, the empty call gives an empty statement rather
    // than a wrapper with %1 left in it; with a call C, qTestsByZN becomes "SELECT * FROM C".
    return call.isEmpty() ? QString() : wrapper.arg(call);
}

QString SqlDialect::parameter(const QString& query)
{
    // An unknown query and an entry without a parameter both give an empty name.
    const QueryStatement* found = find(query);
    return found && found->param ? QString::fromLatin1(found->param) : QString();
}
