/*
 * Formats date-time cells with the program's regional settings and leaves every other value to the
 * toolkit's default text.
 */
#include "storage/ui/regionalitemdelegate.h"

#include "base/datetime.h"

#include <QDateTime>

RegionalItemDelegate::RegionalItemDelegate(const RegionalSettings& regional, QObject* parent)
    : QStyledItemDelegate(parent), m_regional(regional)
{
}

QString RegionalItemDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dateTime = value.toDateTime();
        // An invalid date-time shows as an empty cell.
        return dateTime.isValid() ? DateTimeText::dateTimeText(dateTime, m_regional) : QString();
    }
    return QStyledItemDelegate::displayText(value, locale);
}
