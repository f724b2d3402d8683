/*
 * Tests how SerialImport reads identifier and factory-number pairs from workbooks into
 * PSI_ZNOMERA, running each parameterised case on both the xls and the xlsx copy of a fixture. A
 * test builds an importer on the data module's store, runs ImportWorkbook, then checks the
 * Result's ok(), error, warning and per-worksheet stored lists against the rows the table really
 * holds. Progress captions are collected through the progress signal. The cases cover which rows
 * and worksheets are read, an insert refused by the database, unreadable and foreign workbooks,
 * and a reader program that crashes, hangs, answers garbled or is missing, after which the
 * database still takes a good workbook.
 */
#include "common/testsupport.h"
#include "storage/serialimport.h"
#include "storagefixture.h"

#include <QDir>
#include <QFile>
#include <QMap>

namespace {

using Pairs = QMap<QString, QString>;   // id -> factory number

class SerialImportTest : public StorageTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // Builds workbooks/<stem>.<format>; for example "serials" with the parameter "xlsx" gives
    // workbooks/serials.xlsx.
    QString workbook(const char* stem) const
    {
        return testsupport::fixturePath(QStringLiteral("workbooks/") + QLatin1String(stem) + QLatin1Char('.')
                                        + QLatin1String(GetParam()));
    }

    // A new importer per call, while captions keep accumulating in the member across calls within
    // one test. The lambda captures this, and it only runs while the importer exists inside this
    // call.
    SerialImport::Result import(const QString& file)
    {
        SerialImport importer(SerialImport::dataModuleStore(*dm), RegionalSettings::russian());
        QObject::connect(&importer, &SerialImport::progress, [this](const QString& caption) { captions << caption; });
        return importer.ImportWorkbook(file);
    }

    // Reads the table back as id to number; QMap::insert replaces, so two rows with one id would
    // show as one pair.
    Pairs stored()
    {
        Pairs pairs;
        QSqlQuery query(dm->DB);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT id, zn FROM PSI_ZNOMERA")));
        while (query.next())
            pairs.insert(query.value(0).toString(), query.value(1).toString());
        return pairs;
    }

    QStringList captions;
};

// Expected captions come from the same progressCaption function, so a test compares counts rather
// than wording.
QStringList received(std::initializer_list<int> counts)
{
    QStringList list;
    for (int n : counts)
        list << SerialImport::progressCaption(n);
    return list;
}

} // namespace

TEST_P(SerialImportTest, StoresThePairsOfTheFirstTwoWorksheets)
{
    // result.stored keeps one list per worksheet in order: four pairs from the first and two from
    // the second, with the stop row as the first list's last pair.
    const SerialImport::Result result = import(workbook("serials"));
    EXPECT_TRUE(result.ok()) << result.error.toStdString();

    // Row 4 (no identifier) is skipped, the stop row is stored with an empty
    // number, nothing after a stop row and nothing of worksheet 3 is read.
    const Pairs expected = {
        {QStringLiteral("350000000000017"), QStringLiteral("ZN-0001")},
        {QStringLiteral("350000000000025"), QStringLiteral("1002")},
        {QStringLiteral("860000000000004"), QStringLiteral("12,5")},
        {QStringLiteral("860000000000005"), QString()},
        {QStringLiteral("ID-B1"), QStringLiteral("Б-1")},
        {QStringLiteral("350000000000033"), QStringLiteral("Б-2")},
    };
    EXPECT_EQ(stored(), expected);
    ASSERT_EQ(result.stored.size(), 2);
    EXPECT_EQ(result.stored[0].size(), 4);
    EXPECT_EQ(result.stored[1].size(), 2);
    EXPECT_EQ(result.stored[0].last(), (SerialImport::Pair{QStringLiteral("860000000000005"), QString()}));

    // One caption per row read; the count starts again on the second worksheet.
    EXPECT_EQ(captions, received({1, 2, 3, 4, 4}) + received({1, 2, 2}));
    // Checks the first caption verbatim, so progressCaption's own wording is pinned and not only
    // compared with itself.
    EXPECT_EQ(captions.first(), QStringLiteral("Получено 1 номеров"));
}

