// The facade over the real library, against the driver service with the demo's two boards.

#include <gtest/gtest.h>

#include <filesystem>

#include "admin/common/KwxDevice.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"

namespace admin {
namespace {

// The steps build on one another: the harness has to run before the system is configured against
// its roots, and the load service has a state to report only after installLoadService() has
// defined it.
TEST(LibraryKwxDeviceTest, TheDemosBoardsWithTheirSerialTextsAndPorts)
{
    tests::e2e::DaemonHarness harness("board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n");
    ASSERT_TRUE(harness.start());
    tests::support::KwxSystem system(harness.roots());
    const auto configured = system.configure();
    ASSERT_EQ(configured.code, 0) << configured.output;

    LibraryKwxDevice device;
    // A fatal check, because the loop below asks for the ids 0 and 1.
    ASSERT_EQ(device.KWX_ConfigGetNumDevices(), 2u);
    EXPECT_EQ(device.KWXIF_GetNumDevices(), 2u);
    std::vector<std::pair<std::string, uint32_t>> boards;
    for (uint32_t id = 0; id < 2; ++id) {
        KWX_DevStatus status{};
        ASSERT_EQ(device.KWX_ConfigGetDevStatus(id, &status), KWX_SUCCESS);
        EXPECT_EQ(status.present, 1u);
        // The serial number must be the same through both groups of calls, KWX_Config and KWXIF.
        EXPECT_EQ(device.KWXIF_GetUniqueIdentifier(id), status.serialNumber);
        boards.emplace_back(device.KWX_SerialNumberToString(status.serialNumber), status.numberOfPorts);
    }
    EXPECT_EQ(boards, (std::vector<std::pair<std::string, uint32_t>>{{"QL000101", 16}, {"QL000202", 8}}));
    EXPECT_EQ(boardName(1, device.KWXIF_GetUniqueIdentifier(1)), "1-QL000202");
    uint32_t channel = 0;
    EXPECT_EQ(device.KWX_ConfigGetChannelMap(1, 0, &channel), KWX_SUCCESS);
    // Channels run on from board to board: board 0 has 16 ports and takes 1 to 16, so port 0 of
    // board 1 gets 17.
    EXPECT_EQ(channel, 17u);

    // The board-load service: unknown until defined, then stopped.
    uint32_t state = 99;
    EXPECT_EQ(device.KWX_GetServiceStatus(&state), KWX_WRITE_FAILED);
    // The start value 99 shows that the failed call left the output alone; a zero could not be
    // told from a state that was written.
    EXPECT_EQ(state, 99u);
    ASSERT_TRUE(system.installPrograms({"qlpcload", "qlpcloadsvc"}));
    EXPECT_TRUE(std::filesystem::exists(harness.roots().installRoot() + "/bin/qlpcload"));
    EXPECT_TRUE(std::filesystem::exists(harness.roots().installRoot() + "/lib"));
    const auto defined = system.installLoadService();
    ASSERT_EQ(defined.code, 0) << defined.output;
    EXPECT_EQ(device.KWX_GetServiceStatus(&state), KWX_SUCCESS);
    EXPECT_EQ(state, KWX_SERVICE_STOPPED);
}

} // namespace
} // namespace admin
