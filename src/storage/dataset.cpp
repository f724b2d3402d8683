/*
 * Runs a named statement on the data module's connection and copies its whole result into memory
 * as field names plus rows of variants. The cached rows are then served two ways: to code that
 * walks a current row, and to Qt views through the table-model overrides. open resolves the
 * statement text, binds parameters and converts the listed date-time columns before it touches the
 * model, so a failed run changes no model state. Navigation only moves m_recNo and m_eof over the
 * cache. execProc skips the cache and lets the dialect write outputs into m_params.
 */
#include "storage/dataset.h"

#include "storage/sql/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/sql/sqldialect.h"
#include "storage/sql/sqlexec.h"
#include "storage/sql/sqltime.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

DataSet::DataSet(TDM* dm, const QString& name, Kind kind, const QString& procedure)
    : QAbstractTableModel(dm)
    , m_dm(dm)
    , m_kind(kind)
    , m_procedure(procedure)
{
    // The object name is the dataset's identity: statementText asks the dialect for a statement by
    // it, and every error text begins with it.
    setObjectName(name);
}

DataSet::~DataSet() = default;

void DataSet::setSql(const QString& sql)
{
    // New text means a new result: an open result of the old text is dropped.
    if (sql != m_sql)
        close();
    m_sql = sql;
}

void DataSet::declareParam(const QString& name, const QVariant& value)
{
    // No distinction is kept between declaring and setting; both go through m_params.set.
    setParam(name, value);
}

void DataSet::setParam(const QString& name, const QVariant& value)
{
    m_params.set(name, value);
}

QVariant DataSet::param(const QString& name) const
{
    const qsizetype i = m_params.indexOf(name);
    // A name absent from the list throws rather than returning a null variant, so a misspelt
    // parameter fails at the call.
    if (i < 0)
        throw DatabaseError(QStringLiteral("%1: параметр '%2' не найден").arg(objectName(), name));
    return m_params.at(i).value;
}

bool DataSet::hasParam(const QString& name) const
{
    return m_params.contains(name);
}

QStringList DataSet::paramNames() const
{
    return m_params.names();
}

void DataSet::setDateTimeFields(const QStringList& names)
{
    m_dateTimeFields = names;
}

void DataSet::setDisplayLabel(const QString& field, const QString& title)
{
    m_labels.insert(field.toLower(), title);
}

QString DataSet::statementText() const
{
    if (!m_sql.isEmpty())
        return m_sql;
    // Without its own text, the dataset takes the dialect's statement for its object name; a
    // missing dialect and an empty answer both reach the throw below.
    const QString sql = m_dm->dialect() ? m_dm->dialect()->statement(objectName()) : QString();
    if (sql.isEmpty())
        throw DatabaseError(QStringLiteral("%1: нет текста запроса").arg(objectName()));
    return sql;
}

SqlParams DataSet::boundParams() const
{
    // The one-parameter statements of the table functions read theirs as :arg.
    SqlParams params = m_params;
    // For example, a single parameter stock=5 is bound as both :stock and :arg; two parameters, or
    // one already named arg, pass unchanged.
    if (m_params.size() == 1 && !m_params.contains(u"arg"))
        params.set(QStringLiteral("arg"), m_params.at(0).value);
    return params;
}

void DataSet::open()
{
    // An open dataset is not rerun; close it (or give setSql new text) first to refresh its rows.
    if (m_active)
        return;
    if (!m_dm->connected())
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    QSqlQuery query(m_dm->DB);
    // The rows are read once into memory, so the query never needs to scroll back.
    query.setForwardOnly(true);
    SqlExec::exec(query, statementText(), boundParams());

    QList<int> dateColumns;
    const QSqlRecord record = query.record();
    // Listed date-time fields that the result lacks are skipped, not reported.
    for (const QString& name : m_dateTimeFields) {
        const int column = record.indexOf(name);
        if (column >= 0)
            dateColumns << column;
    }
    QStringList fields;
    for (int c = 0; c < record.count(); ++c)
        fields << record.fieldName(c);
    QList<QList<QVariant>> rows;
    while (query.next()) {
        QList<QVariant> row;
        row.reserve(fields.size());
        for (int c = 0; c < fields.size(); ++c) {
            const QVariant v = query.value(c);
            // Only non-null values of those columns are parsed, so NULL stays NULL instead of
            // becoming a converted time.
            row << (dateColumns.contains(c) && !v.isNull() ? QVariant(SqlTime::fromText(v)) : v);
        }
        rows << row;
    }
    // Fetch errors are checked after the loop; the throw comes before beginResetModel, so views
    // and the cache see no change.
    if (query.lastError().isValid())
        throw DatabaseError(serverText(query.lastError()));

    // All state is swapped inside one reset, so views never see fields and rows out of step; an
    // empty result gets row -1 with eof set.
    beginResetModel();
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    m_active = true;
    m_recNo = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_rows.isEmpty();
    endResetModel();
    emit opened();
    // afterScroll follows opened only when there is a current row to show.
    if (!m_rows.isEmpty())
        emit afterScroll();
}

