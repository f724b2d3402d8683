/*
 * Reads and writes the workstation's configuration file in the program folder, filling the globals
 * Settings and Regional. ReadSettings opens the file twice: first without a code page, only for
 * the regional settings, then again in the code page those settings name. It gathers every value
 * in a local TSettings and copies it into Settings only at the end. SaveSettings writes back three
 * keys of [DB] in whatever code page Regional holds when it is called.
 */
#include "base/settings.h"

#include "base/connectionstring.h"
#include "base/profilefile.h"
#include "base/programfolder.h"

#include <QDir>

#include <algorithm>

TSettings Settings;
RegionalSettings Regional;

namespace {

const QString SettingsFileName = QStringLiteral("orvekm.ini");
const QString DbSection = QStringLiteral("DB");
const QString ServerSection = QStringLiteral("Server");
const QString BenchSection = QStringLiteral("Bench");

QString settingsPath()
{
    return ProgramFolder::filePath(SettingsFileName);
}

} // namespace

void ReadSettings()
{
    const QString path = settingsPath();
    // The regional settings name the code page the rest of the file is read in.
    Regional = RegionalSettings::fromProfile(ProfileFile(path));
    const ProfileFile file(path, Regional.codePage);

    TSettings settings;
    settings.Provider = file.readString(DbSection, QStringLiteral("Provider"));
    settings.WinAuth = file.readInteger(DbSection, QStringLiteral("WinAuth"), 0);
    settings.User = file.readString(DbSection, QStringLiteral("User"), QStringLiteral("sa"));
    settings.Password = file.readString(DbSection, QStringLiteral("Password"));
    // A relative root certificate is resolved against the program folder and an absolute one is
    // kept as it is, both cleaned. For example, "certs/../ca.pem" becomes the folder's path
    // followed by "/ca.pem"; a blank key stays empty rather than naming the folder itself.
    settings.SslMode = file.readString(DbSection, QStringLiteral("SslMode")).trimmed();
    const QString rootCert = file.readString(DbSection, QStringLiteral("SslRootCert")).trimmed();
    settings.SslRootCert = rootCert.isEmpty() ? QString() : QDir::cleanPath(QDir(ProgramFolder::path()).filePath(rootCert));
    // A stored 0 or a negative value is raised to 1 MB.
    settings.SpoolLimitMB = std::max(1, file.readInteger(DbSection, QStringLiteral("SpoolLimitMB"), 1024));
    settings.NoBase = file.readBool(DbSection, QStringLiteral("Nobase"), false);

    // Presence is recorded on its own because the default below depends on the provider: it is on
    // for an embedded one and off otherwise.
    settings.RecordTrafficSet = file.hasKey(DbSection, QStringLiteral("RecordTraffic"));
    settings.RecordTraffic = file.readBool(DbSection, QStringLiteral("RecordTraffic"),
                                           ConnectionString(settings.Provider).isEmbedded());
    // A negative day count becomes 0, which keeps everything.
    settings.KeepTrafficDays = qMax(0, file.readInteger(DbSection, QStringLiteral("KeepTrafficDays"), 0));

    settings.Port = file.readInteger(ServerSection, QStringLiteral("Port"), 8800);
    settings.PipeName = file.readString(ServerSection, QStringLiteral("PipeName"));
    settings.ServerName = file.readString(ServerSection, QStringLiteral("ServerName"));
    settings.PipeDir = file.readString(ServerSection, QStringLiteral("PipeDir"));
    settings.PeerUser = file.readString(ServerSection, QStringLiteral("PeerUser"));
    settings.KeyFile = file.readString(ServerSection, QStringLiteral("KeyFile"));
    // A negative value becomes 0, which turns the silent mark off.
    settings.SilentSeconds = std::max(0, file.readInteger(BenchSection, QStringLiteral("SilentSeconds"), 120));
    // Settings is replaced in one assignment, so it never holds a mix of old and new values.
    Settings = settings;
}

bool SaveSettings(QString* error)
{
    // The password is never written, neither as a key nor inside the
    // connection string: the file would hold it in the clear.
    ProfileFile file(settingsPath(), Regional.codePage);
    file.setOwnerOnly(true);
    // The writes run in order and stop at the first failure, so *error holds that write's message.
    // WinAuth is saved as 1 only when it is exactly 1; any other value is saved as 0.
    return file.writeString(DbSection, QStringLiteral("Provider"), ConnectionString(Settings.Provider).textWithoutPassword(), error)
        && file.writeInteger(DbSection, QStringLiteral("WinAuth"), Settings.WinAuth == 1 ? 1 : 0, error)
        && file.writeString(DbSection, QStringLiteral("User"), Settings.User, error);
}
