// The Meridian 1 display grammar on any text: a station number of 0-9 digits, then any 0-199
// bytes as the display; the word and number scanners from any position to any limit with any
// shortest and longest run, and the whole grammar on the 2 x 24 display. Nothing is read outside
// the text, a position never passes the text's end, and a number found is dialable.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tsp/provider/pbx/nortel/NortelDisplay.h"

namespace {

using namespace tsp::provider::pbx::nortel;

bool dialable(const std::u16string& s)
{
    for (char16_t c : s)
        if (!((c >= u'0' && c <= u'9') || c == u'#' || c == u'*'))
            return false;
    return true;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const size_t stationLength = data[0] % 10;
    const size_t pos0 = data[1];
    const size_t limit = data[2];
    const size_t shortest = data[3] % 50;
    const size_t longest = data[4] % 60;
    data += 5;
    size -= 5;
    std::u16string station;
    for (size_t i = 0; i < stationLength; ++i)
        station += static_cast<char16_t>(u'0' + i % 10);
    // The display's text holds exactly its bytes: a scan past it reads freed or foreign memory,
    // which ASan reports.
    std::u16string text;
    for (size_t i = 0; i < size && i < 199; ++i)
        text += static_cast<char16_t>(data[i]);

    const ScannedWord word = ScanWord(text, pos0, limit, 1 + static_cast<int>(shortest % 3));
    check(word.length == word.word.size() && word.length <= text.size());

    uint32_t origin = kOriginInternal;
    size_t pos = pos0;
    const std::u16string calling = ScanCallingNumber(text, origin, pos, limit, shortest, longest);
    check(dialable(calling) && pos <= std::max(pos0, text.size()));
    check(origin == kOriginInternal || origin == kOriginExternal);
    pos = pos0;
    const std::u16string redirecting = ScanRedirectingNumber(text, origin, pos, limit, shortest, longest);
    check(dialable(redirecting) && pos <= std::max(pos0, text.size()));

    const M1Display shown = ParseM1Display(text, station, 2, 24);
    check(dialable(shown.calling) && dialable(shown.redirecting));
    check(shown.origin == kOriginInternal || shown.origin == kOriginExternal);
    return 0;
}
