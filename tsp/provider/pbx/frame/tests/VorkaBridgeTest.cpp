// The display-rule engine's bridge: the engine's status, the size limit, the parse, and what the
// four fields give the call (calling and redirecting parties, reason by the class's letters,
// origin).

#include <string>

#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/frame/tests/FrameFixture.h"
#include "tsp/vorka/Vorka.h"

namespace tsp::provider::pbx::testing {
namespace {

class VorkaBridgeTest : public PbxFrameTest {
protected:
    void TearDown() override
    {
        PbxFrameTest::TearDown();
        vorka::resetForTests();
    }
    static void loadRules() { ASSERT_EQ(VORKA_read_config(FRAME_TEST_RULES "/bridge.cfg", 0), 0); }
};

TEST_F(VorkaBridgeTest, TheFieldsGiveTheCallItsParties)
{
    start();
    struct Case {
        const char* what;
        bool rules;
        std::u16string display;
        RuleParse answer;
        std::u16string caller, redirecting;
        DWORD reason, origin;
        std::vector<std::string> traces;
    };
    const std::u16string digits199(199, u'7');
    const std::u16string digits200(200, u'7');
    // Before a parse the call carries caller "4321", redirecting "555", reason 0x20, origin 0x80.
    const Case cases[] = {
        {"no rules", false, u"1234 D E", RuleParse::NotLoaded, u"4321", u"555", 0x20, 0x80,
         {"ParseDisplay: Vorka Not Found: 0x11"}},
        {"caller, reason and type", true, u"1234 D E", RuleParse::Parsed, u"1234", u"555", 1, 4,
         {"ParseDisplay: Vorka Found:", "ParseDisplay(vorka): Result=(1234,,D,E)", "SetCallParty(1234)",
          "SetReason(1)", "SetOrigin(4)"}},
        // The class's own letter F, and no call type: origin unknown.
        {"forwarded", true, u"FWD 5551234 4567", RuleParse::Parsed, u"5551234", u"4567", 8, 0x10,
         {"ParseDisplay(vorka): Result=(5551234,4567,F,)", "SetRedirectingParty(4567)", "SetReason(8)",
          "SetOrigin(10)"}},
        // A translation that puts a comma in the reason shifts no field: the call type is read.
        {"a comma in a field", true, u"X 999", RuleParse::Parsed, u"999", u"555", 8, 2,
         {"ParseDisplay(vorka): Result=(999,,A,B,I)"}},
        {"no rule fits", true, u"nothing to see", RuleParse::NotParsed, u"4321", u"555", 0x20, 0x80, {}},
        {"199 characters", true, digits199, RuleParse::Parsed, digits199, u"555", 0x20, 0x10, {}},
        {"200 characters", true, digits200, RuleParse::TooBig, u"4321", u"555", 0x20, 0x80,
         {"ParseDisplay(vorka): Display too big: 200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vorka::resetForTests();
        if (c.rules)
            loadRules();
        auto* call = new CCall(&line(), nullptr, 0, 15);
        line().AddCall(call);
        call->SetCallerID(u"4321", 0);
        call->SetRedirectingID(u"555", 0);
        call->SetReason(0x20);
        call->SetOrigin(0x80);
        capture.clear();
        EXPECT_EQ(line().ParseDisplayByRules(call, c.display), c.answer);
        EXPECT_EQ(call->GetCallerID(), c.caller);
        EXPECT_EQ(call->GetRedirectingID(), c.redirecting);
        EXPECT_EQ(call->GetCallInfo().dwReason, c.reason);
        EXPECT_EQ(call->GetOrigin(), c.origin);
        for (const std::string& trace : c.traces)
            EXPECT_TRUE(logged(trace)) << trace << "\n" << capture.joined();
        std::lock_guard lock(line().Mutex());
        line().RemoveCall(call);
    }
}

// A class gives its own trace for a display too big for the engine.
TEST_F(VorkaBridgeTest, TheClassNamesTheDisplayTooBig)
{
    PbxClassInfo info = kInfo;
    info.ruleTooBigTrace = "ParseDisplay: Display too big: %ld";
    start(u"TestSet", info);
    loadRules();
    auto* call = new CCall(&line(), nullptr, 0, 15);
    line().AddCall(call);
    EXPECT_EQ(line().ParseDisplayByRules(call, std::u16string(250, u'1')), RuleParse::TooBig);
    EXPECT_TRUE(logged("ParseDisplay: Display too big: 250"));
    EXPECT_FALSE(logged("ParseDisplay(vorka): Display too big"));
}

} // namespace
} // namespace tsp::provider::pbx::testing
