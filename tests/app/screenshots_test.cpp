#include "app/appfixture.h"

#include "app/demo.h"
#include "app/firststart.h"
#include "base/settings.h"
#include "app/stockactions.h"
#include "common/testsupport.h"

#include "bench/workstationengine.h"
#include "bench/rackgridmodel.h"
#include "bench/rackwatch.h"
#include "bench/ui/journal.h"
#include "bench/ui/rackgridview.h"
#include "bench/ui/unknowndevicespanel.h"
#include "reports/ui/modelstats.h"
#include "storage/stockhistory.h"
#include "storage/ui/tftests.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSpinBox>
#include <QTableView>
#include <QTabWidget>
#include <QToolButton>

// Pictures of every page for a person to look at (scripts/screenshots.sh runs
// it under Xvfb); not part of the normal run.
TEST_F(AppFixture, DISABLED_Screenshots)
{
    const QString folder = qEnvironmentVariable("ORVEK_SCREENSHOT_DIR", QDir::tempPath() + QStringLiteral("/orvek-shots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        TDM setup;
        QStringList ids;
        QString error;
        ASSERT_EQ(Demo::prepareDatabase(setup, &ids, &error), 1) << error.toStdString();
        // Tested stocks of March 2026 for the statistics by model.
        using stockhistory::Pass;
        const struct
        {
            const char* model;
            const char* id;
            QList<Pass> passes;
        } histories[] = {
            {"Демо-трекер", "352760050009001", {{2, true}}},
            {"Демо-трекер", "352760050009002", {{3, false}, {10, true}}},
            {"Демо-трекер", "352760050009003", {{4, true}, {12, true}}},
            {"Демо-трекер", "352760050009004", {{20, true}}},
            {"Т-7301", "352760050009101", {{5, true}}},
            {"Т-7301", "352760050009102", {{6, false}, {9, false}}},
            {"Т-7301", "352760050009103", {{15, true}}},
        };
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shots"));
            db.setDatabaseName(homeFile(QStringLiteral("orvek.db")));
            ASSERT_TRUE(db.open());
            for (const auto& h : histories)
                stockhistory::add(db, QString::fromUtf8(h.model), QString::fromLatin1(h.id), h.passes);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("shots"));
    }
    addModels({QStringLiteral("T-730x")});
    const QString home = QFileInfo(homeFile(QStringLiteral("x"))).absolutePath();
    ASSERT_TRUE(installDefaultPatterns(home, QStringLiteral(ORVEK_BIN_DIR)));
    ASSERT_TRUE(start());
    window->stockActions()->setChooser([] { return std::optional<int>(1); });
    window->show();

    auto shoot = [&](const QString& name) {
        // Time for the browser engine to paint a report.
        testsupport::waitUntil([] { return false; }, 1500);
        const QPixmap picture = window->grab();
        ASSERT_EQ(picture.size(), window->size()) << name.toStdString();
        ASSERT_TRUE(picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    };

    shoot(QStringLiteral("0-reports-empty"));
    window->btLoadReportTest->click();
    window->btReport->click();
    shoot(QStringLiteral("1-reports-general"));
    window->PageControl2->setCurrentIndex(1);
    shoot(QStringLiteral("1-reports-detail"));
    window->PageControl2->setCurrentIndex(3);
    window->SpeedButton1->click();
    shoot(QStringLiteral("2-reports-models"));
    window->ModelStats->cbPeriod->setChecked(true);
    window->ModelStats->edFrom->setDate(QDate(2026, 3, 1));
    window->ModelStats->edTo->setDate(QDate(2026, 3, 8));
    window->SpeedButton1->click();
    shoot(QStringLiteral("2-reports-models-period"));
    // A period without stocks: only the yield grid, which the period filters, goes empty.
    window->ModelStats->edFrom->setDate(QDate(2020, 1, 1));
    window->ModelStats->edTo->setDate(QDate(2020, 1, 31));
    window->SpeedButton1->click();
    shoot(QStringLiteral("2-reports-models-empty-period"));

    window->PageControl1->setCurrentWidget(window->TabSheet1);
    // The demo stock: whole identifiers in columns as wide as they need.
    window->btLoadTest->click();
    window->grid()->count(0, 1);
    window->grid()->count(0, 1);
    window->grid()->count(2, 3);
    window->activateWindow();
    window->sG->setFocus();
    window->sG->setCurrentIndex(window->grid()->index(0, 1));
    shoot(QStringLiteral("3-testing"));
    window->btNUStart->click();
    window->grid()->count(0, 1);
    window->grid()->count(1, 2);
    // The operator is on the phase buttons: the current cell shows its own colour.
    window->btNUStop->setFocus();
    shoot(QStringLiteral("4-testing-phase"));
    // A device quiet for longer than the limit, and one heard that no cell holds.
    window->StartPhaseClick(1);
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    window->rackWatch()->setClock([&now] { return now; });
    for (auto [row, col] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 3}})
        window->grid()->count(row, col);
    window->engine()->rackWatch()->deviceNotInGrid(QStringLiteral("352760059999999"));
    now += 130'000;
    window->grid()->count(0, 1);
    window->grid()->count(1, 2);
    window->grid()->count(2, 3);
    window->engine()->rackWatch()->deviceNotInGrid(QStringLiteral("352760059999999"));
    window->rackWatch()->tick();
    shoot(QStringLiteral("4-testing-silent-unknown"));
    // A long identifier among the unknown ones, the operator's choice on the first heard.
    window->UnknownPanel->lvUnknown->selectRow(0);
    window->engine()->rackWatch()->deviceNotInGrid(QStringLiteral("IMEI-352760059999999-ZAVODSKOY-0001"));
    window->engine()->rackWatch()->deviceNotInGrid(QStringLiteral("352760059999999"));
    window->engine()->rackWatch()->deviceNotInGrid(QStringLiteral("77"));
    window->rackWatch()->tick();
    shoot(QStringLiteral("4-testing-unknown-long"));
    window->StopPhaseClick(1);
    window->rackWatch()->setClock([] { return QDateTime::currentMSecsSinceEpoch(); });

    // "Тесты ПСИ": the stocks with regional dates, the devices and phases of the first.
    {
        TfTests browser(window->dm(), window.get(), Regional);
        browser.show();
        testsupport::waitUntil([] { return false; }, 300);
        const QPixmap picture = browser.grab();
        ASSERT_TRUE(picture.save(folder + QStringLiteral("/6-tests-browser.png")));
    }

    window->PageControl1->setCurrentWidget(window->TabSheet2);
    window->journal()->AddToLog(QStringLiteral("352760050001001 12.12.2025 10:00:01 Valid"), Qt::black);
    window->journal()->AddToLog(QStringLiteral("352760050001002 12.12.2025 10:00:02 NoFix"), Qt::red);
    window->journal()->addPlainLine(QStringLiteral("Пустой идентификатор"));
    shoot(QStringLiteral("5-journal"));
}
