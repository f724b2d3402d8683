#include "procedurecalls.h"
#include "storage/sql/databaseerror.h"
#include "storage/sql/sqltime.h"
#include "storagefixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <functional>

namespace {

qint64 newStockId(TDM& dm)
{
    return dm.NewStockID();
}

} // namespace

TEST_F(StorageTest, AddStockStoresTheStockAndAnswersItsNumber)
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    int model = 0;
    int stock = 0;
    note([&] { model = dm->addModel(QStringLiteral("T-7301")); });
    note([&] { stock = dm->AddStock(model, 3, 4); });
    ASSERT_GT(stock, 0);
    EXPECT_EQ(newStockId(*dm), stock);
    EXPECT_EQ(count(QStringLiteral("PSI_stock"), QStringLiteral("id=%1 AND model=%2 AND rows=3 AND cols=4").arg(stock).arg(model)), 1);
    const QDateTime dt = SqlTime::fromText(scalar(QStringLiteral("SELECT dt FROM PSI_stock WHERE id=%1").arg(stock)));
    EXPECT_TRUE(dt >= before && dt <= QDateTime::currentDateTime().addSecs(1)) << dt.toString().toStdString();
    EXPECT_EQ(oks, 2);   // the model and the stock
    EXPECT_TRUE(errors.isEmpty());

    // The stock list names the model and hands out dt as a date-time.
    dm->qStock->open();
    ASSERT_EQ(dm->qStock->recordCount(), 1);
    EXPECT_EQ(dm->qStock->fieldByName(QStringLiteral("model_name")).toString(), QStringLiteral("T-7301"));
    EXPECT_EQ(dm->qStock->fieldByName(QStringLiteral("dt")).toDateTime(), dt);
}

TEST_F(StorageTest, AddDeviceRegistersThePositionAndSkipsEmptyIds)
{
    const int stock = dm->AddStock(1, 2, 2);
    oks = 0;
    note([&] { dm->AddDevice(stock, QStringLiteral("861230041234567"), 2, 1); });
    dm->AddDevice(stock, QString(), 1, 1);
    EXPECT_EQ(count(QStringLiteral("PSI_TEST_DEVICES")), 1);
    EXPECT_EQ(count(QStringLiteral("PSI_TEST_DEVICES"),
                    QStringLiteral("ID_STOCK=%1 AND ID_DEV='861230041234567' AND row=2 AND col=1").arg(stock)),
              1);
    EXPECT_EQ(oks, 1);   // the empty id sent nothing at all
    EXPECT_TRUE(errors.isEmpty());

    // A device of a stock that does not exist is refused, not orphaned.
    note([&] { dm->AddDevice(stock + 100, QStringLiteral("1"), 1, 1); });
    EXPECT_EQ(count(QStringLiteral("PSI_TEST_DEVICES")), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Ошибка БД: ")));
}

TEST_F(StorageTest, PhasesStartAndTheLatestOpenRunOfTheTypeCloses)
{
    const int stock = dm->AddStock(1, 1, 1);
    const int other = dm->AddStock(1, 1, 1);
    // An earlier, already closed run of type 2 and an older open one.
    exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES"
                        "(%1, 2, '2020-01-01 10:00:00.000', '2020-01-01 11:00:00.000'),"
                        "(%1, 2, '2020-01-02 10:00:00.000', NULL)")
             .arg(stock));
    dm->AddPSITest(2, stock);
    dm->AddPSITest(1, stock);
    dm->AddPSITest(2, other);
    const QVariant latest = scalar(QStringLiteral("SELECT max(id) FROM PSI_TESTS WHERE idstock=%1 AND test_type=2").arg(stock));
    EXPECT_FALSE(SqlTime::fromText(scalar(QStringLiteral("SELECT dtstart FROM PSI_TESTS WHERE id=%1").arg(latest.toInt()))).isNull());

    dm->FinishPSITest(stock, 2);
    const QDateTime end = SqlTime::fromText(scalar(QStringLiteral("SELECT dtend FROM PSI_TESTS WHERE id=%1").arg(latest.toInt())));
    EXPECT_LE(qAbs(end.secsTo(QDateTime::currentDateTime())), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT dtend FROM PSI_TESTS WHERE dtstart='2020-01-01 10:00:00.000'")).toString(),
              QStringLiteral("2020-01-01 11:00:00.000"));
    EXPECT_EQ(count(QStringLiteral("PSI_TESTS"), QStringLiteral("dtend IS NULL")), 3);   // old type 2, type 1, other stock
    EXPECT_EQ(count(QStringLiteral("PSI_TESTS"), QStringLiteral("idstock=%1 AND dtend IS NULL").arg(other)), 1);

    // The phase list names the types, the open runs come last.
    dm->qPSI_TEST->setParam(QStringLiteral("stock"), stock);
    dm->qPSI_TEST->open();
    ASSERT_EQ(dm->qPSI_TEST->recordCount(), 4);
    dm->qPSI_TEST->setRecNo(0);
    EXPECT_EQ(dm->qPSI_TEST->fieldByName(QStringLiteral("type_name")).toString(), QStringLiteral("Пониженная температура"));
    EXPECT_EQ(dm->qPSI_TEST->fieldByName(QStringLiteral("dtend")).toDateTime(), end);
    dm->qPSI_TEST->setRecNo(3);
    EXPECT_TRUE(dm->qPSI_TEST->fieldByName(QStringLiteral("dtend")).isNull());
}

