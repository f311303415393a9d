// Commands, events, trace records and board information against a scripted board: the bytes the
// library sends, what it makes of each answer, and the result of every way a request can end.

#include <array>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "ntif/BootCodeImage.h"
#include "ntif/tests/NtifFixture.h"
#include "platform/base/Wait.h"

using namespace tests::ntif;
using namespace platform::kernel;
namespace d = driver;

namespace {

// No test attaches a board with this serial, so calls that name it take the unknown-board path.
constexpr uint32_t kUnknownSerial = 0x04400001;

// Each test starts with one attached board, kSerial with 8 channels, which the scripted driver
// knows as index 0 and the configuration as logical id 0.
class TransferTest : public NtifTest {
protected:
    void SetUp() override
    {
        NtifTest::SetUp();
        boards({{kSerial, 8}});
        start();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its board.
        ASSERT_EQ(lib().getNumDevices(), 1u);
        // Drops what start-up sent, so that exact counts such as "one command sent" cover the
        // test's own requests only.
        driver->clearLog();
    }
};

TEST_F(TransferTest, CommandHeadsAreLaidOutByteForByte)
{
    struct Case {
        const char* name;
        std::function<uint32_t(uint8_t*, uint32_t*, uint32_t*)> send;
        // Four 16-bit words, low byte first: kind, port, command code and data length. For port 3
        // that is 1, 3, 0x1234 (sent as 34 12) and 3.
        std::vector<uint8_t> head;
    };
    const std::vector<Case> cases = {
        {"C on port 3", [&](uint8_t* data, uint32_t* length, uint32_t* status) {
             return lib().sendCommand(kSerial, d::kCommandKindChannel, 3, 0x1234, data, length, 500, status);
         }, {0x01, 0x00, 0x03, 0x00, 0x34, 0x12, 0x03, 0x00}},
        {"B", [&](uint8_t* data, uint32_t* length, uint32_t* status) {
             // A command keeps the board channel's id as FF FF in the port word; it is not turned
             // into a port number.
             return lib().sendCommand(kSerial, d::kCommandKindChannel, d::kBoardChannelId, 0x1234, data, length, 500,
                                      status);
         }, {0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x03, 0x00}},
        {"V", [&](uint8_t* data, uint32_t* length, uint32_t* status) {
             return lib().sendCommand(kSerial, d::kCommandKindVoiceBus, d::kBoardChannelId, 0x1234, data, length, 500,
                                      status);
         }, {0x02, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x03, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver->clearLog();
        uint8_t data[3] = {0xA1, 0xA2, 0xA3};
        uint32_t length = 3, status = 0;
        ASSERT_EQ(c.send(data, &length, &status), 0u);
        const auto sent = driver->requests(0, d::IOCTL_TOVEX_SEND_COMMAND);
        ASSERT_EQ(sent.size(), 1u);
        std::vector<uint8_t> expected = c.head;
        expected.insert(expected.end(), {0xA1, 0xA2, 0xA3});
        EXPECT_EQ(sent[0].input, expected);
        // The answer has a four-byte head of its own, a status word and a length word, and is
        // given room for as many data bytes as were sent.
        EXPECT_EQ(sent[0].outputLength, 4u + 3u);
        EXPECT_EQ(status, 101u);
        EXPECT_EQ(length, 3u);
    }
}

TEST_F(TransferTest, AHundredDataBytesAreSentAndOneMoreIsRefusedWithoutARequest)
{
    // One byte above the limit, so that the refused call also points at memory the test owns.
    std::array<uint8_t, 101> data{};
    uint32_t length = 100, status = 0;
    EXPECT_EQ(KWXIF_SUCCESS, lib().sendCommand(kSerial, 1, 0, 7, data.data(), &length, 500, &status));
    length = 101;
    EXPECT_EQ(KWXIF_DATA_TOO_LONG, lib().sendCommand(kSerial, 1, 0, 7, data.data(), &length, 500, &status));
    // The count is still 1 after both calls: the length is checked before a request is made.
    EXPECT_EQ(driver->count(0, d::IOCTL_TOVEX_SEND_COMMAND), 1u);
}

TEST_F(TransferTest, APortTheBoardCannotHaveIsRefusedWithoutARequest)
{
    uint8_t data[4] = {};
    uint32_t length = 0, status = 0, portStatus = 0;
    // 16 is the first port past the range. 0xFFFF names the board channel, which sendCommand takes
    // but a port command does not. 0x10003 would pass as port 3 if it were cut to 16 bits before
    // the check.
    for (uint32_t port : {16u, 0xFFFFu, 0x10003u}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(lib().sendPortCommand(kSerial, port, 7, data, &length, 500, &status), KWXIF_REQUEST_FAILED);
        // The configuration call has its own set of result codes, so the same bad port comes back
        // as a missing board.
        EXPECT_EQ(lib().configGetPortStatus(0, port, &portStatus), KWX_NO_SUCH_BOARD);
    }
    // One count covers both functions, since the port status is also read with a send-command
    // request.
    EXPECT_EQ(driver->count(0, d::IOCTL_TOVEX_SEND_COMMAND), 0u);
    // Port 15 is accepted although this board has 8 channels: the limit is the fixed range 0 to
    // 15, not the board's channel count.
    EXPECT_EQ(lib().sendPortCommand(kSerial, 15, 7, data, &length, 500, &status), KWXIF_SUCCESS);
    EXPECT_EQ(driver->count(0, d::IOCTL_TOVEX_SEND_COMMAND), 1u);
}

TEST_F(TransferTest, AnswerCopiesAreBoundedByWhatCameBackAndTheCallersBuffer)
{
    // The number copied is the smallest of the three: the length word, the data that came back and
    // the caller's length. With 50, 3 and 10 it is 3; with 200, 10 and 4 it is 4; with 2, 10 and
    // 10 it is 2.
    struct Case {
        uint16_t lengthWord;
        size_t dataReturned;
        uint32_t callerLength;
        size_t copied;
    };
    // A length word above what came back (the driver or simulator lies), above the buffer, and
    // an honest one.
    for (const Case c : {Case{50, 3, 10, 3}, Case{200, 10, 4, 4}, Case{2, 10, 10, 2}}) {
        // The answer's head: status 0x65 (101), then the length word, low byte first. The length
        // word is set apart from the data appended below, so the two can disagree.
        std::vector<uint8_t> answer = {0x65, 0x00, static_cast<uint8_t>(c.lengthWord), static_cast<uint8_t>(c.lengthWord >> 8)};
        for (size_t i = 0; i < c.dataReturned; ++i)
            answer.push_back(static_cast<uint8_t>(0x10 + i));
        driver->script(0, d::IOCTL_TOVEX_SEND_COMMAND, {Mode::Immediate, STATUS_SUCCESS, answer});
        // Larger than the longest caller length (10), so a copy that ran past its bound would show
        // in the 0xEE filler. The data values, 0x10 to 0x19, cannot be mistaken for it.
        std::array<uint8_t, 16> data;
        data.fill(0xEE);
        uint32_t length = c.callerLength, status = 0;
        ASSERT_EQ(lib().sendCommand(kSerial, 1, 0, 7, data.data(), &length, 500, &status), 0u);
        for (size_t i = 0; i < data.size(); ++i)
            EXPECT_EQ(data[i], i < c.copied ? 0x10 + i : 0xEE) << i;
        // The caller's length is left as passed: in the first case it stays 10 though 3 bytes were
        // copied.
        EXPECT_EQ(length, c.callerLength);
    }
}

// Every function against each way a request can end.
struct Ending {
    const char* function;
    // Only this request is scripted. A function that sends several gets the usual answers to the
    // others, which is how one function can have a row for each of its steps.
    uint32_t code;           // its request
    uint32_t timeoutMs;      // 0: waits without a time-out
    // The result expected for each ending. Where timeoutMs is 0 the timedOut value is not checked.
    uint32_t busy, refused, failedLater, timedOut, unknownBoard;
    // Makes the call with its own output variables and gives back the result code alone; the row's
    // time-out must match the one used in here.
    std::function<uint32_t(::ntif::Library&, uint32_t serial)> call;
};

// The firmware images the download rows send, written into `folder`.
struct Images {
    // Paths of the files, not their contents.
    std::string boot, logic, application;
};

Images writeImages(const std::string& folder)
{
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    std::vector<uint8_t> boot(100, 0x5A);
    // The checksum covers the 100 payload bytes, so it is taken before the trailer (the magic,
    // then the checksum) is appended to the same vector.
    const std::vector<uint8_t> trailer = le32({::ntif::kBootCodeTrailerMagic, ::ntif::bootCodeChecksum(boot)});
    boot.insert(boot.end(), trailer.begin(), trailer.end());
    // One record of 16 bytes at 0x100000, then the entry point.
    std::vector<uint8_t> application = le32({0x100000, 16});
    // Exactly the 16 data bytes the record's head announced.
    application.resize(application.size() + 16, 0x11);
    // A length of 0 marks this as the last entry, and its address is then where execution starts.
    // The whole file is 8 + 16 + 8 = 32 bytes.
    const std::vector<uint8_t> entry = le32({0x100000, 0});
    application.insert(application.end(), entry.begin(), entry.end());
    // The logic image is 300 equal bytes, with no head or trailer.
    return {write("boot.bin", boot), write("logic.bin", std::vector<uint8_t>(300, 0x33)),
            write("application.bin", application)};
}

// The configuration calls take a logical id: the scripted board is 0, no board is 7.
uint32_t logicalIdOf(uint32_t serial)
{
    // Any serial but kSerial becomes id 7, so the configuration rows can be driven by serial like
    // the rest.
    return serial == kSerial ? 0 : 7;
}

std::vector<Ending> endings(const Images& images)
{
    using L = ::ntif::Library;
    return {
        {"SendCommandC", d::IOCTL_TOVEX_SEND_COMMAND, 500, 4, 4, 4, 4, 1, [](L& l, uint32_t s) {
             uint8_t data[2] = {};
             uint32_t length = 2, status = 0;
             return l.sendCommand(s, 1, 2, 9, data, &length, 500, &status);
         }},
        {"GetStatus", d::IOCTL_TOVEX_GET_STATE_BOARD, 3000, 4, 4, 4, 4, 1, [](L& l, uint32_t s) {
             uint32_t a = 0, b = 0;
             return l.getStatus(s, &a, &b);
         }},
        {"GetEvent", d::IOCTL_TOVEX_GET_CMD_EVT, 100, 4, 4, 4, 6, 1, [](L& l, uint32_t s) {
             // The caller chooses this time-out, and running out of it gives 6 where most rows
             // give 4: no event yet is told apart from a failed request.
             uint32_t a = 0, b = 0;
             return l.getEvent(s, 3, &a, &b, 100);
         }},
        {"GetTraceEvent", d::IOCTL_TOVEX_GET_TRACE_EVENT, 250, 4, 4, 4, 6, 1, [](L& l, uint32_t s) {
             uint8_t buffer[96];
             uint32_t length = sizeof(buffer);
             return l.getTraceEvent(s, buffer, &length, 250);
         }},
        {"GetStartupResults", d::IOCTL_TOVEX_GET_POST_RESULT, 3000, 4, 4, 4, 4, 1, [](L& l, uint32_t s) {
             uint32_t a = 0, b = 0, c = 0;
             return l.getStartupResults(s, &a, &b, &c);
         }},
        {"GetProductId", d::IOCTL_TOVEX_GET_SUBSYSTEMID, 2000, 1, 1, 4, 4, 1, [](L& l, uint32_t s) {
             // This function tells the endings apart: 1 when the request is turned down at once, 4
             // when it fails later or times out.
             uint32_t kind = 0;
             return l.getProductId(s, &kind);
         }},
        {"Reset", d::IOCTL_TOVEX_RESET_BOARD, 3000, 4, 4, 4, 4, 1, [](L& l, uint32_t s) {
             uint32_t a = 0, b = 0;
             return l.reset(s, 1, &a, &b);
         }},
        {"RunPOST", d::IOCTL_TOVEX_RESET_BOARD, 20000, 4, 4, 3, 4, 1, [](L& l, uint32_t s) {
             // Sends the same request as Reset but waits 20 seconds instead of 3, and a failure
             // that arrives late is reported as 3.
             uint32_t a = 0, b = 0;
             return l.runPost(s, &a, &b);
         }},
        {"InitEventQueue", d::IOCTL_TOVEX_INIT_CMD_EVT_QUEUE, 0, 4, 4, 4, 0, 1,
         [](L& l, uint32_t s) { return l.initEventQueue(s, 4); }},
        {"CancelGetEvent", d::IOCTL_TOVEX_STOP_EVENT, 0, 4, 4, 4, 0, 1,
         [](L& l, uint32_t s) { return l.cancelGetEvent(s, 4); }},
        {"GetDriverVersion", d::IOCTL_TOVEX_GET_REVISION, 0, 4, 4, 4, 0, 1, [](L& l, uint32_t s) {
             uint32_t version = 0;
             return l.getDriverVersion(s, &version);
         }},
        {"GetNumChannels", d::IOCTL_TOVEX_GET_NUM_CHANNELS, 0, 0, 0, 0, 0, 0,
         [](L& l, uint32_t s) { return l.getNumChannels(s); }},
        {"DebugMem read", d::IOCTL_TOVEX_RD_DRAM, 0, 4, 4, 4, 0, 1, [](L& l, uint32_t s) {
             uint8_t buffer[8];
             return l.debugMem(s, KWXIF_MEM_READ_DRAM, 0x100, buffer, sizeof(buffer));
         }},
        {"DebugMem write", d::IOCTL_TOVEX_WR_DRAM, 0, 4, 4, 4, 0, 1, [](L& l, uint32_t s) {
             uint8_t buffer[8] = {};
             return l.debugMem(s, KWXIF_MEM_WRITE_DRAM, 0x100, buffer, sizeof(buffer));
         }},
        {"WriteBootCode chunk", d::IOCTL_TOVEX_WR_FLASH, 20000, 4, 4, 4, 4, 1,
         [images](L& l, uint32_t s) { return l.writeBootCode(s, images.boot.c_str()); }},
        {"LoadFpgas chunk", d::IOCTL_TOVEX_WR_FPGA_IMAGE, 3000, 4, 4, 4, 4, 1, [images](L& l, uint32_t s) {
             uint32_t mask = 0;
             return l.loadFpgas(s, images.logic.c_str(), &mask);
         }},
        {"LoadFpgas start", d::IOCTL_TOVEX_PROGRAM_FPGA, 10000, 4, 4, 4, 4, 1, [images](L& l, uint32_t s) {
             // The same call as the row above. Here the chunks are answered as usual and the
             // scripted ending meets the request that follows them.
             uint32_t mask = 0;
             return l.loadFpgas(s, images.logic.c_str(), &mask);
         }},
        {"RunApplication chunk", d::IOCTL_TOVEX_WR_DRAM, 3000, 4, 4, 4, 4, 1,
         [images](L& l, uint32_t s) { return l.runApplication(s, images.application.c_str(), 0); }},
        {"RunApplication start", d::IOCTL_TOVEX_START_MICRO, 3000, 4, 4, 4, 4, 1,
         [images](L& l, uint32_t s) { return l.runApplication(s, images.application.c_str(), 0); }},
        {"ConfigGetDevVersion", d::IOCTL_TOVEX_GET_CONFIG_INF, 2000, KWX_WRITE_FAILED, KWX_WRITE_FAILED,
         KWX_WRITE_FAILED, KWX_WRITE_FAILED, KWX_NO_SUCH_BOARD, [](L& l, uint32_t s) {
             // Whatever happens to the request becomes KWX_WRITE_FAILED; only an id with no board
             // gives KWX_NO_SUCH_BOARD.
             KWX_DevVersion version{};
             return l.configGetDevVersion(logicalIdOf(s), &version);
         }},
        {"ConfigGetPortStatus", d::IOCTL_TOVEX_SEND_COMMAND, 3000, KWX_NO_SUCH_BOARD, KWX_NO_SUCH_BOARD,
         KWX_NO_SUCH_BOARD, KWX_NO_SUCH_BOARD, KWX_NO_SUCH_BOARD, [](L& l, uint32_t s) {
             // The status of port 2 is read by a board command, so this row scripts the
             // send-command request. All its endings fold into one result.
             uint32_t status = 0;
             return l.configGetPortStatus(logicalIdOf(s), 2, &status);
         }},
    };
}

TEST_F(TransferTest, EveryFunctionMapsEveryEndingOfItsRequest)
{
    for (const Ending& e : endings(writeImages(roots.base()))) {
        SCOPED_TRACE(e.function);
        // Needs no script, since no board has this serial.
        EXPECT_EQ(e.call(lib(), kUnknownSerial), e.unknownBoard);

        driver->script(0, e.code, {Mode::Busy});
        EXPECT_EQ(e.call(lib(), kSerial), e.busy);
        driver->script(0, e.code, {Mode::Refused});
        EXPECT_EQ(e.call(lib(), kSerial), e.refused);

        driver->script(0, e.code, {Mode::Late});
        // The request is accepted and fails only afterwards. The second function ends it while the
        // call is waiting; without that the call would run into its time-out or, in rows without
        // one, not return.
        EXPECT_EQ(whileHeld([&] { return e.call(lib(), kSerial); },
                            [&] { EXPECT_TRUE(driver->completeHeld(e.code, STATUS_UNSUCCESSFUL, {})); }),
                  e.failedLater);

        // A row without a time-out would wait for ever on a request that never completes.
        if (e.timeoutMs != 0) {
            driver->script(0, e.code, {Mode::Never});
            EXPECT_EQ(whileHeld([&] { return e.call(lib(), kSerial); }, timeOut(e.timeoutMs)), e.timedOut);
            // The cancelled request had ended before the call gave its buffers up.
            EXPECT_EQ(driver->held(), 0u);
        }
        // Rows share requests: a chunk request still scripted to never complete would stop the row
        // for the start step before it got there.
        driver->unscript(0, e.code);
    }
}

TEST_F(TransferTest, LateAnswersArriveAndTimeOutsRunOnTheClock)
{
    driver->script(0, d::IOCTL_TOVEX_GET_STATE_BOARD, {Mode::Late});
    uint32_t state = 0, substate = 0;
    // The driver's state 3 comes out as 4, while the substate 0x0F is passed on unchanged.
    EXPECT_EQ(whileHeld([&] { return lib().getStatus(kSerial, &state, &substate); },
                        [&] { driver->completeHeld(d::IOCTL_TOVEX_GET_STATE_BOARD, STATUS_SUCCESS, le32({3, 0x0F})); }),
              0u);
    EXPECT_EQ(state, 4u);
    EXPECT_EQ(substate, 0x0Fu);

    // One millisecond short of the time-out the request is still waited for.
    driver->script(0, d::IOCTL_TOVEX_GET_STATE_BOARD, {Mode::Late});
    EXPECT_EQ(whileHeld([&] { return lib().getStatus(kSerial, &state, &substate); },
                        [&] {
                            // The clock may move only once the call is waiting on it; moved
                            // earlier, the time would not count against the time-out. A failure
                            // here leaves just this lambda, not the test.
                            ASSERT_TRUE(clock->waitForSleepers(1));
                            // The status request times out at 3000 ms.
                            clock->advanceMs(2999);
                            driver->completeHeld(d::IOCTL_TOVEX_GET_STATE_BOARD, STATUS_SUCCESS, le32({0, 1}));
                        }),
              0u);
    EXPECT_EQ(state, 1u);
}

TEST_F(TransferTest, BoardStatesAreMapped)
{
    // The library's states are the driver's plus one, which leaves 0 for a driver state it does
    // not know, such as 7.
    for (auto [driverState, state] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {7, 0}}) {
        driver->script(0, d::IOCTL_TOVEX_GET_STATE_BOARD, {Mode::Immediate, STATUS_SUCCESS, le32({driverState, 0xAB})});
        // 99 is no valid state, so the expected 0 for an unknown state must have been written by
        // the call.
        uint32_t got = 99, substate = 0;
        ASSERT_EQ(lib().getStatus(kSerial, &got, &substate), 0u);
        EXPECT_EQ(got, state) << driverState;
        EXPECT_EQ(substate, 0xABu);
    }
}

TEST_F(TransferTest, AnEventWaitEndsWithItsEventOrWithFiveWhenCancelledFromAnotherThread)
{
    // An event answer starts with two words, low byte first: the code 0x21, then the data 0x1234.
    driver->script(0, d::IOCTL_TOVEX_GET_CMD_EVT, {Mode::Immediate, STATUS_SUCCESS, {0x21, 0x00, 0x34, 0x12, 0, 0, 0, 0}});
    uint32_t code = 0, data = 0;
    ASSERT_EQ(lib().getEvent(kSerial, 5, &code, &data, platform::base::kInfinite), 0u);
    EXPECT_EQ(code, 0x21u);
    EXPECT_EQ(data, 0x1234u);
    // The request carries nothing but the channel, as a 32-bit word.
    EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_GET_CMD_EVT).back().input, le32({5}));
    // With the script gone the next event request is held again, as the cancel below needs.
    driver->unscript(0, d::IOCTL_TOVEX_GET_CMD_EVT);

