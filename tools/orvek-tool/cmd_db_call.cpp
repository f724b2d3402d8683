/*
 * Implements `db call`. It checks a table-function name and its argument from the command line,
 * runs the function through ResultFunctions on the existing settings database, and prints the
 * result set as tab-separated lines under a header of column names. ModelYield takes two period
 * dates instead of one argument. Usage errors return 2 and database errors return 1.
 */
#include "commands.h"

#include "base/settings.h"
#include "storage/datamodule.h"
#include "storage/modelyield.h"
#include "storage/sql/sqltime.h"
#include "storage/resultfunctions.h"
#include "storage/tablefunctions.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <algorithm>

namespace {

int usage()
{
    QTextStream(stderr) << "вызов: orvek-tool db call ИМЯ [АРГУМЕНТ]\n"
                           "  NAME: "
                        << TableFunctions::names().join(QStringLiteral(", ")) << '\n'
                        << "       orvek-tool db call " << ModelYield::Name << " С ПО   (даты в виде ГГГГ-ММ-ДД)\n";
    return 2;
}

bool isModelYield(const QString& name)
{
    // Matched case-insensitively, so any letter case of the name selects it.
    return name.compare(QLatin1String(ModelYield::Name), Qt::CaseInsensitive) == 0;
}

// A date of the period, strictly YYYY-MM-DD.
QDate periodDate(const QString& text)
{
    // The regex accepts only four, two and two digits joined by dashes; fromString then rejects
    // impossible days such as a month 13, giving an invalid QDate.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return form.match(text).hasMatch() ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
}

// A value on one line of the output: tabs and line breaks would split it.
QString cell(const QVariant& value)
{
    if (value.isNull())
        return {};
    // A server hands out date-times as such; they print as the embedded database stores them.
    QString text = value.typeId() == QMetaType::QDateTime ? SqlTime::toText(value.toDateTime()) : value.toString();
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

// The rows of a table function as the workstation's database computes them,
// tab-separated under a header line of the column names.
int runDbCall(const QStringList& args)
{
    QTextStream err(stderr);
    if (args.isEmpty() || args.size() > 3)
        return usage();
    const QString name = args.first();
    const bool yield = isModelYield(name);
    if (!yield && !TableFunctions::exists(name)) {
        err << "Нет такой функции: " << name << '\n';
        err.flush();
        return usage();
    }
    // ModelYield needs exactly three arguments (name, from, to). For any other function, min(size,
    // 2) equals size when size is 1 or 2, so only a third argument is rejected.
    if (args.size() != (yield ? 3 : std::min<qsizetype>(args.size(), 2)))
        return usage();
    QDate from;
    QDate to;
    if (yield) {
        from = periodDate(args[1]);
        to = periodDate(args[2]);
        if (!from.isValid() || !to.isValid()) {
            // Names the date that failed, or the first one when both did.
            err << "Дата должна быть в виде ГГГГ-ММ-ДД: " << (from.isValid() ? args[2] : args[1]) << '\n';
            return 2;
        }
    }
    using TableFunctions::Argument;
    const Argument kind = TableFunctions::argument(name);
    // One argument is required when the kind is not None and forbidden when it is.
    if (!yield && (kind != Argument::None) != (args.size() == 2)) {
        err << name << (kind != Argument::None ? ": нужен аргумент\n" : ": аргумент не нужен\n");
        return 2;
    }
    QVariant arg;
    if (kind == Argument::Stock) {
        bool ok = false;
        arg = args[1].toInt(&ok);
        if (!ok) {
            err << "Номер выборки должен быть числом: " << args[1] << '\n';
            return 2;
        }
    } else if (kind != Argument::None) {
        arg = args[1];
    }

    ReadSettings();
    TDM dm;
    if (!openSettingsDatabase(dm, DatabaseUse::ReadExisting))
        return 1;

    // ModelYield gets both dates; other functions get one value, which is an empty QVariant when
    // none is taken.
    QSqlQuery query = ResultFunctions::run(dm.DB, name, yield ? QVariantList{from, to} : QVariantList{arg});
    if (!query.isActive()) {
        err << "Ошибка БД: " << query.lastError().text() << '\n';
        return 1;
    }
    QTextStream out(stdout);
    const QSqlRecord record = query.record();
    QStringList line;
    // The header comes from the record before the first next(), so it prints even for an empty
    // result.
    for (int i = 0; i < record.count(); ++i)
        line << record.fieldName(i);
    out << line.join(QLatin1Char('\t')) << '\n';
    while (query.next()) {
        line.clear();
        for (int i = 0; i < record.count(); ++i)
            line << cell(query.value(i));
        out << line.join(QLatin1Char('\t')) << '\n';
    }
    // An error hit while fetching rows is reported after the rows already printed are flushed.
    if (query.lastError().isValid()) {
        out.flush();
        err << "Ошибка БД: " << query.lastError().text() << '\n';
        return 1;
    }
    return 0;
}