TEST_F(StorageTest, DeleteTestRemovesTheStockWithItsDevicesAndPhases)
{
    const int stock = dm->AddStock(1, 1, 2);
    const int kept = dm->AddStock(1, 1, 1);
    for (int s : {stock, kept}) {
        dm->AddDevice(s, QStringLiteral("A%1").arg(s), 1, 1);
        dm->AddPSITest(1, s);
    }
    dm->AddDevice(stock, QStringLiteral("B"), 1, 2);
    note([&] { dm->DeleteTest(stock); });
    EXPECT_EQ(count(QStringLiteral("PSI_stock")), 1);
    EXPECT_EQ(count(QStringLiteral("PSI_TEST_DEVICES"), QStringLiteral("ID_STOCK=%1").arg(stock)), 0);
    EXPECT_EQ(count(QStringLiteral("PSI_TESTS"), QStringLiteral("idstock=%1").arg(stock)), 0);
    EXPECT_EQ(count(QStringLiteral("PSI_TEST_DEVICES"), QStringLiteral("ID_STOCK=%1").arg(kept)), 1);
    EXPECT_EQ(count(QStringLiteral("PSI_TESTS"), QStringLiteral("idstock=%1").arg(kept)), 1);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(StorageTest, AddZNomerReplacesThePairOfAnId)
{
    for (const char* zn : {"ZN-1", "ZN-2"}) {
        dm->qZNomera->setParam(QStringLiteral("id"), QStringLiteral("861230041234567"));
        dm->qZNomera->setParam(QStringLiteral("zn"), QString::fromLatin1(zn));
        dm->qZNomera->execProc();
    }
    EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT zn FROM PSI_ZNOMERA WHERE id='861230041234567'")).toString(),
              QStringLiteral("ZN-2"));
}