    // The board channel's wait is named 0xFFFF; the stop request names it 16.
    EXPECT_EQ(whileHeld([&] { return lib().getEvent(kSerial, 0xFFFF, &code, &data, platform::base::kInfinite); },
                        [&] { EXPECT_EQ(lib().cancelGetEvent(kSerial, 0xFFFF), 0u); }),
              KWXIF_WAIT_CANCELLED);
    EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_STOP_EVENT).back().input, le32({16}));
}

TEST_F(TransferTest, AnEventThatCompletesAsTheWaitTimesOutIsDeliveredButACommandIsNot)
{
    // The last field makes the request complete with this answer when it is cancelled, as happens
    // when an event comes in just as the time runs out.
    Reply finishing{Mode::Never, STATUS_SUCCESS, {0x07, 0x00, 0x02, 0x00, 0, 0, 0, 0}, true};
    driver->script(0, d::IOCTL_TOVEX_GET_CMD_EVT, finishing);
    uint32_t code = 0, data = 0;
    // The time-out has passed, yet the result is 0: an event taken off the board would be lost if
    // the wait reported a time-out instead.
    EXPECT_EQ(whileHeld([&] { return lib().getEvent(kSerial, 1, &code, &data, 100); }, timeOut(100)), 0u);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(data, 2u);

    // The board may have run a command reported as failed; its answer is not taken.
    driver->script(0, d::IOCTL_TOVEX_SEND_COMMAND, {Mode::Never, STATUS_SUCCESS, {0x65, 0, 1, 0, 0x42}, true});
    uint8_t byte = 0;
    // A marker value: it must still be there afterwards, to show that the 0x65 in the late answer
    // was not stored.
    uint32_t length = 1, status = 0xDEAD;
    EXPECT_EQ(whileHeld([&] { return lib().sendCommand(kSerial, 1, 0, 3, &byte, &length, 40, &status); },
                        timeOut(40)),
              KWXIF_REQUEST_FAILED);
    EXPECT_EQ(status, 0xDEADu);
}

