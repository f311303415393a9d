#include "sim/pbx/tests/PbxFixture.h"

// Each family as its line device reads it: the screens of incoming calls (the fields the
// family's grammar takes from them noted beside each row), and the lamps and modes its feature
// step machines wait for after each key press.

using namespace sim::pbx::testing;

namespace {

using PbxFamily = PbxFixture;
using sim::phone::LampMode;

constexpr uint16_t kRolm8000 = 1, kRolm9005 = 2, kRolm9006 = 3;

std::string trimmedRow(const std::string& row)
{
    const size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : row.substr(0, end + 1);
}

struct ScreenCase {
    const char* name;
    uint16_t type;
    uint16_t model;
    IncomingCall call;
    std::vector<std::string> rows; // trimmed
};

IncomingCall internalCall() { return {"4010", "Carol", "", false}; }
IncomingCall trunkCall() { return {"5551234", "Outside", "", true}; }
IncomingCall trunkGroupCall(const char* group)
{
    IncomingCall call{"3201", "", "", true};
    call.trunkGroup = group;
    return call;
}
// A trunk call without its number, by trunk group 12's member 5.
IncomingCall trunkMemberCall()
{
    IncomingCall call{"5551234", "", "", true};
    call.withheld = true;
    call.trunkGroup = "12";
    call.trunkMember = "5";
    return call;
}
IncomingCall huntCall()
{
    IncomingCall call{"1234", "Desk", "", false};
    call.huntGroup = "77";
    return call;
}
IncomingCall internalRedirected(Redirect reason)
{
    IncomingCall call{"3201", "", "", false};
    call.redirect = "4567";
    call.reason = reason;
    return call;
}
IncomingCall withheldTrunkCall()
{
    IncomingCall call{"5551234", "", "", true};
    call.withheld = true;
    return call;
}
IncomingCall redirected(Redirect reason)
{
    IncomingCall call{"5551234", "Outside", "", true};
    call.redirect = "4567";
    call.reason = reason;
    return call;
}

} // namespace

