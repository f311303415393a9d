// The scripted device-interface library keeps the library's own answers, so the programs'
// tests see what the real library would give them.

#include <gtest/gtest.h>

#include <thread>

#include "admin/common/testing/FakeKwxDevice.h"

namespace admin::testing {
namespace {

// Sets up logical board 0 with 16 ports and board 1 with 8, so 24 channels exist. Board 0 uses
// channels 1 to 16, which leaves 17 to 24 valid but unassigned.
void addTwoBoards(FakeKwxDevice& device)
{
    FakeBoard first;
    // The low byte 0x65 is 101, the number at the end of the serial text; 0xCA in the second board
    // is 202.
    first.serial = 0x22C00065; // QL000101
    first.ports = 16;
    for (uint32_t p = 0; p < 16; ++p)
        first.map[p] = p + 1;
    // Only port 0 gets an answer, so the other ports act as if the command had failed.
    first.portStatus[0] = 1;
    FakeBoard second;
    second.serial = 0x22C000CA; // QL000202
    second.ports = 8;
    second.unit = 1;
    second.kind = KWX_KIND_KWMR;
    // The absent board still counts as a device and still adds its 8 ports to the channel limit.
    second.present = false;
    device.addBoard(first);
    device.addBoard(second);
}

TEST(FakeKwxDeviceTest, ConfigurationAnswersFollowTheLibrary)
{
    FakeKwxDevice device;
    addTwoBoards(device);
    EXPECT_EQ(device.KWX_ConfigGetNumDevices(), 2u);
    EXPECT_EQ(device.KWX_SerialNumberToString(device.KWXIF_GetUniqueIdentifier(1)), "QL000202");
    EXPECT_EQ(device.KWXIF_GetUniqueIdentifier(2), KWXIF_NONE);

    KWX_DevStatus status{};
    EXPECT_EQ(device.KWX_ConfigGetDevStatus(1, &status), KWX_SUCCESS);
    EXPECT_EQ(status.unitNumber, KWXIF_NONE); // not present
    EXPECT_EQ(device.KWX_ConfigGetDevStatus(2, &status), KWX_NO_SUCH_BOARD);

    // Each bad record is one above the limit in a single field, so each range test is exercised by
    // itself.
    const KWX_DevConfig badTiming{3, 0}, badTermination{0, 2}, good{1, 1};
    EXPECT_EQ(device.KWX_ConfigSetDevCfg(0, &badTiming), KWX_OUT_OF_RANGE);
    EXPECT_EQ(device.KWX_ConfigSetDevCfg(0, &badTermination), KWX_OUT_OF_RANGE);
    // Needs the good record: with a bad one the range check would answer before the board lookup.
    EXPECT_EQ(device.KWX_ConfigSetDevCfg(5, &good), KWX_NO_SUCH_BOARD);
    EXPECT_EQ(device.KWX_ConfigSetDevCfg(0, &good), KWX_SUCCESS);

    // 99 is a marker that shows whether a refused call wrote to the output.
    uint32_t channel = 99;
    EXPECT_EQ(device.KWX_ConfigGetChannelMap(1, 8, &channel), KWX_OUT_OF_RANGE);
    EXPECT_EQ(channel, 99u);
    EXPECT_EQ(device.KWX_ConfigSetChannelMap(1, 0, 25), KWX_CHANNEL_NOT_FOUND); // 24 ports in all
    // Channel 17 is valid, so the refusal comes from port 8, the first one past the board's 0 to
    // 7.
    EXPECT_EQ(device.KWX_ConfigSetChannelMap(1, 8, 17), KWX_WRITE_FAILED);
    EXPECT_EQ(device.KWX_ConfigSetChannelMap(1, 0, 17), KWX_SUCCESS);
    uint32_t owner = 0, port = 0;
    EXPECT_EQ(device.KWX_ConfigGetChannelOwner(17, &owner, &port), KWX_SUCCESS);
    EXPECT_EQ(owner, 1u);
    // 24 is within the limit, but no port has been given it.
    EXPECT_EQ(device.KWX_ConfigGetChannelOwner(24, &owner, &port), KWX_CHANNEL_NOT_FOUND);

    uint32_t portStatus = 0;
    EXPECT_EQ(device.KWX_ConfigGetPortStatus(0, 0, &portStatus), KWX_SUCCESS);
    EXPECT_EQ(portStatus, 1u);
    // The same code as for an absent board, but this path also overwrites the status, which the
    // next check relies on.
    EXPECT_EQ(device.KWX_ConfigGetPortStatus(0, 1, &portStatus), KWX_NO_SUCH_BOARD); // failed command
    EXPECT_EQ(portStatus, KWXIF_NONE);
    EXPECT_EQ(device.KWX_ConfigGetPortStatus(1, 0, &portStatus), KWX_NO_SUCH_BOARD); // not present

    KWX_DevVersion version{};
    EXPECT_EQ(device.KWX_ConfigGetDevVersion(1, &version), KWX_WRITE_FAILED);
    EXPECT_EQ(device.KWX_ConfigGetDevVersion(0, &version), KWX_SUCCESS);
    EXPECT_EQ(version.boardKind, KWX_KIND_KWX);

    // Moving a board takes the others along; removing one closes the gap.
    EXPECT_EQ(device.KWX_ConfigSetDevId(0x22C000CA, 2), KWX_OUT_OF_RANGE);
    // The order is now QL000202, QL000101; removing the first then brings QL000101 back to number
    // 0.
    EXPECT_EQ(device.KWX_ConfigSetDevId(0x22C000CA, 0), KWX_SUCCESS);
    EXPECT_EQ(device.KWXIF_GetUniqueIdentifier(0), 0x22C000CAu);
    EXPECT_EQ(device.KWX_ConfigRemoveDevice(0x22C000CA), KWX_SUCCESS);
    EXPECT_EQ(device.KWX_ConfigGetNumDevices(), 1u);
    // A second removal finds no such serial, so it is an error and not a silent success.
    EXPECT_EQ(device.KWX_ConfigRemoveDevice(0x22C000CA), KWX_NO_SUCH_BOARD);
}

TEST(FakeKwxDeviceTest, TheSystemRecordIsCheckedAndAFailedStoreWriteIsReported)
{
    FakeKwxDevice device;
    KWX_SystemConfig config{};
    ASSERT_EQ(device.KWX_ConfigGetSystem(&config), KWX_SUCCESS);
    // Covers both ends of the PBX range, the gap at 3, and one value too high for each of the
    // other fields.
    const struct {
        uint32_t pbx, bus, speed, pcm;
        uint32_t result;
    } cases[] = {
        {1, 1, 0, 0, KWX_SUCCESS}, {3, 1, 0, 0, KWX_OUT_OF_RANGE}, {9, 1, 0, 0, KWX_OUT_OF_RANGE},
        {8, 2, 2, 1, KWX_SUCCESS}, {4, 3, 0, 0, KWX_OUT_OF_RANGE}, {4, 1, 3, 0, KWX_OUT_OF_RANGE},
        {4, 1, 1, 2, KWX_OUT_OF_RANGE},
    };
    for (const auto& c : cases) {
        // Starts from the record read at the beginning, not from the last one stored, so the cases
        // do not depend on each other.
        KWX_SystemConfig next = config;
        next.pbxType = c.pbx;
        next.busType = c.bus;
        next.busSpeed = c.speed;
        next.pcmTranslation = c.pcm;
        EXPECT_EQ(device.KWX_ConfigSetSystem(&next), c.result) << c.pbx << " " << c.bus << " " << c.speed << " " << c.pcm;
    }
    // The fourth case was the last one accepted; the three refused after it must have left the
    // record alone.
    EXPECT_EQ(device.system().pbxType, 8u);
    device.setStoreWritesFail(true);
    // This record passes the value checks, so the call gets as far as the store write and fails
    // there.
    config.pbxType = 4;
    EXPECT_EQ(device.KWX_ConfigSetSystem(&config), KWX_WRITE_FAILED);
    EXPECT_EQ(device.system().pbxType, 8u);
}

TEST(FakeKwxDeviceTest, TheServiceStartsThroughStartPendingAndCanBeUnavailable)
{
    FakeKwxDevice device;
    FakeService service;
    service.startPolls = 2;
    device.setService(service);
    uint32_t state = 99;
    EXPECT_EQ(device.KWX_GetServiceStatus(&state), KWX_SUCCESS);
    EXPECT_EQ(state, KWX_SERVICE_STOPPED);
    EXPECT_EQ(device.KWX_StartService(), KWX_SUCCESS);
    std::vector<uint32_t> states;
    // Two pending reads use up startPolls, and the third shows the outcome.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(device.KWX_GetServiceStatus(&state), KWX_SUCCESS);
        states.push_back(state);
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{KWX_SERVICE_START_PENDING, KWX_SERVICE_START_PENDING, KWX_SERVICE_RUNNING}));
    EXPECT_EQ(device.KWX_StopService(), KWX_SUCCESS);
    EXPECT_EQ(device.KWX_GetServiceStatus(&state), KWX_SUCCESS);
    EXPECT_EQ(state, KWX_SERVICE_STOPPED);

