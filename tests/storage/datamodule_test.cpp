/*
 * Exercises the data module TDM against the StorageTest fixture's embedded database. It covers
 * adding models, stocks, devices, factory numbers and test phases, deleting a stock, listing them
 * back, and running named statements and report queries. Writes are checked through table counts
 * and through the fixture's oks, errors and messages tallies. That includes the case where a
 * database trigger refuses the write and nothing may remain. Other tests cover a closed
 * connection, two connections on one file, and how the provider string picks the database file or
 * is refused.
 */
#include "procedurecalls.h"
#include "storage/sql/databaseerror.h"
#include "storage/reportqueries.h"
#include "storage/sql/sqlrow.h"
#include "storage/sql/sqltime.h"
#include "storagefixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <functional>

namespace {

// Answers the id of the stock last added on this module's own connection, or 0 before any.
qint64 newStockId(TDM& dm)
{
    return dm.NewStockID();
}

} // namespace

TEST_F(StorageTest, AddStockStoresTheStockAndAnswersItsNumber)
{
    // The stored time is accepted within one second either side of the call.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    int model = 0;
    int stock = 0;
    note([&] { model = dm->addModel(QStringLiteral("T-7301")); });
    note([&] { stock = dm->AddStock(model, 3, 4); });
    ASSERT_GT(stock, 0);
    // NewStockID must answer the number AddStock just returned.
    EXPECT_EQ(newStockId(*dm), stock);
    EXPECT_EQ(count(QStringLiteral("PSI_stock"), QStringLiteral("id=%1 AND model=%2 AND rows=3 AND cols=4").arg(stock).arg(model)), 1);
    // dt is stored as text and read back through SqlTime::fromText.
    const QDateTime dt = SqlTime::fromText(scalar(QStringLiteral("SELECT dt FROM PSI_stock WHERE id=%1").arg(stock)));
    EXPECT_TRUE(dt >= before && dt <= QDateTime::currentDateTime().addSecs(1)) << dt.toString().toStdString();
    EXPECT_EQ(oks, 2);   // the model and the stock
    EXPECT_TRUE(errors.isEmpty());

    // The stock list names the model and hands out dt as a date-time.
    const QList<StockListRow> list = dm->stockList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].modelName, QStringLiteral("T-7301"));
    EXPECT_EQ(list[0].dt, dt);
}

TEST_F(StorageTest, AddDeviceRegistersThePositionAndSkipsEmptyIds)
{
    const int stock = dm->AddStock(1, 2, 2);
    // oks is reset so that only the two AddDevice calls below are counted.
    oks = 0;
    note([&] { dm->AddDevice(stock, QStringLiteral("861230041234567"), 2, 1); });
    // An empty identifier is skipped without writing or reporting anything.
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
    // stock + 100 names no stock, so the insert is refused and a single error carries the DB
    // prefix.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Ошибка БД: ")));
}

TEST_F(StorageTest, PhasesStartAndTheLatestOpenRunOfTheTypeCloses)
{
    const int stock = dm->AddStock(1, 1, 1);
    // The second stock shows that closing a run touches only the stock given.
    const int other = dm->AddStock(1, 1, 1);
    // An earlier, already closed run of type 2 and an older open one.
    exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES"
                        "(%1, 2, '2020-01-01 10:00:00.000', '2020-01-01 11:00:00.000'),"
                        "(%1, 2, '2020-01-02 10:00:00.000', NULL)")
             .arg(stock));
    // This adds a third type-2 run for stock, the newest one.
    dm->AddPSITest(2, stock);
    dm->AddPSITest(1, stock);
    dm->AddPSITest(2, other);
    // max(id) picks the run just added, the one FinishPSITest must close.
    const QVariant latest = scalar(QStringLiteral("SELECT max(id) FROM PSI_TESTS WHERE idstock=%1 AND test_type=2").arg(stock));
    EXPECT_FALSE(SqlTime::fromText(scalar(QStringLiteral("SELECT dtstart FROM PSI_TESTS WHERE id=%1").arg(latest.toInt()))).isNull());

    // Only the newest open type-2 run of stock gets dtend. The older open run from 2020-01-02
    // stays open, and the run closed in 2020 keeps its end.
    dm->FinishPSITest(stock, 2);
    const QDateTime end = SqlTime::fromText(scalar(QStringLiteral("SELECT dtend FROM PSI_TESTS WHERE id=%1").arg(latest.toInt())));
    // The end is now, within two seconds.
    EXPECT_LE(qAbs(end.secsTo(QDateTime::currentDateTime())), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT dtend FROM PSI_TESTS WHERE dtstart='2020-01-01 10:00:00.000'")).toString(),
              QStringLiteral("2020-01-01 11:00:00.000"));
    EXPECT_EQ(count(QStringLiteral("PSI_TESTS"), QStringLiteral("dtend IS NULL")), 3);   // old type 2, type 1, other stock
    EXPECT_EQ(count(QStringLiteral("PSI_TESTS"), QStringLiteral("idstock=%1 AND dtend IS NULL").arg(other)), 1);

    // The phase list names the types, the open runs come last.
    const QList<StockPhaseRow> phases = dm->stockPhases(stock);
    // Four runs: the two inserted directly and the two added for stock; the test expects the run
    // just closed first.
    ASSERT_EQ(phases.size(), 4);
    EXPECT_EQ(phases[0].typeName, QStringLiteral("Пониженная температура"));
    EXPECT_EQ(phases[0].end, end);
    EXPECT_FALSE(phases[3].end.isValid());
}