TEST_F(PbxFamily, IncomingCallScreensOfEveryFamily)
{
    const ScreenCase cases[] = {
        // Lucent: the appearance letter, '='; " to " and a reason letter for a redirected call.
        {"lucent internal", kAtt, 0, internalCall(), {"a=4010 Carol"}},             // calling 4010, internal
        {"lucent trunk", kAtt, 0, trunkCall(), {"a=5551234 Outside"}},               // calling, external (7 > 6)
        {"lucent busy", kAtt, 0, redirected(Redirect::Busy), {"a=5551234 to 4567 B"}}, // redirecting 4567, reason 2
        {"lucent no answer", kAtt, 0, redirected(Redirect::NoAnswer), {"a=5551234 to 4567 D"}}, // reason 4
        {"lucent always", kAtt, 0, redirected(Redirect::Unconditional), {"a=5551234 to 4567 C"}}, // reason 8
        {"lucent 8434", kLucent8400, 0, trunkCall(), {"a=5551234 Outside", ""}},
        {"lucent hunt group", kAtt, 0, huntCall(), {"a=1234 to HUNT GROUP 77 h"}}, // 1234, hunt: external, direct
        // NEC: the trunk tag at 2-5, the forward tag at 2-4, the redirecting number from 6, the
        // calling number right-aligned; an internal call with the time and the number on row 2.
        {"nec internal", kNec, 0, internalCall(), {"    Carol", "10:15 AM        4010"}}, // AM: row 2's last word
        {"nec internal without a name", kNec, 0, {"3201", "", "", false}, {"                3201"}},
        {"nec trunk", kNec, 0, trunkCall(), {"  DDD        5551234", "Outside"}},        // external, direct
        // The trunk group's tag; a group the set has no tag for shows DDD.
        {"nec fx", kNec, 0, trunkGroupCall("FX"), {"  FX            3201"}},
        {"nec wats", kNec, 0, trunkGroupCall("WATS"), {"  WATS          3201"}},
        {"nec tie", kNec, 0, trunkGroupCall("TIE"), {"  TIE           3201"}},
        {"nec other group", kNec, 0, trunkGroupCall("7"), {"  DDD           3201"}},
        {"nec busy", kNec, 0, redirected(Redirect::Busy), {"  FDB 4567   5551234", "Outside"}}, // reason 2
        {"nec no answer", kNec, 0, redirected(Redirect::NoAnswer), {"  FDN 4567   5551234", "Outside"}}, // 4
        {"nec always", kNec, 0, redirected(Redirect::Unconditional), {"  FDA 4567   5551234", "Outside"}}, // 8
        // Rolm: FROM marks an outside number; the tag word first up to 9005, last on 9006.
        {"rolm internal", kRolm, kRolm8000, internalCall(), {"4010 Carol", ""}},          // word 1, internal
        {"rolm trunk", kRolm, kRolm8000, trunkCall(), {"FROM 5551234", ""}},              // ANI number, external
        {"rolm 8000 busy", kRolm, kRolm8000, redirected(Redirect::Busy), {"5551234", "BFWD 4567"}}, // 2
        {"rolm 8000 no answer", kRolm, kRolm8000, redirected(Redirect::NoAnswer), {"5551234", "FWD 4567"}}, // 4
        {"rolm 8000 always", kRolm, kRolm8000, redirected(Redirect::Unconditional), {"5551234", "SFWD 4567"}}, // 8
        {"rolm 9005 no answer", kRolm, kRolm9005, redirected(Redirect::NoAnswer), {"5551234", "FWD 4567"}}, // 4
        {"rolm 9006 busy", kRolm, kRolm9006, redirected(Redirect::Busy), {"5551234", "4567 BFWD"}},   // word 1, 2
        {"rolm 9006 no answer", kRolm, kRolm9006, redirected(Redirect::NoAnswer), {"5551234", "4567 NAFWD"}}, // 4
        {"rolm 9006 always", kRolm, kRolm9006, redirected(Redirect::Unconditional), {"5551234", "4567 SFWD"}}, // 8
        {"rolm hunt group", kRolm, kRolm8000, huntCall(), {"1234 Desk", "HUNT GROUP 77"}}, // no redirecting party
        // A trunk's name without its number (ANI name); a trunk call carrying its dialled number (DNIS).
        {"rolm trunk name only", kRolm, kRolm8000, {"", "JOHN SMITH", "", true}, {"*JOHN SMITH", ""}},
        {"rolm 9006 dnis", kRolm, kRolm9006, {"5551234", "Outside", "4567", true}, {"FROM 5551234", "4567"}},
        {"rolm internal with a dialled number", kRolm, kRolm8000, {"4010", "Carol", "4567", false}, {"4010 Carol", ""}},
        // Nortel: the number on row 2; a dash after it marks an outside call; a quoted tag.
        {"nortel internal", kNortel, 0, internalCall(), {"Carol", "4010"}},               // internal, direct
        {"nortel trunk", kNortel, 0, trunkCall(), {"Outside", "5551234-"}},               // the dash: external
        {"nortel trunk member", kNortel, 0, trunkMemberCall(), {"", "TRK 12-5"}},          // external, no caller
        {"nortel busy", kNortel, 0, redirected(Redirect::Busy), {"Outside", "5551234 4567 \"BSY\""}}, // 2
        {"nortel no answer", kNortel, 0, redirected(Redirect::NoAnswer), {"Outside", "5551234 4567 \"NOA\""}}, // 4
        {"nortel always", kNortel, 0, redirected(Redirect::Unconditional), {"Outside", "5551234 4567 \"FWD\""}}, // 8
        // Optiset: FROM for an outside number; FWD, the redirecting number and the reason word.
        {"optiset internal", kOptiset, 0, internalCall(), {"4010 Carol", ""}},
        {"optiset trunk", kOptiset, 0, trunkCall(), {"FROM 5551234", ""}},
        {"optiset trunk no answer", kOptiset, 0, redirected(Redirect::NoAnswer), {"FROM 5551234", "FWD 4567 NAFWD"}},
        {"optiset busy", kOptiset, 0, internalRedirected(Redirect::Busy), {"3201", "FWD 4567 BFWD"}},
        {"optiset always", kOptiset, 0, internalRedirected(Redirect::Unconditional), {"3201", "FWD 4567 SFWD"}},
        {"optiset withheld", kOptiset, 0, withheldTrunkCall(), {"FROM", ""}},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        make(c.type, c.model);
        ASSERT_TRUE(pbx->ringStation({0, 0}, c.call).ok());
        events(0);
        std::vector<std::string> rows;
        for (unsigned r = 0; r < c.rows.size(); ++r)
            rows.push_back(trimmedRow(set(0).displayText(r)));
        EXPECT_EQ(rows, c.rows);
    }
}

