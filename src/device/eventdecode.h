#pragma once

#include <QString>

struct RegionalSettings;

// Text of an event code of the family "57" with a zero value, for event codes
// read back from the database; codes of the other families give empty text.
QString DecodeEventText(int code, const RegionalSettings& regional);
