#if ORVEK_TEST_WIDGETS
#include "base/qttranslations.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <gtest/gtest.h>

// Logic tests run inside a core application (timers, socket notifiers, the
// event loop); window tests inside a widget application, offscreen unless the
// caller says otherwise.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
#if ORVEK_TEST_WIDGETS
    // Windows under test speak the workstation's language, Qt's dialogs included.
    installQtTranslations();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
