/*
 * Helpers shared by the tests: fixture paths built from a compile-time folder, whole-file reads
 * and writes, an event-loop wait on a condition, and a catcher that swaps in its own operator
 * message channel and restores the previous one when destroyed.
 */
#include "common/testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace testsupport {

QString fixturePath(const QString& name)
{
    return QStringLiteral(ORVEK_FIXTURES) + QLatin1Char('/') + name;
}

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    // An unreadable file and an empty file both give an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT in a void function leaves only this function; the caller runs on after the failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it wins if it holds at the last check; each
    // pass runs events for up to 20 ms, then sleeps 2 ms.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

OperatorMessages::OperatorMessages()
    : m_previous(OperatorMessage::setChannel([this](const QString& text, OperatorMessage::Kind kind) {
        texts << text;
        kinds << kind;
    }))
{
}

OperatorMessages::~OperatorMessages()
{
    OperatorMessage::setChannel(std::move(m_previous));
}

} // namespace testsupport
