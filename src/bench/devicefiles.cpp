#include "bench/devicefiles.h"

#include "base/codepage.h"
#include "base/filenames.h"
#include "base/regionalsettings.h"
#include "device/mobile.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// One open, append and close, so that other programs may read the file between
// records. A failed or short write (a full disk) is cut back to the length the
// file had, so the file only ever holds whole lines.
bool appendToFile(const QByteArray& path, const QByteArray& bytes)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat before{};
    if (::fstat(fd, &before) != 0) {
        ::close(fd);
        return false;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    if (done != bytes.size() && done > 0) {
        while (::ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
        }
    }
    return ::close(fd) == 0 && done == bytes.size();
#else
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const qint64 before = file.size();
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    if (!ok)
        file.resize(before);
    file.close();
    return ok;
#endif
}

} // namespace

DeviceFiles::DeviceFiles(const QString& folder, const RegionalSettings& regional, ErrorLine errorLine)
    : m_folder(folder), m_regional(regional), m_errorLine(std::move(errorLine))
{
}

QString DeviceFiles::filePath(const QString& id) const
{
    return m_folder + QLatin1Char('/') + id + QStringLiteral(".txt");
}

bool DeviceFiles::isPlainFileName(const QString& id)
{
    return FileNames::isPlain(id);
}

bool DeviceFiles::WriteDeviceFile(const TMobile& m)
{
    const QString id = m.IDText(m_regional);
    // The path of each device is worked out once; a refused identifier keeps an empty one.
    auto known = m_paths.constFind(id);
    if (known == m_paths.constEnd()) {
        if (m_paths.size() >= MaxKnownPaths)
            m_paths.clear();
        known = m_paths.insert(id, isPlainFileName(id) ? QFile::encodeName(filePath(id)) : QByteArray());
    }
    bool written = false;
    if (!known->isEmpty()) {
        QByteArray line = CodePage(m_regional.codePage).encode(m.FullPrint(m_regional));
        line.append("\r\n", 2);
        written = appendToFile(*known, line);
    }
    if (!written && m_errorLine)
        m_errorLine(QStringLiteral("Ошибка записи в файл ") + filePath(id));
    return written;
}
