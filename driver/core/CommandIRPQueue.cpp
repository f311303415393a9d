/*
 * Sends one command at a time to a channel's area in board memory and matches the answer by
 * sequence number. IssueCommand claims the channel with m_busy, writes the record without locks,
 * then parks the request in m_current and rings the board. The area may be reused only after the
 * board has taken the command, so a command cancelled earlier leaves the channel busy in
 * m_awaitingTake. That wait ends with an acknowledge, a late answer, the timeout in CheckTake or a
 * reset through AbortAll.
 */
#include "driver/core/CommandIRPQueue.h"

#include <algorithm>
#include <cstring>

#include "driver/core/Channel.h"
#include "driver/core/PLXChip.h"
#include "platform/base/Clock.h"

namespace driver::core {

using namespace platform::kernel;

// For refusals and cancels only: they carry no data, while ProcessResponse completes the
// successful commands itself.
void CommandIRPQueue::finish(Irp& irp, NtStatus status)
{
    irp.setStatus(status);
    irp.setInformation(0);
    next(&irp);
}

void CommandIRPQueue::IssueCommand(Irp& irp)
{
    uint32_t sequence = 0;
    uint64_t generation = 0;
    NtStatus refusal = STATUS_SUCCESS;
    {
        SpinLockGuard lock(queueLock());
        if (m_busy)
            refusal = STATUS_DEVICE_BUSY;
        else if (m_wedged || !m_host.commandPathOpen())
            refusal = STATUS_DEVICE_NOT_READY;
        else {
            m_busy = true;
            sequence = m_sequence++;
            // Remembered because the locks are dropped for the write. If AbortAll raises the count
            // from 4 to 5 meanwhile, the comparison below sees it and the command is never rung.
            generation = m_generation;
        }
    }
    if (refusal != STATUS_SUCCESS) {
        finish(irp, refusal);
        return;
    }

    TOVEX_COMMAND command;
    TOVEX_COMMAND::decode(std::span<const uint8_t>(irp.systemBuffer(), irp.inputLength()), command);
    tovex_h2b_command_tag header;
    header.type = command.kind;
    // The board channel is 0xFFFF on the board however the request spelled it (16 or 0xFFFF).
    header.channel = m_channel.number() == kBoardChannelId ? kBoardChannelId : command.channel;
    header.code = command.code;
    header.result = 0;
    header.sequence = sequence;
    header.length = static_cast<uint32_t>(command.data.size());
    const bool written = m_host.writeCommandRecord(m_channel.area(), header, command.data);

    NtStatus status = STATUS_SUCCESS;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        if (generation != m_generation) {
            status = STATUS_CANCELLED; // a reset overtook it; busy was cleared there
        } else if (!written) {
            m_busy = false;
            status = STATUS_DEVICE_NOT_READY;
        } else if (!irp.armCancel(this)) {
            // Cancelled before the board was told, so there is no take to wait for and the channel
            // is free at once.
            m_busy = false;
            status = STATUS_CANCELLED;
        } else {
            m_current = &irp;
            m_currentSequence = sequence;
            m_taken = false;
            m_awaitingTake = false;
            // Rung under the queue lock, so a reset or a cancel sees either no command or one
            // the board has been told of.
            m_rings.fetch_add(1, std::memory_order_release);
            InterruptMicro();
            return;
        }
    }
    finish(irp, status);
}

void CommandIRPQueue::ProcessResponse(const BoardRecord& record)
{
    Irp* done = nullptr;
    bool resume = false;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        // Sequence numbers tell this command's answer from an earlier one's; an answer that fits
        // neither the current nor a cancelled command is counted and dropped.
        const bool matches = record.header.sequence == m_currentSequence;
        if (m_current && matches && m_current->setCancelRoutine(nullptr) != nullptr) {
            done = m_current;
            m_current = nullptr;
            m_busy = false;
        } else if (m_awaitingTake && matches) {
            // The late answer of a cancelled command: the board has it, the channel is free.
            m_awaitingTake = false;
            m_busy = false;
            resume = true;
            ++m_droppedResponses;
        } else {
            ++m_droppedResponses;
        }
    }
    if (done) {
        const uint32_t room = done->outputLength() - static_cast<uint32_t>(TOVEX_RESPONSE::kHeaderSize);
        const uint16_t length = static_cast<uint16_t>(std::min<uint32_t>(record.dataLength, room));
        TOVEX_RESPONSE response;
        response.result = record.header.result;
        response.length = length;
        response.data.assign(record.data.begin(), record.data.begin() + length);
        const std::vector<uint8_t> bytes = response.encode();
        std::memcpy(done->systemBuffer(), bytes.data(), bytes.size());
        done->setStatus(STATUS_SUCCESS);
        done->setInformation(bytes.size());
        next(done);
    } else if (resume) {
        // The cancelled request was completed long before; this only restarts the queue it was
        // holding.
        next(nullptr);
    }
}

void CommandIRPQueue::CommandTaken(std::optional<uint64_t> ringsSeen)
{
    bool resume = false;
    {
        SpinLockGuard lock(queueLock());
        // The caller may pass the ring count it saw with the acknowledge. If it saw 7 and a new
        // command has made it 8, the acknowledge is not for that command.
        if (ringsSeen && *ringsSeen != m_rings.load(std::memory_order_relaxed))
            return; // acknowledged before the current command was rung
        // Acknowledges are toggles too: one that arrives late belongs to the previous command,
        // and two in a row cancel out. Where the bridge shows the level, it decides.
        if (const std::optional<bool> taken = boardHasTakenLocked(); taken && !*taken)
            return;
        m_taken = true;
        m_wedged = false; // the board came back
        if (m_awaitingTake) {
            m_awaitingTake = false;
            m_busy = false;
            resume = true;
        }
    }
    if (resume)
        next(nullptr);
}

