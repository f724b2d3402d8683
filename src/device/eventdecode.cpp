/*
 * Turns the event code of a device message into text. Each protocol family's rows are parsed once
 * into literal and placeholder segments, expanded to one entry per code and sorted by code.
 * appendEventDecode then walks the segments of the found entry and writes each placeholder from
 * the message's own fields. The family comes from the SignType tag, and an unknown tag or code
 * writes nothing. The QString methods wrap the append writers with a new buffer and a context
 * built from the regional settings.
 */
#include "device/eventdecode.h"

#include "base/codepage.h"
#include "base/regionalsettings.h"
#include "device/eventtables.h"
#include "device/mobile.h"
#include "device/textbuffer.h"
#include "device/textformcontext.h"
#include "device/textforms.h"

#include <algorithm>
#include <vector>

namespace {

using EventTables::Family;

// Literal copies fixed text; every other value names a placeholder that is filled from a message
// field at decode time.
enum class Piece : uint8_t {
    Literal, N, EventValue, NetStatusDecode, KeyID1, FlagsToStr, EvToStr, Param, ParamValue,
    ParamToString, Entity, EntityValue, ResultOp, Restart, Balance, ParamString, CellID, LAC,
};

// literal is set only for Literal pieces. It views the row text without copying it, so the table's
// texts must outlive the decode tables.
struct Segment
{
    Piece piece;
    std::u16string_view literal;
};

// n is the range number written by {n}, 0 for a single-code row. segments points into the owning
// table's m_segments.
struct Entry
{
    int code;
    int n;
    const std::vector<Segment>* segments;
};

// One family's rows, parsed once and expanded to one entry per code.
class DecodeTable final
{
public:
    explicit DecodeTable(Family family)
    {
        const auto rows = EventTables::rows(family);
        m_segments.reserve(rows.size());
        for (const EventTables::Row& row : rows)
            m_segments.push_back(parse(row.text));
        // Entries are made only after every row is parsed, so the pointers into m_segments are
        // taken once it has stopped growing. Example: base 100, step 2, k 1, n 1..3 gives codes
        // 100, 102 and 104 with n 1, 2 and 3.
        for (size_t i = 0; i < rows.size(); ++i) {
            const EventTables::Row& row = rows[i];
            if (row.step == 0) {
                m_entries.push_back({row.base, 0, &m_segments[i]});
                continue;
            }
            for (int n = row.nFrom; n <= row.nTo; ++n)
                m_entries.push_back({row.base + row.step * (n - row.k), n, &m_segments[i]});
        }
        // The stable sort keeps row order among equal codes, and lower_bound in find returns the
        // first of them, so the earlier row wins when two rows cover one code.
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return a.code < b.code; });
    }

    const Entry* find(int code) const
    {
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), code,
                                   [](const Entry& e, int c) { return e.code < c; });
        return it != m_entries.end() && it->code == code ? &*it : nullptr;
    }

private:
    // A '{' with no later '}' leaves the rest as a literal, so "a{b" is a single literal. Example:
    // "Key {KeyID1} ok" gives the literal "Key ", then KeyID1, then the literal " ok".
    static std::vector<Segment> parse(std::u16string_view text)
    {
        static const struct
        {
            std::u16string_view name;
            Piece piece;
        } names[] = {
            {u"n", Piece::N}, {u"EventValue", Piece::EventValue}, {u"NetStatusDecode", Piece::NetStatusDecode},
            {u"KeyID1", Piece::KeyID1}, {u"FlagsToStr", Piece::FlagsToStr}, {u"EvToStr", Piece::EvToStr},
            {u"Param", Piece::Param}, {u"ParamValue", Piece::ParamValue},
            {u"ParamToString", Piece::ParamToString}, {u"Entity", Piece::Entity},
            {u"EntityValue", Piece::EntityValue}, {u"ResultOp", Piece::ResultOp}, {u"Restart", Piece::Restart},
            {u"Balance", Piece::Balance}, {u"ParamString", Piece::ParamString}, {u"CellID", Piece::CellID},
            {u"LAC", Piece::LAC},
        };
        std::vector<Segment> segments;
        while (!text.empty()) {
            const size_t open = text.find(u'{');
            const size_t close = open == text.npos ? text.npos : text.find(u'}', open);
            if (close == text.npos) {
                segments.push_back({Piece::Literal, text});
                break;
            }
            if (open > 0)
                segments.push_back({Piece::Literal, text.substr(0, open)});
            const std::u16string_view name = text.substr(open + 1, close - open - 1);
            const auto known = std::find_if(std::begin(names), std::end(names),
                                            [name](const auto& n) { return n.name == name; });
            // An unknown name stops debug builds; in other builds the braces and the name are
            // dropped from the output.
            Q_ASSERT(known != std::end(names));
            if (known != std::end(names))
                segments.push_back({known->piece, {}});
            text.remove_prefix(close + 1);
        }
        return segments;
    }

    std::vector<std::vector<Segment>> m_segments;
    std::vector<Entry> m_entries;
};

