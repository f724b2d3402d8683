/*
 * Tests StockStore, which saves a rack of device identifiers and loads a stock back. save first
 * writes the PSI_stock row, then the text file in the TESTS folder, then one PSI_TEST_DEVICES row
 * per non-blank cell. It returns per-device refusals and any file error, and it throws
 * DatabaseError when the stock row itself is refused. load rebuilds the size, the model, the
 * devices inside the rack and the latest run of each test type.
 */
#include "base/codepage.h"
#include "common/testsupport.h"
#include "storage/sql/databaseerror.h"
#include "storage/stockstore.h"
#include "storagefixture.h"

#include <QDir>
#include <QFileInfo>

namespace {

class StockStoreTest : public StorageTest
{
protected:
    // The folder is not made by the fixture, so the first save must create it.
    QString tests() const { return dir.filePath(QStringLiteral("TESTS")); }

    // A 3 x 4 rack: blanks around one identifier, an empty cell, row 3 partly filled.
    StockSaveRequest rack(int model, const QString& modelText)
    {
        StockSaveRequest request;
        request.model = model;
        request.modelText = modelText;
        request.rows = 3;
        request.cols = 4;
        // The fixed time gives the file name suffix day_month_year_hour_minute: 11 Dec 2015
        // 14:05:37 becomes 11_12_15_14_05, and the seconds are dropped.
        request.now = QDateTime(QDate(2015, 12, 11), QTime(14, 5, 37));
        // "  112 \t" is trimmed to 112. Cell (1,3) is empty and cell (3,4) holds only a blank, so
        // neither is registered, and cells (3,2) and (3,3) are never given, leaving 8 devices.
        request.cells = {{1, 1, QStringLiteral("111")}, {1, 2, QStringLiteral("  112 \t")}, {1, 3, QString()},
                         {1, 4, QStringLiteral("114")}, {2, 1, QStringLiteral("121")}, {2, 2, QStringLiteral("122")},
                         {2, 3, QStringLiteral("123")}, {2, 4, QStringLiteral("124")}, {3, 1, QStringLiteral("131")},
                         {3, 4, QStringLiteral(" ")}};
        return request;
    }