// Call with the queue lock held and the request's cancel routine already claimed. True means the
// channel is free and the caller finishes the request through the queue. False means the board has
// yet to take the command: busy stays set, and the caller completes the request directly and asks
// the host to watch for the take.
bool CommandIRPQueue::releaseCurrentLocked()
{
    m_current = nullptr;
    const std::optional<bool> taken = boardHasTakenLocked();
    if (m_taken || (taken && *taken)) {
        m_busy = false;
        return true;
    }
    m_awaitingTake = true;
    m_awaitingSinceMs = platform::base::steadyMs();
    return false;
}

// Returns true only when this call gives up on the board. With a wait begun at 1000 and a timeout
// of 500, a call at 1200 lowers nextDueMs to 1500 unless it is already earlier; a call at 1500
// gives up.
bool CommandIRPQueue::CheckTake(int64_t nowMs, uint32_t timeoutMs, int64_t& nextDueMs)
{
    {
        SpinLockGuard lock(queueLock());
        if (!m_awaitingTake)
            return false;
        const int64_t due = m_awaitingSinceMs + timeoutMs;
        if (nowMs < due) {
            nextDueMs = std::min(nextDueMs, due);
            return false;
        }
        m_awaitingTake = false;
        // From here IssueCommand refuses with STATUS_DEVICE_NOT_READY until an accepted
        // acknowledge or AbortAll clears the flag.
        m_wedged = true;
        m_busy = false;
    }
    // The commands waiting behind it run out refused.
    next(nullptr);
    return true;
}

bool CommandIRPQueue::wedged() const
{
    SpinLockGuard lock(const_cast<CommandIRPQueue*>(this)->queueLock());
    return m_wedged;
}

void CommandIRPQueue::cancelIrp(Irp& irp, CancelGuard& cancelGuard)
{
    bool mine = false;
    bool resume = false;
    {
        SpinLockGuard lock(queueLock());
        if (m_current == &irp) {
            mine = true;
            resume = releaseCurrentLocked();
        }
    }
    if (!mine) {
        DriverQueue::cancelIrp(irp, cancelGuard);
        return;
    }
    // The cancel lock must go before the request is finished, as the next IssueCommand takes it
    // again.
    cancelGuard.unlock();
    if (resume) {
        finish(irp, STATUS_CANCELLED);
    } else {
        // Bypasses the queue on purpose: advancing now would let the next command overwrite a
        // record the board has not taken.
        irp.complete(STATUS_CANCELLED, 0);
        m_host.watchTake();
    }
}

void CommandIRPQueue::cleanUp(FileObject* file)
{
    DriverQueue::cleanUp(file);
    Irp* irp = nullptr;
    bool resume = false;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        if (m_current && (!file || m_current->fileObject() == file) && m_current->setCancelRoutine(nullptr)) {
            irp = m_current;
            resume = releaseCurrentLocked();
        }
    }
    if (!irp)
        return;
    if (resume) {
        finish(*irp, STATUS_CANCELLED);
    } else {
        irp->complete(STATUS_CANCELLED, 0);
        m_host.watchTake();
    }
}

// Drops whatever the channel was doing at a reset and restarts the sequence at 0. Commands still
// queued are not cancelled here; they start as the queue advances.
void CommandIRPQueue::AbortAll()
{
    Irp* irp = nullptr;
    bool resume = false;
    {
        CancelGuard cancel(cancelLock());
        SpinLockGuard lock(queueLock());
        ++m_generation;
        m_sequence = 0;
        if (m_current && m_current->setCancelRoutine(nullptr) != nullptr) {
            irp = m_current;
            m_current = nullptr;
        } else if (m_awaitingTake) {
            resume = true;
        }
        m_busy = false;
        m_awaitingTake = false;
        m_wedged = false;
        // A cancel already on its way for the current command finds it taken and moves on.
        m_taken = true;
    }
    // If neither branch applies, the queue may be idle or IssueCommand may be between its claim
    // and its second check. In the latter case it sees the new generation and finishes the request
    // itself, so advancing here as well would be one step too many.
    if (irp)
        finish(*irp, STATUS_CANCELLED);
    else if (resume)
        next(nullptr);
}

bool CommandIRPQueue::busyFlag() const
{
    SpinLockGuard lock(const_cast<CommandIRPQueue*>(this)->queueLock());
    return m_busy;
}

uint32_t CommandIRPQueue::sequenceNumber() const
{
    SpinLockGuard lock(const_cast<CommandIRPQueue*>(this)->queueLock());
    return m_sequence;
}

// The channel's bit is toggled before the doorbell, so the board finds it changed when it looks.
// Channel 3 toggles 0x8.
void ChanCommandIRPQueue::InterruptMicro()
{
    m_host.plxChip().toggleCommandBits(1u << m_channel.number());
    m_host.plxChip().ringChannelCommand();
}

// The command counts as taken when both mailboxes agree on the channel's bit. For channel 3, 0x8
// against 0x0 differs, so it is still waiting; 0x8 in both means taken.
std::optional<bool> ChanCommandIRPQueue::boardHasTakenLocked()
{
    const uint32_t bit = 1u << m_channel.number();
    PLXChip& plx = m_host.plxChip();
    return ((plx.mailbox(plx::kMailbox4) ^ plx.mailbox(plx::kMailbox5)) & bit) == 0;
}

// The board channel has no bit to toggle; its doorbell alone announces the command.
void BoardCommandIRPQueue::InterruptMicro() { m_host.plxChip().ringBoardCommand(); }

} // namespace driver::core
