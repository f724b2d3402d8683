/*
 * Each report test gets its own temporary folder as the program folder and a data module opened
 * fresh inside it. The helpers build on that: they run SQL on the module's database, write
 * templates into PATTERNS, and read back what the reports wrote into RESULTS. One of them builds a
 * report context with fixed regional settings. SetUp must run first, because every helper uses dir
 * or dm.
 */
#pragma once

#include "base/codepage.h"
#include "base/programfolder.h"
#include "common/testsupport.h"
#include "reports/reportcontext.h"
#include "reports/reportfiles.h"
#include "storage/datamodule.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// A data module on a fresh embedded database in a temporary program folder,
// with helpers for templates, statements and the files the reports write.
class ReportsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The folder is set before the module is built, so whatever the module opens relative to
        // the program folder lands in the temporary directory.
        ProgramFolder::set(dir.path());
        dm = std::make_unique<TDM>();
        // A failed open ends only SetUp. Derived fixtures must check HasFatalFailure before they
        // use dm.
        ASSERT_TRUE(dm->open()) << dm->lastError().toStdString();
    }

    static QString u(const char* text) { return QString::fromUtf8(text); }

    void exec(const QString& sql)
    {
        QSqlQuery query(dm->DB);
        // ASSERT inside this void helper returns only from exec, not from the test. On failure it
        // reports the statement and the driver's error text.
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // A template in PATTERNS, CP1251 with CR LF after every marker pair.
    void writeTemplate(const QString& name, const QString& text)
    {
        QString withLines = text;
        // Every closing "-->" gets CR LF after it. For example, "<!-- A -->x<!-- End A -->" is
        // written as "<!-- A -->\r\nx<!-- End A -->\r\n" before encoding.
        withLines.replace(QStringLiteral("-->"), QStringLiteral("-->\r\n"));
        testsupport::writeFileBytes(dir.filePath(QStringLiteral("PATTERNS/") + name), cp1251.encode(withLines));
    }

    // The shipped templates of the source tree.
    void copyShippedTemplates()
    {
        const QDir source(QStringLiteral(ORVEK_SOURCE_DIR) + QStringLiteral("/PATTERNS"));
        for (const QString& name : source.entryList(QDir::Files))
            testsupport::writeFileBytes(dir.filePath(QStringLiteral("PATTERNS/") + name),
                                        testsupport::readFileBytes(source.filePath(name)));
    }

    QString resultPath(const QString& name) const { return dir.filePath(QStringLiteral("RESULTS/") + name); }
    QByteArray result(const QString& name) const { return testsupport::readFileBytes(resultPath(name)); }
    QStringList resultFiles() const
    {
        // Hidden files are listed too, and the list is sorted by name, so tests can compare it
        // with a fixed list.
        return QDir(dir.filePath(QStringLiteral("RESULTS"))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QByteArray bytes(const QString& text) const { return cp1251.encode(text); }

    ReportContext context() const
    {
        ReportContext ctx;
        // Fixed separators and code page let tests write their expected bytes against known
        // values.
        ctx.regional.decimalSeparator = QLatin1Char(',');
        ctx.regional.timeSeparator = QLatin1Char(':');
        ctx.regional.codePage = "CP1251";
        return ctx;
    }

    // Records which file went to which pane.
    ShowReport recorder()
    {
        // The lambda captures this, so the function must not be kept past the fixture's life.
        return [this](ReportPaneId pane, const QString& path) { shown << qMakePair(pane, path); };
    }

    QTemporaryDir dir;
    CodePage cp1251{"CP1251"};
    std::unique_ptr<TDM> dm;
    QList<QPair<ReportPaneId, QString>> shown;
    testsupport::OperatorMessages operatorMessages;
};
