#pragma once

#include "storage/sql/sqlparams.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class TDM;

// One query or procedure call of the data module, named as the rest of the
// program knows it (object name). A query reads its whole result into memory
// and keeps a current row (first/next/eof/fieldByName); a procedure call runs
// through the connection's dialect and leaves its output values in its
// parameters (RETURN_VALUE included). The dataset is also the read-only table
// model that grids bind to. Failures throw DatabaseError with the server's text.
// Field and parameter names are matched without regard to case.
class DataSet final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataSet)

public:
    enum class Kind { Query, Procedure };

    // procedure: the procedure's name for Kind::Procedure (e.g. "PSI_AddNewStock").
    DataSet(TDM* dm, const QString& name, Kind kind, const QString& procedure = {});
    ~DataSet() override;

    Kind kind() const { return m_kind; }

    // The statement of a query. Empty means the dialect's statement for this
    // dataset's name; the scratch query `Q` is given its text by the caller.
    // Changing the text closes the dataset.
    void setSql(const QString& sql);
    QString sql() const { return m_sql; }

    // Parameters, declared by the data module; setting an undeclared name adds it.
    // A procedure's outputs are declared with its inputs: the dialect writes
    // them (newid, RETURN_VALUE) into this same list.
    void declareParam(const QString& name, const QVariant& value = {});
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;   // throws when not declared
    bool hasParam(const QString& name) const;
    QStringList paramNames() const;

    // Fields whose stored text is a date-time are handed out as QDateTime.
    void setDateTimeFields(const QStringList& names);
    // Grid column titles by field name (the field name when none is set).
    void setDisplayLabel(const QString& field, const QString& title);

    // Queries.
    void open();                 // runs the statement and reads every row; current row = first
    void close();
    bool isActive() const { return m_active; }

    // Procedure calls: runs it, output values land in the parameters.
    void execProc();

    // Navigation; every change of the current row emits afterScroll.
    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    int recNo() const { return m_recNo; }           // 0-based; -1 when there is no row
    void setRecNo(int row);
    void first();
    void next();                 // past the last row: eof() becomes true, the row stays
    bool eof() const;
    bool locate(const QString& field, const QVariant& value);   // moves to the first match

    // Fields of the current row (NULL when there is none).
    int fieldIndex(const QString& name) const;   // -1 when absent
    QVariant fieldByName(const QString& name) const;   // throws when the field is absent
    QVariant value(int row, int column) const;

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void afterScroll();          // the current row changed, or the dataset opened with rows
    void opened();
    void closed();

private:
    QString statementText() const;
    SqlParams boundParams() const;
    void moveTo(int row);

    TDM* m_dm;
    Kind m_kind;
    QString m_procedure;
    QString m_sql;
    SqlParams m_params;
    QStringList m_dateTimeFields;
    QHash<QString, QString> m_labels;   // lower-case field name -> title
    bool m_active = false;
    QStringList m_fields;
    QList<QList<QVariant>> m_rows;
    int m_recNo = -1;
    bool m_eof = true;
};
