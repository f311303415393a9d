#include "platform/eventlog/MessageFormat.h"

#include <fmt/format.h>

namespace platform::eventlog {

namespace {

constexpr unsigned kMaxInsert = 99;
constexpr unsigned kDecimalBase = 10;
constexpr char kFormatMark = '!';

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string formatMessage(std::string_view text, const std::vector<std::string>& strings)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '%' || i + 1 >= text.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        char next = text[i + 1];
        if (isDigit(next) && next != '0') {
            size_t start = i;
            unsigned number = static_cast<unsigned>(next - '0');
            i += 2;
            if (i < text.size() && isDigit(text[i])
                && number * kDecimalBase + static_cast<unsigned>(text[i] - '0') <= kMaxInsert) {
                number = number * kDecimalBase + static_cast<unsigned>(text[i] - '0');
                ++i;
            }
            if (i < text.size() && text[i] == kFormatMark) {
                auto close = text.find(kFormatMark, i + 1);
                if (close != std::string_view::npos)
                    i = close + 1;
            }
            if (number <= strings.size())
                out.append(strings[number - 1]);
            else
                out.append(text.substr(start, i - start));
            continue;
        }
        i += 2;
        switch (next) {
        case '0':
            return out;
        case 'n':
            out.append("\r\n");
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'b':
            out.push_back(' ');
            break;
        default:
            out.push_back(next);
            break;
        }
    }
    return out;
}

std::string missingDescription(uint16_t displayId, std::string_view source, const std::vector<std::string>& strings)
{
    std::string out = fmt::format(
        "The description for Event ID ( {} ) in Source ( {} ) cannot be found. The local computer may not have "
        "the necessary registry information or message DLL files to display messages from a remote computer.",
        displayId, source);
    if (!strings.empty()) {
        out.append(" The following information is part of the event: ");
        for (size_t i = 0; i < strings.size(); ++i) {
            if (i)
                out.append(", ");
            out.append(strings[i]);
        }
        out.push_back('.');
    }
    return out;
}

std::string displayText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace platform::eventlog
