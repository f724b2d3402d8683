/*
 * Converts a device message record to and from its 632-byte little-endian wire form. One layout
 * function lists each field with its offset. It runs with a reader for fromBytes or a writer for
 * toBytes, so both directions use the same offsets. Reader and writer overload field per type and
 * treat strings and arrays byte by byte. Reads outside the buffer give zero and writes outside it
 * do nothing.
 */
#include "device/mobilerecord.h"

#include <bit>
#include <cstring>

namespace {

// Reads fields at fixed offsets of a buffer of known size, little-endian,
// whatever the host order. A field outside the buffer reads as zero.
class FieldReader final
{
public:
    FieldReader(const char* data, int size) : m_data(reinterpret_cast<const uint8_t*>(data)), m_size(size) {}

    void field(int offset, uint8_t& v) { v = fits(offset, 1) ? m_data[offset] : 0; }
    void field(int offset, ByteBool& v) { v = ByteBool::fromByte(fits(offset, 1) ? m_data[offset] : 0); }
    void field(int offset, int32_t& v) { v = static_cast<int32_t>(u32(offset)); }
    // Values are built from single bytes, so host byte order and alignment play no part. A float
    // or double takes the bit pattern as it is.
    void field(int offset, float& v) { v = std::bit_cast<float>(u32(offset)); }
    void field(int offset, double& v) { v = std::bit_cast<double>(u64(offset)); }

    // Reads the length byte and all N characters whatever the length says, so the bytes after the
    // text survive a read and a write back.
    template<int N>
    void field(int offset, ShortString<N>& v)
    {
        field(offset, v.length);
        for (int i = 0; i < N; ++i) {
            uint8_t c;
            field(offset + 1 + i, c);
            v.chars[static_cast<size_t>(i)] = static_cast<char>(c);
        }
    }

    // Element i sits at offset + i * sizeof(T). Example: the 32 four-byte Analogs at 344 end at
    // 472, where Flags starts.
    template<typename T, size_t K>
    void field(int offset, std::array<T, K>& v)
    {
        for (size_t i = 0; i < K; ++i)
            field(offset + static_cast<int>(i * sizeof(T)), v[i]);
    }

private:
    bool fits(int offset, int n) const { return offset >= 0 && offset + n <= m_size; }
    uint32_t u32(int offset) const
    {
        if (!fits(offset, 4))
            return 0;
        const uint8_t* p = m_data + offset;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    // Low word first: bytes 0..3 come from offset and bytes 4..7 from offset + 4.
    uint64_t u64(int offset) const { return uint64_t(u32(offset)) | uint64_t(u32(offset + 4)) << 32; }

    const uint8_t* m_data;
    int m_size;
};

// The mirror of FieldReader: writes fields at fixed offsets, little-endian.
class FieldWriter final
{
public:
    FieldWriter(char* data, int size) : m_data(reinterpret_cast<uint8_t*>(data)), m_size(size) {}

    void field(int offset, const uint8_t& v) { put(offset, v); }
    void field(int offset, const ByteBool& v) { put(offset, v.raw); }
    void field(int offset, const int32_t& v) { u32(offset, static_cast<uint32_t>(v)); }
    void field(int offset, const float& v) { u32(offset, std::bit_cast<uint32_t>(v)); }
    void field(int offset, const double& v)
    {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        u32(offset, static_cast<uint32_t>(bits));
        u32(offset + 4, static_cast<uint32_t>(bits >> 32));
    }

    template<int N>
    void field(int offset, const ShortString<N>& v)
    {
        put(offset, v.length);
        for (int i = 0; i < N; ++i)
            put(offset + 1 + i, static_cast<uint8_t>(v.chars[static_cast<size_t>(i)]));
    }

    template<typename T, size_t K>
    void field(int offset, const std::array<T, K>& v)
    {
        for (size_t i = 0; i < K; ++i)
            field(offset + static_cast<int>(i * sizeof(T)), v[i]);
    }

private:
    // Bytes outside the buffer are dropped without notice.
    void put(int offset, uint8_t b)
    {
        if (offset >= 0 && offset < m_size)
            m_data[offset] = b;
    }
    void u32(int offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            put(offset + i, static_cast<uint8_t>(v >> (8 * i)));
    }

    uint8_t* m_data;
    int m_size;
};

// The layout, declared once for reading and writing: offset and field.
template<typename Record, typename Visitor>
void visitFields(Record& r, Visitor& v)
{
    // Fields lie back to back with no gaps. ID at 8 takes one length byte and 64 characters, so
    // ID2 starts at 73. T's eight 4-byte values end at 632, which is MobileRecordSize. In toBytes,
    // Record is deduced const, which picks the writer's const overloads.
    v.field(0, r.RecTime);
    v.field(8, r.ID);
    v.field(73, r.ID2);
    v.field(138, r.Lat);
    v.field(146, r.Lon);
    v.field(154, r.Speed);
    v.field(158, r.MaxSpeed);
    v.field(162, r.Az);
    v.field(166, r.Altitude);
    v.field(170, r.UTC);
    v.field(178, r.GPSTime);
    v.field(186, r.Event);
    v.field(190, r.EventValue);
    v.field(194, r.Valid);
    v.field(195, r.NavSystem);
    v.field(196, r.NavigationOld);
    v.field(197, r.SatCount);
    v.field(198, r.Power);
    v.field(202, r.ExtPower);
    v.field(206, r.Odometer1);
    v.field(214, r.Odometer2);
    v.field(222, r.KeyID);
    v.field(238, r.DLKP);
    v.field(239, r.TimeFromLastPoint);
    v.field(243, r.SecFromLastPoint);
    v.field(247, r.MessageCounter);
    v.field(251, r.SignType);
    v.field(257, r.GSMLevel);
    v.field(261, r.GuardStatus);
    v.field(265, r.WorkMode);
    v.field(269, r.AlarmMode);
    v.field(273, r.GPSOn);
    v.field(274, r.GSMOn);
    v.field(275, r.USBOn);
    v.field(276, r.ClkSyncSMS);
    v.field(277, r.ClkSyncGPS);
    v.field(278, r.GSMReg);
    v.field(279, r.GSMRoaming);
    v.field(280, r.Inputs);
    v.field(312, r.Outs);
    v.field(344, r.Analogs);
    v.field(472, r.Flags);
    v.field(504, r.FreqFuel);
    v.field(536, r.TempFuel);
    v.field(568, r.LevFuel);
    v.field(600, r.T);
}

} // namespace

std::optional<TMobileRecord> TMobileRecord::fromBytes(QByteArrayView bytes)
{
    if (!fitsIn(bytes))
        return std::nullopt;
    TMobileRecord record;
    // The reader is given exactly MobileRecordSize bytes, which fitsIn has just guaranteed, so any
    // bytes past the record are ignored.
    FieldReader reader(bytes.data(), MobileRecordSize);
    visitFields(record, reader);
    return record;
}

QByteArray TMobileRecord::toBytes() const
{
    // The buffer starts zeroed, and the layout covers all 632 bytes, so every byte is then written
    // from a field.
    QByteArray bytes(MobileRecordSize, '\0');
    FieldWriter writer(bytes.data(), MobileRecordSize);
    visitFields(*this, writer);
    return bytes;
}
