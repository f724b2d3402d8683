#pragma once

#include "base/regionalsettings.h"
#include "device/mobile.h"

#include <QByteArray>
#include <vector>

namespace recordsamples {

// Days since 1899-12-30 for a calendar date and time of day.
double days(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// dd.MM.yyyy, H:mm:ss, decimal comma, CP1251.
RegionalSettings russianRegional();

// A family "57" message whose two text lines are known character for character.
TMobile knownMessage();

// The messages of the golden record file: families, events, old fixes,
// identifiers in CP1251, odd values.
std::vector<TMobile> goldenMessages();
// Their records back to back, as tests/fixtures/records/golden.bin holds them.
QByteArray goldenRecordBytes();

// A record of pseudo-random bytes (fixed seed), string lengths within capacity.
QByteArray randomRecordBytes(unsigned seed);

} // namespace recordsamples