// Rolm: the carrier loss reaches the set before the lamps of the calls it releases go off (their
// screens and lamps are redrawn a reaction later), so a line learns of the loss while its calls
// still show; the call still goes with the carrier.
TEST_F(PbxFamily, RolmCarrierLossComesBeforeTheReleasedCallsLamps)
{
    make(kRolm, kRolm8000);
    ASSERT_TRUE(pbx->ringStation({0, 0}, trunkCall()).ok());
    hook(0, true);
    events(0);
    ASSERT_EQ(set(0).lamp(0x4A), LampMode::On);
    ASSERT_TRUE(pbx->setCarrier(0, 0u, false).ok());
    const std::vector<SetEvent> seen = events(0);
    const auto lost = std::find_if(seen.begin(), seen.end(), [](const SetEvent& e) { return e.code == evt::kCarrierLost; });
    ASSERT_NE(lost, seen.end());
    const auto lamp = std::find_if(seen.begin(), seen.end(), [](const SetEvent& e) {
        return (e.code > evt::kRawLampBase && e.code <= evt::kRawLampBase + 7)
               || (e.code >= evt::kLightDark && e.code <= evt::kLightBlink);
    });
    ASSERT_NE(lamp, seen.end());
    EXPECT_LT(lost - seen.begin(), lamp - seen.begin());
    EXPECT_EQ(set(0).lamp(0x4A), LampMode::Off);
    EXPECT_TRUE(view(0).legs.empty());
}

// Rolm 9006: an answered call's row 1 carries ACTIVE, which the line device does not parse.
TEST_F(PbxFamily, Rolm9006ShowsActiveOnAnAnsweredCall)
{
    make(kRolm, kRolm9006);
    ASSERT_TRUE(pbx->ringStation({0, 0}, trunkCall()).ok());
    hook(0, true);
    events(0);
    EXPECT_EQ(trimmedRow(set(0).displayText(0)), "5551234 ACTIVE");
}

namespace {

enum class Do : uint8_t { Ring, RingSecond, HookOff, HookOn, Press, Soft, Dial, AnswerAt1, HangUpAt1, FarHangUp, Expect, ExpectRow };

struct Step {
    Do what;
    uint16_t code = 0;                                     // Press, Soft
    std::string text;                                      // Dial, ExpectRow
    std::vector<std::pair<uint16_t, LampMode>> lamps = {}; // Expect: port 0's lamps
    unsigned row = 0;                                      // ExpectRow
};

struct FeatureCase {
    const char* name;
    uint16_t type;
    uint16_t model;
    std::vector<Step> steps;
};

namespace s {
Step ring() { return {Do::Ring}; }
Step ringSecond() { return {Do::RingSecond}; }
Step hookOff() { return {Do::HookOff}; }
Step hookOn() { return {Do::HookOn}; }
Step press(uint16_t code) { return {Do::Press, code}; }
Step soft(uint16_t function) { return {Do::Soft, function}; }
Step dial(const char* digits) { return {Do::Dial, 0, digits}; }
Step answerAt1() { return {Do::AnswerAt1}; }
Step hangUpAt1() { return {Do::HangUpAt1}; }
Step farHangUp() { return {Do::FarHangUp}; }
Step expect(std::vector<std::pair<uint16_t, LampMode>> lamps) { return {Do::Expect, 0, {}, std::move(lamps)}; }
Step row(unsigned r, const char* text) { return {Do::ExpectRow, 0, text, {}, r}; }

} // namespace s

constexpr LampMode kOff = LampMode::Off, kOn = LampMode::On, kFlash = LampMode::Flash, kWink = LampMode::Wink,
                   kFlutter = LampMode::Flutter;

} // namespace

