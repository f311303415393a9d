// The board device against a stepped simulated board: every request's checks and statuses, the
// command and event protocol as the bridge's access log shows it, the channel and board queues,
// and the loader's boot sequence.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>

#include "driver/core/CoreMessages.h"
#include "driver/core/tests/DriverFixture.h"
#include "platform/kernel/ErrorLog.h"
#include "sim/board/FirmwareFrame.h"

namespace driver::tests {
namespace {

using sim::board::Access;
using sim::board::Side;
using sim::board::Space;

// The limits that the check table probes from both sides: the sizes of the memory and flash
// windows and the longest transfer one request may ask for.
constexpr uint32_t kWindow = sim::board::memory::kDefaultSize;
constexpr uint32_t kFlashWindow = sim::board::flash::kSize;
constexpr uint32_t kMax = TOVEX_MEM_XFER::kMaxLength;
constexpr uint32_t kHost = sim::board::memory::kHostInterface;

// One request and the answer it must get. The input is raw bytes, so a case can be too short, too
// long or inconsistent in ways the encoding helpers would not produce.
struct CheckCase {
    const char* name;
    uint32_t code;
    std::vector<uint8_t> input;
    // The size of the output buffer offered to the driver, not the number of bytes expected back.
    uint32_t output;
    NtStatus status;
    // Sends the request down the internal path, which the audio controls require.
    bool internal = false;
};

// The claimed length and the bytes that follow are given separately, so that they can disagree:
// memHeader(0, 4, 2) promises four data bytes and brings two. The data bytes are zeros.
std::vector<uint8_t> memHeader(uint32_t offset, uint32_t length, size_t dataBytes = 0)
{
    auto bytes = u32s({offset, length});
    bytes.resize(bytes.size() + dataBytes);
    return bytes;
}

class DeviceTest : public DriverFixture {};

// The cases share one device and run in table order, on a board whose application was never
// started. That is why a malformed command still answers STATUS_DEVICE_NOT_READY: readiness is
// judged before the fields of the command.
TEST_F(DeviceTest, RequestChecksBeforeTheApplicationRuns)
{
    // Limits come in pairs: a read of kMax bytes at kWindow - kMax ends exactly at the window and
    // succeeds, and one byte further on it is refused. The wrapping cases catch a check made on a
    // 32-bit sum, because 0xFFFFFFFF + 2 becomes 1 and 0xFFFFFFF0 + 0x20 becomes 0x10, both of
    // which look small enough.
    const std::vector<CheckCase> cases = {
        {"revision short", IOCTL_TOVEX_GET_REVISION, {}, 3, STATUS_BUFFER_TOO_SMALL},
        {"revision", IOCTL_TOVEX_GET_REVISION, {}, 4, STATUS_SUCCESS},
        {"reset short input", IOCTL_TOVEX_RESET_BOARD, {0, 0, 0}, 12, STATUS_INVALID_PARAMETER},
        {"reset short output", IOCTL_TOVEX_RESET_BOARD, u32s({1}), 11, STATUS_INVALID_PARAMETER},
        {"reset mode 3", IOCTL_TOVEX_RESET_BOARD, u32s({3}), 12, STATUS_INVALID_PARAMETER},
        {"enable", IOCTL_TOVEX_ENABLE_BOARD, {}, 0, STATUS_SUCCESS},
        {"channels short", IOCTL_TOVEX_GET_NUM_CHANNELS, {}, 3, STATUS_BUFFER_TOO_SMALL},
        {"serial short", IOCTL_TOVEX_GET_SERIAL_NUM, {}, 7, STATUS_BUFFER_TOO_SMALL},
        {"write short header", IOCTL_TOVEX_WR_DRAM, {0, 0, 0, 0, 0, 0, 0}, 0, STATUS_BUFFER_TOO_SMALL},
        {"write short data", IOCTL_TOVEX_WR_DRAM, memHeader(0, 4, 2), 0, STATUS_BUFFER_TOO_SMALL},
        {"write length 0", IOCTL_TOVEX_WR_DRAM, memHeader(0, 0), 0, STATUS_INVALID_PARAMETER},
        {"write too long", IOCTL_TOVEX_WR_DRAM, memHeader(0, kMax + 1, kMax + 1), 0, STATUS_INVALID_PARAMETER},
        {"write past window", IOCTL_TOVEX_WR_DRAM, memHeader(kWindow - 1, 2, 2), 0, STATUS_INVALID_PARAMETER},
        {"write wrapping", IOCTL_TOVEX_WR_DRAM, memHeader(0xFFFFFFFF, 2, 2), 0, STATUS_INVALID_PARAMETER},
        {"write last byte", IOCTL_TOVEX_WR_DRAM, memHeader(kWindow - 1, 1, 1), 0, STATUS_SUCCESS},
        {"read length 0", IOCTL_TOVEX_RD_DRAM, memHeader(0, 0), 16, STATUS_INVALID_PARAMETER},
        {"read short output", IOCTL_TOVEX_RD_DRAM, memHeader(0, 16), 15, STATUS_BUFFER_TOO_SMALL},
        {"read short input", IOCTL_TOVEX_RD_DRAM, {0, 0, 0, 0}, 16, STATUS_BUFFER_TOO_SMALL},
        {"read window end", IOCTL_TOVEX_RD_DRAM, memHeader(kWindow - kMax, kMax), kMax, STATUS_SUCCESS},
        {"read one further", IOCTL_TOVEX_RD_DRAM, memHeader(kWindow - kMax + 1, kMax), kMax, STATUS_INVALID_PARAMETER},
        {"flash read end", IOCTL_TOVEX_RD_FLASH, memHeader(kFlashWindow - kMax, kMax), kMax, STATUS_SUCCESS},
        {"flash read beyond", IOCTL_TOVEX_RD_FLASH, memHeader(kFlashWindow, 1), 1, STATUS_INVALID_PARAMETER},
        {"flash write output 3", IOCTL_TOVEX_WR_FLASH, u32s({1, 0, 0}), 3, STATUS_BUFFER_TOO_SMALL},
        {"flash write short data", IOCTL_TOVEX_WR_FLASH, u32s({1, 0, 8}), 4, STATUS_BUFFER_TOO_SMALL},
        {"flash section 0", IOCTL_TOVEX_WR_FLASH, u32s({0, 0, 0}), 4, STATUS_INVALID_PARAMETER},
        {"flash section 7", IOCTL_TOVEX_WR_FLASH, u32s({7, 0, 0}), 4, STATUS_INVALID_PARAMETER},
        {"flash beyond buffer", IOCTL_TOVEX_WR_FLASH,
         [] { auto b = u32s({1, 0, 0x10001}); b.resize(12 + 0x10001); return b; }(), 4, STATUS_INVALID_PARAMETER},
        {"flash offset beyond window", IOCTL_TOVEX_WR_FLASH, u32s({1, kWindow, 0}), 4, STATUS_INVALID_PARAMETER},
        {"start short input", IOCTL_TOVEX_START_MICRO, u32s({0}), 4, STATUS_BUFFER_TOO_SMALL},
        {"start long output", IOCTL_TOVEX_START_MICRO, u32s({0, 0}), 5, STATUS_BUFFER_TOO_SMALL},
        {"logic long input", IOCTL_TOVEX_PROGRAM_FPGA, u32s({0, 0, 0}), 4, STATUS_BUFFER_TOO_SMALL},
        {"command short", IOCTL_TOVEX_SEND_COMMAND, {1, 0, 0, 0, 0, 0, 0}, 8, STATUS_BUFFER_TOO_SMALL},
        // Not running: refused even with its other fields wrong.
        {"command not ready", IOCTL_TOVEX_SEND_COMMAND, {9, 0, 77, 0, 0, 0, 200, 0}, 0, STATUS_DEVICE_NOT_READY},
        {"ring init short", IOCTL_TOVEX_INIT_CMD_EVT_QUEUE, {0, 0, 0}, 0, STATUS_BUFFER_TOO_SMALL},
        {"ring init 17", IOCTL_TOVEX_INIT_CMD_EVT_QUEUE, u32s({17}), 0, STATUS_INVALID_PARAMETER},
        {"ring init board", IOCTL_TOVEX_INIT_CMD_EVT_QUEUE, u32s({0x0001FFFF}), 0, STATUS_SUCCESS},
        {"event 17", IOCTL_TOVEX_GET_CMD_EVT, u32s({17}), 8, STATUS_INVALID_PARAMETER},
        {"event short output", IOCTL_TOVEX_GET_CMD_EVT, u32s({0}), 7, STATUS_BUFFER_TOO_SMALL},
        {"stop short", IOCTL_TOVEX_STOP_EVENT, {}, 0, STATUS_BUFFER_TOO_SMALL},
        {"stop 16", IOCTL_TOVEX_STOP_EVENT, u32s({16}), 0, STATUS_SUCCESS},
        {"stop 0xFFFF", IOCTL_TOVEX_STOP_EVENT, u32s({0xFFFF}), 0, STATUS_INVALID_PARAMETER},
        {"logic image past region", IOCTL_TOVEX_WR_FPGA_IMAGE,
         memHeader(sim::board::memory::kFpgaRegionSize - 1, 2, 2), 0, STATUS_INVALID_PARAMETER},
        {"logic image wrapping", IOCTL_TOVEX_WR_FPGA_IMAGE, memHeader(0xFFFFFFF0, 0x20, 0x20), 0,
         STATUS_INVALID_PARAMETER},
        {"eeprom write odd", IOCTL_TOVEX_WR_EEPROM, {1, 2, 3}, 0, STATUS_INVALID_BUFFER_SIZE},
        {"eeprom write 258", IOCTL_TOVEX_WR_EEPROM, std::vector<uint8_t>(258), 0, STATUS_INVALID_BUFFER_SIZE},
        {"eeprom read 258", IOCTL_TOVEX_RD_EEPROM, {}, 258, STATUS_INVALID_BUFFER_SIZE},
        {"eeprom read odd", IOCTL_TOVEX_RD_EEPROM, {}, 3, STATUS_INVALID_BUFFER_SIZE},
        {"eeprom read 0", IOCTL_TOVEX_RD_EEPROM, {}, 0, STATUS_SUCCESS},
        {"config short", IOCTL_TOVEX_GET_CONFIG_INF, {}, 31, STATUS_BUFFER_TOO_SMALL},
        {"state short", IOCTL_TOVEX_GET_STATE_BOARD, {}, 7, STATUS_BUFFER_TOO_SMALL},
        {"trace short", IOCTL_TOVEX_GET_TRACE_EVENT, {}, 99, STATUS_BUFFER_TOO_SMALL},
        {"post short", IOCTL_TOVEX_GET_POST_RESULT, {}, 11, STATUS_BUFFER_TOO_SMALL},
        {"subsystem short", IOCTL_TOVEX_GET_SUBSYSTEMID, {}, 3, STATUS_BUFFER_TOO_SMALL},
        {"test1 short", IOCTL_TOVEX_TEST1, {0, 0, 0}, 0, STATUS_BUFFER_TOO_SMALL},
        {"test1", IOCTL_TOVEX_TEST1, u32s({0xFFFFFFFF}), 0, STATUS_SUCCESS},
        // The board's flash-done answer is four bytes: a smaller output has no room for it.
        {"test2 output 0", IOCTL_TOVEX_TEST2, {}, 0, STATUS_BUFFER_TOO_SMALL},
        {"test2 output 2", IOCTL_TOVEX_TEST2, {}, 2, STATUS_BUFFER_TOO_SMALL},
        {"unknown code", 0xC0DE2FFC, {}, 64, STATUS_INVALID_PARAMETER},
        {"audio as device control", IOCTL_TOVEX_SET_PLAY_FORMAT, u32s({0, 1}), 0, STATUS_INVALID_PARAMETER},
        {"audio short", IOCTL_TOVEX_SET_PLAY_FORMAT, u32s({0}), 0, STATUS_BUFFER_TOO_SMALL, true},
        {"audio channel 16", IOCTL_TOVEX_SET_RECORD_FORMAT, u32s({16, 0}), 0, STATUS_INVALID_PARAMETER, true},
        {"audio format 2", IOCTL_TOVEX_SET_PLAY_FORMAT, u32s({0, 2}), 0, STATUS_INVALID_PARAMETER, true},
        {"audio counter short", IOCTL_TOVEX_GET_PLAY_COUNTER, u32s({0}), 3, STATUS_BUFFER_TOO_SMALL, true},
        {"audio flush", IOCTL_TOVEX_FLUSH_RECORD_QUEUE, u32s({15}), 0, STATUS_SUCCESS, true},
        {"internal state", IOCTL_TOVEX_GET_STATE_BOARD, {}, 8, STATUS_SUCCESS, true},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Handle 0 stands for the fixture's own handle; the last argument chooses between device
        // control and internal request.
        auto outcome = submit(c.code, c.input, c.output, 0, c.internal);
        ASSERT_TRUE(settle(outcome));
        EXPECT_EQ(outcome->status, c.status) << std::hex << outcome->status;
        // A refused request must also report that it returned nothing, or a caller could take
        // stale bytes in its buffer for an answer.
        if (c.status != STATUS_SUCCESS) {
            EXPECT_EQ(outcome->information, 0u);
        }
    }
}

// The board-memory write test, as the board sees it: a caller's count is capped at 16 passes, each
// one block of 64 KB at 0x40000 holding the 4096-word pattern and then zeros (never what the pool
// held before), and nothing outside that block is written.
TEST_F(DeviceTest, TheMemoryWriteTestWritesItsCappedPassesOfPatternAndZerosOnly)
{
    // The block is 16384 words long: 4096 words of pattern, then 12288 words of zeros.
    constexpr uint32_t kOffset = 0x40000, kBytes = 64 * 1024, kPatternWords = 4096;
    std::span<uint8_t> memory = board->boardMemory();
    // The block and 64 KB on either side of it are filled, so that any write there shows.
    ASSERT_GE(memory.size(), size_t{kOffset + 2 * kBytes});
    // Covers 0x30000 up to 0x60000, so the block under test is the middle third.
    const std::span<uint8_t> around = memory.subspan(kOffset - kBytes, 3 * kBytes);
    std::fill(around.begin(), around.end(), uint8_t{0xA5});
    board->accessLog().clear();
    // Only the memory accesses are logged. Clearing the log first matters because the passes are
    // counted from its entries.
    board->accessLog().enable(false, true);
    // Asks for the largest possible count; without the cap the request would go on for about four
    // billion passes.
    EXPECT_EQ(call(IOCTL_TOVEX_TEST1, u32s({0xFFFFFFFF}), 0)->status, STATUS_SUCCESS);
    board->accessLog().enable(false, false);

    size_t passes = 0;
    // Each pass appears as one host write of the whole block, so the number of entries is the
    // number of passes. The logged value is the first word of the block, which is pattern word 0.
    for (const Access& access : board->accessLog().entries()) {
        if (access.side != Side::Host || access.space != Space::Memory || !access.write)
            continue;
        ++passes;
        EXPECT_EQ(access.offset, kOffset);
        EXPECT_EQ(access.value, 0xDEAD0000u);
    }
    EXPECT_EQ(passes, 16u);
    for (uint32_t i = 0; i < kBytes / 4; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, memory.data() + kOffset + 4 * i, 4);
        // Word 5 must be 0xDEAD0005. The index stays below 0x1000 within the pattern, so it never
        // reaches into the upper half of the word.
        ASSERT_EQ(word, i < kPatternWords ? (i | 0xDEAD0000u) : 0u) << i;
    }
    for (size_t at = 0; at < around.size(); ++at) {
        // Skips the middle third, which the loop above has checked word by word; the 64 KB on each
        // side must still hold the fill.
        if (at < kBytes || at >= 2 * kBytes) {
            ASSERT_EQ(around[at], 0xA5) << std::hex << at;
        }
    }

