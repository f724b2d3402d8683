// The pattern formatter: a pattern (up to the first NUL) and typed arguments.
#include "fuzzinput.h"

#include "base/regionalsettings.h"
#include "reports/patternformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const RegionalSettings regional = RegionalSettings::russian();
    FuzzInput in(data, size);
    // The pattern stops at the first NUL; the bytes after it feed the text mode and the arguments.
    const QString pattern = QString::fromUtf8(in.untilNul());
    const TextArgs textArgs = in.byte() & 1 ? TextArgs::HtmlEscaped : TextArgs::AsIs;
    PatternArgs args;
    // At most 32 arguments; each selector byte modulo 3 picks int, double or a string of up to 255
    // bytes.
    while (!in.atEnd() && args.size() < 32) {
        switch (in.byte() % 3) {
        case 0: args << PatternArg(in.value<int32_t>()); break;
        case 1: args << PatternArg(in.value<double>()); break;
        default: args << PatternArg(QString::fromUtf8(in.bytes(in.byte()))); break;
        }
    }
    // A PatternError is an expected outcome for bad patterns, not a finding.
    try {
        (void)parsePattern(pattern);
    } catch (const PatternError&) {
    }
    try {
        const QString text = formatPattern(pattern, args, regional, textArgs);
        // Output longer than MaxPatternOutput traps, so runaway expansion counts as a failure.
        if (text.size() > MaxPatternOutput)
            __builtin_trap();
    } catch (const PatternError& e) {
        (void)e.message();
    }
    return 0;
}
