#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// An INI file read and written by the Windows profile-file rules: section and key
// names match without case; blanks around a value and one pair of enclosing
// quotes are dropped; values are cut at 2047 characters; integers are decimal or
// 0x hexadecimal, anything else gives the default. Writing changes one key in
// place and keeps every other line, comment and the order; a missing section or
// file is created. The file is 8-bit text in the given code page, CR LF. It is
// read once, on the first read of a key, and not again until a key is written.
class ProfileFile final
{
public:
    explicit ProfileFile(const QString& path, const QByteArray& codePage = QByteArrayLiteral("CP1251"));

    const QString& path() const { return m_path; }
    const QByteArray& codePage() const { return m_codePage; }

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // Integer rule; any value other than 0 is true.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    bool hasKey(const QString& section, const QString& key) const;

    // Writes one key; on failure returns false and sets *error to
    // "Unable to write to <path>".
    bool writeString(const QString& section, const QString& key, const QString& value, QString* error = nullptr);
    bool writeInteger(const QString& section, const QString& key, int value, QString* error = nullptr);

    // Write the file readable and writable by its owner only (files holding connection data).
    void setOwnerOnly(bool ownerOnly) { m_ownerOnly = ownerOnly; }

private:
    struct Parsed;
    // The file as parsed by the first read; every later read asks it, and a write starts afresh.
    const Parsed& parsed() const;

    QString m_path;
    QByteArray m_codePage;
    bool m_ownerOnly = false;
    mutable std::shared_ptr<const Parsed> m_parsed;
};
