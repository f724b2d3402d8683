#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// A report that cannot be built: missing template, bad pattern, refused file
// name, database or file error. text() is shown to the operator as it is.
class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString& text);
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};

// Section markers of the templates: HTML comments matched exactly.
namespace SectionMarkers {
inline const QString PageHeader = QStringLiteral("<!-- Page Header -->");
inline const QString PageHeaderEnd = QStringLiteral("<!-- End Page Header -->");
inline const QString TableHeader = QStringLiteral("<!-- Table header -->");
inline const QString TableHeaderEnd = QStringLiteral("<!-- End Table header -->");
inline const QString Header = QStringLiteral("<!-- Header -->");
inline const QString HeaderEnd = QStringLiteral("<!-- End Header -->");
inline const QString DataRow = QStringLiteral("<!-- Data row -->");
inline const QString DataRowEnd = QStringLiteral("<!-- End Data row -->");
inline const QString OkCell = QStringLiteral("<!-- OK cell -->");
inline const QString OkCellEnd = QStringLiteral("<!-- End OK cell -->");
inline const QString FailCell = QStringLiteral("<!-- Fail cell -->");
inline const QString FailCellEnd = QStringLiteral("<!-- End Fail cell -->");
inline const QString EmptyCell = QStringLiteral("<!-- Empty cell -->");
inline const QString EmptyCellEnd = QStringLiteral("<!-- End Empty cell -->");
inline const QString IdCell = QStringLiteral("<!-- ID cell -->");
inline const QString IdCellEnd = QStringLiteral("<!-- End ID cell -->");
inline const QString PageFooter = QStringLiteral("<!-- Page footer -->");
inline const QString PageFooterEnd = QStringLiteral("<!-- End Page footer -->");
inline const QString TraficCell = QStringLiteral("<!-- Trafic cell -->");
inline const QString TraficCellEnd = QStringLiteral("<!-- End Trafic cell -->");
} // namespace SectionMarkers

// Sections of a rack-grid template (report_patt.htm, report_patt_one_unit.htm).
struct GridSectionSet
{
    QString PageHeader;
    QString TableHeader;
    QString Header;
    QString OkCell;
    QString FailCell;
    QString EmptyCell;
    QString IdCell;
    QString PageFooter;
    QString TraficCell;
};

// Sections of a detail or traffic template.
struct RowSectionSet
{
    QString PageHeader;
    QString TableHeader;
    QString Header;
    QString DataRow;
    QString PageFooter;
};

using DetailSectionSet = RowSectionSet;
using TraficSectionSet = RowSectionSet;

// The process-wide section sets; every report loads its template again just
// before it is assembled, so an edited template takes effect at once.
extern GridSectionSet GridSections;
extern DetailSectionSet DetailSections;
extern TraficSectionSet TraficSections;

// Cuts the first section fenced by the two markers out of the working text and
// returns it. A non-empty section is removed from the text with its markers; a
// missing marker or an empty section leaves the text as it was.
QString CutSection(QString& Pattern, const QString& startMarker, const QString& endMarker);

// Reads a template as one text: 8-bit text in the code page, its lines joined
// with nothing between them. Throws ReportError when the file cannot be read.
QString readTemplateText(const QString& path, const QByteArray& codePage);

// Cuts the sections in their fixed order out of a joined template text.
GridSectionSet cutGridSections(QString Pattern);
RowSectionSet cutRowSections(QString Pattern);

// Path of a template in the PATTERNS folder of the program folder.
QString templatePath(const QString& fileName);

// Load a template from PATTERNS into its section set. Throw ReportError.
void LoadGridTemplate(const QString& fileName, const QByteArray& codePage);
void LoadDetailTemplate(const QString& fileName, const QByteArray& codePage);
void LoadTraficTemplate(const QString& fileName, const QByteArray& codePage);
