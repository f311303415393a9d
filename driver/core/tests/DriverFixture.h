/*
 * Runs driver requests end to end against a stepped board: a test submits an IOCTL through the I/O
 * manager, steps the board until the completion callback fills an Outcome, then inspects that
 * Outcome and the commands the frame recorded. On the board side, the frame reads commands from
 * shared memory when a doorbell rings and posts records back through the same memory, one
 * unacknowledged record per slot. The board moves only when a helper such as settle, drainFrame or
 * quiesce steps it, while a background thread moves the test clock. makeBoard must come before any
 * request, and bootToApplication before tests that need the application frame running.
 */
#pragma once

// A board device in a test: the I/O manager with the driver loaded, one stepped simulated
// board behind it, a scripted application frame standing in for the board's channel firmware,
// and a test clock that moves on whenever the driver sleeps (resets and EEPROM waits take no
// real time).

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/core/TovexDevice.h"
#include "platform/base/ByteWriter.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Pci.h"
#include "platform/kernel/WorkItem.h"
#include "sim/board/Board.h"
#include "sim/images/ApplicationImage.h"
#include "sim/images/LogicImage.h"
#include "tests/support/TestClockScope.h"

namespace driver::tests {

using namespace platform::kernel;
namespace bridge = sim::board::bridge;

// Decoded form of a record in board memory: a 16-byte header (four 16-bit and two 32-bit fields)
// followed by the data. The header's length word has no member here; it comes from data.size() or
// from the caller's lengthField.
struct FrameRecord {
    uint16_t type = 0;
    uint16_t channel = 0;
    uint16_t code = 0;
    uint16_t result = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> data;
};

// The board's channel firmware, as far as these tests need it: takes commands (mailbox 4 and
// doorbell bit 1, doorbell bit 3), acknowledges them, and answers them at once (echo) or when
// the test says; posts records without flow control when told to.
class ScriptedFrame final : public sim::board::ApplicationFrame {
public:
    // Index just past the channel slots 0 to 15. It sizes the per-slot arrays to 17 entries, and
    // it has no bit in the mailboxes: board commands, events and acknowledgements are signalled by
    // doorbell alone.
    static constexpr unsigned kBoardSlot = 16;

