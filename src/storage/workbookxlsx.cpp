/*
 * Implements Workbook for .xlsx files through Orcus. open first rejects a file larger than
 * MaxUnpackedBytes and one whose ZIP directory states sizes that ZipBounds turns down. Only then
 * does Orcus parse the whole workbook into a document kept for the object's life. Any exception
 * from parsing becomes the error text. cellText reads cells from that document's model context on
 * demand.
 */
#include "storage/workbookxlsx.h"

#include "storage/zipbounds.h"

#include <QFile>
#include <exception>
#include <ixion/address.hpp>
#include <ixion/cell_access.hpp>
#include <ixion/model_context.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>

namespace {

// The largest worksheet Excel itself allows.
constexpr orcus::spreadsheet::row_t MaxRows = 1048576;
constexpr orcus::spreadsheet::col_t MaxColumns = 16384;

} // namespace

XlsxWorkbook::XlsxWorkbook(std::unique_ptr<orcus::spreadsheet::document> document,
                           const RegionalSettings& regional)
    : m_document(std::move(document)), m_regional(regional)
{
}

XlsxWorkbook::~XlsxWorkbook() = default;

std::unique_ptr<Workbook> XlsxWorkbook::open(const QString& fileName, const RegionalSettings& regional,
                                             QString* error)
{
    // The archive's stated sizes are checked first: the reader believes them.
    QFile file(fileName);
    // The whole file is read into memory for the size check, so the file's own size is bounded by
    // the same limit first.
    if (file.size() > ZipBounds::MaxUnpackedBytes || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("файл не читается или слишком велик");
        return nullptr;
    }
    QString reason;
    if (!ZipBounds::sizesFit(file.readAll(), &reason)) {
        *error = QStringLiteral("файл поврежден или имеет неизвестный формат (%1)").arg(reason);
        return nullptr;
    }
    file.close();
    try {
        auto document = std::make_unique<orcus::spreadsheet::document>(
            orcus::spreadsheet::range_size_t{MaxRows, MaxColumns});
        orcus::spreadsheet::import_factory factory(*document);
        orcus::orcus_xlsx loader(&factory);
        loader.read_file(QFile::encodeName(fileName).toStdString());
        return std::unique_ptr<Workbook>(new XlsxWorkbook(std::move(document), regional));
    } catch (const std::exception& e) {
        *error = QStringLiteral("файл поврежден или имеет неизвестный формат (%1)").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        *error = QStringLiteral("файл поврежден или имеет неизвестный формат");
    }
    return nullptr;
}

int XlsxWorkbook::worksheetCount() const
{
    return int(m_document->get_sheet_count());
}

QString XlsxWorkbook::cellText(int sheet, int row, int column) const
{
    // Arguments are 1-based and ixion addresses are 0-based, so out-of-range values are turned
    // away before the shift. For example, (1, 2, 1) becomes sheet 0, row 1, column 0.
    if (sheet < 1 || sheet > worksheetCount() || row < 1 || row > MaxRows || column < 1 || column > MaxColumns)
        return {};
    try {
        const ixion::cell_access cell =
            m_document->get_model_context().get_cell_access(ixion::abs_address_t(sheet - 1, row - 1, column - 1));
        switch (cell.get_value_type()) {
        case ixion::cell_value_t::numeric:
            // Numbers go through WorkbookText::number so that both workbook formats give the same
            // text. Booleans come back as True or False, and any other value type as an empty
            // text.
            return WorkbookText::number(cell.get_numeric_value(), m_regional);
        case ixion::cell_value_t::string: {
            const std::string_view text = cell.get_string_value();
            return QString::fromUtf8(text.data(), qsizetype(text.size()));
        }
        case ixion::cell_value_t::boolean:
            return cell.get_boolean_value() ? QStringLiteral("True") : QStringLiteral("False");
        default:
            return {};
        }
    } catch (const std::exception&) {
        // A formula without a stored result has no value to show.
        return {};
    }
}
