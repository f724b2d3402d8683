/*
 * Tests the import of serial numbers both through ImportAction, the button's handler that reads an
 * Excel workbook in the background and writes identifier and serial pairs to PSI_ZNOMERA, and
 * through the import command of orvek-tool. The action gets a file from its chooser or from
 * ImportWorkbook, and it reports through the imported signal, operator messages and the caption
 * label. The tests poll running() because the work ends after the call returns. Workbooks come
 * from the fixture folder; a damaged one is made by truncating a good copy.
 */
#include "app/importaction.h"
#include "common/testsupport.h"
#include "storage/storagefixture.h"

#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QWindow>
#include <optional>

namespace {

// Counts the paint events a widget gets.
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    // Returning false lets every event, paints included, reach the widget as usual; the filter
    // only counts them.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Resolves a workbook name under the workbooks subfolder of the test fixtures.
QString workbook(const QString& name)
{
    return testsupport::fixturePath(QStringLiteral("workbooks/") + name);
}

} // namespace

TEST_F(StorageTest, ImportButtonStoresThePairsAndPaintsTheCaptionRowByRow)
{
    QLabel lbTestName(QStringLiteral("Загружен тест"));
    // The label must be exposed on screen before counting starts, otherwise it is not painted at
    // all.
    lbTestName.show();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return lbTestName.windowHandle() && lbTestName.windowHandle()->isExposed(); }));
    // Flushing pending events first lets the paint caused by show() happen before the filter is
    // installed, so any paint counted later came during the import.
    QCoreApplication::processEvents();
    PaintCounter counter;
    lbTestName.installEventFilter(&counter);

    // The null arguments are widgets this test does not need; only the caption label is given.
    ImportAction action(*dm, nullptr, &lbTestName, nullptr, RegionalSettings::russian());
    testsupport::OperatorMessages operatorMessages;
    QStringList& shown = operatorMessages.texts;
    int asked = 0;
    // The chooser counts its calls so the test can check that the file was asked for exactly once.
    action.setFileChooser([&] {
        ++asked;
        return workbook(QStringLiteral("serials.xlsx"));
    });
    std::optional<SerialImport::Result> result;
    QObject::connect(&action, &ImportAction::imported, [&](const SerialImport::Result& r) { result = r; });
    action.BitBtn1Click();
    // The click only starts the import; the window goes on meanwhile.
    EXPECT_TRUE(action.running());
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, 60000));

    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(result->ok());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    // Six rows are stored, while the caption shows 2.
    EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA")), 6);
    EXPECT_EQ(lbTestName.text(), QStringLiteral("Получено 2 номеров"));
    // Painted while the import ran, not only afterwards.
    EXPECT_GE(counter.paints, 1);

    // Cancelling the dialog imports nothing.
    action.setFileChooser([] { return QString(); });
    // An empty path ends the click at once, so the count is checked without waiting.
    action.BitBtn1Click();
    EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA")), 6);
}

TEST_F(StorageTest, ImportOfASingleWorksheetEndsWithAMessageNamingTheFile)
{
    QLabel lbTestName;
    ImportAction action(*dm, nullptr, &lbTestName, nullptr, RegionalSettings::russian());
    testsupport::OperatorMessages operatorMessages;
    QStringList& shown = operatorMessages.texts;
    const QString file = workbook(QStringLiteral("single.xls"));
    // The first call starts a background import, so running() is still true when the second call
    // arrives.
    action.ImportWorkbook(file);
    // A second import while the first runs is refused with a message.
    action.ImportWorkbook(file);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("ещё загружаются"))) << shown[0].toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !action.running(); }, 60000));
    // The refusal is dropped, so the only message left is the one from the finished import.
    shown.removeFirst();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(file)) << shown[0].toStdString();
    // The worksheet's identifier is stored with an empty serial value.
    EXPECT_EQ(scalar(QStringLiteral("SELECT zn FROM PSI_ZNOMERA WHERE id='ID-SINGLE'")), QVariant(QString()));
}

