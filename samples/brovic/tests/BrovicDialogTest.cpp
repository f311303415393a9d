// Brovic's window offscreen over scripted line functions and W0's in-memory wave devices: the
// start, Open Line with Play Wave enabled, Play Wave cancelled and then played to its end.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ui/testing/Harness.h"
#include "platform/wave/FakeWave.h"
#include "platform/wave/Riff.h"
#include "samples/brovic/BrovicDialog.h"
#include "samples/brovic/tests/ScriptedTapi.h"

namespace brovic {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

TEST(BrovicDialogTest, PlayWaveFromTheWindow)
{
    ::setenv("QLPC_WAVE", "fake", 1);
    platform::wave::fake::configure({4, 1});
    GuiHarness harness;
    auto tapi = std::make_unique<testing::ScriptedTapi>();
    tapi->devices = 2;
    tapi->names = {{0, "Quillan 2000 (0)"}, {1, "Quillan 2000 (1)"}};
    // This 3 and the one in takePlayed(3) below must agree: the wave id of the line decides which
    // in-memory device receives the samples.
    tapi->waveId = testing::ScriptedTapi::binaryWaveId(3);
    BrovicDialog dialog(harness.services(), std::move(tapi));
    ASSERT_TRUE(dialog.start());
    dialog.show();
    WindowDriver d(&dialog);
    EXPECT_FALSE(d.enabled(BrovicDialog::kPlayWave));
    EXPECT_FALSE(d.visible(BrovicDialog::kSetMwi));
    d.click(BrovicDialog::kOpen);
    EXPECT_EQ(d.text(BrovicDialog::kOpen), "Close Line");
    ASSERT_TRUE(d.enabled(BrovicDialog::kPlayWave));
    harness.screenshot(&dialog, "open");

    // An expected answer of nullopt is the file box being cancelled; verify() then checks that the
    // click did ask for a file.
    harness.files.expectOpen(std::nullopt);
    d.click(BrovicDialog::kPlayWave);
    harness.files.verify();

    const std::string path = ::testing::TempDir() + "/brovic-dialog.wav";
    std::vector<uint8_t> audio(5000, 0x40);
    // One byte a sample at 11025 Hz makes 5000 bytes last about 0.45 seconds. The length in the
    // header has to equal the size of `audio`.
    auto file = platform::wave::waveFileHeader(platform::wave::pcmFormat(11025, 8), 5000);
    file.insert(file.end(), audio.begin(), audio.end());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(fd);
    harness.files.expectOpen(path);
    d.click(BrovicDialog::kPlayWave);
    harness.files.verify();
    std::vector<uint8_t> played;
    // The samples arrive in pieces while the loop runs, so each poll appends what it takes. The
    // wait ends at 5000 bytes or more, and the comparison after it fails on a surplus byte as well
    // as on a wrong one.
    ASSERT_TRUE(WindowDriver::waitUntil([&] {
        auto more = platform::wave::fake::takePlayed(3);
        played.insert(played.end(), more.begin(), more.end());
        return played.size() >= audio.size();
    }));
    EXPECT_EQ(played, audio);
    // The same button closes the line again, which must disable Play Wave.
    d.click(BrovicDialog::kOpen);
    EXPECT_FALSE(d.enabled(BrovicDialog::kPlayWave));
    std::remove(path.c_str());
    // The wave configuration and the environment variable outlive this test, so both are changed
    // back for whatever runs next in the process.
    platform::wave::fake::configure({1, 1});
    ::unsetenv("QLPC_WAVE");
}

} // namespace
} // namespace brovic
