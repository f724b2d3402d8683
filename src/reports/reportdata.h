#pragma once

#include "reports/patternformat.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>

class DataSet;
struct RegionalSettings;

// Reading the report datasets of the data module. Every failure comes out as
// a ReportError carrying the database's text.
namespace ReportData {

// Runs a query with its one parameter and calls `row` for every result row in
// the order the database returns them; the query is closed afterwards, also
// on errors.
void forEachRow(DataSet* dataSet, const QString& param, const QVariant& value, const std::function<void()>& row);

// Fields of the current row; NULL reads as an empty text or 0.
QString text(const DataSet* dataSet, const QString& field);
int32_t integer(const DataSet* dataSet, const QString& field);
double real(const DataSet* dataSet, const QString& field);
// Held with single precision, as the figures are computed.
double single(const DataSet* dataSet, const QString& field);
QDateTime dateTime(const DataSet* dataSet, const QString& field);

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
