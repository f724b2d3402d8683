/*
 * Starts the workstation. It answers a version request before any display, quiets the console,
 * builds the application and parses the options. It then installs a stop-signal handler, sets up
 * the program folder and its default templates, optionally prepares the demo database, builds the
 * engine and main window, and runs the event loop. The demo database is prepared and the overrides
 * set before FormCreate reads settings and connects, and the relay starts only after FormCreate
 * has succeeded. After the loop the relay is stopped explicitly.
 */
#include "app/appfont.h"
#include "app/appidentity.h"
#include "app/benchhooks.h"
#include "app/demo.h"
#include "app/firststart.h"
#include "app/mainwindow.h"
#include "app/messagebox.h"
#include "base/installedfiles.h"
#include "app/windowplace.h"
#include "base/consolequiet.h"
#include "base/operatormessage.h"
#include "base/settings.h"
#include "base/programfolder.h"
#include "base/programversion.h"
#include "base/qttranslations.h"
#include "bench/signalstop.h"
#include "bench/workstationengine.h"
#include "reports/ui/reportpanes.h"
#include "storage/datamodule.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

// Holds only the two switches that main acts on; --home is read by the program folder and
// --verbose by ConsoleQuiet from the raw arguments.
struct Options
{
    bool noBase = false;
    bool demo = false;
};

// --home is applied by the program folder; the parser only has to know it.
bool parseOptions(const QStringList& arguments, Options* options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Orvek ПСИ — рабочее место приемо-сдаточных испытаний"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Папка программы."), QStringLiteral("DIR"));
    const QCommandLineOption noBase(QStringLiteral("nobase"), QStringLiteral("Работа без БД."));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Демонстрация с relay-sim."));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Сообщения Qt и браузерного движка в консоль."));
    parser.addOptions({home, noBase, demo, verbose});
    // A parse error is printed to stderr and returns false, which main turns into exit status 2.
    // showHelp and showVersion end the process themselves.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "orvek-psi: %s\n", qPrintable(parser.errorText()));
        return false;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    // A positional argument is rejected rather than ignored, also with status 2.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "orvek-psi: лишний аргумент %s\n", qPrintable(parser.positionalArguments().first()));
        return false;
    }
    options->noBase = parser.isSet(noBase);
    options->demo = parser.isSet(demo);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the application connects to a display, so that it works without one.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    if (printVersionIfAsked(rawArguments, "orvek-psi"))
        return 0;
    ConsoleQuiet::install(ConsoleQuiet::verboseAsked(argc, argv));
    ReportPane::prepareEngine();
    QApplication app(argc, argv);
    installQtTranslations();
    setApplicationIdentity();
    QApplication::setFont(tahomaFont(8));
    installMessageBoxChannel();

    Options options;
    if (!parseOptions(QApplication::arguments(), &options))
        return 2;
    // A stop signal closes the window as "Выход" answered "Нет" does (a phase
    // running stays open); before the window is up (the connection dialog)
    // it ends the start-up as a cancel would.
    TfMain* mainWindow = nullptr;
    // The lambda captures mainWindow by reference, so it sees fMain once it is assigned below.
    // Until then, or while the window is hidden, a stop signal leaves the event loop with status
    // 0.
    installSignalStop(&app, [&mainWindow] {
        if (mainWindow && mainWindow->isVisible())
            mainWindow->closeWithoutQuestion();
        else
            QCoreApplication::exit(0);
    });
    const QString home = ProgramFolder::initFromArguments(QApplication::arguments());
    QString error;
    const QString patterns = InstalledFiles::defaultPatterns();
    // A failed template copy is only printed to stderr, and the start goes on.
    if (!patterns.isEmpty() && !installDefaultPatterns(home, QFileInfo(patterns).path(), &error))
        std::fprintf(stderr, "orvek-psi: %s\n", qPrintable(error));
    if (const QString problem = ProgramFolder::writeProblem(); !problem.isEmpty())
        OperatorMessage::tell(problem, OperatorMessage::Kind::Error);

    TDM DM;
    TfMain::StartOverrides overrides;
    overrides.noBase = options.noBase;
    DemoRelay relay;
    QStringList demoIds;
    if (options.demo) {
        // A failed demo preparation ends the program with status 1. On success --nobase is
        // overridden, the embedded database is chosen, and the demo pipe name replaces the
        // configured one for FormCreate to apply.
        if (Demo::prepareDatabase(DM, &demoIds, &error) == 0) {
            OperatorMessage::tell(QStringLiteral("Демонстрация не подготовлена: ") + error, OperatorMessage::Kind::Error);
            return 1;
        }
        overrides.noBase = false;
        overrides.embeddedDatabase = true;
        overrides.pipeName = Demo::PipeName;
    }

    // The work runs in the engine, made before the window that shows it.
    WorkstationEngine engine(DM, Regional, ProgramFolder::path());
    TfMain fMain(DM, engine);
    mainWindow = &fMain;
    fMain.setStartOverrides(overrides);
    // A false FormCreate means the operator gave up connecting, and the program ends with status 0
    // without showing the window.
    if (!fMain.FormCreate())
        return 0;
    installBenchHooks(fMain);
    // A relay that fails to start is only reported; the window opens anyway.
    if (options.demo
        && !relay.start(InstalledFiles::helperProgram(QStringLiteral("relay-sim")), demoIds,
                        ProgramFolder::filePath(QStringLiteral("demo-devices.lst")), Settings.PipeDir, &error))
        OperatorMessage::tell(error);
    WindowPlace::restore(&fMain);
    fMain.show();
    // The window placement is saved on aboutToQuit, while fMain still exists.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &fMain, [&fMain] { WindowPlace::save(&fMain); });
    const int status = app.exec();
    // The relay is stopped after the loop, before the window and engine are destroyed.
    relay.stop();
    return status;
}