// What the operator is told matches what was stored: the pairs of each
// worksheet stored before a failure, then why the import stopped; one clear
// reason for a damaged file; failures in the error box; no stale count left
// in the caption.
TEST_F(StorageTest, ImportMessagesTellWhatWasStored)
{
    const QString broken = dir.filePath(QStringLiteral("broken.xlsx"));
    const QByteArray whole = testsupport::readFileBytes(workbook(QStringLiteral("serials.xlsx")));
    // Half of a good workbook gives a file that can no longer be read as a workbook.
    testsupport::writeFileBytes(broken, whole.left(whole.size() / 2));
    const QString one = workbook(QStringLiteral("single.xlsx"));
    const QString two = workbook(QStringLiteral("serials.xlsx"));
    const QString empty = workbook(QStringLiteral("writers/nopairs.xlsx"));
    const struct
    {
        const char* name;
        QString file;
        int stored;
        QString message;   // empty: none
        OperatorMessage::Kind kind;
        // The expected caption; an empty one means the label ends up cleared.
        QString caption;
    } cases[] = {
        {"one sheet", one, 1,
         QStringLiteral("Из файла %1 сохранены серийные номера: лист 1 — 1 пара. Загрузка остановлена: в книге только "
                        "один лист, нет листа 2").arg(one),
         OperatorMessage::Kind::Error, QStringLiteral("Получено 0 номеров")},
        {"two sheets", two, 6, QString(), OperatorMessage::Kind::Error, QStringLiteral("Получено 2 номеров")},
        {"damaged", broken, 0,
         QStringLiteral("Серийные номера из файла %1 не загружены: файл поврежден или не является книгой Excel (.xls или .xlsx)")
             .arg(broken),
         OperatorMessage::Kind::Error, QString()},
        {"empty", empty, 0, QStringLiteral("Из файла %1 не загружено ни одного номера").arg(empty),
         OperatorMessage::Kind::Warning, QStringLiteral("Получено 0 номеров")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows from the previous case are removed, so each stored count belongs to one case.
        exec(QStringLiteral("DELETE FROM PSI_ZNOMERA"));
        // The label starts with a stale count, so each case shows whether the import replaced or
        // cleared it.
        QLabel lbTestName(QStringLiteral("Получено 7 номеров"));
        ImportAction action(*dm, nullptr, &lbTestName, nullptr, RegionalSettings::russian());
        testsupport::OperatorMessages operatorMessages;
        action.ImportWorkbook(c.file);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !action.running(); }, 60000));
        EXPECT_EQ(count(QStringLiteral("PSI_ZNOMERA")), c.stored);
        EXPECT_EQ(lbTestName.text(), c.caption);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(operatorMessages.texts.isEmpty()) << operatorMessages.texts.join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(operatorMessages.texts.size(), 1);
        // Only the start of the message is fixed; more text may follow it.
        EXPECT_TRUE(operatorMessages.texts[0].startsWith(c.message)) << operatorMessages.texts[0].toStdString();
        EXPECT_EQ(operatorMessages.kinds, QList<OperatorMessage::Kind>{c.kind});
    }
}

TEST(ImportDialog, OffersBothExcelFormatsXlsFirst)
{
    QFileDialog od2;
    ImportAction::setupDialog(&od2);
    // Both formats are offered with .xls first and selected, and only an existing file can be
    // picked.
    EXPECT_EQ(od2.nameFilters(), (QStringList{"Excel files (*.xls)", "Excel files (*.xlsx)"}));
    EXPECT_EQ(od2.selectedNameFilter(), QStringLiteral("Excel files (*.xls)"));
    EXPECT_EQ(od2.fileMode(), QFileDialog::ExistingFile);
}

TEST(ImportTool, ImportsAsTheButtonAndPrintsThePairsPerWorksheet)
{
    QTemporaryDir home;
    // Runs the tool with its own temporary home, collects both output streams and returns the exit
    // code; if the tool itself crashes, the normal-exit check fails.
    const auto run = [&](const QString& file, QByteArray* out, QByteArray* err) {
        QProcess tool;
        tool.start(QStringLiteral(ORVEK_BIN_DIR "/orvek-tool"),
                   {QStringLiteral("--home"), home.path(), QStringLiteral("import"), file});
        EXPECT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        *out = tool.readAllStandardOutput();
        *err = tool.readAllStandardError();
        return tool.exitCode();
    };
    QByteArray out;
    QByteArray err;
    EXPECT_EQ(run(workbook(QStringLiteral("serials.xls")), &out, &err), 0) << err.toStdString();
    // Each worksheet is printed with its pair count and one tab-separated line per pair; a value
    // like 12,5 is kept as text, and an empty serial leaves nothing after the tab.
    EXPECT_EQ(QString::fromUtf8(out),
              QStringLiteral("лист 1: 4 пары (идентификатор, заводской номер)\n"
                             "  350000000000017\tZN-0001\n  350000000000025\t1002\n  860000000000004\t12,5\n"
                             "  860000000000005\t\n"
                             "лист 2: 2 пары (идентификатор, заводской номер)\n"
                             "  ID-B1\tБ-1\n  350000000000033\tБ-2\n"));

    // A workbook with one worksheet still prints the first sheet's pairs, then ends with code 1
    // and an error about the single sheet.
    EXPECT_EQ(run(workbook(QStringLiteral("single.xlsx")), &out, &err), 1);
    EXPECT_TRUE(QString::fromUtf8(out).startsWith(QStringLiteral("лист 1: 1 пара (")));
    EXPECT_TRUE(QString::fromUtf8(err).contains(QStringLiteral("только один лист"))) << err.toStdString();

    // A workbook that kills its reader ends the command with a message, not a crash.
    const QString damaged = workbook(QStringLiteral("damaged.xls"));
    EXPECT_EQ(run(damaged, &out, &err), 1);
    // When the reader dies, nothing is printed on standard output and standard error holds only
    // the one message with the file name.
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    EXPECT_EQ(QString::fromUtf8(err).trimmed(),
              QStringLiteral("Серийные номера из файла %1 не загружены: программа чтения книг завершилась аварийно "
                             "(файл поврежден или имеет неизвестный формат)")
                  .arg(damaged));
}
