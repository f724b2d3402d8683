/*
 * Implements `format`. It turns each argument after the pattern into a typed PatternArg and prints
 * the result of formatPattern with the regional settings. A bad argument or a PatternError prints
 * a message and returns 1.
 */
#include "commands.h"

#include "base/settings.h"
#include "reports/patternformat.h"

#include <QTextStream>

namespace {

// i:42, f:1.5 (or 1,5), s:text.
bool parseArgument(const QString& text, PatternArg* arg, QString* error)
{
    // value is everything after the two-character prefix. When no known prefix matches, it is
    // ignored and ok stays false.
    const QString value = text.mid(2);
    bool ok = false;
    if (text.startsWith(QLatin1String("i:"))) {
        const int v = value.toInt(&ok);
        if (ok)
            *arg = PatternArg(int32_t(v));
    } else if (text.startsWith(QLatin1String("f:"))) {
        // A comma becomes a dot, so f:1,5 and f:1.5 both parse to 1.5.
        const double v = QString(value).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (ok)
            *arg = PatternArg(v);
    } else if (text.startsWith(QLatin1String("s:"))) {
        *arg = PatternArg(value);
        ok = true;
    }
    if (!ok)
        *error = QStringLiteral("Неверный аргумент \"%1\": ожидается i:ЦЕЛОЕ (32 бита), f:ДРОБНОЕ или s:ТЕКСТ").arg(text);
    return ok;
}

} // namespace

int runFormat(const QStringList& args)
{
    QTextStream err(stderr);
    if (args.isEmpty()) {
        err << "вызов: orvek-tool format ШАБЛОН [i:ЦЕЛОЕ | f:ДРОБНОЕ | s:ТЕКСТ]...\n";
        return 2;
    }
    PatternArgs patternArgs;
    for (const QString& text : args.mid(1)) {
        PatternArg arg(0);
        QString error;
        if (!parseArgument(text, &arg, &error)) {
            err << error << '\n';
            return 1;
        }
        patternArgs << arg;
    }
    ReadSettings();
    try {
        QTextStream(stdout) << formatPattern(args.first(), patternArgs, Regional) << '\n';
        return 0;
    } catch (const PatternError& e) {
        err << e.message() << '\n';
        return 1;
    }
}