    // A count under the cap makes that many passes.
    board->accessLog().clear();
    board->accessLog().enable(false, true);
    EXPECT_EQ(call(IOCTL_TOVEX_TEST1, u32s({3}), 0)->status, STATUS_SUCCESS);
    board->accessLog().enable(false, false);
    passes = 0;
    for (const Access& access : board->accessLog().entries())
        passes += access.side == Side::Host && access.space == Space::Memory && access.write;
    EXPECT_EQ(passes, 3u);
}

// Uses a board on which only the boot code runs: these answers do not depend on the application
// having been started.
TEST_F(DeviceTest, InformationAnswers)
{
    EXPECT_EQ(u32Of(call(IOCTL_TOVEX_GET_REVISION, {}, 4)->output), kTovexDriverRevision);
    EXPECT_EQ(u32Of(call(IOCTL_TOVEX_GET_NUM_CHANNELS, {}, 4)->output), 16u);
    auto serial = call(IOCTL_TOVEX_GET_SERIAL_NUM, {}, 8);
    EXPECT_EQ(u32Of(serial->output), board->config().serialNumber);
    auto state = call(IOCTL_TOVEX_GET_STATE_BOARD, {}, 8);
    EXPECT_EQ(state->output, (TOVEX_BOARD_STATE{1, 0}.encode()));
    auto post = call(IOCTL_TOVEX_GET_POST_RESULT, {}, 12);
    EXPECT_EQ(post->output, (TOVEX_INIT_EVENT{kInitBootPassed, 0, 0}.encode()));
    auto subsystem = call(IOCTL_TOVEX_GET_SUBSYSTEMID, {}, 4);
    // The subsystem ID is in the upper 16 bits and the vendor ID in the lower 16, as in the PCI
    // configuration dword.
    EXPECT_EQ(u32Of(subsystem->output), (0x3000u << 16) | sim::board::kDefaultVendorId);
    auto config = call(IOCTL_TOVEX_GET_CONFIG_INF, {}, 32);
    ASSERT_EQ(config->output.size(), 32u);
    // The value compared is the 32-bit word at byte 8 of the 32-byte answer.
    EXPECT_EQ(u32Of(config->output, 8), sim::board::versions::kNimKwx);

    // Memory round trip, with a length that is not a whole number of words.
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7};
    // The address is odd as well, so the transfer starts one byte into a word. An access rounded
    // to whole words would shift the data or spill into its neighbours.
    EXPECT_EQ(call(IOCTL_TOVEX_WR_DRAM, memXfer(0x200001, 7, data), 0)->status, STATUS_SUCCESS);
    auto read = call(IOCTL_TOVEX_RD_DRAM, memXfer(0x200001, 7), 7);
    EXPECT_EQ(read->output, data);

    // Audio settings: the counter answer is in bytes.
    auto format = submit(IOCTL_TOVEX_SET_PLAY_FORMAT, u32s({3, 1}), 0, 0, true);
    ASSERT_TRUE(settle(format));
    EXPECT_EQ(format->status, STATUS_SUCCESS);
    auto counter = submit(IOCTL_TOVEX_GET_PLAY_COUNTER, u32s({3}), 4, 0, true);
    ASSERT_TRUE(settle(counter));
    // Checks the size of the answer, one 32-bit counter, and not the value of the counter.
    EXPECT_EQ(counter->information, 4u);
}

TEST_F(DeviceTest, FlashWriteIsAnsweredByTheBoardAndLands)
{
    const std::vector<uint8_t> data = {0xA5, 0x5A, 0x11, 0x22, 0x33};
    // The request numbers flash sections from 1 and kSections counts from 0, so section 6 is entry
    // 5. The write offset is relative to the section, while the read below takes an offset into
    // the whole flash window.
    auto write = call(IOCTL_TOVEX_WR_FLASH, TOVEX_FLASH_XFER{6, 0x10, 5, data}.encode(), 4);
    ASSERT_EQ(write->status, STATUS_SUCCESS);
    // The output is the board's own answer, so a write that was merely accepted by the driver
    // would not satisfy this.
    EXPECT_EQ(u32Of(write->output), sim::board::flashAnswer::kWritten);
    const uint32_t spare = sim::board::flash::kSections[5].start;
    EXPECT_EQ(call(IOCTL_TOVEX_RD_FLASH, memXfer(spare + 0x10, 5), 5)->output, data);
}

