#include "app/importaction.h"

#include "base/operatormessage.h"

#include <QFileDialog>
#include <QLabel>

ImportAction::ImportAction(TDM& dm, QWidget* owner, QLabel* lbTestName, QFileDialog* od2,
                           const RegionalSettings& regional)
    : m_dm(dm), m_owner(owner), m_lbTestName(lbTestName), m_od2(od2), m_regional(regional)
{
}

void ImportAction::setupDialog(QFileDialog* dialog)
{
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = {QStringLiteral("Excel files (*.xls)"), QStringLiteral("Excel files (*.xlsx)")};
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(filters.first());
}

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

SerialImport::Result ImportAction::ImportWorkbook(const QString& FileName)
{
    QLabel* label = m_lbTestName;
    if (label && label->isHidden())
        label->show();
    // The import runs inside the click; the caption is painted row by row.
    SerialImport import(SerialImport::dataModuleStore(m_dm),
                        [label](const QString& caption) {
                            if (!label)
                                return;
                            label->setText(caption);
                            label->repaint();
                        },
                        m_regional);
    const SerialImport::Result result = import.ImportWorkbook(FileName);
    if (!result.message().isEmpty())
        OperatorMessage::tell(result.message());
    return result;
}
