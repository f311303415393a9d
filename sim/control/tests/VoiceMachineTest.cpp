// The machine's voice boards: how many, and their channels and the phone boards' ports on one
// bus whose samples the PBX hears.

#include <gtest/gtest.h>

#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"
#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "sim/control/ControlServer.h"
#include "sim/control/Machine.h"
#include "sim/control/PhoneFrames.h"
#include "sim/control/PhoneVerbs.h"
#include "sim/control/qlpcsim/CommandLine.h"
#include "sim/control/SimulatorFile.h"
#include "sim/phone/PhoneApplication.h"
#include "sim/voicebus/InProcessVoice.h"

using namespace sim;
using namespace sim::control;

TEST(VoiceMachine, TheSimulatorFileSaysHowManyVoiceBoards)
{
    auto file = parseSimulatorFile("voice boards=8\nboard slot=0\n");
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.value().voiceBoards, 8u);
    for (const char* bad : {"voice boards=0\n", "voice boards=65\n", "voice boards=2\nvoice boards=3\n",
                            "voice boardz=3\n", "voice boards=x\n"})
        EXPECT_FALSE(parseSimulatorFile(bad).ok()) << bad;

    struct Case {
        const char* text;
        unsigned boards;
    };
    for (const Case& c : {Case{"board slot=0 kind=kwx\nboard slot=1 kind=kwmr\n", 6}, Case{"board slot=0 channels=3\n", 4},
                          Case{"voice boards=1\nboard slot=0\n", 1}}) {
        Machine machine{board::RunMode::Stepped};
        ASSERT_TRUE(machine.addBoards(parseSimulatorFile(c.text).value()).ok()) << c.text;
        EXPECT_EQ(machine.voiceHost().boards(), c.boards) << c.text;
    }
}

TEST(VoiceMachine, FarSignalAndHeardCommandLines)
{
    using tool::parseCommandLine;
    auto digits = parseCommandLine({"far", "0", "3", "digits", "0123456789*#abcd"});
    ASSERT_TRUE(digits.options) << digits.error;
    EXPECT_EQ(digits.options->command, tool::Command::Far);
    EXPECT_EQ(digits.options->farAction, FarAction::Digits);
    EXPECT_EQ(digits.options->farDigits, "0123456789*#ABCD");
    auto tone = parseCommandLine({"far", "ext", "4001", "tone", "350+440", "1000", "0"});
    ASSERT_TRUE(tone.options) << tone.error;
    EXPECT_EQ(tone.options->farAction, FarAction::Tone);
    EXPECT_EQ(tone.options->farTone[0], 350u);
    EXPECT_EQ(tone.options->farTone[1], 440u);
    auto heard = parseCommandLine({"heard", "0", "0", "--clear"});
    ASSERT_TRUE(heard.options) << heard.error;
    EXPECT_EQ(heard.options->command, tool::Command::Heard);
    EXPECT_TRUE(heard.options->clear);
    EXPECT_FALSE(parseCommandLine({"heard", "0", "0"}).options->clear);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"far", "0", "0", "digits", "12e"}, {"far", "0", "0", "tone", "x", "1", "1"},
             {"far", "0", "0", "tone", "350"}, {"heard", "0", "0", "--all"}, {"far", "0", "0", "dance"}})
        EXPECT_FALSE(parseCommandLine(bad).options) << bad[3];
}

TEST(VoiceMachine, APortListeningToAVoiceChannelGivesThePbxItsDigits)
{
    Machine machine{board::RunMode::Stepped};
    ASSERT_TRUE(machine.addBoards(parseSimulatorFile("board slot=0 kind=kwx\n").value()).ok());
    machine.voiceHost().setForcedOnline(true);
    auto transport = voicebus::InProcessVoice::connect(machine.voiceHost());
    platform::voice::VoiceClient::instance().installTransport(transport);

    const int channel = pv_open("pvxxB1C1", 0);
    ASSERT_GE(channel, 0);
    uint32_t slot = 0;
    PV_TSINFO info{1, &slot};
    ASSERT_EQ(pv_getxmitslot(channel, &info), 0);
    // Port 0 of the board in slot 0 listens to the channel, as the bus start-up and the TSP
    // route them.
    ASSERT_EQ(machine.voiceBus()->listen({0, 0, voicebus::kBearerTowardPbx}, slot), voicebus::result::kOk);
    ASSERT_EQ(pv_dial(channel, "4001", nullptr, PV_ASYNC), 0);
    for (int i = 0; i < 120; ++i)
        machine.tickVoiceBus();
    EXPECT_EQ(machine.pbx()->heardDigits({0, 0}, false), "4001");

    // The same through the control verb, which --clear empties.
    ControlServer server{machine};
    const auto heard = [&](bool clear) {
        platform::base::ByteWriter body;
        writeStationAddress(body, StationAddress{false, 0, 0, ""});
        const auto verb = clear ? PhoneVerb::ClearHeard : PhoneVerb::Heard;
        const ControlAnswer answer = server.handle({static_cast<uint16_t>(verb), 1, body.take()});
        platform::base::ByteReader in(answer.body);
        std::string digits;
        EXPECT_EQ(answer.error, 0u);
        EXPECT_TRUE(readText(in, digits));
        return digits;
    };
    EXPECT_EQ(heard(false), "4001");
    EXPECT_EQ(heard(true), "4001");
    EXPECT_EQ(heard(false), "");
    EXPECT_EQ(phoneVerbClass(PhoneVerb::Heard), VerbClass::Inspection);
    EXPECT_EQ(phoneVerbClass(PhoneVerb::ClearHeard), VerbClass::Administration);
    EXPECT_EQ(machine.pbx()->heardDigits({0, 1}, false), "");
    platform::voice::VoiceClient::instance().installTransport(nullptr);
}

