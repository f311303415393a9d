// The Lucent display grammar over any display: a geometry byte (1 x 40 or 2 x 40), a longest
// internal extension of 0-20, and up to 199 bytes of text (each byte a character, as the board's
// 8-bit text arrives). The letter search, the grammar and the number scan with any start, floor
// and counts stay inside the text; every number is dialable or empty, and the reason is none,
// 1, 2, 4 or 8.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/pbx/lucent/LucentDisplay.h"
#include "tsp/provider/pbx/lucent/LucentTables.h"

using namespace tsp::provider;
using namespace tsp::provider::pbx::lucent;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

long signedByte(uint8_t b) { return static_cast<long>(static_cast<int8_t>(b)) * 2; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const DWORD rows = (data[0] & 1) ? 2 : 1;
    const DWORD maxIntExtLen = data[1] % 21;
    const long start = signedByte(data[2]), floor = signedByte(data[3]);
    const long least = data[4] % 50, most = data[5] % 90;
    std::u16string text;
    for (size_t i = 6; i < size && text.size() < 199; ++i)
        text.push_back(static_cast<char16_t>(data[i]));

    const LONG button = FindDisplayAppearance(text, rows * 40, kLucentLayout);
    check(button == -1 || (button >= 17 && button <= 26));

    for (bool hunt : {false, true}) {
        const LucentDisplay d = ParseLucentDisplay(text, rows, 40, maxIntExtLen, hunt);
        check(IsDialableString(d.calling) && IsDialableString(d.redirecting));
        check(d.origin == kOriginInternal || d.origin == kOriginExternal);
        check(!d.reason || *d.reason == 1 || *d.reason == 2 || *d.reason == 4 || *d.reason == 8);
        check(d.calling.size() <= rows * 40 && d.redirecting.size() <= rows * 40);
    }

    const std::u16string number = ExtractNumber(text, start, floor, least, most);
    check(IsDialableString(number));
    check(number.size() <= text.size());
    check(most <= 0 || static_cast<long>(number.size()) <= std::max(most, 1L));
    return 0;
}
