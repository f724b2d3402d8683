/*
 * Keeps statement parameters as an ordered list, finds names without case and with or without a
 * leading colon, and binds a statement's placeholders from it.
 */
#include "storage/sql/sqlparams.h"

#include "storage/sql/sqlplaceholders.h"

#include <QSqlQuery>

namespace {

QStringView withoutColon(QStringView name)
{
    return name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
}

} // namespace

SqlParams::SqlParams(std::initializer_list<Param> params)
{
    // Repeated names go through set, so a later value replaces the earlier one and keeps its first
    // position.
    for (const Param& p : params)
        set(p.name, p.value);
}

qsizetype SqlParams::indexOf(QStringView name) const
{
    const QStringView key = withoutColon(name);
    for (qsizetype i = 0; i < m_params.size(); ++i) {
        if (key.compare(m_params[i].name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant SqlParams::value(QStringView name) const
{
    const qsizetype i = indexOf(name);
    return i >= 0 ? m_params[i].value : QVariant();
}

void SqlParams::set(const QString& name, const QVariant& value)
{
    const qsizetype i = indexOf(name);
    if (i >= 0)
        m_params[i].value = value;
    else
        m_params.append({withoutColon(name).toString(), value});
}

QStringList SqlParams::names() const
{
    QStringList list;
    list.reserve(m_params.size());
    for (const Param& p : m_params)
        list << p.name;
    return list;
}

void SqlParams::bind(QSqlQuery& query, const QString& sql) const
{
    // Each placeholder found in the text is bound by its ':name'. A parameter that is absent binds
    // a null QVariant, and parameters the text does not use are never bound.
    for (const QString& placeholder : SqlPlaceholders::names(sql))
        query.bindValue(placeholder, value(placeholder));
}
