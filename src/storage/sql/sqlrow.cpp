/*
 * Reads typed values from one row of a result by field name; each typed reader goes through
 * value(), which throws DatabaseError for a missing field.
 */
#include "storage/sql/sqlrow.h"

#include "storage/sql/databaseerror.h"
#include "storage/sql/sqltime.h"

QVariant SqlRow::value(QStringView field) const
{
    const int column = m_rows.column(field);
    if (column < 0)
        throw DatabaseError(QStringLiteral("поле '%1' не найдено").arg(field));
    return m_rows.rows.at(m_row).at(column);
}

QString SqlRow::text(QStringView field) const
{
    const QVariant v = value(field);
    return v.isNull() ? QString() : v.toString();
}

int32_t SqlRow::integer(QStringView field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Double)
        return static_cast<int32_t>(v.toDouble());
    return static_cast<int32_t>(v.toLongLong());
}

double SqlRow::real(QStringView field) const
{
    const QVariant v = value(field);
    return v.isNull() ? 0.0 : v.toDouble();
}

QDateTime SqlRow::dateTime(QStringView field) const
{
    const QVariant v = value(field);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    return SqlTime::fromText(v);
}