    void addPhase(int stock, int type, const QString& start, const QString& end)
    {
        // An empty end is written as NULL, which load treats as a run that is still open.
        exec(QStringLiteral("INSERT INTO PSI_TESTS(idstock, test_type, dtstart, dtend) VALUES(%1, %2, '%3', %4)")
                 .arg(stock)
                 .arg(type)
                 .arg(start, end.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + end + QLatin1Char('\'')));
    }
};

QDateTime at(const QString& text)
{
    // Parses the millisecond text form that addPhase writes, so loaded periods can be compared as
    // QDateTime.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

TEST_F(StockStoreTest, SaveStoresStockDevicesAndTheTestFile)
{
    const int model = dm->addModel(QStringLiteral("Т-730"));
    StockStore store(*dm, RegionalSettings::russian());
    const StockSaveResult result = store.save(rack(model, QStringLiteral("Т-730")), tests());

    ASSERT_GT(result.stock, 0);
    // For a fresh save the new stock id and the stock id are the same value.
    EXPECT_EQ(result.newStockId, result.stock);
    EXPECT_TRUE(result.fileError.isEmpty()) << result.fileError.toStdString();
    EXPECT_TRUE(result.refused.isEmpty());
    EXPECT_EQ(count(QStringLiteral("PSI_stock"),
                    QStringLiteral("id=%1 AND model=%2 AND rows=3 AND cols=4").arg(result.stock).arg(model)), 1);
    // Trimmed, 1-based, empty cells not registered.
    EXPECT_EQ(devices(result.stock), (QStringList{"1,1:111", "1,2:112", "1,4:114", "2,1:121", "2,2:122",
                                                  "2,3:123", "2,4:124", "3,1:131"}));

    // The missing TESTS folder is made; the file is CP1251 with CR LF.
    EXPECT_EQ(result.filePath, QDir(tests()).filePath(QStringLiteral("Т-730_11_12_15_14_05.txt")));
    // Each cell is written followed by one space, and a blank cell adds only that space. Row 1 is
    // therefore "111 " + "112 " + " " + "114 ", and row 3 is "131" followed by three empty cells,
    // which gives four spaces. The date comes from the Russian regional settings.
    const QString expected = QStringLiteral("TestNo: %1 Model: Т-730 R: 3 C: 4 Date: 11.12.2015\r\n"
                                            "111 112  114 \r\n"
                                            "121 122 123 124 \r\n"
                                            "131    \r\n")
                                 .arg(result.stock);
    EXPECT_EQ(testsupport::readFileBytes(result.filePath), CodePage("CP1251").encode(expected));
}

TEST_F(StockStoreTest, SavesInTheSameMinuteKeepEveryFile)
{
    StockStore store(*dm, RegionalSettings::russian());
    QStringList files;
    QList<int> stocks;
    for (int i = 0; i < 3; ++i) {
        const StockSaveResult result = store.save(rack(1, QStringLiteral("M1")), tests());
        files << QFileInfo(result.filePath).fileName();
        stocks << result.stock;
    }
    // Saves in the same minute get _2 and _3 suffixes instead of overwriting the first file.
    EXPECT_EQ(files, (QStringList{"M1_11_12_15_14_05.txt", "M1_11_12_15_14_05_2.txt", "M1_11_12_15_14_05_3.txt"}));
    EXPECT_NE(stocks[0], stocks[1]);
    for (int i = 0; i < 3; ++i) {
        // Each file's header carries its own stock number, so no later save rewrote an earlier
        // file.
        EXPECT_TRUE(testsupport::readFileBytes(QDir(tests()).filePath(files[i]))
                        .startsWith(QStringLiteral("TestNo: %1 ").arg(stocks[i]).toLatin1()));
    }
}

TEST_F(StockStoreTest, ModelNameCannotLeaveTheTestsFolder)
{
    StockStore store(*dm, RegionalSettings::russian());
    const StockSaveResult result = store.save(rack(1, QStringLiteral("../x/y")), tests());
    // Both slashes become underscores. The dots then stay as part of a single file name inside the
    // TESTS folder.
    EXPECT_EQ(result.filePath, QDir(tests()).filePath(QStringLiteral(".._x_y_11_12_15_14_05.txt")));
    EXPECT_TRUE(QFileInfo::exists(result.filePath));
}

TEST_F(StockStoreTest, RefusedDevicesAreListedWithTheServerText)
{
    // The trigger aborts only the device inserts for 112 and 123, with its own message, while the
    // rest of the rack is still saved.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON PSI_TEST_DEVICES WHEN NEW.ID_DEV IN ('112', '123') "
                        "BEGIN SELECT RAISE(ABORT, 'устройство занято'); END"));
    StockStore store(*dm, RegionalSettings::russian());
    const StockSaveResult result = store.save(rack(1, QStringLiteral("M1")), tests());
    ASSERT_GT(result.stock, 0);
    // Refusals come in rack order: 112 at (1,2) before 123 at (2,3).
    ASSERT_EQ(result.refused.size(), 2);
    EXPECT_EQ(result.refused[0].id, QStringLiteral("112"));
    EXPECT_EQ(result.refused[1].id, QStringLiteral("123"));
    EXPECT_TRUE(result.refused[0].reason.contains(QStringLiteral("устройство занято")))
        << result.refused[0].reason.toStdString();
    // The reason carries the trigger's text alone, without a generic database-error prefix.
    EXPECT_FALSE(result.refused[0].reason.startsWith(QStringLiteral("Ошибка БД")));
    // 8 registered cells minus the 2 refused ones.
    EXPECT_EQ(devices(result.stock).size(), 6);
}

TEST_F(StockStoreTest, NothingIsWrittenWhenTheStockIsRefused)
{
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON PSI_stock BEGIN SELECT RAISE(ABORT, 'нет'); END"));
    StockStore store(*dm, RegionalSettings::russian());
    try {
        store.save(rack(1, QStringLiteral("M1")), tests());
        ADD_FAILURE() << "the refusal was not thrown";
    } catch (const DatabaseError& e) {
        // The exception text is exactly the RAISE message.
        EXPECT_EQ(e.text(), QStringLiteral("нет"));
    }
    // A refused stock row stops save before the folder, the file and the devices are written.
    EXPECT_EQ(count(QStringLiteral("PSI_stock")), 0);
    EXPECT_FALSE(QFileInfo::exists(tests()));
    EXPECT_EQ(count(QStringLiteral("PSI_TEST_DEVICES")), 0);
    EXPECT_TRUE(messages.isEmpty());   // the window shows it
}

TEST_F(StockStoreTest, FileThatCannotBeWrittenStopsBeforeTheDevices)
{
    // A plain file at the TESTS path makes it impossible to create the folder.
    testsupport::writeFileBytes(tests(), "a file where the folder should be");
    StockStore store(*dm, RegionalSettings::russian());
    const StockSaveResult result = store.save(rack(1, QStringLiteral("M1")), tests());
    EXPECT_GT(result.stock, 0);
    EXPECT_FALSE(result.fileError.isEmpty());
    // The stock row stays, but no devices are written after the file fails, which shows the order
    // stock, then file, then devices.
    EXPECT_EQ(count(QStringLiteral("PSI_TEST_DEVICES")), 0);
}