TEST_F(StorageTest, DeleteTestRemovesTheStockWithItsDevicesAndPhases)
{
    const int stock = dm->AddStock(1, 1, 2);
    const int kept = dm->AddStock(1, 1, 1);
    // Each stock gets a device and a phase, so the delete must pick out its own rows from those of
    // kept.
    for (int s : {stock, kept}) {
        dm->AddDevice(s, QStringLiteral("A%1").arg(s), 1, 1);
        dm->AddPSITest(1, s);
    }
    // A second device for stock means more than one device row must go.
    dm->AddDevice(stock, QStringLiteral("B"), 1, 2);
    // Deleting stock must leave kept's device and phase in place.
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
    // A second factory number for the same identifier overwrites the first rather than adding a
    // row.
    for (const char* zn : {"ZN-1", "ZN-2"}) {
        dm->AddZNomer(QStringLiteral("861230041234567"), QString::fromLatin1(zn));
    }
    EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT zn FROM PSI_ZNOMERA WHERE id='861230041234567'")).toString(),
              QStringLiteral("ZN-2"));
}

// Each write, made to fail inside the database, commits nothing and says why.
TEST_F(StorageTest, RefusedWritesRollBackAndReportTheServerText)
{
    // One device and one open phase give every case below something the write could change.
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
    // AddStock's trigger fires after the insert, so its row exists when the abort comes and must
    // be undone; the other triggers fire before their writes.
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
        // NewStockID is read before each case, so a refused AddStock can be shown not to move it.
        const qint64 lastStock = newStockId(*dm);
        const QVariant before = scalar(QString::fromLatin1(c.unchanged));
        // Each case installs one trigger named refuse that aborts with a fixed message. The
        // trigger is dropped at the end of the loop so the next case can create it again.
        exec(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END")
                 .arg(QString::fromLatin1(c.trigger)));
        errors.clear();
        messages.clear();
        oks = 0;
        note(c.write);
        EXPECT_EQ(scalar(QString::fromLatin1(c.unchanged)), before);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Ошибка БД: ")));
        // The error is the DB prefix followed by exactly the trigger's message.
        EXPECT_EQ(errors[0], QStringLiteral("Ошибка БД: запись запрещена"));
        EXPECT_EQ(oks, 0);
        EXPECT_EQ(newStockId(*dm), lastStock);   // a refused stock is not this connection's last
        EXPECT_TRUE(messages.isEmpty());   // the window shows it (StockActions for AddStock)
        exec(QStringLiteral("DROP TRIGGER refuse"));
        // Nothing is left half-open: the next write goes through.
        note([&] { dm->AddPSITest(4, stock); });
        // This also leaves a new open phase each time, which later cases take in through their
        // before value.
        EXPECT_EQ(oks, 1);
    }
}

TEST_F(StorageTest, ProceduresWriteTheirOutputsIntoTheDeclaredParameters)
{
    expectProceduresKeepTheirParameterNames(*dm);
}

