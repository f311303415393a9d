// The wave classes on the voice channels' wave devices, in the test process, against the driver
// service with a loaded KWX board and the voice software running: an 11025 Hz 16-bit WAV of 1 kHz
// played by a self-deleting wave on "Corvane Wave[pvxxB1C1]" is what pvxxB1C2, listening to
// pvxxB1C1's slot, hears and another wave records from "Corvane Wave[pvxxB1C2]".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/voice/VoiceLibrary.h"
#include "platform/wave/Riff.h"
#include "platform/wave/Wave.h"
#include "platform/wave/tests/Goertzel.h"
#include "samples/brovic/tests/WaveTestOwner.h"
#include "samples/brovic/wave/CWave.h"
#include "samples/brovic/wave/CWavePlayer.h"
#include "samples/brovic/wave/CWaveRecorder.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"

namespace brovic {
namespace {

namespace wave = platform::wave;

int deviceNamed(bool out, const std::string& name)
{
    const unsigned count = out ? wave::outDeviceCount() : wave::inDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
        wave::DeviceCaps caps;
        if ((out ? wave::outCaps(int(i), caps) : wave::inCaps(int(i), caps)) == wave::kNoError && caps.name == name)
            return int(i);
    }
    return -1;
}

TEST(BrovicWaveE2e, AWavePlayedOnOneVoiceChannelIsRecordedFromAnotherThatListens)
{
    tests::e2e::DaemonHarness harness("voice boards=4\nboard slot=0 serial=QL000100 kind=kwx\n");
    ASSERT_TRUE(harness.start());
    tests::support::KwxSystem system(harness.roots());
    ASSERT_TRUE(system.installImages());
    ASSERT_EQ(system.configure().code, 0);
    const auto voice = system.installVoice();
    ASSERT_EQ(voice.code, 0) << voice.output;

    wave::rescanDevices();
    const int out = deviceNamed(true, "Corvane Wave[pvxxB1C1]");
    const int in = deviceNamed(false, "Corvane Wave[pvxxB1C2]");
    ASSERT_GE(out, 0);
    ASSERT_GE(in, 0);
    const int c1 = pv_open("pvxxB1C1", 0);
    const int c2 = pv_open("pvxxB1C2", 0);
    ASSERT_GE(c1, 0);
    ASSERT_GE(c2, 0);
    uint32_t slot = 0;
    PV_TSINFO info{1, &slot};
    ASSERT_EQ(pv_getxmitslot(c1, &info), 0);
    ASSERT_EQ(pv_listen(c2, &info), 0);

    testing::WaveTestOwner owner;
    CWave heard(owner.owner());
    heard.setFormat(wave::pcmFormat(8000, 16));
    ASSERT_TRUE(heard.record(std::make_unique<CWaveRecorder>(owner.owner(), in), 1600, nullptr));

    // A second of 1 kHz at 11025 Hz, 16 bits, as a WAVE file.
    const std::vector<int16_t> tone = wavetest::sine(1000, 11025, 11025, 8000);
    std::vector<uint8_t> file = wave::waveFileHeader(wave::pcmFormat(11025, 16), uint32_t(tone.size() * 2));
    for (int16_t s : tone) {
        file.push_back(uint8_t(uint16_t(s)));
        file.push_back(uint8_t(uint16_t(s) >> 8));
    }
    auto* played = new CWave(owner.owner(), true);
    auto reader = wave::RiffReader::overMemory(file);
    ASSERT_TRUE(played->loadFromStream(reader));
    ASSERT_EQ(played->blocks().size(), 3u);
    ASSERT_TRUE(played->play(std::make_unique<CWavePlayer>(owner.owner(), out)));

    // The played wave goes after its last block; by then the recording holds the tone.
    ASSERT_TRUE(owner.pumpUntil([&] { return owner.owner().liveWaves() == 0; }));
    const uint64_t afterPlay = heard.numSamples();
    ASSERT_TRUE(owner.pumpUntil([&] { return heard.numSamples() >= afterPlay + 1600; }));
    heard.recorder()->close();
    std::vector<int16_t> samples;
    for (uint64_t i = 0; i < heard.numSamples(); ++i)
        samples.push_back(static_cast<int16_t>(heard.sample(i)));
    ASSERT_GE(samples.size(), 8000u);
    // In windows of 100 ms: the recording also holds what came before and after the wave, and on a
    // loaded machine the play may start late, so a level over the whole recording says little. The
    // tone is heard, 1 kHz and not 600 Hz, for at least half its second.
    constexpr size_t kWindow = 800;
    size_t heardWindows = 0;
    std::string amplitudes;
    for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        const std::vector<int16_t> window(samples.begin() + std::ptrdiff_t(at),
                                          samples.begin() + std::ptrdiff_t(at + kWindow));
        const double at1k = wavetest::toneAmplitude(window, 1000, 8000);
        const double at600 = wavetest::toneAmplitude(window, 600, 8000);
        amplitudes += std::to_string(int(at1k)) + "/" + std::to_string(int(at600)) + " ";
        if (at1k > 4000.0 && at600 < at1k / 10)
            ++heardWindows;
    }
    EXPECT_GE(heardWindows, 5u) << "1 kHz/600 Hz by window: " << amplitudes;
    pv_close(c1);
    pv_close(c2);
}

} // namespace
} // namespace brovic
