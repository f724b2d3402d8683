/*
 * Adds up the unpacked sizes that a ZIP archive's members claim, walking its central directory
 * without unpacking anything. The end record is found by scanning back from the tail. Each
 * directory entry, and the local header it points to, is checked against the archive's length. The
 * first failing entry stops the walk with a reason.
 */
#include "storage/zipbounds.h"

#include <QtEndian>

#include <algorithm>

namespace ZipBounds {

namespace {

constexpr quint32 EndSignature = 0x06054b50;
constexpr quint32 EntrySignature = 0x02014b50;
constexpr quint32 LocalSignature = 0x04034b50;
constexpr qsizetype EndSize = 22;
constexpr qsizetype EntrySize = 46;
// The end record may be followed by a comment of up to 65535 bytes.
constexpr qsizetype MaxEndSearch = EndSize + 0xFFFF;

// Little-endian fields, 0 past the end of the archive.
quint32 u32(const QByteArray& a, qsizetype at)
{
    // An out-of-range read gives 0, which matches no signature, so a truncated archive or a wrong
    // offset fails a check instead of reading past the buffer.
    return at >= 0 && at + 4 <= a.size() ? qFromLittleEndian<quint32>(a.constData() + at) : 0;
}

quint16 u16(const QByteArray& a, qsizetype at)
{
    return at >= 0 && at + 2 <= a.size() ? qFromLittleEndian<quint16>(a.constData() + at) : 0;
}

} // namespace

bool sizesFit(const QByteArray& archive, QString* reason)
{
    auto fail = [reason](const QString& text) {
        *reason = text;
        return false;
    };
    qsizetype end = -1;
    // Starts at the last offset where a whole end record fits, and goes back no further than the
    // longest comment allows.
    for (qsizetype at = archive.size() - EndSize; at >= 0 && at >= archive.size() - MaxEndSearch; --at) {
        if (u32(archive, at) == EndSignature) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return fail(QStringLiteral("нет оглавления архива"));
    const int entries = u16(archive, end + 10);
    qsizetype at = u32(archive, end + 16);
    qint64 unpacked = 0;
    for (int i = 0; i < entries; ++i) {
        if (u32(archive, at) != EntrySignature)
            return fail(QStringLiteral("оглавление архива повреждено"));
        const qint64 packed = u32(archive, at + 20);
        const qint64 size = u32(archive, at + 24);
        const qsizetype local = u32(archive, at + 42);
        if (packed > archive.size())
            return fail(QStringLiteral("размер части архива больше самого файла"));
        // The header in front of the member states its sizes again.
        qint64 localSize = 0;
        if (u32(archive, local) == LocalSignature) {
            if (u32(archive, local + 18) > archive.size())
                return fail(QStringLiteral("размер части архива больше самого файла"));
            localSize = u32(archive, local + 22);
        }
        // The larger of the directory's and the local header's unpacked size is counted, so
        // understating the size in one header does not help.
        unpacked += std::max(size, localSize);
        if (unpacked > MaxUnpackedBytes)
            return fail(QStringLiteral("архив распаковывается больше чем в %1 МБ").arg(MaxUnpackedBytes >> 20));
        // Each entry is 46 fixed bytes plus its name, extra field and comment. With a 20-byte name
        // and neither of the others, the next entry starts 66 bytes on.
        at += EntrySize + u16(archive, at + 28) + u16(archive, at + 30) + u16(archive, at + 32);
        if (at > archive.size())
            return fail(QStringLiteral("оглавление архива повреждено"));
    }
    return true;
}

} // namespace ZipBounds
