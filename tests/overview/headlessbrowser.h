#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWebSocket>
#include <functional>

// Headless Chromium driven over its DevTools protocol: a profile of its own,
// nothing fetched besides the page, the page's DOM read while it stays open
// (an event stream never lets a page finish loading for --dump-dom).
class HeadlessBrowser
{
public:
    HeadlessBrowser() = default;
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Starts the browser and loads the page; false with error() when it cannot.
    bool open(const QString& url);
    // The page's DOM now.
    QString dom();
    // Reads the DOM until it satisfies the condition; the last DOM read.
    QString waitForDom(const std::function<bool(const QString&)>& condition, int timeoutMs);
    // A picture of the page as PNG.
    QByteArray screenshot();
    QString error() const { return m_error; }

private:
    QJsonObject call(const QString& method, const QJsonObject& params = {});

    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    QString m_error;
    int m_nextId = 0;
};
