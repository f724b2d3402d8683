#pragma once

#include "reports/patternformat.h"
#include "storage/sql/databaseerror.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>

struct RegionalSettings;

// Reading the report rows of the data module (ReportQueries). Every failure
// comes out as a ReportError carrying the query's name and the database's text.
namespace ReportData {

[[noreturn]] void failed(const QString& query, const QString& serverText);

// The rows a typed call returns; a DatabaseError becomes a ReportError.
template <typename Call>
auto read(const QString& query, Call call) -> decltype(call())
{
    try {
        return call();
    } catch (const DatabaseError& e) {
        failed(query, e.text());
    }
}

} // namespace ReportData

// Applies a section of a template to its arguments, text arguments escaped for
// HTML. An error names the template, the section and the pattern.
QString formatSection(const QString& templateFile, const QString& section, const QString& pattern,
                      const PatternArgs& args, const RegionalSettings& regional);

// Longest report, in characters: thousands of devices at a few kilobytes a
// row are far below it.
inline constexpr qsizetype MaxReportLength = 64 * 1024 * 1024;

// formatSection appended to a report; a report that would grow past
// MaxReportLength is refused, naming the template and the section.
void appendSection(QString& report, const QString& templateFile, const QString& section, const QString& pattern,
                   const PatternArgs& args, const RegionalSettings& regional);

// Phase result code to status word: 1 "OK", 0 "No", 2 "Tr", -1 "Empty";
// another code gives its decimal text.
QString ResultStatus(int code);
