// The product log's settings as the configuration store gives them (a value's type and bytes),
// and the lines built from any level, number, code and message.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "api/ApiLog.h"
#include "platform/base/ByteReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::base::ByteReader reader(data, size);
    const auto type = static_cast<platform::registry::ValueType>(reader.u8());
    const uint8_t levelLength = reader.u8();
    const auto levelBytes = reader.bytes(std::min<size_t>(levelLength, reader.remaining()));
    const auto toFileType = static_cast<platform::registry::ValueType>(reader.u8());
    const auto toFileBytes = reader.bytes(std::min<size_t>(reader.u8(), reader.remaining()));
    const api::TraceSettings settings =
        api::traceSettingsFrom(api::dwordSetting(type, levelBytes), api::dwordSetting(toFileType, toFileBytes));
    if (settings.level > api::kMaxTraceLevel)
        __builtin_trap();

    const auto level = static_cast<api::LogLevel>(1 + reader.u8() % 3);
    const uint32_t number = reader.u32();
    const uint16_t code = reader.u16();
    const auto rest = reader.bytes(reader.remaining());
    const std::string_view message(reinterpret_cast<const char*>(rest.data()), rest.size());
    volatile size_t length = api::logLine(level, number, code, message).size();
    (void)length;
    return 0;
}
