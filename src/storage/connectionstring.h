#pragma once

#include <QList>
#include <QString>

// A connection string of key=value pairs separated by ';' (ADO style). Keys
// are matched without regard to case; one pair of enclosing quotes around a
// value is dropped. Rendering keeps the order and spelling of the pairs.
class ConnectionString
{
public:
    explicit ConnectionString(const QString& text);

    QString value(const QString& key) const;
    void set(const QString& key, const QString& value);
    QString text() const;

    // Empty, or Provider=SQLite: the embedded database.
    bool isEmbedded() const;

private:
    struct Pair
    {
        QString key;
        QString value;
    };
    QList<Pair> m_pairs;
};
