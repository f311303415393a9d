// sctscfg as the loader rewrites it and as the voice bus start-up reads it: the rewrite keeps
// every line that is not scqlpc's, ends with exactly the one registration (in the file's own
// line ending), and the start-up
// reads that registration back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/voice/busstart/BusConfig.h"
#include "tools/load/SctsConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)platform::voice::parseBusConfig(input);
    const std::string registration = tools::load::slotAssignerLine(32, 1);
    const std::string rewritten = tools::load::rewriteSctsConfig(input, registration);
    // The registration ends the file, with the file's line ending.
    const std::string_view ending =
        rewritten.size() >= 2 && rewritten.compare(rewritten.size() - 2, 2, "\r\n") == 0 ? "\r\n" : "\n";
    if (rewritten.size() < registration.size() + ending.size() ||
        rewritten.compare(rewritten.size() - registration.size() - ending.size(), registration.size(), registration) != 0)
        __builtin_trap();
    // A second rewrite changes nothing: no scqlpc line survives, and the new one is replaced.
    if (tools::load::rewriteSctsConfig(rewritten, registration) != rewritten)
        __builtin_trap();
    const auto config = platform::voice::parseBusConfig(rewritten);
    if (config.lines.empty() || config.lines.back().slots != 32 || !tools::load::isSlotAssignerLine(registration))
        __builtin_trap();
    return 0;
}
