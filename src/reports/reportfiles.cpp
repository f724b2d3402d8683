/*
 * Writes report files into the RESULTS folder and records them. ReportOutput::publish goes through
 * write to ReportFiles::writeText, which checks the name, creates the folder and saves through
 * QSaveFile. publish then hands the path to the pane callback, and ReportOutput keeps every path
 * written, in order.
 */
#include "reports/reportfiles.h"

#include "base/codepage.h"
#include "base/filenames.h"
#include "base/programfolder.h"
#include "reports/templates.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ReportFiles", text);
}

} // namespace

namespace ReportFiles {

QString resultsFolder()
{
    return ProgramFolder::filePath(QStringLiteral("RESULTS"));
}

void checkFileName(const QString& fileName)
{
    if (FileNames::isPlain(fileName))
        return;
    // Control characters are replaced with U+FFFD only in the copy shown in the message; the name
    // checked is not changed.
    QString shown = fileName;
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar(0xFFFD);
    }
    throw ReportError(tr("Недопустимое имя файла отчета \"%1\": имя не может быть пустым, \".\" или \"..\" "
                         "и содержать / \\ и управляющие символы. Отчет не записан.")
                          .arg(shown));
}

QString writeText(const QString& fileName, const QString& text, const QByteArray& codePage)
{
    checkFileName(fileName);
    const QString folder = resultsFolder();
    if (!QDir().mkpath(folder))
        throw ReportError(tr("Не удалось создать папку %1").arg(folder));
    const QString path = folder + QLatin1Char('/') + fileName;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier report of that name intact.
    QSaveFile file(path);
    QByteArray bytes = CodePage(codePage).encode(text);
    // The text is encoded before CR LF is appended, so the line end is always these two bytes,
    // whatever the code page.
    bytes.append("\r\n");
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw ReportError(tr("Не удалось записать файл отчета %1: %2").arg(path, file.errorString()));
    return path;
}

} // namespace ReportFiles

QString ReportOutput::publish(const QString& fileName, const QString& text, const QByteArray& codePage,
                              ReportPaneId pane)
{
    const QString path = write(fileName, text, codePage);
    // m_show is empty when nothing shows reports; the file is written and recorded either way.
    if (m_show)
        m_show(pane, path);
    return path;
}

QString ReportOutput::write(const QString& fileName, const QString& text, const QByteArray& codePage)
{
    const QString path = ReportFiles::writeText(fileName, text, codePage);
    m_written << path;
    return path;
}
