#include "databasefile.h"
#include "pgserver.h"

#include "storage/postgres/pgschema.h"
#include "storage/sql/sqltime.h"
#include "storage/resultfunctions.h"
#include "storage/tablefunctions.h"
#include "storage/trafficprune.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

namespace {

// The same stocks, places, runs and traffic written into the embedded database
// and into a server database; every table function must give the same rows on both.
class PgEquivalenceTest : public DatabaseFileTest
{
protected:
    void SetUp() override
    {
        if (!PgServer::available())
            GTEST_SKIP() << "no PostgreSQL cluster (ORVEK_PG_STATE)";
        DatabaseFileTest::SetUp();
        database = PgServer::instance().createDatabase();
        pg = PgServer::instance().connect(database, QStringLiteral("pg-equivalence"));
        QString error;
        ASSERT_TRUE(PgSchema::upgrade(pg, &error)) << error.toStdString();
    }

    void TearDown() override
    {
        if (database.isEmpty())
            return;
        pg.close();
        pg = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("pg-equivalence"));
        PgServer::instance().dropDatabase(database);
        DatabaseFileTest::TearDown();
    }

    // Runs a statement with positional values on both databases.
    void put(const QString& sql, const QVariantList& values)
    {
        for (QSqlDatabase* target : {&db, &pg}) {
            QSqlQuery query(*target);
            ASSERT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
            for (const QVariant& value : values)
                query.addBindValue(value);
            ASSERT_TRUE(query.exec()) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        }
    }

    void begin()
    {
        db.transaction();
        pg.transaction();
    }

    void commit()
    {
        db.commit();
        pg.commit();
    }

    static QVariant time(const QDateTime& t) { return SqlTime::toText(t); }

    void run(int stock, int type, const QDateTime& from, std::optional<QDateTime> to)
    {
        put(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES (?, ?, ?, ?)"),
            {stock, type, time(from), to ? time(*to) : QVariant(QMetaType(QMetaType::QString))});
    }

    // `count` messages `step` seconds apart from `start`; edit changes message i.
    struct Msg
    {
        QVariant cnt;
        int valid = 1;
        QVariant sats = 8;
        int gsm = 20;
        double power = 12.0;
        int event = 0;
    };
    void traffic(const QString& id, const QDateTime& start, int count, int step,
                 const std::function<void(int, Msg&)>& edit = {})
    {
        begin();
        for (int i = 0; i < count; ++i) {
            Msg m;
            m.cnt = i + 1;
            if (edit)
                edit(i, m);
            put(QStringLiteral("INSERT INTO PSI_TRAFFIC(id_dev, dt, cnt, valid, sats, gsm, power, ext_power, event, "
                               "sign_type) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, '57')"),
                {id, time(start.addSecs(qint64(i) * step)), m.cnt, m.valid, m.sats, m.gsm, m.power, m.event});
        }
        commit();
    }

