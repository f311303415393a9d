// The simulator file and a board's "key=value" text (also what the control socket's add verb
// carries): whatever parses must read back the same through its formatted text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/control/SimulatorFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t line = 0;
    auto file = sim::control::parseSimulatorFile(text, &line);
    if (file) {
        for (const auto& spec : file->boards) {
            auto again = sim::control::parseBoardSpec(sim::control::formatBoardSpec(spec));
            if (!again || !(*again == spec))
                std::abort();
        }
    }
    (void)sim::control::parseBoardSpec(text);
    return 0;
}
