#include "common/testsupport.h"
#include "workbook/workbook.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct CellCase
{
    int sheet;
    int row;
    int column;
    const char* text;
};

// The cells of serials.xls/.xlsx as the import sees them (Russian decimal comma).
const CellCase serialCells[] = {
    {1, 1, 1, "Заводской №"},
    {1, 2, 1, "ZN-0001"},
    {1, 2, 2, "350000000000017"},   // text
    {1, 3, 1, "1002"},              // number without fraction
    {1, 3, 2, "350000000000025"},   // 15-digit number keeps every digit
    {1, 4, 2, ""},                  // empty cell
    {1, 5, 1, "12,5"},              // fraction with the regional separator
    {1, 6, 1, ""},
    {1, 6, 2, "860000000000005"},
    {2, 2, 1, "Б-1"},
    {2, 3, 2, "350000000000033"},
    {3, 2, 2, "ID-C1"},
    {1, 100000, 1, ""},             // far below the data
    {1, 2, 300, ""},                // far right of the data
    {4, 2, 1, ""},                  // no such worksheet
};

class WorkbookFormat : public ::testing::TestWithParam<const char*>
{
};

} // namespace

TEST_P(WorkbookFormat, YieldsEveryCellAsText)
{
    QString error;
    const auto book = Workbook::open(testsupport::fixturePath(QStringLiteral("workbooks/serials.") + GetParam()),
                                     RegionalSettings::russian(), &error);
    ASSERT_TRUE(book) << error.toStdString();
    EXPECT_EQ(book->worksheetCount(), 3);
    for (const CellCase& c : serialCells) {
        EXPECT_EQ(book->cellText(c.sheet, c.row, c.column), QString::fromUtf8(c.text))
            << "sheet " << c.sheet << " row " << c.row << " column " << c.column;
    }

    const auto single = Workbook::open(testsupport::fixturePath(QStringLiteral("workbooks/single.") + GetParam()),
                                       RegionalSettings::russian(), &error);
    ASSERT_TRUE(single) << error.toStdString();
    EXPECT_EQ(single->worksheetCount(), 1);
    EXPECT_EQ(single->cellText(1, 2, 2), QStringLiteral("ID-SINGLE"));
}