// Key presses and the lamps each family's step machines wait for: hold, setup and complete
// transfer, blind transfer by hanging up, conference, add to conference, drop.
TEST_F(PbxFamily, FeatureLampsOfEveryFamily)
{
    const FeatureCase cases[] = {
        {"lucent hold", kAtt, 0,
         {s::ring(), s::hookOff(), s::expect({{0x800F, kOn}, {0x800E, kOn}}), s::press(0x800A), s::expect({{0x800F, kWink}}),
          s::press(0x800E), s::expect({{0x800F, kOn}})}},
        {"lucent setup and complete transfer", kAtt, 0,
         {s::ring(), s::hookOff(), s::press(0x8008), s::expect({{0x800F, kFlutter}, {0x8011, kOn}, {0x8010, kOn}}),
          s::dial("4002"), s::press(0x8008), s::expect({{0x800F, kOff}, {0x8011, kOff}})}},
        {"lucent conference", kAtt, 0,
         {s::ring(), s::hookOff(), s::press(0x8006), s::expect({{0x800F, kFlutter}, {0x8011, kOn}}), s::dial("4002"), s::answerAt1(),
          s::press(0x8006), s::expect({{0x800F, kOff}, {0x8011, kOn}}), s::press(0x8004), s::expect({{0x8011, kOff}})}},
        {"nec hold", kNec, 0,
         {s::ring(), s::hookOff(), s::expect({{0x1000, kOn}}), s::press(0x53), s::expect({{0x1000, kWink}}), s::press(0x10),
          s::expect({{0x1000, kOn}})}},
        // On hook a line key only picks its appearance; the Speaker key then answers or takes it
        // back, and the set stays on its speaker with the call held until the Speaker key.
        {"nec line key on hook picks, the speaker answers", kNec, 0,
         {s::ring(), s::press(0x10), s::expect({{0x1000, kFlash}, {0x5007, kOff}}), s::press(0x57),
          s::expect({{0x1000, kOn}, {0x5007, kOn}}), s::press(0x53), s::expect({{0x1000, kWink}, {0x5007, kOn}}),
          s::press(0x57), s::expect({{0x1000, kWink}, {0x5007, kOff}}), s::press(0x10),
          s::expect({{0x1000, kWink}, {0x5007, kOff}}), s::press(0x57), s::expect({{0x1000, kOn}, {0x5007, kOn}}),
          s::farHangUp(), s::expect({{0x1000, kOff}, {0x5007, kOff}})}},
        {"nec line key on hook seizes with the speaker", kNec, 0,
         {s::press(0x10), s::expect({{0x1000, kOff}, {0x5007, kOff}}), s::press(0x57),
          s::expect({{0x1000, kOn}, {0x5007, kOn}}), s::press(0x57), s::expect({{0x1000, kOff}, {0x5007, kOff}})}},
        {"nec speaker is the hook", kNec, 0,
         {s::ring(), s::press(0x57), s::expect({{0x1000, kOn}, {0x5007, kOn}}), s::press(0x57),
          s::expect({{0x1000, kOff}, {0x5007, kOff}})}},
        {"nec transfer by hanging up", kNec, 0,
         {s::ring(), s::press(0x57), s::press(0x50), s::row(0, "  XFR"), s::dial("4002"), s::row(0, "  XFR           4002"), s::press(0x57),
          s::expect({{0x1000, kOff}, {0x5007, kOff}})}},
        {"nec busy consultation", kNec, 0,
         {s::ring(), s::press(0x57), s::press(0x50), s::dial("5550000"), s::row(0, "  XFR    BSY 5550000"), s::press(0x50),
          s::expect({{0x1000, kOn}}), s::row(0, "  DDD        5551234")}},
        {"nec answered outgoing call", kNec, 0,
         {s::press(0x57), s::dial("4002"), s::row(0, "4002"), s::answerAt1(), s::row(0, "                4002")}},
        // The consulted party clears: the held call is back, the screen without XFR.
        {"nec consulted party clears", kNec, 0,
         {s::ring(), s::press(0x57), s::press(0x50), s::dial("4002"), s::answerAt1(), s::hangUpAt1(),
          s::expect({{0x1000, kOn}, {0x5007, kOn}}), s::row(0, "  DDD        5551234")}},
        // The held party clears: the consultation stays as a plain call.
        {"nec held party clears", kNec, 0,
         {s::ring(), s::press(0x57), s::press(0x50), s::dial("4002"), s::answerAt1(), s::farHangUp(),
          s::expect({{0x5007, kOn}}), s::row(0, "                4002")}},
        {"nec conference", kNec, 0,
         {s::ring(), s::press(0x57), s::press(0x50), s::dial("4002"), s::answerAt1(), s::press(0x52), s::expect({{0x5002, kOn}})}},
        // The party added last clears: the set goes on talking to the first party, shown again.
        {"nec added party leaves a conference", kNec, 0,
         {s::ring(), s::press(0x57), s::press(0x50), s::dial("4002"), s::answerAt1(), s::press(0x52), s::expect({{0x5002, kOn}}),
          s::hangUpAt1(), s::expect({{0x5002, kOff}, {0x5007, kOn}, {0x1000, kOn}}), s::row(0, "  DDD        5551234")}},
        {"rolm 8000 consultation winks the call-waiting lamp", kRolm, kRolm8000,
         {s::ring(), s::hookOff(), s::press(0xEB), s::expect({{0x5B, kWink}, {0x4A, kOn}}), s::press(0xF7),
          s::expect({{0x5B, kOff}, {0x4A, kOn}})}},
        {"rolm 9006 consultation flashes it", kRolm, kRolm9006,
         {s::ring(), s::hookOff(), s::press(0xEB), s::expect({{0x5B, kFlash}, {0x4A, kOn}})}},
        {"rolm transfer by hanging up", kRolm, kRolm9005,
         {s::ring(), s::hookOff(), s::press(0xEB), s::dial("4002"), s::hookOn(), s::expect({{0x5B, kOff}, {0x4A, kOff}})}},
        // A press of the key the set talks on releases that call; a held call's key takes it back.
        {"rolm press of the talking key releases it", kRolm, kRolm8000,
         {s::ring(), s::hookOff(), s::expect({{0x4A, kOn}}), s::press(0xD8), s::expect({{0x4A, kOff}})}},
        {"rolm press of the held key takes it back", kRolm, kRolm8000,
         {s::ring(), s::hookOff(), s::press(0xDF), s::expect({{0x4A, kWink}}), s::press(0xD8), s::expect({{0x4A, kOn}})}},
        // The consulted party clears: the held call stays on the call-waiting lamp until Connect.
        {"rolm consulted party clears", kRolm, kRolm8000,
         {s::ring(), s::hookOff(), s::press(0xEB), s::dial("4002"), s::answerAt1(), s::hangUpAt1(),
          s::expect({{0x5B, kWink}, {0x4A, kOff}}), s::press(0xF7), s::expect({{0x5B, kOff}, {0x4A, kOn}}),
          s::row(0, "FROM 5551234")}},
        // The set's call ends with a call waiting: the appearance goes dark, then the waiting
        // call rings there.
        {"rolm waiting call rings when the call ends", kRolm, kRolm8000,
         {s::ring(), s::hookOff(), s::ringSecond(), s::expect({{0x5B, kWink}, {0x4A, kOn}}), s::hookOn(),
          s::expect({{0x5B, kOff}, {0x4A, kFlash}}), s::row(0, "FROM 5559876")}},
        // Conference joins the three (the call-waiting lamp steady while the conference holds);
        // Transfer holds the whole conference on that lamp for an add; Connect takes it back.
        {"rolm conference and add", kRolm, kRolm8000,
         {s::ring(), s::hookOff(), s::press(0xEB), s::dial("4002"), s::answerAt1(), s::press(0xF0),
          s::expect({{0x5B, kOn}, {0x4A, kOn}}), s::press(0xEB), s::expect({{0x5B, kWink}, {0x4A, kOn}}),
          s::press(0xF7), s::expect({{0x5B, kOn}, {0x4A, kOn}})}},
        {"rolm 9006 conference held for an add flashes", kRolm, kRolm9006,
         {s::ring(), s::hookOff(), s::press(0xEB), s::dial("4002"), s::answerAt1(), s::press(0xF0), s::press(0xEB),
          s::expect({{0x5B, kFlash}})}},
        {"rolm call waiting", kRolm, kRolm9005,
         {s::ring(), s::hookOff(), s::ringSecond(), s::expect({{0x5B, kWink}, {0x4A, kOn}}), s::press(0xF7),
          s::expect({{0x5B, kWink}, {0x4A, kOn}})}},
        {"nortel consultation on the key pressed", kNortel, 0,
         {s::ring(), s::hookOff(), s::press(0x110F), s::expect({{0x1000, kWink}, {0x100F, kOn}}), s::dial("4002"), s::press(0x110F),
          s::expect({{0x1000, kOff}, {0x100F, kOff}})}},
        {"nortel conference key", kNortel, 0,
         {s::ring(), s::hookOff(), s::press(0x110E), s::expect({{0x1000, kWink}, {0x100E, kOn}}), s::dial("4002"), s::answerAt1(),
          s::press(0x110E), s::row(1, "CONFERENCE"), s::expect({{0x1000, kOn}, {0x100E, kOff}})}},
        // The Conference key again: the conference waits on its DN while a party is added from
        // the Conference key; dropping that party gives the conference back.
        {"nortel add to a held conference", kNortel, 0,
         {s::ring(), s::hookOff(), s::press(0x110E), s::dial("4002"), s::answerAt1(), s::press(0x110E),
          s::expect({{0x1000, kOn}, {0x100E, kOff}}), s::press(0x110E), s::expect({{0x1000, kWink}, {0x100E, kOn}}),
          s::press(0x1135), s::expect({{0x1000, kOn}, {0x100E, kOff}}), s::row(1, "CONFERENCE")}},
        {"mitel hold", kMitel, 0, {s::ring(), s::hookOff(), s::press(0x0D), s::expect({{0x01, kWink}})}},
        {"mitel soft-key transfer", kMitel, 0,
         {s::ring(), s::hookOff(), s::soft(softKey::kTransConf), s::dial("4002"), s::soft(softKey::kRelease),
          s::expect({{0x01, kOff}})}},
        {"optiset transfer by hanging up", kOptiset, 0,
         {s::ring(), s::hookOff(), s::press(0x4053), s::expect({{0x4014, kFlash}, {0x401D, kOn}}), s::dial("4002"), s::hookOn(),
          s::expect({{0x4014, kOff}, {0x401D, kOff}})}},
        {"optiset conference lamp", kOptiset, 0,
         {s::ring(), s::hookOff(), s::press(0x4052), s::dial("4002"), s::answerAt1(), s::press(0x4052), s::expect({{0x4012, kOn}})}},
        // A held call winks its key and Connect; taking it back puts Connect out.
        {"optiset hold winks connect", kOptiset, 0,
         {s::ring(), s::hookOff(), s::press(0x4055), s::expect({{0x401D, kWink}, {0x4014, kWink}}), s::press(0x405D),
          s::expect({{0x401D, kOn}, {0x4014, kOff}})}},
        // Transfer on a conference parks the whole conference on Connect; Connect brings it back.
        {"optiset transfer parks a conference", kOptiset, 0,
         {s::ring(), s::hookOff(), s::press(0x4053), s::dial("4002"), s::answerAt1(), s::press(0x4052),
          s::expect({{0x4012, kOn}, {0x4014, kOff}, {0x401D, kOn}}), s::press(0x4053),
          s::expect({{0x4012, kOff}, {0x4014, kFlash}, {0x401D, kOn}}), s::press(0x4054),
          s::expect({{0x4012, kOn}, {0x4014, kOff}, {0x401D, kOn}})}},
        {"optiset rejected consultation", kOptiset, 0,
         {s::ring(), s::hookOff(), s::press(0x4053), s::dial("5550000"), s::row(1, "REJECTED")}},
    };
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        make(c.type, c.model);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            switch (step.what) {
            case Do::Ring: ASSERT_TRUE(pbx->ringStation({0, 0}, trunkCall()).ok()); break;
            case Do::RingSecond: ASSERT_TRUE(pbx->ringStation({0, 0}, {"5559876", "Second"}).ok()); break;
            case Do::HookOff: hook(0, true); break;
            case Do::HookOn: hook(0, false); break;
            case Do::Press: PbxFixture::press(0, step.code); break;
            case Do::Soft: ask(0, cmd::kRawSoftKey, {uint8_t(softKey::kFirstPosition), 0, uint8_t(step.code), 0}); break;
            case Do::Dial: PbxFixture::dial(0, step.text); break;
            case Do::AnswerAt1: hook(1, true); break;
            case Do::HangUpAt1: hook(1, false); break;
            case Do::FarHangUp: ASSERT_TRUE(pbx->farHangUp({0, 0}).ok()); break;
            case Do::Expect:
                events(0);
                for (const auto& [lamp, mode] : step.lamps)
                    EXPECT_EQ(int(set(0).lamp(lamp)), int(mode)) << std::hex << lamp;
                break;
            case Do::ExpectRow:
                events(0);
                EXPECT_EQ(trimmedRow(set(0).displayText(step.row)), step.text);
                break;
            }
        }
    }
}

