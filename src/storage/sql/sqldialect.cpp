#include "storage/sql/sqldialect.h"

#include <QHash>

namespace {

// Queries with a statement of their own.
const QHash<QString, QString>& plainStatements()
{
    static const QHash<QString, QString> statements = {
        {QStringLiteral("qStock"),
         QStringLiteral(R"(SELECT PSI_stock.id, model, dt, rows, cols, models.name AS model_name
                           FROM PSI_stock LEFT OUTER JOIN models ON model = models.id
                           ORDER BY PSI_stock.id DESC)")},
        {QStringLiteral("qTestDev"),
         QStringLiteral(R"(SELECT id_dev, row, col FROM PSI_TEST_DEVICES WHERE ID_STOCK = :stock)")},
        {QStringLiteral("qPSI_TEST"),
         QStringLiteral(R"(SELECT PSI_TESTS.id, PSI_TESTS.dtstart, PSI_TESTS.dtend, PSI_TESTS.test_type,
                                  PSI_TESTS.idstock, PSI_TestTypes.name AS type_name
                           FROM PSI_TESTS LEFT OUTER JOIN PSI_TestTypes ON PSI_TESTS.test_type = PSI_TestTypes.id
                           WHERE PSI_TESTS.idstock = :stock
                           ORDER BY PSI_TESTS.dtend DESC NULLS LAST)")},
        {QStringLiteral("qModels"), QStringLiteral(R"(SELECT id, name FROM models ORDER BY id)")},
        {QStringLiteral("qID_IMEI"),
         QStringLiteral(R"(SELECT OBJECTS.ID, OBJECTS.ID2, PSI_TEST_DEVICES.ID_STOCK, PSI_TEST_DEVICES.ID_DEV,
                                  PSI_TEST_DEVICES.row, PSI_TEST_DEVICES.col
                           FROM PSI_TEST_DEVICES LEFT OUTER JOIN OBJECTS ON PSI_TEST_DEVICES.ID_DEV = OBJECTS.ID2
                           WHERE PSI_TEST_DEVICES.ID_STOCK = :stock
                           ORDER BY row, col)")},
    };
    return statements;
}

} // namespace

QString portableStatement(const QString& dataSet)
{
    return plainStatements().value(dataSet);
}

