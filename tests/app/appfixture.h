#pragma once

#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "storage/datamodule.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A program folder in a temporary directory with its own orvekm.ini and
// embedded database, and the main window started on it.
class AppFixture : public ::testing::Test
{
protected:
    // Each call gives a fresh program folder (tests that loop over cases call
    // TearDown and SetUp between them).
    void SetUp() override;
    void TearDown() override;

    QString homeFile(const QString& name) const { return m_home->filePath(name); }
    void writeIni(const QByteArray& text);
    // Models added to the embedded database of the folder before start-up.
    void addModels(const QStringList& names);

    // Creates the data module and the window and runs FormCreate.
    bool start(TfMain::StartOverrides overrides = {});

    template <typename T>
    T* control(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    // Calls of the connection dialog; the prompt runs `onPrompt` when set,
    // else it cancels.
    int promptCalls = 0;
    std::function<bool(TDM&)> onPrompt;
    testsupport::OperatorMessages operatorMessages;
    QStringList& messages = operatorMessages.texts;

    std::unique_ptr<TDM> dm;
    std::unique_ptr<TfMain> window;

private:
    std::unique_ptr<QTemporaryDir> m_home;
};
