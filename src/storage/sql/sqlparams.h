#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

class QSqlQuery;

// The parameters of a statement or a procedure call: name/value pairs in the
// order they were added, names matched without regard to case and to a
// leading ':' (so a placeholder finds its parameter). A procedure writes its
// outputs (newid, RETURN_VALUE) into the list it was given.
class SqlParams final
{
public:
    struct Param
    {
        QString name;
        QVariant value;
    };

    SqlParams() = default;
    SqlParams(std::initializer_list<Param> params);

    qsizetype size() const { return m_params.size(); }
    bool isEmpty() const { return m_params.isEmpty(); }
    const Param& at(qsizetype i) const { return m_params.at(i); }
    QList<Param>::const_iterator begin() const { return m_params.cbegin(); }
    QList<Param>::const_iterator end() const { return m_params.cend(); }

    qsizetype indexOf(QStringView name) const;   // -1 when absent
    bool contains(QStringView name) const { return indexOf(name) >= 0; }
    QVariant value(QStringView name) const;      // null when absent
    // Replaces the value of that name, or adds the pair at the end.
    void set(const QString& name, const QVariant& value);
    QStringList names() const;

    // Binds every placeholder of sql, the statement query has prepared, to the
    // parameter of its name; a placeholder without one is bound to NULL.
    void bind(QSqlQuery& query, const QString& sql) const;

private:
    QList<Param> m_params;
};
