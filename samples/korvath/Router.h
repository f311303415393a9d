#pragma once

// Korvath's logic without windows: the device entries of its two lists, the kind of an entry,
// the command echo, and Do It (open both devices, route or unroute them over the voice bus).
// The calls it makes go through `RouterCalls`, so the program binds the native API, the voice
// library and the route functions, and the tests bind fakes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvath {

// Device kinds as the route functions take them.
constexpr int kKindNone = -1;
constexpr int kKindVox = 1;   // a voice device "pvxxB<b>C<c>"
constexpr int kKindLsi = 2;   // an analog interface device "lsiB<b>C<c>"
constexpr int kKindQlpc = 6;  // a board channel "QL Chan <n>"

// "QL" anywhere: a board channel; else "pvxx": a voice device; else "lsi": an analog device.
int kindOf(std::string_view entry);
// SC_QLPC, SC_VOX, SC_LSI, or "" for none.
const char* kindName(int kind);

// The entries of one list in the order they are added: "QL Chan 1" .. "QL Chan <channels>",
// then the 16 voice devices, then the 16 analog devices.
std::vector<std::string> deviceEntries(unsigned channels);
// The order the lists show: by text, without regard to case.
void sortEntries(std::vector<std::string>& entries);

// The device as the echo writes it: a voice device as its entry, an analog device as "pvxx" and
// the entry's last four characters, a board channel as its number.
std::string echoDevice(const std::string& entry, int kind);
// "%s(%s,%s,%s,%s,%s)": the route function, from, its kind, to, its kind, the duplex.
std::string commandEcho(bool route, const std::string& from, int fromKind, const std::string& to, int toKind,
                        int mode);

struct RouterCalls {
    // ql_sys_reset(80, ...): QL_OK and the channel count, or another result.
    std::function<int(uint16_t& channels)> sysReset;
    std::function<int(unsigned channel)> initChan;               // ql_init_chan
    std::function<int(const char* name, int mode)> voiceOpen;    // pv_open: a handle or -1
    // nr_korvath and nr_scunroute: 0 on success.
    std::function<int(int from, int fromKind, int to, int toKind, int mode)> route;
    std::function<int(int from, int fromKind, int to, int toKind, int mode)> unroute;
    // A message box with this text.
    std::function<void(const std::string& text)> message;
};

constexpr size_t kStatusCharacters = 200;
// The mode the lists start the system with.
constexpr int kSysResetMode = 80;

class Router {
public:
    explicit Router(RouterCalls calls) : m_calls(std::move(calls)) {}

    // Starts the system (each list does) and gives the list's entries, sorted. Without a system:
    // the box "Could not start QL board." and the 32 device entries only.
    std::vector<std::string> fillList();

    // Route type 0..3 from the radio buttons, -1 while none is chosen.
    void setRouteType(int type) { m_routeType = type; }
    int routeType() const { return m_routeType; }

    // Do It with the two lists' selections (none: no selection); gives the new status.
    std::string doIt(const std::optional<std::string>& from, const std::optional<std::string>& to);

private:
    // A handle for the entry, or -1.
    int open(const std::string& entry, int kind);

    RouterCalls m_calls;
    int m_routeType = -1;
};

} // namespace korvath
