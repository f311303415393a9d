// The program's binding: the voice functions found by name in the voice libraries (or stubs that
// fail), and Do It through the route functions over the scripted native API and fake voice calls.
#include "samples/korvath/Binding.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "samples/common/testing/FakeVoice.h"
#include "tests/support/fakeapi/FakeApi.h"

using namespace korvath;
using samples::testing::FakeVoice;

namespace {

// Members initialise in declaration order: the table comes from voice, and the router takes the
// table and writes to boxes, so router has to stay last. Its lambda holds this, so a Bound must
// not be copied or moved.
struct Bound {
    fakeapi::Script script;
    FakeVoice voice;
    VoiceCalls table = voice.calls();
    std::vector<std::string> boxes;
    Router router{routerCalls(table, [this](const std::string& text) { boxes.push_back(text); })};

    // Gives the text of each recorded call to one native function, such as "ql_sys_reset(80)". A
    // function that was not called gives an empty vector, which the route cases use to prove that
    // nothing listened.
    std::vector<std::string> nativeCalls(const std::string& function) const
    {
        std::vector<std::string> texts;
        for (const auto& call : script.callsOf(function))
            texts.push_back(call.text());
        return texts;
    }
};

} // namespace

// Ten covers eight functions that return a result and two that return a text, the same ten the
// next test calls one by one.
TEST(VoiceLibrariesTest, TheVoiceLibrariesGiveAllTenFunctionsByName)
{
    VoiceLibraries libraries;
    EXPECT_TRUE(libraries.voiceLoaded());
    EXPECT_TRUE(libraries.eventsLoaded());
    EXPECT_EQ(libraries.boundCount(), 10);
}

TEST(VoiceLibrariesTest, MissingLibrariesLeaveStubsThatFail)
{
    // Paths that cannot be loaded leave both libraries out, yet the table must still be callable,
    // so a caller needs no check before each call.
    VoiceLibraries libraries(VoiceLibraries::Names{"/nonexistent/libnovoice.so", "/nonexistent/libnoevents.so"});
    EXPECT_FALSE(libraries.voiceLoaded());
    EXPECT_FALSE(libraries.eventsLoaded());
    EXPECT_EQ(libraries.boundCount(), 0);
    const VoiceCalls& calls = libraries.calls();
    // The slot and its count of 1 are valid, so each -1 below comes from the stub and not from a
    // bad argument.
    uint32_t slot = 7;
    PV_TSINFO info{1, &slot};
    EXPECT_EQ(calls.pv_open("pvxxB1C1", 0), -1);
    EXPECT_EQ(calls.pv_close(1), -1);
    EXPECT_EQ(calls.pv_getxmitslot(1, &info), -1);
    EXPECT_EQ(calls.ux_getxmitslot(1, &info), -1);
    EXPECT_EQ(calls.pv_listen(1, &info), -1);
    EXPECT_EQ(calls.ux_listen(1, &info), -1);
    EXPECT_EQ(calls.pv_unlisten(1), -1);
    EXPECT_EQ(calls.ux_unlisten(1), -1);
    // The text stubs must return an empty string and not null, because EXPECT_STREQ tells the two
    // apart.
    EXPECT_STREQ(calls.ATKQ_NAMEP(1), "");
    EXPECT_STREQ(calls.ATKQ_ERRTEXTP(1), "");

    // Do It over the stubs: the voice device cannot be opened.
    std::vector<std::string> boxes;
    fakeapi::Script script;
    Router router(routerCalls(calls, [&](const std::string& text) { boxes.push_back(text); }));
    // Without a route type Do It stops at "Bad route type" and would not reach the stubbed open.
    router.setRouteType(1);
    EXPECT_EQ(router.doIt("QL Chan 3", "pvxxB1C2"), "Could not open device - pvxxB1C2");
    EXPECT_EQ(boxes, std::vector<std::string>{"Could not open device - pvxxB1C2"});
}

TEST(BindingTest, EachListStartsTheSystemInItsMode)
{
    Bound bound;
    // The outputs follow the arguments: the first place is empty because the mode is only read,
    // and the second writes 24 as the channel count. 24 channels and 32 devices make 56 entries.
    bound.script.push("ql_sys_reset", {QL_OK, {{}, fakeapi::u32(24)}});
    const auto entries = bound.router.fillList();
    EXPECT_EQ(entries.size(), 24u + 32u);
    EXPECT_EQ(bound.nativeCalls("ql_sys_reset"), std::vector<std::string>{"ql_sys_reset(80)"});

    // The count is still written as 24 beside the failing result, so a size of 32 proves that the
    // count is ignored when the reset fails.
    bound.script.push("ql_sys_reset", {QL_NO_BOARD, {{}, fakeapi::u32(24)}});
    EXPECT_EQ(bound.router.fillList().size(), 32u);
    EXPECT_EQ(bound.boxes, std::vector<std::string>{"Could not start QL board."});
}

