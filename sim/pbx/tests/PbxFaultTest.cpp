#include "sim/pbx/tests/PbxFixture.h"

// What the PBX does that an integration relies on and that it once did wrong: the channel's
// start keeps a ringing call, no made-up lamps, the latest ringing call shown, the Display key,
// the called number of a trunk call, the speaker, one event of each kind.

using namespace sim::pbx::testing;

namespace {

using PbxFault = PbxFixture;
using sim::phone::LampMode;
namespace voiceDevice = sim::phone::voiceDevice;

constexpr uint16_t kLucentStatus1 = 0x800F, kLucentInUse1 = 0x800E;
constexpr uint16_t kRawLampOff = evt::kRawLampBase + uint8_t(LampMode::Off);
constexpr uint16_t kHostDetectMask = 27; // what the TSP device interface arms at a channel's start

std::vector<SetEvent> only(const std::vector<SetEvent>& events, uint16_t code)
{
    std::vector<SetEvent> out;
    for (const SetEvent& e : events)
        if (e.code == code)
            out.push_back(e);
    return out;
}

} // namespace

// The TSP device interface starts a channel with both detection masks clear: off hook, raw
// lamps on, on hook. None of it may answer the call that rings meanwhile, nor seize a line.
TEST_F(PbxFault, TheChannelStartKeepsARingingCall)
{
    for (uint16_t type : {kAtt, kLucent8400, kNec, kRolm, kNortel, kMitel, kOptiset}) {
        SCOPED_TRACE(type);
        records.clear();
        make(type, type == kRolm ? 1 : 0, /*arm=*/false);
        ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234", "Outside"}).ok());
        events(0);
        hook(0, true);
        ask(0, cmd::kRawDetectMask, le16({1, 0}));
        hook(0, false);
        events(0);
        const StationView station = view(0);
        ASSERT_EQ(station.legs.size(), 1u);
        EXPECT_EQ(station.legs[0].state, LegState::Ringing);
        EXPECT_FALSE(station.current);
        EXPECT_TRUE(set(0).ringer().on);
        // Once the host armed its detection, going off hook answers.
        ask(0, cmd::kDetectMask, le16({kHostDetectMask, 0xFFFF}));
        hook(0, true);
        ASSERT_EQ(view(0).legs.size(), 1u);
        EXPECT_EQ(view(0).legs[0].state, LegState::Active);
    }
}