    // Two models, three stocks (the third deleted), a device in two stocks, an
    // empty place, every phase type with a closed and an open run, traffic that
    // passes, fails on delivery and on fixes, floods and restarts its counter,
    // and a run, a place and changes of traffic written after the traffic.
    void fill()
    {
        const QDateTime t0(QDate(2026, 3, 2), QTime(9, 0));
        const QDateTime now = QDateTime::currentDateTime();
        for (const char* model : {"T-7301", "M-2"})
            put(QStringLiteral("INSERT INTO models(name) VALUES (?)"), {QString::fromUtf8(model)});
        for (int model : {1, 2, 1})
            put(QStringLiteral("INSERT INTO PSI_stock(model, dt, rows, cols) VALUES (?, ?, 2, 3)"), {model, time(t0)});
        const struct
        {
            int stock;
            const char* id;
            int row, col;
        } places[] = {{1, "D1", 1, 1}, {1, "D2", 1, 2}, {1, "D3", 1, 3}, {1, "", 2, 1}, {1, "D5", 2, 2},
                      {1, "D6", 2, 3}, {2, "D1", 1, 1}, {2, "D7", 1, 2}, {3, "D2", 1, 1}};
        for (const auto& p : places)
            put(QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (?, ?, ?, ?)"),
                {p.stock, QString::fromLatin1(p.id), p.row, p.col});
        put(QStringLiteral("DELETE FROM PSI_stock WHERE id = 3"), {});
        for (const auto& [id, zn] : {std::pair{"D1", "ZN-1"}, {"D2", "ZN-2"}, {"D7", "ZN-1"}, {"D5", "ZN-5"}})
            put(QStringLiteral("INSERT INTO PSI_ZNOMERA(id, zn) VALUES (?, ?)"),
                {QString::fromLatin1(id), QString::fromLatin1(zn)});

        // Stock 1: three closed phases of an hour each, the control check open
        // since ten and a half minutes ago.
        for (int type = 1; type <= 3; ++type)
            run(1, type, t0.addSecs(3600 * 2 * (type - 1)), t0.addSecs(3600 * 2 * (type - 1) + 3600));
        const QDateTime openStart = now.addSecs(-630);
        run(1, 4, openStart, std::nullopt);
        // Stock 2: normal conditions twice (the later run counts), high temperature once.
        run(2, 1, t0, t0.addSecs(1800));
        run(2, 1, t0.addSecs(3600), t0.addSecs(7200));
        run(2, 3, t0.addSecs(4 * 3600), t0.addSecs(5 * 3600));

        for (int phase = 0; phase < 3; ++phase) {
            const QDateTime start = t0.addSecs(3600 * 2 * phase + 30);
            traffic(QStringLiteral("D1"), start, 60, 60, [](int i, Msg& m) { m.gsm = i % 2 ? 21 : 20; });
            // Every third message lost.
            traffic(QStringLiteral("D2"), start, 40, 90, [](int i, Msg& m) { m.cnt = i * 3 / 2 + 1; });
            // Half the fixes invalid, levels out of range, satellites missing.
            traffic(QStringLiteral("D3"), start, 30, 120, [](int i, Msg& m) {
                m.valid = i % 2;
                m.gsm = i % 3 ? 99 : 10;
                if (i % 4 == 0)
                    m.sats = QVariant(QMetaType(QMetaType::Int));
                m.power = 11.5 + (i % 5) * 0.25;
            });
            // Event 7 more than a hundred times in the hour.
            traffic(QStringLiteral("D5"), start, 150, 20, [](int i, Msg& m) { m.event = i % 10 ? 7 : 3; });
            // A counter that restarts, and one message without a counter.
            traffic(QStringLiteral("D6"), start, 20, 150, [](int i, Msg& m) {
                m.cnt = i == 5 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(i < 10 ? 100 + i : i);
            });
        }
        traffic(QStringLiteral("D1"), openStart.addSecs(30), 10, 60);
        // Stamped after now: outside the open run until then.
        traffic(QStringLiteral("D1"), now.addSecs(300), 2, 60);
        traffic(QStringLiteral("D7"), t0.addSecs(4 * 3600 + 10), 5, 600, [](int, Msg& m) { m.valid = 0; });

        // Written after the traffic: a run, a place, and traffic deleted and changed.
        run(2, 4, t0.addSecs(4 * 3600), t0.addSecs(5 * 3600));
        put(QStringLiteral("INSERT INTO PSI_TEST_DEVICES(ID_STOCK, ID_DEV, row, col) VALUES (2, 'D6', 1, 3)"), {});
        put(QStringLiteral("DELETE FROM PSI_TRAFFIC WHERE id_dev = 'D2' AND cnt = 5"), {});
        put(QStringLiteral("UPDATE PSI_TRAFFIC SET valid = 0, cnt = 900 WHERE id_dev = 'D1' AND cnt = 7"), {});
    }

    // The rows of a function as text, column names in lower case.
    static QStringList rows(const QSqlDatabase& target, const QString& name, const QVariant& arg)
    {
        const QVariantList args = arg.typeId() == QMetaType::QVariantList ? arg.toList() : QVariantList{arg};
        QSqlQuery query = ResultFunctions::run(target, name, args);
        EXPECT_TRUE(query.isActive()) << name.toStdString() << ": " << query.lastError().text().toStdString();
        QStringList lines;
        const QSqlRecord record = query.record();
        QStringList header;
        for (int i = 0; i < record.count(); ++i)
            header << record.fieldName(i).toLower();
        lines << header.join(QLatin1Char('\t'));
        while (query.next()) {
            QStringList line;
            for (int i = 0; i < record.count(); ++i) {
                const QVariant v = query.value(i);
                line << (v.isNull() ? QStringLiteral("NULL")
                         : v.typeId() == QMetaType::QDateTime ? SqlTime::toText(v.toDateTime())
                                                               : v.toString());
            }
            lines << line.join(QLatin1Char('\t'));
        }
        return lines;
    }

    QString database;
    QSqlDatabase pg;
};

} // namespace