// A flash write's data goes to the board before the request can be cancelled: a cancel that
// comes while the data is copied finds nothing to cancel yet, and the board is never told to
// write what a cancelled request brought.
TEST_F(DeviceTest, FlashWriteCancelledDuringItsCopyNeverReachesTheFlash)
{
    // The old content is read first, because the final check is that these five bytes are still
    // the same.
    const uint32_t spare = sim::board::flash::kSections[5].start;
    const auto before = call(IOCTL_TOVEX_RD_FLASH, memXfer(spare + 0x10, 5), 5)->output;
    std::mutex lock;
    std::condition_variable changed;
    bool inCopy = false;
    bool goOn = false;
    // The watcher below depends on memory accesses being logged, since it waits for the host's
    // write to the flash buffer.
    board->accessLog().enable(false, true);
    // Runs on the thread that makes the access, so blocking here stops the driver in the middle of
    // its copy. Accesses other than the host's write at the start of the flash buffer pass
    // through.
    board->accessLog().setWatcher([&](const Access& access) {
        if (access.side != Side::Host || access.space != Space::Memory || !access.write ||
            access.offset != sim::board::memory::kFlashBuffer)
            return;
        std::unique_lock guard(lock);
        inCopy = true;
        changed.notify_all();
        // The wait gives up the lock while it sleeps, which lets the main thread see inCopy and
        // later set goOn.
        changed.wait(guard, [&] { return goOn; });
    });
    // The request has no identity the test could cancel by until ioctl returns, and ioctl is held
    // in the copy. The request is therefore tagged with this thread value, and the cancel names
    // the handle and the value.
    constexpr uint64_t kWriterThread = 0xF1A5;
    auto outcome = std::make_shared<Outcome>();
    // The ioctl needs a thread of its own because the watcher blocks whoever makes the call.
    std::thread writer([&] {
        const std::vector<uint8_t> data = {0xA5, 0x5A, 0x11, 0x22, 0x33};
        (void)io.ioctl(
            handle, IOCTL_TOVEX_WR_FLASH, TOVEX_FLASH_XFER{6, 0x10, 5, data}.encode(), 4,
            [outcome](const IoResult& result) {
                std::lock_guard guard(outcome->lock);
                outcome->status = result.status;
                outcome->done = true;
                ++outcome->completions;
            },
            kWriterThread);
    });
    bool copying = false;
    {
        std::unique_lock guard(lock);
        // Bounded, so a driver that never writes the flash buffer fails the test instead of
        // hanging it. The result is asserted only after the writer has been joined, since
        // destroying a joinable std::thread terminates the process.
        copying = changed.wait_for(guard, std::chrono::seconds(10), [&] { return inCopy; });
    }
    // Sent while the copy is known to be stopped half way; this is the moment the test is about.
    io.cancel(handle, kWriterThread);
    {
        // The writer is let go even when the wait above timed out, because the join below depends
        // on it.
        std::lock_guard guard(lock);
        goOn = true;
        changed.notify_all();
    }
    writer.join();
    // The watcher refers to locals of this test and has to go before they do; the flash write
    // further down would call it again too.
    board->accessLog().setWatcher(nullptr);
    ASSERT_TRUE(copying);
    ASSERT_TRUE(settle(outcome));
    // Gives the board a chance to act on anything it was told, so that a write started by mistake
    // would show in the comparison below.
    quiesce();
    EXPECT_EQ(outcome->status, STATUS_CANCELLED);
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_EQ(call(IOCTL_TOVEX_RD_FLASH, memXfer(spare + 0x10, 5), 5)->output, before);
    // Nothing was left busy: the next write is taken and lands.
    const std::vector<uint8_t> next = {1, 2, 3};
    ASSERT_EQ(call(IOCTL_TOVEX_WR_FLASH, TOVEX_FLASH_XFER{6, 0x10, 3, next}.encode(), 4)->status, STATUS_SUCCESS);
    EXPECT_EQ(call(IOCTL_TOVEX_RD_FLASH, memXfer(spare + 0x10, 3), 3)->output, next);
}

// A board's information requests run in a worker of its own: work that holds the system's
// workers (another board's, anything's) neither delays them nor holds up the board's stop.
TEST_F(DeviceTest, InformationRequestsAndTheStopDoNotWaitForOtherWork)
{
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // One blocking job for each thread of the queue; with one fewer, a free thread could still
    // serve the request and hide the dependency.
    for (size_t i = 0; i < WorkQueue::kDefaultThreads; ++i)
        WorkQueue::delayed().post([open] { open.wait(); });
    auto state = submit(IOCTL_TOVEX_GET_STATE_BOARD, {}, 8);
    // The results are only recorded here and judged at the end, so the gate is opened and the stop
    // has finished before any expectation is made.
    const bool answered = settle(state);
    // The stop runs on another thread so that it can be timed. The plain wait after the gate opens
    // makes sure it is over before the fixture is torn down.
    auto stopped = std::async(std::launch::async, [this] { device->stopDevice(); });
    const bool stoppedInTime = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    gate.set_value();
    stopped.wait();
    EXPECT_TRUE(answered);
    EXPECT_EQ(state->status, STATUS_SUCCESS);
    EXPECT_TRUE(stoppedInTime);
}

// A reset holds the board in reset for a while; nothing waits that out in the request's
// dispatch (the caller's thread, a device host's dispatcher): the device's worker releases it.
TEST_F(DeviceTest, AResetIsHeldWithoutHoldingItsCaller)
{
    // With simulated time standing still the hold cannot end, so a dispatch that waited it out
    // would not return.
    holdClock = true;
    auto submitted = std::async(std::launch::async, [this] {
        return submit(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeQuickBoot}), TOVEX_INIT_EVENT::kSize);
    });
    const bool returned = submitted.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Read while the clock is still held: once time goes on, the worker may release the board at
    // any moment.
    const auto held = board->bootState();
    // Time goes on before the first assertion. A future from std::async waits for its task when it
    // is destroyed, so returning early with a submit stuck on the held clock would hang.
    holdClock = false;
    ASSERT_TRUE(returned);
    auto reset = submitted.get();
    EXPECT_EQ(held, sim::board::BootState::HeldInReset);
    ASSERT_TRUE(settle(reset));
    EXPECT_EQ(reset->status, STATUS_SUCCESS);
    // The answer arrives only after the hold has ended and the board has booted, which is what
    // settle() waits for.
    EXPECT_EQ(u32Of(reset->output), kInitBootPassed);
}

// The serial number is read through the pointers the board gave at its start; a pointer table
// overwritten since does not make a read-only request close the board's command path.
TEST_F(DeviceTest, TheSerialNumberLeavesThePointersAlone)
{
    // Establishes the starting point, since the later check that the pointers are still valid
    // means nothing if they never were.
    ASSERT_TRUE(device->pointersValid());
    // Fills the whole table with 0xFF, so no entry in board memory is left as the board wrote it
    // at its start.
    std::vector<uint8_t> garbage(core::layout::kPointerCount * sizeof(uint32_t), 0xFF);
    ASSERT_EQ(call(IOCTL_TOVEX_WR_DRAM, memXfer(core::layout::kPointerTable, static_cast<uint32_t>(garbage.size()), garbage),
                   0)
                  ->status,
              STATUS_SUCCESS);
    auto serial = call(IOCTL_TOVEX_GET_SERIAL_NUM, {}, 8);
    ASSERT_EQ(serial->status, STATUS_SUCCESS);
    EXPECT_EQ(u32Of(serial->output), board->config().serialNumber);
    // Reading the table again during the serial number request would have found the garbage and
    // cleared this flag, and commands depend on it.
    EXPECT_TRUE(device->pointersValid());
    EXPECT_EQ(call(IOCTL_TOVEX_GET_NUM_CHANNELS, {}, 4)->status, STATUS_SUCCESS);
}

TEST_F(DeviceTest, EepromHalfStepsDoNotOverrun)
{
    // The original content is the reference for the bytes that the short write must leave alone.
    const auto before = call(IOCTL_TOVEX_RD_EEPROM, {}, 0x40);
    ASSERT_EQ(before->status, STATUS_SUCCESS);
    ASSERT_EQ(before->output.size(), 0x40u);
    // A write of 0x36 bytes: the last dword is half written and keeps its second half.
    std::vector<uint8_t> image(before->output.begin(), before->output.begin() + 0x36);
    // Changes one half of the dword at 0x30, which is written whole, and the first half of the
    // dword at 0x34, where the image ends.
    image[0x30] = 0x12;
    image[0x31] = 0x34;
    image[0x34] = 0xAB;
    image[0x35] = 0xCD;
    ASSERT_EQ(call(IOCTL_TOVEX_WR_EEPROM, image, 0)->status, STATUS_SUCCESS);
    // This read ends half way through a dword as well: 0x3A is 14 dwords and 2 bytes. Its size
    // must come back exactly, not rounded up to 0x3C.
    const auto after = call(IOCTL_TOVEX_RD_EEPROM, {}, 0x3A);
    ASSERT_EQ(after->output.size(), 0x3Au);
    EXPECT_EQ(std::vector<uint8_t>(after->output.begin(), after->output.begin() + 0x36), image);
    // The image is 0x36 bytes long, 13 dwords and 2 bytes. Bytes 0x36 and 0x37 belong to the dword
    // at 0x34 but not to the image, so they must keep their old values.
    EXPECT_EQ(after->output[0x36], before->output[0x36]);
    EXPECT_EQ(after->output[0x37], before->output[0x37]);
    EXPECT_EQ(call(IOCTL_TOVEX_RD_EEPROM, {}, 16)->information, 16u);
}

