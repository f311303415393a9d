// Message catalogue files are installed by anyone who can write the install root and read by
// every viewer: the parser and the rendering of what it gives must hold against any bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/eventlog/MessageCatalogue.h"
#include "platform/eventlog/MessageFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::eventlog;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t line = 0;
    auto catalogue = MessageCatalogue::parse(text, &line);
    if (!catalogue)
        return 0;
    const std::vector<std::string> strings = {"one", "%2", "three"};
    for (const auto& entry : catalogue->entries())
        (void)formatMessage(entry.text, strings);
    return 0;
}
