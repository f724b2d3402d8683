/*
 * Converts date-times to and from their stored text: written in local time with Format, and read
 * back with Format, else with the plain "yyyy-MM-dd HH:mm:ss" form; a null value gives an invalid
 * date-time.
 */
#include "storage/sql/sqltime.h"

namespace SqlTime {

QString toText(const QDateTime& dateTime)
{
    return dateTime.toLocalTime().toString(QLatin1String(Format));
}

QDateTime fromText(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString();
    QDateTime dateTime = QDateTime::fromString(text, QLatin1String(Format));
    if (!dateTime.isValid())
        dateTime = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return dateTime;
}

QString nowText()
{
    return toText(QDateTime::currentDateTime());
}

} // namespace SqlTime
