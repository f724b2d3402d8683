#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A Wine prefix of its own in a temporary folder, booted once and served by
// one persistent wineserver until the host goes; then the server is stopped
// and the folder removed.
class WineHost final
{
public:
    WineHost();
    ~WineHost();
    WineHost(const WineHost&) = delete;
    WineHost& operator=(const WineHost&) = delete;

    // Empty when the prefix is ready, else what went wrong.
    const QString& error() const { return m_error; }
    QString folder() const { return m_dir.path(); }

    // Starts a Windows program of build/bin (or at an absolute path) under Wine; standard output is
    // kept for waitForLine, Wine's own chatter on standard error dropped.
    std::unique_ptr<QProcess> start(const QString& exe, const QStringList& arguments) const;

private:
    bool run(const QString& program, const QStringList& arguments, int timeoutMs);

    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    QString m_error;
};

// Waits until the process has printed a line holding text; every line seen so
// far stays in seen.
bool waitForLine(QProcess& process, const QByteArray& text, QByteArray& seen, int timeoutMs);

// Stops a process started by WineHost and waits for it.
void stop(QProcess& process);
