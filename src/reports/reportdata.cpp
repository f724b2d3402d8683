/*
 * Turns database and pattern failures into ReportError texts for the operator and limits report
 * growth. ReportData::read in the header calls failed on a DatabaseError. formatSection wraps
 * formatPattern with HTML escaping, appendSection adds the length check on top of it, and
 * ResultStatus passes status words through from FailureCauses.
 */
#include "reports/reportdata.h"

#include "reports/failurecauses.h"
#include "reports/templates.h"

#include <QCoreApplication>

namespace ReportData {

void failed(const QString& query, const QString& serverText)
{
    // Declared noreturn, so the catch branch of read needs no return value; this throw keeps that
    // promise.
    throw ReportError(QCoreApplication::translate("Reports", "Ошибка БД (%1): %2").arg(query, serverText));
}

} // namespace ReportData

QString formatSection(const QString& templateFile, const QString& section, const QString& pattern,
                      const PatternArgs& args, const RegionalSettings& regional)
{
    try {
        // Only text arguments are escaped, not the pattern itself, so template markup passes
        // through while database values cannot add markup.
        return formatPattern(pattern, args, regional, TextArgs::HtmlEscaped);
    } catch (const PatternError& e) {
        throw ReportError(QCoreApplication::translate("Reports", "Шаблон %1, раздел \"%2\": %3")
                              .arg(templateFile, section, e.message()));
    }
}

void appendSection(QString& report, const QString& templateFile, const QString& section, const QString& pattern,
                   const PatternArgs& args, const RegionalSettings& regional)
{
    const QString part = formatSection(templateFile, section, pattern, args, regional);
    // The check comes before the append, so a refused section leaves the report unchanged.
    if (report.size() + part.size() > MaxReportLength)
        throw ReportError(QCoreApplication::translate("Reports", "Шаблон %1, раздел \"%2\": отчет длиннее %3 знаков")
                              .arg(templateFile, section)
                              .arg(MaxReportLength));
    report += part;
}

QString ResultStatus(int code)
{
    return FailureCauses::statusWord(code);
}
