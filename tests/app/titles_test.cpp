#include "app/appidentity.h"
#include "storage/ui/connectiondialog.h"
#include "storage/datamodule.h"
#include "storage/ui/tftests.h"

#include <QApplication>
#include <QDialog>
#include <QWindow>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

// The window system adds the application's display name to every window
// title when one is set; the program sets none, so each dialog shows exactly
// its caption.
TEST(Titles, DialogsShowExactlyTheirCaptions)
{
    setApplicationIdentity();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("orvek-psi"));
    // Without a display name of its own the toolkit reports the program name.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());

    TDM dm;
    const struct
    {
        std::function<std::unique_ptr<QDialog>()> make;
        const char* caption;
    } cases[] = {
        {[&] { return std::make_unique<ConnectionDialog>(&dm); }, "Соединение"},
        {[&] { return std::make_unique<TfTests>(dm); }, "Тесты ПСИ"},
    };
    for (const auto& c : cases) {
        const auto dialog = c.make();
        dialog->show();
        QApplication::processEvents();
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.caption));
        ASSERT_TRUE(dialog->windowHandle());
        EXPECT_EQ(dialog->windowHandle()->title(), QString::fromUtf8(c.caption));
        dialog->hide();
    }
}