TEST_F(DeviceTest, EepromReadPollsForCompletion)
{
    sim::board::FaultInjection faults;
    // Makes reads complete late. Data taken before the completion is signalled would not contain
    // the vendor ID expected below.
    faults.slowVpdReads = true;
    board->setFaults(faults);
    auto read = call(IOCTL_TOVEX_RD_EEPROM, {}, 8);
    ASSERT_EQ(read->status, STATUS_SUCCESS);
    // The vendor ID is at bytes 2 and 3, low byte first.
    EXPECT_EQ(read->output[2] | read->output[3] << 8, sim::board::kDefaultVendorId);
}

TEST_F(DeviceTest, BoardChangingRequestsFollowThePrivilegeHook)
{
    // The predicate refuses every requestor, so any code that gets past it was not checked against
    // it.
    device->setPrivilegePredicate([](const Requestor&) { return false; });
    for (uint32_t code : {IOCTL_TOVEX_RESET_BOARD, IOCTL_TOVEX_WR_DRAM, IOCTL_TOVEX_WR_FLASH, IOCTL_TOVEX_WR_FPGA_IMAGE,
                          IOCTL_TOVEX_WR_EEPROM, IOCTL_TOVEX_PROGRAM_FPGA, IOCTL_TOVEX_START_MICRO, IOCTL_TOVEX_TEST1,
                          IOCTL_TOVEX_TEST2}) {
        // All codes get the same 12-byte input, which is the wrong size for some of them:
        // PROGRAM_FPGA answers STATUS_BUFFER_TOO_SMALL to it when the caller is privileged.
        // STATUS_ACCESS_DENIED for each code shows that the privilege is checked before the sizes.
        auto outcome = call(code, memHeader(0, 4, 4), 12);
        EXPECT_EQ(outcome->status, STATUS_ACCESS_DENIED) << std::hex << code;
    }
    // Reading memory changes nothing on the board and stays open to an unprivileged caller.
    EXPECT_EQ(call(IOCTL_TOVEX_RD_DRAM, memXfer(0, 4), 4)->status, STATUS_SUCCESS);
}

TEST_F(DeviceTest, BootSequenceThenACommandAtOnce)
{
    bootToApplication();
    EXPECT_TRUE(frame->running());
    // The first command is sent with no pause after the boot, so it must work as soon as the
    // driver reports the application running. The output of 104 bytes has room for a 4-byte header
    // and 100 data bytes.
    auto response = call(IOCTL_TOVEX_SEND_COMMAND, command(4, 102, {1, 2}), 104);
    ASSERT_EQ(response->status, STATUS_SUCCESS);
    TOVEX_RESPONSE decoded;
    ASSERT_TRUE(TOVEX_RESPONSE::decode(response->output, decoded));
    EXPECT_EQ(decoded.result, ScriptedFrame::kEchoResult);
    EXPECT_EQ(decoded.data, (std::vector<uint8_t>{1, 2}));
    // Four bytes of header and the two echoed data bytes, although 104 bytes were offered.
    EXPECT_EQ(response->information, 6u);
}

// The same sequence against the board's own application frame (echo handler).
class FirmwareBootTest : public DriverFixture {
protected:
    // Replaces the base SetUp() instead of extending it, because the board has to be made with a
    // different application frame.
    void SetUp() override
    {
        makeBoard({}, sim::images::BoardKind::Kwx,
                  std::make_shared<sim::board::FirmwareFrame>(std::make_shared<sim::board::EchoHandler>()));
    }
};

TEST_F(FirmwareBootTest, BootSequenceThenACommandAtOnce)
{
    bootToApplication();
    // The first and the last line channel and the board channel, which has an area and a queue of
    // its own.
    for (uint16_t channel : {uint16_t{0}, uint16_t{15}, kBoardChannelId}) {
        auto response = call(IOCTL_TOVEX_SEND_COMMAND, command(channel, 102, {7, 8, 9}), 104);
        ASSERT_EQ(response->status, STATUS_SUCCESS) << channel;
        TOVEX_RESPONSE decoded;
        ASSERT_TRUE(TOVEX_RESPONSE::decode(response->output, decoded));
        EXPECT_EQ(decoded.data, (std::vector<uint8_t>{7, 8, 9}));
    }
}

// Starts each test with the application running, so commands and events are accepted from the
// first line.
class RunningDeviceTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        bootToApplication();
    }
    // The tests post type 5 for events, 6 for traces and 3 for responses. A response must also
    // repeat the code and sequence of its command, so most tests copy the taken record instead of
    // building one here.
    FrameRecord event(uint16_t code, std::vector<uint8_t> data = {}, uint16_t type = 5)
    {
        FrameRecord record;
        record.type = type;
        record.code = code;
        record.data = std::move(data);
        return record;
    }
    // Filters the access log for the driver's writes to one register, in the order they were made.
    // Register logging must be on, and the result covers everything since the log was last
    // cleared.
    std::vector<Access> hostRegisterWrites(unsigned offset)
    {
        std::vector<Access> writes;
        for (const Access& access : board->accessLog().entries())
            if (access.side == Side::Host && access.space == Space::Register && access.write && access.offset == offset)
                writes.push_back(access);
        return writes;
    }
};

TEST_F(RunningDeviceTest, SendCommandChecksOnceRunning)
{
    // The bounds on both sides: 100 data bytes pass and 101 do not, and an output of 3 bytes
    // cannot hold the 4-byte response header. The board channel answers to 16 and to 0xFFFF, while
    // their neighbours 17 and 0xFFFE are refused.
    const std::vector<CheckCase> cases = {
        {"100 data bytes", IOCTL_TOVEX_SEND_COMMAND, command(0, 1, std::vector<uint8_t>(100)), 104, STATUS_SUCCESS},
        {"101 data bytes", IOCTL_TOVEX_SEND_COMMAND, command(0, 1, std::vector<uint8_t>(101)), 104,
         STATUS_INVALID_PARAMETER},
        {"output 3", IOCTL_TOVEX_SEND_COMMAND, command(0, 1), 3, STATUS_INVALID_PARAMETER},
        {"kind 3", IOCTL_TOVEX_SEND_COMMAND, command(0, 1, {}, 3), 8, STATUS_INVALID_PARAMETER},
        {"channel 17", IOCTL_TOVEX_SEND_COMMAND, command(17, 1), 8, STATUS_INVALID_PARAMETER},
        {"channel 0xFFFE", IOCTL_TOVEX_SEND_COMMAND, command(0xFFFE, 1), 8, STATUS_INVALID_PARAMETER},
        {"board 16", IOCTL_TOVEX_SEND_COMMAND, command(16, 71, {1}), 8, STATUS_SUCCESS},
        {"board 0xFFFF", IOCTL_TOVEX_SEND_COMMAND, command(0xFFFF, 61, {}, 2), 8, STATUS_SUCCESS},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = call(c.code, c.input, c.output);
        EXPECT_EQ(outcome->status, c.status) << std::hex << outcome->status;
    }
    // 16 and 0xFFFF both went to the board channel's area, as 0xFFFF.
    ASSERT_GE(frame->taken.size(), 2u);
    // The last two table entries are the last two commands the frame took, since the refused cases
    // never reach the board.
    EXPECT_EQ(frame->taken[frame->taken.size() - 2].first, ScriptedFrame::kBoardSlot);
    EXPECT_EQ(frame->taken[frame->taken.size() - 2].second.channel, kBoardChannelId);
    EXPECT_EQ(frame->taken.back().first, ScriptedFrame::kBoardSlot);
    EXPECT_EQ(frame->taken.back().second.channel, kBoardChannelId);
    // The first of the two commands had sequence 0. Getting 1 here shows that both names of the
    // board channel share one queue and one count.
    EXPECT_EQ(frame->taken.back().second.sequence, 1u);
}

TEST_F(RunningDeviceTest, ResponseIsCutToTheOutput)
{
    // The echo carries six data bytes, but after the 4-byte header an output of 7 has room for
    // only three.
    auto response = call(IOCTL_TOVEX_SEND_COMMAND, command(2, 5, {1, 2, 3, 4, 5, 6}), 7);
    ASSERT_EQ(response->status, STATUS_SUCCESS);
    EXPECT_EQ(response->information, 7u);
    // The length field is cut along with the data: it says 3, low byte first, so a caller that
    // trusts it stays inside its buffer.
    EXPECT_EQ(response->output, (std::vector<uint8_t>{ScriptedFrame::kEchoResult, 0, 3, 0, 1, 2, 3}));
}

// The expected answer to an event request: the code, the first two data bytes as one number, and a
// zero third field.
std::vector<uint8_t> eventBytes(uint16_t code, uint16_t datum)
{
    const auto bytes = TOVEX_EVENT{code, datum, 0}.encode();
    return {bytes.begin(), bytes.end()};
}

TEST_F(RunningDeviceTest, TwoChannelEventsBeforeTheDpcAreBothServed)
{
    board->accessLog().enable(true);
    // Both events are up before the driver looks, so one DPC run finds two channels to serve.
    frame->postTogether(2, event(0x21, {0x34, 0x12}), 5, event(0x51, {9}));
    auto first = call(IOCTL_TOVEX_GET_CMD_EVT, u32s({2}), 8);
    auto second = call(IOCTL_TOVEX_GET_CMD_EVT, u32s({5}), 8);
    // The datum is taken low byte first: 34 12 becomes 0x1234.
    EXPECT_EQ(first->output, eventBytes(0x21, 0x1234));
    EXPECT_EQ(second->output, eventBytes(0x51, 0)); // one data byte carries no datum
    // Both acknowledged by one toggle of mailbox 6 and one ring of doorbell bit 0.
    const auto acks = hostRegisterWrites(bridge::kMailbox6);
    ASSERT_EQ(acks.size(), 1u);
    // One bit for each channel: 4 for channel 2 and 32 for channel 5, so the single write is 0x24.
    // Two separate writes would also acknowledge the events but would fail the size check above.
    EXPECT_EQ(acks[0].value, (1u << 2) | (1u << 5));
    const auto rings = hostRegisterWrites(bridge::kPciToLocalDoorbell);
    ASSERT_FALSE(rings.empty());
    // Writing back other bits here would acknowledge or signal something the driver has not
    // handled.
    EXPECT_EQ(rings.back().value, bridge::kP2lChannelEventAck); // only its own bit
}