TEST_P(SerialImportTest, SingleWorksheetStoresItsPairsThenNamesFileAndReason)
{
    const QString file = workbook("single");
    const SerialImport::Result result = import(file);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.contains(file)) << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QStringLiteral("только один лист"))) << result.error.toStdString();
    // Row 2 without a factory number ends the worksheet and is still stored.
    EXPECT_EQ(stored(), (Pairs{{QStringLiteral("ID-SINGLE"), QString()}}));
    // Exactly one caption, carrying count 0, even though one pair was stored.
    EXPECT_EQ(captions, received({0}));
}

TEST_P(SerialImportTest, RefusedPairEndsTheImportAndKeepsThePairsBeforeIt)
{
    // A SQLite trigger aborts the insert of the third pair with its own message. The expected rows
    // show that the two pairs inserted before it are not undone and that nothing after it is read.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON PSI_ZNOMERA WHEN NEW.id = '860000000000004' "
                        "BEGIN SELECT RAISE(ABORT, 'номер отклонен'); END"));
    const SerialImport::Result result = import(workbook("serials"));
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.contains(QStringLiteral("номер отклонен"))) << result.error.toStdString();
    EXPECT_EQ(stored(), (Pairs{{QStringLiteral("350000000000017"), QStringLiteral("ZN-0001")},
                               {QStringLiteral("350000000000025"), QStringLiteral("1002")}}));
}

INSTANTIATE_TEST_SUITE_P(Formats, SerialImportTest, ::testing::Values("xls", "xlsx"));

TEST_F(StorageTest, UnreadableWorkbookStoresNothingAndNamesTheFile)
{
    // A local list, since the plain StorageTest fixture has no captions member; an unreadable file
    // must emit no progress at all.
    QStringList captions;
    SerialImport importer(SerialImport::dataModuleStore(*dm), RegionalSettings::russian());
    QObject::connect(&importer, &SerialImport::progress, [&](const QString& c) { captions << c; });
    const QString file = testsupport::fixturePath(QStringLiteral("workbooks/notabook.xlsx"));
    const SerialImport::Result result = importer.ImportWorkbook(file);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.contains(file)) << result.error.toStdString();
    EXPECT_TRUE(result.stored.isEmpty());
    EXPECT_TRUE(captions.isEmpty());
    EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA")), 0);
}

namespace {

// Runs without a progress connection. Paths are relative to workbooks/writers/, so
// "../serials.xls" reaches workbooks/serials.xlsx's sibling workbooks/serials.xls.
SerialImport::Result importFixture(TDM& dm, const QString& name)
{
    SerialImport importer(SerialImport::dataModuleStore(dm), RegionalSettings::russian());
    return importer.ImportWorkbook(testsupport::fixturePath(QStringLiteral("workbooks/writers/") + name));
}

} // namespace

// A workbook of another writer (absolute part names) gives its pairs; one that
// gives none is a warning that names the file; a part past the size bound is
// refused with the file and the reason.
TEST_F(StorageTest, WorkbooksOfOtherWritersImportOrSayWhyNot)
{
    // The three imports share one table: 6 rows after the first, and still 6 at the end, so the
    // warning case and the refused case add nothing.
    const SerialImport::Result absolute = importFixture(*dm, QStringLiteral("serials-openpyxl.xlsx"));
    EXPECT_TRUE(absolute.ok()) << absolute.error.toStdString();
    EXPECT_TRUE(absolute.warning.isEmpty()) << absolute.warning.toStdString();
    EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA")), 6);
    EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA"), QStringLiteral("id = '350000000000025' AND zn = '1002'")), 1);

    const SerialImport::Result none = importFixture(*dm, QStringLiteral("nopairs.xlsx"));
    EXPECT_TRUE(none.ok()) << none.error.toStdString();
    EXPECT_TRUE(none.warning.contains(QStringLiteral("nopairs.xlsx"))) << none.warning.toStdString();
    // message() gives the warning when the import succeeded and the error when it failed, as this
    // check and the one on the refused case show.
    EXPECT_EQ(none.message(), none.warning);

    const SerialImport::Result bomb = importFixture(*dm, QStringLiteral("sharedstrings-bomb.xlsx"));
    EXPECT_FALSE(bomb.ok());
    EXPECT_TRUE(bomb.error.contains(QStringLiteral("sharedstrings-bomb.xlsx"))) << bomb.error.toStdString();
    EXPECT_TRUE(bomb.error.contains(QStringLiteral("лист 1"))) << bomb.error.toStdString();
    EXPECT_EQ(bomb.message(), bomb.error);
    EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA")), 6);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MemoryLimited = false;   // the reader needs AddressSanitizer's address space
#else
constexpr bool MemoryLimited = true;
#endif

} // namespace

