#include "sim/pbx/tests/PbxFixture.h"

using namespace sim::pbx::testing;

namespace {

using PbxCall = PbxFixture;

constexpr uint16_t kLucentStatus1 = 0x800F, kLucentInUse1 = 0x800E, kLucentMessage = 0x800D;

} // namespace

TEST_F(PbxCall, OneSetCallsAnotherRingsAnswersAndDrops)
{
    make(kLucent8400);
    hook(0, true);
    EXPECT_EQ(view(0).legs.size(), 1u);
    EXPECT_TRUE(set(0).lamp(kLucentStatus1) == LampMode::On);
    dial(0, "4002");

    // The called set: its appearance flashes before its display shows the caller.
    const auto called = events(1);
    const size_t flash = indexOf(called, evt::kLightFlash);
    const size_t shown = indexOf(called, evt::kDisplayChanged);
    ASSERT_LT(flash, called.size());
    ASSERT_LT(shown, called.size());
    EXPECT_LT(flash, shown);
    EXPECT_TRUE(has(called, evt::kRinging, 0));
    EXPECT_EQ(set(1).displayText(0).substr(0, 12), "a=4001 Alice");
    ASSERT_TRUE(set(1).callerId());
    EXPECT_EQ(set(1).callerId()->calling, "4001");
    EXPECT_EQ(set(1).callerId()->called, "4002");
    EXPECT_TRUE(set(1).ringer().on);
    EXPECT_EQ(view(0).legs.at(0).state, LegState::Ringback);
    EXPECT_EQ(set(0).displayText(0).substr(0, 6), "a=4002");

    hook(1, true);
    EXPECT_EQ(view(1).legs.at(0).state, LegState::Active);
    EXPECT_EQ(view(0).legs.at(0).state, LegState::Active);
    EXPECT_EQ(view(0).legs.at(0).peer, (StationRef{0, 1}));
    EXPECT_TRUE(set(1).lamp(kLucentStatus1) == LampMode::On);
    EXPECT_TRUE(set(1).lamp(kLucentInUse1) == LampMode::On);
    EXPECT_FALSE(set(1).ringer().on);
    events(0);

    // The called party hangs up: both ends go idle and the calling display is cleared.
    hook(1, false);
    const auto caller = events(0);
    EXPECT_TRUE(has(caller, evt::kDisplayChanged, 0));
    EXPECT_TRUE(has(caller, evt::kClearDisplay));
    EXPECT_TRUE(view(0).legs.empty());
    EXPECT_TRUE(view(1).legs.empty());
    EXPECT_TRUE(set(0).lamp(kLucentStatus1) == LampMode::Off);
    EXPECT_TRUE(set(1).lamp(kLucentStatus1) == LampMode::Off);
}