TEST_F(RunningDeviceTest, EmptyDoorbellWithTheActiveBitIsClaimedAndNothingQueued)
{
    // Lets the work left over from the boot finish first, so that the log holds only what the
    // forced interrupt causes.
    quiesce(2);
    board->accessLog().enable(true);
    const uint64_t before = device->interrupt().serviceCount();
    // Raises the interrupt with nothing in the doorbell. The service routine must claim it all the
    // same, which the spurious count of zero confirms below.
    board->forceDoorbellActive();
    // Polls for at least five seconds in steps of 100 microseconds, because the service routine
    // runs on a thread of its own.
    for (int i = 0; i < 50000 && device->interrupt().serviceCount() == before; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Gives a DPC queued by mistake the time to run and leave its register accesses in the log.
    quiesce(2);
    EXPECT_GT(device->interrupt().serviceCount(), before);
    EXPECT_EQ(device->interrupt().spuriousCount(), 0u);
    bool readDoorbell = false;
    // The service routine may read the doorbell and find zero. A write to any register, or a read
    // of mailbox 7 or mailbox 1, would mean it acted on an interrupt that carried no work.
    for (const Access& access : board->accessLog().entries()) {
        if (access.side != Side::Host || access.space != Space::Register)
            continue;
        if (!access.write && access.offset == bridge::kLocalToPciDoorbell) {
            readDoorbell = true;
            EXPECT_EQ(access.value, 0u);
        }
        EXPECT_FALSE(access.write) << "wrote 0x" << std::hex << access.offset;
        EXPECT_NE(access.offset, bridge::kMailbox7); // no DPC looked for events
        EXPECT_NE(access.offset, bridge::kMailbox1);
    }
    EXPECT_TRUE(readDoorbell);
}

TEST_F(RunningDeviceTest, RecordOfLengthZeroLeavesTheDataUnread)
{
    // Both registers and memory are logged, since the check below is about which parts of the
    // channel's area the driver reads.
    board->accessLog().enable(true, true);
    frame->post(3, event(0x33));
    auto got = call(IOCTL_TOVEX_GET_CMD_EVT, u32s({3}), 8);
    EXPECT_EQ(got->output, eventBytes(0x33, 0));
    // Each channel has 256 bytes in the host interface. The record from the board starts 128 bytes
    // in, and its data runs from byte 144 to the end of the area.
    const uint32_t area = kHost + 3 * 256;
    bool headerRead = false;
    for (const Access& access : board->accessLog().entries()) {
        if (access.side != Side::Host || access.space != Space::Memory || access.write)
            continue;
        // Without proof that the header was read, finding no data read would also hold for a
        // driver that read nothing at all.
        headerRead |= access.offset == area + 128;
        EXPECT_FALSE(access.offset >= area + 144 && access.offset < area + 256) << std::hex << access.offset;
    }
    EXPECT_TRUE(headerRead);
}

TEST_F(RunningDeviceTest, OverlongRecordsAreCut)
{
    // The frame takes commands but does not answer, which leaves the response to the test.
    frame->echo = false;
    auto pending = submit(IOCTL_TOVEX_SEND_COMMAND, command(1, 9), 200);
    quiesce(3);
    FrameRecord response = event(9, std::vector<uint8_t>(100, 0xEE), 3);
    // The third argument overrides the length written into the record: 0x101F4 has 0x1F4 in its
    // low 16 bits.
    frame->post(1, response, 0x101F4); // the driver reads the low 16 bits: 500
    ASSERT_TRUE(settle(pending));
    // 500 bytes are cut to the 100 a record can hold, and with the 4-byte header that makes 104,
    // although the caller offered 200.
    EXPECT_EQ(pending->information, 104u);
    EXPECT_EQ(device->recordsCut(), 1u);

    FrameRecord trace = event(0x77, std::vector<uint8_t>(100, 'x'), 6);
    // Claims 120 bytes, more than a trace record holds. The answer must state the cut length and
    // not the claimed one.
    frame->post(ScriptedFrame::kBoardSlot, trace, 120);
    auto got = call(IOCTL_TOVEX_GET_TRACE_EVENT, {}, 100);
    TOVEX_TRACE_EVENT decoded;
    ASSERT_TRUE(TOVEX_TRACE_EVENT::decode(got->output, decoded));
    EXPECT_EQ(decoded.code, 0x77);
    EXPECT_EQ(decoded.length, kTraceDataSize);
    EXPECT_EQ(device->tracesCut(), 1u);
}

TEST_F(RunningDeviceTest, CommandsOfOneChannelGoOneAtATimeInOrder)
{
    frame->echo = false;
    // Drops what the frame took before this point, since the test counts the records on channel 6
    // from zero.
    frame->taken.clear();
    std::vector<OutcomePtr> sent;
    for (uint16_t code : {11, 12, 13})
        sent.push_back(submit(IOCTL_TOVEX_SEND_COMMAND, command(6, code), 8));
    // A command on another channel is not held up.
    auto other = submit(IOCTL_TOVEX_SEND_COMMAND, command(7, 70), 8);
    for (size_t i = 0; i < sent.size(); ++i) {
        quiesce(3);
        size_t onSix = 0;
        for (const auto& [slot, record] : frame->taken)
            onSix += slot == 6;
        // Before command i is answered, the board has seen commands 0 to i only; the rest wait in
        // the driver.
        ASSERT_EQ(onSix, i + 1) << "only the current command is at the board";
        // The command on channel 7 may have been taken before or after the first one on channel 6,
        // so channel 6's latest record is either the last or the one before it.
        const FrameRecord& current = frame->taken.back().first == 6 ? frame->taken.back().second
                                                                    : frame->taken[frame->taken.size() - 2].second;
        EXPECT_EQ(current.code, 11 + i);
        EXPECT_EQ(current.sequence, i);
        EXPECT_FALSE(sent[i]->finished());
        // Starts from the command so that code and sequence match; only the type and the result
        // are replaced.
        FrameRecord answer = current;
        answer.type = 3;
        answer.result = static_cast<uint16_t>(100 + i);
        frame->post(6, answer);
        ASSERT_TRUE(settle(sent[i]));
        EXPECT_EQ(sent[i]->status, STATUS_SUCCESS);
        // The results 100 to 102 fit in the low byte, which comes first in the output.
        EXPECT_EQ(sent[i]->output[0], 100 + i);
    }
    EXPECT_FALSE(other->finished());
}

TEST_F(RunningDeviceTest, CancelledCommandWhoseResponseArrivesLate)
{
    frame->echo = false;
    frame->taken.clear();
    auto first = submit(IOCTL_TOVEX_SEND_COMMAND, command(1, 21), 8);
    quiesce(3);
    // The board must have taken the command before the cancel, or this would be the case of the
    // next test, where the channel still waits for the take.
    ASSERT_EQ(frame->taken.size(), 1u);
    io.cancel(first->request);
    ASSERT_TRUE(settle(first));
    EXPECT_EQ(first->status, STATUS_CANCELLED);

    auto second = submit(IOCTL_TOVEX_SEND_COMMAND, command(1, 22), 8);
    quiesce(3);
    ASSERT_EQ(frame->taken.size(), 2u);
    // The cancelled command used sequence 0 and its number is not given out again, which is what
    // sets the two answers apart.
    EXPECT_EQ(frame->taken[1].second.sequence, 1u);
    // Carries code 21 and sequence 0 of the cancelled command, while the current one is 22 with
    // sequence 1.
    FrameRecord late = frame->taken[0].second;
    late.type = 3;
    frame->post(1, late);
    quiesce(3);
    EXPECT_FALSE(second->finished()) << "the late answer of the cancelled command is not the second's";
    // The late answer is counted as dropped, so it was seen and refused rather than lost on the
    // way.
    EXPECT_EQ(device->channel(1).GetCommandQ().droppedResponses(), 1u);
    FrameRecord answer = frame->taken[1].second;
    answer.type = 3;
    frame->post(1, answer);
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(second->status, STATUS_SUCCESS);
    // The late answer must not complete the cancelled request a second time.
    EXPECT_EQ(first->completions, 1);
}

TEST_F(RunningDeviceTest, CommandCancelledBeforeTheBoardTookItHoldsTheChannelUntilTaken)
{
    frame->echo = false;
    frame->taken.clear();
    board->accessLog().clear();
    board->accessLog().enable(true);
    auto first = submit(IOCTL_TOVEX_SEND_COMMAND, command(9, 31), 8);
    // Runs the driver's side only. The command is in the channel's area and its mailbox bit is
    // toggled, but the board has not been stepped and has not looked.
    device->flushDpcs();
    io.cancel(first->request); // the board has not looked yet
    // No settle() here: the cancel completes the request itself, without any help from the board.
    EXPECT_TRUE(first->finished());
    EXPECT_EQ(first->status, STATUS_CANCELLED);
    auto second = submit(IOCTL_TOVEX_SEND_COMMAND, command(9, 32), 8);
    device->flushDpcs();
    // The second command waits for the board to take the first: one toggle of mailbox 4 so far.
    EXPECT_EQ(hostRegisterWrites(bridge::kMailbox4).size(), 1u);
    // The board takes the first command, its acknowledge frees the channel, and the driver rings
    // the second one.
    quiesce(4);
    EXPECT_EQ(hostRegisterWrites(bridge::kMailbox4).size(), 2u);
    // Two separate toggles of mailbox 4: the board saw both commands.
    ASSERT_EQ(frame->taken.size(), 2u);
    // The cancelled command still reaches the board. The cancel ends the request for its caller,
    // but it cannot take back what is already in the channel's area.
    EXPECT_EQ(frame->taken[0].second.code, 31);
    EXPECT_EQ(frame->taken[1].second.code, 32);
    FrameRecord answer = frame->taken[1].second;
    answer.type = 3;
    frame->post(9, answer);
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(second->status, STATUS_SUCCESS);
}

// An event log sink that keeps what it is given. Entries may come from the driver's threads while
// a test polls, so both methods take the lock and entries() returns a copy. A test that installs
// it puts the previous sink back.
class KeptEntries final : public ErrorLogSink {
public:
    void write(const ErrorLogEntry& entry) override
    {
        std::lock_guard guard(m_lock);
        m_entries.push_back(entry);
    }
    std::vector<ErrorLogEntry> entries()
    {
        std::lock_guard guard(m_lock);
        return m_entries;
    }

private:
    std::mutex m_lock;
    std::vector<ErrorLogEntry> m_entries;
};

// A board that never takes a cancelled command: once the bounded wait has passed the channel is
// given up, the command queued behind it fails STATUS_DEVICE_NOT_READY, the event log says which
// channel, and a reset gives the channel back.
TEST_F(RunningDeviceTest, AChannelWhoseBoardNeverTakesACommandIsGivenUp)
{
    auto kept = std::make_shared<KeptEntries>();
    auto previous = setErrorLogSink(kept);
    frame->echo = false;
    auto first = submit(IOCTL_TOVEX_SEND_COMMAND, command(9, 31), 8);
    device->flushDpcs();
    io.cancel(first->request); // the board is never stepped: it never looks
    EXPECT_EQ(first->status, STATUS_CANCELLED);
    // This command cannot be rung: the channel waits for a take that will not come.
    auto queued = submit(IOCTL_TOVEX_SEND_COMMAND, command(9, 32), 8);
    EXPECT_FALSE(queued->finished());
    // Moves simulated time by exactly the limit. The loop below uses real time, because the
    // watchdog needs a moment to run and notice.
    clock->advanceMs(core::TovexDevice::kTakeTimeoutMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!queued->finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(queued->finished());
    EXPECT_EQ(queued->status, STATUS_DEVICE_NOT_READY);
    // The watchdog fails the queued commands first, then counts and logs the channel.
    const auto logged = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The queued command completes before the entry is written, so a read of the log straight
    // after the loop above could find it empty.
    while (kept->entries().empty() && std::chrono::steady_clock::now() < logged)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(device->wedgedChannels(), 1u);
    const auto entries = kept->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, core::kMessageCommandNotTaken);
    // The only insert is the channel number as decimal text.
    EXPECT_EQ(entries[0].strings, std::vector<std::string>{"9"});
    // A new command fails at once and does not wait out another timeout behind the lost one.
    EXPECT_EQ(call(IOCTL_TOVEX_SEND_COMMAND, command(9, 33), 8)->status, STATUS_DEVICE_NOT_READY);
    setErrorLogSink(previous);

    // A reset gives the channel back. The start's trailing port mask was held back while the
    // board was not stepped; the steps since have posted it, and the reset does not clear the
    // board's doorbell: the driver is to have taken it first, or it would answer the reset.
    frame->echo = true;
    quiesce(4);
    bootToApplication();
    EXPECT_EQ(call(IOCTL_TOVEX_SEND_COMMAND, command(9, 34), 8)->status, STATUS_SUCCESS);
}

// The board channel shows no level of its takes: an acknowledge the service routine saw before
// the current command was rung (one queued before a reset) is not that command's take.
TEST_F(RunningDeviceTest, AStaleBoardAcknowledgeIsNotTheNextCommandsTake)
{
    // Keeps the command unanswered, so that the state of the queue is decided by takes alone.
    frame->echo = false;
    auto& queue = device->boardChannel().GetCommandQ();
    // The number of commands rung so far. The service routine's view of this count is what lets
    // the queue tell an old acknowledge from a new one.
    const uint64_t before = queue.ringCount();
    auto first = submit(IOCTL_TOVEX_SEND_COMMAND, command(16, 71, {1}), 8);
    device->flushDpcs();
    ASSERT_EQ(queue.ringCount(), before + 1);
    // With n commands rung before, the current one is number n + 1. An acknowledge seen at count n
    // cannot belong to it and must change nothing.
    queue.CommandTaken(before); // seen before this command was rung
    io.cancel(first->request);
    EXPECT_EQ(first->status, STATUS_CANCELLED);
    // After the cancel the pending take is the only thing that holds the channel, so losing it
    // here would let the next command overwrite one the board has not read.
    EXPECT_TRUE(queue.awaitingTake()) << "the stale acknowledge counted as the take";
    quiesce(4); // the board takes it: its own acknowledge frees the channel
    EXPECT_FALSE(queue.awaitingTake());
    frame->echo = true;
    // Shows that the channel works again and is not merely marked free.
    EXPECT_EQ(call(IOCTL_TOVEX_SEND_COMMAND, command(16, 72, {1}), 8)->status, STATUS_SUCCESS);
}

// A stop finds requests held everywhere: each is completed STATUS_CANCELLED, exactly once.
TEST_F(RunningDeviceTest, AStopCancelsEveryHeldRequestOnce)
{
    frame->echo = false;
    struct Held {
        const char* what;
        std::shared_ptr<Outcome> outcome;
    };
    std::vector<Held> held;
    auto readOrWrite = [this](bool read, uint32_t key) {
        auto outcome = std::make_shared<Outcome>();
        // The callback owns the buffer through this pointer, so the storage lasts as long as the
        // driver keeps the callback, even though the lambda has long returned.
        auto buffer = std::make_shared<std::vector<uint8_t>>(160, 0xFF);
        CompletionCallback done = [outcome, buffer](const IoResult& result) {
            std::lock_guard guard(outcome->lock);
            outcome->status = result.status;
            outcome->done = true;
            ++outcome->completions;
        };
        outcome->request = read ? io.read(handle, key, *buffer, done).request
                                : io.write(handle, key, *buffer, done).request;
        return outcome;
    };
    held.push_back({"current command", submit(IOCTL_TOVEX_SEND_COMMAND, command(3, 1), 8)});
    quiesce(4); // taken, never answered
    held.push_back({"queued command", submit(IOCTL_TOVEX_SEND_COMMAND, command(3, 2), 8)});
    // Leaves channel 5 waiting for a take, so the next command is held by the wait itself and not
    // by a command in progress.
    auto cancelled = submit(IOCTL_TOVEX_SEND_COMMAND, command(5, 1), 8);
    io.cancel(cancelled->request); // before the board looked: the channel waits for the take
    held.push_back({"command behind a cancelled one", submit(IOCTL_TOVEX_SEND_COMMAND, command(5, 2), 8)});
    held.push_back({"init step", submit(IOCTL_TOVEX_PROGRAM_FPGA, u32s({0, 0}), 4)});
    held.push_back({"flash write", submit(IOCTL_TOVEX_WR_FLASH, TOVEX_FLASH_XFER{6, 0, 1, {7}}.encode(), 4)});
    held.push_back({"audio read", readOrWrite(true, 2)});
    held.push_back({"audio write", readOrWrite(false, 2)});
    // An information request waiting in the device's worker behind something that holds it.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // Blocks the device's own worker, so that the information request queued behind it is still
    // waiting when the stop begins.
    device->workQueue().post([open] { open.wait(); });
    held.push_back({"information request in the worker", submit(IOCTL_TOVEX_GET_STATE_BOARD, {}, 8)});
    // A request that had already finished would make the check after the stop pass without testing
    // anything.
    for (const Held& h : held)
        ASSERT_FALSE(h.outcome->finished()) << h.what;

    auto stopped = std::async(std::launch::async, [this] { device->stopDevice(); });
    // The gate opens only once the stop has begun. Opened earlier, the worker could answer the
    // information request normally before it was cancelled.
    while (device->accepting())
        std::this_thread::yield();
    gate.set_value();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // All the held requests must be over when stopDevice() returns, so nothing is waited for here.
    // The count catches one that is completed by its own queue and again by the stop.
    for (const Held& h : held) {
        SCOPED_TRACE(h.what);
        std::lock_guard guard(h.outcome->lock);
        EXPECT_TRUE(h.outcome->done);
        EXPECT_EQ(h.outcome->status, STATUS_CANCELLED);
        EXPECT_EQ(h.outcome->completions, 1);
    }
}

// Any user of the board may stop a channel's wait or clear its ring; when one does it to a
// channel another file armed, the event log says so, with both processes.
TEST_F(RunningDeviceTest, AStopOfAnotherFilesWaitIsLogged)
{
    auto kept = std::make_shared<KeptEntries>();
    auto previous = setErrorLogSink(kept);
    // This wait arms channel 4 for the fixture's file, and later stops and clears are measured
    // against that file.
    auto waiter = submit(IOCTL_TOVEX_GET_CMD_EVT, u32s({4}), TOVEX_EVENT::kSize);
    EXPECT_FALSE(waiter->finished());
    // Differs from the test's own process only in its ID, which is what the log entry must show.
    Requestor other = Requestor::self();
    other.pid = 4242;
    const Handle another = openAnother(other);
    EXPECT_EQ(call(IOCTL_TOVEX_STOP_EVENT, u32s({4}), 0, another)->status, STATUS_SUCCESS);
    EXPECT_TRUE(waiter->finished());
    EXPECT_EQ(waiter->status, STATUS_CANCELLED);
    // The arming file's own stop and clear are its business.
    EXPECT_EQ(call(IOCTL_TOVEX_STOP_EVENT, u32s({4}), 0)->status, STATUS_SUCCESS);
    EXPECT_EQ(call(IOCTL_TOVEX_INIT_CMD_EVT_QUEUE, u32s({4}), 0)->status, STATUS_SUCCESS);
    // Logged although nobody waits any more: the channel still counts as armed by the first file
    // after its wait has ended.
    EXPECT_EQ(call(IOCTL_TOVEX_INIT_CMD_EVT_QUEUE, u32s({4}), 0, another)->status, STATUS_SUCCESS);
    setErrorLogSink(previous);
    const auto entries = kept->entries();
    // Two of the four requests came from the other file, and only those are logged.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, core::kMessageForeignChannelControl);
    // The inserts are the channel, the name of the request, the process that sent it and the
    // process that armed the channel, in that order.
    EXPECT_EQ(entries[0].strings, (std::vector<std::string>{"4", "IOCTL_TOVEX_STOP_EVENT", "4242",
                                                            std::to_string(::getpid())}));
    EXPECT_EQ(entries[1].strings[1], "IOCTL_TOVEX_INIT_CMD_EVT_QUEUE");
    EXPECT_EQ(device->foreignChannelControls(), 2u);
}

TEST_F(RunningDeviceTest, ResetCancelsCommandsAndRestartsSequences)
{
    frame->echo = false;
    auto pending = submit(IOCTL_TOVEX_SEND_COMMAND, command(4, 41), 8);
    auto queued = submit(IOCTL_TOVEX_SEND_COMMAND, command(4, 42), 8);
    // The board takes the first command and the second stays in the driver, so the reset finds one
    // command in each state.
    quiesce(3);
    auto reset = call(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeQuickBoot}), 12);
    EXPECT_EQ(reset->status, STATUS_SUCCESS);
    ASSERT_TRUE(settle(pending));
    ASSERT_TRUE(settle(queued));
    // The command that was at the board is cancelled, because its answer will not come. The one
    // that only waited finds the application gone and gets STATUS_DEVICE_NOT_READY.
    EXPECT_EQ(pending->status, STATUS_CANCELLED);
    EXPECT_EQ(queued->status, STATUS_DEVICE_NOT_READY);
    // A busy flag or sequence number kept over the reset would not match a restarted application,
    // which counts from 0 again.
    EXPECT_FALSE(device->channel(4).GetCommandQ().busyFlag());
    EXPECT_EQ(device->channel(4).GetCommandQ().sequenceNumber(), 0u);
    // The reset ends in the boot code. The application has to be started again before commands are
    // accepted.
    EXPECT_EQ(device->boardState(), static_cast<uint32_t>(BoardStateValue::BootCodeReady));
}

