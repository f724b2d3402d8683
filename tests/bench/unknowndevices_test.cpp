#include "bench/unknowndevices.h"

#include "bench/rackwatch.h"

#include "base/regionalsettings.h"

#include <QPersistentModelIndex>
#include <gtest/gtest.h>

namespace {

QString idOf(int n)
{
    return QStringLiteral("35%1").arg(n, 13, 10, QLatin1Char('0'));
}

// Every row's identifier is found at that row.
void expectRowsFound(const UnknownDevicesModel& list)
{
    for (int row = 0; row < list.rowCount(); ++row)
        ASSERT_EQ(list.rowOf(list.idAt(row)), row) << row;
}

// A new identifier in every record: the list keeps the last MaxRows, newest
// first, finds each by its row, and counts the ones it let go.
TEST(UnknownDevices, KeepsTheLatestIdentifiersAndCountsTheRest)
{
    const RegionalSettings regional = RegionalSettings::russian();
    UnknownDevicesModel list(regional);
    const int max = UnknownDevicesModel::MaxRows;
    const int extra = 25;
    for (int n = 0; n < max + extra; ++n)
        list.add(idOf(n), n);
    ASSERT_EQ(list.rowCount(), max);
    EXPECT_EQ(list.heardCount(), max + extra);
    EXPECT_EQ(list.droppedCount(), extra);
    EXPECT_EQ(list.idAt(0), idOf(max + extra - 1));
    EXPECT_EQ(list.idAt(max - 1), idOf(extra));
    EXPECT_EQ(list.rowOf(idOf(extra - 1)), -1);
    expectRowsFound(list);

    // Heard again: it keeps its row, with its count, so the row the operator
    // aims at does not move, and a view's index keeps to its identifier.
    const QPersistentModelIndex held(list.index(10, UnknownDevicesModel::IdColumn));
    const QString heldId = list.idAt(10);
    const int again = list.rowOf(idOf(extra + 100));
    ASSERT_GT(again, 0);
    list.add(idOf(extra + 100), 1'000'000);
    EXPECT_EQ(list.rowOf(idOf(extra + 100)), again);
    EXPECT_EQ(list.countAt(again), 2);
    EXPECT_EQ(list.index(again, UnknownDevicesModel::CountColumn).data().toInt(), 2);
    EXPECT_EQ(list.idAt(0), idOf(max + extra - 1));
    EXPECT_EQ(held.row(), 10);
    EXPECT_EQ(held.data().toString(), heldId);
    EXPECT_EQ(list.rowCount(), max);
    expectRowsFound(list);

    // Taken from the middle: the rows below move up one.
    const QString below = list.idAt(501);
    EXPECT_EQ(list.take(500), idOf(max + extra - 1 - 500));
    EXPECT_EQ(list.idAt(500), below);
    EXPECT_EQ(list.rowOf(idOf(max + extra - 1 - 500)), -1);
    expectRowsFound(list);

    // One that was let go comes back as new.
    list.add(idOf(0), 2'000'000);
    EXPECT_EQ(list.idAt(0), idOf(0));
    EXPECT_EQ(list.countAt(0), 1);
    EXPECT_EQ(list.rowCount(), max);
    expectRowsFound(list);

    list.clear();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.heardCount(), 0);
    EXPECT_EQ(list.rowOf(idOf(0)), -1);
    list.add(idOf(7), 3);
    EXPECT_EQ(list.rowOf(idOf(7)), 0);
}

// The summary counts every unknown identifier and says when the list shows
// only the latest.
TEST(UnknownDevices, SummaryCountsTheOnesNotListed)
{
    RackWatch::Summary s;
    s.heard = 3;
    s.placed = 4;
    s.silent = 1;
    s.unknown = 12;
    s.listed = 12;
    EXPECT_EQ(RackWatch::summaryText(s), QStringLiteral("Слышно 3 из 4, молчат 1, неизвестных 12"));
    s.unknown = 10'025;
    s.listed = 10'000;
    EXPECT_EQ(RackWatch::summaryText(s),
              QStringLiteral("Слышно 3 из 4, молчат 1, неизвестных 10025, в списке последние 10000"));
}

} // namespace
