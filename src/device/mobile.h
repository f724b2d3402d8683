#pragma once

#include "device/mobilerecord.h"
#include "device/recordtypes.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <span>

struct RegionalSettings;
class TextBuffer;
class TextFormContext;

// One decoded device message. Text fields stay 8-bit as the device sent them;
// they become text through the code page of the regional settings when printed.
// Arrays are 0-based (element 1 of the record is index 0). The record's fields
// are the message's own; the fields below are those the record does not carry.
class TMobile : public TMobileRecord
{
public:
    // Clear, then RecTime := now.
    TMobile();

    // Resets the record's fields except RecTime, ID2, MessageCounter,
    // TimeFromLastPoint, SecFromLastPoint and GPSOn..GSMRoaming; GSMLevel becomes 99.
    void Clear();
    // Copies every field of the record; strings cut to the capacity of the field.
    void Init(const TMobileRecord& Rec);
    // The inverse of Init. Bytes after a string's text are those of `base`
    // (zero without one).
    TMobileRecord MobileRec() const;
    TMobileRecord MobileRec(const TMobileRecord& base) const;

    // Flags 1..4 as the bytes of one word (flag 1 lowest, unmasked) plus flags
    // 5..8 packed the same way.
    int32_t FlagsToLongInt() const;

    bool NotForMainTable() const { return FNotForMainTable; }
    void setNotForMainTable(bool value) { FNotForMainTable = value; }

    // Text forms: the journal line and the device-file line.
    QString Print(const RegionalSettings& regional) const;
    QString FullPrint(const RegionalSettings& regional) const;
    QString Analogs2Str() const;
    QString Din2Str() const;
    QString Out2Str() const;
    QString FlagsToStr() const;
    // The first eight elements, each followed by "/".
    static QString Array8ToStr(std::span<const int32_t> Arr);

    // ID through the code page of the regional settings.
    QString IDText(const RegionalSettings& regional) const;

    // Event decoding by the family tag SignType; empty for unknown tags and codes.
    QString EventDecode(int Event, int EventValue, const RegionalSettings& regional) const;
    // Text of the cellular registration state held in EventValue.
    QString NetStatusDecode() const;
    // The bytes of EvSpec as characters U+0000..U+00FF.
    QString EvToStr() const;
    static bool IsString(int code);
    QString ParamToString(int code, const RegionalSettings& regional) const;

    // Writers behind the text forms, appending to one buffer.
    void appendPrint(TextBuffer& out, TextFormContext& context) const;
    void appendFullPrint(TextBuffer& out, TextFormContext& context) const;
    void appendEventDecode(TextBuffer& out, TextFormContext& context, int Event, int EventValue) const;

private:
    bool FNotForMainTable = false;

public:
    QByteArray EvSpec;
    // Answers to commands; nothing in the workstation fills them.
    int32_t Param = 0;
    uint64_t ParamValue = 0;
    ShortString<255> ParamString;
    int32_t Entity = 0;
    uint64_t EntityValue = 0;
    ByteBool ResultOp;
    ByteBool Restart;
    float Balance = 0;
    ShortString<4> CellID;
    ShortString<4> LAC;
};
