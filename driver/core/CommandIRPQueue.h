#pragma once

// A channel's command queue: one command at the board at a time, completed with the board's
// response.
//
// The board learns of a command by a toggle of the channel's mailbox-4 bit (line channels) or
// by doorbell bit 3 (the board channel) and takes it with its acknowledge. Two toggles before
// the board looks cancel out, so the next command goes to the board only once the current one
// has been taken: a cancelled command completes at once but keeps the channel until the board
// takes it (or answers it, or the board is reset). Responses carry the command's sequence number
// back; one that matches no current command is dropped and counted.
//
// The busy flag (a command of ours is at the board) is tested, set and cleared under the queue
// lock only, so a cancel between issuing and ringing cannot let a second command overwrite the
// command area.

#include <atomic>
#include <cstdint>
#include <optional>

#include "driver/core/BoardHost.h"
#include "driver/core/HostInterface.h"
#include "platform/kernel/DriverQueue.h"

namespace driver::core {

class ChannelProto;

class CommandIRPQueue : public platform::kernel::DriverQueue {
public:
    CommandIRPQueue(BoardHost& host, ChannelProto& channel) : m_host(host), m_channel(channel) {}

    // A response record (type 3 or 4) from the event DPCs.
    void ProcessResponse(const BoardRecord& record);
    // The board acknowledged taking a command of this channel. `ringsSeen` is ringCount() as it
    // was when the service routine saw the acknowledge: one seen before the current command was
    // rung is a stale one (queued before a reset) and does not count as its take. Where the
    // bridge shows the take as a level, the level decides instead.
    void CommandTaken(std::optional<uint64_t> ringsSeen = std::nullopt);
    // How many commands the queue has rung so far.
    uint64_t ringCount() const { return m_rings.load(std::memory_order_acquire); }
    // A cancelled command waits for the board to take it (a hint for the acknowledge DPC, which
    // looks at such channels even when their acknowledge bit seems unchanged).
    bool awaitingTake() const { return m_awaitingTake.load(std::memory_order_relaxed); }
    // A reset or a boot event: the board has lost whatever it held. The current command
    // completes with STATUS_CANCELLED, busy is cleared and the sequence numbers restart.
    void AbortAll();

    void cleanUp(platform::kernel::FileObject* file) override;
    void cancelIrp(platform::kernel::Irp& irp, platform::kernel::CancelGuard& cancelGuard) override;

    // The bounded wait for a cancelled command's take: when the channel has waited `timeoutMs`
    // or longer at `nowMs`, it is given up as wedged (true): the queued commands and every later
    // one fail STATUS_DEVICE_NOT_READY until a reset or a boot event (AbortAll) or a late take.
    // `nextDueMs` gets when it is due otherwise (unchanged when it waits for nothing).
    bool CheckTake(int64_t nowMs, uint32_t timeoutMs, int64_t& nextDueMs);
    bool wedged() const;

    bool busyFlag() const;
    uint32_t sequenceNumber() const;
    uint64_t droppedResponses() const { return m_droppedResponses.load(); }

protected:
    void startIo(platform::kernel::Irp& irp) override { IssueCommand(irp); }
    void IssueCommand(platform::kernel::Irp& irp);
    // Tells the board a command waits in the channel's area (called under the queue lock).
    virtual void InterruptMicro() = 0;
    // Under the queue lock: whether the board has taken every command sent on this channel, when
    // the bridge shows it as a level (line channels: the board's mailbox-5 bit has followed the
    // host's mailbox-4 bit); nullopt where only the acknowledge itself tells (the board channel).
    virtual std::optional<bool> boardHasTakenLocked() { return std::nullopt; }

    BoardHost& m_host;
    ChannelProto& m_channel;

private:
    // With the queue lock held: takes the current request out (for a cancel, clean-up or
    // reset). Returns whether the queue can start its next request now.
    bool releaseCurrentLocked();
    void finish(platform::kernel::Irp& irp, platform::kernel::NtStatus status);

    platform::kernel::Irp* m_current = nullptr;
    uint32_t m_sequence = 0;
    uint32_t m_currentSequence = 0;
    uint64_t m_generation = 0;
    bool m_busy = false;
    bool m_taken = false;
    // The current command was cancelled before the board took it: the queue waits for the take.
    std::atomic<bool> m_awaitingTake{false};
    int64_t m_awaitingSinceMs = 0;
    std::atomic<uint64_t> m_rings{0};
    bool m_wedged = false;
    std::atomic<uint64_t> m_droppedResponses{0};
};

class ChanCommandIRPQueue final : public CommandIRPQueue {
public:
    using CommandIRPQueue::CommandIRPQueue;

protected:
    void InterruptMicro() override;
    std::optional<bool> boardHasTakenLocked() override;
};

class BoardCommandIRPQueue final : public CommandIRPQueue {
public:
    using CommandIRPQueue::CommandIRPQueue;

protected:
    void InterruptMicro() override;
};

} // namespace driver::core
