/*
 * Checks an identifier text character by character and builds its upper-case form. Comparison
 * canonicalises both texts first, so case differences vanish and a malformed text equals nothing,
 * not even itself.
 */
#include "platform/ui/com/Guid.h"

namespace platform::ui::com {

namespace {

// "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}"
constexpr size_t kGuidLength = 38;
// Indexes into the whole text, the opening brace being 0: eight digits fill 1 to 8, the first dash
// is at 9, and four more digits put the next at 14.
constexpr size_t kDashes[] = {9, 14, 19, 24};

bool isDash(size_t position)
{
    for (size_t dash : kDashes)
        if (position == dash)
            return true;
    return false;
}

} // namespace

std::optional<std::string> canonicalGuid(std::string_view text)
{
    if (text.size() != kGuidLength || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    std::string out(text);
    for (size_t i = 1; i + 1 < kGuidLength; ++i) {
        char c = out[i];
        if (isDash(i)) {
            if (c != '-')
                return std::nullopt;
            continue;
        }
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
        out[i] = c;
    }
    return out;
}

bool sameGuid(std::string_view a, std::string_view b)
{
    auto left = canonicalGuid(a);
    auto right = canonicalGuid(b);
    return left && right && *left == *right;
}

} // namespace platform::ui::com
