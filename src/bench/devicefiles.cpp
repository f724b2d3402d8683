#include "bench/devicefiles.h"

#include "base/codepage.h"
#include "base/filenames.h"
#include "base/regionalsettings.h"
#include "device/mobile.h"
#include "device/textformcontext.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 TailChunk = 64 * 1024;

// Where a file whose last bytes are not a line end ends after its last whole
// line; -1 when it already ends with one (or is empty). read(offset, buffer,
// length) reads at an offset and returns the count read.
template<typename Read>
qint64 lastWholeLineEnd(qint64 size, Read read)
{
    if (size <= 0)
        return -1;
    char last = 0;
    if (read(size - 1, &last, 1) != 1 || last == '\n')
        return -1;
    QByteArray chunk(TailChunk, Qt::Uninitialized);
    qint64 end = size - 1;
    while (end > 0) {
        const qint64 start = qMax<qint64>(0, end - TailChunk);
        const qint64 n = read(start, chunk.data(), end - start);
        if (n != end - start)
            return -1;
        for (qint64 i = n - 1; i >= 0; --i) {
            if (chunk[i] == '\n')
                return start + i + 1;
        }
        end = start;
    }
    return 0;
}

// One open, append and close, so that other programs may read the file between
// records; the line goes out in one write. On Unix the name is opened within
// the folder's descriptor (folderFd; -1: path is a whole path), so the folder's
// own path is not walked again for every record. A failed or short write (a
// full disk) is cut back to the length the file had, so the file only ever
// holds whole lines. With repairTail, a last line left unfinished by a crash is cut
// off first, and cut tells whether it was.
bool appendToFile(int folderFd, const QByteArray& path, const QByteArray& bytes, bool repairTail, bool& cut)
{
    cut = false;
#ifdef Q_OS_UNIX
    if (folderFd < 0)
        folderFd = AT_FDCWD;
    int fd = ::openat(folderFd, path.constData(), (repairTail ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // A file this user may write but not read is appended to unchecked.
    if (fd < 0 && repairTail && errno == EACCES) {
        repairTail = false;
        fd = ::openat(folderFd, path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    // The size is asked only to repair the tail or to undo a partial write:
    // the common case costs no system call for it.
    if (repairTail) {
        struct stat before{};
        if (::fstat(fd, &before) != 0) {
            ::close(fd);
            return false;
        }
        const qint64 end = lastWholeLineEnd(before.st_size, [fd](qint64 offset, char* buffer, qint64 length) {
            ssize_t n;
            do {
                n = ::pread(fd, buffer, static_cast<size_t>(length), static_cast<off_t>(offset));
            } while (n < 0 && errno == EINTR);
            return qint64(n);
        });
        if (end >= 0) {
            if (::ftruncate(fd, static_cast<off_t>(end)) != 0) {
                ::close(fd);
                return false;
            }
            cut = true;
        }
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
    // Appended at the end, a partial line is as long as what was written.
    struct stat after{};
    if (done != bytes.size() && done > 0 && ::fstat(fd, &after) == 0) {
        while (::ftruncate(fd, after.st_size - done) != 0 && errno == EINTR) {
        }
    }
    return ::close(fd) == 0 && done == bytes.size();
#else
    Q_UNUSED(folderFd);
    QFile file(QFile::decodeName(path));
    if (!file.open((repairTail ? QIODevice::ReadWrite : QIODevice::WriteOnly) | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    qint64 before = file.size();
    if (repairTail) {
        const qint64 end = lastWholeLineEnd(before, [&file](qint64 offset, char* buffer, qint64 length) {
            return file.seek(offset) ? file.read(buffer, length) : qint64(-1);
        });
        if (end >= 0) {
            if (!file.resize(end))
                return false;
            before = end;
            cut = true;
        }
    }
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
#ifdef Q_OS_UNIX
    m_folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

DeviceFiles::~DeviceFiles()
{
#ifdef Q_OS_UNIX
    if (m_folderFd >= 0)
        ::close(m_folderFd);
#endif
}

QByteArray DeviceFiles::openPath(const QString& id) const
{
    if (m_folderFd >= 0)
        return QFile::encodeName(id + QStringLiteral(".txt"));
    return QFile::encodeName(filePath(id));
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
    return WriteDeviceFile(m, m.IDText(m_regional));
}

bool DeviceFiles::WriteDeviceFile(const TMobile& m, const QString& id)
{
    // The path of each device is worked out once; a refused identifier keeps an empty one.
    auto known = m_paths.find(id);
    if (known == m_paths.end()) {
        if (m_paths.size() >= MaxKnownPaths)
            m_paths.clear();
        known = m_paths.insert(id, KnownPath{isPlainFileName(id) ? openPath(id) : QByteArray()});
    }
    bool written = false;
    if (!known->path.isEmpty()) {
        // The line is made in buffers kept from record to record.
        m_text.clear();
        m.appendFullPrint(m_text, TextFormContext::forSettings(m_regional));
        m_line.resize(0);
        CodePage(m_regional.codePage).append(m_text.view(), m_line);
        m_line.append("\r\n", 2);
        bool cut = false;
        written = appendToFile(m_folderFd, known->path, m_line, !known->tailChecked, cut);
        if (written)
            known->tailChecked = true;
        if (cut && m_errorLine)
            m_errorLine(QStringLiteral("Обрезана неполная строка в файле ") + filePath(id));
    }
    if (!written && m_errorLine)
        m_errorLine(QStringLiteral("Ошибка записи в файл ") + filePath(id));
    return written;
}