void DataSet::close()
{
    // Closing an already closed, empty dataset emits nothing and resets no view.
    if (!m_active && m_rows.isEmpty())
        return;
    beginResetModel();
    m_active = false;
    m_fields.clear();
    m_rows.clear();
    m_recNo = -1;
    m_eof = true;
    endResetModel();
    emit closed();
}

void DataSet::execProc()
{
    if (!m_dm->connected())
        throw DatabaseError(QStringLiteral("Нет соединения с базой данных"));
    QString error;
    // Output values come back by reference in m_params; the dialect's error text becomes the
    // thrown message.
    if (!m_dm->dialect()->callProcedure(m_dm->DB, m_procedure, m_params, &error))
        throw DatabaseError(error);
}

void DataSet::moveTo(int row)
{
    // Selecting the current row again emits nothing, so listeners react only to real moves.
    if (row == m_recNo)
        return;
    m_recNo = row;
    emit afterScroll();
}

void DataSet::setRecNo(int row)
{
    // Out-of-range rows are ignored silently; eof is cleared even when the row is already current.
    if (row < 0 || row >= m_rows.size())
        return;
    m_eof = false;
    moveTo(row);
}

void DataSet::first()
{
    if (m_rows.isEmpty())
        return;
    m_eof = false;
    moveTo(0);
}

void DataSet::next()
{
    // At the last row the row stays and only eof is set, so fieldByName still reads it after a
    // loop. With no rows m_recNo is -1, 0 < 0 fails, and eof is set.
    if (m_recNo + 1 < m_rows.size())
        moveTo(m_recNo + 1);
    else
        m_eof = true;
}

bool DataSet::eof() const
{
    // An empty result counts as eof even if next was never called.
    return m_eof || m_rows.isEmpty();
}

bool DataSet::locate(const QString& field, const QVariant& value)
{
    const int column = fieldIndex(field);
    if (column < 0)
        throw DatabaseError(QStringLiteral("%1: поле '%2' не найдено").arg(objectName(), field));
    for (int row = 0; row < m_rows.size(); ++row) {
        // A cell matches on equal variants or on equal text of a non-null cell, so a value of 5
        // finds a cell holding "5".
        if (m_rows[row][column] == value
            || (!m_rows[row][column].isNull() && m_rows[row][column].toString() == value.toString())) {
            setRecNo(row);
            return true;
        }
    }
    return false;
}

int DataSet::fieldIndex(const QString& name) const
{
    for (int c = 0; c < m_fields.size(); ++c) {
        // Matching ignores case; with duplicate names the first column wins.
        if (m_fields[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QVariant DataSet::fieldByName(const QString& name) const
{
    const int column = fieldIndex(name);
    if (column < 0)
        throw DatabaseError(QStringLiteral("%1: поле '%2' не найдено").arg(objectName(), name));
    // A known field on an open but empty result yields NULL instead of throwing.
    if (m_recNo < 0)
        return {};
    return m_rows[m_recNo][column];
}

QVariant DataSet::value(int row, int column) const
{
    // Indices outside the cached result give NULL instead of reading out of range.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_fields.size())
        return {};
    return m_rows[row][column];
}

int DataSet::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invisible root has rows and columns.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DataSet::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant DataSet::data(const QModelIndex& index, int role) const
{
    // Other roles get nothing, so views apply their defaults for them.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return value(index.row(), index.column());
}

QVariant DataSet::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= m_fields.size())
        return {};
    const QString field = m_fields[section];
    // Labels are stored under lower-case keys, so the lookup ignores case; a field without a label
    // shows its own name.
    return m_labels.value(field.toLower(), field);
}
