// Audio through the driver service: a privileged peer sets a channel's formats over the device
// socket, plays a tone and reads it back through the simulated board's loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "driver/include/TovexIoctl.h"
#include "platform/base/ByteWriter.h"
#include "platform/device/Overlapped.h"
#include "platform/device/SocketTransport.h"
#include "platform/kernel/Status.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/BoardBoot.h"

namespace tests::e2e {
namespace {

using namespace platform::kernel;
using namespace driver;
using platform::device::Overlapped;

constexpr uint32_t kChannel = 2;
constexpr uint32_t kFormatMuLaw = 0;
constexpr size_t kToneSamples = 480;
constexpr uint32_t kReadSamples = 160;
constexpr int kReads = 16;
// Played before the tone: the reads, queued just after the write, are sure to start before it.
constexpr size_t kLeadSamples = 800;
constexpr uint32_t kWaitMs = 10'000;
constexpr uint8_t kMuLawSilence = 0x7F;

std::vector<uint8_t> words(std::initializer_list<uint32_t> values)
{
    platform::base::ByteWriter out;
    for (uint32_t value : values)
        out.u32(value);
    return out.take();
}

TEST(DaemonAudioTest, APrivilegedPeerPlaysAToneAndReadsItBackThroughTheLoopback)
{
    DaemonHarness harness("board slot=0 audio=loopback\n");
    ASSERT_TRUE(harness.start());
    auto images = support::BootImages::write(harness.roots().base() + "/images");
    ASSERT_TRUE(images);
    platform::device::SocketTransport transport;
    support::BoardBoot boot(transport, "\\\\.\\Tovex-0");
    ASSERT_TRUE(boot.valid());
    ASSERT_EQ(boot.boot(*images), STATUS_SUCCESS);
    const auto handle = boot.handle();

    for (uint32_t code : {IOCTL_TOVEX_SET_PLAY_FORMAT, IOCTL_TOVEX_SET_RECORD_FORMAT}) {
        Overlapped format;
        ASSERT_TRUE(transport.internalIoctl(handle, code, words({kChannel, kFormatMuLaw}), 0, format).ok());
        ASSERT_TRUE(format.wait(kWaitMs));
        ASSERT_EQ(format.ntStatus(), STATUS_SUCCESS);
    }
    // A tone of distinct samples (no sample is the codec's silence), so where it lands is plain.
    std::vector<uint8_t> tone(kToneSamples);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<uint8_t>(0x10 + (i % 0x60));
    std::vector<uint8_t> played(kLeadSamples + tone.size(), kMuLawSilence);
    std::copy(tone.begin(), tone.end(), played.begin() + kLeadSamples);
    Overlapped playing;
    ASSERT_TRUE(transport.write(handle, kChannel, played, playing).ok());
    std::vector<std::unique_ptr<Overlapped>> reads;
    for (int i = 0; i < kReads; ++i) {
        reads.push_back(std::make_unique<Overlapped>());
        ASSERT_TRUE(transport.read(handle, kChannel, kReadSamples, *reads.back()).ok());
    }
    ASSERT_TRUE(playing.wait(kWaitMs));
    EXPECT_EQ(playing.ntStatus(), STATUS_SUCCESS);
    EXPECT_EQ(playing.information(), played.size());

    std::vector<uint8_t> recorded;
    for (auto& read : reads) {
        ASSERT_TRUE(read->wait(kWaitMs));
        ASSERT_EQ(read->ntStatus(), STATUS_SUCCESS);
        recorded.insert(recorded.end(), read->output().begin(), read->output().end());
    }
    const auto found = std::search(recorded.begin(), recorded.end(), tone.begin(), tone.end());
    ASSERT_NE(found, recorded.end()) << "the tone did not come back";
    EXPECT_TRUE(std::all_of(recorded.begin(), found, [](uint8_t b) { return b == kMuLawSilence; }));
    EXPECT_TRUE(harness.stop());
}

} // namespace
} // namespace tests::e2e
