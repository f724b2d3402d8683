// The workbook readers: any bytes as a workbook (.xls or .xlsx, told by the
// first bytes), the cells an import reads. FreeXL has faults of its own with
// cut .xls files (fuzz/freexl/README.md), so .xls input is tried only when
// ORVEK_FUZZ_XLS=1 is set.
#include "workbook/workbook.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const RegionalSettings regional = RegionalSettings::russian();
    static const bool xls = std::getenv("ORVEK_FUZZ_XLS") && std::strcmp(std::getenv("ORVEK_FUZZ_XLS"), "1") == 0;
    if (!xls && size >= 4 && std::memcmp(data, "\xD0\xCF\x11\xE0", 4) == 0)
        return 0;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QString error;
    const std::unique_ptr<Workbook> book = Workbook::open(path, regional, &error);
    if (!book)
        return 0;
    for (int sheet = 1; sheet <= std::min(book->worksheetCount(), 4); ++sheet)
        for (int row = 1; row <= 40; ++row)
            for (int column = 1; column <= 8; ++column)
                (void)book->cellText(sheet, row, column);
    return 0;
}
