// System start, the channel map and the frame every channel call shares.

#include <gmock/gmock.h>

#include <thread>

#include "api/tests/ApiFixture.h"
#include "tests/support/Process.h"

namespace api::tests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class FrameTest : public ApiTest {};

TEST_F(FrameTest, SystemStartChecksItsArguments)
{
    fake().setBoards({boardWithChannels(kSerial, 1)});
    UINT_T channels = 0;
    EXPECT_EQ(ql_sys_reset(0, nullptr, &channels), QL_BAD_MODE);
    EXPECT_EQ(ql_sys_reset(QL_SYSTEM_MODE, nullptr, nullptr), QL_BAD_PARM);
    EXPECT_EQ(channels, 0u);
    fake().setBoards({});
    EXPECT_EQ(ql_sys_reset(QL_SYSTEM_MODE, nullptr, &channels), QL_NO_BOARD);
    // The line logged for a start without boards carries the code the call returns.
    EXPECT_THAT(debugLines().back(), ::testing::EndsWith("ql_sys_reset QL_NO_BOARD"));
    UINT_T boards = 7;
    EXPECT_EQ(ql_get_drv_stat(&boards), QL_NO_BOARD);
    EXPECT_EQ(boards, 0u);
}

TEST_F(FrameTest, TheCountIncludesBoardsThatAreNotRunningAndIsWrittenAs16Bits)
{
    FakeBoard stopped = boardWithChannels(kSecondSerial, 17);
    stopped.state = KWXIF_STATE_BOOTED;
    stopped.ports = 8;
    FakeBoard unreadable = boardWithChannels(3000, 33);
    unreadable.statusReadable = false;
    fake().setBoards({boardWithChannels(kSerial, 1), stopped, unreadable});
    UINT_T channels = 0xAAAAAAAAu;
    ASSERT_EQ(ql_sys_reset(QL_SYSTEM_MODE, nullptr, &channels), QL_OK);
    EXPECT_EQ(channels, 0xAAAA0000u + 24u);
    UINT_T boards = 0xBBBBBBBBu;
    EXPECT_EQ(ql_get_drv_stat(&boards), QL_OK);
    EXPECT_EQ(boards, 0xBBBB0003u);

    // The stopped board's channels are mapped but not usable.
    EXPECT_EQ(ql_init_chan(17), QL_BAD_CHAN);
    EXPECT_EQ(ql_init_chan(16), QL_OK);
}

TEST_F(FrameTest, ABoardThatIsConfiguredButAbsentIsReportedOnce)
{
    FakeBoard absent = boardWithChannels(kSecondSerial, 17);
    absent.present = false;
    absent.state = KWXIF_STATE_UNKNOWN;
    EXPECT_EQ(start({boardWithChannels(kSerial, 1), absent}), 32u);
    EXPECT_THAT(fake().reportedEvents(), ElementsAre("2 4110 Board #000002000 can not be found in the system."));
}

TEST_F(FrameTest, ChannelChecksComeInOrder)
{
    start({boardWithChannels(kSerial, 1)});
    EXPECT_EQ(ql_press_key(0, 1), QL_BAD_CHAN);
    EXPECT_EQ(ql_press_key(513, 1), QL_BAD_CHAN);
    // The full number is checked, not its low 16 bits (65537 is not channel 1).
    ASSERT_EQ(ql_init_chan(1), QL_OK);
    EXPECT_EQ(ql_press_key(65537, 1), QL_BAD_CHAN);
    EXPECT_EQ(ql_press_key(5, 1), QL_CHAN_NOT_READY);
    // A null required pointer is refused before the channel is looked at.
    EXPECT_EQ(ql_get_pbx_type(0, nullptr), QL_BAD_PARM);
    EXPECT_EQ(ql_init_chan(17), QL_BAD_CHAN);
}

