/*
 * Drives a headless Chromium-family browser through its DevTools protocol for tests. open starts
 * the browser with a profile folder of its own, reads the DevTools port the browser writes there,
 * finds the page target over HTTP and opens its WebSocket. call sends one JSON request over that
 * socket and waits for the reply with the same id; dom, waitForDom and screenshot are built on it.
 * Failures are kept in m_error.
 */
#include "headlessbrowser.h"

#include "httpclient.h"

#include "common/testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

HeadlessBrowser::~HeadlessBrowser()
{
    // The socket is aborted before the browser is stopped.
    m_socket.abort();
    // Asked to end, the browser takes its helper processes with it before the
    // profile folder goes.
    m_process.terminate();
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool HeadlessBrowser::open(const QString& url)
{
    const QStringList args = {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                              QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                              QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                              QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + m_profile.path(),
                              QStringLiteral("--remote-debugging-port=0"), QStringLiteral("--window-size=1280,900"),
                              QStringLiteral("--hide-scrollbars"), QStringLiteral("about:blank")};
    // ORVEK_CHROMIUM chooses the browser binary; without it, chromium is run from the path.
    m_process.start(qEnvironmentVariable("ORVEK_CHROMIUM", QStringLiteral("chromium")), args);
    // The browser names its DevTools port in the profile once it listens.
    const QString portFile = m_profile.filePath(QStringLiteral("DevToolsActivePort"));
    QByteArray port;
    // Polls for up to 60 s, taking the file's first line as the port and stopping early if the
    // browser exits without writing it.
    testsupport::waitUntil([&] {
        port = testsupport::readFileBytes(portFile).split('\n').value(0);
        return !port.isEmpty() || m_process.state() == QProcess::NotRunning;
    }, 60000);
    if (port.isEmpty()) {
        m_error = QStringLiteral("no DevTools port: ") + QString::fromUtf8(m_process.readAllStandardError());
        return false;
    }
    // /json/list returns the browser's targets; if several are pages, the last one's socket URL is
    // used.
    const HttpReply targets = exchange(quint16(port.toUInt()), getRequest(quint16(port.toUInt()), "/json/list"));
    QString page;
    for (const QJsonValue& target : QJsonDocument::fromJson(targets.body).array()) {
        if (target[QStringLiteral("type")].toString() == QLatin1String("page"))
            page = target[QStringLiteral("webSocketDebuggerUrl")].toString();
    }
    if (page.isEmpty()) {
        m_error = QStringLiteral("no page target: ") + QString::fromUtf8(targets.body);
        return false;
    }
    m_socket.open(QUrl(page));
    if (!testsupport::waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000)) {
        m_error = QStringLiteral("DevTools socket: ") + m_socket.errorString();
        return false;
    }
    call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}});
    // Succeeds only if navigation recorded no error.
    return m_error.isEmpty();
}

QJsonObject HeadlessBrowser::call(const QString& method, const QJsonObject& params)
{
    // A fresh id per request lets the handler pick this reply out from events and other replies.
    const int id = ++m_nextId;
    QJsonObject answer;
    // Connected before sending so a fast reply is not missed; it captures locals by reference, so
    // it is disconnected before call returns.
    const auto connection = QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message[QStringLiteral("id")].toInt() == id)
            answer = message;
    });
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                                         {QStringLiteral("method"), method},
                                                                         {QStringLiteral("params"), params}})
                                                   .toJson(QJsonDocument::Compact)));
    testsupport::waitUntil([&] { return !answer.isEmpty(); }, 30000);
    QObject::disconnect(connection);
    // A timeout or an error reply both set m_error, and the result is then empty.
    if (answer.isEmpty() || answer.contains(QStringLiteral("error")))
        m_error = method + QStringLiteral(": ") + QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    return answer[QStringLiteral("result")].toObject();
}

QString HeadlessBrowser::dom()
{
    const QJsonObject result = call(QStringLiteral("Runtime.evaluate"),
                                    {{QStringLiteral("expression"), QStringLiteral("document.documentElement.outerHTML")},
                                     {QStringLiteral("returnByValue"), true}});
    // Empty when evaluation failed or returned no string.
    return result[QStringLiteral("result")][QStringLiteral("value")].toString();
}

QString HeadlessBrowser::waitForDom(const std::function<bool(const QString&)>& condition, int timeoutMs)
{
    QString last;
    // Fetches the whole DOM on every poll and returns the last one seen, whether or not the
    // condition was met before the timeout.
    testsupport::waitUntil([&] {
        last = dom();
        return condition(last);
    }, timeoutMs);
    return last;
}

QByteArray HeadlessBrowser::screenshot()
{
    const QJsonObject result = call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}});
    // The PNG comes back as base64 text; a failed call decodes to an empty array.
    return QByteArray::fromBase64(result[QStringLiteral("data")].toString().toLatin1());
}
