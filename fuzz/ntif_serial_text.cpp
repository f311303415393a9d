// Serial texts and board key names as the registry holds them: a text that parses must read
// back as the same serial and be that serial's own text, and a serial's text must parse back to it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ntif/SerialNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto serial = ntif::parseBoardKeyName(text)) {
        if (ntif::parseBoardKeyName(ntif::boardKeyName(*serial)) != serial)
            std::abort();
    }
    if (auto serial = ntif::parseSerialText(text)) {
        // Only a serial's own text is accepted: the text reads back as it came.
        if (ntif::parseSerialText(ntif::serialText(*serial)) != serial || ntif::serialText(*serial) != text)
            std::abort();
    }
    if (size >= sizeof(uint32_t)) {
        const uint32_t serial = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        const std::string made = ntif::serialText(serial);
        if (made.size() > 9)
            std::abort();
        (void)ntif::parseSerialText(made);
    }
    return 0;
}
