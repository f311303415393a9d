#include "samples/tablon/Values.h"

#include <cstring>

namespace tablon {

std::string MemoryValues::read(const std::string& section, const std::string& name,
                               const std::string& fallback) const
{
    auto found = m_values.find({section, name});
    return found == m_values.end() ? fallback : found->second;
}

void MemoryValues::write(const std::string& section, const std::string& name, const std::string& value)
{
    m_values[{section, name}] = value;
}

bool MemoryValues::has(const std::string& section, const std::string& name) const
{
    return m_values.count({section, name}) != 0;
}

namespace {

struct Parsed {
    bool ok = false;
    int64_t value = 0;
};

Parsed parseNumber(std::string_view text)
{
    std::string_view body = text;
    while (!body.empty() && body.front() == ' ')
        body.remove_prefix(1);
    while (!body.empty() && body.back() == ' ')
        body.remove_suffix(1);
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty())
        return {};
    uint64_t value = 0;
    for (char c : body) {
        if (c < '0' || c > '9')
            return {};
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (negative)
        value = ~value + 1;
    return {true, static_cast<int64_t>(value)};
}

} // namespace

int64_t readNumber(std::string_view text) { return parseNumber(text).value; }
bool isWholeNumber(std::string_view text) { return parseNumber(text).ok; }

std::string padded(int64_t value) { return value < 0 ? std::to_string(value) : " " + std::to_string(value); }
std::string plain(int64_t value) { return std::to_string(value); }
std::string character(int64_t value) { return std::string(1, static_cast<char>(value & 0xFF)); }

std::string StripNulls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\0')
            out.push_back(c);
    return out;
}

std::string CopyCString(const char* address)
{
    return address ? std::string(address, std::strlen(address)) : std::string();
}

std::string trimBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace tablon
