// Template sections: a template file cut into its sections, each formatted
// section applied to the arguments a report passes.
#include "base/codepage.h"
#include "base/regionalsettings.h"
#include "reports/patternformat.h"
#include "reports/templatecontract.h"
#include "reports/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const RegionalSettings regional = RegionalSettings::russian();
    // Lines are joined with nothing between them, as the template reader does.
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bytes.replace("\r\n", "").replace('\n', "");
    const QString text = CodePage().decode(bytes);
    for (const TemplateContract& contract : templateContracts()) {
        const auto sections = contract.kind == TemplateKind::Grid ? sectionList(cutGridSections(text))
                                                                  : sectionList(cutRowSections(text));
        for (const auto& [name, section] : sections) {
            const FormattedSection* formatted = contract.formattedSection(name);
            if (!formatted || section.isEmpty())
                continue;
            try {
                if (formatPattern(section, formatted->sample, regional, TextArgs::HtmlEscaped).size() > MaxPatternOutput)
                    __builtin_trap();
            } catch (const PatternError&) {
            }
        }
    }
    return 0;
}