// An outside caller rings the first station of each family: the family's appearance lamp
// flashes, the number is on the display, and the set answers and the caller hangs up.
TEST_F(PbxCall, OutsideCallerRingsAStationOfEveryFamily)
{
    struct Case {
        uint16_t type;
        uint16_t lamp;
        unsigned row; // where the number shows
    } cases[] = {
        {kAtt, 0x800F, 0}, {kLucent8400, 0x800F, 0}, {kNec, 0x1000, 0}, {kRolm, 0x4A, 0},
        {kNortel, 0x1000, 1}, {kMitel, 0x01, 0}, {kOptiset, 0x401D, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        records.clear();
        make(c.type, c.type == kRolm ? 1 : 0);
        IncomingCall call;
        call.calling = "5551234";
        call.name = "Outside";
        ASSERT_TRUE(pbx->ringStation({0, 0}, call).ok());
        const auto ringing = events(0);
        EXPECT_TRUE(has(ringing, evt::kRinging));
        EXPECT_TRUE(has(ringing, evt::kRawLampBase + uint8_t(LampMode::Flash), c.lamp));
        EXPECT_TRUE(set(0).lamp(c.lamp) == LampMode::Flash);
        EXPECT_NE(set(0).displayText(c.row).find("5551234"), std::string::npos) << set(0).displayText(c.row);
        ASSERT_TRUE(set(0).callerId());
        EXPECT_TRUE(set(0).callerId()->external);

        hook(0, true);
        EXPECT_TRUE(set(0).lamp(c.lamp) == LampMode::On);
        EXPECT_EQ(view(0).legs.at(0).state, LegState::Active);
        ASSERT_TRUE(pbx->farHangUp({0, 0}).ok());
        events(0);
        EXPECT_TRUE(set(0).lamp(c.lamp) == LampMode::Off);
        EXPECT_TRUE(view(0).legs.empty());
        EXPECT_EQ(set(0).displayText(c.row).find_first_not_of(' '), std::string::npos);
    }
}

// A call may bring its caller's screen before its ringing lamp (the Meridian's display timer is
// there for the other order).
TEST_F(PbxCall, ACallRingsWithItsScreenFirstWhenAsked)
{
    for (bool displayFirst : {false, true}) {
        SCOPED_TRACE(displayFirst);
        records.clear();
        make(kNortel);
        IncomingCall call;
        call.calling = "3201";
        call.trunk = false;
        call.displayFirst = displayFirst;
        ASSERT_TRUE(pbx->ringStation({0, 0}, call).ok());
        const auto ringing = events(0);
        const size_t lampAt = indexOf(ringing, evt::kRawLampBase + uint8_t(LampMode::Flash));
        const size_t displayAt = indexOf(ringing, evt::kDisplayChanged);
        ASSERT_LT(lampAt, ringing.size());
        ASSERT_LT(displayAt, ringing.size());
        EXPECT_EQ(displayAt < lampAt, displayFirst);
    }
}

TEST_F(PbxCall, RedirectedCallShowsTheFamilysForwardingText)
{
    make(kAtt);
    IncomingCall call;
    call.calling = "5551234";
    call.redirect = "4567";
    call.reason = Redirect::Unconditional;
    ASSERT_TRUE(pbx->ringStation({0, 0}, call).ok());
    events(0);
    EXPECT_EQ(set(0).displayText(0).substr(0, 21), "a=5551234 to 4567 C  ");
    EXPECT_EQ(set(0).callerId()->called, "4567");
    EXPECT_EQ(set(0).callerId()->reason, 'A');
}

TEST_F(PbxCall, FarPartyBusyNoAnswerAndUnknownNumbers)
{
    make(kLucent8400);
    struct Case {
        const char* number;
        LegState state;
        Signal signal;
    } cases[] = {
        {"5550000", LegState::Busy, Signal::Busy},
        {"5559999", LegState::Ringback, Signal::Ringback},
        {"5551111", LegState::Active, Signal::Voice},
        {"5552222", LegState::Reorder, Signal::Sit},
        {"5553333", LegState::Active, Signal::Fax},
        {"5554444", LegState::Active, Signal::Machine},
        {"7777", LegState::Reorder, Signal::Reorder},
        {"555", LegState::Reorder, Signal::Reorder}, // incomplete: reorder after the interdigit time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        hook(0, true);
        dial(0, c.number);
        ASSERT_EQ(view(0).legs.size(), 1u);
        EXPECT_EQ(view(0).legs[0].state, c.state);
        EXPECT_EQ(view(0).signal, c.signal);
        hook(0, false);
        EXPECT_TRUE(view(0).legs.empty());
    }
    // A far party that has not answered can be made to answer, or to be busy.
    hook(0, true);
    dial(0, "5559999");
    ASSERT_TRUE(pbx->farAnswer({0, 0}).ok());
    events(0);
    EXPECT_EQ(view(0).legs[0].state, LegState::Active);
    EXPECT_FALSE(pbx->farBusy({0, 0}).ok());
    hook(0, false);
}

// Digits dialled in band reach the PBX one by one, each a tone and its gap after the other, and
// later still when the machine is busy: a few hundred milliseconds apart they make one number,
// not an incomplete one given reorder.
TEST_F(PbxCall, KeysHeardInBandAFewHundredMillisecondsApartMakeOneNumber)
{
    make(kAtt);
    hook(0, true);
    // A key's 100 ms of its two frequencies, then 50 ms of silence (the voice software's default).
    const auto key = [](double row, double column) {
        std::vector<uint8_t> samples;
        for (int t = 0; t < 800; ++t) {
            const double v = 7180.0 * (std::sin(2 * std::numbers::pi * row * t / 8000.0)
                                       + std::sin(2 * std::numbers::pi * column * t / 8000.0));
            samples.push_back(linearToMuLaw(int16_t(std::lround(v))));
        }
        samples.insert(samples.end(), 400, kMuLawSilence);
        return samples;
    };
    const std::vector<std::vector<uint8_t>> keys = {key(770, 1209), key(941, 1336), key(941, 1336), key(697, 1336)};
    constexpr int64_t kApartNs = 600'000'000;
    int64_t at = 0;
    for (const auto& samples : keys) {
        board->after(at, [this, samples] { pbx->consumeVoice(0, 0, samples); });
        at += kApartNs;
    }
    events(0);
    ASSERT_EQ(view(0).legs.size(), 1u);
    EXPECT_EQ(view(0).legs[0].state, LegState::Ringback);
    ASSERT_EQ(view(1).legs.size(), 1u);
    EXPECT_EQ(view(1).legs[0].state, LegState::Ringing);
}

TEST_F(PbxCall, CarrierLossRaisesFiftyOnEveryPortAndFiftyOneOnReturn)
{
    make(kNortel);
    const unsigned ports = app->firmware().ports();
    for (unsigned p = 0; p < ports; ++p)
        ask(p, cmd::kDetectMask, le16({kAllEvents, 0xFFFF}));
    for (unsigned p = 0; p < ports; ++p)
        events(p);
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234"}).ok());
    events(0);
    ASSERT_TRUE(pbx->setCarrier(0, std::nullopt, false).ok());
    for (unsigned p = 0; p < ports; ++p) {
        EXPECT_TRUE(has(events(p), evt::kCarrierLost)) << p;
        EXPECT_FALSE(set(p).carrier());
    }
    // The call went with the carrier, and the set cannot call while it is away.
    EXPECT_TRUE(view(0).legs.empty());
    EXPECT_FALSE(pbx->ringStation({0, 1}, {"5551234"}).ok());
    ASSERT_TRUE(pbx->setCarrier(0, std::nullopt, true).ok());
    for (unsigned p = 0; p < ports; ++p)
        EXPECT_TRUE(has(events(p), evt::kCarrierGained)) << p;
    // One port alone.
    ASSERT_TRUE(pbx->setCarrier(0, 1u, false).ok());
    EXPECT_TRUE(has(events(1), evt::kCarrierLost));
    EXPECT_FALSE(has(events(0), evt::kCarrierLost));
    EXPECT_FALSE(pbx->setCarrier(3, std::nullopt, false).ok());
}

TEST_F(PbxCall, MessageWaitingLightsTheSetsLamp)
{
    make(kAtt);
    // The host sets it through one set for another extension (command 17).
    Bytes request = le16({0x801E});
    const Bytes number = text("4002", 20);
    request.insert(request.end(), number.begin(), number.end());
    request.push_back('1');
    request.push_back(0);
    ask(0, cmd::kMessageWaiting, request);
    EXPECT_TRUE(has(events(0), evt::kMwiOk));
    EXPECT_TRUE(has(events(1), evt::kLightSteady, kLucentMessage & 0xFF));
    EXPECT_TRUE(set(1).lamp(kLucentMessage) == LampMode::On);
    EXPECT_TRUE(view(1).messageWaiting);
    // An unknown extension fails; the control verb turns it off.
    request[2] = '9';
    ask(0, cmd::kMessageWaiting, request);
    EXPECT_TRUE(has(events(0), evt::kMwiFail));
    ASSERT_TRUE(pbx->setMessageWaiting({0, 1}, false).ok());
    EXPECT_TRUE(has(events(1), evt::kLightDark, kLucentMessage & 0xFF));
}

TEST_F(PbxCall, MitelMessageWaitingByAccessCode)
{
    make(kMitel);
    hook(0, true);
    dial(0, "#4114002");
    events(1);
    EXPECT_TRUE(set(1).lamp(0xFF) == LampMode::On);
    dial(0, "#4124002");
    events(1);
    EXPECT_TRUE(set(1).lamp(0xFF) == LampMode::Off);
}

TEST_F(PbxCall, VoicePathDialToneOnSeizeRingbackAfterDialling)
{
    make(kAtt);
    EXPECT_LT(rms(voice(0, 800)), 1.0); // idle: silence
    hook(0, true);
    // Dial tone: 350 + 440 Hz, steady.
    for (int block = 0; block < 10; ++block) {
        const auto samples = voice(0, 800);
        EXPECT_GT(toneShare(samples, 350), 0.3);
        EXPECT_GT(toneShare(samples, 440), 0.3);
        EXPECT_LT(toneShare(samples, 480), 0.05);
    }
    dial(0, "4002");
    // Ringback: 440 + 480 Hz, two seconds on, four off.
    const size_t block = 800; // 100 ms
    for (int b = 0; b < 60; ++b) {
        const auto samples = voice(0, block);
        const bool on = b < 20;
        if (on) {
            EXPECT_GT(toneShare(samples, 440), 0.3) << b;
            EXPECT_GT(toneShare(samples, 480), 0.3) << b;
            EXPECT_LT(toneShare(samples, 350), 0.05) << b;
        } else {
            EXPECT_LT(rms(samples), 1.0) << b;
        }
    }
    // Answered: the far party talks; what the set sends reaches the other station.
    hook(1, true);
    EXPECT_GT(rms(voice(0, 800)), 500.0);
    const std::vector<uint8_t> sent(160, linearToMuLaw(1000));
    pbx->consumeVoice(0, 1, sent);
    EXPECT_EQ(voice(0, 160), sent);
    EXPECT_EQ(view(1).transmitted, 160u);
}

// A station whose line plays nothing sends silence: the caller hears the one who answered talk
// (as a far party does) until that station sends a sound, and from then on what it sends.
TEST_F(PbxCall, AStationThatAnswersSilentlyIsHeardTalkingUntilItSendsASound)
{
    make(kAtt);
    hook(0, true);
    dial(0, "4002");
    hook(1, true);
    const std::vector<uint8_t> silence(800, kMuLawSilence);
    pbx->consumeVoice(0, 1, silence);
    EXPECT_GT(rms(voice(0, 800)), 500.0);
    const std::vector<uint8_t> sent(160, linearToMuLaw(1000));
    pbx->consumeVoice(0, 1, sent);
    EXPECT_EQ(voice(0, 160), sent);
    pbx->consumeVoice(0, 1, std::vector<uint8_t>(160, kMuLawSilence));
    EXPECT_LT(rms(voice(0, 160)), 1.0);
    // A new call starts over: its silent answer is heard talking again.
    hook(0, false);
    hook(1, false);
    hook(0, true);
    dial(0, "4002");
    hook(1, true);
    pbx->consumeVoice(0, 1, silence);
    EXPECT_GT(rms(voice(0, 800)), 500.0);
}

TEST_F(PbxCall, BusyToneCadenceOfTheEuropeanPlan)
{
    make(kOptiset);
    hook(0, true);
    dial(0, "5550000");
    // 425 Hz, 480 ms on and 480 off.
    const auto on = voice(0, 8 * 400);
    EXPECT_GT(toneShare(on, 425), 0.5);
    voice(0, 8 * 100);
    EXPECT_LT(rms(voice(0, 8 * 400)), 1.0);
}

TEST_F(PbxCall, RolmSendsChannelInformationAfterTheFirstHookChangeOfAStartedChannel)
{
    make(kRolm, 2);
    // The channel's start: its hook changes come while the channel information is not armed.
    ask(0, cmd::kRawDetectMask, le16({1, 0}));
    hook(0, true);
    hook(0, false);
    ask(0, cmd::kRawDetectMask, le16({0x2BFF, 0}));
    events(0);
    hook(0, true);
    const auto first = events(0);
    const size_t offHook = indexOf(first, evt::kOffHook);
    const size_t info = indexOf(first, evt::kRawChannelInfo);
    ASSERT_LT(info, first.size());
    EXPECT_LT(offHook, info);
    EXPECT_EQ(first[info].datum, 0x2201); // set 1, switch 2, integration 2
    hook(0, false);
    EXPECT_FALSE(has(events(0), evt::kRawChannelInfo));
}

// The host reads a lamp before any hook change (its line open): the channel information goes
// out then, once.
TEST_F(PbxCall, RolmSendsChannelInformationAtTheFirstLampQueryToo)
{
    make(kRolm, 3);
    ask(0, cmd::kRawDetectMask, le16({1, 0}));
    ask(0, cmd::kGetLight, {0x4A, 0, 0, 0});
    EXPECT_FALSE(has(events(0), evt::kRawChannelInfo));
    ask(0, cmd::kRawDetectMask, le16({0x2BFF, 0}));
    events(0);
    ask(0, cmd::kGetLight, {0x4A, 0, 0, 0});
    const auto first = events(0);
    const size_t info = indexOf(first, evt::kRawChannelInfo);
    ASSERT_LT(info, first.size());
    EXPECT_EQ(first[info].datum, 0x2301); // set 1, switch 3, integration 2
    ask(0, cmd::kGetLight, {0x4A, 0, 0, 0});
    hook(0, true);
    EXPECT_FALSE(has(events(0), evt::kRawChannelInfo));
}

TEST_F(PbxCall, HoldAndConsultationTransferOnLucent)
{
    make(kAtt);
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234", "Outside"}).ok());
    hook(0, true);
    events(0);
    press(0, 0x800A); // Hold
    EXPECT_TRUE(has(events(0), evt::kLightWink, 0x0F));
    EXPECT_EQ(view(0).legs.at(0).state, LegState::Held);
    press(0, 0x800E); // back to the call
    EXPECT_EQ(view(0).legs.at(0).state, LegState::Active);

    press(0, 0x8008); // Transfer: consultation on the second appearance, the call flutters
    ASSERT_EQ(view(0).legs.size(), 2u);
    EXPECT_TRUE(set(0).lamp(0x800F) == LampMode::Flutter);
    dial(0, "4002");
    EXPECT_EQ(view(1).legs.at(0).state, LegState::Ringing);
    press(0, 0x8008); // complete
    EXPECT_TRUE(view(0).legs.empty());
    const StationView bob = view(1);
    ASSERT_EQ(bob.legs.size(), 1u);
    EXPECT_EQ(bob.legs[0].farNumber, "5551234");
    hook(1, true);
    EXPECT_EQ(view(1).legs.at(0).state, LegState::Active);
}

// A press of the appearance of the call on consultation hold drops the consultation and takes
// the call back: both of its lamps steady again.
TEST_F(PbxCall, PressingTheConsultationHeldAppearanceTakesTheCallBack)
{
    make(kAtt);
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234", "Outside"}).ok());
    hook(0, true);
    press(0, 0x8008); // Transfer: consultation on the second appearance
    dial(0, "4002");
    ASSERT_EQ(view(1).legs.size(), 1u);
    ASSERT_TRUE(set(0).lamp(kLucentStatus1) == LampMode::Flutter);
    press(0, kLucentInUse1);
    const StationView alice = view(0);
    ASSERT_EQ(alice.legs.size(), 1u);
    EXPECT_EQ(alice.legs[0].state, LegState::Active);
    EXPECT_EQ(alice.legs[0].farNumber, "5551234");
    EXPECT_TRUE(view(1).legs.empty());
    EXPECT_TRUE(set(0).lamp(kLucentStatus1) == LampMode::On);
    EXPECT_TRUE(set(0).lamp(kLucentInUse1) == LampMode::On);
}

// The far party of one leg hangs up by its number: the held caller during a consultation, or the
// consulted party; a number no leg has is refused.
TEST_F(PbxCall, AFarPartyHangsUpByItsNumber)
{
    make(kAtt);
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234", "Outside"}).ok());
    hook(0, true);
    press(0, 0x8008); // Transfer: consultation
    dial(0, "5557777");
    ASSERT_EQ(view(0).legs.size(), 2u);
    EXPECT_FALSE(pbx->farHangUp({0, 0}, "5550000").ok());
    ASSERT_TRUE(pbx->farHangUp({0, 0}, "5551234").ok());
    const StationView alice = view(0);
    ASSERT_EQ(alice.legs.size(), 1u);
    EXPECT_EQ(alice.legs[0].farNumber, "5557777");
    ASSERT_TRUE(pbx->farHangUp({0, 0}, "5557777").ok());
    EXPECT_TRUE(view(0).legs.empty());
}

TEST_F(PbxCall, ConferenceAndAbortedConsultation)
{
    make(kAtt);
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234"}).ok());
    hook(0, true);
    press(0, 0x8006); // Conference: consult
    dial(0, "4002");
    hook(1, true);
    press(0, 0x8006); // join
    const StationView alice = view(0);
    ASSERT_EQ(alice.legs.size(), 2u);
    for (const LegView& leg : alice.legs)
        EXPECT_EQ(leg.state, LegState::Conference);
    press(0, 0x8004); // Drop leaves the conference
    EXPECT_TRUE(view(0).legs.empty());
    EXPECT_TRUE(view(1).legs.empty());

    // A consultation given up returns to the held call (the firmware's abort-transfer request).
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234"}).ok());
    hook(0, false);
    hook(0, true);
    press(0, 0x8008);
    dial(0, "5559999");
    ask(0, cmd::kAbortTransfer, Bytes(4, 0));
    EXPECT_TRUE(has(events(0), evt::kAbortTransferOk));
    ASSERT_EQ(view(0).legs.size(), 1u);
    EXPECT_EQ(view(0).legs[0].state, LegState::Active);
}

// Lucent: Conference while the set is on a conference holds it for one more party (its
// appearance flutters, the next idle appearance seizes); Conference again joins the party and the
// conference moves onto the consultation's appearance.
TEST_F(PbxCall, LucentConferenceTakesOneMoreParty)
{
    make(kAtt);
    ASSERT_TRUE(pbx->ringStation({0, 0}, {"5551234"}).ok());
    hook(0, true);
    press(0, 0x8006);
    dial(0, "5551111");
    press(0, 0x8006); // join: the conference is on CA2
    ASSERT_EQ(view(0).legs.size(), 2u);
    EXPECT_TRUE(set(0).lamp(0x8011) == LampMode::On);
    EXPECT_TRUE(set(0).lamp(kLucentStatus1) == LampMode::Off);

    press(0, 0x8006); // one more party
    EXPECT_TRUE(set(0).lamp(0x8011) == LampMode::Flutter);
    EXPECT_TRUE(set(0).lamp(0x8010) == LampMode::Off);
    EXPECT_TRUE(set(0).lamp(kLucentStatus1) == LampMode::On);
    EXPECT_TRUE(set(0).lamp(kLucentInUse1) == LampMode::On);
    dial(0, "4002");
    hook(1, true);
    press(0, 0x8006); // join
    const StationView alice = view(0);
    ASSERT_EQ(alice.legs.size(), 3u);
    for (const LegView& leg : alice.legs) {
        EXPECT_EQ(leg.state, LegState::Conference);
        EXPECT_EQ(leg.appearance, 0u);
    }
    EXPECT_TRUE(set(0).lamp(0x8011) == LampMode::Off);
    EXPECT_TRUE(set(0).lamp(kLucentStatus1) == LampMode::On);
    press(0, 0x8004);
    EXPECT_TRUE(view(0).legs.empty());
    EXPECT_TRUE(view(1).legs.empty());
}

TEST_F(PbxCall, MitelSoftKeysFollowTheCall)
{
    make(kMitel);
    hook(0, true);
    dial(0, "5551111");
    events(0);
    EXPECT_EQ(set(0).softKey(softKey::kHangUp), std::optional<uint16_t>(softKey::kHangUpPosition));
    ask(0, cmd::kRawSoftKey, {softKey::kHangUpPosition, 0, softKey::kHangUp, 0});
    events(0);
    EXPECT_TRUE(view(0).legs.empty());
    EXPECT_FALSE(set(0).softKey(softKey::kHangUp));
}

// Rolm's internal dial tone is its own: 525 + 660 Hz, steady; the other families' is 350 + 440.
TEST_F(PbxCall, RolmInternalDialTone)
{
    make(kRolm, 1);
    hook(0, true);
    for (int block = 0; block < 5; ++block) {
        const auto samples = voice(0, 800);
        EXPECT_GT(toneShare(samples, 525), 0.3);
        EXPECT_GT(toneShare(samples, 660), 0.3);
        EXPECT_LT(toneShare(samples, 350), 0.05);
        EXPECT_LT(toneShare(samples, 440), 0.05);
    }
}
