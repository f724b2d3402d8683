#pragma once

#include "storage/sql/sqlexec.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>

// One row of a result read into memory, its fields found by name without
// regard to case. A field the result lacks throws DatabaseError; NULL reads as
// an empty text, 0 or an invalid date-time.
class SqlRow final
{
public:
    SqlRow(const SqlExec::Rows& rows, qsizetype row) : m_rows(rows), m_row(row) {}

    QVariant value(QStringView field) const;
    QString text(QStringView field) const;
    int32_t integer(QStringView field) const;   // a real number is cut to its whole part
    double real(QStringView field) const;
    QDateTime dateTime(QStringView field) const;   // stored text (SqlTime) or a date-time

private:
    const SqlExec::Rows& m_rows;
    qsizetype m_row;
};

// Every row of a result turned into a value by read.
template <typename Row, typename Read>
QList<Row> readRows(const SqlExec::Rows& rows, Read read)
{
    QList<Row> list;
    list.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        list.append(read(SqlRow(rows, i)));
    return list;
}
