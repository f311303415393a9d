#include "platform/base/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "platform/base/SyncDetail.h"

namespace platform::base {

uint32_t currentThreadId()
{
    thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

uint64_t currentThreadSerial()
{
    static std::atomic<uint64_t> s_next{1};
    thread_local const uint64_t serial = s_next.fetch_add(1, std::memory_order_relaxed);
    return serial;
}

Result<std::shared_ptr<Thread>> Thread::start(Function function)
{
    std::shared_ptr<Thread> thread(new Thread);
    if (auto opened = thread->m_ended.open(); !opened)
        return detail::failWith(opened.error());
    auto stopEvent = Event::create(ResetMode::Manual, false);
    if (!stopEvent)
        return detail::failWith(stopEvent.error());
    auto queue = ApcQueue::create();
    if (!queue)
        return detail::failWith(queue.error());
    thread->m_stopEvent = std::move(stopEvent).value();
    thread->m_apcQueue = std::move(queue).value();
    thread->m_function = std::move(function);

    std::lock_guard joinGuard(thread->m_joinLock);
    try {
        thread->m_thread = std::thread(&Thread::run, thread);
    } catch (const std::system_error&) {
        return detail::failWith(ErrorCode::NoSystemResources);
    }
    return detail::succeed(std::move(thread));
}

void Thread::run(std::shared_ptr<Thread> self)
{
    detail::adoptApcQueue(self->m_apcQueue);
    {
        std::lock_guard guard(self->stateLock());
        self->m_id = currentThreadId();
    }
    self->m_started.notify_all();

    Function function = std::move(self->m_function);
    const uint32_t exitCode = function ? function(*self) : 0;
    // What the function captured goes before the thread counts as ended.
    function = nullptr;
    // Routines queued too late are dropped, as for any ending thread.
    self->m_apcQueue->close();
    {
        std::lock_guard guard(self->stateLock());
        self->m_exitCode = exitCode;
        self->m_hasEnded = true;
        self->m_ended.raise();
    }
    // May be the last reference: the destructor then detaches instead of joining itself.
    self.reset();
}

Thread::~Thread()
{
    std::lock_guard guard(m_joinLock);
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join(); // the thread has dropped its own reference: it is at its very end
}

uint32_t Thread::id() const
{
    std::unique_lock guard(stateLock());
    m_started.wait(guard, [this] { return m_id != 0; });
    return m_id;
}

bool Thread::hasEnded() const
{
    std::lock_guard guard(stateLock());
    return m_hasEnded;
}

uint32_t Thread::exitCode() const
{
    std::lock_guard guard(stateLock());
    return m_exitCode;
}

Status Thread::join()
{
    {
        // Checked before the join lock: another thread may be holding it, joining this one.
        std::lock_guard guard(stateLock());
        if (m_id == currentThreadId())
            return detail::failWith(ErrorCode::InvalidParameter);
    }
    std::lock_guard guard(m_joinLock);
    if (m_thread.joinable())
        m_thread.join();
    return {};
}

void Thread::requestStop()
{
    m_stopEvent->set();
}

bool Thread::stopRequested() const
{
    return m_stopEvent->isSet();
}

bool Thread::signalledForLocked(uint64_t) const
{
    return m_hasEnded;
}

Status queueUserRoutine(Thread& thread, ApcQueue::Routine routine)
{
    return queueUserRoutine(thread.apcQueue(), std::move(routine));
}

} // namespace platform::base
