#include "bench/devicefiles.h"

#include "base/codepage.h"
#include "base/regionalsettings.h"
#include "device/mobile.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// One open, append and close, so that other programs may read the file between records.
bool appendToFile(const QString& path, const QByteArray& bytes)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return ::close(fd) == 0 && done == bytes.size();
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    return ok;
#endif
}

} // namespace

TDeviceFiles::TDeviceFiles(const QString& folder, const RegionalSettings& regional, ErrorLine errorLine)
    : m_folder(folder), m_regional(regional), m_errorLine(std::move(errorLine))
{
}

QString TDeviceFiles::filePath(const QString& id) const
{
    return m_folder + QLatin1Char('/') + id + QStringLiteral(".txt");
}

bool TDeviceFiles::isPlainFileName(const QString& id)
{
    if (id.isEmpty() || id.contains(QLatin1String("..")))
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if (u == '/' || u == '\\' || u < 0x20 || u == 0x7F)
            return false;
    }
    return id != QLatin1String(".");
}

bool TDeviceFiles::WriteDeviceFile(const TMobile& m)
{
    const QString id = m.IDText(m_regional);
    const QString path = filePath(id);
    bool written = false;
    if (isPlainFileName(id)) {
        QByteArray line = CodePage(m_regional.codePage).encode(m.FullPrint(m_regional));
        line.append("\r\n", 2);
        written = appendToFile(path, line);
    }
    if (!written && m_errorLine)
        m_errorLine(QStringLiteral("Ошибка записи в файл ") + path);
    return written;
}
