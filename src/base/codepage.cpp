#include "base/codepage.h"

#include <QtEndian>

#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <vector>
#include <unordered_map>
#include <string>

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* Utf16Name = "UTF-16LE";
#else
constexpr const char* Utf16Name = "UTF-16BE";
#endif

const iconv_t InvalidDescriptor = reinterpret_cast<iconv_t>(-1);

// Both directions of one code page. iconv descriptors carry state and are not
// safe to share between threads, so every thread keeps its own set.
struct Converters
{
    iconv_t toCodePage = InvalidDescriptor;
    iconv_t fromCodePage = InvalidDescriptor;
    bool asciiCompatible = false;
    // An 8-bit code page (the usual case) converts through tables built once
    // from iconv: a lookup per character instead of an iconv call per line.
    bool singleByte = false;
    std::array<char16_t, 256> toUnicode {};      // Unmapped for a byte without a character
    std::vector<unsigned char> fromUnicode;      // per UTF-16 unit; 0 unless mapped (U+0000 aside)

    static constexpr char16_t Unmapped = 0xFFFF;

    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters()
    {
        if (toCodePage != InvalidDescriptor)
            iconv_close(toCodePage);
        if (fromCodePage != InvalidDescriptor)
            iconv_close(fromCodePage);
    }

    bool valid() const { return toCodePage != InvalidDescriptor && fromCodePage != InvalidDescriptor; }
};

// Windows code page numbers ("1251") name the same tables as "CP1251".
std::string iconvName(const QByteArray& name)
{
    const QByteArray trimmed = name.trimmed();
    bool number = false;
    trimmed.toInt(&number);
    if (number)
        return "CP" + trimmed.toStdString();
    return trimmed.toStdString();
}

bool checkAsciiCompatible(iconv_t fromCodePage)
{
    char bytes[128];
    for (int i = 0; i < 128; ++i)
        bytes[i] = static_cast<char>(i);
    char16_t units[128] = {};
    char* in = bytes;
    size_t inLeft = sizeof bytes;
    char* out = reinterpret_cast<char*>(units);
    size_t outLeft = sizeof units;
    iconv(fromCodePage, nullptr, nullptr, nullptr, nullptr);
    if (iconv(fromCodePage, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 || outLeft != 0)
        return false;
    for (int i = 0; i < 128; ++i) {
        if (units[i] != static_cast<char16_t>(i))
            return false;
    }
    return true;
}

void buildTables(Converters* c)
{
    for (int byte = 0; byte < 256; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char16_t units[4] = {};
        char* inPtr = in;
        size_t inLeft = 1;
        char* outPtr = reinterpret_cast<char*>(units);
        size_t outLeft = sizeof units;
        iconv(c->fromCodePage, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(c->fromCodePage, &inPtr, &inLeft, &outPtr, &outLeft);
        const size_t produced = (sizeof units - outLeft) / 2;
        if (rc == static_cast<size_t>(-1)) {
            if (errno != EILSEQ)
                return;   // a lead byte: not an 8-bit code page
            c->toUnicode[size_t(byte)] = Converters::Unmapped;
            continue;
        }
        if (produced != 1 || QChar::isSurrogate(units[0]) || units[0] == Converters::Unmapped)
            return;       // shifts or composes: leave it to iconv
        c->toUnicode[size_t(byte)] = units[0];
    }
    iconv(c->fromCodePage, nullptr, nullptr, nullptr, nullptr);
    c->fromUnicode.assign(0x10000, 0);
    for (int byte = 255; byte >= 0; --byte) {
        const char16_t unit = c->toUnicode[size_t(byte)];
        if (unit != Converters::Unmapped)
            c->fromUnicode[unit] = static_cast<unsigned char>(byte);
    }
    c->singleByte = true;
}

Converters& converters(const QByteArray& name)
{
    thread_local std::unordered_map<std::string, std::unique_ptr<Converters>> cache;
    // Nearly every call asks for the same code page as the one before.
    thread_local QByteArray lastName;
    thread_local Converters* last = nullptr;
    if (last && lastName == name)
        return *last;

    const std::string key = name.toStdString();
    auto found = cache.find(key);
    if (found == cache.end()) {
        auto entry = std::make_unique<Converters>();
        const std::string iconvCodePage = iconvName(name);
        entry->toCodePage = iconv_open(iconvCodePage.c_str(), Utf16Name);
        entry->fromCodePage = iconv_open(Utf16Name, iconvCodePage.c_str());
        if (entry->valid()) {
            entry->asciiCompatible = checkAsciiCompatible(entry->fromCodePage);
            buildTables(entry.get());
        }
        found = cache.emplace(key, std::move(entry)).first;
    }
    lastName = name;
    last = found->second.get();
    return *last;
}

bool isAscii(const char* bytes, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

// Copies text that may be all ASCII to out, one byte per unit; true when it was
// (otherwise out holds rubbish to be written over). One pass without an early
// exit, which the compiler turns into vector code: most text is ASCII.
bool copiedAsAscii(const char16_t* units, qsizetype length, char* out)
{
    char16_t any = 0;
    for (qsizetype i = 0; i < length; ++i) {
        any |= units[i];
        out[i] = static_cast<char>(units[i]);
    }
    return any < 0x80;
}

// Without a converter only ASCII survives; every other character becomes '?'.
// Returns the bytes written to out (at most length).
qsizetype asciiOrQuestionMarks(const char16_t* units, qsizetype length, char* out)
{
    qsizetype used = 0;
    for (qsizetype i = 0; i < length; ++i) {
        if (QChar::isHighSurrogate(units[i]) && i + 1 < length && QChar::isLowSurrogate(units[i + 1]))
            ++i;
        out[used++] = units[i] < 0x80 ? static_cast<char>(units[i]) : '?';
    }
    return used;
}

// Returns the bytes written to out (at most length).
qsizetype singleByteBytes(const Converters& c, const char16_t* units, qsizetype length, char* out)
{
    qsizetype used = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = units[i];
        if (QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(units[i + 1]))
            ++i;   // one character outside the code page
        const unsigned char byte = c.fromUnicode[unit];
        out[used++] = (byte != 0 || unit == 0) ? static_cast<char>(byte) : '?';
    }
    return used;
}

// Flushes a stateful encoding's closing sequence after used bytes of result.
void flushShiftState(iconv_t toCodePage, QByteArray& result, size_t& used)
{
    for (;;) {
        char* out = result.data() + used;
        size_t outLeft = static_cast<size_t>(result.size()) - used;
        const size_t rc = iconv(toCodePage, nullptr, nullptr, &out, &outLeft);
        used = static_cast<size_t>(out - result.data());
        if (rc == static_cast<size_t>(-1) && errno == E2BIG) {
            result.resize(result.size() * 2 + 16);
            continue;
        }
        return;
    }
}

// Any other code page, through iconv: appended to result, whose first used
// bytes are kept.
void iconvBytes(iconv_t toCodePage, const char16_t* units, qsizetype length, QByteArray& result, size_t used)
{
    result.resize(static_cast<qsizetype>(used) + length + 16);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(units));
    size_t inLeft = static_cast<size_t>(length) * 2;
    iconv(toCodePage, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        char* out = result.data() + used;
        size_t outLeft = static_cast<size_t>(result.size()) - used;
        const size_t rc = iconv(toCodePage, &in, &inLeft, &out, &outLeft);
        used = static_cast<size_t>(out - result.data());
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            result.resize(result.size() * 2 + 16);
            continue;
        }
        // A character the code page lacks (or a lone surrogate): one '?' for it.
        if (used >= static_cast<size_t>(result.size()))
            result.resize(result.size() * 2 + 16);
        result[used++] = '?';
        const char16_t unit = *reinterpret_cast<const char16_t*>(in);
        size_t skip = 2;
        if (QChar::isHighSurrogate(unit) && inLeft >= 4
            && QChar::isLowSurrogate(*reinterpret_cast<const char16_t*>(in + 2)))
            skip = 4;
        if (skip > inLeft)
            skip = inLeft;
        in += skip;
        inLeft -= skip;
        iconv(toCodePage, nullptr, nullptr, nullptr, nullptr);
    }
    flushShiftState(toCodePage, result, used);
    result.resize(static_cast<qsizetype>(used));
}

} // namespace

