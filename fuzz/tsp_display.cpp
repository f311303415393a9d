// Any 200-byte display buffer of hsk and any display geometry through the provider's display
// processing (the text after the header, the rows by the stride rule) and the generic set's
// caller parser. The text never runs past the buffer, the rows never hold more than the text's
// columns allow, and a parsed number is always dialable.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/tsp/GenericSetLine.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/line/Display.h"

using namespace tsp::provider;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    DWORD rows = 0, columns = 0;
    std::memcpy(&rows, data, 4);
    std::memcpy(&columns, data + 4, 4);
    data += 8;
    size -= 8;
    // Exactly the bytes the channel reads (ASan sees a read past them).
    const size_t held = std::min(size, display::kBufferSize);
    char* buffer = static_cast<char*>(std::malloc(held ? held : 1));
    std::memcpy(buffer, data, held);
    const std::string text = DisplayBufferText(buffer, held);
    std::free(buffer);
    if (text.size() > display::kMaxText || text.find('\0') != std::string::npos)
        abort();
    const std::u16string joined = DisplayRowsText(text, rows, columns);
    if (rows == 0 || columns == 0) {
        if (!joined.empty())
            abort();
        return 0;
    }
    const uint64_t usedRows = std::min<uint64_t>(rows, display::kBufferSize);
    if (joined.size() > usedRows * std::min<uint64_t>(columns, text.size()))
        abort();
    const auto caller = tests::support::ParseCallerDisplay(joined);
    if (!caller.number.empty() && !IsDialableString(caller.number))
        abort();
    if (caller.number.empty() && !caller.name.empty())
        abort();
    return 0;
}
