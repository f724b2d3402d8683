#pragma once

#include "base/regionalsettings.h"

#include <QString>
#include <memory>

// Read-only access to the cells of an Excel workbook without Excel: .xls
// (BIFF, through FreeXL) and .xlsx (Office Open XML: a zip package read with
// libzip, its parts with Qt's XML reader). The format is told by the file's
// first bytes, not by its extension.
//
// Every cell comes back as text the way an automation value converts to text:
// an empty cell gives an empty text, a text cell its text, a numeric cell its
// number in general format with up to 15 significant digits and the regional
// decimal separator, a date its regional date (and time) text.
class Workbook
{
public:
    virtual ~Workbook();

    // Opens the workbook; on failure returns null and puts the reason in *error.
    static std::unique_ptr<Workbook> open(const QString& fileName, const RegionalSettings& regional,
                                          QString* error);

    // Number of worksheets.
    virtual int worksheetCount() const = 0;

    // Reads worksheet `sheet` (numbered from 1) if it is not read yet; false
    // with the reason when it cannot be read. cellText reads it by itself, with
    // empty texts on failure.
    virtual bool loadWorksheet(int sheet, QString* error) const;

    // Text of the cell at (row, column) of worksheet `sheet`, all numbered from 1.
    // Outside the worksheet's data the text is empty.
    virtual QString cellText(int sheet, int row, int column) const = 0;

protected:
    Workbook() = default;
    Q_DISABLE_COPY_MOVE(Workbook)
};

namespace WorkbookText {

// A numeric cell as text: general format, up to 15 significant digits.
QString number(double value, const RegionalSettings& regional);

// The one reason given for a file that is damaged or is no workbook at all,
// whatever the library found wrong inside it (its codes and English words
// tell the operator nothing), naming the damaged part of a package when known.
QString damaged(const QString& part = QString());

} // namespace WorkbookText
