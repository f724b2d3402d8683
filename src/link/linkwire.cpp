/*
 * Implements the codec of the link: the site key file, the handshake values and the tagged frames.
 * Each side first sends hello, which is the magic followed by a fresh 32-byte nonce. From the key
 * and both nonces, labelled derives two proofs and one frame key for each direction, each under
 * its own label. A frame is a 5-byte header (a type byte and a big-endian 32-bit payload length),
 * then the payload, then a 32-byte tag over the frame number, header and payload. FrameWriter and
 * FrameReader each count frames from 0, so a frame that is dropped, repeated or reordered fails
 * its tag.
 */
#include "link/linkwire.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LinkWire {

namespace {

// Empty when OpenSSL failed: no proof or key then matches the peer's.
QByteArray labelled(const QByteArray& key, QByteArrayView label, const QByteArray& stationNonce,
                    const QByteArray& relayNonce)
{
    // A fresh HMAC is made for each value. The label comes first, then the station nonce, then the
    // relay nonce, so both ends get the same bytes only when the key and both nonces agree. The
    // four labels make the four derived values differ from one another.
    HmacSha256 mac(key);
    mac.start();
    mac.add(label);
    mac.add(stationNonce);
    mac.add(relayNonce);
    QByteArray code(HmacSha256::Size, Qt::Uninitialized);
    // An empty result never passes sameTag against a 32-byte proof. Used as a frame key, the empty
    // result makes every finish fail, so every frame is refused.
    return mac.finish(code.data()) ? code : QByteArray();
}

// The tag is the first TagSize bytes of the frame's code; false when it could not be made.
bool tagFrame(HmacSha256& mac, quint64 seq, const char* header, QByteArrayView payload, char* tagOut)
{
    char number[8];
    // The frame number goes in as 8 big-endian bytes: frame 1 is seven zero bytes and then 01.
    qToBigEndian(seq, number);
    mac.start();
    mac.add(QByteArrayView(number, 8));
    mac.add(QByteArrayView(header, HeaderSize));
    mac.add(payload);
    char code[HmacSha256::Size];
    const bool made = mac.finish(code);
    // The bytes are copied even when finish failed; they are then zeros, and the result tells the
    // caller.
    std::memcpy(tagOut, code, TagSize);
    return made;
}

QByteArray randomBytes(qsizetype size)
{
    // fillRange works in 32-bit words, so the size is rounded up to whole words. 32 bytes need 8
    // words; 5 bytes need 2 words, and 3 of their bytes are dropped. The words are zeroed once the
    // bytes are copied.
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
    const QByteArray name = QFile::encodeName(path);
    // The file is opened, checked with fstat and read only when neither group nor others have any
    // permission bit. It is closed before any error is reported. If fstat fails, nothing is read,
    // got stays -1, and the file is refused as not a key.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = QStringLiteral("Не читается файл ключа площадки %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    // One byte more than a key is read, so a longer file gives 33, fails the exact-size test and
    // is refused instead of being cut.
    QByteArray bytes(KeySize + 1, Qt::Uninitialized);
    ssize_t got = -1;
    const bool looked = ::fstat(fd, &st) == 0;
    const bool ownerOnly = looked && (st.st_mode & 077) == 0;
    if (ownerOnly)
        got = ::read(fd, bytes.data(), static_cast<size_t>(bytes.size()));
    ::close(fd);
    if (looked && !ownerOnly) {
        *error = QStringLiteral("Файл ключа площадки %1 доступен не только владельцу (права %2): ключ не принят; "
                                "оставьте доступ одному владельцу: chmod 600 %1")
                     .arg(path, QString::number(st.st_mode & 0777, 8).rightJustified(4, QLatin1Char('0')));
        return false;
    }
    // A single read must return exactly KeySize bytes from a regular file; directories and device
    // files are refused.
    if (got != KeySize || !S_ISREG(st.st_mode)) {
        // Whatever was read is zeroed before the error returns.
        bytes.fill('\0');
        *error = QStringLiteral("Файл ключа площадки %1 не ключ: нужно ровно %2 байта, записанных "
                                "orvek-tool link key")
                     .arg(path)
                     .arg(KeySize);
        return false;
    }
    bytes.resize(KeySize);
    *key = bytes;
    return true;
}

bool writeNewKeyFile(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes an existing path fail here instead of being overwritten. The mode 0600 applies
    // only when the file is created.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QByteArray key = randomBytes(KeySize);
    // A short write counts as failure. errno is saved at once because close can change it.
    const bool written = ::write(fd, key.constData(), static_cast<size_t>(key.size())) == key.size();
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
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
    // Only the first MagicSize bytes are compared. The array's terminating zero lies past
    // MagicSize, so it is never sent in hello and never compared.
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
    // The length is not secret, so a size mismatch returns at once. Equal sizes always walk every
    // byte and OR the differences together.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

FrameWriter::FrameWriter(const QByteArray& frameKey) : m_mac(frameKey) {}

void FrameWriter::append(QByteArray& out, FrameType type, QByteArrayView payload)
{
    const qsizetype at = out.size();
    // The whole frame is reserved in one resize and then filled in place. A heartbeat, for
    // example, takes 5 + 0 + 32 = 37 bytes.
    out.resize(at + HeaderSize + payload.size() + TagSize);
    char* header = out.data() + at;
    header[0] = static_cast<char>(type);
    qToBigEndian(static_cast<quint32>(payload.size()), header + 1);
    if (!payload.isEmpty())
        std::memcpy(header + HeaderSize, payload.data(), static_cast<size_t>(payload.size()));
    // The number goes up with every frame appended, in step with the reader, which only counts
    // frames that pass.
    tagFrame(m_mac, m_seq++, header, payload, header + HeaderSize + payload.size());
}

QByteArray FrameWriter::frame(FrameType type, QByteArrayView payload)
{
    QByteArray out;
    append(out, type, payload);
    return out;
}

QByteArray FrameWriter::endFrame(EndCause cause)
{
    // An end frame's payload is the single byte of its cause.
    const char payload = static_cast<char>(cause);
    return frame(FrameType::End, QByteArrayView(&payload, 1));
}

FrameReader::FrameReader(const QByteArray& frameKey, quint32 maxMessage)
    : m_mac(frameKey), m_maxMessage(maxMessage)
{
}

QString FrameReader::headerFault(quint8 kind, quint32 length) const
{
    // The type and length are judged from the header alone, before the payload arrives, so an
    // oversized length is refused without buffering it. A kind outside the three types falls out
    // of the switch.
    switch (static_cast<FrameType>(kind)) {
    case FrameType::Message:
        if (length > m_maxMessage)
            return QStringLiteral("Кадр канала длиннее %1 байт").arg(m_maxMessage);
        return {};
    case FrameType::Heartbeat:
        if (length != 0)
            return QStringLiteral("Проверочный кадр канала с содержимым (%1 байт)").arg(length);
        return {};
    case FrameType::End:
        if (length != EndPayloadSize)
            return QStringLiteral("Завершающий кадр канала длиной %1 байт").arg(length);
        return {};
    }
    return QStringLiteral("Неизвестный тип кадра канала: %1").arg(kind);
}

void FrameReader::feed(QByteArrayView bytes)
{
    // Taken frames are dropped before the buffer grows.
    if (m_pos > 0 && (m_pos == m_buffer.size() || m_pos >= 64 * 1024)) {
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
    if (const QString fault = headerFault(kind, length); !fault.isEmpty()) {
        *reason = fault;
        return Result::Refused;
    }
    // A frame with a 10-byte payload, for example, needs 5 + 10 + 32 = 47 buffered bytes before
    // its tag is checked.
    const qsizetype whole = HeaderSize + static_cast<qsizetype>(length) + TagSize;
    if (buffered() < whole)
        return Result::NeedMore;
    const QByteArrayView body(header + HeaderSize, length);
    char tag[TagSize];
    // The tag is checked under the current number. On failure neither the number nor the read
    // position moves.
    if (!tagFrame(m_mac, m_seq, header, body, tag) || !sameTag(QByteArrayView(tag, TagSize), QByteArrayView(header + HeaderSize + length, TagSize))) {
        *reason = QStringLiteral("Кадр канала не прошёл проверку подлинности (номер %1)").arg(m_seq);
        return Result::Refused;
    }
    // Only a frame whose tag checks out advances the number and the position.
    ++m_seq;
    *type = static_cast<FrameType>(kind);
    *payload = body.toByteArray();
    m_pos += whole;
    return Result::Frame;
}

EndCause endCause(const QByteArray& payload)
{
    // An empty payload counts as 0, which is Closing, and any byte above Busy (3) is read as
    // Closing too.
    const auto cause = payload.isEmpty() ? quint8(0) : static_cast<quint8>(payload.at(0));
    return cause <= static_cast<quint8>(EndCause::Busy) ? static_cast<EndCause>(cause) : EndCause::Closing;
}

QString endCauseText(EndCause cause)
{
    switch (cause) {
    case EndCause::Closing:
        return QStringLiteral("Сервер канала завершил связь");
    case EndCause::RelayAbsent:
        return QStringLiteral("Канал ретранслятора не открыт");
    case EndCause::PipeRefused:
        return QStringLiteral("Мост не доверяет серверу канала ретранслятора: канал обслуживает другая программа");
    case EndCause::Busy:
        return QStringLiteral("Мост обслуживает наибольшее число рабочих мест");
    }
    return {};
}

} // namespace LinkWire
