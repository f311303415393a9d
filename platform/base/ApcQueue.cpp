#include "platform/base/ApcQueue.h"

#include <algorithm>

#include "platform/base/SyncDetail.h"

namespace platform::base {

namespace {

// Closes the queue as its thread ends, so routines are not posted to a thread that is gone.
struct ThreadQueueSlot {
    std::shared_ptr<ApcQueue> queue;
    ~ThreadQueueSlot()
    {
        if (queue)
            queue->close();
    }
};

thread_local ThreadQueueSlot t_queueSlot;

} // namespace

Result<std::shared_ptr<ApcQueue>> ApcQueue::create()
{
    std::shared_ptr<ApcQueue> queue(new ApcQueue);
    if (auto opened = queue->m_signal.open(); !opened)
        return fail(opened.error());
    return queue;
}

ApcQueue::~ApcQueue() = default;

bool ApcQueue::post(Routine routine)
{
    return postWithdrawable(std::move(routine)) != 0;
}

uint64_t ApcQueue::postWithdrawable(Routine routine)
{
    std::lock_guard guard(m_lock);
    if (m_closed)
        return 0;
    const uint64_t ticket = ++m_lastTicket;
    m_routines.push_back({ticket, std::move(routine)});
    m_signal.raise();
    return ticket;
}

void ApcQueue::withdraw(uint64_t ticket)
{
    Routine withdrawn;
    std::lock_guard guard(m_lock);
    auto it = std::find_if(m_routines.begin(), m_routines.end(),
                           [ticket](const Queued& queued) { return queued.ticket == ticket; });
    if (it == m_routines.end())
        return;
    withdrawn = std::move(it->routine);
    m_routines.erase(it);
    if (m_routines.empty())
        m_signal.lower();
}

size_t ApcQueue::runAll()
{
    // Every alertable wait looks here at least twice; an empty queue (the usual case) costs no
    // allocation. Its signal is already lowered: post() raises it with the first routine and
    // withdraw() lowers it with the last.
    std::unique_lock guard(m_lock);
    if (m_routines.empty())
        return 0;
    std::deque<Queued> due;
    due.swap(m_routines);
    m_signal.lower();
    guard.unlock();
    for (auto& queued : due) {
        if (queued.routine)
            queued.routine();
    }
    return due.size();
}

void ApcQueue::close()
{
    std::deque<Queued> dropped;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        dropped.swap(m_routines);
        m_signal.lower();
    }
    // `dropped` goes here, outside the lock: a routine's captures may post elsewhere as they go.
}

bool ApcQueue::isClosed() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

std::shared_ptr<ApcQueue> currentApcQueue()
{
    if (!t_queueSlot.queue) {
        auto made = ApcQueue::create();
        if (made)
            t_queueSlot.queue = std::move(made).value();
    }
    return t_queueSlot.queue;
}

namespace detail {

ApcQueue* threadApcQueue()
{
    if (!t_queueSlot.queue)
        (void)currentApcQueue();
    return t_queueSlot.queue.get();
}

} // namespace detail

Status queueUserRoutine(const std::shared_ptr<ApcQueue>& target, ApcQueue::Routine routine)
{
    if (!target || !target->post(std::move(routine)))
        return detail::failWith(ErrorCode::InvalidHandle);
    return {};
}

namespace detail {

void adoptApcQueue(std::shared_ptr<ApcQueue> queue)
{
    t_queueSlot.queue = std::move(queue);
}

} // namespace detail

} // namespace platform::base