TEST_F(RunningDeviceTest, OneWaiterASecondIsBusy)
{
    auto waiter = submit(IOCTL_TOVEX_GET_CMD_EVT, u32s({0}), 8);
    // The second waiter is refused at once and the first keeps its place; otherwise one event
    // would have two claimants.
    auto second = call(IOCTL_TOVEX_GET_CMD_EVT, u32s({0}), 8);
    EXPECT_EQ(second->status, STATUS_DEVICE_BUSY);
    EXPECT_FALSE(waiter->finished());
    // The trace queue has a waiter slot separate from the event queues, with the same rule of one
    // at a time.
    auto traceWaiter = submit(IOCTL_TOVEX_GET_TRACE_EVENT, {}, 100);
    EXPECT_EQ(call(IOCTL_TOVEX_GET_TRACE_EVENT, {}, 100)->status, STATUS_DEVICE_BUSY);
    frame->post(0, event(0x10, {1, 0}));
    ASSERT_TRUE(settle(waiter));
    EXPECT_EQ(waiter->output, eventBytes(0x10, 1));
    // Board channel as 16 and as 0xFFFF is the same queue.
    auto board16 = submit(IOCTL_TOVEX_GET_CMD_EVT, u32s({16}), 8);
    EXPECT_EQ(call(IOCTL_TOVEX_GET_CMD_EVT, u32s({0xFFFF}), 8)->status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(call(IOCTL_TOVEX_STOP_EVENT, u32s({16}), 0)->status, STATUS_SUCCESS);
    ASSERT_TRUE(settle(board16));
    EXPECT_EQ(board16->status, STATUS_CANCELLED);
    // Stopping a channel without a waiter succeeds, so a caller need not know whether its wait has
    // just been completed.
    EXPECT_EQ(call(IOCTL_TOVEX_STOP_EVENT, u32s({0}), 0)->status, STATUS_SUCCESS); // nobody waits
    io.cancel(traceWaiter->request);
    ASSERT_TRUE(settle(traceWaiter));
    EXPECT_EQ(traceWaiter->status, STATUS_CANCELLED);
}

TEST_F(RunningDeviceTest, RingsDropTheOldest)
{
    // Posts codes 0x100 to 0x10E, 15 events. The reads below find 0x101 to 0x10E, so a channel
    // ring keeps 14 and gives up the oldest.
    for (uint16_t i = 0; i < 15; ++i)
        frame->post(8, event(static_cast<uint16_t>(0x100 + i)));
    // Of the 32 traces 0x200 to 0x21F the first one read is 0x201, so the trace ring keeps 31.
    for (uint16_t i = 0; i < 32; ++i)
        frame->post(ScriptedFrame::kBoardSlot, event(static_cast<uint16_t>(0x200 + i), {'t'}, 6));
    // All records must have reached the driver's rings before the first read. A waiter served in
    // between would free an entry and no event would be dropped.
    ASSERT_TRUE(drainFrame());
    EXPECT_EQ(call(IOCTL_TOVEX_GET_CMD_EVT, u32s({8}), 8)->output, eventBytes(0x101, 0));
    for (uint16_t i = 2; i < 15; ++i)
        EXPECT_EQ(call(IOCTL_TOVEX_GET_CMD_EVT, u32s({8}), 8)->output, eventBytes(0x100 + i, 0));
    auto trace = call(IOCTL_TOVEX_GET_TRACE_EVENT, {}, 100);
    TOVEX_TRACE_EVENT decoded;
    ASSERT_TRUE(TOVEX_TRACE_EVENT::decode(trace->output, decoded));
    EXPECT_EQ(decoded.code, 0x201);
    EXPECT_EQ(decoded.length, 1);
    // Emptying the ring: the next wait pends.
    frame->post(8, event(0x300));
    ASSERT_TRUE(drainFrame());
    // Discards the event that has just arrived. If it were still in the ring, the wait below would
    // complete with 0x300.
    EXPECT_EQ(call(IOCTL_TOVEX_INIT_CMD_EVT_QUEUE, u32s({8}), 0)->status, STATUS_SUCCESS);
    auto waiter = submit(IOCTL_TOVEX_GET_CMD_EVT, u32s({8}), 8);
    quiesce(2);
    EXPECT_FALSE(waiter->finished());
    io.cancel(waiter->request);
    ASSERT_TRUE(settle(waiter));
}

TEST_F(RunningDeviceTest, CleanupCancelsEveryQueueOfThatFileOnly)
{
    frame->echo = false;
    const Handle other = openAnother();
    // Belongs to the fixture's handle and must outlive the cleanup of the other one.
    auto keep = submit(IOCTL_TOVEX_GET_CMD_EVT, u32s({1}), 8); // the first handle's
    auto command1 = submit(IOCTL_TOVEX_SEND_COMMAND, command(2, 1), 8, other);
    auto queuedCommand = submit(IOCTL_TOVEX_SEND_COMMAND, command(2, 2), 8, other);
    auto boardCommand = submit(IOCTL_TOVEX_SEND_COMMAND, command(16, 3), 8, other);
    auto eventWait = submit(IOCTL_TOVEX_GET_CMD_EVT, u32s({3}), 8, other);
    auto boardEventWait = submit(IOCTL_TOVEX_GET_CMD_EVT, u32s({0xFFFF}), 8, other);
    auto traceWait = submit(IOCTL_TOVEX_GET_TRACE_EVENT, {}, 100, other);
    // Goes unanswered and holds up the information request behind it: GET_REVISION, otherwise
    // answered at once, is still pending below.
    auto test2 = submit(IOCTL_TOVEX_TEST2, {}, 4, other);
    auto queuedInfo = submit(IOCTL_TOVEX_GET_REVISION, {}, 4, other);
    quiesce(3);
    // The requests cover a channel's current and queued command, the board channel, event and
    // trace waiters and the information queue. Each must be pending here, or the close would have
    // nothing to cancel there.
    for (const auto& outcome : {command1, queuedCommand, boardCommand, eventWait, boardEventWait, traceWait, test2, queuedInfo})
        EXPECT_FALSE(outcome->finished());
    closeExtra(other);
    for (const auto& outcome : {command1, queuedCommand, boardCommand, eventWait, boardEventWait, traceWait, test2, queuedInfo}) {
        ASSERT_TRUE(settle(outcome));
        EXPECT_EQ(outcome->status, STATUS_CANCELLED);
    }
    EXPECT_FALSE(keep->finished());
    // The trace waiter slot is free again.
    auto trace = submit(IOCTL_TOVEX_GET_TRACE_EVENT, {}, 100);
    frame->post(ScriptedFrame::kBoardSlot, event(0x99, {1}, 6));
    ASSERT_TRUE(settle(trace));
    EXPECT_EQ(trace->status, STATUS_SUCCESS);
}

// Tests of the boot and loader steps. They start from the boot code and do not boot to the
// application.
class InitQueueTest : public DriverFixture {};

TEST_F(InitQueueTest, ResetModeHoldAnswersAtOnceWithFourBytes)
{
    auto hold = call(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeHold}), 12);
    EXPECT_EQ(hold->status, STATUS_SUCCESS);
    // No boot follows, so there is no boot answer to wait for: only the first 4 of the 12 bytes
    // offered are filled.
    EXPECT_EQ(hold->information, 4u);
    EXPECT_EQ(board->bootState(), sim::board::BootState::HeldInReset);
}

