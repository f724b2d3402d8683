#include "workbook/workbookxls.h"

#include "base/datetime.h"
#include "workbook/workbook.h"

#include <QDateTime>
#include <QFile>
#include <freexl.h>

namespace {

// Maps a FreeXL error code to the reason shown to the user; any code not listed here is reported
// as a damaged workbook.
QString freexlReason(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("файл не найден");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("недостаточно памяти");
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
        return QStringLiteral("неподдерживаемая кодировка текста");
    default:
        return WorkbookText::damaged();
    }
}

// FreeXL hands dates and times over as text; this parses that text and rewrites it in regional
// form, or returns it unchanged when it does not parse. A time alone is formatted on a fixed date,
// and a date without a time part is retried as midnight.
QString dateText(const char* text, int type, const RegionalSettings& regional)
{
    const QString value = QString::fromUtf8(text);
    if (type == FREEXL_CELL_TIME) {
        const QTime time = QTime::fromString(value, QStringLiteral("HH:mm:ss"));
        return time.isValid() ? DateTimeText::formatWindows(regional.longTimeFormat, QDateTime(QDate(1899, 12, 30), time))
                              : value;
    }
    QDateTime dateTime = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dateTime.isValid())
        dateTime = QDateTime(QDate::fromString(value, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    return dateTime.isValid() ? DateTimeText::dateTimeText(dateTime, regional) : value;
}

} // namespace

XlsWorkbook::XlsWorkbook(const void* handle, int sheets, const RegionalSettings& regional)
    : m_handle(handle), m_sheets(sheets), m_regional(regional)
{
}

XlsWorkbook::~XlsWorkbook()
{
    freexl_close(m_handle);
}

std::unique_ptr<Workbook> XlsWorkbook::open(const QString& fileName, const RegionalSettings& regional,
                                            QString* error)
{
    const void* handle = nullptr;
    int code = freexl_open(QFile::encodeName(fileName).constData(), &handle);
    if (code != FREEXL_OK) {
        // A handle left behind by a failed open is closed here before the reason is returned.
        if (handle)
            freexl_close(handle);
        *error = freexlReason(code);
        return nullptr;
    }
    unsigned int value = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK && value == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(handle);
        *error = QStringLiteral("книга защищена паролем");
        return nullptr;
    }
    code = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &value);
    if (code != FREEXL_OK) {
        freexl_close(handle);
        *error = freexlReason(code);
        return nullptr;
    }
    return std::unique_ptr<Workbook>(new XlsWorkbook(handle, int(value), regional));
}

int XlsWorkbook::worksheetCount() const
{
    return m_sheets;
}

QString XlsWorkbook::cellText(int sheet, int row, int column) const
{
    if (sheet < 1 || sheet > m_sheets || row < 1 || column < 1)
        return {};
    // The selection is remembered in m_selected, so consecutive reads from one sheet select it
    // only once.
    if (m_selected != sheet) {
        if (freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(sheet - 1)) != FREEXL_OK)
            return {};
        m_selected = sheet;
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(m_handle, &rows, &columns) != FREEXL_OK
        || unsigned(row) > rows || unsigned(column) > columns)
        return {};
    FreeXL_CellValue cell;
    if (freexl_get_cell_value(m_handle, unsigned(row - 1), static_cast<unsigned short>(column - 1), &cell) != FREEXL_OK)
        return {};
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return WorkbookText::number(cell.value.double_value, m_regional);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        return QString::fromUtf8(cell.value.text_value);
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return dateText(cell.value.text_value, cell.type, m_regional);
    default:
        return {};
    }
}