    // The local script still has its other settings; setService() replaces the device's whole
    // service state with it.
    service.state = FakeService::State::Unavailable;
    device.setService(service);
    state = 99;
    EXPECT_EQ(device.KWX_GetServiceStatus(&state), KWX_WRITE_FAILED);
    EXPECT_EQ(state, 99u);
    EXPECT_EQ(device.KWX_StartService(), KWX_WRITE_FAILED);
}

TEST(FakeKwxDeviceTest, BoardMemoryTracesAndSelfTests)
{
    FakeKwxDevice device;
    addTwoBoards(device);
    const uint32_t serial = device.KWXIF_GetUniqueIdentifier(0);
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(device.KWXIF_DebugMem(serial, KWXIF_MEM_WRITE_DRAM, 0x100, bytes, 4), KWXIF_SUCCESS);
    uint8_t back[4] = {};
    EXPECT_EQ(device.KWXIF_DebugMem(serial, KWXIF_MEM_READ_DRAM, 0x100, back, 4), KWXIF_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(bytes, bytes + 4));
    // 7 matches none of the three supported operations, so the code is refused before the address
    // is looked at.
    EXPECT_EQ(device.KWXIF_DebugMem(serial, 7, 0, back, 4), KWXIF_FILE_OR_SELECTOR);
    // Address plus length would wrap round to 2 in 32 bits, so this fails only if the sum is made
    // in a wider type.
    EXPECT_EQ(device.KWXIF_DebugMem(serial, KWXIF_MEM_READ_FLASH, 0xFFFFFFFE, back, 4), KWXIF_REQUEST_FAILED);

    device.pushTrace(serial, {7, std::vector<uint8_t>(120, 0xAB)});
    uint8_t trace[KWXIF_TRACE_DATA_SIZE] = {};
    // Less room than the record needs: bytes 0 to 9 are filled, byte 10 must stay zero, and the
    // full 120 comes back as the length.
    uint32_t length = 10;
    EXPECT_EQ(device.KWXIF_GetTraceEvent(serial, trace, &length, 0), KWXIF_SUCCESS);
    EXPECT_EQ(length, 120u);
    EXPECT_EQ(trace[9], 0xAB);
    EXPECT_EQ(trace[10], 0);
    // The single record was taken by the call before, so this one waits its millisecond and gives
    // up.
    EXPECT_EQ(device.KWXIF_GetTraceEvent(serial, trace, &length, 1), KWXIF_WAIT_TIMEOUT);

    device.updateBoard(0, [](FakeBoard& b) {
        b.resetResult = KWXIF_SELF_TEST_FAILED;
        b.resetData1 = 0x12;
        b.resetData2 = 0x34;
    });
    // Starting from 9 shows that the calls really write zeros and do not just leave the words
    // alone.
    uint32_t d1 = 9, d2 = 9;
    EXPECT_EQ(device.KWXIF_Reset(serial, KWXIF_RESET_SELF_TEST, &d1, &d2), KWXIF_SELF_TEST_FAILED);
    EXPECT_EQ(d1, 0x12u);
    EXPECT_EQ(device.KWXIF_RunPOST(serial, &d1, &d2), KWXIF_SUCCESS);
    EXPECT_EQ(d1, 0u); // passed
    device.updateBoard(0, [](FakeBoard& b) {
        b.postData1 = 0x200;
        b.postData2 = 7;
    });
    // The result stays KWXIF_SUCCESS although the self-test now reports a failure; only the data
    // words tell the two cases apart.
    EXPECT_EQ(device.KWXIF_RunPOST(serial, &d1, &d2), KWXIF_SUCCESS);
    EXPECT_EQ(d1, 0x200u);
    EXPECT_EQ(d2, 7u);
    EXPECT_EQ(device.KWXIF_RunPOST(0x1234, &d1, &d2), KWXIF_UNKNOWN_BOARD);
    // An unknown serial still clears the words, so 0x200 from the previous call does not linger.
    EXPECT_EQ(d1, 0u);
}

