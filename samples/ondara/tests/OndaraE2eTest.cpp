// Ondara's window in the test process on the driver service with the demo's boards (a 16-port KWX
// board, an 8-port KWMR board) and the voice software running, its audio going to the WAV-file
// sink: the ports found and routed as the bus shows them, a set's hook and voice, a far party's
// tone played from the PBX bearer and the set's voice from the SET bearer, a ringing port's
// display, Done, and a start that runs out of voice devices.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "api/qlpcapi.h"
#include "platform/debugout/CapturedOutput.h"
#include "platform/ui/testing/Harness.h"
#include "platform/wave/Wave.h"
#include "platform/wave/WaveSink.h"
#include "platform/wave/tests/Goertzel.h"
#include "samples/ondara/AudioBinding.h"
#include "samples/ondara/OndaraDialog.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Process.h"
#include "tests/support/boot/KwxSystem.h"

namespace ondara {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;
using tests::support::program;
using namespace std::chrono_literals;

constexpr const char* kDemoBoards = "board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n";
constexpr auto kStateDeadline = 10s;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Wav {
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    uint32_t dataSize = 0; // as the header says: final once the sink closed the file
    size_t fileSize = 0;
    std::vector<int16_t> samples;
};

// A WAVE file's format and 16-bit samples, walking its chunks.
Wav readWav(const std::string& path)
{
    Wav wav;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    wav.fileSize = bytes.size();
    const auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | uint32_t(u16(at + 2)) << 16); };
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF")
        return wav;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + long(at), bytes.begin() + long(at) + 4);
        const uint32_t size = u32(at + 4);
        if (id == "fmt " && at + 24 <= bytes.size()) {
            wav.tag = u16(at + 8);
            wav.channels = u16(at + 10);
            wav.rate = u32(at + 12);
            wav.bits = u16(at + 22);
        } else if (id == "data") {
            wav.dataSize = size;
            for (size_t i = at + 8; i + 1 < bytes.size() && i + 1 < at + 8 + size; i += 2)
                wav.samples.push_back(static_cast<int16_t>(u16(i)));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

std::set<std::string> sinkFiles()
{
    std::set<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::wave::sinkFolder(), error))
        files.insert(entry.path().string());
    return files;
}

// The one WAV the sink began since `before`.
std::string newSinkFile(const std::set<std::string>& before)
{
    for (const auto& file : sinkFiles())
        if (!before.count(file))
            return file;
    return {};
}

struct System {
    tests::e2e::DaemonHarness daemon;
    tests::support::KwxSystem system{daemon.roots()};

    explicit System(const std::string& boards) : daemon(boards) {}
    bool start()
    {
        if (!daemon.start() || !system.installImages())
            return false;
        const auto configured = system.configure();
        EXPECT_EQ(configured.code, 0) << configured.output;
        const auto voice = system.installVoice();
        EXPECT_EQ(voice.code, 0) << voice.output;
        // The voice channels' wave devices are there from the wave system's next scan.
        ::setenv("QLPC_WAVE", "sink", 1);
        platform::wave::rescanDevices();
        return configured.code == 0 && voice.code == 0;
    }
    std::string sim(const std::vector<std::string>& arguments) const
    {
        return tests::support::run(program("qlpcsim"), arguments, daemon.clientOptions()).output;
    }
    void simOk(const std::vector<std::string>& arguments) const
    {
        const auto ran = tests::support::run(program("qlpcsim"), arguments, daemon.clientOptions());
        EXPECT_EQ(ran.code, 0) << ran.output;
    }
};

struct Window {
    GuiHarness harness;
    samples::VoiceLibraries libraries;
    AudioXfer transfer;
    platform::debugout::CapturedOutput debug;
    OndaraDialog dialog{harness.services(), libraries.calls(), audioCalls(transfer)};
    WindowDriver d{&dialog};

