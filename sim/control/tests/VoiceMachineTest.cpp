// The machine's voice boards: how many, and their channels and the phone boards' ports on one
// bus whose samples the PBX hears.

#include <gtest/gtest.h>

#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"
#include "sim/control/Machine.h"
#include "sim/control/SimulatorFile.h"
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
    EXPECT_EQ(machine.pbx()->heardDigits({0, 0}, true), "4001");
    EXPECT_EQ(machine.pbx()->heardDigits({0, 0}, false), "");
    EXPECT_EQ(machine.pbx()->heardDigits({0, 1}, false), "");
    platform::voice::VoiceClient::instance().installTransport(nullptr);
}
