/*
 * Entry point of the overview web server. With --set-password it only stores a password read from
 * standard input and exits. Otherwise it derives the access rules and TLS configuration, refusing
 * a non-loopback address without both. It then starts the LiveFeed poll over an OverviewDatabase
 * and serves it through OverviewServer on a GuardedTcpServer listener. Period figures reach the
 * server through a cache keyed by date range.
 */
#include "connectionlimits.h"
#include "livefeed.h"
#include "overviewdatabase.h"
#include "overviewlog.h"
#include "overviewoptions.h"
#include "overviewserver.h"
#include "passwordfile.h"
#include "periodstats.h"

#include "base/programfolder.h"
#include "base/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// Prefixes the program name on stderr and gives exit status 1.
int fail(const QString& text)
{
    QTextStream(stderr) << "orvek-overview: " << text << '\n';
    return 1;
}

// One line of standard input, not echoed on a terminal.
QString readPassword()
{
    // Echo is turned off only on a terminal; piped input is read as it comes, so a script can
    // supply the password.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        QTextStream(stderr) << "Пароль: " << Qt::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QString line = QTextStream(stdin).readLine();
    if (terminal) {
        // The saved terminal settings come back before returning, and a newline goes to stderr in
        // place of the one that was not echoed.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        QTextStream(stderr) << '\n';
    }
    return line;
}

std::optional<QSslConfiguration> tlsOf(const OverviewOptions& options, QString* error)
{
    // No certificate means plain HTTP: nullopt with error untouched, which main tells apart from a
    // failure by the error text.
    if (options.certFile.isEmpty())
        return std::nullopt;
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(options.certFile, QSsl::Pem);
    QFile keyFile(options.keyFile);
    if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("не прочитать сертификат %1 или ключ %2").arg(options.certFile, options.keyFile);
        return std::nullopt;
    }
    const QByteArray pem = keyFile.readAll();
    // The PEM key is tried as RSA, then as EC; any other type ends with an error.
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        *error = QStringLiteral("ключ %1 не RSA и не EC в PEM").arg(options.keyFile);
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients are not asked for a certificate; only the server presents one.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

// The figures of a period are read anew at most every few seconds, whatever
// the number of pages asking.
OverviewServer::StatsSource cachedStats(OverviewDatabase& database)
{
    struct Kept
    {
        qint64 at = 0;
        QByteArray json;
    };
    auto kept = std::make_shared<QHash<QString, Kept>>();
    // The database is captured by reference, so it must outlive the returned function; main keeps
    // both until the event loop ends.
    return [&database, kept](const QDate& from, const QDate& to) {
        // The key joins the two ISO dates, so each distinct range is cached apart.
        const QString key = from.toString(Qt::ISODate) + to.toString(Qt::ISODate);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto found = kept->constFind(key);
        // A result younger than 10000 ms is returned as is, an error result included.
        if (found != kept->cend() && now - found->at < 10000)
            return found->json;
        QJsonObject stats;
        if (database.ensureOpen()) {
            stats = PeriodStats::toJson(database.db(), QDate::currentDate(), from, to);
            if (stats.contains(QStringLiteral("error")))
                database.reset();
        } else {
            stats.insert(QStringLiteral("error"), database.error());
        }
        // More than 16 kept ranges empties the whole cache rather than evicting one, which bounds
        // its size.
        if (kept->size() > 16)
            kept->clear();
        const QByteArray json = QJsonDocument(stats).toJson(QJsonDocument::Compact);
        kept->insert(key, {now, json});
        return json;
    };
}

// Builds who may reach the server: a stored password when the file exists, and on a loopback
// address the host:port names accepted. A password file that exists but is not valid returns empty
// rules at once, with error left as the read set it.
AccessRules accessFor(const OverviewOptions& options, const QString& passwordPath, QString* error)
{
    AccessRules access;
    const bool loopback = options.address.isLoopback();
    if (QFile::exists(passwordPath)) {
        const PasswordFile::Stored stored = PasswordFile::read(passwordPath, error);
        if (!stored.valid())
            return access;
        access.password = stored;
    }
    // Off loopback both TLS and a password are required; on loopback both are optional.
    if (!loopback && (options.certFile.isEmpty() || !access.password)) {
        *error = QStringLiteral("на адресе %1 нужны TLS (--cert, --key) и пароль (--set-password)")
                     .arg(options.address.toString());
        return access;
    }
    if (loopback) {
        const QString port = QString::number(options.port);
        // For port 8080, the accepted names are the bound address, localhost and [::1], each
        // lowercased with ":8080".
        for (const QString& name : {options.address.toString(), QStringLiteral("localhost"), QStringLiteral("[::1]")})
            access.hosts << name.toLower() + QLatin1Char(':') + port;
    }
    return access;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramFolder::initFromArguments(app.arguments());
    QString error;
    const OverviewOptions options = OverviewOptions::parse(app.arguments(), &error);
    if (!error.isEmpty())
        return fail(error + QLatin1Char('\n') + OverviewOptions::usage());
    const QString passwordPath = ProgramFolder::filePath(QString::fromLatin1(PasswordFile::FileName));
    if (options.setPassword) {
        if (!PasswordFile::write(passwordPath, readPassword(), &error))
            return fail(QStringLiteral("пароль не сохранен: %1").arg(error));
        OverviewLog::info(QStringLiteral("пароль сохранен в %1").arg(passwordPath));
        return 0;
    }
    const AccessRules access = accessFor(options, passwordPath, &error);
    // TLS is read only when the access rules left no error, so the first error found is the one
    // reported.
    const std::optional<QSslConfiguration> tls = error.isEmpty() ? tlsOf(options, &error) : std::nullopt;
    if (!error.isEmpty())
        return fail(error);

    ReadSettings();
    OverviewDatabase database(Settings);
    LiveFeed feed(database, Settings.SilentSeconds, options.pollMs);
    OverviewServer server(feed, cachedStats(database), access);
    // ConnectionBounds{} gives the default limits: 64 connections, 16 per address, 16 KiB per
    // request.
    auto* listener = new GuardedTcpServer(ConnectionBounds{}, tls);
    if (!listener->listen(options.address, options.port)) {
        const QString reason = listener->errorString();
        delete listener;
        return fail(QStringLiteral("не слушает %1:%2: %3").arg(options.address.toString()).arg(options.port).arg(reason));
    }
    server.bind(listener);
    // The first read happens before the event loop starts, so current() has data by the first
    // request.
    feed.start();
    OverviewLog::info(QStringLiteral("обзор на %1://%2:%3, база данных %4%5")
                          .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), options.address.toString())
                          .arg(listener->serverPort())
                          .arg(database.describe(), access.password ? QStringLiteral(", с паролем") : QString()));
    return app.exec();
}
