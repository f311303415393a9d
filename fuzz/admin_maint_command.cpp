// The maintenance console's command line: a typed line, the command after its last "&", and
// what that command reads from it. Reads never ask for more than the console's buffer holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "admin/maint/MaintConsole.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const auto text = admin::maint::commandOf(line);
    const admin::maint::Command command = admin::maint::parseCommand(text.value_or(line));
    if (command.count > admin::maint::kMaxReadBytes)
        std::abort();
    for (const std::string& word : admin::maint::commandWords(line)) {
        (void)admin::maint::parseHex(word);
        (void)admin::maint::parseDecimal(word);
    }
    return 0;
}