TEST_F(TransferTest, TraceCopiesAreBoundedByTheRecordTheDataFieldAndTheBuffer)
{
    // The number copied is the smallest of the record's length, the 96-byte data field and the
    // caller's buffer: 120 and 200 give 96, 40 and 10 give 10, 40 and 200 give 40.
    struct Case {
        uint16_t recordLength;
        uint32_t callerLength;
        size_t copied;
    };
    for (const Case c : {Case{120, 200, 96}, Case{40, 10, 10}, Case{40, 200, 40}}) {
        std::vector<uint8_t> record = {0x09, 0x00, static_cast<uint8_t>(c.recordLength), 0x00};
        // The data field is filled whole whatever length the record claims, so a copy past that
        // length would bring in bytes other than the 0xEE filler.
        for (size_t i = 0; i < d::kTraceDataSize; ++i)
            record.push_back(static_cast<uint8_t>(i + 1));
        driver->script(0, d::IOCTL_TOVEX_GET_TRACE_EVENT, {Mode::Immediate, STATUS_SUCCESS, record});
        std::vector<uint8_t> buffer(200, 0xEE);
        uint32_t length = c.callerLength;
        ASSERT_EQ(lib().getTraceEvent(kSerial, buffer.data(), &length, 100), 0u);
        // Unlike sendCommand, this call writes the length back, and it gives the record's own
        // length even when less was copied: 40 for the caller who had room for 10.
        EXPECT_EQ(length, c.recordLength);
        for (size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], i < c.copied ? i + 1 : 0xEE) << c.recordLength << "/" << c.callerLength << " at " << i;
    }
}

