// The application file reader and the check of a loaded application: the first input word is
// the entry point, the rest is both the file and the memory it is checked in.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sim/images/ApplicationImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = sim::images::readApplicationFile({data, size});
    for (const auto& record : file.records)
        if (record.data.size() > sim::images::kMaxRecordLength || record.data.data() < data
            || record.data.data() + record.data.size() > data + size)
            __builtin_trap();
    uint32_t entry = 0;
    if (size >= sizeof(entry))
        std::memcpy(&entry, data, sizeof(entry));
    (void)sim::images::checkLoadedApplication({data, size}, entry % (size + 1));
    (void)sim::images::checkLoadedApplication({data, size}, entry);
    return 0;
}