CodePage::CodePage(const QByteArray& name)
    : m_name(name)
{
}

bool CodePage::isValid() const
{
    return converters(m_name).valid();
}

QByteArray CodePage::encode(const QString& text) const
{
    QByteArray bytes;
    append(text, bytes);
    return bytes;
}

void CodePage::append(QStringView text, QByteArray& out) const
{
    const qsizetype length = text.size();
    if (length == 0)
        return;
    const char16_t* units = text.utf16();
    const Converters& c = converters(m_name);
    const qsizetype start = out.size();
    // At most one byte per unit, except through iconv: written in place, then
    // cut to what was used.
    out.resize(start + length);
    char* to = out.data() + start;
    if (c.valid() && c.asciiCompatible && copiedAsAscii(units, length, to))
        return;
    if (!c.valid())
        out.resize(start + asciiOrQuestionMarks(units, length, to));
    else if (c.singleByte)
        out.resize(start + singleByteBytes(c, units, length, to));
    else
        iconvBytes(c.toCodePage, units, length, out, static_cast<size_t>(start));
}

QString CodePage::decode(const QByteArray& bytes) const
{
    return decode(bytes.constData(), static_cast<int>(bytes.size()));
}

QString CodePage::decode(const char* bytes, int length) const
{
    if (length <= 0 || !bytes)
        return {};
    Converters& c = converters(m_name);
    if (!c.valid() || (c.asciiCompatible && isAscii(bytes, length))) {
        QString result(length, Qt::Uninitialized);
        QChar* out = result.data();
        for (int i = 0; i < length; ++i) {
            const unsigned char byte = static_cast<unsigned char>(bytes[i]);
            out[i] = QChar(byte < 0x80 ? byte : '?');
        }
        return result;
    }
    if (c.singleByte) {
        QString result(length, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(result.data());
        for (int i = 0; i < length; ++i) {
            const char16_t unit = c.toUnicode[static_cast<unsigned char>(bytes[i])];
            out[i] = unit == Converters::Unmapped ? u'?' : unit;
        }
        return result;
    }

    QString result(length + 8, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = static_cast<size_t>(length);
    size_t usedUnits = 0;
    iconv(c.fromCodePage, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        char* outStart = reinterpret_cast<char*>(result.data());
        char* out = outStart + usedUnits * 2;
        size_t outLeft = (static_cast<size_t>(result.size()) - usedUnits) * 2;
        const size_t rc = iconv(c.fromCodePage, &in, &inLeft, &out, &outLeft);
        usedUnits = static_cast<size_t>(out - outStart) / 2;
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            result.resize(result.size() * 2 + 8);
            continue;
        }
        // A byte with no character in the code page, or a cut multi-byte sequence.
        if (usedUnits >= static_cast<size_t>(result.size()))
            result.resize(result.size() * 2 + 8);
        result[static_cast<qsizetype>(usedUnits++)] = QLatin1Char('?');
        ++in;
        --inLeft;
        iconv(c.fromCodePage, nullptr, nullptr, nullptr, nullptr);
    }
    result.resize(static_cast<qsizetype>(usedUnits));
    return result;
}
