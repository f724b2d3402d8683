/*
 * Stores the text for what() and, as QString, for text().
 */
#include "storage/databaseerror.h"

DatabaseError::DatabaseError(const QString& text)
    : std::runtime_error(text.toStdString())
    , m_text(text)
{
}
