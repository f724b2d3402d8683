#include "reports/reportdata.h"

#include "reports/failurecauses.h"
#include "reports/templates.h"
#include "storage/sql/databaseerror.h"
#include "storage/dataset.h"
#include "storage/sql/sqltime.h"

#include <QCoreApplication>

namespace ReportData {

void forEachRow(DataSet* dataSet, const QString& param, const QVariant& value, const std::function<void()>& row)
{
    try {
        if (dataSet->isActive())
            dataSet->close();
        dataSet->setParam(param, value);
        dataSet->open();
        for (dataSet->first(); !dataSet->eof(); dataSet->next())
            row();
        dataSet->close();
    } catch (const DatabaseError& e) {
        dataSet->close();
        throw ReportError(QCoreApplication::translate("Reports", "Ошибка БД (%1): %2")
                              .arg(dataSet->objectName(), e.text()));
    } catch (...) {
        dataSet->close();
        throw;
    }
}

QString text(const DataSet* dataSet, const QString& field)
{
    const QVariant v = dataSet->fieldByName(field);
    return v.isNull() ? QString() : v.toString();
}

int32_t integer(const DataSet* dataSet, const QString& field)
{
    const QVariant v = dataSet->fieldByName(field);
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Double)
        return static_cast<int32_t>(v.toDouble());
    return static_cast<int32_t>(v.toLongLong());
}

double real(const DataSet* dataSet, const QString& field)
{
    const QVariant v = dataSet->fieldByName(field);
    return v.isNull() ? 0.0 : v.toDouble();
}

double single(const DataSet* dataSet, const QString& field)
{
    return static_cast<double>(static_cast<float>(real(dataSet, field)));
}

QDateTime dateTime(const DataSet* dataSet, const QString& field)
{
    const QVariant v = dataSet->fieldByName(field);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    return SqlTime::fromText(v);
}

} // namespace ReportData

QString formatSection(const QString& templateFile, const QString& section, const QString& pattern,
                      const PatternArgs& args, const RegionalSettings& regional)
{
    try {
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
