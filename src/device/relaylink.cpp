/*
 * Implements the relay link's key files, handshake values and authenticated frames. Each proof and
 * each direction's frame key is an HMAC-SHA256 of the site key over a distinct label, then the
 * station nonce, then the relay nonce, so both ends derive the same values from the two exchanged
 * nonces. FrameWriter and FrameReader each keep a sequence counter that starts at 0. A frame's tag
 * covers that counter, the 5-byte header and the payload, so a reader accepts frames only in the
 * order its peer's writer produced them. The reader buffers incoming bytes and advances a read
 * position instead of shifting the buffer after each frame.
 */
#include "device/relaylink.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace RelayLink {

namespace {

// The label goes in first, so the proofs and the two frame keys differ even though they come from
// the same key and nonces; the result is the full 32-byte HMAC.
QByteArray labelled(const QByteArray& key, QByteArrayView label, const QByteArray& stationNonce,
                    const QByteArray& relayNonce)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    mac.addData(label.data(), label.size());
    mac.addData(stationNonce);
    mac.addData(relayNonce);
    return mac.result();
}

// One keyed MAC is reused per direction: reset() discards the data fed so far but keeps the key.
// The sequence number goes in as 8 big-endian bytes, so a frame that is replayed, reordered or
// dropped gets a different tag on the reading side.
void tagFrame(QMessageAuthenticationCode& mac, quint64 seq, const char* header, QByteArrayView payload, char* tagOut)
{
    char number[8];
    qToBigEndian(seq, number);
    mac.reset();
    mac.addData(number, 8);
    mac.addData(header, HeaderSize);
    mac.addData(payload.data(), payload.size());
    const QByteArray tag = mac.result();
    std::memcpy(tagOut, tag.constData(), TagSize);
}

QByteArray randomBytes(qsizetype size)
{
    // Whole 32-bit words are drawn and only the first size bytes are kept; for example, size 33
    // fills 9 words (36 bytes) and drops the last 3.
    QList<quint32> words(static_cast<qsizetype>((size + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.constData()), size);
    std::fill(words.begin(), words.end(), 0u);
    return bytes;
}

} // namespace

bool readKeyFile(const QString& path, QByteArray* key, QString* error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("Не задан файл ключа площадки ([Server] KeyFile)");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не читается файл ключа площадки %1: %2").arg(path, file.errorString());
        return false;
    }
    // A key file is small; anything far past it is not a key file.
    const QByteArray bytes = file.read(64 * 1024);
    // Only the first 64 KiB are read, so a longer file yields a 64 KiB key rather than an error;
    // on a short file, key is left untouched.
    if (bytes.size() < MinKeySize) {
        *error = QStringLiteral("Файл ключа площадки %1 короче %2 байт").arg(path).arg(MinKeySize);
        return false;
    }
    *key = bytes;
    return true;
}

bool writeNewKeyFile(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the create fail if the path already exists, so an existing key is never
    // overwritten; mode 0600 limits the file to its owner, further narrowed by the umask.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QByteArray key = randomBytes(MinKeySize);
    const bool written = ::write(fd, key.constData(), static_cast<size_t>(key.size())) == key.size();
    // errno is saved before close() can overwrite it, so the message reports the write's own
    // failure.
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    // The key buffer is wiped whether or not the write succeeded; on failure the file is unlinked,
    // so a later call can create it again.
    key.fill('\0');
    if (!written || !closed) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(writeErrno)));
        ::unlink(name.constData());
        return false;
    }
    return true;
}

QByteArray freshNonce()
{
    return randomBytes(NonceSize);
}

QByteArray hello(const QByteArray& nonce)
{
    return QByteArray(Magic, MagicSize) + nonce;
}

bool hasMagic(QByteArrayView bytes)
{
    return bytes.size() >= MagicSize && std::memcmp(bytes.data(), Magic, MagicSize) == 0;
}

QByteArray relayProof(const QByteArray& key, const QByteArray& stationNonce, const QByteArray& relayNonce)
{
    return labelled(key, "orvek relay proof", stationNonce, relayNonce);
}

