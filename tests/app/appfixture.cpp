/*
 * Gives each test a fresh temporary program folder and resets the prompt counter, the operator
 * messages and the settings; the data module and the window are built only when start is called.
 * TearDown drops the window before the data module, because the window was built on *dm.
 */
#include "app/appfixture.h"

#include "base/settings.h"
#include "base/programfolder.h"
#include "common/testsupport.h"

void AppFixture::SetUp()
{
    m_home = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_home->isValid());
    ProgramFolder::set(m_home->path());
    promptCalls = 0;
    onPrompt = nullptr;
    messages.clear();
    Settings = TSettings{};
}

void AppFixture::TearDown()
{
    window.reset();
    dm.reset();
}

void AppFixture::writeIni(const QByteArray& text)
{
    testsupport::writeFileBytes(homeFile(QStringLiteral("orvekm.ini")), text);
}

void AppFixture::addModels(const QStringList& names)
{
    TDM setup;
    setup.setProvider(QString());
    ASSERT_TRUE(setup.open()) << setup.lastError().toStdString();
    for (const QString& name : names)
        ASSERT_NE(setup.addModel(name), 0) << setup.lastError().toStdString();
    setup.close();
}

bool AppFixture::start(TfMain::StartOverrides overrides)
{
    dm = std::make_unique<TDM>();
    window = std::make_unique<TfMain>(*dm);
    window->setStartOverrides(overrides);
    // Each call of the connection prompt is counted. It returns onPrompt's answer for the test's
    // data module, or false when onPrompt is not set.
    window->setConnectionPrompt([this] {
        ++promptCalls;
        return onPrompt ? onPrompt(*dm) : false;
    });
    return window->FormCreate();
}
