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

    // Empty, or Provider=SQLite: the embedded database. The one answer to
    // that question for the whole program.
    bool isEmbedded() const;

    // The text without its Password and Pwd pairs, for writing to a file.
    QString textWithoutPassword() const;

private:
    QString render(bool withoutPassword) const;

    struct Pair
    {
        QString key;
        QString value;
        bool bare = false;   // written without '=', kept so when rendered
    };
    QList<Pair> m_pairs;
};
