#include "platform/eventlog/MessageCatalogue.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

namespace platform::eventlog {

namespace {

using base::ErrorCode;

constexpr uint32_t kMaxCode = 0xFFFF;
constexpr uint32_t kMaxSeverity = 3;
constexpr uint32_t kMaxFacility = 0xFFF;
constexpr unsigned kSeverityShift = 30;
constexpr unsigned kFacilityShift = 16;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kTextEnd = ".";
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kCommentMark = ';';

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<uint32_t> parseNumber(std::string_view s)
{
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return std::nullopt;
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<uint32_t> parseSeverity(std::string_view s)
{
    static constexpr std::string_view names[] = {"Success", "Informational", "Warning", "Error"};
    for (uint32_t i = 0; i <= kMaxSeverity; ++i)
        if (equalsNoCase(s, names[i]))
            return i;
    auto number = parseNumber(s);
    if (number && *number <= kMaxSeverity)
        return number;
    return std::nullopt;
}

enum class Keyword { None, MessageId, Severity, Facility, Ignored };

// Splits "Keyword=Value"; Keyword::None for a line that is not a header keyword.
Keyword headerKeyword(std::string_view line, std::string_view& value)
{
    auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return Keyword::None;
    auto key = trim(line.substr(0, equals));
    value = trim(line.substr(equals + 1));
    if (equalsNoCase(key, "MessageId"))
        return Keyword::MessageId;
    if (equalsNoCase(key, "Severity"))
        return Keyword::Severity;
    if (equalsNoCase(key, "Facility"))
        return Keyword::Facility;
    static constexpr std::string_view ignored[] = {"SymbolicName", "Language", "OutputBase", "MessageIdTypedef",
                                                   "SeverityNames", "FacilityNames", "LanguageNames"};
    for (auto name : ignored)
        if (equalsNoCase(key, name))
            return Keyword::Ignored;
    return Keyword::None;
}

} // namespace

base::Result<MessageCatalogue> MessageCatalogue::parse(std::string_view text, size_t* errorLine)
{
    MessageCatalogue catalogue;
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        text.remove_prefix(kUtf8Bom.size());

    enum class State { Between, Header, Text } state = State::Between;
    uint32_t severity = 0, facility = 0;    // kept from message to message
    std::optional<uint32_t> previousCode;
    uint32_t code = 0;
    bool fullId = false;        // the MessageId was a whole 32-bit identifier
    bool partsInHeader = false; // Severity or Facility inside this message's header
    uint32_t currentId = 0;
    std::string currentText;
    size_t lineNumber = 0;

    auto failAt = [&](size_t line) -> base::Result<MessageCatalogue> {
        if (errorLine)
            *errorLine = line;
        return base::fail(ErrorCode::InvalidData);
    };

    size_t pos = 0;
    while (pos < text.size()) {
        auto newline = text.find('\n', pos);
        auto end = newline == std::string_view::npos ? text.size() : newline;
        auto line = text.substr(pos, end - pos);
        pos = newline == std::string_view::npos ? text.size() : newline + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        if (state == State::Header && line != kTextEnd) {
            std::string_view ignoredValue;
            auto content = trim(line);
            bool headerLine = content.empty() || content.front() == kCommentMark
                              || headerKeyword(content, ignoredValue) != Keyword::None;
            if (!headerLine) {
                if (fullId && partsInHeader)
                    return failAt(lineNumber);
                currentId = fullId ? code : (severity << kSeverityShift) | (facility << kFacilityShift) | code;
                state = State::Text;
            }
        } else if (state == State::Header) {
            // A lone "." right after the header: an empty text.
            if (fullId && partsInHeader)
                return failAt(lineNumber);
            currentId = fullId ? code : (severity << kSeverityShift) | (facility << kFacilityShift) | code;
            state = State::Text;
        }

        if (state == State::Text) {
            if (line == kTextEnd) {
                if (!catalogue.m_texts.emplace(currentId, std::move(currentText)).second)
                    return failAt(lineNumber);
                currentText.clear();
                state = State::Between;
            } else {
                currentText.append(line);
                currentText.append(kLineEnd);
            }
            continue;
        }

        auto content = trim(line);
        if (content.empty() || content.front() == kCommentMark)
            continue;

        std::string_view value;
        switch (headerKeyword(content, value)) {
        case Keyword::MessageId: {
            if (state == State::Header)
                return failAt(lineNumber); // two identifiers for one text
            if (value.empty()) {
                if (!previousCode || *previousCode >= kMaxCode)
                    return failAt(lineNumber);
                code = *previousCode + 1;
            } else {
                auto number = parseNumber(value);
                if (!number)
                    return failAt(lineNumber);
                code = *number;
            }
            fullId = code > kMaxCode;
            partsInHeader = false;
            previousCode = code & kMaxCode;
            state = State::Header;
            break;
        }
        case Keyword::Severity: {
            auto number = parseSeverity(value);
            if (!number)
                return failAt(lineNumber);
            severity = *number;
            partsInHeader = partsInHeader || state == State::Header;
            break;
        }
        case Keyword::Facility: {
            auto number = parseNumber(value);
            if (!number || *number > kMaxFacility)
                return failAt(lineNumber);
            facility = *number;
            partsInHeader = partsInHeader || state == State::Header;
            break;
        }
        case Keyword::Ignored:
            break;
        case Keyword::None:
            return failAt(lineNumber); // text with no MessageId before it
        }
    }
    if (state != State::Between)
        return failAt(lineNumber); // a header or a text never ended
    return catalogue;
}

base::Result<MessageCatalogue> MessageCatalogue::load(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return base::fail(base::errorFromErrno(errno));
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0)
        return base::fail(base::errorFromErrno(errno));
    if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaxCatalogueFileBytes)
        return base::fail(ErrorCode::InvalidData);
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t got = std::fread(text.data(), 1, text.size(), file.get());
    if (got != text.size())
        return base::fail(ErrorCode::ReadFault);
    return parse(text);
}

MessageCatalogue MessageCatalogue::fromTable(const std::vector<MessageEntry>& table)
{
    MessageCatalogue catalogue;
    for (const auto& entry : table)
        catalogue.m_texts[entry.id] = entry.text;
    return catalogue;
}

const std::string* MessageCatalogue::find(uint32_t id) const
{
    auto it = m_texts.find(id);
    return it == m_texts.end() ? nullptr : &it->second;
}

void MessageCatalogue::insert(uint32_t id, std::string text)
{
    m_texts[id] = std::move(text);
}

std::vector<MessageEntry> MessageCatalogue::entries() const
{
    std::vector<MessageEntry> out;
    out.reserve(m_texts.size());
    for (const auto& [id, text] : m_texts)
        out.push_back({id, text});
    return out;
}

} // namespace platform::eventlog
