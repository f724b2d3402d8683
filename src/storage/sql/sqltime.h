#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Date-times are stored everywhere as local text "yyyy-MM-dd HH:mm:ss.zzz",
// which sorts in time order and which SQLite's date functions accept.
namespace SqlTime {

inline constexpr const char* Format = "yyyy-MM-dd HH:mm:ss.zzz";

QString toText(const QDateTime& dateTime);
// An invalid QDateTime for NULL or text that is not a stored date-time.
QDateTime fromText(const QVariant& value);
QString nowText();

} // namespace SqlTime