// Rolm: a configured Flash key does what Transfer does to a call or a conference (the whole
// conference waits on the call-waiting lamp for an add, the party dialled on the appearance), and
// Connect gives the conference back.
TEST_F(PbxFamily, RolmFlashKeyHoldsTheConferenceForAnAdd)
{
    using KF = KeyFunction;
    constexpr uint16_t kFlashKey = 0xD3;
    Programming programming = defaultProgramming();
    programming.stations[{0, 0}].keys = {{KF::Appearance, 0xD8, 0x4A, kNoLamp, 0}, {KF::Conference, 0xF0, 0x59, kNoLamp, 7},
                                         {KF::Hold, 0xDF, kNoLamp, kNoLamp, 0x100}, {KF::Connect, 0xF7, kNoLamp, kNoLamp, 0x101},
                                         {KF::Transfer, 0xEB, kNoLamp, kNoLamp, 0x102}, {KF::Flash, kFlashKey, kNoLamp, kNoLamp, 8}};
    make(kRolm, kRolm8000, true, programming);
    ASSERT_TRUE(pbx->ringStation({0, 0}, trunkCall()).ok());
    hook(0, true);
    PbxFixture::press(0, kFlashKey);
    events(0);
    EXPECT_EQ(int(set(0).lamp(0x5B)), int(kWink));
    PbxFixture::dial(0, "4002");
    hook(1, true);
    PbxFixture::press(0, 0xF0);
    events(0);
    EXPECT_EQ(int(set(0).lamp(0x5B)), int(kOn));
    PbxFixture::press(0, kFlashKey);
    events(0);
    EXPECT_EQ(int(set(0).lamp(0x5B)), int(kWink));
    EXPECT_EQ(int(set(0).lamp(0x4A)), int(kOn));
    PbxFixture::press(0, 0xF7);
    events(0);
    EXPECT_EQ(int(set(0).lamp(0x5B)), int(kOn));
}