TEST_F(TransferTest, BoardInformationIsPassedOn)
{
    uint32_t kind = 0, version = 0;
    EXPECT_EQ(lib().getProductId(kSerial, &kind), 0u);
    // The kind alone, without the rest of the word: the board's answer holds it in the upper 16
    // bits.
    EXPECT_EQ(kind, 0x3000u);
    EXPECT_EQ(lib().getDriverVersion(kSerial, &version), 0u);
    EXPECT_EQ(version, 0x00010003u);
    EXPECT_EQ(lib().getNumChannels(kSerial), 8u);
    EXPECT_EQ(lib().getDeviceIndex(kSerial), 0u);
    EXPECT_EQ(lib().getDeviceIndex(kUnknownSerial), KWXIF_NONE);
    EXPECT_EQ(lib().getUniqueIdentifier(0), kSerial);
    // The one board has index 0, so index 1 is the first without a board.
    EXPECT_EQ(lib().getUniqueIdentifier(1), KWXIF_NONE);
    EXPECT_EQ(lib().initEventQueue(kSerial, 16), 0u);
    EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_INIT_CMD_EVT_QUEUE).back().input, le32({16}));
}

TEST_F(TransferTest, MemoryAccessSendsItsTransferAndFillsWhatTheBoardDidNotGive)
{
    uint8_t buffer[6] = {1, 2, 3, 4, 5, 6};
    // An unknown selector is refused with a code of its own.
    EXPECT_EQ(lib().debugMem(kSerial, 0x12345678, 0, buffer, sizeof(buffer)), KWXIF_FILE_OR_SELECTOR);
    ASSERT_EQ(lib().debugMem(kSerial, KWXIF_MEM_WRITE_DRAM, 0x2000, buffer, sizeof(buffer)), 0u);
    // A write sends address, length and data in one piece; a read sends the first two only.
    std::vector<uint8_t> expected = le32({0x2000, 6});
    expected.insert(expected.end(), {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_WR_DRAM).back().input, expected);

    // The board gives two of the six bytes asked for. The call still succeeds, and the other four
    // are set to 0xFF.
    driver->script(0, d::IOCTL_TOVEX_RD_FLASH, {Mode::Immediate, STATUS_SUCCESS, {0xA0, 0xA1}});
    ASSERT_EQ(lib().debugMem(kSerial, KWXIF_MEM_READ_FLASH, 0x40, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_RD_FLASH).back().input, le32({0x40, 6}));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{0xA0, 0xA1, 0xFF, 0xFF, 0xFF, 0xFF}));

    // A failed read leaves the caller's buffer as it was.
    driver->script(0, d::IOCTL_TOVEX_RD_DRAM, {Mode::Refused});
    std::memset(buffer, 0x33, sizeof(buffer));
    EXPECT_EQ(lib().debugMem(kSerial, KWXIF_MEM_READ_DRAM, 0x40, buffer, sizeof(buffer)), 4u);
    EXPECT_EQ(buffer[0], 0x33);
}

