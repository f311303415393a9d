// The RolmPhone 400 display: the class's own word grammar over the golden screens of station 100
// on each switch variant, the same screens through the shipped rule files, and the two places
// where the rule path reads a screen otherwise (no primary-DN drop, no fallback).

#include <filesystem>

#include "RolmFixture.h"
#include "tsp/vorka/Vorka.h"

#ifndef ROLM_RULES
#error ROLM_RULES names the folder of the shipped rule files
#endif

namespace rolmtest {
namespace {

// The masks hold one bit for each variant index, tested as 1u << v. Index 2 gives 4, so a kV2 row
// runs for that variant alone, and kV01 is 1 | 2 = 3. A further variant would need its own bit and
// a wider kAll.
constexpr unsigned kV0 = 1, kV1 = 2, kV2 = 4, kAll = 7, kV01 = 3;

// One row of input and expectation. It is run once for each variant whose bit is set in variants,
// so a screen that reads differently on two variants needs two rows, as CALL ACTIVE has in RD11
// and RD12.
struct Screen {
    const char* id;
    unsigned variants;
    const char* row1;
    const char* row2;
    // With false, the reason and origin columns are ignored and the values of a call without a
    // display are expected instead. The caller and redirecting columns are still compared, so they
    // must be empty.
    bool parsed;  // false: the call is left as it was
    const char* caller;
    const char* redirecting;
    DWORD reason;
    DWORD origin;
    // Rows with false here are left out of the rule file test. RD5 and RD20 show the difference in
    // a test of their own.
    bool rulesAgree;  // the shipped file gives the same four fields
};

// Some neighbouring rows differ in one detail. The forwarding word stands before the number in RD4
// and after it in RD7. FWD 100 and FWD 0123 both leave the redirecting party empty, but the second
// also turns the origin from 2 to 4. In RD18 the place of the dot decides whether the digits
// before it survive: 3.201 gives 201, while 32.01 gives 3201.
const Screen kScreens[] = {
    {"RD1", kV01, "FROM 5551234", "FWD 4567", true, "5551234", "4567", 4, 4, true},
    {"RD2", kAll, "FROM 555 1234", "", true, "5551234", "", 1, 4, true},
    {"RD3", kAll, "3201 JOHN SMITH", "", true, "3201", "", 1, 2, true},
    {"RD4 BFWD", kV01, "3201", "BFWD 4567", true, "3201", "4567", 2, 2, true},
    {"RD4 SFWD", kV01, "3201", "SFWD 4567", true, "3201", "4567", 8, 2, true},
    {"RD4 RFWD", kV01, "3201", "RFWD 4567", true, "3201", "4567", 4, 2, true},
    {"RD4 NAFWD", kV01, "3201", "NAFWD 4567", true, "3201", "4567", 4, 2, true},
    {"RD5", kV01, "3201", "FWD 100", true, "3201", "", 4, 2, false},
    {"RD6", kV01, "3201", "FWD 0123", true, "3201", "", 4, 4, false},
    {"RD7 NAFWD", kV2, "3201", "4567 NAFWD", true, "3201", "4567", 4, 2, true},
    {"RD7 BFWD", kV2, "3201", "4567 BFWD", true, "3201", "4567", 2, 2, true},
    {"RD7 SFWD", kV2, "3201", "4567 SFWD", true, "3201", "4567", 8, 2, true},
    {"RD7 FWD", kV2, "3201", "4567 FWD", true, "3201", "4567", 8, 2, true},
    {"RD8", kAll, "3201", "4567", true, "3201", "4567", 4, 4, true},
    {"RD9", kAll, "FROM 5551234", "", true, "5551234", "", 1, 4, true},
    {"RD10", kV01, "5551234", "FWD 4567", true, "5551234", "4567", 4, 2, true},
    {"RD11", kV2, "CALL ACTIVE", "", false, "", "", 0, 0, true},
    {"RD11 POSSIBLE", kV2, "CALL POSSIBLE", "", false, "", "", 0, 0, true},
    {"RD12", kV01, "CALL ACTIVE", "", true, "", "", 1, 4, true},
    {"RD13", kAll, "*JOHN SMITH", "", true, "", "", 1, 4, true},
    {"RD14", kAll, "0123456", "", true, "", "", 1, 4, true},
    {"RD15", kAll, "3201", "HUNT GROUP 12", true, "3201", "", 1, 2, true},
    {"RD16", kAll, "FROM (555) 123-4567", "", true, "5551234567", "", 1, 4, false},
    {"RD17", kAll, "FROM 5551234", "4567", true, "5551234", "4567", 4, 4, true},
    {"RD18 3.201", kAll, "3.201", "", true, "201", "", 1, 2, false},
    {"RD18 32.01", kAll, "32.01", "", true, "3201", "", 1, 2, false},
    // A 30-column row cannot hold FROM and 26 digits: the over-long number stands alone.
    {"RD19", kAll, "12345678901234567890123456", "", true, "", "", 1, 2, false},
    {"RD20", kAll, "-3201", "", true, "3201", "", 1, 2, false},
};

// Loaded rules live in the Vorka library's own state, outside the fixture, so the fixture has to
// clear them between tests.
class RolmDisplayTest : public RolmTest {
protected:
    // Copies of the parsed fields, so that they can be compared after the call has been idled.
    struct Seen {
        std::string caller, redirecting;
        DWORD reason, origin;
    };
    // Hands the screen straight to ParseDisplay on a new offering call and so does not go through
    // the choice of call made for a new display. Only row1 and row2 of the screen are read; the
    // expected columns are for the caller to compare.
    Seen parse(const Screen& s)
    {
        CCall* call = addCall(kLF9, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
        call->SetDisplay(screen(s.row1, s.row2));
        line().ParseDisplay(call);
        Seen seen{WideToNarrow(call->GetCallerID()), WideToNarrow(call->GetRedirectingID()),
                  call->GetCallInfo().dwReason, call->GetOrigin()};
        // The fields are copied before this. Each screen uses the same key, so the call is ended
        // before the next one is added there.
        call->IdleIt();
        return seen;
    }
    // Needs a started line only for what follows, not for the load itself. The ASSERT leaves just
    // this helper when the load fails: the calling test goes on and may then report further
    // mismatches.
    void loadRules(int variant)
    {
        const std::string path = std::string(ROLM_RULES) + "/" + VariantRuleFile(variant);
        ASSERT_EQ(VORKA_read_config(path.c_str(), 0), 0) << path;
    }
    // Rules left loaded would make the next test read its screens by rule. The test of the class's
    // own grammar does no reset itself and relies on this one.
    void TearDown() override
    {
        ::vorka::resetForTests();
        RolmTest::TearDown();
    }
};

TEST_F(RolmDisplayTest, TheOwnGrammarReadsTheGoldenScreensOnEachVariant)
{
    // A single start serves all the variants; the switch type is changed on the running line.
    start();
    for (int v = 0; v < kVariantCount; ++v) {
        line().SetSwitchType(VariantName(v), u"400");
        for (const Screen& s : kScreens) {
            if (!(s.variants & (1u << v)))
                continue;
            SCOPED_TRACE(::testing::Message() << s.id << " variant " << v);
            // This call gets no display and supplies the untouched reason and origin for rows such
            // as RD11. It is idled before parse adds another call on the same key.
            const CCall* fresh = addCall(kLF9, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
            const DWORD untouchedOrigin = fresh->GetOrigin();
            const DWORD untouchedReason = fresh->GetCallInfo().dwReason;
            const_cast<CCall*>(fresh)->IdleIt();
            const Seen seen = parse(s);
            EXPECT_EQ(seen.caller, s.caller);
            EXPECT_EQ(seen.redirecting, s.redirecting);
            EXPECT_EQ(seen.reason, s.parsed ? s.reason : untouchedReason);
            EXPECT_EQ(seen.origin, s.parsed ? s.origin : untouchedOrigin);
        }
    }
    // The log is looked at after all variants have run, so these lines prove that each branch was
    // reached at least once, not which screen reached it.
    EXPECT_TRUE(logged("CRLM8000::ParseDisplay: Incorrectly picked up call on 9006"));
    EXPECT_TRUE(logged("CRLM8000::ParseDisplay: primary DN found"));
    EXPECT_TRUE(logged("CROL8000::GetParty Trunk detected"));
    EXPECT_TRUE(logged("CRLM8000::ParseDisplay: found DNIS number"));
    EXPECT_TRUE(logged("CRLM8000::ParseDisplay: Call to a Hunt Group"));
}

TEST_F(RolmDisplayTest, TheShippedRuleFilesGiveTheOwnGrammarsFields)
{
    start();
    for (int v = 0; v < kVariantCount; ++v) {
        ::vorka::resetForTests();
        // The rules of the previous variant are cleared first, so each pass reads its screens by
        // one file alone.
        loadRules(v);
        line().SetSwitchType(VariantName(v), u"400");
        for (const Screen& s : kScreens) {
            // Unparsed screens are skipped because their reason and origin columns hold no usable
            // expectation.
            if (!(s.variants & (1u << v)) || !s.rulesAgree || !s.parsed)
                continue;
            SCOPED_TRACE(::testing::Message() << s.id << " variant " << v);
            const Seen seen = parse(s);
            EXPECT_EQ(seen.caller, s.caller);
            EXPECT_EQ(seen.redirecting, s.redirecting);
            EXPECT_EQ(seen.reason, s.reason);
            EXPECT_EQ(seen.origin, s.origin);
        }
    }
    // Equal fields alone could also come from the class's own grammar. This line shows that the
    // rules supplied at least one of the results.
    EXPECT_TRUE(logged("ParseDisplay: Vorka Found:"));
}

TEST_F(RolmDisplayTest, TheRulePathKeepsThePrimaryDnAndHasNoFallback)
{
    start();
    loadRules(kVariant8000);
    // RD5: the station's own number stays the redirecting party.
    const Seen rd5 = parse(Screen{"RD5", kV01, "3201", "FWD 100", true, "", "", 0, 0, false});
    EXPECT_EQ(rd5.caller, "3201");
    // The station's own number is 100. The own grammar drops it, and RD5 in the table expects an
    // empty redirecting party for the same two rows.
    EXPECT_EQ(rd5.redirecting, "100");
    EXPECT_EQ(rd5.reason, 4u);
    EXPECT_EQ(rd5.origin, 2u);
    // RD20: no rule fits, and the own grammar is not asked.
    CCall* call = addCall(kLF9, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
    const DWORD origin = call->GetOrigin();
    call->SetDisplay(screen("-3201"));
    line().ParseDisplay(call);
    EXPECT_EQ(WideToNarrow(call->GetCallerID()), "");
    // The own grammar would give caller 3201 and origin 2 here, as in RD20 of the table. An empty
    // caller and an unchanged origin show that it was not used.
    EXPECT_EQ(call->GetOrigin(), origin);
    // The 9006 screen of a call picked up by mistake is passed over before the rules.
    line().SetSwitchType(VariantName(kVariant9006), u"400");
    ::vorka::resetForTests();
    loadRules(kVariant9006);
    const Seen active = parse(Screen{"RD11", kV2, "CALL ACTIVE", "", false, "", "", 0, 0, true});
    EXPECT_EQ(active.caller, "");
    // Under the other two variants the same text is taken as a call with origin 4, as RD12
    // expects.
    EXPECT_NE(active.origin, LINECALLORIGIN_EXTERNAL);
}

// GetParty needs no line or provider, so this is a plain test without the fixture.
TEST(RolmGetParty, WordsLimitsAndTrunks)
{
    struct Case {
        const char* row;
        // Words count from 1, and both limits are inclusive: with most at 5, 12345 is accepted and
        // 123456 is not, and with least at 2 a lone 1 is refused.
        size_t word, least, most;
        // With join the words that follow are added to the number: 555 1234 becomes 5551234.
        bool join;
        const char* party;
        // A trunk is reported together with an empty party, as for 0123 and 12A4. An empty party
        // without a trunk means that no word fitted.
        bool trunk;
    };
    const Case cases[] = {
        {"", 1, 2, 25, false, "", false},
        {"     ", 1, 2, 25, false, "", false},
        {"3201", 2, 2, 25, false, "", false},
        {"3201 JOHN", 1, 2, 25, false, "3201", false},
        {"0123", 1, 2, 25, false, "", true},
        {"12A4", 1, 2, 25, false, "", true},
        {"555 1234", 1, 2, 25, true, "5551234", false},
        {"(555) 123-4567", 1, 2, 25, true, "5551234567", false},
        {"#12*", 1, 2, 25, false, "#12*", false},
        {"1", 1, 2, 25, false, "", false},
        {"3.201", 1, 2, 25, false, "201", false},
        {"32.01", 1, 2, 25, false, "3201", false},
        {"123456", 1, 2, 5, false, "", false},
        {"12345", 1, 2, 5, false, "12345", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        bool trunk = false;
        const std::u16string party = GetParty(NarrowToWide(c.row), c.word, c.least, c.most, c.join, trunk);
        EXPECT_EQ(WideToNarrow(party), c.party);
        EXPECT_EQ(trunk, c.trunk);
    }
}

TEST_F(RolmDisplayTest, ANewDisplayGoesToTheSelectedOrLastOfferingCall)
{
    start();
    // No call exists yet, so the screen is dropped and not kept for the call added next.
    display(screen("3201"));
    EXPECT_TRUE(logged("OnNewDisplay: No call - Discard Display."));
    CCall* offering = addCall(kLF9, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
    display(screen("3201 JOHN SMITH"));
    EXPECT_TRUE(logged("Display is for button ID 20"));
    EXPECT_EQ(WideToNarrow(offering->GetCallerID()), "3201");
    EXPECT_TRUE(line().IsDisplayParsed());
    // A second screen must not replace the caller already read from the first, though it does
    // clear the parsed flag.
    display(screen("4567"));
    EXPECT_TRUE(logged("Display is already populated."));
    EXPECT_EQ(WideToNarrow(offering->GetCallerID()), "3201");
    EXPECT_FALSE(line().IsDisplayParsed());
    CCall* outbound = addCall(kLF8, LINECALLSTATE_DIALING);
    outbound->SetOrigin(LINECALLORIGIN_OUTBOUND);
    // The offering call still exists, so this shows that the selected call is preferred to it.
    line().SetSelectedCall(outbound);
    display(screen("4567"));
    EXPECT_TRUE(logged("OnNewDisplay - Call is outbound, do not parse."));
    // An outbound call still stores the text and only the parsing is left out. Just the first four
    // characters are compared, so what follows them is not checked.
    EXPECT_EQ(WideToNarrow(outbound->GetDisplay()).substr(0, 4), "4567");
}

} // namespace
} // namespace rolmtest
