// The board-boot fixture in process: a board of each kind reaches the running application
// through the device requests, and a command is then echoed; a board whose self-test fails
// stops the boot at the reset.

#include <gtest/gtest.h>

#include "driver/include/TovexIoctl.h"
#include "tests/support/TempRoots.h"
#include "tests/support/boot/BoardBoot.h"

namespace tests::support {
namespace {

using namespace platform::kernel;
using namespace driver;

TEST(BoardBootTest, BothKindsBootAndEchoACommand)
{
    TempRoots roots;
    auto images = BootImages::write(roots.base() + "/images");
    ASSERT_TRUE(images);
    sim::control::BoardSpec kwx;
    kwx.frame = sim::control::kEchoFrame;
    sim::control::BoardSpec kwmr = kwx;
    kwmr.slot = 1;
    kwmr.kind = sim::images::BoardKind::Kwmr;
    InProcessBoards boards({kwx, kwmr});
    ASSERT_EQ(boards.status(), STATUS_SUCCESS);
    for (const char* name : {"\\\\.\\Tovex-0", "\\\\.\\Tovex-1"}) {
        SCOPED_TRACE(name);
        BoardBoot boot(boards.transport(), name);
        ASSERT_TRUE(boot.valid());
        ASSERT_EQ(boot.boot(*images), STATUS_SUCCESS);
        const auto state = boot.request(IOCTL_TOVEX_GET_STATE_BOARD, {}, TOVEX_BOARD_STATE::kSize);
        EXPECT_EQ(state.output[0], 3);
        const auto command = TOVEX_COMMAND{kCommandKindChannel, 2, 0x42, 3, {7, 8, 9}}.encode();
        const auto echoed = boot.request(IOCTL_TOVEX_SEND_COMMAND, command, 4 + kMaxCommandData);
        EXPECT_EQ(echoed.status, STATUS_SUCCESS);
        EXPECT_EQ(echoed.information, 4u + 3u);
    }
}

TEST(BoardBootTest, AFailingSelfTestStopsTheBootAtTheReset)
{
    TempRoots roots;
    auto images = BootImages::write(roots.base() + "/images");
    ASSERT_TRUE(images);
    sim::control::BoardSpec spec;
    spec.postCode = kInitBootFailed;
    InProcessBoards boards({spec});
    ASSERT_EQ(boards.status(), STATUS_SUCCESS);
    BoardBoot boot(boards.transport(), "\\\\.\\Tovex-0");
    EXPECT_EQ(boot.boot(*images), STATUS_UNSUCCESSFUL);
}

} // namespace
} // namespace tests::support