// An enumeration waiting on a slow board (its serial answer held) holds no request of the
// boards already in the table: the devices are read before the table's lock is taken.
class SlowBoardTest : public NtifTest {};

TEST_F(SlowBoardTest, AnEnumerationWaitingOnASlowBoardHoldsUpNoOtherRequest)
{
    constexpr uint32_t kSlowSerial = 0x02100007;
    boards({{kSerial, 8}, {kSlowSerial, 8}});
    start();
    ASSERT_EQ(lib().getNumDevices(), 2u);
    // Scripted after start(), so the first enumeration has run normally and only the one below is
    // held. Index 1 is the slow board.
    driver->script(1, d::IOCTL_TOVEX_GET_SERIAL_NUM, Reply{Mode::Late, STATUS_SUCCESS, {}});
    // std::launch::async forces a thread of its own; a deferred call would not begin until get().
    auto enumeration = std::async(std::launch::async, [&] { return lib().configGetNumDevices(); });
    // The status read must not start before the enumeration is stuck, or it would prove nothing.
    ASSERT_TRUE(driver->waitHeld(1));
    auto status = std::async(std::launch::async, [&] {
        uint32_t state = 0, substate = 0;
        return lib().getStatus(kSerial, &state, &substate);
    });
    // Checked while the serial answer is still held. It is an EXPECT so that on failure the test
    // goes on to release the answer; the futures' destructors wait for their threads and would
    // otherwise hang.
    EXPECT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_TRUE(driver->completeHeld(d::IOCTL_TOVEX_GET_SERIAL_NUM, STATUS_SUCCESS, le32({kSlowSerial, 0})));
    EXPECT_EQ(enumeration.get(), 2u);
    EXPECT_EQ(status.get(), KWXIF_SUCCESS);
}

