// Any bytes as a stored line configuration: read, verified, opened, packed, and every entry
// accessor tried. A record that verifies with a packed layout writes back unchanged.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tsp/provider/config/DevConfig.h"

using namespace tsp::provider;
using namespace tsp::provider::devconfig;

namespace {

// True when tone entries directly follow the header, button entries directly follow the tones, and
// both size words and the block's real size equal that sum, so no gap or trailing byte exists.
bool packedLayout(const CDevConfig& config)
{
    // Held in 64 bits so that a huge count from the input cannot wrap the products below into a
    // matching size.
    const uint64_t tones = config.Word(kToneCount), buttons = config.Word(kButtonCount);
    const uint64_t size = kHeaderSize + kToneEntrySize * tones + kButtonEntrySize * buttons;
    return config.Word(kToneOffset) == kHeaderSize && config.Word(kToneBytes) == kToneEntrySize * tones &&
           config.Word(kButtonOffset) == kHeaderSize + kToneEntrySize * tones &&
           config.Word(kButtonBytes) == kButtonEntrySize * buttons && config.Word(kTotalSize) == size &&
           config.Word(kNeededSize) == size && config.Block().size() == size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The low bit of byte 0 picks kind 1 or 2: 0x06 gives 1, 0x07 gives 2.
    const uint32_t kind = 1 + (data[0] & 1);
    const std::vector<uint8_t> stored(data + 1, data + size);
    CDevConfig config(0, kind, 0);
    if (!config.ReadStored(stored))
        return 0;
    (void)config.SelectVersion(config.Word(kVersion));
    const int sound = config.Verify();
    for (uint32_t i = 0; i < 4; ++i) {
        // Reading an entry's last byte makes a sanitizer report a pointer whose entry runs past
        // the block; volatile keeps the read.
        if (const uint8_t* tone = config.GetToneEntry(i))
            (void)*(volatile const uint8_t*)(tone + kToneEntrySize - 1);
        if (const uint8_t* button = config.GetButtonEntry(i))
            (void)*(volatile const uint8_t*)(button + kButtonEntrySize - 1);
    }
    (void)config.Station();
    if (!config.Open())
        return 0;
    // Taken before Close, so it describes the layout going into the write.
    const bool packed = packedLayout(config);
    if (!config.Close(1))
        return 0;
    (void)config.Verify();
    if (sound && packed && config.Word(kVersion) == config.Version()) {
        std::vector<uint8_t> expected = stored;
        // Offset 0 is the bytes held, as the reader set it.
        const uint32_t held = static_cast<uint32_t>(stored.size());
        // The input's own first word may claim another size, so it is replaced before comparing.
        std::memcpy(expected.data(), &held, 4);
        if (config.StoredBytes() != expected)
            abort();
    }
    return 0;
}
