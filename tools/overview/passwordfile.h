#pragma once

#include <QByteArray>
#include <QString>

// The overview's password, kept in the program folder as a salted PBKDF2
// hash (SHA-256, a random salt of its own per password) in a file only its
// owner may read: one line "pbkdf2-sha256$ITERATIONS$SALT$HASH", base64.
namespace PasswordFile {

inline constexpr const char* FileName = "overview.passwd";
inline constexpr int Iterations = 200000;

// Writes a new hash of the password (mode 0600); the reason on failure.
bool write(const QString& path, const QString& password, QString* error);

// The stored line, checked; empty with the reason when missing or damaged.
struct Stored
{
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
    bool valid() const { return !hash.isEmpty(); }
};
Stored read(const QString& path, QString* error);

// Whether the password matches, compared in constant time.
bool matches(const Stored& stored, const QString& password);

} // namespace PasswordFile