TEST_F(FrameTest, ChannelsWithoutAUsablePortAreRefused)
{
    FakeBoard board = boardWithChannels(kSerial, 1);
    board.channelMap[2] = 0;       // no channel
    board.channelMap[3] = 600;     // out of range: skipped
    board.ports = 12;              // ports 12 to 15 do not exist
    board.substate = 0x0FFF & ~(1u << 4); // port 4 may not carry a channel
    start({board});
    EXPECT_EQ(ql_init_chan(3), QL_BAD_CHAN);
    EXPECT_EQ(ql_init_chan(4), QL_BAD_CHAN);
    EXPECT_EQ(ql_init_chan(5), QL_BAD_CHAN);
    EXPECT_EQ(ql_init_chan(13), QL_BAD_CHAN);
    EXPECT_EQ(ql_init_chan(6), QL_OK);
}

TEST_F(FrameTest, ThePortMetLastOwnsADuplicatedChannel)
{
    FakeBoard second = boardWithChannels(kSecondSerial, 17);
    second.channelMap[3] = 5;
    start({boardWithChannels(kSerial, 1), second});
    ASSERT_EQ(ql_init_chan(5), QL_OK);
    fake().clearCommands();
    ASSERT_EQ(ql_press_key(5, 9), QL_OK);
    const auto sent = fake().commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].serial, kSecondSerial);
    EXPECT_EQ(sent[0].port, 3u);
}

TEST_F(FrameTest, ACommandGoesToThePortWithTheTimeOut)
{
    startAndOpen(5);
    ASSERT_EQ(ql_press_key(5, 0x1234), QL_OK);
    const auto sent = fake().commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, Path::Channel);
    EXPECT_EQ(sent[0].serial, kSerial);
    EXPECT_EQ(sent[0].port, 4u);
    EXPECT_EQ(sent[0].code, 35u);
    EXPECT_EQ(sent[0].timeoutMs, 10000u);
    EXPECT_THAT(sent[0].data, ElementsAre(0x34, 0x12));
}

TEST_F(FrameTest, DeviceInterfaceResultsAreMapped)
{
    startAndOpen(5);
    struct Case {
        uint32_t kwxif;
        uint32_t status;
        QL_RETURN_STATUS_T expected;
    };
    const Case cases[] = {
        {KWXIF_SUCCESS, QL_OK, QL_OK},
        {KWXIF_SUCCESS, QL_BAD_KEY, QL_BAD_KEY}, // the board's own answer
        {KWXIF_UNKNOWN_BOARD, QL_OK, QL_NO_BOARD},
        {KWXIF_DATA_TOO_LONG, QL_OK, QL_INVALID_REQUEST},
        {KWXIF_NO_RESOURCES, QL_OK, QL_DOS_ERROR},
        {KWXIF_REQUEST_FAILED, QL_OK, QL_CMD_ERROR},
        {KWXIF_WAIT_TIMEOUT, QL_OK, QL_CMD_ERROR},
    };
    for (const Case& c : cases) {
        fake().setResponder([&](const SentCommand&, std::span<uint8_t>, uint32_t& status) {
            status = c.status;
            return c.kwxif;
        });
        EXPECT_EQ(ql_press_key(5, 1), c.expected) << "KWXIF result " << c.kwxif;
    }
}

TEST_F(FrameTest, StartingAChannelArmsItsEventQueue)
{
    start({boardWithChannels(kSerial, 1)});
    fake().pushEvent(kSerial, 4, QL_RING_DETECTED, 0);
    ASSERT_EQ(ql_init_chan(5), QL_OK);
    const auto sent = fake().commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, Path::Board);
    EXPECT_EQ(sent[0].code, 71u);
    EXPECT_THAT(sent[0].data, ElementsAre(4, 0, 0, 0));
    EXPECT_EQ(fake().cancels(), 1);
    EXPECT_EQ(fake().queueInits(), 1);
    // The event left from before the start is gone.
    USHORT_T code = 0;
    USHORT_T data = 0;
    EXPECT_EQ(ql_get_event(5, &code, &data, 100), QL_QUEUE_EMPTY);
}

