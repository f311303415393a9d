// The repacker over provider-filled bytes: the first byte picks the record kind, the next four
// the client's room; the rest is the record as a provider left it.

#include <cstdint>
#include <cstring>
#include <span>

#include "platform/tapi/RecordCodec.h"

using namespace platform::tapi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const auto kind = static_cast<RecordKind>(data[0] % 7);
    uint32_t room = 0;
    std::memcpy(&room, data + 1, sizeof room);
    room %= 1u << 16;
    const std::span<const uint8_t> record(data + 5, size - 5);
    const auto out = repackRecord(record, kind, room);
    // The result describes only bytes it has.
    for (const VarItem& item : varItems(kind)) {
        const uint32_t itemSize = fieldAt(out, item.sizeField);
        const uint32_t offset = fieldAt(out, item.sizeField + 4);
        if (itemSize && (offset < fixedSize(kind) || offset + static_cast<uint64_t>(itemSize) > out.size()))
            __builtin_trap();
    }
    return 0;
}
