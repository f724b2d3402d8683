#pragma once

#include <QPageLayout>
#include <QString>
#include <functional>
#include <optional>

class QWebEnginePage;

// Puts a report page on paper the same way in the report panes and in
// orvek-pdf: the engine lays the page out for print media, as text and lines;
// a page wider than the sheet is scaled down to the sheet's width, but its
// text no smaller than about 7 pt: a table still too wide is laid across
// pages by groups of columns, so every column of every report reaches the
// paper readable. Each table's heading row is repeated on every page.
namespace PagePrint {

// Call before the engine's first use: Chromium refuses to start its sandbox as
// root (as CI runs), and shares GL contexts with the widgets.
void prepareEngine();

// The sheet of "Сохранить PDF" and orvek-pdf: A4 landscape, 10 mm margins
// (the rack-grid report is wider than it is long).
QPageLayout sheetLayout();

// Lays the loaded page out for print on the layout's printable width as
// above, then calls done (on the page's thread, once).
void fitToSheet(QWebEnginePage* page, const QPageLayout& layout, std::function<void()> done);

// Writes the PDF of the loaded page to path, fitted to the layout; done(ok)
// once the file is written or has failed. The PDF gets the permissions of
// the file shown (the report beside it), not the engine's owner-only ones.
void writePdf(QWebEnginePage* page, const QString& path, const QPageLayout& layout,
              std::function<void(bool ok)> done);

// Hands a PDF as it is to the print queue of the system's print service
// (CUPS, loaded when there), so the printer gets text and lines. Answers
// nullopt when there is no such service here (the caller prints otherwise),
// else whether the queue took the job.
std::optional<bool> spoolPdf(const QString& printerName, const QByteArray& pdf, const QString& title, int copies);

// The PDF beside a report: its folder and name with ".pdf".
QString pdfPathFor(const QString& reportPath);

} // namespace PagePrint