// Each write, made to fail inside the database, commits nothing and says why.
TEST_F(StorageTest, RefusedWritesRollBackAndReportTheServerText)
{
    const int stock = dm->AddStock(1, 2, 2);
    dm->AddDevice(stock, QStringLiteral("D1"), 1, 1);
    dm->AddPSITest(1, stock);

    struct Case
    {
        const char* name;
        const char* trigger;   // where the database refuses
        std::function<void()> write;
        const char* unchanged; // a query whose answer must not change
    };
    const Case cases[] = {
        {"AddStock", "AFTER INSERT ON PSI_stock", [&] { dm->AddStock(1, 5, 5); },
         "SELECT count(*) FROM PSI_stock"},
        {"AddDevice", "BEFORE INSERT ON PSI_TEST_DEVICES", [&] { dm->AddDevice(stock, QStringLiteral("D2"), 1, 2); },
         "SELECT count(*) FROM PSI_TEST_DEVICES"},
        {"AddPSITest", "BEFORE INSERT ON PSI_TESTS", [&] { dm->AddPSITest(2, stock); },
         "SELECT count(*) FROM PSI_TESTS"},
        {"FinishPSITest", "BEFORE UPDATE ON PSI_TESTS", [&] { dm->FinishPSITest(stock, 1); },
         "SELECT count(*) FROM PSI_TESTS WHERE dtend IS NULL"},
        // The devices and phases go first; the refused stock row must bring them back.
        {"DeleteTest", "BEFORE DELETE ON PSI_stock", [&] { dm->DeleteTest(stock); },
         "SELECT (SELECT count(*) FROM PSI_TEST_DEVICES) || '/' || (SELECT count(*) FROM PSI_TESTS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 lastStock = newStockId(*dm);
        const QVariant before = scalar(QString::fromLatin1(c.unchanged));
        exec(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END")
                 .arg(QString::fromLatin1(c.trigger)));
        errors.clear();
        messages.clear();
        oks = 0;
        note(c.write);
        EXPECT_EQ(scalar(QString::fromLatin1(c.unchanged)), before);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Ошибка БД: ")));
        EXPECT_EQ(errors[0], QStringLiteral("Ошибка БД: запись запрещена"));
        EXPECT_EQ(oks, 0);
        EXPECT_EQ(newStockId(*dm), lastStock);   // a refused stock is not this connection's last
        EXPECT_TRUE(messages.isEmpty());   // the window shows it (StockActions for AddStock)
        exec(QStringLiteral("DROP TRIGGER refuse"));
        // Nothing is left half-open: the next write goes through.
        note([&] { dm->AddPSITest(4, stock); });
        EXPECT_EQ(oks, 1);
    }
}

TEST_F(StorageTest, ProceduresWriteTheirOutputsIntoTheDeclaredParameters)
{
    expectProceduresKeepTheirParameterNames(*dm);
}

TEST_F(StorageTest, WritesDoNothingWithoutAConnection)
{
    dm->close();
    EXPECT_EQ(dm->AddStock(1, 1, 1), 0);
    dm->AddDevice(1, QStringLiteral("X"), 1, 1);
    dm->AddPSITest(1, 1);
    dm->FinishPSITest(1, 1);
    dm->DeleteTest(1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(oks, 0);
    EXPECT_THROW(dm->qStock->open(), DatabaseError);
    ASSERT_TRUE(dm->open());
    EXPECT_EQ(count(QStringLiteral("PSI_stock")), 0);
}

// Two workstations on one file each get back the stock they added themselves.
TEST_F(StorageTest, NewStockIdAnswersThisConnectionsLastStock)
{
    auto other = makeModule();
    ASSERT_TRUE(other->open()) << other->lastError().toStdString();
    EXPECT_EQ(newStockId(*dm), 0);
    const int a1 = dm->AddStock(1, 1, 1);
    const int b1 = other->AddStock(1, 1, 1);
    EXPECT_EQ(newStockId(*dm), a1);
    EXPECT_EQ(newStockId(*other), b1);
    const int a2 = dm->AddStock(1, 1, 1);
    EXPECT_EQ(newStockId(*other), b1);
    EXPECT_EQ(newStockId(*dm), a2);
    EXPECT_NE(a1, b1);
    EXPECT_NE(a2, b1);
}

TEST_F(StorageTest, DetailListsFollowTheCurrentStock)
{
    // No stocks: opening the list does not query the details.
    dm->qStock->open();
    EXPECT_FALSE(dm->qTestDev->isActive());
    EXPECT_FALSE(dm->qPSI_TEST->isActive());
    dm->qStock->close();

    const int older = dm->AddStock(1, 1, 2);
    const int newer = dm->AddStock(1, 1, 1);
    dm->AddDevice(older, QStringLiteral("O1"), 1, 1);
    dm->AddDevice(older, QStringLiteral("O2"), 1, 2);
    dm->AddDevice(newer, QStringLiteral("N1"), 1, 1);
    dm->AddPSITest(3, older);

    dm->qStock->open();
    ASSERT_EQ(dm->qStock->recordCount(), 2);
    EXPECT_EQ(dm->qStock->fieldByName(QStringLiteral("id")).toInt(), newer);
    ASSERT_TRUE(dm->qTestDev->isActive());
    EXPECT_EQ(dm->qTestDev->recordCount(), 1);
    EXPECT_EQ(dm->qTestDev->fieldByName(QStringLiteral("id_dev")).toString(), QStringLiteral("N1"));
    EXPECT_EQ(dm->qPSI_TEST->recordCount(), 0);

    dm->qStock->next();
    EXPECT_EQ(dm->qTestDev->recordCount(), 2);
    EXPECT_EQ(dm->qPSI_TEST->recordCount(), 1);
    EXPECT_EQ(dm->qPSI_TEST->fieldByName(QStringLiteral("type_name")).toString(), QStringLiteral("Повышенная температура"));

    // Moving past the end keeps the row and raises eof.
    dm->qStock->next();
    EXPECT_TRUE(dm->qStock->eof());
    EXPECT_EQ(dm->qStock->fieldByName(QStringLiteral("id")).toInt(), older);

    ASSERT_TRUE(dm->qStock->locate(QStringLiteral("ID"), newer));
    EXPECT_EQ(dm->qTestDev->recordCount(), 1);

    // Once the last stock is deleted, the lists show no devices of it.
    dm->DeleteTest(newer);
    dm->DeleteTest(older);
    dm->qStock->close();
    dm->qStock->open();
    EXPECT_EQ(dm->qTestDev->recordCount(), 0);
    EXPECT_EQ(dm->qPSI_TEST->recordCount(), 0);
}

TEST_F(StorageTest, ScratchQueryBindsItsParameterAsArg)
{
    const int stock = dm->AddStock(1, 1, 1);
    dm->AddStock(1, 1, 1);
    dm->Q->setSql(QStringLiteral("SELECT id, ':arg' AS literal FROM PSI_stock WHERE id = :arg OR id = -:arg"));
    dm->Q->setParam(QStringLiteral("stock"), stock);
    dm->Q->open();
    ASSERT_EQ(dm->Q->recordCount(), 1);
    EXPECT_EQ(dm->Q->fieldByName(QStringLiteral("id")).toInt(), stock);
    EXPECT_EQ(dm->Q->fieldByName(QStringLiteral("literal")).toString(), QStringLiteral(":arg"));
    EXPECT_THROW(dm->Q->fieldByName(QStringLiteral("missing")), DatabaseError);
    // New text on the open scratch query runs the new text.
    dm->Q->setSql(QStringLiteral("SELECT count(*) AS n FROM PSI_stock"));
    dm->Q->open();
    EXPECT_EQ(dm->Q->fieldByName(QStringLiteral("n")).toInt(), 2);
    dm->Q->setSql(QStringLiteral("SELECT nonsense FROM nowhere"));
    EXPECT_THROW(dm->Q->open(), DatabaseError);
}

TEST_F(StorageTest, ModelsAreListedInIdOrder)
{
    EXPECT_THROW(dm->addModel(QStringLiteral("  ")), DatabaseError);
    const int a = dm->addModel(QStringLiteral("T-7301"));
    const int b = dm->addModel(QStringLiteral("Гранит"));
    const auto models = dm->models();
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0], qMakePair(a, QStringLiteral("T-7301")));
    EXPECT_EQ(models[1], qMakePair(b, QStringLiteral("Гранит")));
}

