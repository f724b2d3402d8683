/*
 * Picks the reader for a workbook file by its first bytes. It gives back null with a reason when
 * the file is missing, cannot be opened, is in neither format or is rejected by that reader. Also
 * holds the shared texts for cell numbers and damaged files.
 */
#include "workbook/workbook.h"

#include "base/numbertext.h"
#include "workbook/workbookxls.h"
#include "workbook/workbookxlsx.h"

#include <QFile>
#include <QFileInfo>

Workbook::~Workbook() = default;

// The base version reports success, for readers that do not override it.
bool Workbook::loadWorksheet(int, QString*) const
{
    return true;
}

std::unique_ptr<Workbook> Workbook::open(const QString& fileName, const RegionalSettings& regional,
                                         QString* error)
{
    QString reason;
    std::unique_ptr<Workbook> book;
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile()) {
        reason = QStringLiteral("файл не найден");
    } else if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("файл не открывается: ") + file.errorString();
    } else {
        // A compound document (.xls) and a zip package (.xlsx) have fixed first bytes.
        const QByteArray head = file.read(8);
        file.close();
        if (head == QByteArray::fromHex("d0cf11e0a1b11ae1"))
            book = XlsWorkbook::open(fileName, regional, &reason);
        else if (head.startsWith("PK\x03\x04"))
            book = XlsxWorkbook::open(fileName, regional, &reason);
        else
            reason = WorkbookText::damaged();
    }
    // error may be null; the reason is then dropped.
    if (!book && error)
        *error = reason;
    return book;
}

QString WorkbookText::damaged(const QString& part)
{
    const QString text = QStringLiteral("файл поврежден или не является книгой Excel (.xls или .xlsx)");
    // With a part name, the general text is followed by the name of the damaged part.
    return part.isEmpty() ? text : text + QStringLiteral(": повреждена часть %1").arg(part);
}

QString WorkbookText::number(double value, const RegionalSettings& regional)
{
    return NumberText::general(value, regional, 15);
}