// The first use of the library: its enumeration and the new-board step ask the boards without
// the table's lock, so a board slow to answer either (its serial, or the kind of a board new to
// the configuration) holds up no other thread's request to another board.
class SlowFirstUseTest : public NtifTest {
protected:
    static constexpr uint32_t kSlowSerial = 0x02100007;
    static constexpr uint32_t kVoiceKind = 0x3100;

    // kSerial is configured; the slow board is new (no key yet), a voice board; the board holds
    // its answer to `held` until the other thread's status read is done.
    void attachWithASlowAnswer(uint32_t held, const std::vector<uint8_t>& answer)
    {
        // kSerial gets logical id 0 in advance, which leaves the slow board as the only new one.
        configure(kSerial, 0);
        boards({{kSerial, 8}, {kSlowSerial, 8, kVoiceKind}});
        // Must be in place before attach(), which sends the request being held.
        driver->script(1, held, Reply{Mode::Late, STATUS_SUCCESS, {}});
        make();
        // attach() runs on its own thread because it cannot return until the held answer is
        // released below.
        auto attached = std::async(std::launch::async, [&] { lib().attach(); });
        ASSERT_TRUE(driver->waitHeld(1));
        auto status = std::async(std::launch::async, [&] {
            uint32_t state = 0, substate = 0;
            return lib().getStatus(kSerial, &state, &substate);
        });
        EXPECT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        ASSERT_TRUE(driver->completeHeld(held, STATUS_SUCCESS, answer));
        attached.get();
        (void)status.get();
        // The slow board made it into the table, and the voice board went to the end.
        EXPECT_EQ(lib().getNumDevices(), 2u);
        // Id 1, after the configured board's 0.
        EXPECT_EQ(lib().configGetDevId(kSlowSerial), 1u);
    }
};

