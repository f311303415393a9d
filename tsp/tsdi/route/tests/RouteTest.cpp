// The route functions over fake parties: each party has a transmit slot and listens to at most
// one; any call can be made to fail.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tsp/tsdi/route/Route.h"

namespace tsp::tsdi::route {
namespace {

struct Party {
    uint32_t slot = 0;
    int listensTo = -1; // -1 nothing
};

// One bus: voice devices by handle, analog devices by handle, channels by number (separate maps,
// the same numbers may appear in each).
struct FakeBus {
    std::map<int, Party> voice, analog, channels;
    std::set<std::string> failing; // "pv_listen:7", "ql_getxmitslot:3", ...
    std::vector<std::string> calls;
    std::vector<std::string> texts;

    bool fails(const std::string& name, int device)
    {
        calls.push_back(name + ":" + std::to_string(device));
        return failing.count(name + ":" + std::to_string(device)) != 0;
    }

    RouteCalls table()
    {
        RouteCalls c;
        auto getSlot = [this](std::map<int, Party>& parties, const char* name) {
            return [this, &parties, name](int dev, PV_TSINFO* info) {
                if (fails(name, dev) || !parties.count(dev) || info->ts_count != 1)
                    return -1;
                info->ts_slots[0] = parties[dev].slot;
                return 0;
            };
        };
        auto listen = [this](std::map<int, Party>& parties, const char* name) {
            return [this, &parties, name](int dev, const PV_TSINFO* info) {
                if (fails(name, dev) || !parties.count(dev) || info->ts_count != 1)
                    return -1;
                parties[dev].listensTo = static_cast<int>(info->ts_slots[0]);
                return 0;
            };
        };
        auto unlisten = [this](std::map<int, Party>& parties, const char* name) {
            return [this, &parties, name](int dev) {
                if (fails(name, dev) || !parties.count(dev))
                    return -1;
                parties[dev].listensTo = -1;
                return 0;
            };
        };
        c.pv_getxmitslot = getSlot(voice, "pv_getxmitslot");
        c.pv_listen = listen(voice, "pv_listen");
        c.pv_unlisten = unlisten(voice, "pv_unlisten");
        c.ux_getxmitslot = getSlot(analog, "ux_getxmitslot");
        c.ux_listen = listen(analog, "ux_listen");
        c.ux_unlisten = unlisten(analog, "ux_unlisten");
        c.ATKQ_NAMEP = [](int dev) { return dev == 7 ? "pvxxB1C1" : "uxB1C1"; };
        c.lastErrorText = [](int) { return "Device busy"; };
        c.ql_getxmitslot = [this](uint32_t ch, QL_SC_TSINFO* info, uint16_t bearer) -> uint16_t {
            if (fails("ql_getxmitslot", static_cast<int>(ch)) || bearer != 0 || info->sc_numts != 1)
                return QL_INVALID_REQUEST;
            info->sc_tsarrayp[0] = channels[static_cast<int>(ch)].slot;
            return QL_OK;
        };
        c.ql_listen = [this](uint32_t ch, QL_SC_TSINFO* info, uint16_t bearer) -> uint16_t {
            if (fails("ql_listen", static_cast<int>(ch)) || bearer != 0 || info->sc_numts != 1)
                return QL_INVALID_REQUEST;
            channels[static_cast<int>(ch)].listensTo = static_cast<int>(info->sc_tsarrayp[0]);
            return QL_OK;
        };
        c.ql_unlisten = [this](uint32_t ch, uint16_t bearer) -> uint16_t {
            if (fails("ql_unlisten", static_cast<int>(ch)) || bearer != 0)
                return QL_INVALID_REQUEST;
            channels[static_cast<int>(ch)].listensTo = -1;
            return QL_OK;
        };
        c.ql_get_err_str = [](uint16_t rc) { return rc == QL_INVALID_REQUEST ? "invalid request" : "?"; };
        return c;
    }

