#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// The browser panes of the reports page.
enum class ReportPaneId { W, WD, WT };

// Shows a written report file in its pane; empty when nothing shows reports.
using ShowReport = std::function<void(ReportPaneId pane, const QString& path)>;

// The report files in the RESULTS folder of the program folder.
namespace ReportFiles {

QString resultsFolder();

// A file name typed by the operator must name a file inside RESULTS: an empty
// name, "." and "..", '/', '\' and control characters are refused with a
// ReportError that names the file. Parts taken from the database pass through
// FileNames::safePart first.
void checkFileName(const QString& fileName);

// Writes the text followed by one CR LF in the code page to RESULTS/fileName,
// replacing a file of that name; creates RESULTS when missing. Returns the
// absolute path. Throws ReportError.
QString writeText(const QString& fileName, const QString& text, const QByteArray& codePage);

} // namespace ReportFiles

// Where the reports of one action go: the files written, in order, and the
// panes that show them.
class ReportOutput
{
public:
    explicit ReportOutput(ShowReport show = {}) : m_show(std::move(show)) {}

    void setShowReport(ShowReport show) { m_show = std::move(show); }

    // Writes the report and shows it in its pane.
    QString publish(const QString& fileName, const QString& text, const QByteArray& codePage, ReportPaneId pane);
    // Writes a file that no pane shows.
    QString write(const QString& fileName, const QString& text, const QByteArray& codePage);

    // Paths written since the last clearWritten(), in order.
    const QStringList& written() const { return m_written; }
    void clearWritten() { m_written.clear(); }

private:
    ShowReport m_show;
    QStringList m_written;
};