TEST_F(StockStoreTest, LoadReadsSizeModelDevicesDateAndPeriodsByType)
{
    const int model = dm->addModel(QStringLiteral("M7"));
    // A rack of 6 rows by 3 columns; the second stock only holds a device that must not leak into
    // the first.
    const int stock = dm->AddStock(model, 6, 3);
    const int other = dm->AddStock(model, 2, 2);
    dm->AddDevice(stock, QStringLiteral("A"), 1, 1);
    dm->AddDevice(stock, QStringLiteral("B"), 6, 3);
    dm->AddDevice(stock, QStringLiteral("beyond rows"), 7, 1);
    dm->AddDevice(stock, QStringLiteral("beyond cols"), 1, 4);
    // Inserted directly to store row 0, which the rack cannot hold.
    exec(QStringLiteral("INSERT INTO PSI_TEST_DEVICES VALUES(%1, 'zero row', 0, 1)").arg(stock));
    dm->AddDevice(other, QStringLiteral("other stock"), 1, 2);
    addPhase(stock, 4, "2024-05-02 10:00:00.000", QString());
    addPhase(stock, 1, "2024-05-01 09:00:00.000", "2024-05-01 10:00:00.000");
    addPhase(stock, 1, "2024-05-01 11:00:00.000", "2024-05-01 12:00:00.000");   // the latest run of type 1
    addPhase(stock, 3, "2024-05-01 13:00:00.000", "2024-05-01 14:00:00.000");
    addPhase(other, 2, "2024-05-01 13:00:00.000", "2024-05-01 14:00:00.000");

    StockStore store(*dm, RegionalSettings::russian());
    const StoredStock loaded = store.load(stock);
    EXPECT_EQ(loaded.rows, 6);
    EXPECT_EQ(loaded.cols, 3);
    EXPECT_FALSE(loaded.sizeFromDevices);
    EXPECT_EQ(loaded.model, model);
    EXPECT_EQ(loaded.modelName, QStringLiteral("M7"));
    EXPECT_TRUE(loaded.dt.isValid());
    // Only cells within 1..6 by 1..3 are loaded; row 7, column 4 and row 0 are dropped.
    EXPECT_EQ(loaded.devices, (QList<StockCell>{{1, 1, QStringLiteral("A")}, {6, 3, QStringLiteral("B")}}));

    // periods is indexed by test type minus one, and of the two type-1 runs the later one is kept.
    EXPECT_EQ(loaded.periods[0].start, at("2024-05-01 11:00:00.000"));
    EXPECT_EQ(loaded.periods[0].end, at("2024-05-01 12:00:00.000"));
    EXPECT_FALSE(loaded.periods[1].start.isValid());   // no run of type 2 for this stock
    EXPECT_EQ(loaded.periods[2].start, at("2024-05-01 13:00:00.000"));
    EXPECT_EQ(loaded.periods[3].start, at("2024-05-02 10:00:00.000"));
    EXPECT_FALSE(loaded.periods[3].end.isValid());     // still open
}

TEST_F(StockStoreTest, StockWithoutSizeTakesItFromItsDevices)
{
    // A stock saved as 0 by 0 takes its size from the largest row and the largest column among its
    // devices: A(4,2) and B(1,5) give 4 by 5.
    const int sized = dm->AddStock(1, 0, 0);
    dm->AddDevice(sized, QStringLiteral("A"), 4, 2);
    dm->AddDevice(sized, QStringLiteral("B"), 1, 5);
    const int empty = dm->AddStock(1, 0, 0);

    StockStore store(*dm, RegionalSettings::russian());
    const StoredStock loaded = store.load(sized);
    EXPECT_TRUE(loaded.sizeFromDevices);
    EXPECT_EQ(loaded.rows, 4);
    EXPECT_EQ(loaded.cols, 5);
    EXPECT_EQ(loaded.devices.size(), 2);

    const StoredStock none = store.load(empty);
    // With no devices there is nothing to take a size from, so the stock stays 0 by 0.
    EXPECT_EQ(none.rows, 0);
    EXPECT_EQ(none.cols, 0);
    EXPECT_TRUE(none.devices.isEmpty());
}

TEST_F(StockStoreTest, UnknownStockIsAnError)
{
    dm->AddStock(1, 2, 2);
    StockStore store(*dm, RegionalSettings::russian());
    try {
        // The stock id has no row, so load throws, and the text names the id.
        store.load(999);
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("999"))) << e.text().toStdString();
    }
}
