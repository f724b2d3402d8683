#pragma once

#include "device/textbuffer.h"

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
// "Ошибка записи в файл " and the path. A crash can stop a write part way
// through a line: before the first record of this run goes to a file, a last
// line without its line end is cut off, and the journal says so ("Обрезана
// неполная строка в файле " and the path), so the new line starts clean.
class DeviceFiles final
{
public:
    // Receives the plain journal lines of the writer.
    using ErrorLine = std::function<void(const QString&)>;

    // folder: the program folder; regional lives as long as this object.
    DeviceFiles(const QString& folder, const RegionalSettings& regional, ErrorLine errorLine);
    ~DeviceFiles();
    Q_DISABLE_COPY_MOVE(DeviceFiles)

    // True when the line was written.
    bool WriteDeviceFile(const TMobile& m);
    // The same, with the record's identifier (IDText) already at hand.
    bool WriteDeviceFile(const TMobile& m, const QString& id);

    // Path of the device file of an identifier.
    QString filePath(const QString& id) const;
    // True when the identifier can name a file inside the folder.
    static bool isPlainFileName(const QString& id);

private:
    // Paths kept at most; garbage identifiers must not grow the table without end.
    static constexpr qsizetype MaxKnownPaths = 10000;

    // The name to open a device's file by: relative to the folder's descriptor
    // when there is one, else the whole path.
    QByteArray openPath(const QString& id) const;

    QString m_folder;
    int m_folderFd = -1;
    const RegionalSettings& m_regional;
    ErrorLine m_errorLine;
    struct KnownPath
    {
        QByteArray path;          // openPath; empty: the identifier names no file
        bool tailChecked = false; // the file ends with a whole line
    };
    QHash<QString, KnownPath> m_paths;
    // The record's line as text and in the code page, their room kept from record to record.
    TextBuffer m_text{800};
    QByteArray m_line;
};
