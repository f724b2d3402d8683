/*
 * Runs pdftotext on a PDF to get either its plain text or its words with page number and box
 * height, parsed from the -bbox output. When the tool fails or runs past 30 seconds, either helper
 * records a test failure and returns an empty result.
 */
#pragma once

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

// The text of a PDF as a PDF reader sees it.
inline QString pdfText(const QString& path)
{
    QProcess process;
    // "-" makes pdftotext write to standard output, which is read back as UTF-8.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << path.toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

#include <QList>
#include <QRegularExpression>

// One word of a PDF as pdftotext -bbox places it, in points.
struct PdfWord
{
    int page = 0;   // from 1
    QString text;
    double height = 0;
};

// The words of every page of a PDF with their boxes.
inline QList<PdfWord> pdfWords(const QString& path, int* pages = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                                                QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext -bbox failed on " << path.toStdString();
        return {};
    }
    const QString xhtml = QString::fromUtf8(process.readAllStandardOutput());
    // The first alternative marks each page start. Groups 1 to 4 are the word box (x and y
    // minimum, then x and y maximum) and group 5 is its text, taken as pdftotext wrote it.
    static const QRegularExpression tag(QStringLiteral(R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<PdfWord> words;
    int page = 0;
    // The page counter rises before that page's words, so the first page's words get 1, and words
    // before any page tag get 0.
    for (auto it = tag.globalMatch(xhtml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        // Height is yMax minus yMin. A word from yMin 100.5 to yMax 108 gets 7.5.
        words.append({page, m.captured(5), m.captured(4).toDouble() - m.captured(2).toDouble()});
    }
    if (pages)
        *pages = page;
    return words;
}