TEST_F(StorageTest, WritesDoNothingWithoutAConnection)
{
    // After close, each write returns 0 or does nothing without reporting, while a read throws
    // DatabaseError.
    dm->close();
    EXPECT_EQ(dm->AddStock(1, 1, 1), 0);
    dm->AddDevice(1, QStringLiteral("X"), 1, 1);
    dm->AddPSITest(1, 1);
    dm->FinishPSITest(1, 1);
    dm->DeleteTest(1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(oks, 0);
    EXPECT_THROW(dm->stockList(), DatabaseError);
    // Reopening shows that the AddStock above left no row.
    ASSERT_TRUE(dm->open());
    EXPECT_EQ(count(QStringLiteral("PSI_stock")), 0);
}

// Two workstations on one file each get back the stock they added themselves.
TEST_F(StorageTest, NewStockIdAnswersThisConnectionsLastStock)
{
    // A second module on the same file, with a connection of its own.
    auto other = makeModule();
    ASSERT_TRUE(other->open()) << other->lastError().toStdString();
    EXPECT_EQ(newStockId(*dm), 0);
    const int a1 = dm->AddStock(1, 1, 1);
    const int b1 = other->AddStock(1, 1, 1);
    EXPECT_EQ(newStockId(*dm), a1);
    EXPECT_EQ(newStockId(*other), b1);
    // Another stock added on dm does not change what other answers.
    const int a2 = dm->AddStock(1, 1, 1);
    EXPECT_EQ(newStockId(*other), b1);
    EXPECT_EQ(newStockId(*dm), a2);
    EXPECT_NE(a1, b1);
    EXPECT_NE(a2, b1);
}

// The stock browser's lists: newest stock first, each stock's devices and phases.
TEST_F(StorageTest, StockListsReadEachStocksDevicesAndPhases)
{
    // An empty database lists no stocks.
    EXPECT_TRUE(dm->stockList().isEmpty());

    const int older = dm->AddStock(1, 1, 2);
    const int newer = dm->AddStock(1, 1, 1);
    dm->AddDevice(older, QStringLiteral("O1"), 1, 1);
    dm->AddDevice(older, QStringLiteral("O2"), 1, 2);
    dm->AddDevice(newer, QStringLiteral("N1"), 1, 1);
    dm->AddPSITest(3, older);

    const QList<StockListRow> list = dm->stockList();
    ASSERT_EQ(list.size(), 2);
    // Newest first: the stock added later heads the list.
    EXPECT_EQ(list[0].id, newer);
    EXPECT_EQ(list[1].id, older);
    const QList<StockDeviceRow> newerDevices = dm->stockDevices(newer);
    ASSERT_EQ(newerDevices.size(), 1);
    EXPECT_EQ(newerDevices[0].idDev, QStringLiteral("N1"));
    EXPECT_TRUE(dm->stockPhases(newer).isEmpty());

    EXPECT_EQ(dm->stockDevices(older).size(), 2);
    const QList<StockPhaseRow> phases = dm->stockPhases(older);
    ASSERT_EQ(phases.size(), 1);
    EXPECT_EQ(phases[0].typeName, QStringLiteral("Повышенная температура"));

    // Once the stocks are deleted, nothing of them is listed.
    dm->DeleteTest(newer);
    dm->DeleteTest(older);
    // Deleting both stocks empties the lists, and asking about a deleted id yields an empty list
    // rather than an error.
    EXPECT_TRUE(dm->stockList().isEmpty());
    EXPECT_TRUE(dm->stockDevices(older).isEmpty());
    EXPECT_TRUE(dm->stockPhases(older).isEmpty());
}

// A statement of the caller's binds its placeholders and leaves a literal
// that looks like one alone; a missing field and a bad statement throw.
TEST_F(StorageTest, StatementsBindTheirParametersAndLeaveLiteralsAlone)
{
    const int stock = dm->AddStock(1, 1, 1);
    dm->AddStock(1, 1, 1);
    // The bind map names the parameter without its colon. It fills both :arg and -:arg, while the
    // quoted ':arg' comes back as plain text.
    const SqlExec::Rows rows =
        SqlExec::query(dm->DB, QStringLiteral("SELECT id, ':arg' AS literal FROM PSI_stock WHERE id = :arg OR id = -:arg"),
                       {{QStringLiteral("arg"), stock}});
    // One row only, since no stock has the id -stock.
    ASSERT_EQ(rows.size(), 1);
    const SqlRow row(rows, 0);
    EXPECT_EQ(row.integer(u"id"), stock);
    EXPECT_EQ(row.text(u"literal"), QStringLiteral(":arg"));
    // Asking a row for a column it lacks throws instead of returning an empty value.
    EXPECT_THROW(row.value(u"missing"), DatabaseError);
    // scalar answers the single value of the count, here the two stocks added above.
    EXPECT_EQ(SqlExec::scalar(dm->DB, QStringLiteral("SELECT count(*) AS n FROM PSI_stock")).toInt(), 2);
    EXPECT_THROW(SqlExec::query(dm->DB, QStringLiteral("SELECT nonsense FROM nowhere")), DatabaseError);
}

TEST_F(StorageTest, ModelsAreListedInIdOrder)
{
    // A name made only of spaces is refused with DatabaseError.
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
    // An absolute data source is used as given; the sub folder is created first so the file can be
    // made there.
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
        // setProvider alone does not connect; open applies the provider, and connected follows its
        // result.
        dm->setProvider(c.provider);
        EXPECT_EQ(dm->open(), c.opens);
        EXPECT_EQ(dm->connected(), c.opens);
        if (c.opens) {
            EXPECT_EQ(dm->embeddedFilePath(), dir.filePath(c.file));
            // databaseName reports only the file name, not the folder.
            EXPECT_EQ(dm->databaseName(), QFileInfo(c.file).fileName());
            EXPECT_TRUE(QFileInfo::exists(dir.filePath(c.file)));
        } else {
            EXPECT_TRUE(dm->lastError().startsWith(QStringLiteral("Поставщик не поддерживается: ")))
                << dm->lastError().toStdString();
            // mid(9) drops the nine characters of Provider=, so the message must name SQLOLEDB.1
            // or MSOLEDBSQL.
            EXPECT_TRUE(dm->lastError().contains(c.provider.section(QLatin1Char(';'), 0, 0).mid(9)));
        }
    }
}

