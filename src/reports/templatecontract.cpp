/*
 * Holds the fixed table of the six report templates, built once on first use. For each file it
 * gives the kind and the sections that take arguments, with sample values whose kinds become the
 * expected argument list. templateContract finds a contract by file name ignoring case, and
 * formattedSection finds a section by its exact name. sectionList gives a section set's texts
 * under the same names the contracts use.
 */
#include "reports/templatecontract.h"

#include "reports/templates.h"

namespace {

using K = PatternArg::Kind;

// The kinds are derived from the sample, so the two lists cannot disagree. An int32_t value picks
// PatternArg's Integer constructor, a double picks Float and a QString picks Text.
FormattedSection section(const QString& name, const PatternArgs& sample)
{
    FormattedSection s{name, {}, sample};
    for (const PatternArg& a : sample)
        s.arguments << a.kind();
    return s;
}

QList<TemplateContract> makeContracts()
{
    const QString tableHeader = QStringLiteral("Table header");
    const QString dataRow = QStringLiteral("Data row");
    const QString idCell = QStringLiteral("ID cell");
    const QString model = QStringLiteral("М-200");
    const QString zn = QStringLiteral("0012345");
    const QString id = QStringLiteral("356938035643809");
    QList<TemplateContract> contracts;

    // The rack-grid table header takes an Integer and then a Text. Each result cell takes the
    // status word it shows as Text.
    contracts << TemplateContract{
        QStringLiteral("report_patt.htm"),
        TemplateKind::Grid,
        {section(tableHeader, {int32_t(40), model}),
         section(idCell, {zn}),
         section(QStringLiteral("OK cell"), {QStringLiteral("OK")}),
         section(QStringLiteral("Fail cell"), {QStringLiteral("No")}),
         section(QStringLiteral("Empty cell"), {QStringLiteral("Empty")}),
         section(QStringLiteral("Trafic cell"), {QStringLiteral("Tr")})}};
    contracts << TemplateContract{
        QStringLiteral("report_detail.htm"),
        TemplateKind::Detail,
        {section(tableHeader, {model}),
         section(dataRow, {zn, id, QStringLiteral("Нормальные условия"), int32_t(23), 0.25, int32_t(9),
                           int32_t(45), int32_t(60), 75.0, int32_t(120), 96.5})}};
    contracts << TemplateContract{
        QStringLiteral("report_trafic.htm"),
        TemplateKind::Trafic,
        {section(tableHeader, {model, int32_t(17)}),
         section(dataRow, {zn, id, QStringLiteral("Нормальные условия"), QStringLiteral("Вскрытие корпуса"),
                           int32_t(412)})}};
    // The one-unit templates pass model, factory number and identifier in the table header. Their
    // ID cell sample is a number given as text.
    contracts << TemplateContract{
        QStringLiteral("report_patt_one_unit.htm"),
        TemplateKind::Grid,
        {section(tableHeader, {model, zn, id}), section(idCell, {QStringLiteral("17")})}};
    // Unlike report_detail.htm, most numbers here are samples of Text; only the two doubles are
    // Float.
    contracts << TemplateContract{
        QStringLiteral("report_detail_one_unit.htm"),
        TemplateKind::Detail,
        {section(tableHeader, {model, zn, id}),
         section(dataRow, {QStringLiteral("17"), QStringLiteral("Нормальные условия"), QStringLiteral("23"), 0.25,
                           QStringLiteral("9"), QStringLiteral("45"), QStringLiteral("60"), 96.5,
                           QStringLiteral("120")})}};
    contracts << TemplateContract{
        QStringLiteral("report_trafic_one_unit.htm"),
        TemplateKind::Trafic,
        {section(tableHeader, {model, zn, id}),
         section(dataRow, {int32_t(17), QStringLiteral("Нормальные условия"), QStringLiteral("Вскрытие корпуса"),
                           int32_t(412)})}};
    return contracts;
}

} // namespace

const FormattedSection* TemplateContract::formattedSection(const QString& name) const
{
    for (const FormattedSection& s : formatted) {
        if (s.section == name)
            return &s;
    }
    return nullptr;
}

const QList<TemplateContract>& templateContracts()
{
    // A function-local static is built once and lives until the program ends, so the pointers that
    // templateContract and formattedSection return stay valid.
    static const QList<TemplateContract> contracts = makeContracts();
    return contracts;
}

const TemplateContract* templateContract(const QString& fileName)
{
    for (const TemplateContract& c : templateContracts()) {
        // The case-insensitive compare means a differently cased name still finds its contract.
        if (c.fileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// The pairs follow the cutting order of cutGridSections, with Trafic cell last. Their names match
// the section names in the contracts.
QList<QPair<QString, QString>> sectionList(const GridSectionSet& s)
{
    return {{QStringLiteral("Page header"), s.PageHeader}, {QStringLiteral("Table header"), s.TableHeader},
            {QStringLiteral("Header"), s.Header},           {QStringLiteral("OK cell"), s.OkCell},
            {QStringLiteral("Fail cell"), s.FailCell},       {QStringLiteral("Empty cell"), s.EmptyCell},
            {QStringLiteral("ID cell"), s.IdCell},           {QStringLiteral("Page footer"), s.PageFooter},
            {QStringLiteral("Trafic cell"), s.TraficCell}};
}

QList<QPair<QString, QString>> sectionList(const RowSectionSet& s)
{
    return {{QStringLiteral("Page header"), s.PageHeader},
            {QStringLiteral("Table header"), s.TableHeader},
            {QStringLiteral("Header"), s.Header},
            {QStringLiteral("Data row"), s.DataRow},
            {QStringLiteral("Page footer"), s.PageFooter}};
}
