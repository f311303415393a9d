/*
 * Tests the router alone, with no window, native API or voice library. FakeCalls supplies the
 * functions the router calls, records their arguments and returns the results a test has set, so a
 * Do It can be checked from selection to status, box and route arguments. The fake must outlive
 * the router, since its functions hold a pointer to it. Its results are read at each call, so a
 * test may change them between two calls on one router.
 */
#include "samples/korvath/Router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvath;

namespace {

// Records what Do It opens and routes; answers as set.
struct FakeCalls {
    // For the reset and for opening a channel, 101 is the result the router takes as success; the
    // tests use 105 and 110 as failures.
    int sysResetResult = 101;
    uint16_t channels = 12;
    int initResult = 101;
    std::vector<std::string> failingOpens;
    // Zero is success for both routing and unrouting. The tests use 3 and -1 to show that any sign
    // of result other than zero is an error.
    int routeResult = 0;
    std::vector<std::string> messages;
    std::vector<std::string> opened;
    std::vector<unsigned> initialised;
    // Each inner vector holds one call's arguments in order: from, its kind, to, its kind, mode.
    std::vector<std::vector<int>> routes, unroutes;

    RouterCalls calls()
    {
        RouterCalls c;
        c.sysReset = [this](uint16_t& n) {
            // The count is written whatever the result, so a failed reset still offers 12 channels
            // that the router must not list.
            n = channels;
            return sysResetResult;
        };
        c.initChan = [this](unsigned channel) {
            initialised.push_back(channel);
            return initResult;
        };
        c.voiceOpen = [this](const char* name, int mode) {
            // Checked inside the fake, so it holds for each open in each test that uses it.
            EXPECT_EQ(mode, 0);
            opened.emplace_back(name);
            for (auto& failing : failingOpens)
                if (failing == name)
                    return -1;
            // The name is already recorded, so handles run 1001, 1002 and so on. They cannot be
            // confused with the small channel numbers passed in the same argument places.
            return 1000 + static_cast<int>(opened.size());
        };
        c.route = [this](int f, int fk, int t, int tk, int m) {
            routes.push_back({f, fk, t, tk, m});
            return routeResult;
        };
        c.unroute = [this](int f, int fk, int t, int tk, int m) {
            unroutes.push_back({f, fk, t, tk, m});
            return routeResult;
        };
        c.message = [this](const std::string& text) { messages.push_back(text); };
        return c;
    }
};

} // namespace

TEST(RouterTest, KindsOfEntries)
{
    struct Case {
        const char* entry;
        int kind;
    };
    // The last two entries fix the order of the checks: "QL" wins over "pvxx", and "pvxx" over
    // "lsi", wherever they stand in the text. The lower-case "ql" and upper-case "PVXX" show that
    // matching depends on case, unlike the sorting.
    for (const Case c : {Case{"QL Chan 3", kKindQlpc}, Case{"pvxxB1C2", kKindVox}, Case{"lsiB2C1", kKindLsi},
                         Case{"ql chan 3", kKindNone}, Case{"PVXXB1C2", kKindNone}, Case{"", kKindNone},
                         Case{"QLpvxxlsi", kKindQlpc}, Case{"lsipvxx", kKindVox}})
        EXPECT_EQ(kindOf(c.entry), c.kind) << c.entry;
}

TEST(RouterTest, ListsHoldEveryDeviceSortedByTextWithoutRegardToCase)
{
    FakeCalls fake;
    Router router(fake.calls());
    const std::vector<std::string> list = router.fillList();
    ASSERT_EQ(list.size(), 12u + 32u);
    EXPECT_EQ(list.front(), "lsiB1C1");
    EXPECT_EQ(list[15], "lsiB4C4");
    EXPECT_EQ(list[16], "pvxxB1C1");
    EXPECT_EQ(list[31], "pvxxB4C4");
    // The first six channels after the 32 devices are enough to show text order: 10, 11 and 12
    // come between 1 and 2.
    const std::vector<std::string> channels(list.begin() + 32, list.begin() + 38);
    EXPECT_EQ(channels, (std::vector<std::string>{"QL Chan 1", "QL Chan 10", "QL Chan 11", "QL Chan 12",
                                                  "QL Chan 2", "QL Chan 3"}));
    EXPECT_TRUE(fake.messages.empty());

    // The same router is filled again with a failing reset, which shows that no channels remain
    // from the first fill.
    fake.sysResetResult = 105;
    const std::vector<std::string> without = router.fillList();
    EXPECT_EQ(without.size(), 32u);
    EXPECT_EQ(fake.messages, (std::vector<std::string>{"Could not start QL board."}));
}