    Window() { platform::ui::setApplicationTitle("Ondara"); }
    ~Window()
    {
        if (dialog.monitor().monitorsLeft())
            dialog.monitor().Done();
    }
    QStringList events() const
    {
        QStringList lines;
        auto* list = d.find<QListWidget>(OndaraDialog::kEvents);
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
    bool listed(const QString& line) const
    {
        return WindowDriver::waitUntil([&] { return events().contains(line); }, kStateDeadline);
    }
};

TEST(OndaraE2e, MonitorsTheKwmrPortsAndPlaysTheirBearersOnTheDemosBoards)
{
    System s(kDemoBoards);
    ASSERT_TRUE(s.start());
    Window w;
    ASSERT_EQ(w.libraries.boundCount(), 10);

    // 5. Rows 0-7 hold channels 17-24; both bearers of port 0 are heard by their voice devices.
    ASSERT_TRUE(w.dialog.start());
    w.dialog.show();
    w.harness.messages.verify(); // the KWX channels are skipped without a box
    Monitor& monitor = w.dialog.monitor();
    ASSERT_EQ(monitor.portCount(), 8);
    for (int k = 0; k < kRows; ++k) {
        SCOPED_TRACE(k);
        const bool used = k < 8;
        EXPECT_EQ(monitor.port(k).channel, used ? 17 + k : -1);
        EXPECT_EQ(w.d.enabled(OndaraDialog::radioId(2 * k)), used);
        EXPECT_EQ(w.d.text(OndaraDialog::hookLabelId(k)), used ? "On" : "Off");
        EXPECT_EQ(w.d.text(OndaraDialog::voiceLabelId(k)), "Inactive");
    }
    const std::string bus = s.sim({"bus", "1", "0"});
    EXPECT_TRUE(contains(bus, "bearer 0 transmits 16 listens none\n  listener pvxxB1C1\n")) << bus;
    EXPECT_TRUE(contains(bus, "listener pvxxB3C1\n")) << bus;
    auto* output = w.d.find<QComboBox>(OndaraDialog::kOutput);
    ASSERT_GE(output->count(), 1);
    EXPECT_EQ(output->itemText(0), "Wave File Sink");
    EXPECT_EQ(output->currentIndex(), 0);
    w.harness.screenshot(&w.dialog, "start");

    // 6. The set's hook and voice on port 0.
    s.simOk({"phone", "1", "0", "handset-off"});
    ASSERT_TRUE(w.listed("KWX_PHONE_HOOK_OFF event: chan = 17")) << w.events().join("\n").toStdString();
    s.simOk({"phone", "1", "0", "voice-on"});
    ASSERT_TRUE(w.listed("KWX_VOICE_ACTIVE event: chan = 17")) << w.events().join("\n").toStdString();
    EXPECT_EQ(w.d.text(OndaraDialog::hookLabelId(0)), "Off");
    EXPECT_EQ(w.d.text(OndaraDialog::voiceLabelId(0)), "Active");
    w.harness.screenshot(&w.dialog, "hook-and-voice");
    s.simOk({"phone", "1", "0", "voice-off"});
    s.simOk({"phone", "1", "0", "handset-on"});
    ASSERT_TRUE(w.listed("KWX_PHONE_HOOK_ON event: chan = 17"));

    // 7. A call on port 0 whose far party plays 1000 Hz, heard from the PBX bearer.
    s.simOk({"ring", "1", "0", "--from", "5551111"});
    // The port's PBX side answers (the monitor's channel is this process's).
    ASSERT_EQ(ql_seize_line(17, 0), QL_OK);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return contains(s.sim({"calls", "1", "0"}), "active"); }, kStateDeadline))
        << s.sim({"calls", "1", "0"});
    s.simOk({"far", "1", "0", "tone", "1000", "60000", "0"});
    auto before = sinkFiles();
    w.d.click(OndaraDialog::kStart);
    ASSERT_TRUE(monitor.playing());
    EXPECT_FALSE(w.d.enabled(OndaraDialog::kStart));
    EXPECT_TRUE(w.d.enabled(OndaraDialog::kStop));
    std::string played;
    ASSERT_TRUE(WindowDriver::waitUntil(
        [&] {
            played = newSinkFile(before);
            return !played.empty() && std::filesystem::file_size(played) > 44 + 2 * 8000 + 2 * 4096;
        },
        kStateDeadline));
    w.harness.screenshot(&w.dialog, "playing-pbx");
    w.d.click(OndaraDialog::kStop);
    Wav pbx = readWav(played);
    EXPECT_EQ(pbx.tag, 1);
    EXPECT_EQ(pbx.channels, 1);
    EXPECT_EQ(pbx.rate, 8000u);
    EXPECT_EQ(pbx.bits, 16);
    EXPECT_EQ(pbx.dataSize + 44, pbx.fileSize); // closed: the header has its final sizes
    ASSERT_GE(pbx.samples.size(), 8000u);
    for (int16_t sample : pbx.samples)
        ASSERT_LE(std::abs(int(sample)), 8031);
    // The last second: the tone, well above any other frequency.
    const size_t from = pbx.samples.size() - 8000;
    const double at1000 = wavetest::toneAmplitude(pbx.samples, 1000, 8000, from);
    const double at600 = wavetest::toneAmplitude(pbx.samples, 600, 8000, from);
    EXPECT_GT(at1000, 300.0) << at600;
    EXPECT_LT(at600, at1000 / 10) << at1000;

    // The SET bearer with the set picked up and its voice on; the set's hook-on stops the transfer.
    s.simOk({"phone", "1", "0", "handset-off"});
    s.simOk({"phone", "1", "0", "voice-on"});
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return w.d.text(OndaraDialog::voiceLabelId(0)) == "Active"; },
                                        kStateDeadline));
    w.d.click(OndaraDialog::radioId(1));
    before = sinkFiles();
    w.d.click(OndaraDialog::kStart);
    ASSERT_TRUE(monitor.playing());
    ASSERT_TRUE(WindowDriver::waitUntil(
        [&] {
            played = newSinkFile(before);
            return !played.empty() && std::filesystem::file_size(played) > 44 + 2 * 8000 + 2 * 4096;
        },
        kStateDeadline));
    s.simOk({"phone", "1", "0", "handset-on"});
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return w.d.enabled(OndaraDialog::kStart); }, kStateDeadline));
    EXPECT_FALSE(w.d.enabled(OndaraDialog::kStop));
    EXPECT_FALSE(monitor.playing());
    const Wav set = readWav(played);
    EXPECT_EQ(set.dataSize + 44, set.fileSize);
    int loudest = 0;
    for (int16_t sample : set.samples)
        loudest = std::max(loudest, std::abs(int(sample)));
    EXPECT_GT(loudest, 200);
    w.harness.screenshot(&w.dialog, "stopped-by-hook-on");
    s.simOk({"phone", "1", "0", "voice-off"});

    // 8. A ring on port 1: the stable display is the set's two rows of 40 characters (a row the
    // set does not list is blank).
    s.simOk({"ring", "1", "1", "--from", "5552222"});
    ASSERT_TRUE(w.listed("QL_DISP_STABLE event: chan = 18")) << w.events().join("\n").toStdString();
    const std::string shown = s.sim({"set", "1", "1"});
    std::string rows;
    for (int row = 0; row < 2; ++row) {
        const std::string prefix = "display " + std::to_string(row) + " \"";
        std::string text;
        if (const size_t at = shown.find(prefix); at != std::string::npos)
            text = shown.substr(at + prefix.size(), shown.find("\"\n", at + prefix.size()) - at - prefix.size());
        text.resize(QL_DISPLAY_COLUMNS, ' ');
        rows += text;
    }
    EXPECT_TRUE(contains(rows, "5552222")) << shown;
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return w.d.text(OndaraDialog::kDisplay).toStdString() == rows; },
                                        kStateDeadline))
        << w.d.text(OndaraDialog::kDisplay).toStdString() << " / " << rows;
    w.harness.screenshot(&w.dialog, "display");

    // 9. Done: every monitor ends (within its event wait), then the system is released.
    const auto pressed = std::chrono::steady_clock::now();
    w.d.click(OndaraDialog::kDone);
    const auto took = std::chrono::steady_clock::now() - pressed;
    EXPECT_EQ(w.dialog.result(), 1);
    EXPECT_EQ(monitor.monitorsLeft(), 0u);
    EXPECT_LT(took, kEndWait) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    std::cout << "Done took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    const std::string traced = w.debug.joined();
    for (int channel = 17; channel <= 24; ++channel)
        EXPECT_TRUE(contains(traced, "callControlMain: port monitor " + std::to_string(channel) + " ended\n"))
            << channel;
}

TEST(OndaraE2e, WithThreeVoiceBoardsTheStartFailsOnRowFoursSetBearerAndEndsCleanly)
{
    System s(std::string("voice boards=3\n") + kDemoBoards);
    ASSERT_TRUE(s.start());
    Window w;
    w.harness.messages.expect("Ondara", platform::ui::Answer::Ok,
                              "SCBus Route Failed: check driver status.\nDevice: pvxxB4C1  Port: 21  BearerChan: Set");
    EXPECT_FALSE(w.dialog.start());
    w.harness.messages.verify();
    EXPECT_EQ(w.dialog.exec(), 0);
    EXPECT_EQ(w.dialog.monitor().monitorsLeft(), 0u);
    const std::string traced = w.debug.joined();
    for (int channel = 17; channel <= 20; ++channel)
        EXPECT_TRUE(contains(traced, "callControlMain: port monitor " + std::to_string(channel) + " ended\n"))
            << channel;
    EXPECT_FALSE(contains(traced, "port monitor 21 started"));
}

} // namespace
} // namespace ondara