TEST_F(PgEquivalenceTest, EveryTableFunctionGivesTheSameRowsOnBothDatabases)
{
    fill();
    const struct
    {
        const char* name;
        QVariant arg;
        int rows;   // besides the header
    } cases[] = {
        {"PSI_DeviceReport", 1, 6},
        {"PSI_DeviceReport", 2, 3},
        {"PSI_DeviceReport", 3, 0},
        {"PSI_DeviceReport", 99, 0},
        {"PSI_Tests_Details", 1, 20},
        {"PSI_Tests_Details", 2, 9},
        {"PSI_GetFlood_Devices", 1, 3},
        {"TestsByZN", QStringLiteral("ZN-1"), 3},
        {"TestsByZN", QStringLiteral("ZN-none"), 0},
        {"DetailsByZN", QStringLiteral("ZN-1"), 10},
        {"DetailsByZN", QStringLiteral("ZN-5"), 4},
        {"EventsByZN", QStringLiteral("ZN-5"), 6},
        {"EventsByZN", QStringLiteral("ZN-2"), 3},
        {"TestsByID", QStringLiteral("D1"), 2},
        {"TestsByID", QStringLiteral("D6"), 2},
        {"DetailsByID", QStringLiteral("D3"), 4},
        {"DetailsByID", QStringLiteral("D6"), 7},
        {"EventsByID", QStringLiteral("D1"), 6},
        {"GetTestsByModel", QVariant(), 2},
        {"ModelYield", QVariantList{QDate(2000, 1, 1), QDate(2100, 1, 1)}, 2},
        {"ModelYield", QVariantList{QDate(), QDate()}, 2},
        {"ModelYield", QVariantList{QDate(2000, 1, 1), QDate(2000, 1, 2)}, 0},
    };
    // Every function of the one list is compared: one without a case here, or
    // missing on one backend, fails.
    for (const QString& name : ResultFunctions::names()) {
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                                [&](const auto& c) { return name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0; }))
            << name.toStdString() << " has no case";
    }
    // The server reads kept sums, some of them to be recounted.
    QSqlQuery sums(pg);
    ASSERT_TRUE(sums.exec(QStringLiteral("SELECT count(*), count(*) FILTER (WHERE dirty) FROM PSI_TRAFFIC_SUMS")));
    ASSERT_TRUE(sums.next());
    EXPECT_GT(sums.value(0).toInt(), 20);
    EXPECT_GT(sums.value(1).toInt(), 0);
    QList<QStringList> before;
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(name.toStdString() + "(" + c.arg.toString().toStdString() + ")");
        const QStringList embedded = rows(db, name, c.arg);
        const QStringList server = rows(pg, name, c.arg);
        EXPECT_EQ(server, embedded);
        EXPECT_EQ(embedded.size() - 1, c.rows) << embedded.join(QLatin1Char('\n')).toStdString();
        before << embedded;
    }

    // Pruning all traffic up to tomorrow changes no row on either database; the
    // open control check of stock 1 keeps its traffic, and its results stay the
    // same on both once it is closed and its traffic pruned as well.
    const auto pruneBoth = [&](qint64 left) {
        for (QSqlDatabase* target : {&db, &pg}) {
            SCOPED_TRACE(target->driverName().toStdString());
            TrafficPrune::Outcome outcome;
            QString error;
            ASSERT_TRUE(TrafficPrune::prune(*target, QDate::currentDate().addDays(1), false, &outcome, &error))
                << error.toStdString();
            EXPECT_EQ(outcome.kept, left);
            QSqlQuery traffic(*target);
            ASSERT_TRUE(traffic.exec(QStringLiteral("SELECT count(*) FROM PSI_TRAFFIC")) && traffic.next());
            EXPECT_EQ(traffic.value(0).toLongLong(), left);
        }
    };
    pruneBoth(12);   // the open run's ten messages and the two stamped after now
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QString name = QString::fromLatin1(cases[i].name);
        SCOPED_TRACE("pruned " + name.toStdString() + "(" + cases[i].arg.toString().toStdString() + ")");
        EXPECT_EQ(rows(db, name, cases[i].arg), before[i]);
        EXPECT_EQ(rows(pg, name, cases[i].arg), before[i]);
    }
    put(QStringLiteral("UPDATE PSI_TESTS SET dtend = ? WHERE idstock = 1 AND test_type = 4"),
        {time(QDateTime::currentDateTime().addSecs(600))});
    QList<QStringList> closed;
    for (const auto& c : cases)
        closed << rows(db, QString::fromLatin1(c.name), c.arg);
    pruneBoth(0);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QString name = QString::fromLatin1(cases[i].name);
        SCOPED_TRACE("closed " + name.toStdString() + "(" + cases[i].arg.toString().toStdString() + ")");
        EXPECT_EQ(rows(db, name, cases[i].arg), closed[i]);
        EXPECT_EQ(rows(pg, name, cases[i].arg), closed[i]);
    }
}