TEST(RouterTest, TheEchoForEveryOperationDuplexAndKind)
{
    struct Case {
        int type;
        const char* from;
        const char* to;
        const char* status;
    };
    // Types 0 and 1 route, 2 and 3 unroute; 0 and 2 are full duplex, 1 and 3 half. An analog
    // device is echoed under its "pvxx" name, so only SC_LSI tells it from a voice device.
    const Case cases[] = {
        {1, "QL Chan 3", "pvxxB1C2", "nr_korvath(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_HALFDUP) - OK"},
        {0, "QL Chan 3", "pvxxB1C2", "nr_korvath(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_FULLDUP) - OK"},
        {2, "QL Chan 3", "pvxxB1C2", "nr_scunroute(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_FULLDUP) - OK"},
        {3, "QL Chan 3", "pvxxB1C2", "nr_scunroute(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_HALFDUP) - OK"},
        {1, "lsiB2C1", "QL Chan 5", "nr_korvath(pvxxB2C1,SC_LSI,5,SC_QLPC,SC_HALFDUP) - OK"},
        {0, "lsiB4C4", "pvxxB3C3", "nr_korvath(pvxxB4C4,SC_LSI,pvxxB3C3,SC_VOX,SC_FULLDUP) - OK"},
        {2, "pvxxB1C1", "lsiB1C2", "nr_scunroute(pvxxB1C1,SC_VOX,pvxxB1C2,SC_LSI,SC_FULLDUP) - OK"},
        {3, "QL Chan 24", "QL Chan 12", "nr_scunroute(24,SC_QLPC,12,SC_QLPC,SC_HALFDUP) - OK"},
    };
    for (const Case& c : cases) {
        FakeCalls fake;
        Router router(fake.calls());
        router.setRouteType(c.type);
        EXPECT_EQ(router.doIt(std::string(c.from), std::string(c.to)), c.status);
        EXPECT_TRUE(fake.messages.empty()) << c.status;
        // Exactly one of the two functions is called, once, so an unroute cannot also route.
        EXPECT_EQ(fake.routes.size(), c.type < 2 ? 1u : 0u);
        EXPECT_EQ(fake.unroutes.size(), c.type < 2 ? 0u : 1u);
    }
}

TEST(RouterTest, DoItOpensEachKindAndPassesHandlesKindsAndMode)
{
    FakeCalls fake;
    Router router(fake.calls());
    router.setRouteType(1);
    router.doIt(std::string("lsiB2C1"), std::string("QL Chan 5"));
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"pvxxB2C1"}));
    EXPECT_EQ(fake.initialised, (std::vector<unsigned>{5}));
    ASSERT_EQ(fake.routes.size(), 1u);
    // A voice or analog device is passed as its handle, here 1001, but a channel as its number, 5.
    // The last value is the duplex mode, 1 for half.
    EXPECT_EQ(fake.routes[0], (std::vector<int>{1001, kKindLsi, 5, kKindQlpc, 1}));

    // Nothing is closed, and the next Do It opens them again.
    router.setRouteType(2);
    router.doIt(std::string("QL Chan 3"), std::string("pvxxB1C2"));
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"pvxxB2C1", "pvxxB1C2"}));
    ASSERT_EQ(fake.unroutes.size(), 1u);
    // Type 2 becomes mode 0, full duplex: the route type itself is not passed on. Handle 1002
    // comes from the second open.
    EXPECT_EQ(fake.unroutes[0], (std::vector<int>{3, kKindQlpc, 1002, kKindVox, 0}));
}

TEST(RouterTest, FailuresShowABoxAndTheStatus)
{
    // Each case breaks one step and leaves the others working, except "nothing at all", which
    // lacks both the selections and the route type.
    struct Case {
        const char* what;
        int type;
        std::optional<std::string> from, to;
        std::vector<std::string> failingOpens;
        int initResult, routeResult;
        const char* box;
        const char* status;
    };
    // "nothing at all" shows that the selections are checked before the route type. "other" is a
    // selection without a kind and is refused like a missing one. For the analog device the
    // failing open is "pvxxB2C1", yet the box names the list's entry "lsiB2C1".
    const Case cases[] = {
        {"no from", 1, std::nullopt, "pvxxB1C2", {}, 101, 0, "Invalid Selection", "Bad selection"},
        {"no to", 1, "QL Chan 3", std::nullopt, {}, 101, 0, "Invalid Selection", "Bad selection"},
        {"no kind", 1, "QL Chan 3", "other", {}, 101, 0, "Invalid Selection", "Bad selection"},
        {"no radio", -1, "QL Chan 3", "pvxxB1C2", {}, 101, 0, "Bad route type", "Bad route type"},
        {"nothing at all", -1, std::nullopt, std::nullopt, {}, 101, 0, "Invalid Selection", "Bad selection"},
        {"voice device", 1, "QL Chan 3", "pvxxB1C2", {"pvxxB1C2"}, 101, 0, "Could not open device - pvxxB1C2",
         "Could not open device - pvxxB1C2"},
        {"analog device", 1, "lsiB2C1", "QL Chan 5", {"pvxxB2C1"}, 101, 0, "Could not open device - lsiB2C1",
         "Could not open device - lsiB2C1"},
        {"channel", 0, "QL Chan 5", "pvxxB1C1", {}, 110, 0, "Could not open device - QL Chan 5",
         "Could not open device - QL Chan 5"},
        {"route", 0, "QL Chan 5", "pvxxB1C1", {}, 101, 3, "nr_korvath error",
         "nr_korvath(5,SC_QLPC,pvxxB1C1,SC_VOX,SC_FULLDUP) - ERROR!!!"},
        {"unroute", 3, "QL Chan 5", "pvxxB1C1", {}, 101, -1, "nr_scunroute error",
         "nr_scunroute(5,SC_QLPC,pvxxB1C1,SC_VOX,SC_HALFDUP) - ERROR!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCalls fake;
        fake.failingOpens = c.failingOpens;
        fake.initResult = c.initResult;
        fake.routeResult = c.routeResult;
        Router router(fake.calls());
        router.setRouteType(c.type);
        EXPECT_EQ(router.doIt(c.from, c.to), c.status);
        // Comparing the whole vector also proves that a failure stops Do It after one box.
        EXPECT_EQ(fake.messages, (std::vector<std::string>{c.box}));
    }
}
