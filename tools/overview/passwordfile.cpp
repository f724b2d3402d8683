/*
 * Stores and checks the overview password. write derives a PBKDF2-SHA256 key from a fresh random
 * salt and saves one "$"-separated line atomically; read parses that line into Stored and checks
 * its bounds; matches derives again with the stored salt and iteration count and compares without
 * an early exit.
 */
#include "passwordfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              HashBytes);
}

} // namespace

namespace PasswordFile {

bool write(const QString& path, const QString& password, QString* error)
{
    if (password.isEmpty()) {
        *error = QStringLiteral("пустой пароль");
        return false;
    }
    QByteArray salt(SaltBytes, '\0');
    // fillRange works in 32-bit words, so the 16 salt bytes are filled as 4 words.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), SaltBytes / 4);
    // The iteration count is saved in the line, so matches later uses the count the hash was made
    // with.
    const QByteArray line = "pbkdf2-sha256$" + QByteArray::number(Iterations) + '$' + salt.toBase64() + '$'
        + derive(password, salt, Iterations).toBase64() + '\n';
    // QSaveFile writes to a temporary file and replaces path only at commit; on any failure the
    // old file stays.
    QSaveFile file(path);
    // Owner only from the first byte on.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(line) != line.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

Stored read(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return {};
    }
    // Reads at most 1024 bytes of the first line.
    const QList<QByteArray> parts = file.readLine(1024).trimmed().split('$');
    Stored stored;
    bool ok = parts.size() == 4 && parts[0] == "pbkdf2-sha256";
    if (ok) {
        stored.iterations = parts[1].toInt(&ok);
        stored.salt = QByteArray::fromBase64(parts[2]);
        stored.hash = QByteArray::fromBase64(parts[3]);
    }
    // Fewer than 1000 iterations, a salt under 8 bytes or a hash that is not 32 bytes is treated
    // as damaged.
    if (!ok || stored.iterations < 1000 || stored.salt.size() < 8 || stored.hash.size() != HashBytes) {
        *error = QStringLiteral("%1: не хеш пароля (orvek-overview --set-password)").arg(path);
        return {};
    }
    return stored;
}

bool matches(const Stored& stored, const QString& password)
{
    if (!stored.valid())
        return false;
    const QByteArray given = derive(password, stored.salt, stored.iterations);
    // ORs every byte difference, so the time taken does not depend on where the first mismatch
    // lies.
    unsigned char diff = 0;
    for (int i = 0; i < HashBytes; ++i)
        diff |= static_cast<unsigned char>(given[i] ^ stored.hash[i]);
    return diff == 0;
}

} // namespace PasswordFile