// Nortel and Mitel hear an outgoing call's progress as call status (410); on the Nortel set the
// answer changes the display, the Mitel set keeps the number dialled.
TEST_F(PbxFamily, CallStatusOnAnOutgoingCall)
{
    const struct {
        uint16_t type;
        const char* row0;
        const char* row1;
    } cases[] = {{kNortel, "Bob", "4002"}, {kMitel, "4002", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        records.clear();
        make(c.type);
        hook(0, true);
        dial(0, "4002");
        EXPECT_TRUE(has(events(0), evt::kRawCallStatus, 1));
        hook(1, true);
        const auto answered = events(0);
        EXPECT_TRUE(has(answered, evt::kRawCallStatus, 2));
        EXPECT_EQ(trimmedRow(set(0).displayText(0)), c.row0);
        EXPECT_EQ(trimmedRow(set(0).displayText(1)), c.row1);
    }
    // A number that does not exist, on the Mitel set.
    records.clear();
    make(kMitel);
    hook(0, true);
    dial(0, "7777");
    events(0);
    EXPECT_EQ(trimmedRow(set(0).displayText(0)), "INVALID NUMBER");
}

// A bridged appearance of Alice's first call appearance on Bob's set, and a busy indicator of
// Alice's: her call flashes on both sets, Bob takes it, and Alice's appearance shows it in use.
TEST_F(PbxFamily, BridgedAppearanceAndBusyIndicator)
{
    Programming programming = defaultProgramming();
    std::vector<Key> bob = familyModel(kAtt)->keys;
    Key bridged{KeyFunction::Bridged, 0x8014, 0x8015, 0x8014, 0};
    bridged.owner = "4001";
    Key busy{KeyFunction::BusyIndicator, 0x801C, 0x801D};
    busy.owner = "4001";
    bob.push_back(bridged);
    bob.push_back(busy);
    programming.stations[{0, 1}].keys = bob;
    make(kAtt, 0, true, programming);
    const auto lamp = [&](unsigned port, uint16_t id) { return int(set(port).lamp(id)); };

    ASSERT_TRUE(pbx->ringStation({0, 0}, trunkCall()).ok());
    events(0);
    events(1);
    EXPECT_EQ(lamp(0, 0x800F), int(LampMode::Flash));
    EXPECT_EQ(lamp(1, 0x8015), int(LampMode::Flash));
    EXPECT_EQ(lamp(1, 0x801D), int(LampMode::On));
    EXPECT_EQ(lamp(1, 0x800F), int(LampMode::Off)); // Bob's own appearance

    press(1, 0x8014);
    events(0);
    events(1);
    ASSERT_EQ(view(1).legs.size(), 1u);
    EXPECT_EQ(view(1).legs[0].state, LegState::Active);
    EXPECT_TRUE(view(0).legs.empty());
    EXPECT_EQ(lamp(0, 0x800F), int(LampMode::On));  // in use, on the bridge
    EXPECT_EQ(lamp(0, 0x800E), int(LampMode::Off)); // not by Alice
    EXPECT_EQ(lamp(1, 0x8015), int(LampMode::On));
    EXPECT_EQ(lamp(1, 0x8014), int(LampMode::On));
    EXPECT_EQ(lamp(1, 0x801D), int(LampMode::On));

    ASSERT_TRUE(pbx->farHangUp({0, 1}).ok());
    events(0);
    events(1);
    const std::vector<std::pair<unsigned, uint16_t>> lit = {{0, 0x800F}, {1, 0x8015}, {1, 0x8014}, {1, 0x801D}};
    for (const auto& [port, id] : lit)
        EXPECT_EQ(lamp(port, id), int(LampMode::Off)) << port << " " << std::hex << id;
}

// With no call in progress every family shows the call that rang last (a station given a second
// appearance where the family's default set has one).
TEST_F(PbxFamily, ASecondRingingCallIsShownOnEveryFamily)
{
    struct Case {
        uint16_t type;
        uint16_t model;
        unsigned row; // where the calling number shows
    } cases[] = {{kAtt, 0, 0},     {kLucent8400, 0, 0}, {kNec, 0, 0},    {kRolm, kRolm8000, 0},
                 {kNortel, 0, 1}, {kMitel, 0, 0},       {kOptiset, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        records.clear();
        Programming programming = defaultProgramming();
        std::vector<Key> keys = familyModel(c.type)->keys;
        size_t appearances = 0;
        for (const Key& key : keys)
            appearances += key.function == KeyFunction::Appearance ? 1 : 0;
        if (appearances < 2) {
            Key second = keys.front();
            ASSERT_EQ(second.function, KeyFunction::Appearance);
            second.code = uint16_t(second.code + 1);
            second.lamp = uint16_t(second.lamp + 1);
            second.boardId = uint16_t(second.boardId + 1);
            keys.insert(keys.begin() + 1, second);
        }
        programming.stations[{0, 0}].keys = keys;
        make(c.type, c.model, true, programming);
        ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234", "First"}).ok());
        events(0);
        EXPECT_NE(set(0).displayText(c.row).find("5551234"), std::string::npos) << set(0).displayText(c.row);
        ASSERT_TRUE(pbx->ringStation({0, 0}, {"5559876", "Second"}).ok());
        events(0);
        EXPECT_NE(set(0).displayText(c.row).find("5559876"), std::string::npos) << set(0).displayText(c.row);
        ASSERT_TRUE(set(0).callerId());
        EXPECT_EQ(set(0).callerId()->calling, "5559876");
    }
}
