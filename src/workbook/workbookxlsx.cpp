/*
 * Reads a .xlsx workbook out of its zip package on demand. open follows the package relationships
 * to the workbook part. readWorkbook then collects the worksheet, shared-string and style parts
 * and lists the worksheets in workbook order. loadWorksheet parses one worksheet into a hash from
 * packed row and column to cell text and caches it; along the way it reads the styles, and the
 * shared strings on the first shared-string cell, once each. cellText answers every later lookup
 * from those cached hashes.
 */
#include "workbook/workbookxlsx.h"

#include "base/datetime.h"
#include "workbook/workbook.h"
#include "workbook/xlsxpackage.h"

#include <QDateTime>
#include <QXmlStreamReader>

namespace {

using XlsxNumberFormat::Kind;

// Upper bounds of a cell reference; parseReference refuses any row or column past them.
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;
// Days from the 1904 date system's start to the 1900 system's.
constexpr double Days1904 = 1462;

// Packs row and column into one hash key: row 12, column 2 gives (12 << 32) | 2, so cells with
// non-negative row and column never share a key.
quint64 cellKey(int row, int column)
{
    return (quint64(row) << 32) | quint64(column);
}

bool isElement(const QXmlStreamReader& xml, const char* name)
{
    return xml.isStartElement() && xml.name() == QLatin1String(name);
}

// The relationship id of an element (r:id, whatever the prefix).
QString relationshipId(const QXmlStreamAttributes& attributes)
{
    // Matches any attribute named id that carries a namespace, so r:id is found whatever prefix
    // the document binds; an unqualified id is ignored.
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
            return a.value().toString();
    }
    return {};
}

bool isTrue(QStringView value)
{
    return value == QLatin1String("1") || value == QLatin1String("true");
}

// The text of a string item (<si> or <is>): plain or in runs, without the
// phonetic hints. The reader stands on the item's start and ends on its end.
QString stringItem(QXmlStreamReader& xml)
{
    QString text;
    const QString item = xml.name().toString();
    // Concatenates every <t> in the item, whether directly inside it or inside <r> runs, and skips
    // each <rPh> whole so phonetic text is not added.
    while (!xml.atEnd()) {
        xml.readNext();
        if (isElement(xml, "rPh"))
            xml.skipCurrentElement();
        else if (isElement(xml, "t"))
            text += xml.readElementText();
        else if (xml.isEndElement() && xml.name() == item)
            break;
    }
    return text;
}

// "B12" -> row 12, column 2; false when the reference is not a cell's.
bool parseReference(QStringView ref, int* row, int* column)
{
    int col = 0;
    qsizetype i = 0;
    // Letters count in base 26 with A=1: "AB" gives 1*26+2 = 28. Stopping as soon as the column
    // passes MaxColumns keeps a long run of letters from overflowing.
    for (; i < ref.size() && ref[i].isLetter(); ++i) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > MaxColumns)
            return false;
    }
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    // A reference needs at least one letter and a row number in range, so "12" or "B0" is refused.
    if (i == 0 || !ok || r < 1 || r > MaxRows)
        return false;
    *row = r;
    *column = col;
    return true;
}

} // namespace

XlsxWorkbook::XlsxWorkbook(std::unique_ptr<XlsxPackage> package, const RegionalSettings& regional)
    : m_package(std::move(package)), m_regional(regional)
{
}

XlsxWorkbook::~XlsxWorkbook() = default;

std::unique_ptr<Workbook> XlsxWorkbook::open(const QString& fileName, const RegionalSettings& regional,
                                             QString* error)
{
    std::unique_ptr<XlsxPackage> package = XlsxPackage::open(fileName, error);
    if (!package)
        return nullptr;
    // The object is built before any part is read because readWorkbook fills its members; on
    // failure the unique_ptr frees it together with the package.
    std::unique_ptr<XlsxWorkbook> book(new XlsxWorkbook(std::move(package), regional));
    if (!book->readWorkbook(error))
        return nullptr;
    return book;
}

