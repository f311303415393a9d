// The configuration key's system values as another program may have written them: any type and
// any bytes under each name must give a record within its fields (the text zero-terminated).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ntif/SystemRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Input: records {u8 name index, u8 type, u16 length, bytes}.
    static const char* const kNames[] = {"PBX Type", "PBX Model", "Bus Type", "Bus Speed", "PCM Translation",
                                         "Reference Master", "AbortLoadOnError", "AutoMasterAssign", "LoadFpga"};
    std::map<std::string, ntif::RawValue> values;
    size_t at = 0;
    while (at + 4 <= size) {
        const std::string name = kNames[data[at] % (sizeof(kNames) / sizeof(kNames[0]))];
        const auto type = static_cast<platform::registry::ValueType>(data[at + 1] % 8);
        const size_t length = std::min<size_t>(size_t(data[at + 2]) | size_t(data[at + 3]) << 8, size - at - 4);
        values[name] = ntif::RawValue{type, std::vector<uint8_t>(data + at + 4, data + at + 4 + length)};
        at += 4 + length;
    }
    const KWX_SystemConfig record = ntif::readSystemRecord([&](std::string_view name) -> std::optional<ntif::RawValue> {
        auto it = values.find(std::string(name));
        if (it == values.end())
            return std::nullopt;
        return it->second;
    });
    if (std::memchr(record.pbxTypeText, 0, sizeof(record.pbxTypeText)) == nullptr)
        std::abort();
    if (record.rolmModel > 3)
        std::abort();
    (void)ntif::systemRecordValues(record);
    return 0;
}