// A port of a board whose audio clock runs (audio=on), routed both ways on the bus: the PBX
// sends each of its samples once (the clock records what the bus took) and hears one stream,
// the bus's mixed with the host's play audio. A port with neither a listen nor play audio
// sends the PBX nothing.
TEST(VoiceMachine, ARoutedPortWhoseAudioClockRunsTakesThePbxsAudioOnce)
{
    Machine machine{board::RunMode::Stepped};
    ASSERT_TRUE(machine.addBoards(parseSimulatorFile("board slot=0 kind=kwx audio=on\n").value()).ok());
    machine.voiceHost().setForcedOnline(true);
    auto transport = voicebus::InProcessVoice::connect(machine.voiceHost());
    platform::voice::VoiceClient::instance().installTransport(transport);
    const int channel = pv_open("pvxxB1C1", 0);
    ASSERT_GE(channel, 0);
    uint32_t slot = 0;
    PV_TSINFO info{1, &slot};
    ASSERT_EQ(pv_getxmitslot(channel, &info), 0);
    voicebus::VoiceBus& bus = *machine.voiceBus();
    ASSERT_EQ(bus.setTransmit({0, 0, voicebus::kBearerTowardPbx}, 0), voicebus::result::kOk);
    ASSERT_EQ(bus.setTransmit({0, 1, voicebus::kBearerTowardPbx}, 1), voicebus::result::kOk);
    ASSERT_EQ(bus.listen({0, 0, voicebus::kBearerTowardPbx}, slot), voicebus::result::kOk);
    ASSERT_EQ(bus.listen({voicebus::kVoiceDeviceBase + 1, 0, voicebus::kVoiceBearer}, 0), voicebus::result::kOk);

    // The application's clock, as its start runs it, over host-interface memory whose play
    // halves hold the driver's silence.
    auto board = machine.board(0);
    auto application = std::dynamic_pointer_cast<phone::PhoneApplication>(machine.frame(0));
    ASSERT_TRUE(board && application);
    const auto memory = board->boardMemory();
    std::fill(memory.begin() + board::audio::kPlayHalves,
              memory.begin() + board::audio::kPlayHalves + board::audio::kHalves * board::audio::kHalfSize, 0x7F);
    board::AudioClock& clock = application->frame().audio();
    clock.start(*board, 0);
    const auto view = [&](unsigned port) { return machine.pbx()->voiceCounts({0, port}); };

    for (int t = 0; t < 20; ++t)
        machine.tickVoiceBus();
    const auto before = view(0);
    const uint64_t periodsBefore = clock.stats().periods;
    int64_t nextPeriod = 0;
    const int ticks = 200;
    for (int t = 0; t < ticks; ++t) {
        machine.tickVoiceBus();
        while (nextPeriod <= t * 10'000) {
            clock.tick();
            nextPeriod += clock.periodNs() / 1000;
        }
    }
    ASSERT_GT(clock.stats().periods - periodsBefore, 30u);
    const auto after = view(0);
    EXPECT_EQ(after.sent - before.sent, uint64_t(ticks) * voicebus::kTickSamples);
    EXPECT_EQ(after.taken - before.taken, uint64_t(ticks) * voicebus::kTickSamples);
    EXPECT_EQ(view(1).taken, 0u);
    clock.stop();
    pv_close(channel);
    platform::voice::VoiceClient::instance().installTransport(nullptr);
}

