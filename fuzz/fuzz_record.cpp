// The record decoder and both text forms: any 632 bytes are a record.
#include "base/regionalsettings.h"
#include "device/eventdecode.h"
#include "device/mobile.h"

#include <cstring>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const RegionalSettings regional = RegionalSettings::russian();
    // A short message gives no record; padded to a whole one it is a record.
    const std::optional<TMobileRecord> raw =
        TMobileRecord::fromBytes(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (raw.has_value() != (size >= MobileRecordSize))
        __builtin_trap();
    char bytes[MobileRecordSize] = {};
    std::memcpy(bytes, data, std::min<size_t>(size, MobileRecordSize));
    TMobile m;
    m.Init(TMobileRecord::fromBytes(QByteArrayView(bytes, MobileRecordSize)).value());
    (void)m.Print(regional);
    (void)m.FullPrint(regional);
    (void)m.IDText(regional);
    (void)DecodeEventText(m.Event, regional);
    // Written back and read again, a record gives the same device-file line.
    TMobile again;
    again.Init(TMobileRecord::fromBytes(m.MobileRec().toBytes()).value());
    if (again.FullPrint(regional) != m.FullPrint(regional))
        __builtin_trap();
    return 0;
}
