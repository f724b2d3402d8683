#pragma once

#include <QPageLayout>
#include <QString>
#include <functional>
#include <optional>

class QWebEnginePage;

// Puts a report page on paper the same way in the report panes and in
// orvek-pdf: the engine lays the page out for print media, as text and lines;
// a page wider than the sheet is first scaled down to the sheet's width, so
// every column of every report reaches the paper.
namespace PagePrint {

// Call before the engine's first use: Chromium refuses to start its sandbox as
// root (as CI runs), and shares GL contexts with the widgets.
void prepareEngine();

// The sheet of "Сохранить PDF" and orvek-pdf: A4 landscape, 10 mm margins
// (the rack-grid report is wider than it is long).
QPageLayout sheetLayout();

// Scales the loaded page for print so its widest content fits the printable
// width of the layout, then calls done (on the page's thread, once).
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
