#pragma once

#include "workbook/workbook.h"

// A .xls workbook read with FreeXL; the whole file is parsed when opened.
class XlsWorkbook final : public Workbook
{
public:
    ~XlsWorkbook() override;

    static std::unique_ptr<Workbook> open(const QString& fileName, const RegionalSettings& regional,
                                          QString* error);

    int worksheetCount() const override;
    QString cellText(int sheet, int row, int column) const override;

private:
    XlsWorkbook(const void* handle, int sheets, const RegionalSettings& regional);

    const void* m_handle;
    int m_sheets;
    RegionalSettings m_regional;
    // FreeXL reads cells of one selected worksheet at a time.
    mutable int m_selected = -1;
};
