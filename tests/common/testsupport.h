#pragma once

#include "base/operatormessage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace testsupport {

// Path of a file under tests/fixtures.
QString fixturePath(const QString& name);

// Whole contents of a file, or an empty array when it cannot be read.
QByteArray readFileBytes(const QString& path);

// Writes bytes to a file, creating its folder; fails the test when it cannot.
void writeFileBytes(const QString& path, const QByteArray& bytes);

// Runs the event loop until the condition holds or the time runs out; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Catches what the program tells the operator while it lives, instead of showing it.
class OperatorMessages final
{
public:
    OperatorMessages();
    ~OperatorMessages();
    OperatorMessages(const OperatorMessages&) = delete;
    OperatorMessages& operator=(const OperatorMessages&) = delete;

    QStringList texts;
    QList<OperatorMessage::Kind> kinds;   // one per text

private:
    OperatorMessage::Channel m_previous;
};

} // namespace testsupport