TEST_F(SlowFirstUseTest, ASlowSerialAnswerInTheFirstEnumerationHoldsUpNoOtherRequest)
{
    attachWithASlowAnswer(d::IOCTL_TOVEX_GET_SERIAL_NUM, le32({kSlowSerial, 0}));
}

TEST_F(SlowFirstUseTest, ASlowKindAnswerOfANewBoardHoldsUpNoRequestToAnotherBoard)
{
    // The kind is in the upper half of the answer: 0x3100 and 0x1234 give 0x31001234.
    attachWithASlowAnswer(d::IOCTL_TOVEX_GET_SUBSYSTEMID, le32({(kVoiceKind << 16) | 0x1234}));
    uint32_t state = 0, substate = 0;
    // The helper checks only that the status read made during the attach returned, not its result,
    // so success is checked here once the attach is over.
    EXPECT_EQ(lib().getStatus(kSerial, &state, &substate), KWXIF_SUCCESS);
}

TEST_F(TransferTest, RequestsInFlightKeepTheirDeviceAcrossAnEnumeration)
{
    // A trace worker waits while the configuration is enumerated again: the wait goes on, on
    // the device it started on, and ends with its own result.
    uint8_t buffer[96];
    uint32_t length = sizeof(buffer);
    auto waiting = std::async(std::launch::async, [&] { return lib().getTraceEvent(kSerial, buffer, &length, 1000); });
    ASSERT_TRUE(driver->waitHeld(1));
    // Enumerating replaces the device in the table while the trace request is still in flight on
    // the old one.
    EXPECT_EQ(lib().configGetNumDevices(), 1u);
    // The enumeration did not cancel the waiting request.
    EXPECT_EQ(driver->held(), 1u);
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceMs(1000);
    // A plain time-out, not a cancelled or failed request, though its device has been replaced
    // meanwhile.
    EXPECT_EQ(waiting.get(), KWXIF_WAIT_TIMEOUT);
    // The replaced device closed once its request had ended.
    EXPECT_GE(driver->closes(), 1);
}

} // namespace
