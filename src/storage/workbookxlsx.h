/*
 * Declares the .xlsx Workbook. The constructor is private, so open is the way to get one: it
 * checks the archive's stated sizes and loads the whole file into an Orcus document, which
 * cellText then reads.
 */
#pragma once

#include "storage/workbook.h"

namespace orcus::spreadsheet {
class document;
}

// A .xlsx workbook read with Orcus into its in-memory document model.
class XlsxWorkbook final : public Workbook
{
public:
    ~XlsxWorkbook() override;

    static std::unique_ptr<Workbook> open(const QString& fileName, const RegionalSettings& regional,
                                          QString* error);

    int worksheetCount() const override;
    QString cellText(int sheet, int row, int column) const override;

private:
    XlsxWorkbook(std::unique_ptr<orcus::spreadsheet::document> document, const RegionalSettings& regional);

    std::unique_ptr<orcus::spreadsheet::document> m_document;
    RegionalSettings m_regional;
};
