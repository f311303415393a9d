#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "sim/board/tests/FrameHost.h"
#include "sim/pbx/Pbx.h"
#include "sim/phone/PhoneApplication.h"

using namespace sim::pbx;
using sim::board::Board;
using sim::board::BoardConfig;
using sim::board::FrameRecord;
using sim::phone::FirmwareSettings;
using sim::phone::PhoneApplication;
using sim::phone::SetEvent;
namespace cmd = sim::phone::cmd;
namespace evt = sim::phone::evt;
namespace frame = sim::board::frame;
namespace bridge = sim::board::bridge;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kAtt = 1, kNortel = 2, kRolm = 4, kOptiset = 5, kLucent8400 = 6, kMitel = 7, kNec = 8;
constexpr uint16_t kAllEvents = 0xFFFF;
constexpr uint32_t kAllRaw = 0xFFFFFFFF;

Bytes le16(std::initializer_list<uint16_t> values)
{
    Bytes bytes;
    for (uint16_t v : values) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    return bytes;
}

Bytes text(const std::string& s, size_t field)
{
    Bytes bytes(field, 0);
    std::copy(s.begin(), s.end(), bytes.begin());
    return bytes;
}

bool has(const std::vector<SetEvent>& events, uint16_t code, std::optional<uint16_t> datum = std::nullopt)
{
    for (const SetEvent& e : events)
        if (e.code == code && (!datum || e.datum == *datum))
            return true;
    return false;
}

size_t indexOf(const std::vector<SetEvent>& events, uint16_t code)
{
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].code == code)
            return i;
    return events.size();
}

// Energy of one frequency in a block of mu-law samples (Goertzel), relative to the block's power.
double toneShare(std::span<const uint8_t> samples, double hz)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / kSampleRate);
    double s1 = 0, s2 = 0, power = 0;
    for (uint8_t code : samples) {
        const double x = muLawToLinear(code);
        power += x * x;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    if (power <= 0)
        return 0;
    const double magnitude = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return magnitude / (power * double(samples.size()) / 2.0);
}

double rms(std::span<const uint8_t> samples)
{
    double power = 0;
    for (uint8_t code : samples)
        power += double(muLawToLinear(code)) * muLawToLinear(code);
    return std::sqrt(power / double(samples.size()));
}

class PbxCall : public ::testing::Test, public sim::board::testing::FrameHost {
protected:
    void make(uint16_t pbxType, uint16_t model = 0)
    {
        Programming programming;
        programming.stations[{0, 0}] = {"4001", "Alice", {}, false};
        programming.stations[{0, 1}] = {"4002", "Bob", {}, false};
        programming.directory = {{"5550000", "Busy Line", true, FarBehaviour::Busy},
                                 {"5559999", "Nobody Home", true, FarBehaviour::NoAnswer},
                                 {"5551111", "Answering", true, FarBehaviour::Answer}};
        pbx = Pbx::create(programming);
        FirmwareSettings settings;
        settings.pbx = pbx->link(0);
        app = PhoneApplication::create(settings);
        attach(Board::create(BoardConfig{}, app));
        pbx->attachTimeLine(0, board);
        const auto image = sim::images::writeApplicationFile({});
        const auto file = sim::images::readApplicationFile(image);
        ASSERT_TRUE(file.ok());
        for (const auto& record : file.records)
            for (size_t i = 0; i < record.data.size(); ++i)
                memory->write8(record.address + i, record.data[i]);
        regs->write32(bridge::kMailbox1, file.entryPoint);
        regs->write32(bridge::kMailbox2, uint32_t(pbxType) | uint32_t(model) << 16);
        regs->write32(bridge::kMailbox0, static_cast<uint32_t>(sim::board::BootCommand::StartApplication));
        settle();
        ASSERT_TRUE(app->firmware().running());
        eventsOn();
        settle();
        for (unsigned port : {0u, 1u}) {
            ask(port, cmd::kDetectMask, le16({kAllEvents, 0xFFFF}));
            ask(port, cmd::kRawDetectMask, le16({0xFFFF, 0xFFFF}));
            events(port);
        }
    }
    void settle()
    {
        do
            takeHostDoorbell();
        while (board->runUntilIdle() != 0);
    }
    void drain()
    {
        for (int round = 0; round < 1000; ++round) {
            board->runUntilIdle();
            const uint32_t bell = takeHostDoorbell();
            const uint32_t lines = newEvents();
            for (unsigned p = 0; p < frame::kLineChannels; ++p)
                if (lines & (1u << p))
                    records[p].push_back(posted(p).record);
            if (lines)
                acknowledge(lines);
            if (bell & bridge::kL2pBoardEvent)
                acknowledgeBoard();
            if (!lines && !(bell & bridge::kL2pBoardEvent) && board->pendingActions() == 0)
                return;
        }
    }
    FrameRecord ask(unsigned port, uint16_t code, const Bytes& data)
    {
        sendCommand(port, 1, code, ++sequence, data);
        drain();
        auto& list = records[port];
        for (auto it = list.begin(); it != list.end(); ++it)
            if (!it->unsolicited() && it->sequence == sequence) {
                FrameRecord response = *it;
                list.erase(it);
                return response;
            }
        return {};
    }
    std::vector<SetEvent> events(unsigned port)
    {
        drain();
        std::vector<SetEvent> out;
        std::vector<FrameRecord> kept;
        for (const FrameRecord& r : records[port]) {
            if (r.type == static_cast<uint16_t>(frame::RecordType::Event))
                out.push_back({r.code, static_cast<uint16_t>(r.data.size() >= 2 ? r.data[0] | r.data[1] << 8 : 0)});
            else
                kept.push_back(r);
        }
        records[port] = kept;
        return out;
    }
    // The host's moves on a set.
    void hook(unsigned port, bool off) { ask(port, cmd::kLineState, {0, 0, uint8_t(off ? 0 : 1), 0}); }
    void dial(unsigned port, const std::string& digits) { ask(port, cmd::kDial, text(digits, 40)); }
    void press(unsigned port, uint16_t key) { ask(port, cmd::kRawKey, {uint8_t(key), uint8_t(key >> 8), 0, 0}); }
    sim::phone::EmulatedSet set(unsigned port) { return app->firmware().set(port); }
    StationView view(unsigned port) { return *pbx->station({0, port}); }
    std::vector<uint8_t> voice(unsigned port, size_t samples)
    {
        std::vector<uint8_t> out(samples);
        pbx->fillVoice(0, port, out);
        return out;
    }

    std::shared_ptr<Pbx> pbx;
    std::shared_ptr<PhoneApplication> app;
    std::map<unsigned, std::vector<FrameRecord>> records;
    uint32_t sequence = 0;
};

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
        {kNortel, 0x1000, 1}, {kMitel, 0x01, 1}, {kOptiset, 0x401D, 0},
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

    press(0, 0x8008); // Transfer: consultation on the second appearance
    ASSERT_EQ(view(0).legs.size(), 2u);
    EXPECT_TRUE(set(0).lamp(0x800F) == LampMode::Wink);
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

TEST_F(PbxCall, MitelSoftKeysFollowTheCall)
{
    make(kMitel);
    hook(0, true);
    dial(0, "5551111");
    events(0);
    EXPECT_EQ(set(0).softKey(softKey::kHangUp), std::optional<uint16_t>(softKey::kFirstPosition));
    ask(0, cmd::kRawSoftKey, {softKey::kFirstPosition, 0, softKey::kHangUp, 0});
    events(0);
    EXPECT_TRUE(view(0).legs.empty());
    EXPECT_FALSE(set(0).softKey(softKey::kHangUp));
}
