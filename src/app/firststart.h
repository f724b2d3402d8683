#pragma once

#include <QString>

// A program folder without PATTERNS gets a copy of the default templates that
// lie beside the executable, so that a fresh --home folder can write reports.
// Nothing happens when the folder has PATTERNS or is the executable's own.
// Returns false with *error when the copy failed.
bool installDefaultPatterns(const QString& programFolder, const QString& executableFolder, QString* error = nullptr);