TEST_F(FrameTest, AChannelThatFailsToStartStaysClosed)
{
    start({boardWithChannels(kSerial, 1)});
    fake().setResponder([](const SentCommand&, std::span<uint8_t>, uint32_t& status) {
        status = QL_BD_FAIL;
        return KWXIF_SUCCESS;
    });
    EXPECT_EQ(ql_init_chan(5), QL_BD_FAIL);
    fake().setResponder(nullptr);
    struct Case {
        uint32_t cancel;
        uint32_t init;
        QL_RETURN_STATUS_T expected;
    };
    const Case cases[] = {
        {KWXIF_UNKNOWN_BOARD, KWXIF_SUCCESS, QL_NO_BOARD},
        {KWXIF_NO_RESOURCES, KWXIF_SUCCESS, QL_DOS_ERROR},
        {KWXIF_REQUEST_FAILED, KWXIF_SUCCESS, QL_BD_FAIL},
        {KWXIF_SUCCESS, KWXIF_REQUEST_FAILED, QL_BD_FAIL},
    };
    for (const Case& c : cases) {
        fake().setQueueResults(c.cancel, c.init);
        EXPECT_EQ(ql_init_chan(5), c.expected);
    }
    EXPECT_EQ(ql_press_key(5, 1), QL_CHAN_NOT_READY);
}

TEST_F(FrameTest, AChannelNumberOnTwoPortsIsLoggedNamingBoth)
{
    FakeBoard second = boardWithChannels(kSecondSerial, 17);
    second.channelMap[0] = 5;
    start({boardWithChannels(kSerial, 1), second});
    const std::string line =
        "sys    ql_sys_reset channel 5 is on board 0 port 4 and board 1 port 0; the latter keeps it QL_BAD_CHAN";
    EXPECT_THAT(debugLines(), ::testing::Contains(line));
    EXPECT_THAT(logFile(), ::testing::HasSubstr(line));
}

TEST_F(FrameTest, CloseAndReleaseEndTheChannelsUse)
{
    startAndOpen(5);
    ASSERT_EQ(ql_chan_release(5), QL_OK);
    EXPECT_EQ(fake().cancels(), 2);
    EXPECT_EQ(ql_press_key(5, 1), QL_OK); // a released channel stays open

    // A close the board refuses gives the board's result and closes the channel all the same.
    fake().setResponder([](const SentCommand&, std::span<uint8_t>, uint32_t& status) {
        status = QL_BD_FAIL;
        return KWXIF_SUCCESS;
    });
    EXPECT_EQ(ql_close_chan(5), QL_BD_FAIL);
    fake().setResponder(nullptr);
    EXPECT_EQ(ql_press_key(5, 1), QL_CHAN_NOT_READY);
    ASSERT_EQ(ql_init_chan(5), QL_OK);
    ASSERT_EQ(ql_close_chan(5), QL_OK);
    EXPECT_EQ(ql_press_key(5, 1), QL_CHAN_NOT_READY);
    EXPECT_EQ(ql_close_chan(5), QL_CHAN_NOT_READY);

    ASSERT_EQ(ql_init_chan(6), QL_OK);
    EXPECT_EQ(ql_sys_release(), QL_OK);
    EXPECT_EQ(ql_press_key(6, 1), QL_CHAN_NOT_READY);
}

TEST_F(FrameTest, ASecondStartNeitherWaitsForNorIsRefusedByOpenChannels)
{
    startAndOpen(5);
    std::thread waiter([] {
        USHORT_T code = 0;
        USHORT_T data = 0;
        EXPECT_EQ(ql_get_event(5, &code, &data, QL_WAIT_FOREVER), QL_STOP);
    });
    ASSERT_TRUE(::tests::support::waitUntil([&] { return fake().waiting(); }));
    UINT_T channels = 0;
    EXPECT_EQ(ql_sys_reset(QL_SYSTEM_MODE, nullptr, &channels), QL_OK);
    EXPECT_EQ(channels, 16u);
    // The new start closed every channel; the old wait ends when the port is armed anew.
    EXPECT_EQ(ql_press_key(5, 1), QL_CHAN_NOT_READY);
    EXPECT_EQ(ql_init_chan(5), QL_OK);
    waiter.join();
}

TEST_F(FrameTest, DriverVersionIsSplitIntoHalves)
{
    start({boardWithChannels(kSerial, 1)});
    fake().setDriverVersion(KWXIF_SUCCESS, 0x00040002);
    UINT_T major = 0;
    UINT_T minor = 0;
    ASSERT_EQ(ql_get_drv_ver(&major, &minor), QL_OK);
    EXPECT_EQ(major, 4u);
    EXPECT_EQ(minor, 2u);
    fake().setDriverVersion(KWXIF_REQUEST_FAILED, 0);
    EXPECT_EQ(ql_get_drv_ver(&major, &minor), QL_CMD_ERROR);
    EXPECT_EQ(major, 0xFFFFu);
    EXPECT_EQ(minor, 0xFFFFu);
    EXPECT_EQ(ql_get_drv_ver(nullptr, &minor), QL_BAD_PARM);
}

