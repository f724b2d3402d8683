#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>

class TMobile;
struct RegionalSettings;

// One text file per device identifier in the program folder, named by the
// identifier and ".txt": each record appends its full text form in the code page
// with CR LF, opening and closing the file every time so that others can read it
// between records. An identifier that is not a plain file name (empty, "." or
// "..", a '/' or '\', a control character) is never written, so nothing leaves
// the folder; that and every other failure gives the journal the line
// "Ошибка записи в файл " and the path.
class DeviceFiles final
{
public:
    using ErrorLine = std::function<void(const QString&)>;

    // folder: the program folder; regional lives as long as this object.
    DeviceFiles(const QString& folder, const RegionalSettings& regional, ErrorLine errorLine);

    // True when the line was written.
    bool WriteDeviceFile(const TMobile& m);

    // Path of the device file of an identifier.
    QString filePath(const QString& id) const;
    // True when the identifier can name a file inside the folder.
    static bool isPlainFileName(const QString& id);

private:
    // Paths kept at most; garbage identifiers must not grow the table without end.
    static constexpr qsizetype MaxKnownPaths = 10000;

    QString m_folder;
    const RegionalSettings& m_regional;
    ErrorLine m_errorLine;
    QHash<QString, QByteArray> m_paths;
};
