// The TSP device interface end to end: `qlpc` with the simulated PBX, the configured system with
// a KWX and a KWMR board, and hsk loaded in a client process of its own (e2e_hsk_client), whose
// script the test gives up front and meets at its sync points with qlpcsim.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "api/productlog/ProductLog.h"
#include "platform/pipe/PipeClient.h"
#include "platform/pipe/PipeName.h"
#include "platform/registry/Key.h"
#include "tests/support/Privilege.h"
#include "tests/e2e/SteppedClient.h"
#include "tests/support/boot/KwxSystem.h"

namespace tests::e2e {
namespace {

using support::KwxSystem;
using support::Process;
using support::program;
using support::waitUntil;

class HskE2e : public SteppedClientTest {
protected:
    std::string run(const std::string& script, const Steps& steps)
    {
        return runClient("e2e_hsk_client", {"--base", "100"}, script, steps);
    }

    std::string simulator(const std::vector<std::string>& arguments) const
    {
        return support::run(program("qlpcsim"), arguments, harness.clientOptions()).output;
    }
};

TEST_F(HskE2e, LucentChannelsReportTheirSetsEvents)
{
    const std::string script =
        "start\n"
        "info 0\ninfo 23\ninfo 24\n"
        "open\n"
        "sync ring\n"
        "expect 0 1 6 4 3\n"
        "expect 0 1 5 2\n"
        "expect 0 1 3 5\n"
        "display 0 200\n"
        "hook 0 0\n"
        "expect 0 1 4 9 0\n"
        "dial 0 4002\n"
        "expect 0 1 3 11\n"
        "mwi 0 0 4001 1\n"
        "expect 0 1 3 10\n"
        "sync carrier\n"
        "expect 5 1 4 12 0\n"
        "query 5 1\n"
        "expect 5 1 4 12 0\n"
        "slot 3 1 40\n"
        "slot 3 5\n"
        "sync bus\n"
        "close 0\n"
        "stop\n"
        "start\n"
        "open 1\n"
        "stop\n"
        "quit\n";
    std::string bus;
    const std::string out = run(script, {
        {"ring", [&] { EXPECT_EQ(harness.qlpcsim({"ring", "0", "0", "--from", "5551234"}), 0); }},
        {"carrier", [&] { EXPECT_EQ(harness.qlpcsim({"carrier", "0", "5", "drop"}), 0); }},
        {"bus", [&] { bus = simulator({"bus", "0", "3"}); }},
    });
    EXPECT_TRUE(contains(out, "start 0 24 1\n")) << out;
    EXPECT_TRUE(contains(out, "info 0 0 |Lucent Definity G3 Series|7434D|Lucen74|\n")) << out;
    EXPECT_TRUE(contains(out, "info 23 0 |Lucent Definity G3 Series|7434D|Lucen74|\n")) << out;
    EXPECT_TRUE(contains(out, "info 24 1 ")) << out;
    for (int channel = 0; channel < 24; ++channel)
        EXPECT_TRUE(contains(out, "open " + std::to_string(channel) + " 0\n")) << channel << out;
    for (const char* expected : {"expect 0 0 1 6 4 3", "expect 0 0 1 5 2", "expect 0 0 1 3 5\n", "expect 0 0 1 4 9 0\n",
                                 "expect 0 0 1 3 11\n", "expect 0 0 1 3 10\n", "expect 5 0 1 4 12 0\n"})
        EXPECT_TRUE(contains(out, expected)) << expected << "\n" << out;
    // The ring reached channel 0 only.
    for (int channel = 1; channel < 24; ++channel)
        EXPECT_FALSE(contains(out, "packet " + std::to_string(channel) + " 1 6 4 3")) << channel;
    const size_t display = out.find("display 0 0 |");
    ASSERT_NE(display, std::string::npos) << out;
    EXPECT_TRUE(contains(out.substr(display, out.find('\n', display) - display), "5551234")) << out;
    EXPECT_TRUE(contains(out, "query 5 2\n")) << out;
    EXPECT_TRUE(contains(out, "slot 3 0\nslot 3 0 40\n")) << out;
    EXPECT_TRUE(contains(bus, "transmits 40")) << bus;
    EXPECT_TRUE(contains(out, "close 0 0\nstop 0\nstart 0 24 1\nopen 1 0\nstop 0\n")) << out;
}

TEST_F(HskE2e, ScbusDefinedInTheRunRootGivesTheOutsideDsp)
{
    const std::string link = harness.roots().runDir() + "/dosdevices";
    ::mkdir(link.c_str(), 0755);
    ASSERT_EQ(::symlink("\\Device\\Scbus1", (link + "/SCBUS1").c_str()), 0);
    // Channel 0 (line 100) serves its signal-detection pipe: this test is the outside process.
    std::shared_ptr<platform::pipe::PipeClient> detector;
    std::vector<uint8_t> request(16);
    uint32_t requestBytes = 0;
    const std::string out = run("start\nopen 0\ncpdetect 0 1 0\nsync connect\nexpect 0 2 4 2 0\n"
                                "cpdetect 0 4004 0\nsync request\nclose 0\nstop\nquit\n",
                                {{"connect",
                                  [&] {
                                      auto opened = platform::pipe::PipeClient::open("\\\\.\\pipe\\LinePipe100");
                                      ASSERT_TRUE(opened.ok());
                                      detector = *opened;
                                      const uint8_t connected[4] = {2, 4, 16, 2};
                                      ASSERT_TRUE(detector->write(connected).ok());
                                  }},
                                 {"request", [&] {
                                      ASSERT_TRUE(detector);
                                      ASSERT_TRUE(waitUntil([&] {
                                          auto waiting = detector->peek();
                                          return waiting.ok() && waiting->messageBytesLeft > 0;
                                      }));
                                      auto got = detector->read(request);
                                      ASSERT_TRUE(got.ok());
                                      requestBytes = *got;
                                  }}});
    EXPECT_TRUE(contains(out, "start 0 24 2\n")) << out;
    EXPECT_TRUE(contains(out, "cpdetect 0 0\n")) << out;
    EXPECT_TRUE(contains(out, "expect 0 0 2 4 2 0\n")) << out;
    // The request made before the process came was dropped; the one after it arrived.
    request.resize(requestBytes);
    EXPECT_EQ(request, (std::vector<uint8_t>{1, 6, 0x12, 0, 0x40, 0x9C})) << out;
}

// The outside process's stand-in defines "SCBUS1" and serves line 100's pipe: its events reach
// channel 0, hsk's requests reach it; after it drops its end it connects again, and what was asked
// while it was away never arrives.
TEST_F(HskE2e, TheSignalDetectionProcessSeesRequestsAndComesBack)
{
    auto mark = [&](const std::string& name) {
        const int fd = ::open((harness.roots().runDir() + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd >= 0)
            ::close(fd);
    };
    support::SpawnOptions options = system.clientOptions();
    options.standardInput = "sync d0\nevent 100 16 2\nsync d1\ndrop 100\nsync d2\nconnect 100\nevent 100 16 2\n"
                            "sync d3\nquit\n";
    Process detector = Process::spawn(program("e2e_sigdetect"), {"--scbus", "--pipe", "100"}, options);
    ASSERT_TRUE(waitUntil([&] { return contains(detector.output(), "ready\n") || !detector.running(); }))
        << detector.output();
    auto detectorSays = [&](const std::string& text) {
        return waitUntil([&] { return contains(detector.output(), text) || !detector.running(); }) &&
               contains(detector.output(), text);
    };
    const std::string out = run("start\nopen 0\nsync opened\nexpect 0 2 4 2 0\ncpdetect 0 4004 0\nsync first\n"
                                "cpdetect 0 1 0\nsync second\nexpect 0 2 4 2 0\ncpdetect 0 2 0\nsync third\n"
                                "close 0\nstop\nquit\n",
                                {{"opened", [&] { mark("d0"); }},
                                 {"first",
                                  [&] {
                                      EXPECT_TRUE(detectorSays("request 100 1 6 18 0 64 156\n")) << detector.output();
                                      mark("d1");
                                      EXPECT_TRUE(detectorSays("drop 100 0\n")) << detector.output();
                                  }},
                                 {"second",
                                  [&] {
                                      mark("d2");
                                      // The second event, sent once it is back.
                                      EXPECT_TRUE(waitUntil([&] {
                                          const std::string said = detector.output();
                                          const size_t first = said.find("event 100 0\n");
                                          return first != std::string::npos &&
                                                 said.find("event 100 0\n", first + 1) != std::string::npos;
                                      })) << detector.output();
                                  }},
                                 {"third", [&] {
                                      EXPECT_TRUE(detectorSays("request 100 1 6 8 0 0 0\n")) << detector.output();
                                      mark("d3");
                                  }}});
    EXPECT_EQ(detector.wait(kClientDeadline), 0) << detector.output();
    EXPECT_TRUE(contains(out, "start 0 24 2\n")) << out;
    EXPECT_TRUE(contains(out, "expect 0 0 2 4 2 0\ncpdetect 0 0\n")) << out;
    const size_t second = out.find("sync second\n");
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_TRUE(contains(out.substr(second), "expect 0 0 2 4 2 0\n")) << out;
    EXPECT_FALSE(contains(detector.output(), "request 100 1 6 4 0 0 0\n")) << detector.output();
    EXPECT_TRUE(contains(detector.output(), "connect 100 0\n")) << detector.output();
}

// The signal-detection pipe is the configured group's: a process of another user in that group
// connects and its event reaches the channel; outside the group the pipe refuses it.
TEST_F(HskE2e, OnlyTheConfiguredGroupOpensTheSignalDetectionPipe)
{
    const auto user = support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    // A named group (hsk resolves it by name) that is neither root's nor ours.
    std::optional<gid_t> detectors;
    std::string detectorsName;
    ::setgrent();
    while (const group* entry = ::getgrent()) {
        if (entry->gr_gid != 0 && entry->gr_gid != ::getegid()) {
            detectors = entry->gr_gid;
            detectorsName = entry->gr_name;
            break;
        }
    }
    ::endgrent();
    if (!detectors)
        GTEST_SKIP() << "needs a named group other than root's in the group database";
    {
        auto configuration =
            platform::registry::Key::create(platform::registry::Hive::LocalMachine, api::productlog::kConfigurationKey);
        ASSERT_TRUE(configuration.ok());
        ASSERT_TRUE(configuration->setString("SignalDetectionGroup", detectorsName).ok());
    }
    harness.roots().shareWith(0); // the other user reaches the run folder
    const std::string link = harness.roots().runDir() + "/dosdevices";
    ::mkdir(link.c_str(), 0755);
    ASSERT_EQ(::symlink("\\Device\\Scbus1", (link + "/SCBUS1").c_str()), 0);

    const auto attempt = [&](std::vector<gid_t> groups) {
        return support::runAs(*user, groups, [] {
            auto opened = platform::pipe::PipeClient::open("\\\\.\\pipe\\LinePipe100");
            if (!opened.ok())
                return opened.error() == platform::base::ErrorCode::AccessDenied ? 2 : 3;
            const uint8_t connected[4] = {2, 4, 16, 2};
            return (*opened)->write(connected).ok() ? 0 : 4;
        });
    };
    int outsider = -1, member = -1;
    const std::string out = run("start\nopen 0\nsync pipe\nexpect 0 2 4 2 0\nclose 0\nstop\nquit\n",
                                {{"pipe", [&] {
                                      // The pipe exists once the channel is open.
                                      const auto path = platform::pipe::pipeSocketPath("\\\\.\\pipe\\LinePipe100", 0);
                                      ASSERT_TRUE(path.ok());
                                      struct stat st {};
                                      ASSERT_TRUE(waitUntil([&] { return ::stat(path->c_str(), &st) == 0; }));
                                      EXPECT_EQ(st.st_gid, *detectors);
                                      EXPECT_EQ(st.st_mode & 0777, 0660u);
                                      outsider = attempt({});
                                      member = attempt({*detectors});
                                  }}});
    EXPECT_TRUE(contains(out, "start 0 24 2\n")) << out;
    EXPECT_EQ(outsider, 2) << "outside the group: access denied";
    EXPECT_EQ(member, 0) << "in the group: connected and sent";
    EXPECT_TRUE(contains(out, "expect 0 0 2 4 2 0\n")) << out;
}

// DSP kind 1: every channel on its voice device, routed to it over the voice bus; the voice
// device's templates and analysis report the PBX's tones and the far party, and its digits and
// beep reach the PBX.
TEST_F(HskE2e, VoiceDevicesDetectAndPlayForTheirChannels)
{
    const std::string script =
        "start\nopen\nsync routed\n"
        // Dial tone off hook; the initial silence state; the digits the PBX hears.
        "cpdetect 0 1 0\nhook 0 0\nexpect 0 2 4 13 11\n"
        "cpdetect 0 1 4\nexpect 0 2 4 16\n"
        "dspdial 0 123#\nexpect 0 2 4 18 24\nsync digits\n"
        // A cancel stops the digits still playing.
        "dspdial 0 5555555555555555\ndspdial 0 -\nexpect 0 2 4 18 23\n"
        // The beep, whole and stopped.
        "beep 0 1000 0 -10 0\ngenbeep 0 500\nexpect 0 2 4 12 24\ngenbeep 0 100000\ngenbeep 0 0\nexpect 0 2 4 12 23\n"
        "hook 0 1\nexpect 0 1 4 9 1\n"
        // A far party that answers: ringback, then a voice; its keys.
        "sync directory\nhook 2 0\nexpect 2 1 4 9 0\ndial 2 5551111\nexpect 2 1 3 11\ncpdetect 2 4 2\n"
        "expect 2 2 4 11 0\nexpect 2 2 4 2 0\ncpdetect 2 0 1\nsync keys\nexpect 2 2 4 17 53\nhook 2 1\n"
        // A busy far party.
        "hook 4 0\nexpect 4 1 4 9 0\ndial 4 5550000\nexpect 4 1 3 11\ncpdetect 4 2 0\nexpect 4 2 4 1 0\nhook 4 1\n"
        "close 0\nsync closed\nstop\nquit\n";
    std::string routed, heard, closed;
    const std::string out = run(script, {
        {"routed", [&] { routed = simulator({"bus", "0", "0"}); }},
        {"digits", [&] { heard = simulator({"heard", "0", "0"}); }},
        {"directory",
         [&] {
             EXPECT_EQ(harness.qlpcsim({"directory", "set", "5551111", "answer", "trunk", "Answering"}), 0);
             EXPECT_EQ(harness.qlpcsim({"directory", "set", "5550000", "busy", "trunk", "Busy"}), 0);
             // Long enough a ringing for the ringback template before the far party answers.
             EXPECT_EQ(harness.qlpcsim({"timing", "2", "1", "6000", "200"}), 0);
         }},
        {"keys", [&] { EXPECT_EQ(harness.qlpcsim({"far", "0", "2", "digits", "5"}), 0); }},
        {"closed", [&] { closed = simulator({"bus", "0", "0"}); }},
    });
    EXPECT_TRUE(contains(out, "start 0 24 1\n")) << out;
    for (int channel = 0; channel < 24; ++channel)
        EXPECT_TRUE(contains(out, "open " + std::to_string(channel) + " 0\n")) << channel << out;
    EXPECT_TRUE(contains(routed, "listener pvxxB1C1")) << routed;
    EXPECT_TRUE(contains(routed, "listens ") && !contains(routed, "listens none")) << routed;
    EXPECT_FALSE(contains(closed, "listener pvxxB1C1")) << closed;
    for (const char* expected : {"expect 0 0 2 4 13 11\n", "expect 0 0 2 4 18 24\n", "expect 0 0 2 4 18 23\n",
                                 "expect 0 0 2 4 12 24\n", "expect 0 0 2 4 12 23\n", "expect 2 0 2 4 11 0\n",
                                 "expect 2 0 2 4 2 0\n", "expect 2 0 2 4 17 53\n", "expect 4 0 2 4 1 0\n"})
        EXPECT_TRUE(contains(out, expected)) << expected << "\n" << out;
    EXPECT_TRUE(contains(out, "expect 0 0 2 4 16 32\n") || contains(out, "expect 0 0 2 4 16 33\n")) << out;
    EXPECT_TRUE(contains(heard, "123#")) << heard;
}

// The kind-1 rows on the other North American families: the system configured and booted for the
// family, its voice devices routed again; dial tone, digits to the PBX, the cancel, the beep, a
// far party's ringback, voice and keys, a busy far party and the initial silence state. These
// families report off hook (1,4,9,0) and a dialled number (1,3,11) as the Lucent 7434 does.
struct VoiceFamily {
    const char* pbx;
    const char* name;
    // The Lucent 8400 and Mitel channels settle only when a start's 5-second wait runs out: those
    // rows open the three channels they use, the others all 24.
    bool everyChannel;
};

void PrintTo(const VoiceFamily& family, std::ostream* out) { *out << family.name; }

class HskVoiceFamilies : public HskE2e, public ::testing::WithParamInterface<VoiceFamily> {};

TEST_P(HskVoiceFamilies, VoiceDevicesDetectAndPlayForTheirChannels)
{
    const VoiceFamily& family = GetParam();
    ASSERT_TRUE(system.installImages(family.pbx));
    const auto configured = system.configure(family.pbx, KwxSystem::kBusSpeed, 0);
    ASSERT_EQ(configured.code, 0) << configured.output;
    const auto booted = system.boot({});
    ASSERT_EQ(booted.code, 0) << booted.output;
    const auto bus = system.startBus();
    ASSERT_EQ(bus.code, 0) << bus.output;
    const std::string script =
        std::string("start\n") + (family.everyChannel ? "open\n" : "open 0\nopen 2\nopen 4\n") + "sync routed\n" +
        "cpdetect 0 1 0\nhook 0 0\nexpect 0 2 4 13 11\n"
        "cpdetect 0 1 4\nexpect 0 2 4 16\n"
        "dspdial 0 123#\nexpect 0 2 4 18 24\nsync digits\n"
        "dspdial 0 5555555555555555\ndspdial 0 -\nexpect 0 2 4 18 23\n"
        "beep 0 1000 0 -10 0\ngenbeep 0 500\nexpect 0 2 4 12 24\ngenbeep 0 100000\ngenbeep 0 0\nexpect 0 2 4 12 23\n"
        "hook 0 1\n"
        // Channel 2 goes off hook without the dial-tone template: a dial tone heard long enough to be
        // reported also holds the ringback template's band (104) for its on time, and the ringback
        // straight after it is then the same tone episode, which reports nothing new.
        "sync directory\nhook 2 0\nexpect 2 1 4 9 0\ndial 2 5551111\nexpect 2 1 3 11\ncpdetect 2 4 2\n"
        "expect 2 2 4 11 0\nexpect 2 2 4 2 0\ncpdetect 2 0 1\nsync keys\nexpect 2 2 4 17 53\nhook 2 1\n"
        "cpdetect 4 1 0\nhook 4 0\nexpect 4 2 4 13 11\ndial 4 5550000\nexpect 4 1 3 11\ncpdetect 4 2 0\nexpect 4 2 4 1 0\nhook 4 1\n"
        "close 0\nsync closed\nstop\nquit\n";
    std::string routed, heard, closed;
    const std::string out = run(script, {
        {"routed", [&] { routed = simulator({"bus", "0", "0"}); }},
        {"digits", [&] { heard = simulator({"heard", "0", "0"}); }},
        {"directory",
         [&] {
             EXPECT_EQ(harness.qlpcsim({"directory", "set", "5551111", "answer", "trunk", "Answering"}), 0);
             EXPECT_EQ(harness.qlpcsim({"directory", "set", "5550000", "busy", "trunk", "Busy"}), 0);
             EXPECT_EQ(harness.qlpcsim({"timing", "2", "1", "6000", "200"}), 0);
         }},
        {"keys", [&] { EXPECT_EQ(harness.qlpcsim({"far", "0", "2", "digits", "5"}), 0); }},
        {"closed", [&] { closed = simulator({"bus", "0", "0"}); }},
    });
    EXPECT_TRUE(contains(out, "start 0 24 1\n")) << out;
    for (int channel = 0; channel < 24; ++channel) {
        if (family.everyChannel || channel == 0 || channel == 2 || channel == 4) {
            EXPECT_TRUE(contains(out, "open " + std::to_string(channel) + " 0\n")) << channel << out;
        }
    }
    EXPECT_TRUE(contains(routed, "listener pvxxB1C1")) << routed;
    EXPECT_TRUE(contains(routed, "listens ") && !contains(routed, "listens none")) << routed;
    EXPECT_FALSE(contains(closed, "listener pvxxB1C1")) << closed;
    for (const char* expected : {"expect 0 0 2 4 13 11\n", "expect 0 0 2 4 18 24\n", "expect 0 0 2 4 18 23\n",
                                 "expect 0 0 2 4 12 24\n", "expect 0 0 2 4 12 23\n", "expect 2 0 2 4 11 0\n",
                                 "expect 2 0 2 4 2 0\n", "expect 2 0 2 4 17 53\n", "expect 4 0 2 4 13 11\n",
                                 "expect 4 0 2 4 1 0\n"})
        EXPECT_TRUE(contains(out, expected)) << expected << "\n" << out;
    EXPECT_TRUE(contains(out, "expect 0 0 2 4 16 32\n") || contains(out, "expect 0 0 2 4 16 33\n")) << out;
    EXPECT_TRUE(contains(heard, "123#")) << heard;
}

INSTANTIATE_TEST_SUITE_P(Families, HskVoiceFamilies,
                         ::testing::Values(VoiceFamily{"NEC", "Nec", true}, VoiceFamily{"LUC8400", "Lucent8400", false},
                                           VoiceFamily{"NT_M1", "Meridian1", true}, VoiceFamily{"MITEL", "Mitel", false}),
                         [](const ::testing::TestParamInfo<VoiceFamily>& info) { return std::string(info.param.name); });

// Every other PBX family on one daemon, reconfigured and rebooted between rows: the names the
// channels report, a start that settles, the ring's lamp, and what is the family's own. The
// simulated PBX gives no lamp sign after a start's on hook but NEC's (its first line key's lamp):
// the Rolm, Mitel, Lucent 8400 and Optiset channels settle when the 5-second wait runs out.
TEST_F(HskE2e, EveryFamilyStartsItsChannelsAndSeesTheRing)
{
    struct Family {
        const char* pbx;
        std::vector<std::string> boot; // besides the configured record's model
        uint32_t rolmModel;
        const char* info;
        uint8_t lampLow;
        uint8_t lampHigh;
    };
    const Family families[] = {
        {"LUC8400", {}, 0, "Lucent Definity G3 Series|8434|Lucen84", 0x0F, 0x80},
        {"NT_M1", {}, 0, "Nortel Meridian-1 PBX|2616|NorM1", 0x00, 0x10},
        {"ROLM", {"--rolm-model", "0"}, 0, "Unknown Rolm Switch|400|RLM8000", 0x4A, 0},
        {"ROLM", {}, 2, "Rolm 9751 Series (9005 and earlier)|400|RLM8000", 0x4A, 0},
        {"MITEL", {}, 0, "Mitel SX-2000S|Superset 430|MitelSX", 0x01, 0},
        {"OPTISET", {}, 0, "Siemems Hicom 300 E|Advance Plus|Optiset", 0x1D, 0x40},
        {"NEC", {}, 0, "NEC NEAX2400|Dterm Series III|NEC", 0x00, 0x10},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(std::string(family.pbx) + " " + family.info);
        ASSERT_TRUE(system.installImages(family.pbx));
        const auto configured = system.configure(family.pbx, KwxSystem::kBusSpeed, family.rolmModel);
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto booted = system.boot(family.boot);
        ASSERT_EQ(booted.code, 0) << booted.output;
        // The boards' boot took their voice-bus slots: the bus is configured again.
        const auto bus = system.startBus();
        ASSERT_EQ(bus.code, 0) << bus.output;
        const bool rolm = std::string(family.pbx) == "ROLM";
        const bool mitel = std::string(family.pbx) == "MITEL";
        // The voice device hears the family's dial tone off hook: the North American plan (13, 11), or
        // ROLM's internal dial tone 525 + 660 Hz (13, 12); Optiset's 425 Hz matches none of the templates.
        const bool optiset = std::string(family.pbx) == "OPTISET";
        const bool dialTone = !optiset;
        const std::string dialTonePacket = rolm ? "2 4 13 12" : "2 4 13 11";
        std::string script = "start\ninfo 0\nopen 0\n";
        if (dialTone)
            script += "cpdetect 0 1 0\nhook 0 0\nexpect 0 " + dialTonePacket + "\nhook 0 1\nexpect 0 1 4 9 1\n";
        script += "sync ring-" + std::to_string(&family - families) + "\n" + "expect 0 1 6 4\n";
        // The set's answer to the query comes from the board later: wait for it before the close, or the
        // channel's reader may stop first and the answer is never printed.
        if (mitel)
            script += "query 0 5 1\nexpect 0 1 4 15 1\n";
        if (rolm)
            script += "hook 0 0\nexpect 0 1 6 13\n";
        script += "close 0\nstop\nquit\n";
        const std::string out = run(script, {{"ring-" + std::to_string(&family - families), [&] {
                                                  EXPECT_EQ(harness.qlpcsim({"ring", "0", "0", "--from", "5551234"}), 0);
                                              }}});
        EXPECT_TRUE(contains(out, std::string("info 0 0 |") + family.info + "|\n")) << out;
        EXPECT_TRUE(contains(out, "open 0 0\n")) << out;
        if (dialTone) {
            EXPECT_TRUE(contains(out, "expect 0 0 " + dialTonePacket + "\n")) << out;
        }
        // The appearance's lamp, in whatever state the family rings it.
        bool lamp = false;
        for (uint8_t state = 1; state <= 7; ++state)
            lamp = lamp || contains(out, "packet 0 1 6 4 " + std::to_string(state) + " " + std::to_string(family.lampLow) +
                                             " " + std::to_string(family.lampHigh) + "\n");
        EXPECT_TRUE(lamp) << out;
        if (rolm) {
            // The set type, the integration, then the switch variant (0xF when unknown).
            const std::string model = family.rolmModel ? std::to_string(family.rolmModel) : "15";
            EXPECT_TRUE(contains(out, "expect 0 0 1 6 13 1 2 " + model + "\n")) << out;
        }
        if (mitel) {
            EXPECT_TRUE(contains(out, "query 0 0\n")) << out;
            EXPECT_TRUE(contains(out, "packet 0 1 6 14 1 ") || contains(out, "packet 0 1 4 15 1\n")) << out;
        }
        EXPECT_TRUE(contains(out, "close 0 0\nstop 0\n")) << out;
    }
}

} // namespace
} // namespace tests::e2e
