// The version-block reader over the bytes of an arbitrary file: ELF section headers with every
// offset corrupt, blocks cut anywhere, magic texts in odd places.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/base/VersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using platform::base::VersionInfo;
    const std::span<const uint8_t> bytes(data, size);
    auto info = VersionInfo::fromFileBytes(bytes);
    if (info.ok()) {
        (void)info->fixedVersion();
        (void)info->translations();
        (void)info->stringValue("FileVersion");
    }
    (void)VersionInfo::parseBlock(bytes);
    return 0;
}
