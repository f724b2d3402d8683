#pragma once

#include "device/recordtypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <optional>

constexpr int MobileRecordSize = 632;

// One device message as the relay server writes it into the pipe: packed,
// little-endian, no header. Arrays are 0-based here (element 1 of the wire
// layout is index 0). Date-times are days since 1899-12-30.
struct TMobileRecord
{
    double RecTime = 0;
    ShortString<64> ID;
    ShortString<64> ID2;
    double Lat = 0;
    double Lon = 0;
    int32_t Speed = 0;
    int32_t MaxSpeed = 0;
    int32_t Az = 0;
    int32_t Altitude = 0;
    double UTC = 0;
    double GPSTime = 0;
    int32_t Event = 0;
    int32_t EventValue = 0;
    ByteBool Valid;
    uint8_t NavSystem = 0;
    ByteBool NavigationOld;
    uint8_t SatCount = 0;
    float Power = 0;
    float ExtPower = 0;
    double Odometer1 = 0;
    double Odometer2 = 0;
    std::array<int32_t, 4> KeyID{};
    uint8_t DLKP = 0;
    int32_t TimeFromLastPoint = 0;
    int32_t SecFromLastPoint = 0;
    int32_t MessageCounter = 0;
    ShortString<5> SignType;
    int32_t GSMLevel = 0;
    int32_t GuardStatus = 0;
    int32_t WorkMode = 0;
    int32_t AlarmMode = 0;
    ByteBool GPSOn;
    ByteBool GSMOn;
    ByteBool USBOn;
    ByteBool ClkSyncSMS;
    ByteBool ClkSyncGPS;
    ByteBool GSMReg;
    ByteBool GSMRoaming;
    std::array<ByteBool, 32> Inputs{};
    std::array<ByteBool, 32> Outs{};
    std::array<int32_t, 32> Analogs{};
    std::array<int32_t, 8> Flags{};
    std::array<int32_t, 8> FreqFuel{};
    std::array<int32_t, 8> TempFuel{};
    std::array<int32_t, 8> LevFuel{};
    std::array<int32_t, 8> T{};

    // The record in the first MobileRecordSize bytes, or nothing when there are
    // fewer; every byte pattern is a valid record.
    static std::optional<TMobileRecord> fromBytes(QByteArrayView bytes);
    // True when the bytes are long enough to hold a record.
    static bool fitsIn(QByteArrayView bytes) { return bytes.size() >= MobileRecordSize; }
    // The MobileRecordSize bytes of the record, every byte of every field
    // (also the bytes after a short string's text) written back.
    QByteArray toBytes() const;
};
