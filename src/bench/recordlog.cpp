/*
 * Decides from a record's counter whether the journal shows it, and its line colour.
 */
#include "bench/recordlog.h"

#include "device/mobile.h"

bool RecordLog::shows(const TMobile& m, bool zeroOnly)
{
    return m.MessageCounter == 0 || (!zeroOnly && m.MessageCounter > 0);
}

bool RecordLog::validFix(const TMobile& m)
{
    return m.Valid && !m.NavigationOld;
}
