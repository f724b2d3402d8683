#include "app/appfixture.h"

#include "bench/journal.h"
#include "bench/rackgridmodel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

// Pictures of every page for a person to look at (scripts/screenshots.sh runs
// it under Xvfb); not part of the normal run.
TEST_F(AppFixture, DISABLED_Screenshots)
{
    const QString folder = qEnvironmentVariable("ORVEK_SCREENSHOT_DIR", QDir::tempPath() + QStringLiteral("/orvek-shots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    addModels({QStringLiteral("Демо-трекер"), QStringLiteral("T-730x")});
    ASSERT_TRUE(start());
    window->show();

    auto shoot = [&](const QString& name) {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        const QPixmap picture = window->grab();
        ASSERT_EQ(picture.size(), window->size()) << name.toStdString();
        ASSERT_TRUE(picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    };

    shoot(QStringLiteral("1-reports-general"));
    window->PageControl2->setCurrentIndex(3);
    shoot(QStringLiteral("2-reports-models"));

    window->PageControl1->setCurrentWidget(window->TabSheet1);
    window->edRows->setValue(4);
    window->edCols->setValue(5);
    window->btPlaceAll->click();
    window->grid()->count(0, 1);
    window->grid()->count(0, 1);
    window->grid()->count(2, 3);
    shoot(QStringLiteral("3-testing"));
    window->btNUStart->setEnabled(true);
    window->btNUStart->click();
    shoot(QStringLiteral("4-testing-phase"));
    window->btNUStop->click();

    window->PageControl1->setCurrentWidget(window->TabSheet2);
    window->journal()->AddToLog(QStringLiteral("352760050001001 12.12.2025 10:00:01 Valid"), Qt::black);
    window->journal()->AddToLog(QStringLiteral("352760050001002 12.12.2025 10:00:02 NoFix"), Qt::red);
    window->journal()->addPlainLine(QStringLiteral("Пустой идентификатор"));
    shoot(QStringLiteral("5-journal"));
}