// A file carrying a version block whose FileVersion is `version`.
void writeLoader(const std::string& root, const std::string& version)
{
    std::filesystem::create_directories(root + "/bin");
    std::ofstream out(root + "/bin/qlpcload", std::ios::binary);
    const std::string block = std::string("QLPC-VERSION-BLOCK-1", 21) + std::string("\\StringFileInfo\\040904B0\\FileVersion") +
                              '\0' + version + '\0' + '\0';
    out << "not an ELF file, just bytes before the block " << block;
}

TEST_F(FrameTest, VersionInformationOfKitLoaderAndFirmware)
{
    start({boardWithChannels(kSerial, 1)});
    char sdk[QL_SDK_VERSION_SIZE];
    char loader[QL_LOADER_VERSION_SIZE];
    QL_FW_INFO info{};
    fake().setResponder([](const SentCommand& command, std::span<uint8_t> data, uint32_t& status) {
        EXPECT_EQ(command.code, 77u);
        EXPECT_EQ(command.path, Path::Board);
        EXPECT_EQ(data.size(), 68u);
        const uint8_t answer[68] = {0x78, 0x56, 0x34, 0x12, 'B', 'S', ' ', '4', '.', '2', 0};
        std::copy(std::begin(answer), std::end(answer), data.begin());
        data[64] = 7;
        data[65] = 8;
        data[66] = 9;
        status = QL_OK;
        return KWXIF_SUCCESS;
    });
    ASSERT_EQ(ql_get_ver_info(0, sdk, loader, &info), QL_OK);
    EXPECT_STREQ(sdk, "Unknown");
    EXPECT_STREQ(loader, "Unknown");
    EXPECT_EQ(info.boot_version, 0x12345678u);
    EXPECT_STREQ(info.basesys_version, "BS 4.2");
    EXPECT_EQ(info.lca_version, 7);
    EXPECT_EQ(info.host_cpld_version, 8);
    EXPECT_EQ(info.board_cpld_version, 9);

    ASSERT_TRUE(m_key.setString("SDK", std::string(300, 'S')).ok());
    writeLoader(m_roots.installRoot(), std::string(70, '4'));
    ASSERT_EQ(ql_get_ver_info(0, sdk, loader, &info), QL_OK);
    EXPECT_EQ(std::string(sdk), std::string(255, 'S'));
    EXPECT_EQ(std::string(loader), std::string(59, '4'));

    EXPECT_EQ(ql_get_ver_info(0, sdk, nullptr, &info), QL_BAD_PARM);
    EXPECT_EQ(ql_get_ver_info(5, sdk, loader, &info), QL_NO_BOARD);
}

TEST_F(FrameTest, BoardKindAndInterruptVector)
{
    FakeBoard board = boardWithChannels(kSerial, 1);
    board.productId = KWX_KIND_KWMR;
    start({board});
    KWX_DEVICE_INFO device{};
    ASSERT_EQ(kwx_get_device_info(0, &device), QL_OK);
    EXPECT_EQ(device.product_id, 0x3100u);
    EXPECT_EQ(kwx_get_device_info(1, &device), QL_NO_BOARD);
    KWX_CHANNEL_INFO channel{};
    EXPECT_EQ(kwx_get_channel_info(5, &channel), QL_CHAN_NOT_READY);
    ASSERT_EQ(ql_init_chan(5), QL_OK);
    ASSERT_EQ(kwx_get_channel_info(5, &channel), QL_OK);
    EXPECT_EQ(channel.product_id, 0x3100u);
    EXPECT_EQ(kwx_get_channel_info(5, nullptr), QL_BAD_PARM);
    UINT_T vector = 9;
    EXPECT_EQ(ql_get_int_vec(&vector), QL_OK);
    EXPECT_EQ(vector, 0u);
}

} // namespace
} // namespace api::tests
