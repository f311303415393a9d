/*
 * Packs a list of strings into one byte block and unpacks it again. Both directions go through
 * putWord and takeWord, which fix the byte order whatever the machine's own; {"ab"} becomes 01 00
 * 00 00, 02 00 00 00, 61 62.
 */
#include "platform/eventlog/StringList.h"

#include "platform/eventlog/EventTypes.h"

namespace platform::eventlog {

namespace {

constexpr size_t kWordBytes = 4;
constexpr unsigned kBitsPerByte = 8;

void putWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (size_t i = 0; i < kWordBytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (i * kBitsPerByte)));
}

// Moves `in` past the word only on success; with fewer than four bytes left both arguments stay
// untouched.
bool takeWord(std::span<const uint8_t>& in, uint32_t& value)
{
    if (in.size() < kWordBytes)
        return false;
    value = 0;
    for (size_t i = 0; i < kWordBytes; ++i)
        value |= static_cast<uint32_t>(in[i]) << (i * kBitsPerByte);
    in = in.subspan(kWordBytes);
    return true;
}

} // namespace

std::vector<uint8_t> encodeStrings(const std::vector<std::string>& strings)
{
    std::vector<uint8_t> out;
    size_t total = kWordBytes;
    for (const auto& s : strings)
        total += kWordBytes + s.size();
    out.reserve(total);
    putWord(out, static_cast<uint32_t>(strings.size()));
    for (const auto& s : strings) {
        putWord(out, static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

base::Result<std::vector<std::string>> decodeStrings(std::span<const uint8_t> bytes)
{
    uint32_t count = 0;
    // The count is checked before reserve(), so a damaged count cannot ask for a huge allocation.
    if (!takeWord(bytes, count) || count > kMaxStrings)
        return base::fail(base::ErrorCode::InvalidData);
    std::vector<std::string> strings;
    strings.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        // takeWord has already shortened `bytes`, so the length is compared with what follows it.
        if (!takeWord(bytes, length) || length > bytes.size())
            return base::fail(base::ErrorCode::InvalidData);
        strings.emplace_back(reinterpret_cast<const char*>(bytes.data()), length);
        bytes = bytes.subspan(length);
    }
    if (!bytes.empty())
        return base::fail(base::ErrorCode::InvalidData);
    return strings;
}

} // namespace platform::eventlog