    // A non-null m_board is what marks the frame as running; stop() clears it, after which
    // doorbells are ignored and posted records are dropped.
    void start(sim::board::LocalBus& board, const sim::board::ApplicationStart&) override
    {
        std::lock_guard guard(m_lock);
        m_board = &board;
        m_last4 = 0;
    }
    void stop() override
    {
        std::lock_guard guard(m_lock);
        m_board = nullptr;
    }
    void doorbell(uint32_t bits) override
    {
        // Answers are collected here and sent only after the inner scope has released m_lock,
        // because post() takes the same non-recursive mutex and would deadlock inside it.
        std::vector<std::pair<unsigned, FrameRecord>> toAnswer;
        {
            std::lock_guard guard(m_lock);
            if (!m_board)
                return;
            m_board->clearDoorbell(bits);
            // Toggle tracking starts again from zero and every slot counts as free. Records still
            // queued in m_fifo are kept and go out with the next post or acknowledgement for their
            // slot.
            if (bits & bridge::kP2lEventsOn) {
                m_last4 = 0;
                m_last6 = 0;
                m_slotBusy.fill(false);
                eventsOn = true;
            }
            if (bits & bridge::kP2lChannelCommand) {
                const uint32_t now = m_board->readMailbox(4);
                // Mailbox 4 carries one toggle bit per channel, so a command shows as a change and
                // not as a set bit. With m_last4 at 0x0001 and now at 0x0005, changed is 0x0004
                // and only slot 2 is read. Flipping a bit twice between two doorbells would look
                // like no command.
                const uint32_t changed = now ^ m_last4;
                m_last4 = now;
                for (unsigned i = 0; i < 16; ++i) {
                    if (!(changed & (1u << i)))
                        continue;
                    FrameRecord record = readLocked(areaLocked(i));
                    // The acknowledgement flips the slot's own bit in mailbox 5 and leaves the
                    // other bits as they are, and it does so before ringing, so the host finds the
                    // new value when it looks.
                    m_board->writeMailbox(5, m_board->readMailbox(5) ^ (1u << i));
                    m_board->ringHost(bridge::kL2pChannelCommandAck);
                    taken.push_back({i, record});
                    if (echo)
                        toAnswer.push_back({i, record});
                }
            }
            if (bits & bridge::kP2lBoardCommand) {
                FrameRecord record = readLocked(areaLocked(kBoardSlot));
                m_board->ringHost(bridge::kL2pBoardCommandAck);
                taken.push_back({kBoardSlot, record});
                if (echo)
                    toAnswer.push_back({kBoardSlot, record});
            }
            if (bits & bridge::kP2lChannelEventAck) {
                ++channelAcks;
                const uint32_t now = m_board->readMailbox(6);
                // Acknowledgements use the same toggle scheme in mailbox 6. Each freed slot is
                // pumped at once, which is how a queue of several records empties, one per
                // acknowledgement.
                const uint32_t freed = now ^ m_last6;
                m_last6 = now;
                for (unsigned i = 0; i < 16; ++i)
                    if (freed & (1u << i)) {
                        m_slotBusy[i] = false;
                        pumpLocked(i);
                    }
            }
            if (bits & bridge::kP2lBoardEventAck) {
                ++boardAcks;
                m_slotBusy[kBoardSlot] = false;
                pumpLocked(kBoardSlot);
            }
        }
        // The answer is the command itself with its type raised by 2 and its result replaced;
        // channel, code, sequence and data stay. The entry in taken is a separate copy and still
        // shows the command as received.
        for (auto& [slot, record] : toAnswer) {
            record.type = static_cast<uint16_t>(record.type + 2);
            record.result = kEchoResult;
            post(slot, record);
        }
    }

    // Writes a record into the slot's event area and tells the host (no flow control).
    void post(unsigned slot, const FrameRecord& record, uint32_t lengthField = UINT32_MAX)
    {
        // If the slot still has an unacknowledged record, this one waits in m_fifo. A lengthField
        // of UINT32_MAX means the real data size; another value goes into the header unchanged, so
        // a test can post 4 bytes that claim to be 200.
        std::lock_guard guard(m_lock);
        postLocked(slot, record, lengthField);
    }
    // Writes the records of two slots, then rings once: both before the host's DPC can run.
    void postTogether(unsigned first, const FrameRecord& a, unsigned second, const FrameRecord& b)
    {
        // Bypasses m_fifo and does not look at m_slotBusy, so it needs a running frame and two
        // different, idle channel slots below 16; a record not yet acknowledged would be
        // overwritten. Both toggle bits change in a single mailbox write.
        std::lock_guard guard(m_lock);
        writeLocked(first, a, UINT32_MAX);
        writeLocked(second, b, UINT32_MAX);
        m_slotBusy[first] = m_slotBusy[second] = true;
        m_board->writeMailbox(7, m_board->readMailbox(7) ^ ((1u << first) | (1u << second)));
        m_board->ringHost(bridge::kL2pChannelEvent);
    }
    // Nothing waits to be posted and every posted record has been acknowledged.
    bool idle()
    {
        // A slot is idle only when both conditions hold: an empty queue can still have its last
        // record waiting for the host's acknowledgement.
        std::lock_guard guard(m_lock);
        for (unsigned i = 0; i <= kBoardSlot; ++i)
            if (m_slotBusy[i] || !m_fifo[i].empty())
                return false;
        return true;
    }
    bool slotIdle(unsigned slot)
    {
        std::lock_guard guard(m_lock);
        return !m_slotBusy[slot] && m_fifo[slot].empty();
    }
    bool running()
    {
        std::lock_guard guard(m_lock);
        return m_board != nullptr;
    }