bool XlsxWorkbook::readWorkbook(QString* error)
{
    QList<XlsxPackage::Relationship> rels;
    if (!m_package->relationships(QString(), &rels, error))
        return false;
    QString workbookPart;
    // The package-level relationships point at the workbook part; if several do, the last one
    // wins, and none means the package is not a workbook.
    for (const XlsxPackage::Relationship& rel : std::as_const(rels)) {
        if (relationshipKind(rel.type) == QLatin1String("officeDocument"))
            workbookPart = rel.target;
    }
    if (workbookPart.isEmpty()) {
        *error = WorkbookText::damaged();
        return false;
    }
    if (!m_package->relationships(workbookPart, &rels, error))
        return false;
    QHash<QString, QString> worksheetParts;   // relationship id -> part
    for (const XlsxPackage::Relationship& rel : std::as_const(rels)) {
        const QString kind = relationshipKind(rel.type);
        if (kind == QLatin1String("worksheet"))
            worksheetParts.insert(rel.id, rel.target);
        else if (kind == QLatin1String("sharedStrings"))
            m_sharedStringsPart = rel.target;
        else if (kind == QLatin1String("styles"))
            m_stylesPart = rel.target;
    }

    QByteArray bytes;
    if (!m_package->readPart(workbookPart, &bytes, error))
        return false;
    // The sheets in their order; chart sheets are no worksheets and are left out.
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (isElement(xml, "workbookPr")) {
            m_date1904 = isTrue(xml.attributes().value(QLatin1String("date1904")));
        } else if (isElement(xml, "sheet")) {
            // A sheet whose relationship id has no worksheet target, such as a chart sheet, gets
            // no number, so worksheet numbers count worksheets only.
            const QString part = worksheetParts.value(relationshipId(xml.attributes()));
            if (!part.isEmpty())
                m_sheetParts << part;
        }
    }
    if (xml.hasError()) {
        *error = WorkbookText::damaged(workbookPart);
        return false;
    }
    return true;
}

int XlsxWorkbook::worksheetCount() const
{
    return int(m_sheetParts.size());
}

bool XlsxWorkbook::loadWorksheet(int sheet, QString* error) const
{
    // A cached worksheet is returned without rereading; a failed read caches nothing, so the next
    // call tries again.
    if (m_sheets.contains(sheet))
        return true;
    if (sheet < 1 || sheet > worksheetCount()) {
        *error = QStringLiteral("в книге нет листа %1").arg(sheet);
        return false;
    }
    Cells cells;
    if (!readWorksheet(m_sheetParts[sheet - 1], &cells, error))
        return false;
    m_sheets.insert(sheet, std::move(cells));
    return true;
}

QString XlsxWorkbook::cellText(int sheet, int row, int column) const
{
    QString ignored;
    // Load errors are dropped here: a sheet that cannot be read looks like a sheet of empty cells.
    if (!loadWorksheet(sheet, &ignored))
        return {};
    return m_sheets.value(sheet).value(cellKey(row, column));
}

bool XlsxWorkbook::loadSharedStrings(QString* error) const
{
    // The flag is set only after a successful read, so a failure is retried on the next
    // shared-string cell.
    if (m_sharedStringsRead)
        return true;
    QStringList strings;
    if (!m_sharedStringsPart.isEmpty()) {
        QByteArray bytes;
        if (!m_package->readPart(m_sharedStringsPart, &bytes, error))
            return false;
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) {
            xml.readNext();
            // Shared strings are indexed by their order in the part, so each <si> is appended even
            // when its text is empty.
            if (isElement(xml, "si"))
                strings << stringItem(xml);
        }
        if (xml.hasError()) {
            *error = WorkbookText::damaged(m_sharedStringsPart);
            return false;
        }
    }
    m_sharedStrings = std::move(strings);
    m_sharedStringsRead = true;
    return true;
}

bool XlsxWorkbook::loadStyles(QString* error) const
{
    if (m_stylesRead)
        return true;
    QList<Kind> kinds;
    if (!m_stylesPart.isEmpty()) {
        QByteArray bytes;
        if (!m_package->readPart(m_stylesPart, &bytes, error))
            return false;
        QHash<int, Kind> custom;
        bool inCellFormats = false;
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) {
            xml.readNext();
            // An xf sees only the custom formats read before it; an id without a custom format
            // falls back to the built-in table.
            if (isElement(xml, "numFmt")) {
                const QXmlStreamAttributes a = xml.attributes();
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                              XlsxNumberFormat::codeKind(a.value(QLatin1String("formatCode")).toString()));
            } else if (xml.name() == QLatin1String("cellXfs")) {
                // Both the start and the end tag of cellXfs pass here, setting and then clearing
                // the flag, so xf elements in cellStyleXfs are not counted.
                inCellFormats = xml.isStartElement();
            } else if (inCellFormats && isElement(xml, "xf")) {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                // The position in kinds is the xf index that a cell's s attribute refers to.
                kinds << custom.value(id, XlsxNumberFormat::builtinKind(id));
            }
        }
        if (xml.hasError()) {
            *error = WorkbookText::damaged(m_stylesPart);
            return false;
        }
    }
    m_styleKinds = std::move(kinds);
    m_stylesRead = true;
    return true;
}