// The reader of a workbook that crashes, hangs or runs out of memory ends the
// import with a message naming the file; this process and its database go on.
TEST_F(StorageTest, AReaderThatCrashesHangsOrExhaustsMemoryEndsTheImportWithAMessage)
{
    const QString hanging = dir.filePath(QStringLiteral("hanging-reader"));
    // Each script prints the line 'orvek-workbook-reader 1' first. The hanging one then sleeps 30
    // s, far past its 1000 ms limit; the garbled one prints a row it then must reject.
    testsupport::writeFileBytes(hanging, "#!/bin/sh\necho 'orvek-workbook-reader 1'\nexec sleep 30\n");
    const QString garbled = dir.filePath(QStringLiteral("garbled-reader"));
    testsupport::writeFileBytes(garbled, "#!/bin/sh\necho 'orvek-workbook-reader 1'\necho 'row\tZN-1'\n");
    // The owner-execute bit lets the scripts be started as programs.
    for (const QString& script : {hanging, garbled})
        QFile(script).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const struct
    {
        const char* name;
        QString file;
        QString program;      // empty: the real reader
        int memoryLimitMb;
        int timeLimitMs;
        QString reason;
    } cases[] = {
        {"crash", QStringLiteral("workbooks/damaged.xls"), {}, 0, 60000, QStringLiteral("завершилась аварийно")},
        {"hang", QStringLiteral("workbooks/serials.xls"), hanging, 0, 1000, QStringLiteral("не прочитана за 1 с")},
        {"garbled", QStringLiteral("workbooks/serials.xls"), garbled, 0, 60000,
         QStringLiteral("программа чтения книг ответила непонятно")},
        {"memory", QStringLiteral("workbooks/hugedimension.xls"), {}, 300, 60000, QStringLiteral("файл поврежден")},
        {"no reader", QStringLiteral("workbooks/serials.xls"), dir.filePath(QStringLiteral("missing")), 0,
         60000, QStringLiteral("не запускается программа чтения книг")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Under AddressSanitizer the memory case is skipped, while the other cases still run.
        if (c.memoryLimitMb > 0 && !MemoryLimited)
            continue;
        const QString file = testsupport::fixturePath(c.file);
        // A new importer per case, so program, time and memory settings never carry over from one
        // case to the next.
        SerialImport importer(SerialImport::dataModuleStore(*dm), RegionalSettings::russian());
        if (!c.program.isEmpty())
            importer.reader()->setProgram(c.program);
        importer.reader()->setTimeLimitMs(c.timeLimitMs);
        importer.reader()->setMemoryLimitMb(c.memoryLimitMb);
        const SerialImport::Result result = importer.ImportWorkbook(file);
        EXPECT_FALSE(result.ok());
        // The file is named with native separators. For the hang case, the limit of 1000 ms shows
        // up in the reason as 1 с.
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("Серийные номера из файла %1 не загружены: ")
                                                .arg(QDir::toNativeSeparators(file))))
            << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(c.reason)) << result.error.toStdString();
        EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA")), 0);
    }
    // The database is still there for the next good workbook.
    const SerialImport::Result good = importFixture(*dm, QStringLiteral("../serials.xls"));
    EXPECT_TRUE(good.ok()) << good.error.toStdString();
    EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA")), 6);
}