    static constexpr uint16_t kEchoResult = 0x55;
    std::atomic<bool> echo{true};
    std::atomic<bool> eventsOn{false};
    std::atomic<int> channelAcks{0};
    std::atomic<int> boardAcks{0};
    std::vector<std::pair<unsigned, FrameRecord>> taken; // guarded by the board's time line

private:
    // Like the other functions ending in Locked, expects m_lock to be held, and m_board to be set.
    // The little-endian word at 0x40000 gives the base of the slot areas, 256 bytes each: commands
    // in the first half, events from offset 128. Slot 3 has its command at base + 768 and its
    // event at base + 896; the board slot's 4096 follows directly after slot 15.
    uint32_t areaLocked(unsigned slot)
    {
        const auto memory = m_board->boardMemory();
        const uint32_t host = memory[0x40000] | memory[0x40001] << 8 | memory[0x40002] << 16 | memory[0x40003] << 24;
        return host + (slot == kBoardSlot ? 4096 : slot * 256);
    }
    FrameRecord readLocked(uint32_t area)
    {
        const auto memory = m_board->boardMemory();
        platform::base::ByteReader in(memory.subspan(area, 16));
        FrameRecord record;
        record.type = in.u16();
        record.channel = in.u16();
        record.code = in.u16();
        record.result = in.u16();
        record.sequence = in.u32();
        // The length comes from the host, so it is capped: 16 + 100 bytes stay within the 128-byte
        // command half whatever the header claims. A claimed length of 300 yields 100 bytes.
        const uint32_t length = std::min<uint32_t>(in.u32(), 100);
        record.data.assign(memory.begin() + area + 16, memory.begin() + area + 16 + length);
        return record;
    }
    // Copies all of record.data whatever lengthField says. The event half holds 112 bytes after
    // the header; longer data would run into the following area.
    void writeLocked(unsigned slot, const FrameRecord& record, uint32_t lengthField)
    {
        const uint32_t area = areaLocked(slot) + 128;
        platform::base::ByteWriter out;
        out.u16(record.type).u16(record.channel).u16(record.code).u16(record.result).u32(record.sequence);
        out.u32(lengthField == UINT32_MAX ? static_cast<uint32_t>(record.data.size()) : lengthField);
        auto memory = m_board->boardMemory();
        std::copy(out.bytes().begin(), out.bytes().end(), memory.begin() + area);
        std::copy(record.data.begin(), record.data.end(), memory.begin() + area + 16);
    }
    void postLocked(unsigned slot, const FrameRecord& record, uint32_t lengthField)
    {
        // Also covers an echo answer whose frame was stopped between doorbell() releasing the lock
        // and post() taking it again: the record is dropped.
        if (!m_board)
            return;
        m_fifo[slot].push_back({record, lengthField});
        pumpLocked(slot);
    }
    // One record per slot at the host: the next goes out when the host has acknowledged.
    void pumpLocked(unsigned slot)
    {
        if (m_slotBusy[slot] || m_fifo[slot].empty())
            return;
        // Taken by value, because pop_front destroys the queue's element and a reference into it
        // would dangle.
        auto [record, lengthField] = m_fifo[slot].front();
        m_fifo[slot].pop_front();
        m_slotBusy[slot] = true;
        // The record must be in memory before the mailbox bit changes and the doorbell rings, or
        // the host could read the slot's previous content.
        writeLocked(slot, record, lengthField);
        if (slot == kBoardSlot) {
            m_board->ringHost(bridge::kL2pBoardEvent);
        } else {
            m_board->writeMailbox(7, m_board->readMailbox(7) ^ (1u << slot));
            m_board->ringHost(bridge::kL2pChannelEvent);
        }
    }

    std::mutex m_lock;
    sim::board::LocalBus* m_board = nullptr;
    uint32_t m_last4 = 0;
    uint32_t m_last6 = 0;
    std::array<bool, kBoardSlot + 1> m_slotBusy{};
    std::array<std::deque<std::pair<FrameRecord, uint32_t>>, kBoardSlot + 1> m_fifo;
};

// What a request's completion brought back.
struct Outcome {
    // Guards the fields the completion callback writes, since the callback may run on another
    // thread than the test. Read them once finished() has returned true.
    std::mutex lock;
    bool done = false;
    NtStatus status = STATUS_PENDING;
    std::vector<uint8_t> output;
    uint64_t information = 0;
    std::shared_ptr<Irp> request;
    // Counts completions separately from done, which would look the same if a request were
    // completed twice.
    int completions = 0;

