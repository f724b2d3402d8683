#pragma once

#include <QString>
#include <QStringList>

// The named placeholders (":name") of a statement, each once, in order of first
// appearance. Literals, quoted identifiers and comments are skipped.
namespace SqlPlaceholders {

QStringList names(const QString& sql);

} // namespace SqlPlaceholders
