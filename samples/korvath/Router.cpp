#include "samples/korvath/Router.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace korvath {

namespace {

constexpr int kQlOk = 101;
constexpr unsigned kVoiceDevices = 16;

std::string boardChannel(const char* prefix, unsigned i)
{
    char name[32];
    std::snprintf(name, sizeof name, "%sB%uC%u", prefix, i / 4 + 1, i % 4 + 1);
    return name;
}

// "pvxx" and the entry's last four characters: the voice device of an analog entry's board and
// channel ("lsiB2C1" -> "pvxxB2C1").
std::string voiceOfAnalog(const std::string& entry)
{
    return "pvxx" + entry.substr(entry.size() > 4 ? entry.size() - 4 : 0);
}

// The decimal number from the entry's first digit to its end.
long channelOf(const std::string& entry)
{
    const size_t digit = entry.find_first_of("0123456789");
    if (digit == std::string::npos)
        return 0;
    long value = 0;
    for (size_t i = digit; i < entry.size() && std::isdigit(static_cast<unsigned char>(entry[i])); ++i) {
        value = value * 10 + (entry[i] - '0');
        if (value > 0xFFFF)
            return -1;
    }
    return value;
}

std::string limited(std::string status)
{
    if (status.size() > kStatusCharacters)
        status.resize(kStatusCharacters);
    return status;
}

} // namespace

int kindOf(std::string_view entry)
{
    if (entry.find("QL") != std::string_view::npos)
        return kKindQlpc;
    if (entry.find("pvxx") != std::string_view::npos)
        return kKindVox;
    if (entry.find("lsi") != std::string_view::npos)
        return kKindLsi;
    return kKindNone;
}

const char* kindName(int kind)
{
    switch (kind) {
    case kKindQlpc: return "SC_QLPC";
    case kKindVox: return "SC_VOX";
    case kKindLsi: return "SC_LSI";
    default: return "";
    }
}

std::vector<std::string> deviceEntries(unsigned channels)
{
    std::vector<std::string> entries;
    for (unsigned c = 1; c <= channels; ++c)
        entries.push_back("QL Chan " + std::to_string(c));
    for (unsigned i = 0; i < kVoiceDevices; ++i)
        entries.push_back(boardChannel("pvxx", i));
    for (unsigned i = 0; i < kVoiceDevices; ++i)
        entries.push_back(boardChannel("lsi", i));
    return entries;
}

void sortEntries(std::vector<std::string>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    });
}

std::string echoDevice(const std::string& entry, int kind)
{
    switch (kind) {
    case kKindLsi: return voiceOfAnalog(entry);
    case kKindQlpc: return std::to_string(channelOf(entry));
    default: return entry;
    }
}

std::string commandEcho(bool route, const std::string& from, int fromKind, const std::string& to, int toKind,
                        int mode)
{
    return std::string(route ? "nr_korvath" : "nr_scunroute") + "(" + echoDevice(from, fromKind) + "," +
           kindName(fromKind) + "," + echoDevice(to, toKind) + "," + kindName(toKind) + "," +
           (mode == 0 ? "SC_FULLDUP" : "SC_HALFDUP") + ")";
}

std::vector<std::string> Router::fillList()
{
    uint16_t channels = 0;
    if (m_calls.sysReset(channels) != kQlOk) {
        m_calls.message("Could not start QL board.");
        channels = 0;
    }
    std::vector<std::string> entries = deviceEntries(channels);
    sortEntries(entries);
    return entries;
}

int Router::open(const std::string& entry, int kind)
{
    switch (kind) {
    case kKindVox: return m_calls.voiceOpen(entry.c_str(), 0);
    case kKindLsi: return m_calls.voiceOpen(voiceOfAnalog(entry).c_str(), 0);
    case kKindQlpc: {
        const long channel = channelOf(entry);
        if (channel < 0)
            return -1;
        return m_calls.initChan(static_cast<unsigned>(channel)) == kQlOk ? static_cast<int>(channel) : -1;
    }
    default: return -1;
    }
}

std::string Router::doIt(const std::optional<std::string>& from, const std::optional<std::string>& to)
{
    const int fromKind = from ? kindOf(*from) : kKindNone;
    const int toKind = to ? kindOf(*to) : kKindNone;
    if (fromKind == kKindNone || toKind == kKindNone) {
        m_calls.message("Invalid Selection");
        return "Bad selection";
    }
    if (m_routeType < 0 || m_routeType > 3) {
        m_calls.message("Bad route type");
        return "Bad route type";
    }
    const int mode = (m_routeType == 0 || m_routeType == 2) ? 0 : 1;
    const bool route = m_routeType < 2;
    const std::string echo = commandEcho(route, *from, fromKind, *to, toKind, mode);

    const int fromHandle = open(*from, fromKind);
    if (fromHandle == -1) {
        const std::string text = "Could not open device - " + *from;
        m_calls.message(text);
        return limited(text);
    }
    const int toHandle = open(*to, toKind);
    if (toHandle == -1) {
        const std::string text = "Could not open device - " + *to;
        m_calls.message(text);
        return limited(text);
    }
    const int result = route ? m_calls.route(fromHandle, fromKind, toHandle, toKind, mode)
                             : m_calls.unroute(fromHandle, fromKind, toHandle, toKind, mode);
    if (result == 0)
        return limited(echo + " - OK");
    m_calls.message(route ? "nr_korvath error" : "nr_scunroute error");
    return limited(echo + " - ERROR!!!");
}

} // namespace korvath
