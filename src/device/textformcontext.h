#pragma once

#include "base/regionalsettings.h"

#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class TextBuffer;

// What the text forms need from the regional settings, prepared once: the
// compiled long time format, recent date texts, and whether the code page
// keeps ASCII as it is. Anything the fast paths do not cover goes through the
// base formatters, so the output is the same either way.
class TextFormContext final
{
public:
    explicit TextFormContext(const RegionalSettings& regional);

    // The context of this thread for the given settings, rebuilt when they change.
    static TextFormContext& forSettings(const RegionalSettings& regional);

    const RegionalSettings& regional() const { return m_regional; }
    bool matches(const RegionalSettings& regional) const;

    // dt: short date, blank, long time; the date alone at exactly midnight.
    void appendDateTime(TextBuffer& out, double days);
    // fix(P, D) with the regional decimal separator.
    void appendFixed(TextBuffer& out, double value, int precision, int digits);
    // 8-bit text through the code page.
    void appendCodePage(TextBuffer& out, QByteArrayView bytes) const;

private:
    struct TimeToken
    {
        enum Kind : uint8_t { Literal, Hour24, Hour12, Minute, Second } kind;
        uint8_t width;   // 1 or 2 digits
        QChar literal;
    };

    // The last pieces written, by key: a message's values appear in both of
    // its forms, and neighbouring messages share their date-times.
    struct Piece
    {
        uint64_t key = 0;
        uint32_t kind = 0;   // 0: empty slot
        uint8_t length = 0;
        char16_t text[38];
    };
    using PieceCache = std::array<Piece, 16>;
    static const Piece* findPiece(const PieceCache& cache, uint64_t key, uint32_t kind);
    static void storePiece(PieceCache& cache, uint64_t key, uint32_t kind, QStringView text);

    void compileTimeFormat();
    const QString& dateText(int64_t day);
    void writeDateTime(TextBuffer& out, double days);
    void writeFixed(TextBuffer& out, double value, int precision, int digits) const;

    RegionalSettings m_regional;
    bool m_asciiSafe = false;
    bool m_timeCompiled = false;
    std::vector<TimeToken> m_time;
    struct DateEntry
    {
        int64_t day = -1;
        QString text;
    };
    std::array<DateEntry, 8> m_dates;
    PieceCache m_dateTimes;
    PieceCache m_fixed;
};