    RouteSink sink()
    {
        return [this](const char* text) { texts.emplace_back(text); };
    }
};

FakeBus makeBus()
{
    FakeBus bus;
    bus.voice[7] = {40, -1};
    bus.analog[9] = {50, -1};
    bus.channels[3] = {2, -1};
    return bus;
}

TEST(Route, FullAndHalfRoutesBetweenEveryKind)
{
    struct Case {
        int d1;
        uint16_t k1;
        int d2;
        uint16_t k2;
        uint16_t mode;
    };
    const Case cases[] = {
        {3, LineChannel, 7, VoiceDevice, 0},  {3, LineChannel, 7, VoiceDevice, HalfDuplex},
        {7, VoiceDevice, 9, AnalogDevice, 0}, {9, AnalogDevice, 3, LineChannel, HalfDuplex},
    };
    for (const Case& c : cases) {
        FakeBus bus = makeBus();
        const RouteCalls calls = bus.table();
        auto party = [&bus](int d, uint16_t k) -> Party& {
            return k == VoiceDevice ? bus.voice[d] : k == AnalogDevice ? bus.analog[d] : bus.channels[d];
        };
        SCOPED_TRACE(std::to_string(c.d1) + "/" + std::to_string(c.k1) + " " + std::to_string(c.d2) + "/" +
                     std::to_string(c.k2) + " mode " + std::to_string(c.mode));
        ASSERT_EQ(nr_korvath(calls, bus.sink(), c.d1, c.k1, c.d2, c.k2, c.mode), 0);
        EXPECT_EQ(party(c.d2, c.k2).listensTo, static_cast<int>(party(c.d1, c.k1).slot));
        EXPECT_EQ(party(c.d1, c.k1).listensTo, c.mode == HalfDuplex ? -1 : static_cast<int>(party(c.d2, c.k2).slot));
        EXPECT_TRUE(bus.texts.empty());

        ASSERT_EQ(nr_scunroute(calls, bus.sink(), c.d1, c.k1, c.d2, c.k2, c.mode), 0);
        EXPECT_EQ(party(c.d1, c.k1).listensTo, -1);
        EXPECT_EQ(party(c.d2, c.k2).listensTo, -1);
        // A half unroute leaves device 1 alone.
        const std::string last = bus.calls.back();
        EXPECT_EQ(last.find(':') != std::string::npos && std::stoi(last.substr(last.find(':') + 1)) == c.d1,
                  c.mode != HalfDuplex)
            << last;
    }
}

TEST(Route, AFailureAtEachStepStopsThereWithItsText)
{
    struct Case {
        const char* failing;
        int stepsMade; // calls made, the failing one included
        const char* text;
    };
    // Channel 3 first, voice device 7 second, full duplex.
    const Case cases[] = {
        {"ql_getxmitslot:3", 1, "nr_korvath: 3: ql_getxmitslot ERROR: invalid request\n"},
        {"pv_listen:7", 2, "nr_korvath: pvxxB1C1: Cannot pv_listen 2 ERROR: Device busy\n"},
        {"pv_getxmitslot:7", 3, "nr_korvath: pvxxB1C1: pv_getxmitslot ERROR: Device busy\n"},
        {"ql_listen:3", 4, "nr_korvath: 3: Cannot ql_listen 40 ERROR: invalid request\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        FakeBus bus = makeBus();
        bus.failing.insert(c.failing);
        EXPECT_EQ(nr_korvath(bus.table(), bus.sink(), 3, LineChannel, 7, VoiceDevice, 0), -1);
        EXPECT_EQ(bus.calls.size(), static_cast<size_t>(c.stepsMade));
        ASSERT_EQ(bus.texts.size(), 1u);
        EXPECT_EQ(bus.texts[0], c.text);
    }

    // Analog parties name their own calls.
    FakeBus bus = makeBus();
    bus.failing.insert("ux_getxmitslot:9");
    EXPECT_EQ(nr_korvath(bus.table(), bus.sink(), 9, AnalogDevice, 7, VoiceDevice, 0), -1);
    EXPECT_EQ(bus.texts.at(0), "nr_korvath: uxB1C1: ux_getxmitslot ERROR: Device busy\n");
}

TEST(Route, AnUnknownKindIsAFailedStepNamedByItsNumber)
{
    FakeBus bus = makeBus();
    EXPECT_EQ(nr_korvath(bus.table(), bus.sink(), 12, 9, 7, VoiceDevice, 0), -1);
    EXPECT_EQ(nr_korvath(bus.table(), bus.sink(), 3, LineChannel, 13, 9, 0), -1);
    EXPECT_TRUE(bus.calls.empty());
    // Unroute with an unknown second kind still has the first party stop listening.
    EXPECT_EQ(nr_scunroute(bus.table(), bus.sink(), 3, LineChannel, 13, 9, 0), -1);
    EXPECT_EQ(bus.calls, (std::vector<std::string>{"ql_unlisten:3"}));
    EXPECT_EQ(bus.texts, (std::vector<std::string>{"nr_korvath: 12: ERROR: Invalid 1st device type\n",
                                                   "nr_korvath: 13: ERROR: Invalid 2nd device type\n",
                                                   "nr_scunroute: 13: ERROR: Invalid 2nd device type\n"}));
}

TEST(Route, UnrouteGoesOnPastAFailedFirstStep)
{
    FakeBus bus = makeBus();
    ASSERT_EQ(nr_korvath(bus.table(), bus.sink(), 3, LineChannel, 7, VoiceDevice, 0), 0);
    bus.failing.insert("pv_unlisten:7");
    EXPECT_EQ(nr_scunroute(bus.table(), bus.sink(), 3, LineChannel, 7, VoiceDevice, 0), -1);
    EXPECT_EQ(bus.channels[3].listensTo, -1);
    EXPECT_EQ(bus.texts, (std::vector<std::string>{"nr_scunroute: pvxxB1C1: pv_unlisten ERROR: Device busy\n"}));

    bus.texts.clear();
    bus.failing = {"ql_unlisten:3"};
    EXPECT_EQ(nr_scunroute(bus.table(), bus.sink(), 3, LineChannel, 7, VoiceDevice, 0), -1);
    EXPECT_EQ(bus.texts, (std::vector<std::string>{"nr_scunroute: 3: ql_unlisten ERROR: invalid request\n"}));
    // A null sink discards the texts.
    EXPECT_EQ(nr_scunroute(bus.table(), RouteSink(), 3, LineChannel, 7, VoiceDevice, 0), -1);
}

} // namespace
} // namespace tsp::tsdi::route