TEST_F(StorageTest, ProviderSelectsTheFileOrIsRefused)
{
    struct Case
    {
        QString provider;
        bool opens;
        QString file;   // relative to the program folder when it opens
    };
    const QString absolute = dir.filePath(QStringLiteral("sub/abs.db"));
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const Case cases[] = {
        {QString(), true, QStringLiteral("orvek.db")},
        {QStringLiteral("Provider=SQLite"), true, QStringLiteral("orvek.db")},
        {QStringLiteral("provider = sqlite ; data source = other.db"), true, QStringLiteral("other.db")},
        {QStringLiteral("Provider=SQLite;Data Source=\"%1\"").arg(absolute), true, QStringLiteral("sub/abs.db")},
        {QStringLiteral("Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=test"), false, QString()},
        {QStringLiteral("Provider=MSOLEDBSQL"), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider.toStdString());
        dm->setProvider(c.provider);
        EXPECT_EQ(dm->open(), c.opens);
        EXPECT_EQ(dm->connected(), c.opens);
        if (c.opens) {
            EXPECT_EQ(dm->embeddedFilePath(), dir.filePath(c.file));
            EXPECT_EQ(dm->databaseName(), QFileInfo(c.file).fileName());
            EXPECT_TRUE(QFileInfo::exists(dir.filePath(c.file)));
        } else {
            EXPECT_TRUE(dm->lastError().startsWith(QStringLiteral("Поставщик не поддерживается: ")))
                << dm->lastError().toStdString();
            EXPECT_TRUE(dm->lastError().contains(c.provider.section(QLatin1Char(';'), 0, 0).mid(9)));
        }
    }
}