TEST_F(InitQueueTest, ResetOverridesAPendingStepAndStartMicroMapsItsAnswer)
{
    sim::board::FaultInjection silent;
    // The board accepts steps but stays silent, which keeps a step pending for as long as the test
    // needs.
    silent.noAnswer = true;
    board->setFaults(silent);
    auto start = submit(IOCTL_TOVEX_START_MICRO, u32s({0, 0}), 4);
    device->flushDpcs();
    EXPECT_FALSE(start->finished());
    // Only a reset may replace a pending step; a second step of any other kind is turned away.
    EXPECT_EQ(call(IOCTL_TOVEX_PROGRAM_FPGA, u32s({0, 0}), 4)->status, STATUS_DEVICE_BUSY);
    // The board must consume the start step while it is still silent. If the fault were cleared
    // first, it could answer the step before the reset comes.
    quiesce(2);
    board->setFaults({});
    auto reset = call(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeQuickBoot}), 12);
    ASSERT_TRUE(start->finished());
    EXPECT_EQ(start->status, STATUS_CANCELLED);
    EXPECT_EQ(reset->output, (TOVEX_INIT_EVENT{kInitBootPassed, 0, 0}.encode()));

    // Pairs of board answer and what the caller of START_MICRO receives: kInitResult7 becomes 0,
    // kInitResult8 becomes 9, and kInitBootPassed goes through unchanged.
    for (auto [answer, mapped] : {std::pair{kInitResult7, 0u}, std::pair{kInitBootPassed, kInitBootPassed},
                                  std::pair{kInitResult8, 9u}}) {
        sim::board::FaultInjection faults;
        // Silences the board so that the injected event is the only answer the step can get.
        faults.noAnswer = true;
        board->setFaults(faults);
        auto step = submit(IOCTL_TOVEX_START_MICRO, u32s({0, 0}), 4);
        quiesce(2);
        ASSERT_FALSE(step->finished());
        board->injectInitEvent({answer, 0, 0});
        ASSERT_TRUE(settle(step));
        EXPECT_EQ(u32Of(step->output), mapped);
        board->setFaults({});
    }
}