TEST_P(WorkbookFormat, DamagedFileGivesAReason)
{
    // The first half of a real workbook: right signature, broken content.
    const QByteArray bytes =
        testsupport::readFileBytes(testsupport::fixturePath(QStringLiteral("workbooks/serials.") + GetParam()));
    ASSERT_FALSE(bytes.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.") + GetParam());
    testsupport::writeFileBytes(path, bytes.left(bytes.size() / 2));
    QString error;
    EXPECT_FALSE(Workbook::open(path, RegionalSettings::russian(), &error));
    EXPECT_FALSE(error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, WorkbookFormat, ::testing::Values("xls", "xlsx"));

namespace {

// The same worksheets written by other programs than Excel: inline strings,
// absolute part names in the relationships, LibreOffice's own layout.
class OtherWriter : public ::testing::TestWithParam<const char*>
{
protected:
    static QString fixture(const char* stem, const char* writer)
    {
        return testsupport::fixturePath(QStringLiteral("workbooks/writers/%1-%2.xlsx")
                                            .arg(QLatin1String(stem), QLatin1String(writer)));
    }
};

} // namespace

TEST_P(OtherWriter, YieldsEveryCellAsText)
{
    QString error;
    const auto book = Workbook::open(fixture("serials", GetParam()), RegionalSettings::russian(), &error);
    ASSERT_TRUE(book) << error.toStdString();
    EXPECT_EQ(book->worksheetCount(), 3);
    for (const CellCase& c : serialCells) {
        EXPECT_EQ(book->cellText(c.sheet, c.row, c.column), QString::fromUtf8(c.text))
            << "sheet " << c.sheet << " row " << c.row << " column " << c.column;
    }
}

// Dates, times, booleans and numbers come as regional text, as the .xls reader
// gives the same sheet (booleans as an automation value turns into text).
TEST_P(OtherWriter, DatesBooleansAndNumbersAsTheXlsReaderGivesThem)
{
    const char* const expected[] = {"13.12.2026", "13.12.2026 1:59:13", "14:05:00", "True", "False",
                                    "12,5",       "352760050001001",    "ZN-12/345"};
    QString error;
    const auto book = Workbook::open(fixture("values", GetParam()), RegionalSettings::russian(), &error);
    ASSERT_TRUE(book) << error.toStdString();
    const auto xls = Workbook::open(testsupport::fixturePath(QStringLiteral("workbooks/writers/values.xls")),
                                    RegionalSettings::russian(), &error);
    ASSERT_TRUE(xls) << error.toStdString();
    for (int row = 2; row < 2 + int(std::size(expected)); ++row) {
        const QString what = book->cellText(1, row, 1);
        EXPECT_EQ(book->cellText(1, row, 2), QString::fromUtf8(expected[row - 2])) << what.toStdString();
        // FreeXL gives no value for a boolean cell of a .xls.
        if (!what.startsWith(QStringLiteral("истина")) && !what.startsWith(QStringLiteral("ложь"))) {
            EXPECT_EQ(xls->cellText(1, row, 2), book->cellText(1, row, 2)) << what.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, OtherWriter, ::testing::Values("xlsxwriter-inline", "openpyxl", "libreoffice"));

// Memory follows what is read: a worksheet that is never asked for is never
// unpacked, and a part that unpacks past the bound is refused with a reason.
TEST(Workbook, OnlyTheWorksheetsAskedForAreRead)
{
    QString error;
    const auto broken = Workbook::open(testsupport::fixturePath(QStringLiteral("workbooks/writers/sheet3-broken.xlsx")),
                                       RegionalSettings::russian(), &error);
    ASSERT_TRUE(broken) << error.toStdString();
    EXPECT_EQ(broken->worksheetCount(), 3);
    EXPECT_TRUE(broken->loadWorksheet(1, &error)) << error.toStdString();
    EXPECT_TRUE(broken->loadWorksheet(2, &error)) << error.toStdString();
    EXPECT_EQ(broken->cellText(2, 2, 1), QStringLiteral("Б-1"));
    EXPECT_FALSE(broken->loadWorksheet(3, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("sheet3.xml"))) << error.toStdString();

    const auto bomb = Workbook::open(testsupport::fixturePath(QStringLiteral("workbooks/writers/sharedstrings-bomb.xlsx")),
                                     RegionalSettings::russian(), &error);
    ASSERT_TRUE(bomb) << error.toStdString();
    error.clear();
    EXPECT_FALSE(bomb->loadWorksheet(1, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("sharedStrings.xml"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("больше"))) << error.toStdString();
    EXPECT_EQ(bomb->cellText(1, 2, 1), QString());
}

TEST(Workbook, FilesThatAreNoWorkbookAreRefusedWithAReason)
{
    QString error;
    EXPECT_FALSE(Workbook::open(testsupport::fixturePath(QStringLiteral("workbooks/notabook.xlsx")),
                                RegionalSettings::russian(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("не является книгой Excel"))) << error.toStdString();

    error.clear();
    EXPECT_FALSE(Workbook::open(testsupport::fixturePath(QStringLiteral("workbooks/missing.xls")),
                                RegionalSettings::russian(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("не найден"))) << error.toStdString();
}

TEST(Workbook, NumbersAsGeneralTextWithFifteenDigits)
{
    RegionalSettings dot = RegionalSettings::russian();
    dot.decimalSeparator = QLatin1Char('.');
    const struct
    {
        double value;
        const RegionalSettings& regional;
        const char* text;
    } cases[] = {
        {350000000000017.0, RegionalSettings::russian(), "350000000000017"},
        {-42.0, RegionalSettings::russian(), "-42"},
        {0.1 + 0.2, RegionalSettings::russian(), "0,3"},   // 15 digits hide the binary error
        {12.5, dot, "12.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkbookText::number(c.value, c.regional), QString::fromLatin1(c.text)) << c.text;
}