// With a PBX the firmware makes up no lamp event on an on hook; the only lamp-off events are
// the PBX's own. NEC re-reports its line key 0x1000 once, also after a call.
TEST_F(PbxFault, OnHookGivesOnlyThePbxsOwnLamps)
{
    struct Case {
        uint16_t type;
        std::vector<SetEvent> lampOffs; // after the start's on hook
    } cases[] = {
        {kAtt, {}}, {kLucent8400, {}}, {kRolm, {}}, {kNortel, {}}, {kMitel, {}}, {kOptiset, {}},
        {kNec, {{kRawLampOff, 0x1000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        records.clear();
        make(c.type, c.type == kRolm ? 1 : 0, /*arm=*/false);
        hook(0, true);
        ask(0, cmd::kRawDetectMask, le16({1, 0}));
        events(0);
        hook(0, false);
        EXPECT_EQ(only(events(0), kRawLampOff), c.lampOffs);
    }
    // NEC after a call: the lamp going out is the one report.
    records.clear();
    make(kNec);
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234"}).ok());
    hook(0, true);
    events(0);
    hook(0, false);
    EXPECT_EQ(only(events(0), kRawLampOff), (std::vector<SetEvent>{{kRawLampOff, 0x1000}}));
}

// Rolm's channel information goes out once, after the started channel's first hook change;
// arming its bit does not raise a second one (set 1, switch 3, integration 2).
TEST_F(PbxFault, RolmChannelInformationComesOnce)
{
    make(kRolm, 3, /*arm=*/false);
    ask(0, cmd::kRawDetectMask, le16({0x2BFF, 0}));
    EXPECT_TRUE(only(events(0), evt::kRawChannelInfo).empty());
    hook(0, true);
    hook(0, false);
    EXPECT_EQ(only(events(0), evt::kRawChannelInfo), (std::vector<SetEvent>{{evt::kRawChannelInfo, 0x2301}}));
}

// With no call in progress the display shows the call that rang last, and shows it anew.
TEST_F(PbxFault, ASecondRingingCallIsShown)
{
    make(kLucent8400);
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234", "First"}).ok());
    events(0);
    EXPECT_EQ(set(0).displayText(0).substr(0, 15), "a=5551234 First");
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5559876", "Second"}).ok());
    const auto second = events(0);
    EXPECT_TRUE(has(second, evt::kRinging, 1));
    EXPECT_TRUE(has(second, evt::kDisplayChanged, 1));
    EXPECT_EQ(set(0).displayText(0).substr(0, 16), "b=5559876 Second");
    ASSERT_TRUE(set(0).callerId());
    EXPECT_EQ(set(0).callerId()->calling, "5559876");
}

// The Display key, then an appearance: that appearance's caller is shown, nothing is answered.
TEST_F(PbxFault, TheDisplayKeyShowsACallWithoutAnsweringIt)
{
    Programming programming = defaultProgramming();
    using KF = KeyFunction;
    programming.stations[{0, 0}].keys = {{KF::Appearance, 0x01, 0x01, kNoLamp, 0},
                                         {KF::Appearance, 0x02, 0x02, kNoLamp, 1},
                                         {KF::Hold, 0x0D}, {KF::Display, 0x16}};
    make(kMitel, 0, true, programming);
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234", "First"}).ok());
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5559876", "Second"}).ok());
    events(0);
    EXPECT_EQ(set(0).displayText(0).substr(0, 7), "5559876");
    press(0, 0x16);
    press(0, 0x01);
    events(0);
    EXPECT_EQ(set(0).displayText(0).substr(0, 7), "5551234");
    for (const LegView& leg : view(0).legs)
        EXPECT_EQ(leg.state, LegState::Ringing);
    // Without the Display key the press answers.
    press(0, 0x01);
    events(0);
    EXPECT_EQ(view(0).legs.at(0).state, LegState::Active);
}

// The called number: blank for a trunk call that carries none (the host reads the call as an
// outside one), the station's extension for an internal call, the dialled number when given.
TEST_F(PbxFault, CalledNumberOfTrunkAndInternalCalls)
{
    struct Case {
        const char* name;
        IncomingCall call;
        std::string called;
    } cases[] = {
        {"trunk", {"5551234", "Out", "", true}, ""},
        {"internal", {"4010", "In", "", false}, "4001"},
        {"trunk with a dialled number", {"5551234", "Out", "8005550100", true}, "8005550100"},
    };
    make(kAtt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = pbx->ringStation({0, 0}, c.call);
        ASSERT_TRUE(id.ok());
        events(0);
        ASSERT_TRUE(set(0).callerId());
        EXPECT_EQ(set(0).callerId()->called, c.called);
        const auto record = set(0).callerIdRecord();
        // The called number's first bytes (20-26 of the record) are blank exactly when it is.
        const std::string head(record.begin() + 2 + 20, record.begin() + 2 + 27);
        EXPECT_EQ(head == std::string(7, ' '), c.called.empty());
        ASSERT_TRUE(pbx->farHangUp({0, 0}).ok());
        events(0);
    }
}

// A call answered by its key talks on the speaker (407 with the speaker device); the handset
// takes over when the set goes off hook, and the speaker goes off with the call.
TEST_F(PbxFault, AKeyAnsweredCallIsOnTheSpeaker)
{
    make(kLucent8400);
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234"}).ok());
    events(0);
    press(0, kLucentInUse1);
    const auto answered = events(0);
    EXPECT_EQ(view(0).legs.at(0).state, LegState::Active);
    EXPECT_TRUE(has(answered, evt::kRawVoiceState, voiceDevice::kSpeaker));
    EXPECT_EQ(set(0).voice().devices, voiceDevice::kSpeaker);
    EXPECT_TRUE(set(0).lamp(kLucentStatus1) == LampMode::On);
    hook(0, true);
    events(0);
    EXPECT_EQ(set(0).voice().devices, voiceDevice::kHandset);
    hook(0, false);
    events(0);
    EXPECT_EQ(set(0).voice().devices, 0);

    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234"}).ok());
    events(0);
    press(0, kLucentInUse1);
    events(0);
    ASSERT_TRUE(pbx->farHangUp({0, 0}).ok());
    EXPECT_TRUE(has(events(0), evt::kRawVoiceState, 0));
    EXPECT_EQ(set(0).voice().devices, 0);
}