QByteArray stationProof(const QByteArray& key, const QByteArray& stationNonce, const QByteArray& relayNonce)
{
    return labelled(key, "orvek station proof", stationNonce, relayNonce);
}

QByteArray relayFrameKey(const QByteArray& key, const QByteArray& stationNonce, const QByteArray& relayNonce)
{
    return labelled(key, "orvek relay to station", stationNonce, relayNonce);
}

QByteArray stationFrameKey(const QByteArray& key, const QByteArray& stationNonce, const QByteArray& relayNonce)
{
    return labelled(key, "orvek station to relay", stationNonce, relayNonce);
}

bool sameTag(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // Differences are ORed together over every byte instead of returning at the first mismatch;
    // only a length mismatch returns early.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

FrameWriter::FrameWriter(const QByteArray& frameKey) : m_mac(QCryptographicHash::Sha256, frameKey) {}

// out is grown once and written in place: byte 0 is the type, bytes 1 to 4 the big-endian payload
// length, then the payload, then the tag. A 3-byte payload adds 5 + 3 + 32 = 40 bytes. Every call,
// heartbeats included, uses up one sequence number.
void FrameWriter::append(QByteArray& out, FrameType type, QByteArrayView payload)
{
    const qsizetype at = out.size();
    out.resize(at + HeaderSize + payload.size() + TagSize);
    char* header = out.data() + at;
    header[0] = static_cast<char>(type);
    qToBigEndian(static_cast<quint32>(payload.size()), header + 1);
    if (!payload.isEmpty())
        std::memcpy(header + HeaderSize, payload.data(), static_cast<size_t>(payload.size()));
    tagFrame(m_mac, m_seq++, header, payload, header + HeaderSize + payload.size());
}

QByteArray FrameWriter::frame(FrameType type, QByteArrayView payload)
{
    QByteArray out;
    append(out, type, payload);
    return out;
}

FrameReader::FrameReader(const QByteArray& frameKey) : m_mac(QCryptographicHash::Sha256, frameKey) {}

void FrameReader::feed(QByteArrayView bytes)
{
    // Taken frames are dropped before the buffer grows.
    if (m_pos > 0 && (m_pos == m_buffer.size() || m_pos >= 64 * 1024)) {
        // Compacting only when everything has been consumed, or at least 64 KiB has, keeps
        // remove() from shifting the buffer after every frame.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

FrameReader::Result FrameReader::next(FrameType* type, QByteArray* payload, QString* reason)
{
    if (buffered() < HeaderSize)
        return Result::NeedMore;
    const char* header = m_buffer.constData() + m_pos;
    const auto kind = static_cast<quint8>(header[0]);
    const quint32 length = qFromBigEndian<quint32>(header + 1);
    // Type and length are checked from the header alone, before waiting for the body, so a bad or
    // oversized frame is refused without buffering up to MaxPayload.
    if (kind > static_cast<quint8>(FrameType::Heartbeat)) {
        *reason = QStringLiteral("Неизвестный тип кадра канала: %1").arg(kind);
        return Result::Refused;
    }
    if (length > MaxPayload) {
        *reason = QStringLiteral("Кадр канала длиннее %1 байт").arg(MaxPayload);
        return Result::Refused;
    }
    const qsizetype whole = HeaderSize + static_cast<qsizetype>(length) + TagSize;
    if (buffered() < whole)
        return Result::NeedMore;
    const QByteArrayView body(header + HeaderSize, length);
    char tag[TagSize];
    // The expected tag uses the sequence number this frame should carry. m_seq and m_pos advance
    // only after a match; a refused frame leaves both where they were.
    tagFrame(m_mac, m_seq, header, body, tag);
    if (!sameTag(QByteArrayView(tag, TagSize), QByteArrayView(header + HeaderSize + length, TagSize))) {
        *reason = QStringLiteral("Кадр канала не прошёл проверку подлинности (номер %1)").arg(m_seq);
        return Result::Refused;
    }
    ++m_seq;
    *type = static_cast<FrameType>(kind);
    *payload = body.toByteArray();
    m_pos += whole;
    return Result::Frame;
}

} // namespace RelayLink
