// Any bytes as a PBX scenario file: the parser either names a line of the text with its error and
// gives no runs, or gives runs whose steps each have a first word, a line within the text and the
// header's values in their ranges.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tests/support/tsp/scenario/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (char c : text)
        lines += c == '\n';
    const auto parsed = tests::support::scenario::parseScenario(text, "fuzz.scn");
    if (parsed.error) {
        if (!parsed.runs.empty() || parsed.error->line < 0 || parsed.error->line > lines)
            std::abort();
        return 0;
    }
    if (parsed.runs.empty())
        std::abort();
    for (const auto& run : parsed.runs) {
        if (run.family.empty() || (run.dsp != 1 && run.dsp != 2))
            std::abort();
        for (const auto& step : run.steps)
            if (step.words.empty() || step.line < 1 || step.line > lines)
                std::abort();
    }
    return 0;
}