QString XlsxWorkbook::numberText(const QString& value, int style) const
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return value;
    // An unknown style index, including s = 0 when the workbook has no styles, counts as a plain
    // number.
    const Kind kind = m_styleKinds.value(style, Kind::Number);
    if (kind == Kind::Number)
        return WorkbookText::number(number, m_regional);
    // Example: serial 0 in the 1904 system becomes 1462, the same day counted in the 1900 system.
    const double days = m_date1904 ? number + Days1904 : number;
    QDate date;
    QTime time;
    // A serial that toDateAndTime cannot convert is still shown, as a number.
    if (!DateTimeText::toDateAndTime(days, &date, &time))
        return WorkbookText::number(number, m_regional);
    // As the .xls reader gives them: a time alone, a date alone, or both.
    switch (kind) {
    case Kind::Time:
        return DateTimeText::formatWindows(m_regional.longTimeFormat, QDateTime(QDate(1899, 12, 30), time));
    case Kind::Date:
        return DateTimeText::dateTimeText(QDateTime(date, QTime(0, 0)), m_regional);
    default:
        return DateTimeText::dateTimeText(QDateTime(date, time), m_regional);
    }
}

bool XlsxWorkbook::readWorksheet(const QString& part, Cells* cells, QString* error) const
{
    QByteArray bytes;
    if (!m_package->readPart(part, &bytes, error) || !loadStyles(error))
        return false;
    QXmlStreamReader xml(bytes);
    int row = 0;
    int column = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (isElement(xml, "row")) {
            const int r = xml.attributes().value(QLatin1String("r")).toInt();
            // A row without an r attribute follows the previous one; the column counter restarts
            // for each row.
            row = r > 0 ? r : row + 1;
            column = 0;
            continue;
        }
        if (!isElement(xml, "c"))
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        int r = row;
        // Without an r attribute a cell takes the next column of the current row, so cells that
        // omit references still land in order.
        int c = column + 1;
        const QStringView ref = a.value(QLatin1String("r"));
        if (!ref.isEmpty() && !parseReference(ref, &r, &c)) {
            *error = QStringLiteral("часть %1: неверная ссылка на ячейку \"%2\"").arg(part, ref.toString());
            return false;
        }
        column = c;
        const QString type = a.value(QLatin1String("t")).toString();
        const int style = a.value(QLatin1String("s")).toInt();
        QString value;
        bool inlineText = false;
        // Reads the cell's children up to its own end tag; a formula is skipped so only the cached
        // value in <v> remains.
        while (!xml.atEnd()) {
            xml.readNext();
            if (isElement(xml, "v")) {
                value = xml.readElementText();
            } else if (isElement(xml, "is")) {
                value = stringItem(xml);
                inlineText = true;
            } else if (isElement(xml, "f")) {
                xml.skipCurrentElement();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
                break;
            }
        }
        QString text;
        if (type == QLatin1String("s")) {
            if (!loadSharedStrings(error))
                return false;
            bool ok = false;
            const int index = value.toInt(&ok);
            // A bad or out-of-range index gives empty text, which is then not stored.
            text = ok ? m_sharedStrings.value(index) : QString();
        } else if (type == QLatin1String("inlineStr") || inlineText || type == QLatin1String("str")
                   || type == QLatin1String("e")) {
            text = value;
        } else if (type == QLatin1String("b")) {
            text = value.isEmpty() ? QString() : isTrue(value) ? QStringLiteral("True") : QStringLiteral("False");
        } else if (type == QLatin1String("d")) {
            const QDateTime when = QDateTime::fromString(value, Qt::ISODateWithMs);
            text = when.isValid() ? DateTimeText::dateTimeText(when, m_regional) : value;
        } else if (!value.isEmpty()) {
            text = numberText(value, style);
        }
        // Only non-empty texts are stored; cellText gives an empty string for every missing key.
        if (!text.isEmpty())
            cells->insert(cellKey(r, c), text);
    }
    if (xml.hasError()) {
        *error = WorkbookText::damaged(part);
        return false;
    }
    return true;
}