    bool finished()
    {
        std::lock_guard guard(lock);
        return done;
    }
};
using OutcomePtr = std::shared_ptr<Outcome>;

inline std::vector<uint8_t> u32s(std::initializer_list<uint32_t> words)
{
    platform::base::ByteWriter out;
    for (uint32_t word : words)
        out.u32(word);
    return out.take();
}

inline uint32_t u32Of(const std::vector<uint8_t>& bytes, size_t offset = 0)
{
    // The offset is in bytes, so the second word of an output is at 4.
    return platform::base::ByteReader(bytes).sub(offset, 4).u32();
}

class DriverFixture : public ::testing::Test {
protected:
    void SetUp() override { makeBoard(); }

    // Call once per test. A second call would assign to m_pump while its thread is still joinable,
    // which ends the process; a test that wants faults or another board kind overrides SetUp
    // instead. With a firmware argument, frame is still created but is not attached to the board.
    void makeBoard(sim::board::FaultInjection faults = {}, sim::images::BoardKind kind = sim::images::BoardKind::Kwx,
                   std::shared_ptr<sim::board::ApplicationFrame> firmware = nullptr)
    {
        sim::board::BoardConfig config;
        config.kind = kind;
        config.faults = faults;
        config.timing.immediateVpd = true;
        frame = std::make_shared<ScriptedFrame>();
        board = sim::board::Board::create(config, firmware ? firmware : frame);
        // Time moves on when the driver sleeps, but first lets the board finish what it has to
        // do (a slow EEPROM, an answer) unless it stays busy for a while of real time.
        m_pump = std::thread([this] {
            // Real time of the last clock step, or of the last look that found no sleeper. With an
            // idle board the steps follow one another at once; with a board that stays busy each
            // simulated millisecond costs about 20 ms of real time, so a 10 ms sleep takes about
            // 200 ms.
            auto since = std::chrono::steady_clock::now();
            while (!m_stopPump) {
                const auto now = std::chrono::steady_clock::now();
                if (!holdClock && clock->sleeperCount() &&
                    (board->pendingActions() == 0 || now - since > std::chrono::milliseconds(20))) {
                    clock->advanceMs(1);
                    since = now;
                } else {
                    if (!clock->sleeperCount())
                        since = now;
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
        });
        // The pump thread already runs here because loading calls entry(), and a sleep on the test
        // clock during device start would otherwise never end.
        ASSERT_EQ(io.loadDriver("qlpc", "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\qlpc",
                                [this](DriverObject& driver, const std::string&) { return entry(driver); }, &driver),
                  STATUS_SUCCESS);
        ASSERT_EQ(io.open("\\\\.\\Tovex-0", handle), STATUS_SUCCESS);
    }

    // Runs inside loadDriver. When create returns no device, the status it filled in becomes the
    // result of the load. The board must offer at least three memory resources, as each lookup is
    // dereferenced unchecked.
    NtStatus entry(DriverObject& object)
    {
        core::TovexDevice::installDispatch(object);
        NtStatus status = STATUS_SUCCESS;
        device = core::TovexDevice::create(object, 0, status);
        if (!device)
            return status;
        const auto resources = board->resources();
        return device->startDevice(board, *PciConfig::nth(resources, ResourceKind::Memory, 0),
                                   *PciConfig::nth(resources, ResourceKind::Memory, 1),
                                   *PciConfig::nth(resources, ResourceKind::Memory, 2));
    }

    void TearDown() override
    {
        // Runs even if SetUp failed half way, hence the checks. Handles close before the device
        // goes, and the device before the driver unloads; the pump stops last, so that anything in
        // these steps that sleeps on the test clock still wakes up.
        if (handle != kInvalidHandle)
            io.close(handle);
        for (Handle extra : m_extraHandles)
            io.close(extra);
        device.reset();
        if (driver)
            io.unloadDriver(driver);
        m_stopPump = true;
        if (m_pump.joinable())
            m_pump.join();
    }

    Handle openAnother(const Requestor& requestor = Requestor::self())
    {
        Handle another = kInvalidHandle;
        EXPECT_EQ(io.open("\\\\.\\Tovex-0", another, requestor), STATUS_SUCCESS);
        // Covers just the list, not the open itself, so several test threads can open handles at
        // the same time.
        std::lock_guard guard(m_handlesLock);
        m_extraHandles.push_back(another);
        return another;
    }
    void closeExtra(Handle extra)
    {
        io.close(extra);
        std::lock_guard guard(m_handlesLock);
        // Taken off the list so that TearDown does not close the same handle again.
        std::erase(m_extraHandles, extra);
    }

    OutcomePtr submit(uint32_t code, const std::vector<uint8_t>& input, uint32_t outputLength, Handle on = 0,
                      bool internal = false)
    {
        auto outcome = std::make_shared<Outcome>();
        // The callback shares ownership of the Outcome, so a request that completes after the test
        // has let go of it still has a valid place to write.
        CompletionCallback callback = [outcome](const IoResult& result) {
            std::lock_guard guard(outcome->lock);
            outcome->status = result.status;
            outcome->information = result.information;
            outcome->output.assign(result.output.begin(), result.output.end());
            outcome->done = true;
            ++outcome->completions;
        };
        // A handle of 0 stands for the fixture's own handle.
        const Handle target = on ? on : handle;
        Submitted submitted = internal ? io.internalIoctl(target, code, input, outputLength, callback)
                                       : io.ioctl(target, code, input, outputLength, callback);
        outcome->request = submitted.request;
        return outcome;
    }

    // Steps the board (and lets the driver's threads run) until the request completes.
    bool settle(const OutcomePtr& outcome, int realMs = 5000)
    {
        // The limit is in real time, so it also ends the wait while holdClock keeps the test clock
        // still. Running out just returns false; call() turns that into a test failure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (std::chrono::steady_clock::now() < deadline) {
            board->runUntilIdle();
            if (outcome->finished())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    // Steps the board until the frame has posted everything and the host acknowledged it.
    bool drainFrame(int realMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (std::chrono::steady_clock::now() < deadline) {
            board->runUntilIdle();
            // Asks the scripted frame only. If makeBoard was given other firmware, that frame has
            // nothing queued and this succeeds on the first round.
            if (frame->idle())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    // Lets everything in flight run out (for requests that are meant to stay pending): steps
    // until `rounds` rounds in a row saw the line quiet and no service routine run. The
    // interrupt thread runs on its own time, so on a loaded machine a fixed number of short
    // sleeps could end before it had looked at the line.
    void quiesce(int rounds = 20, int realMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        uint64_t services = device->interrupt().serviceCount();
        int quiet = 0;
        while (quiet < rounds && std::chrono::steady_clock::now() < deadline) {
            board->runUntilIdle();
            device->flushDpcs();
            device->workQueue().drain();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const uint64_t now = device->interrupt().serviceCount();
            // One busy round starts the count again: after 12 quiet rounds, a service count going
            // from 7 to 8 means 20 more are needed. Reaching the deadline ends the loop without
            // reporting a failure.
            quiet = (!board->interruptAsserted() && now == services) ? quiet + 1 : 0;
            services = now;
        }
        // Catches a DPC queued after the last round's flush.
        device->flushDpcs();
    }

    OutcomePtr call(uint32_t code, const std::vector<uint8_t>& input, uint32_t outputLength, Handle on = 0)
    {
        // On a timeout the Outcome comes back unfinished, with its status still STATUS_PENDING, so
        // a caller's check for STATUS_SUCCESS fails too.
        auto outcome = submit(code, input, outputLength, on);
        EXPECT_TRUE(settle(outcome)) << "request 0x" << std::hex << code << " did not complete";
        return outcome;
    }

    std::vector<uint8_t> memXfer(uint32_t offset, uint32_t length, std::vector<uint8_t> data = {})
    {
        return TOVEX_MEM_XFER{offset, length, std::move(data)}.encode();
    }

    // The loader's order: reset, logic image, logic start, application image, application start.
    void bootToApplication()
    {
        // A failed ASSERT leaves only this function, not the calling test, so a test that relies
        // on the boot should check HasFatalFailure() afterwards.
        auto reset = call(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeFullPost}), TOVEX_INIT_EVENT::kSize);
        ASSERT_EQ(reset->status, STATUS_SUCCESS);
        ASSERT_EQ(u32Of(reset->output), kInitBootPassed);
        const auto logic = sim::images::writeLogicImage({});
        // The image goes over in pieces of at most kMaxLength, the last one shorter: 10 bytes with
        // a limit of 4 would go as 4, 4 and 2, at offsets 0, 4 and 8.
        for (size_t at = 0; at < logic.size(); at += TOVEX_MEM_XFER::kMaxLength) {
            const size_t length = std::min<size_t>(TOVEX_MEM_XFER::kMaxLength, logic.size() - at);
            auto write = call(IOCTL_TOVEX_WR_FPGA_IMAGE,
                              memXfer(static_cast<uint32_t>(at), static_cast<uint32_t>(length),
                                      {logic.begin() + at, logic.begin() + at + length}),
                              0);
            ASSERT_EQ(write->status, STATUS_SUCCESS);
        }
        auto fpga = call(IOCTL_TOVEX_PROGRAM_FPGA, u32s({0xFFFFFFFFu, static_cast<uint32_t>(logic.size())}), 4);
        ASSERT_EQ(fpga->status, STATUS_SUCCESS);
        // Compares with the ports of the default board kind, so this sequence fits a fixture made
        // with Kwx.
        ASSERT_EQ(u32Of(fpga->output), sim::images::allPortsOf(sim::images::BoardKind::Kwx));
        m_application = sim::images::writeApplicationFile({});
        const auto file = sim::images::readApplicationFile(m_application);
        ASSERT_TRUE(file.ok());
        // Each record goes out as a single write and is not split, unlike the logic image above.
        for (const auto& record : file.records) {
            auto write = call(IOCTL_TOVEX_WR_DRAM,
                              memXfer(record.address, static_cast<uint32_t>(record.data.size()),
                                      {record.data.begin(), record.data.end()}),
                              0);
            ASSERT_EQ(write->status, STATUS_SUCCESS);
        }
        auto start = call(IOCTL_TOVEX_START_MICRO, u32s({file.entryPoint, 3 | (2u << 16)}), 4);
        ASSERT_EQ(start->status, STATUS_SUCCESS);
        ASSERT_EQ(u32Of(start->output), 5u);
        ASSERT_EQ(device->boardState(), static_cast<uint32_t>(BoardStateValue::ApplicationRunning));
    }

    std::vector<uint8_t> command(uint16_t channel, uint16_t code, std::vector<uint8_t> data = {},
                                 uint16_t kind = kCommandKindChannel)
    {
        // The length field is derived from the data and cut to 16 bits, so data must stay below
        // 65536 bytes.
        return TOVEX_COMMAND{kind, channel, code, static_cast<uint16_t>(data.size()), data}.encode();
    }

    ::tests::support::TestClockScope clock;
    // While set, time stands still for the driver's sleeps.
    std::atomic<bool> holdClock{false};
    IoManager io;
    DriverObject* driver = nullptr;
    std::unique_ptr<core::TovexDevice> device;
    std::shared_ptr<ScriptedFrame> frame;
    std::shared_ptr<sim::board::Board> board;
    Handle handle = kInvalidHandle;

private:
    std::atomic<bool> m_stopPump{false};
    // Uses clock and board, and must be joined before the fixture is destroyed; TearDown does
    // that.
    std::thread m_pump;
    std::mutex m_handlesLock;
    std::vector<Handle> m_extraHandles;
    std::vector<uint8_t> m_application;
};

} // namespace driver::tests
