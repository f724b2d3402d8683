/*
 * Loads report templates into the process-wide section sets. readTemplateText decodes a file from
 * PATTERNS in the code page with all CR and LF removed. cutGridSections or cutRowSections then cut
 * the sections out one after another with CutSection, and the Load functions store the result.
 * Each load replaces its whole set, so a section missing from the file becomes empty.
 */
#include "reports/templates.h"

#include "base/codepage.h"
#include "base/programfolder.h"

#include <QCoreApplication>
#include <QFile>

GridSectionSet GridSections;
DetailSectionSet DetailSections;
TraficSectionSet TraficSections;

ReportError::ReportError(const QString& text)
    : std::runtime_error(text.toStdString())
    , m_text(text)
{
}

QString CutSection(QString& Pattern, const QString& startMarker, const QString& endMarker)
{
    // Only the first start marker is used, and the end marker is searched for after it, so an end
    // marker earlier in the text is ignored.
    const qsizetype start = Pattern.indexOf(startMarker);
    if (start < 0)
        return {};
    const qsizetype contentStart = start + startMarker.size();
    const qsizetype end = Pattern.indexOf(endMarker, contentStart);
    if (end < 0)
        return {};
    const QString section = Pattern.mid(contentStart, end - contentStart);
    // Worked case: start at 10, start marker 20 characters long, end marker found at 40 and 24
    // characters long. contentStart is 30, the section is the 10 characters from 30, and 54
    // characters from 10 are removed.
    if (!section.isEmpty())
        Pattern.remove(start, end + endMarker.size() - start);
    return section;
}

QString readTemplateText(const QString& path, const QByteArray& codePage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ReportError(QCoreApplication::translate("Templates", "Не удалось открыть шаблон %1: %2")
                              .arg(path, file.errorString()));
    }
    // readAll gives no error result of its own, so the file's error state is checked after the
    // read.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw ReportError(QCoreApplication::translate("Templates", "Не удалось прочитать шаблон %1: %2")
                              .arg(path, file.errorString()));
    }
    // Lines are joined with nothing between them, whatever their line ends.
    bytes.removeIf([](char c) { return c == '\r' || c == '\n'; });
    return CodePage(codePage).decode(bytes);
}

// Pattern is taken by value, so cutting never changes the caller's text.
GridSectionSet cutGridSections(QString Pattern)
{
    using namespace SectionMarkers;
    GridSectionSet s;
    // The order matters: each cut removes text. A section whose markers lie inside an earlier one,
    // such as a table header inside the page header, stays part of that earlier section and is
    // returned empty on its own.
    s.PageHeader = CutSection(Pattern, PageHeader, PageHeaderEnd);
    s.TableHeader = CutSection(Pattern, TableHeader, TableHeaderEnd);
    s.Header = CutSection(Pattern, Header, HeaderEnd);
    s.OkCell = CutSection(Pattern, OkCell, OkCellEnd);
    s.FailCell = CutSection(Pattern, FailCell, FailCellEnd);
    s.EmptyCell = CutSection(Pattern, EmptyCell, EmptyCellEnd);
    s.IdCell = CutSection(Pattern, IdCell, IdCellEnd);
    s.PageFooter = CutSection(Pattern, PageFooter, PageFooterEnd);
    s.TraficCell = CutSection(Pattern, TraficCell, TraficCellEnd);
    return s;
}

RowSectionSet cutRowSections(QString Pattern)
{
    using namespace SectionMarkers;
    RowSectionSet s;
    s.PageHeader = CutSection(Pattern, PageHeader, PageHeaderEnd);
    s.TableHeader = CutSection(Pattern, TableHeader, TableHeaderEnd);
    s.Header = CutSection(Pattern, Header, HeaderEnd);
    s.DataRow = CutSection(Pattern, DataRow, DataRowEnd);
    s.PageFooter = CutSection(Pattern, PageFooter, PageFooterEnd);
    return s;
}

QString templatePath(const QString& fileName)
{
    return ProgramFolder::filePath(QStringLiteral("PATTERNS/") + fileName);
}

void LoadGridTemplate(const QString& fileName, const QByteArray& codePage)
{
    // The set is assigned only after the read and the cuts have succeeded, so a read failure
    // leaves the previous set in place.
    GridSections = cutGridSections(readTemplateText(templatePath(fileName), codePage));
}

void LoadDetailTemplate(const QString& fileName, const QByteArray& codePage)
{
    DetailSections = cutRowSections(readTemplateText(templatePath(fileName), codePage));
}

void LoadTraficTemplate(const QString& fileName, const QByteArray& codePage)
{
    TraficSections = cutRowSections(readTemplateText(templatePath(fileName), codePage));
}
