// A loaded KWX board's channel routed with a voice channel through qlpc: the PBX's dial tone and
// ringback reach the voice channel's templates, and its DTMF reaches the PBX, which dials.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "DaemonHarness.h"
#include "platform/service/ServiceManager.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceTable.h"
#include "tests/support/boot/KwxSystem.h"

namespace tests::e2e {
namespace {

using platform::service::ServiceState;
using support::Process;
using support::program;

constexpr auto kClientDeadline = std::chrono::seconds(60);
constexpr auto kStateDeadline = std::chrono::seconds(15);

bool startService(const char* name)
{
    auto manager = platform::service::ServiceManager::open();
    if (!manager)
        return false;
    auto service = manager->openService(name, platform::service::serviceAccess::All);
    if (!service || !service->start())
        return false;
    return support::waitUntil(
        [&] { return service->queryStatus().valueOr({}).currentState == ServiceState::Running; }, kStateDeadline);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number after "WORD " on its line, or -2.
long valueAfter(const std::string& text, const std::string& word)
{
    const size_t at = text.find(word + " ");
    if (at == std::string::npos)
        return -2;
    return std::strtol(text.c_str() + at + word.size() + 1, nullptr, 10);
}

} // namespace

// The system as an installation leaves it: the boards loaded by the board-load service, the
// voice boards online and the bus configured by PvxBoards and PvxBus, started through the
// service manager.
TEST(VoiceRouteE2e, OnTheInstalledVoiceSoftwareARoutedChannelHearsDialToneAndDialsAndHaltorTakesTheBoards)
{
    DaemonHarness harness("voice boards=4\nboard slot=0 serial=QL000100 kind=kwx\n");
    ASSERT_TRUE(harness.start());
    support::KwxSystem system(harness.roots());
    ASSERT_TRUE(system.installImages());
    const auto configured = system.configure();
    ASSERT_EQ(configured.code, 0) << configured.output;
    const auto voice = system.installVoice();
    ASSERT_EQ(voice.code, 0) << voice.output;
    EXPECT_TRUE(contains(voice.output, "scqlpc.exe 0-15 exit 0")) << voice.output;
    const auto bus = [&](const char* port) {
        return support::run(program("qlpcsim"), {"bus", "0", port}, harness.clientOptions()).output;
    };
    EXPECT_TRUE(contains(bus("0"), "bearer 0 transmits 0 listens none\n")) << bus("0");
    EXPECT_TRUE(contains(bus("15"), "bearer 0 transmits 15 ")) << bus("15");

    // Half duplex: the voice channel hears the port, the port hears nothing.
    const auto half = support::run(program("e2e_voice_client"), {"half"}, system.clientOptions());
    ASSERT_EQ(half.code, 0) << half.output;
    EXPECT_TRUE(contains(half.output, "half 101 0 slot 0\n")) << half.output;
    EXPECT_TRUE(contains(bus("0"), "transmits 0 listens none\n  listener pvxxB1C1\n")) << bus("0");

    Process client = Process::spawn(program("e2e_voice_client"), {"dialtone"}, system.clientOptions());
    ASSERT_EQ(client.wait(kClientDeadline), 0) << client.output();
    const std::string out = client.output();
    EXPECT_TRUE(contains(out, "open 0\n")) << out;
    EXPECT_TRUE(contains(out, "route 101 0 0 101 slots 0 992\n")) << out;
    const long dialTone = valueAfter(out, "dialtone");
    EXPECT_GE(dialTone, 0) << out;
    EXPECT_LE(dialTone, 1000) << out;
    const long ringback = valueAfter(out, "ringback");
    EXPECT_GE(ringback, 0) << out;
    EXPECT_LE(ringback, 2500) << out;
    EXPECT_TRUE(contains(out, "ring 2\n")) << out;
    const auto heard = support::run(program("qlpcsim"), {"heard", "0", "0"}, harness.clientOptions());
    EXPECT_EQ(heard.output, "4001\n");
    // Full duplex: both listens show on the bus.
    EXPECT_TRUE(contains(bus("0"), "transmits 0 listens 992\n  listener pvxxB1C1\n")) << bus("0");

    // Haltor's first selection stops the boards' service: the boards go offline and the voice
    // channel's listen leaves the bus; started again, they serve again.
    const auto halted = support::run(program("Haltor"), {"1"}, system.clientOptions());
    EXPECT_EQ(halted.code, 0) << halted.output;
    EXPECT_TRUE(contains(halted.output, "PvxBoards")) << halted.output;
    const auto offline = support::run(program("e2e_voice_client"), {"open", "pvxxB1C1"}, system.clientOptions());
    EXPECT_EQ(offline.output, "open 6\n");
    EXPECT_FALSE(contains(bus("0"), "listener pvxxB1C1")) << bus("0");
    const auto restarted = system.startVoice();
    ASSERT_EQ(restarted.code, 0) << restarted.output;
    const auto online = support::run(program("e2e_voice_client"), {"open", "pvxxB1C1"}, system.clientOptions());
    EXPECT_EQ(online.output, "open 0\n");
}

// A KWMR port's set side (bearer 3) is a party of the bus: a voice channel listening to it hears
// the set's voice while `qlpcsim phone ... voice-on` holds, and silence after voice-off.
TEST(VoiceRouteE2e, AVoiceChannelHearsAKwmrSetsVoiceOnItsSetSide)
{
    DaemonHarness harness("voice boards=4\nboard slot=0 serial=QL000100 kind=kwx\nboard slot=1 serial=QL000200 kind=kwmr\n");
    ASSERT_TRUE(harness.start());
    support::KwxSystem system(harness.roots());
    ASSERT_TRUE(system.installImages());
    ASSERT_EQ(system.configure().code, 0);
    const auto voice = system.installVoice();
    ASSERT_EQ(voice.code, 0) << voice.output;
    // 16 KWX slots, then the KWMR ports' bearer 0 (16-23) and bearer 3 (24-31).
    const auto bus = support::run(program("qlpcsim"), {"bus", "1", "0"}, harness.clientOptions());
    ASSERT_TRUE(contains(bus.output, "bearer 3 transmits 24 ")) << bus.output;

    Process client = Process::spawn(program("e2e_voice_client"), {"sound", "24", "20000"}, system.clientOptions());
    ASSERT_TRUE(support::waitUntil([&] { return contains(client.output(), "ready\n") || !client.running(); },
                                   kStateDeadline));
    ASSERT_TRUE(contains(client.output(), "listen 0 mask 0\n")) << client.output();
    ASSERT_EQ(harness.qlpcsim({"phone", "1", "0", "voice-on"}), 0);
    EXPECT_TRUE(support::waitUntil([&] { return contains(client.output(), "silence-off\n"); }, kStateDeadline))
        << client.output();
    const size_t heard = client.output().size();
    ASSERT_EQ(harness.qlpcsim({"phone", "1", "0", "voice-off"}), 0);
    EXPECT_TRUE(support::waitUntil(
        [&] { return client.output().find("silence-on\n", heard) != std::string::npos; }, kStateDeadline))
        << client.output();
    client.kill(SIGTERM);
}

// The voice channels' wave devices: "Corvane Wave[pvxxB1C1]" records the ringback channel 1
// hears; an 11025 Hz 16-bit WAV of 1 kHz played on "Corvane Wave[pvxxB1C2]", which station 0.1
// hears as its set's voice, crosses the PBX to station 0.0 and pvxxB1C1's 1 kHz template.
TEST(VoiceRouteE2e, TheVoiceChannelsWaveDevicesRecordTheRingbackAndPlayAcrossThePbx)
{
    DaemonHarness harness("voice boards=4\nboard slot=0 serial=QL000100 kind=kwx\n");
    ASSERT_TRUE(harness.start());
    support::KwxSystem system(harness.roots());
    ASSERT_TRUE(system.installImages());
    ASSERT_EQ(system.configure().code, 0);
    const auto voice = system.installVoice();
    ASSERT_EQ(voice.code, 0) << voice.output;

    const auto listed = support::run(program("e2e_wave_client"), {"devices"}, system.clientOptions());
    EXPECT_TRUE(contains(listed.output, "in 0 Corvane Wave[pvxxB1C1] 93\n")) << listed.output;
    EXPECT_TRUE(contains(listed.output, "in 15 Corvane Wave[pvxxB4C4] 93\n")) << listed.output;
    EXPECT_TRUE(contains(listed.output, "out 1 Corvane Wave[pvxxB1C1] 93\n")) << listed.output; // after the sink

    Process client = Process::spawn(program("e2e_wave_client"), {"ringback-and-play"}, system.clientOptions());
    ASSERT_EQ(client.wait(kClientDeadline), 0) << client.output();
    const std::string out = client.output();
    EXPECT_TRUE(contains(out, "ring 2\n")) << out;
    EXPECT_TRUE(contains(out, "recorded 8000\n")) << out;
    const long at440 = valueAfter(out, "ringback 440");
    const long at480 = valueAfter(out, " 480");
    const long at350 = valueAfter(out, " 350");
    EXPECT_GT(at440, 1000) << out;
    EXPECT_GT(at480, 1000) << out;
    EXPECT_LT(at350, at440 / 10) << out;
    EXPECT_TRUE(contains(out, "wav 11025 16 22050\n")) << out;
    EXPECT_TRUE(contains(out, "played\n")) << out;
    const long tone = valueAfter(out, "tone");
    EXPECT_GE(tone, 0) << out;
    EXPECT_LE(tone, 1000) << out;
}

TEST(VoiceRouteE2e, CallProgressAnalysisAgainstEachKindOfFarParty)
{
    DaemonHarness harness("voice boards=4\n[pbx]\ntiming answer 6000\n"
                          "far 5551111 answer trunk Answering\nfar 5550000 busy trunk Busy\n"
                          "far 5559999 noanswer trunk Nobody\nfar 5552222 sit trunk Not In Service\n"
                          "far 5553333 fax trunk Fax\nfar 5554444 machine trunk Machine\n"
                          "[boards]\nboard slot=0 serial=QL000100 kind=kwx\n");
    ASSERT_TRUE(harness.start());
    support::KwxSystem system(harness.roots());
    ASSERT_TRUE(system.installImages());
    ASSERT_EQ(system.configure().code, 0);
    ASSERT_EQ(system.boot().code, 0);
    ASSERT_EQ(support::installService("PvxBoards").code, 0);
    ASSERT_TRUE(startService("PvxBoards"));

    struct Case {
        const char* number;
        const char* mode;
        const char* rings;
        const char* stopMs;
        const char* result; // "result TERM CONNTYPE TONE"
    };
    const Case cases[] = {
        {"5551111", "4", "4", "0", "result 10 3 0 "},   // answers after 6 s: a voice
        {"5550000", "4", "4", "0", "result 7 0 252 "},  // busy
        {"5559999", "4", "2", "0", "result 8 0 0 "},    // two rings, no answer
        {"5552222", "4", "4", "0", "result 11 0 0 "},   // special information tones
        {"5554444", "7", "4", "0", "result 10 4 0 "},   // an answering machine
        {"5553333", "5", "4", "0", "result 18 0 258 "}, // a fax's calling tone
        {"5559999", "4", "4", "3000", "result 12 0 0 "}, // stopped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Process client = Process::spawn(program("e2e_voice_client"), {"analyse", c.number, c.mode, c.rings, c.stopMs},
                                        system.clientOptions());
        ASSERT_EQ(client.wait(kClientDeadline), 0) << client.output();
        const std::string out = client.output();
        (void)support::run(program("qlpcsim"), {"far", "0", "0", "hangup"}, harness.clientOptions());
        EXPECT_TRUE(contains(out, c.result)) << out;
        if (std::string(c.number) == "5550000") {
            EXPECT_TRUE(contains(out, "toneon 112\n")) << out;
        }
        if (std::string(c.number) == "5552222") {
            // The three tones in turn: ATPV_FRQHZ, ATPV_FRQHZ2, ATPV_FRQHZ3 follow "hz ".
            const size_t at = out.find("hz ");
            ASSERT_NE(at, std::string::npos) << out;
            char* next = nullptr;
            const long first = std::strtol(out.c_str() + at + 3, &next, 10);
            const long second = std::strtol(next, &next, 10);
            const long third = std::strtol(next, nullptr, 10);
            EXPECT_NEAR(first, 914, 5) << out;
            EXPECT_NEAR(second, 1371, 5) << out;
            EXPECT_NEAR(third, 1777, 5) << out;
        }
    }

    // The far party's keys reach the voice channel exactly, between its speech.
    Process keys = Process::spawn(program("e2e_voice_client"), {"keys", "5551111", "8000"}, system.clientOptions());
    ASSERT_TRUE(support::waitUntil([&] { return contains(keys.output(), "ready\n") || !keys.running(); },
                                   kClientDeadline));
    EXPECT_EQ(support::run(program("qlpcsim"), {"far", "0", "0", "digits", "0123456789*#"}, harness.clientOptions()).code,
              0);
    ASSERT_EQ(keys.wait(kClientDeadline), 0) << keys.output();
    (void)support::run(program("qlpcsim"), {"far", "0", "0", "hangup"}, harness.clientOptions());
    EXPECT_TRUE(contains(keys.output(), "keys [0123456789*#]\n")) << keys.output();
}

} // namespace tests::e2e
