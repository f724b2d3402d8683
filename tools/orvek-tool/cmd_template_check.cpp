/*
 * Checks one report template from the command line. It reads the file in the configured code page
 * and cuts it as a grid or by rows, chosen by the contract named after the file, or by its marker
 * cells when no contract matches. Each section is printed with its length. Sections the contract
 * formats, or every section when there is no contract, also get their parsed directives with
 * argument kinds and indexes. Formatted sections are then run against the contract's sample
 * arguments. Each PatternError is printed and counted, and any count gives exit status 1.
 */
#include "commands.h"

#include "base/settings.h"
#include "reports/patternformat.h"
#include "reports/templatecontract.h"
#include "reports/templates.h"

#include <QFileInfo>
#include <QTextStream>

namespace {

// Joins the kind names of a formatted section's arguments with commas for its header line; an
// empty list gives an empty string.
QString kindsText(const QList<PatternArg::Kind>& kinds)
{
    QStringList names;
    for (PatternArg::Kind kind : kinds)
        names << PatternArg::kindName(kind);
    return names.join(QStringLiteral(", "));
}

} // namespace

// Lists the sections a template yields and, for the sections a report formats,
// the directives they hold, and applies each to arguments of the kinds the
// report passes. Exit status 1 when a report would fail on the template.
int runTemplateCheck(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 1) {
        err << "вызов: orvek-tool template-check ФАЙЛ\n";
        return 2;
    }
    ReadSettings();
    const QString path = args.first();
    QString text;
    try {
        text = readTemplateText(path, Regional.codePage);
    } catch (const ReportError& e) {
        err << e.text() << '\n';
        return 1;
    }

    const QString fileName = QFileInfo(path).fileName();
    const TemplateContract* contract = templateContract(fileName);
    // A contract decides how the template is cut; without one, a template holding either marker
    // cell is cut as a grid and any other by rows.
    bool grid = contract ? contract->kind == TemplateKind::Grid : text.contains(SectionMarkers::IdCell)
                                                                      || text.contains(SectionMarkers::OkCell);
    out << fileName << ": "
        << (grid ? "GridSections" : contract && contract->kind == TemplateKind::Trafic ? "TraficSections"
                                                                                       : "DetailSections");
    if (!contract)
        out << " (имя не из шести отчетов: директивы показаны во всех разделах)";
    out << '\n';

    const QList<QPair<QString, QString>> sections =
        grid ? sectionList(cutGridSections(text)) : sectionList(cutRowSections(text));
    int failures = 0;
    for (const auto& [name, section] : sections) {
        out << "  " << name.leftJustified(13) << ' ';
        if (section.isEmpty()) {
            out << "не найден или пуст\n";
            continue;
        }
        out << section.size() << " зн.";
        // Without a contract this stays null, so every non-empty section has its directives listed
        // but is never formatted with sample arguments.
        const FormattedSection* formatted = contract ? contract->formattedSection(name) : nullptr;
        if (contract && !formatted) {
            out << ", копируется без изменений\n";
            continue;
        }
        if (formatted)
            out << ", форматируется (" << kindsText(formatted->arguments) << ")";
        out << '\n';
        try {
            for (const PatternDirective& d : parsePattern(section)) {
                out << "      " << d.text << "  " << PatternArg::kindName(d.argKind());
                if (d.index >= 0)
                    out << ", аргумент " << d.index;
                out << '\n';
            }
            // The formatted text is thrown away; the call is made only for the PatternError it may
            // raise, which lands in the same catch as a parse failure.
            if (formatted)
                formatPattern(section, formatted->sample, Regional, TextArgs::HtmlEscaped);
        } catch (const PatternError& e) {
            err << fileName << ", " << name << ": " << e.message() << '\n';
            ++failures;
        }
    }
    // A failing section does not stop the loop: every section is still listed and checked before
    // the status is returned.
    return failures ? 1 : 0;
}