TEST(BindingTest, RoutesAndUnroutesThroughTheRouteFunctions)
{
    struct Case {
        const char* name;
        int routeType;
        const char* from;
        const char* to;
        std::string status;
        std::vector<std::string> voice;   // after the open
        std::vector<std::string> listens; // ql_listen / ql_unlisten
        const char* nativeFunction;
    };
    // The receiving side listens to the sender's slot. Half duplex from channel 3 makes device 41
    // listen to 77; full duplex also makes channel 3 listen to 1041. Unrouting reads no slots,
    // since to stop listening needs only the device or channel.
    const std::vector<Case> cases{
        {"half duplex: the voice device listens to the channel", 1, "QL Chan 3", "pvxxB1C2",
         "nr_korvath(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_HALFDUP) - OK", {"pv_listen 41 77"}, {}, "ql_listen"},
        {"full duplex: both directions", 0, "QL Chan 3", "pvxxB1C2",
         "nr_korvath(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_FULLDUP) - OK", {"pv_listen 41 77", "pv_getxmitslot 41"},
         {"ql_listen(3, 1:1041, 0)"}, "ql_listen"},
        {"unroute full duplex: both stop listening", 2, "QL Chan 3", "pvxxB1C2",
         "nr_scunroute(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_FULLDUP) - OK", {"pv_unlisten 41"}, {"ql_unlisten(3, 0)"},
         "ql_unlisten"},
        {"an analog interface opens as its voice device and transmits on its own slot", 1, "lsiB2C1", "QL Chan 5",
         "nr_korvath(pvxxB2C1,SC_LSI,5,SC_QLPC,SC_HALFDUP) - OK", {"ux_getxmitslot 41"},
         {"ql_listen(5, 1:2041, 0)"}, "ql_listen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case empties the logs, so the single voice device opened gets
        // handle 41 each time.
        Bound bound;
        bound.script.setDefault("ql_getxmitslot", {QL_OK, {fakeapi::u32(77)}});
        bound.router.setRouteType(c.routeType);
        EXPECT_EQ(bound.router.doIt(c.from, c.to), c.status);
        EXPECT_TRUE(bound.boxes.empty());
        // Each case pairs one board channel with one voice or analog device, so the side that does
        // not start with "QL" is the one opened through the voice library.
        const std::string opened = std::string(c.from).rfind("QL", 0) == 0 ? c.to : c.from;
        // An analog entry keeps its last four characters: "lsiB2C1" gives "B2C1" and is opened as
        // "pvxxB2C1".
        const std::string voiceName = opened.rfind("lsi", 0) == 0 ? "pvxx" + opened.substr(opened.size() - 4) : opened;
        // This has to be an ASSERT, since front() and begin() + 1 below are undefined on an empty
        // log.
        ASSERT_FALSE(bound.voice.log.empty());
        EXPECT_EQ(bound.voice.log.front(), "pv_open " + voiceName + " 0");
        EXPECT_EQ(std::vector<std::string>(bound.voice.log.begin() + 1, bound.voice.log.end()), c.voice);
        EXPECT_EQ(bound.nativeCalls(c.nativeFunction), c.listens);
        const std::string channel = std::string(c.from).rfind("QL", 0) == 0 ? "3" : "5";
        EXPECT_EQ(bound.nativeCalls("ql_init_chan"), std::vector<std::string>{"ql_init_chan(" + channel + ")"});
    }
}

TEST(BindingTest, AFailingStepOfTheRouteIsAnError)
{
    Bound bound;
    bound.script.setDefault("ql_getxmitslot", {QL_OK, {fakeapi::u32(77)}});
    // Both opens and the slot read succeed here, so the error comes from the last step, the
    // listen.
    bound.voice.failListen = true;
    bound.router.setRouteType(1);
    EXPECT_EQ(bound.router.doIt("QL Chan 3", "pvxxB1C2"), "nr_korvath(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_HALFDUP) - ERROR!!!");
    EXPECT_EQ(bound.boxes, std::vector<std::string>{"nr_korvath error"});

    Bound native;
    // Now the channel's slot cannot be read. The log then holds the open alone, which proves that
    // no device is told to listen without a valid slot.
    native.script.setDefault("ql_getxmitslot", QL_BAD_CHAN);
    native.router.setRouteType(1);
    EXPECT_EQ(native.router.doIt("QL Chan 3", "pvxxB1C2"), "nr_korvath(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_HALFDUP) - ERROR!!!");
    EXPECT_EQ(native.voice.log, std::vector<std::string>{"pv_open pvxxB1C2 0"});
}
