#pragma once

#include "workbook/workbook.h"
#include "workbook/xlsxnumberformat.h"

#include <QHash>
#include <QList>
#include <QStringList>

class XlsxPackage;

// A .xlsx workbook (SpreadsheetML in a zip package, from Excel or any other
// writer): part names relative or absolute, shared or inline strings,
// numbers, booleans and dates. Opening reads only the workbook's list of
// worksheets; a worksheet, the shared strings and the styles are read when
// first needed, each part within XlsxPackage's size bound.
class XlsxWorkbook final : public Workbook
{
public:
    ~XlsxWorkbook() override;

    static std::unique_ptr<Workbook> open(const QString& fileName, const RegionalSettings& regional,
                                          QString* error);

    int worksheetCount() const override;
    bool loadWorksheet(int sheet, QString* error) const override;
    QString cellText(int sheet, int row, int column) const override;

private:
    using Cells = QHash<quint64, QString>;   // (row << 32 | column) -> text

    XlsxWorkbook(std::unique_ptr<XlsxPackage> package, const RegionalSettings& regional);
    bool readWorkbook(QString* error);
    bool loadSharedStrings(QString* error) const;
    bool loadStyles(QString* error) const;
    bool readWorksheet(const QString& part, Cells* cells, QString* error) const;
    QString numberText(const QString& value, int style) const;

    std::unique_ptr<XlsxPackage> m_package;
    RegionalSettings m_regional;
    QStringList m_sheetParts;
    QString m_sharedStringsPart;
    QString m_stylesPart;
    bool m_date1904 = false;

    mutable bool m_sharedStringsRead = false;
    mutable QStringList m_sharedStrings;
    mutable bool m_stylesRead = false;
    mutable QList<XlsxNumberFormat::Kind> m_styleKinds;   // by cell format (xf) index
    mutable QHash<int, Cells> m_sheets;                   // worksheets read, by number
};
