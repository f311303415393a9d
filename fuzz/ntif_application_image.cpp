// The application firmware file: records of any length claims must be refused or read within
// the file, never past it, and never longer than one request carries.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ntif/ApplicationImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t position = 0;
    ntif::ApplicationImageReader reader([&](uint8_t* buffer, size_t count) {
        const size_t take = std::min(count, size - position);
        std::memcpy(buffer, data + position, take);
        position += take;
        return take;
    });
    for (;;) {
        const auto step = reader.next();
        if (step != ntif::ApplicationImageReader::Step::Record)
            break;
        if (reader.data().empty() || reader.data().size() > ntif::kFirmwareChunkBytes)
            std::abort();
    }
    return 0;
}
