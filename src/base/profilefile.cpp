#include "base/profilefile.h"

#include "base/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <vector>

namespace {

constexpr qsizetype MaxValueLength = 2047;

struct Line
{
    enum Kind { Other, Section, Key };
    QByteArray raw;      // without the line end
    QByteArray ending;   // "\r\n", "\n" or empty for a last line without one
    Kind kind = Other;
    QString name;        // section name or key, blanks dropped
    QString value;       // for keys: everything after '=', blanks dropped
};

std::vector<Line> parse(const QByteArray& bytes, const CodePage& codePage)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        Line line;
        if (end < 0) {
            line.raw = bytes.mid(start);
            end = bytes.size();
        } else {
            line.raw = bytes.mid(start, end - start);
            line.ending = QByteArrayLiteral("\n");
            if (line.raw.endsWith('\r')) {
                line.raw.chop(1);
                line.ending = QByteArrayLiteral("\r\n");
            }
        }
        start = end + 1;

        const QString text = codePage.decode(line.raw).trimmed();
        if (text.startsWith(QLatin1Char('['))) {
            line.kind = Line::Section;
            qsizetype close = text.indexOf(QLatin1Char(']'));
            line.name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
        } else if (!text.startsWith(QLatin1Char(';'))) {
            const qsizetype equals = text.indexOf(QLatin1Char('='));
            if (equals > 0) {
                line.kind = Line::Key;
                line.name = text.left(equals).trimmed();
                line.value = text.mid(equals + 1).trimmed();
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Index of the first line of the first section with that name, or -1.
qsizetype findSection(const std::vector<Line>& lines, const QString& section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Section && lines[i].name.compare(section, Qt::CaseInsensitive) == 0)
            return static_cast<qsizetype>(i);
    }
    return -1;
}

// One past the last line of the section that starts at `sectionAt`.
qsizetype sectionEnd(const std::vector<Line>& lines, qsizetype sectionAt)
{
    qsizetype i = sectionAt + 1;
    while (i < qsizetype(lines.size()) && lines[size_t(i)].kind != Line::Section)
        ++i;
    return i;
}

// The first line of the key inside the section, or -1.
qsizetype findKey(const std::vector<Line>& lines, qsizetype sectionAt, const QString& key)
{
    const qsizetype end = sectionEnd(lines, sectionAt);
    for (qsizetype i = sectionAt + 1; i < end; ++i) {
        const Line& line = lines[size_t(i)];
        if (line.kind == Line::Key && line.name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// A file saved by a Windows editor as UTF-8 starts with a byte-order mark:
// it is read and written as UTF-8, mark kept, whatever the code page says;
// otherwise the mark would glue itself to the first section's name.
const QByteArray Utf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

// The code page the file is in, and its text without the mark.
CodePage codingOf(QByteArray* bytes, const QByteArray& codePage)
{
    if (!bytes->startsWith(Utf8Mark))
        return CodePage(codePage);
    bytes->remove(0, Utf8Mark.size());
    return CodePage(QByteArrayLiteral("UTF-8"));
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// A value as the reader returns it: one pair of enclosing quotes dropped, cut
// to the longest value the profile functions return.
QString readerValue(QString value)
{
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    if (value.size() > MaxValueLength)
        value.truncate(MaxValueLength);
    return value;
}

// A value written so that reading it back gives the same text: blanks at its
// ends or enclosing quotes are protected by one more pair of quotes. A line
// break would start a new line of the file, so it becomes a blank.
QString writerValue(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool padded = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool quoted = value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
    if (padded || quoted)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

bool validName(const QString& name, bool section)
{
    if (name.trimmed().isEmpty() || name.trimmed() != name)
        return false;
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        return false;
    if (section)
        return !name.contains(QLatin1Char(']'));
    return !name.contains(QLatin1Char('=')) && !name.startsWith(QLatin1Char('['))
        && !name.startsWith(QLatin1Char(';'));
}

bool parseInteger(const QString& text, int* result)
{
    QString value = text;
    if (value.isEmpty())
        return false;
    bool negative = false;
    if (value.startsWith(QLatin1Char('-')) || value.startsWith(QLatin1Char('+'))) {
        negative = value.front() == QLatin1Char('-');
        value.remove(0, 1);
    }
    int base = 10;
    if (value.size() > 2 && value.at(0) == QLatin1Char('0')
        && (value.at(1) == QLatin1Char('x') || value.at(1) == QLatin1Char('X'))) {
        base = 16;
        value.remove(0, 2);
    } else if (value.size() > 1 && value.at(0) == QLatin1Char('$')) {
        base = 16;
        value.remove(0, 1);
    }
    if (value.isEmpty())
        return false;
    qint64 magnitude = 0;
    for (QChar c : value) {
        const int digit = c.unicode() < 128 ? QByteArray("0123456789abcdef").indexOf(char(c.toLower().unicode())) : -1;
        if (digit < 0 || digit >= base)
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > 0xFFFFFFFFLL)
            return false;
    }
    if (base == 10) {
        const qint64 signedValue = negative ? -magnitude : magnitude;
        if (signedValue < INT32_MIN || signedValue > INT32_MAX)
            return false;
        *result = static_cast<int>(signedValue);
        return true;
    }
    // Hexadecimal spells the 32 bits: 0xFFFFFFFF is -1.
    const qint32 bits = static_cast<qint32>(static_cast<quint32>(magnitude));
    *result = negative ? -bits : bits;
    return true;
}

} // namespace

struct ProfileFile::Parsed
{
    std::vector<Line> lines;
};

ProfileFile::ProfileFile(const QString& path, const QByteArray& codePage)
    : m_path(path)
    , m_codePage(codePage)
{
}

const ProfileFile::Parsed& ProfileFile::parsed() const
{
    if (!m_parsed) {
        auto result = std::make_shared<Parsed>();
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            const CodePage codePage = codingOf(&bytes, m_codePage);
            result->lines = parse(bytes, codePage);
        }
        m_parsed = std::move(result);
    }
    return *m_parsed;
}

QString ProfileFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const std::vector<Line>& lines = parsed().lines;
    const qsizetype sectionAt = findSection(lines, section);
    if (sectionAt < 0)
        return defaultValue;
    const qsizetype keyAt = findKey(lines, sectionAt, key);
    if (keyAt < 0)
        return defaultValue;
    return readerValue(lines[size_t(keyAt)].value);
}

int ProfileFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    int value = 0;
    if (parseInteger(readString(section, key), &value))
        return value;
    return defaultValue;
}

bool ProfileFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool ProfileFile::hasKey(const QString& section, const QString& key) const
{
    const std::vector<Line>& lines = parsed().lines;
    const qsizetype sectionAt = findSection(lines, section);
    return sectionAt >= 0 && findKey(lines, sectionAt, key) >= 0;
}

bool ProfileFile::writeString(const QString& section, const QString& key, const QString& value, QString* error)
{
    const QString failure = QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(m_path));
    auto fail = [&]() {
        if (error)
            *error = failure;
        return false;
    };
    if (!validName(section, true) || !validName(key, false))
        return fail();
    // Written by us or not, the file is read afresh after this.
    m_parsed.reset();

