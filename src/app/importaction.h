#pragma once

#include "base/regionalsettings.h"
#include "storage/serialimport.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QFileDialog;
class QLabel;
class QWidget;
class TDM;

// "Загрузить серийные номера": the open dialog, then the import of a
// workbook's factory numbers with the progress caption in lbTestName. The
// import runs beside the window (a reader process, a storing thread), so the
// window, the intake and the rack go on while it lasts; its end is shown as a
// message when there is something to say.
class ImportAction final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportAction)

public:
    // od2 may be null: a dialog of the same filters is made for each use.
    ImportAction(TDM& dm, QWidget* owner, QLabel* lbTestName, QFileDialog* od2,
                 const RegionalSettings& regional, QObject* parent = nullptr);
    ~ImportAction() override;

    // Chooses the workbook; an empty text means cancelled. Default: od2.
    using FileChooser = std::function<QString()>;
    void setFileChooser(FileChooser choose) { m_chooseFile = std::move(choose); }

    // "Excel files|*.xls|Excel files|*.xlsx", the .xls entry chosen.
    static void setupDialog(QFileDialog* dialog);

    void BitBtn1Click();
    // Starts importing the workbook; imported follows. While an import runs
    // another one is refused with a message.
    void ImportWorkbook(const QString& FileName);
    bool running() const { return m_import != nullptr; }
    // The import under way, for its reader's limits; null when none runs.
    SerialImport* current() const { return m_import.get(); }

signals:
    // The end of an import, after its message (a failure names the file and the reason).
    void imported(const SerialImport::Result& result);

private:
    QString chooseFile();
    void finished(const SerialImport::Result& result);

    TDM& m_dm;
    QWidget* m_owner;
    QLabel* m_lbTestName;
    QFileDialog* m_od2;
    RegionalSettings m_regional;
    FileChooser m_chooseFile;
    std::unique_ptr<SerialImport> m_import;
    QString m_fileName;
};