// The report queries run the table functions with the query's own parameter.
TEST_F(StorageTest, ReportQueriesRunTheirTableFunctions)
{
    const int model = dm->addModel(QStringLiteral("T-7301"));
    // One stock with two devices in row 1, of which only the column-2 device gets a factory
    // number, so the per-device queries have something to join.
    const int stock = dm->AddStock(model, 1, 2);
    dm->AddDevice(stock, QStringLiteral("861230041234567"), 1, 2);
    dm->AddDevice(stock, QStringLiteral("861230041234568"), 1, 1);
    dm->AddPSITest(1, stock);
    dm->AddZNomer(QStringLiteral("861230041234567"), QStringLiteral("ZN-7"));

    struct Case
    {
        const char* query;
        QVariant arg;
        QStringList fields;
    };
    // Queries keyed by factory number get ZN-7, queries keyed by identifier get that device's id,
    // and stock queries get the stock id. qModelsStat takes no argument, and an empty field list
    // only checks that the query runs.
    const Case cases[] = {
        {"qDeviceRep", stock, {QStringLiteral("Row"), QStringLiteral("Col"), QStringLiteral("zn"), QStringLiteral("id_dev")}},
        {"qDeviceDetail", stock, {QStringLiteral("ZN"), QStringLiteral("id"), QStringLiteral("name")}},
        {"qPSI_TraficTest", stock, {}},
        {"qID_IMEI", stock, {QStringLiteral("Row"), QStringLiteral("Col"), QStringLiteral("ID"), QStringLiteral("ID_DEV")}},
        {"qTestsByZN", QStringLiteral("ZN-7"), {QStringLiteral("model"), QStringLiteral("dev_id")}},
        {"qDetailsByZN", QStringLiteral("ZN-7"), {}},
        {"qEventsByZN", QStringLiteral("ZN-7"), {}},
        {"qTestsByID", QStringLiteral("861230041234567"), {QStringLiteral("model"), QStringLiteral("zn")}},
        {"qDetailsByID", QStringLiteral("861230041234567"), {}},
        {"qEventsByID", QStringLiteral("861230041234567"), {}},
        {"qModelsStat", QVariant(), {QStringLiteral("model"), QStringLiteral("All_D"), QStringLiteral("Good"), QStringLiteral("Bad")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        SqlExec::Rows rows;
        // select takes the query by its name, and each listed field must be found among the
        // returned columns.
        ASSERT_NO_THROW(rows = dm->select(QString::fromLatin1(c.query), c.arg));
        for (const QString& field : c.fields)
            EXPECT_GE(rows.column(field), 0) << field.toStdString();
    }

    ReportQueries queries(*dm);
    // The test expects the column-1 device first and the column-2 device, carrying ZN-7, second.
    const QList<DevicePlaceRow> places = queries.devicePlaces(stock);
    ASSERT_EQ(places.size(), 2);
    EXPECT_EQ(places[0].idDev, QStringLiteral("861230041234568"));
    EXPECT_EQ(places[1].zn, QStringLiteral("ZN-7"));

    const QList<ModelStatRow> stats = queries.modelStats();
    ASSERT_EQ(stats.size(), 1);
    // all counts both devices of the one model.
    EXPECT_EQ(stats[0].all, 2);
}
