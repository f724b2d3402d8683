/*
 * Connects the serial-number import button to a SerialImport run. BitBtn1Click gets a file name
 * from the injected chooser or a file dialog. ImportWorkbook then makes one SerialImport over the
 * data module, wires its progress to the caption label and routes its finished signal back here.
 * finished releases the import, shows its message and passes the result on as imported. m_import
 * is non-null exactly while an import runs, and that is what refuses a second one.
 */
#include "app/importaction.h"

#include "base/operatormessage.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>

ImportAction::ImportAction(TDM& dm, QWidget* owner, QLabel* lbTestName, QFileDialog* od2,
                           const RegionalSettings& regional, QObject* parent)
    : QObject(parent), m_dm(dm), m_owner(owner), m_lbTestName(lbTestName), m_od2(od2), m_regional(regional)
{
}

ImportAction::~ImportAction() = default;

void ImportAction::setupDialog(QFileDialog* dialog)
{
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = {QStringLiteral("Excel files (*.xls)"), QStringLiteral("Excel files (*.xlsx)")};
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(filters.first());
}

// A chooser set with setFileChooser takes precedence. Otherwise od2 is reused when given, or a
// local dialog parented to m_owner lives for this call only. Cancelling or selecting nothing gives
// an empty string.
QString ImportAction::chooseFile()
{
    if (m_chooseFile)
        return m_chooseFile();
    QFileDialog local(m_owner);
    QFileDialog* dialog = m_od2 ? m_od2 : &local;
    setupDialog(dialog);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().first();
}

void ImportAction::BitBtn1Click()
{
    const QString fileName = chooseFile();
    if (!fileName.isEmpty())
        ImportWorkbook(fileName);
}

void ImportAction::ImportWorkbook(const QString& FileName)
{
    // m_fileName still names the running import at this point, because it is replaced only after
    // this check.
    if (m_import) {
        OperatorMessage::tell(QStringLiteral("Серийные номера из файла %1 ещё загружаются")
                                  .arg(QDir::toNativeSeparators(m_fileName)));
        return;
    }
    QLabel* label = m_lbTestName;
    if (label && label->isHidden())
        label->show();
    // The count of an earlier import is no news about this one.
    if (label)
        label->clear();
    m_fileName = FileName;
    // The progress connection is made only when a label exists, but the finished connection is
    // always made, because it is what clears m_import.
    m_import = std::make_unique<SerialImport>(SerialImport::dataModuleStore(m_dm), m_regional);
    if (label)
        connect(m_import.get(), &SerialImport::progress, label, &QLabel::setText);
    connect(m_import.get(), &SerialImport::finished, this, &ImportAction::finished);
    m_import->start(FileName);
}

void ImportAction::finished(const SerialImport::Result& result)
{
    // The import is released once its signal has returned.
    m_import.release()->deleteLater();
    // A failure in the standard error box; a book that gave no pair is a warning.
    if (!result.message().isEmpty())
        OperatorMessage::tell(result.message(), result.ok() ? OperatorMessage::Kind::Warning : OperatorMessage::Kind::Error);
    // Listeners get the result after the message box and after m_import is released, so running()
    // is already false and a handler may start a new import.
    emit imported(result);
}