TEST(FakeKwxDeviceTest, ABlockedCallWaitsUntilReleasedAndEveryCallIsLogged)
{
    FakeKwxDevice device;
    addTwoBoards(device);
    device.block("KWX_StopService");
    uint32_t result = 0;
    std::jthread worker([&] { result = device.KWX_StopService(); });
    // Waiting until the worker is held also fixes the log order, since its call is logged before
    // this thread makes its own.
    ASSERT_TRUE(device.waitBlocked("KWX_StopService", 1, std::chrono::seconds(10)));
    // Other calls go on meanwhile.
    EXPECT_EQ(device.KWXIF_GetNumDevices(), 2u);
    device.release("KWX_StopService");
    // The join must come before result is read, as the worker writes it without any lock.
    worker.join();
    EXPECT_EQ(result, KWX_SUCCESS);
    const auto calls = device.calls();
    // Only device calls are logged; block(), release(), waitBlocked() and the board set-up leave
    // no entry, and the held call appears once.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "KWX_StopService()");
    EXPECT_EQ(calls[1], "KWXIF_GetNumDevices()");
}

TEST(AdminNamesTest, BoardNamesAndResultTexts)
{
    EXPECT_EQ(serialText(0x22C000CA), "QL000202");
    EXPECT_EQ(boardName(1, 0x22C000CA), "1-QL000202");
    EXPECT_EQ(boardName(12, 0x22C00065), "12-QL000101");
    const std::string text = resultText("KWX_ConfigSetSystem", KWX_OUT_OF_RANGE);
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(text.rfind("KWX_ConfigSetSystem: ", 0), 0u) << text;
    // Asks for more than two characters after the prefix, without tying the test to the wording.
    EXPECT_GT(text.size(), std::string("KWX_ConfigSetSystem: ").size() + 2);
}

} // namespace
} // namespace admin::testing
