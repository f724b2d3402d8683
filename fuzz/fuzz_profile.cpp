// The profile file: any bytes as orvekm.ini, every key the workstation reads,
// and one key written and read back.
#include "base/profilefile.h"
#include "base/regionalsettings.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvekm.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const RegionalSettings regional = RegionalSettings::fromProfile(ProfileFile(path));
    ProfileFile file(path, regional.codePage);
    const QString db = QStringLiteral("DB");
    const QString server = QStringLiteral("Server");
    for (const char* key : {"Provider", "User", "Password"})
        (void)file.readString(db, QLatin1String(key));
    for (const char* key : {"WinAuth", "Nobase", "RecordTraffic"})
        (void)file.readBool(db, QLatin1String(key), false);
    for (const char* key : {"PipeName", "ServerName", "PipeDir", "PeerUser"})
        (void)file.readString(server, QLatin1String(key));
    (void)file.readInteger(server, QStringLiteral("Port"), 8800);

    // What is written is what is read back, and the other keys stay as they were.
    const QString before = file.readString(server, QStringLiteral("PipeName"));
    const QString value = QStringLiteral(" \"Orvek=1;x\" ");
    if (!file.writeString(db, QStringLiteral("User"), value))
        return 0;
    const ProfileFile reread(path, regional.codePage);
    if (reread.readString(db, QStringLiteral("User")) != value
        || reread.readString(server, QStringLiteral("PipeName")) != before)
        __builtin_trap();
    return 0;
}
