#pragma once

#include <QString>

// What a SpreadsheetML number format makes of a number: the number itself, or
// a date, a time of day or both, which the workbook reader turns into regional
// text as the .xls reader does.
namespace XlsxNumberFormat {

enum class Kind { Number, Date, Time, DateTime };

// A built-in format by its id (14-22, 27-36, 45-47, 50-58 are dates and times).
Kind builtinKind(int id);
// A format code such as "dd.mm.yyyy hh:mm" or "0.00\" р.\"".
Kind codeKind(const QString& code);

} // namespace XlsxNumberFormat
