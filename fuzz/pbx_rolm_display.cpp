// The ROLM display grammar over any display: a variant byte, word and limit bytes for the party
// scan, then up to 199 bytes of text (each byte a character, as the board's 8-bit text arrives).
// Every party is dialable and within its limits, the reason is 1, 2, 4 or 8 and the origin 2 or
// 4 on a parsed display.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tsp/provider/pbx/rolm/RLM8000.h"

using namespace tsp::provider;
using namespace tsp::provider::pbx::rolm;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool dialable(const std::u16string& s)
{
    for (char16_t c : s)
        if (!((c >= u'0' && c <= u'9') || c == u'#' || c == u'*'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int variant = data[0] % kVariantCount;
    const size_t word = data[1] % 8, least = data[2] % 30, most = data[3] % 30;
    std::u16string text;
    for (size_t i = 4; i < size && text.size() < 199; ++i)
        text += static_cast<char16_t>(data[i]);

    const RolmDisplayParse parse = ParseRolmDisplay(text, variant, u"100");
    check(dialable(parse.callingParty) && parse.callingParty.size() <= 25);
    check(dialable(parse.redirectingParty) && parse.redirectingParty.size() <= 25);
    if (parse.parsed) {
        check(parse.reason == 1 || parse.reason == 2 || parse.reason == 4 || parse.reason == 8);
        check(parse.origin == 2 || parse.origin == 4);
        check(parse.row1.size() == 30 && parse.row2.size() == 30);
    }
    bool trunk = false;
    const std::u16string party = GetParty(text, word, least, most, data[0] & 0x80, trunk);
    check(dialable(party) && party.size() <= most && (party.empty() || party.size() >= least));
    check(!(trunk && !party.empty()));
    return 0;
}
