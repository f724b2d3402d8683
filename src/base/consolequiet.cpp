/*
 * Filters Qt's message output: install(false) records the choice and replaces the handler with one
 * that passes only critical and fatal messages to the handler it replaced, while install(true)
 * leaves Qt's handler in place.
 */
#include "base/consolequiet.h"

#include <QtGlobal>
#include <cstring>

namespace {

QtMessageHandler previousHandler = nullptr;
bool verboseOutput = true;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

namespace ConsoleQuiet {

bool verboseAsked(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--verbose"));
}

bool verboseAsked(int argc, char** argv)
{
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            return true;
    }
    return false;
}

bool verbose()
{
    return verboseOutput;
}

void install(bool verbose)
{
    verboseOutput = verbose;
    if (verbose)
        return;
    previousHandler = qInstallMessageHandler(quietHandler);
}

} // namespace ConsoleQuiet
