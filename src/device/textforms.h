#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>

// Small conversions shared by the text forms and the event texts.
QString Bool2YesNo(bool value);   // "Yes" / "No"
QString Bool2Bit(bool value);     // "1" / "0"
// Name of a navigation-system code 0..6; empty for any other code.
QString NavSystem2Str(uint8_t code);

// The same conversions without a new string, for writers that append.
QStringView yesNoLiteral(bool value);
QStringView navSystemLiteral(uint8_t code);
