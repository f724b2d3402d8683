#include "storage/sql/databaseerror.h"

#include <QSqlError>

DatabaseError::DatabaseError(const QString& text)
    : std::runtime_error(text.toStdString())
    , m_text(text)
{
}

QString serverText(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}