// A late init event across steps: a start step the board does not answer is replaced by a reset,
// and its late answer arrives while the board is still held in reset. A board in reset posts
// nothing, so that message is from before the reset: it is dropped and logged, and the reset is
// answered by the board's own boot answer once the hold ends. The next step starts clean.
TEST_F(InitQueueTest, ALateAnswerOfAReplacedStepIsDroppedAndTheResetGetsTheBootAnswer)
{
    auto kept = std::make_shared<KeptEntries>();
    auto previous = setErrorLogSink(kept);
    sim::board::FaultInjection silent;
    silent.noAnswer = true;
    board->setFaults(silent);
    auto start = submit(IOCTL_TOVEX_START_MICRO, u32s({0, 0}), 4);
    // The silent board consumes the step here, so the only answer it will ever get is the one
    // injected later.
    quiesce(2);
    ASSERT_FALSE(start->finished());
    // The fault must be gone before the hold ends, since the reset depends on the board's real
    // boot answer.
    board->setFaults({});

    holdClock = true;
    auto submitted = std::async(std::launch::async, [this] {
        return submit(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeQuickBoot}), TOVEX_INIT_EVENT::kSize);
    });
    const bool returned = submitted.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // If the submit is stuck on the held clock, time has to go on before the assertion returns:
    // the future waits for its task when it is destroyed.
    if (!returned)
        holdClock = false;
    ASSERT_TRUE(returned);
    auto reset = submitted.get();
    // The reset cancels the start as it is submitted, well before the board leaves reset.
    ASSERT_TRUE(start->finished());
    EXPECT_EQ(start->status, STATUS_CANCELLED);
    EXPECT_FALSE(reset->finished());
    EXPECT_EQ(board->bootState(), sim::board::BootState::HeldInReset);

    board->injectInitEvent({kInitResult7, 0x11, 0x22}); // the start's answer, late
    // The worker holds the reset on the held clock, so only the board and the DPCs are run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Ends when the message is dropped or, if the driver goes wrong, when it has answered the
    // reset. The deadline covers a message that is never looked at.
    while (device->staleInitEvents() == 0 && !reset->finished() && std::chrono::steady_clock::now() < deadline) {
        board->runUntilIdle();
        device->flushDpcs();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Both values are taken before time goes on. Afterwards the reset completes properly, and an
    // early answer could no longer be told from the right one.
    const bool answeredInReset = reset->finished();
    const uint64_t dropped = device->staleInitEvents();
    holdClock = false;
    EXPECT_FALSE(answeredInReset) << "a message from before the reset answered it";
    EXPECT_EQ(dropped, 1u);

    // The hold ends, the board boots and its answer is the reset's.
    ASSERT_TRUE(settle(reset));
    EXPECT_EQ(reset->status, STATUS_SUCCESS);
    EXPECT_EQ(reset->output, (TOVEX_INIT_EVENT{kInitBootPassed, 0, 0}.encode()));
    setErrorLogSink(previous);
    const auto entries = kept->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, core::kMessageStaleInitEvent);
    // The entry names the dropped answer by its value in hexadecimal, here kInitResult7.
    EXPECT_EQ(entries[0].strings, (std::vector<std::string>{"0x80000007"}));

    board->setFaults(silent);
    auto next = submit(IOCTL_TOVEX_START_MICRO, u32s({0, 0}), 4);
    quiesce(2);
    // Nothing of the dropped message may be left over, or this step would complete without an
    // answer of its own.
    EXPECT_FALSE(next->finished());
    board->injectInitEvent({kInitResult8, 0, 0});
    ASSERT_TRUE(settle(next));
    EXPECT_EQ(next->status, STATUS_SUCCESS);
    // The step gets its own answer, kInitResult8, which START_MICRO reports as 9.
    EXPECT_EQ(u32Of(next->output), 9u);
    board->setFaults({});
}

TEST_F(InitQueueTest, CancelAndCleanupOfPendingSteps)
{
    sim::board::FaultInjection faults;
    faults.noAnswer = true;
    board->setFaults(faults);
    auto step = submit(IOCTL_TOVEX_PROGRAM_FPGA, u32s({0, 0}), 4);
    quiesce(2);
    // The cancel must work although the board has already consumed the step and will never answer
    // it.
    io.cancel(step->request);
    ASSERT_TRUE(settle(step));
    EXPECT_EQ(step->status, STATUS_CANCELLED);

    const Handle other = openAnother();
    auto reset = submit(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeFullPost}), 12, other);
    // Accepted while the reset is pending: the flash write waits in the information queue,
    // separate from the init steps.
    auto flash = submit(IOCTL_TOVEX_WR_FLASH, TOVEX_FLASH_XFER{6, 0, 1, {1}}.encode(), 4, other);
    quiesce(2);
    EXPECT_FALSE(reset->finished());
    EXPECT_FALSE(flash->finished());
    closeExtra(other);
    ASSERT_TRUE(settle(reset));
    ASSERT_TRUE(settle(flash));
    EXPECT_EQ(reset->status, STATUS_CANCELLED);
    EXPECT_EQ(flash->status, STATUS_CANCELLED);
    // The flash write went unanswered and was cancelled: busy until the board answers or a reset.
    EXPECT_EQ(call(IOCTL_TOVEX_WR_FLASH, TOVEX_FLASH_XFER{6, 0, 1, {1}}.encode(), 4)->status, STATUS_DEVICE_BUSY);
    board->setFaults({});
    EXPECT_EQ(call(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeQuickBoot}), 12)->status, STATUS_SUCCESS);
    // The reset is what ends the wait for the lost answer, so the next write is taken again.
    EXPECT_FALSE(device->board().infoQueue().busyFlag());
    EXPECT_EQ(call(IOCTL_TOVEX_WR_FLASH, TOVEX_FLASH_XFER{6, 0, 1, {1}}.encode(), 4)->status, STATUS_SUCCESS);
}

TEST_F(InitQueueTest, InvalidPointersCloseTheBoardPathButNotRecovery)
{
    const uint32_t serial = u32Of(call(IOCTL_TOVEX_GET_SERIAL_NUM, {}, 8)->output);
    sim::board::FaultInjection faults;
    // Acts on the next boot: the pointers the driver holds stay valid until the reset makes it
    // read the table again.
    faults.corruptPointerTable = true;
    board->setFaults(faults);
    auto reset = call(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeQuickBoot}), 12);
    // The board did answer, so the reset request succeeds. The bad table shows only in the pointer
    // flag and the board state.
    EXPECT_EQ(reset->status, STATUS_SUCCESS);
    EXPECT_FALSE(device->pointersValid());
    EXPECT_EQ(device->boardState(), static_cast<uint32_t>(BoardStateValue::BootFailed));
    // Commands, events, flash writes and logic images are all refused while the board's pointers
    // are not valid.
    EXPECT_EQ(call(IOCTL_TOVEX_SEND_COMMAND, command(0, 1), 8)->status, STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(call(IOCTL_TOVEX_GET_CMD_EVT, u32s({0}), 8)->status, STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(call(IOCTL_TOVEX_WR_FLASH, TOVEX_FLASH_XFER{6, 0, 1, {1}}.encode(), 4)->status, STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(call(IOCTL_TOVEX_WR_FPGA_IMAGE, memXfer(0, 1, {1}), 0)->status, STATUS_DEVICE_NOT_READY);
    // Plain memory access needs no pointer from the board, which leaves a way to inspect the board
    // in this state.
    EXPECT_EQ(call(IOCTL_TOVEX_RD_DRAM, memXfer(0x40000, 4), 4)->status, STATUS_SUCCESS);
    // The serial number still has to be the one read before the table was corrupted.
    EXPECT_EQ(u32Of(call(IOCTL_TOVEX_GET_SERIAL_NUM, {}, 8)->output), serial);
    board->setFaults({});
    // The reset path does not depend on the pointers either, so a good boot brings the board back
    // without restarting the device.
    EXPECT_EQ(call(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeQuickBoot}), 12)->status, STATUS_SUCCESS);
    EXPECT_TRUE(device->pointersValid());
    EXPECT_EQ(device->boardState(), static_cast<uint32_t>(BoardStateValue::BootCodeReady));
}

TEST_F(InitQueueTest, ReadAndWriteKeysAreChecked)
{
    uint8_t buffer[16] = {};
    auto outcome = std::make_shared<Outcome>();
    auto callback = [outcome](const IoResult& result) {
        std::lock_guard guard(outcome->lock);
        outcome->status = result.status;
        outcome->done = true;
    };
    // Keys name the line channels 0 to 15. Here 16 is refused, although commands and events accept
    // it as the board channel. The error comes back from the call itself, so no completion is
    // waited for.
    EXPECT_EQ(io.read(handle, 16, buffer, callback).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(io.write(handle, 99, buffer, callback).status, STATUS_INVALID_PARAMETER);
}

} // namespace
} // namespace driver::tests
