// The formatter over arbitrary format texts (message catalogues and trace texts come from files),
// narrow and wide, with a fixed mix of argument kinds and with too few arguments.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::base;
    const std::string_view narrow(reinterpret_cast<const char*>(data), size);
    std::u16string wide;
    for (size_t i = 0; i + 1 < size; i += 2)
        wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

    const int marker = 7;
    const Arg args[] = {Arg(-1), Arg(0xFFFFFFFFu), Arg(int64_t(-5)), Arg(3.5), Arg("text"),
                        Arg(u"wide"), Arg(&marker), Arg(static_cast<const char*>(nullptr)), Arg(4096)};
    for (size_t count = 0; count <= std::size(args); count += std::size(args)) {
        const std::span<const Arg> some(args, count);
        const std::string out = formatArgs(narrow, some);
        const std::u16string wideOut = formatArgs(std::u16string_view(wide), some);
        char buffer[16];
        (void)copyFormatted(buffer, sizeof buffer, out);
        char16_t wideBuffer[16];
        (void)copyFormatted(wideBuffer, std::size(wideBuffer), wideOut);
    }
    return 0;
}
