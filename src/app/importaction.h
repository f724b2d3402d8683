#pragma once

#include "base/regionalsettings.h"
#include "storage/workbook/serialimport.h"

#include <QString>
#include <functional>

class QFileDialog;
class QLabel;
class QWidget;
class TDM;

// "Загрузить серийные номера": the open dialog, then the import of a
// workbook's factory numbers with the progress caption in lbTestName.
class ImportAction final
{
public:
    // od2 may be null: a dialog of the same filters is made for each use.
    ImportAction(TDM& dm, QWidget* owner, QLabel* lbTestName, QFileDialog* od2,
                 const RegionalSettings& regional);

    // Chooses the workbook; an empty text means cancelled. Default: od2.
    using FileChooser = std::function<QString()>;
    void setFileChooser(FileChooser choose) { m_chooseFile = std::move(choose); }

    // "Excel files|*.xls|Excel files|*.xlsx", the .xls entry chosen.
    static void setupDialog(QFileDialog* dialog);

    void BitBtn1Click();
    // Imports the workbook; a failure is shown naming the file and the reason.
    SerialImport::Result ImportWorkbook(const QString& FileName);

private:
    QString chooseFile();

    TDM& m_dm;
    QWidget* m_owner;
    QLabel* m_lbTestName;
    QFileDialog* m_od2;
    RegionalSettings m_regional;
    FileChooser m_chooseFile;
};
