#include "app/appfixture.h"

#include "app/demo.h"
#include "app/firststart.h"
#include "app/settings.h"
#include "app/stockactions.h"
#include "common/testsupport.h"

#include "bench/ui/journal.h"
#include "bench/rackgridmodel.h"
#include "bench/rackgridview.h"
#include "storage/tftests.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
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
    window->btNUStop->click();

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