    QByteArray bytes;
    QFile existing(m_path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return fail();
        bytes = existing.readAll();
        existing.close();
    }
    const bool marked = bytes.startsWith(Utf8Mark);
    const CodePage codePage = codingOf(&bytes, m_codePage);
    std::vector<Line> lines = parse(bytes, codePage);
    const QByteArray crlf = QByteArrayLiteral("\r\n");

    Line keyLine;
    keyLine.raw = codePage.encode(key + QLatin1Char('=') + writerValue(value));
    keyLine.ending = crlf;
    keyLine.kind = Line::Key;

    const qsizetype sectionAt = findSection(lines, section);
    if (sectionAt < 0) {
        if (!lines.empty() && lines.back().ending.isEmpty())
            lines.back().ending = crlf;
        Line header;
        header.raw = codePage.encode(QLatin1Char('[') + section + QLatin1Char(']'));
        header.ending = crlf;
        header.kind = Line::Section;
        lines.push_back(std::move(header));
        lines.push_back(std::move(keyLine));
    } else if (const qsizetype keyAt = findKey(lines, sectionAt, key); keyAt >= 0) {
        Line& line = lines[size_t(keyAt)];
        line.raw = keyLine.raw;
        if (line.ending.isEmpty())
            line.ending = crlf;
    } else {
        // After the last non-blank line of the section, before the blank lines
        // that separate it from the next one.
        qsizetype insertAt = sectionEnd(lines, sectionAt);
        while (insertAt - 1 > sectionAt && lines[size_t(insertAt - 1)].raw.trimmed().isEmpty())
            --insertAt;
        Line& previous = lines[size_t(insertAt - 1)];
        if (previous.ending.isEmpty())
            previous.ending = crlf;
        lines.insert(lines.begin() + insertAt, std::move(keyLine));
    }

    QByteArray output;
    output.reserve(bytes.size() + 64);
    if (marked)
        output.append(Utf8Mark);
    for (const Line& line : lines) {
        output.append(line.raw);
        output.append(line.ending);
    }

    QSaveFile file(m_path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    if (m_ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(output) != output.size()) {
        file.cancelWriting();
        return fail();
    }
    if (!file.commit())
        return fail();
    if (m_ownerOnly && !QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail();
    return true;
}

bool ProfileFile::writeInteger(const QString& section, const QString& key, int value, QString* error)
{
    return writeString(section, key, QString::number(value), error);
}