// The report datasets run the table functions with the dataset's own parameter.
TEST_F(StorageTest, ReportDataSetsRunTheirTableFunctions)
{
    const int model = dm->addModel(QStringLiteral("T-7301"));
    const int stock = dm->AddStock(model, 1, 2);
    dm->AddDevice(stock, QStringLiteral("861230041234567"), 1, 2);
    dm->AddDevice(stock, QStringLiteral("861230041234568"), 1, 1);
    dm->AddPSITest(1, stock);
    dm->qZNomera->setParam(QStringLiteral("id"), QStringLiteral("861230041234567"));
    dm->qZNomera->setParam(QStringLiteral("zn"), QStringLiteral("ZN-7"));
    dm->qZNomera->execProc();

    struct Case
    {
        DataSet* dataSet;
        QVariant arg;
        QStringList fields;
    };
    const Case cases[] = {
        {dm->qDeviceRep, stock, {QStringLiteral("Row"), QStringLiteral("Col"), QStringLiteral("zn"), QStringLiteral("id_dev")}},
        {dm->qDeviceDetail, stock, {QStringLiteral("ZN"), QStringLiteral("id"), QStringLiteral("name")}},
        {dm->qPSI_TraficTest, stock, {}},
        {dm->qID_IMEI, stock, {QStringLiteral("Row"), QStringLiteral("Col"), QStringLiteral("ID"), QStringLiteral("ID_DEV")}},
        {dm->qTestsByZN, QStringLiteral("ZN-7"), {QStringLiteral("model"), QStringLiteral("dev_id")}},
        {dm->qDetailsByZN, QStringLiteral("ZN-7"), {}},
        {dm->qEventsByZN, QStringLiteral("ZN-7"), {}},
        {dm->qTestsByID, QStringLiteral("861230041234567"), {QStringLiteral("model"), QStringLiteral("zn")}},
        {dm->qDetailsByID, QStringLiteral("861230041234567"), {}},
        {dm->qEventsByID, QStringLiteral("861230041234567"), {}},
        {dm->qModelsStat, QVariant(), {QStringLiteral("model"), QStringLiteral("All_D"), QStringLiteral("Good"), QStringLiteral("Bad")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataSet->objectName().toStdString());
        if (!c.dataSet->paramNames().isEmpty())
            c.dataSet->setParam(c.dataSet->paramNames().constFirst(), c.arg);
        ASSERT_NO_THROW(c.dataSet->open());
        for (const QString& field : c.fields)
            EXPECT_GE(c.dataSet->fieldIndex(field), 0) << field.toStdString();
        c.dataSet->close();
    }

    dm->qDeviceRep->setParam(QStringLiteral("stock"), stock);
    dm->qDeviceRep->open();
    ASSERT_EQ(dm->qDeviceRep->recordCount(), 2);
    EXPECT_EQ(dm->qDeviceRep->fieldByName(QStringLiteral("id_dev")).toString(), QStringLiteral("861230041234568"));
    dm->qDeviceRep->next();
    EXPECT_EQ(dm->qDeviceRep->fieldByName(QStringLiteral("zn")).toString(), QStringLiteral("ZN-7"));

    dm->qModelsStat->open();
    ASSERT_EQ(dm->qModelsStat->recordCount(), 1);
    EXPECT_EQ(dm->qModelsStat->fieldByName(QStringLiteral("All_D")).toInt(), 2);
    EXPECT_EQ(dm->qModelsStat->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Всего"));
}
