#pragma once

#include <QByteArray>
#include <QString>

// Conversion between text and the 8-bit workstation code page (CP1251 unless
// [Locale] CodePage names another), through iconv. A character the code page
// lacks becomes '?'. Converters are cached per code page name.
class CodePage final
{
public:
    explicit CodePage(const QByteArray& name = QByteArrayLiteral("CP1251"));

    const QByteArray& name() const { return m_name; }
    // True when iconv knows the name.
    bool isValid() const;

    QByteArray encode(const QString& text) const;
    // Appends the text in the code page to out.
    void append(QStringView text, QByteArray& out) const;
    QString decode(const QByteArray& bytes) const;
    QString decode(const char* bytes, int length) const;

private:
    QByteArray m_name;
};