// All three tables are built on the first call, because each static comes before the switch. C++
// makes that first build thread-safe. Any value other than A4713 or B15and17 gets the C57 table.
const DecodeTable& table(Family family)
{
    static const DecodeTable a(Family::A4713);
    static const DecodeTable b(Family::B15and17);
    static const DecodeTable c(Family::C57);
    switch (family) {
    case Family::A4713: return a;
    case Family::B15and17: return b;
    case Family::C57: break;
    }
    return c;
}

// The bytes are compared exactly, so "570" matches nothing. On false, *family is left untouched.
bool familyOf(const ShortString<5>& tag, Family* family)
{
    const QByteArrayView t = tag.bytes();
    if (t == QByteArrayView("4713"))
        *family = Family::A4713;
    else if (t == QByteArrayView("15") || t == QByteArrayView("17"))
        *family = Family::B15and17;
    else if (t == QByteArrayView("57"))
        *family = Family::C57;
    else
        return false;
    return true;
}

void appendYesNo(TextBuffer& out, bool value)
{
    out.text(yesNoLiteral(value));
}

void appendNetStatus(TextBuffer& out, int value)
{
    const auto texts = EventTables::netStatusTexts();
    // A value outside the table, negative included, appends nothing.
    if (value >= 0 && static_cast<size_t>(value) < texts.size()) {
        const std::u16string_view text = texts[static_cast<size_t>(value)];
        out.text(QStringView(text.data(), static_cast<qsizetype>(text.size())));
    }
}

void appendEvSpec(TextBuffer& out, const QByteArray& bytes)
{
    out.latin1(bytes.constData(), bytes.size());
}

void appendParamToString(TextBuffer& out, TextFormContext& context, const TMobile& m, int code)
{
    if (TMobile::IsString(code))
        context.appendCodePage(out, m.ParamString.bytes());
    else
        out.decimal(static_cast<int64_t>(m.ParamValue));
}

} // namespace

// Writes every segment of the entry in order.
void TMobile::appendEventDecode(TextBuffer& out, TextFormContext& context, int Event, int EventValue) const
{
    Family family;
    if (!familyOf(SignType, &family))
        return;
    const Entry* entry = table(family).find(Event);
    if (!entry)
        return;
    for (const Segment& s : *entry->segments) {
        switch (s.piece) {
        case Piece::Literal: out.text(QStringView(s.literal.data(), static_cast<qsizetype>(s.literal.size()))); break;
        case Piece::N: out.decimal(entry->n); break;
        case Piece::EventValue: out.decimal(EventValue); break;
        // The object's own value, as the registration report carries it.
        case Piece::NetStatusDecode: appendNetStatus(out, this->EventValue); break;
        case Piece::KeyID1: out.decimal(KeyID[0]); break;
        case Piece::FlagsToStr:
            // Each of the eight flags is followed by '/', so the text ends with a slash.
            for (int32_t flag : Flags) {
                out.decimal(flag);
                out.ch('/');
            }
            break;
        case Piece::EvToStr: appendEvSpec(out, EvSpec); break;
        case Piece::Param: out.decimal(Param); break;
        case Piece::ParamValue: out.decimal(static_cast<int64_t>(ParamValue)); break;
        case Piece::ParamToString: appendParamToString(out, context, *this, Param); break;
        case Piece::Entity: out.decimal(Entity); break;
        case Piece::EntityValue: out.decimal(static_cast<int64_t>(EntityValue)); break;
        case Piece::ResultOp: appendYesNo(out, ResultOp); break;
        case Piece::Restart: appendYesNo(out, Restart); break;
        case Piece::Balance: context.appendFixed(out, Balance, 5, 2); break;
        case Piece::ParamString: context.appendCodePage(out, ParamString.bytes()); break;
        case Piece::CellID: context.appendCodePage(out, CellID.bytes()); break;
        case Piece::LAC: context.appendCodePage(out, LAC.bytes()); break;
        }
    }
}

QString TMobile::EventDecode(int Event, int EventValue, const RegionalSettings& regional) const
{
    TextBuffer out(128);
    appendEventDecode(out, TextFormContext::forSettings(regional), Event, EventValue);
    return out.take();
}

QString TMobile::NetStatusDecode() const
{
    TextBuffer out(64);
    appendNetStatus(out, EventValue);
    return out.take();
}

QString TMobile::EvToStr() const
{
    TextBuffer out(std::max<qsizetype>(EvSpec.size(), 16));
    appendEvSpec(out, EvSpec);
    return out.take();
}

bool TMobile::IsString(int code)
{
    return EventTables::isStringParameter(code);
}

QString TMobile::ParamToString(int code, const RegionalSettings& regional) const
{
    TextBuffer out(64);
    appendParamToString(out, TextFormContext::forSettings(regional), *this, code);
    return out.take();
}

// The new message supplies zeros and empty strings for the other placeholders, including
// {NetStatusDecode}, which reads the object's own EventValue.
QString DecodeEventText(int code, const RegionalSettings& regional)
{
    TMobile mobile;
    mobile.SignType.assign(QByteArrayView("57"));
    return mobile.EventDecode(code, 0, regional);
}
