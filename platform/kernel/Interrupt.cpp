#include "platform/kernel/Interrupt.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/Dpc.h"
#include "platform/kernel/Faults.h"
#include "platform/kernel/Level.h"
#include "platform/kernel/SpinLock.h"

namespace platform::kernel {

// One line: its connections, its lock and its dispatch thread. Shared by every Interrupt
// connected to the same function; the thread stops when the last one disconnects.
class InterruptLine : public std::enable_shared_from_this<InterruptLine> {
public:
    explicit InterruptLine(std::shared_ptr<PciFunction> function) : m_function(std::move(function))
    {
        m_listenerGuard->line = this;
    }

    ~InterruptLine()
    {
        detachListener();
        {
            std::lock_guard lock(m_signalLock);
            m_stop = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    void start()
    {
        m_thread = std::thread([this] { run(); });
        // The bus may call the listener after we detach, and from the board's own thread. It
        // never owns the line: were it to hold the last reference, the line (and with it the
        // function, the board) would be destroyed on that thread, and a board cannot stop its
        // own thread. Detaching waits for a call in progress instead.
        //
        // A call from the function's own time line (no lock of the host's held) services the
        // line right there, sparing the wake-up of the line's thread; the pass lock it holds
        // keeps the line alive (a disconnect waits for it). When a pass is running already, or
        // the call comes from a host access (the service routine's own register writes, a
        // driver writing under its locks), the line's thread is woken as before.
        std::shared_ptr<ListenerGuard> guard = m_listenerGuard;
        PciFunction* const function = m_function.get();
        m_function->setInterruptListener([guard, function] {
            std::unique_lock lock(guard->lock);
            InterruptLine* const line = guard->line;
            if (!line)
                return;
            if (line->passRunsHere()) {
                // The pass's own routines or DPCs moved the line: the pass looks again.
                line->m_lookAgain = true;
                return;
            }
            if (!function->mayServiceInterruptHere() || !line->beginPassHere()) {
                line->signal();
                return;
            }
            lock.unlock();
            line->passHere();
        });
        // The line may have been asserted before the listener was there. Only then is the line's
        // thread woken: a needless first pass would hold the pass lock just as the function's own
        // time line raises the line, and send that service to the line's thread.
        if (m_function->interruptAsserted())
            signal();
    }

    void stop()
    {
        m_function->setInterruptListener(nullptr);
        detachListener();
        {
            std::lock_guard lock(m_signalLock);
            m_stop = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

    void signal()
    {
        std::lock_guard lock(m_signalLock);
        m_signalled = true;
        m_wake.notify_one();
    }

    uint64_t add(ServiceRoutine routine)
    {
        SpinLockGuard lock(m_interruptLock);
        const uint64_t id = ++m_nextId;
        m_routines.push_back({id, std::move(routine), 0});
        return id;
    }

    // Returns whether routines remain. Waits for the pass in progress and the DPCs it runs,
    // so that nothing of the routine's device runs on this line's thread once it is gone.
    bool remove(uint64_t id)
    {
        std::unique_lock pass(m_passLock, std::defer_lock);
        if (std::this_thread::get_id() != m_thread.get_id() && m_passOwner.load() != std::this_thread::get_id())
            pass.lock();
        SpinLockGuard lock(m_interruptLock);
        std::erase_if(m_routines, [id](const Connection& entry) { return entry.id == id; });
        return !m_routines.empty();
    }

    SpinLock& interruptLock() { return m_interruptLock; }
    uint64_t spurious() const { return m_spurious.load(); }
    uint64_t serviceCount(uint64_t id)
    {
        SpinLockGuard lock(m_interruptLock);
        for (const auto& entry : m_routines)
            if (entry.id == id)
                return entry.calls;
        return 0;
    }

private:
    struct ListenerGuard {
        std::mutex lock;
        InterruptLine* line = nullptr;
    };

    void detachListener()
    {
        std::lock_guard lock(m_listenerGuard->lock);
        m_listenerGuard->line = nullptr;
    }

    struct Connection {
        uint64_t id;
        ServiceRoutine routine;
        uint64_t calls;
    };

    void run()
    {
        while (true) {
            {
                std::unique_lock lock(m_signalLock);
                m_wake.wait(lock, [this] { return m_stop || m_signalled; });
                if (m_stop)
                    return;
                m_signalled = false;
            }
            std::lock_guard pass(m_passLock);
            const PassOwner owner(m_passOwner);
            if (!servicePass())
                return;
        }
    }

    bool passRunsHere() const { return m_passOwner.load() == std::this_thread::get_id(); }

    // A pass on the calling thread: begun when no pass runs (the pass lock is then held),
    // run and ended by passHere().
    bool beginPassHere()
    {
        if (m_passOwner.load() == std::this_thread::get_id() || !m_passLock.try_lock())
            return false;
        m_passOwner = std::this_thread::get_id();
        return true;
    }

    void passHere()
    {
        {
            const PassOwner owner(m_passOwner);
            servicePass();
        }
        m_passLock.unlock(); // the last touch of the line: a disconnect may be waiting for it
    }

    struct PassOwner {
        explicit PassOwner(std::atomic<std::thread::id>& owner) : owner(owner)
        {
            owner = std::this_thread::get_id();
        }
        ~PassOwner() { owner = std::thread::id(); }
        std::atomic<std::thread::id>& owner;
    };

    // Runs the routines while the line is asserted, then the DPCs they queued, again while
    // those moved the line; false when the line is stopping. Called with the pass lock held.
    bool servicePass()
    {
        bool unclaimed = false;
        do {
            m_lookAgain = false;
            // The DPCs the routines queue run here once the line is quiet, not on a thread
            // woken for them.
            InlineDpcScope dpcs;
            while (m_function->interruptAsserted()) {
                bool claimed = false;
                {
                    SpinLockGuard lock(m_interruptLock);
                    for (auto& entry : m_routines) {
                        ++entry.calls;
                        if (entry.routine())
                            claimed = true;
                    }
                }
                if (!claimed) {
                    ++m_spurious;
                    unclaimed = true;
                    break;
                }
                std::lock_guard lock(m_signalLock);
                if (m_stop)
                    return false;
            }
        } while (m_lookAgain && !unclaimed);
        return true;
    }

    std::shared_ptr<PciFunction> m_function;
    std::shared_ptr<ListenerGuard> m_listenerGuard = std::make_shared<ListenerGuard>();
    SpinLock m_interruptLock;
    std::vector<Connection> m_routines;
    uint64_t m_nextId = 0;
    std::atomic<uint64_t> m_spurious{0};
    // Held for a pass and the DPCs it runs, by the line's thread or by the function's time
    // line servicing the line itself; m_passOwner is the thread holding it.
    std::mutex m_passLock;
    std::atomic<std::thread::id> m_passOwner{};
    // Set by the listener when the pass's own thread moved the line (only that thread
    // touches it).
    bool m_lookAgain = false;
    std::mutex m_signalLock;
    std::condition_variable m_wake;
    bool m_signalled = false;
    bool m_stop = false;
    std::thread m_thread;
};

namespace {

std::mutex& linesLock()
{
    static std::mutex lock;
    return lock;
}

std::map<PciFunction*, std::weak_ptr<InterruptLine>>& lines()
{
    static std::map<PciFunction*, std::weak_ptr<InterruptLine>> table;
    return table;
}

} // namespace

Interrupt::Interrupt() = default;

Interrupt::~Interrupt() { disconnect(); }

NtStatus Interrupt::connect(std::shared_ptr<PciFunction> function, ServiceRoutine routine)
{
    assertPassiveLevel("interrupt connect");
    if (!function || !routine)
        return STATUS_INVALID_PARAMETER;
    if (line())
        return STATUS_DEVICE_BUSY;
    if (faults().interruptConnect.shouldFail())
        return STATUS_INSUFFICIENT_RESOURCES;
    std::lock_guard lock(linesLock());
    std::shared_ptr<InterruptLine> line = lines()[function.get()].lock();
    const bool fresh = !line;
    if (fresh) {
        line = std::make_shared<InterruptLine>(function);
        lines()[function.get()] = line;
    }
    m_id = line->add(std::move(routine));
    if (fresh)
        line->start();
    std::lock_guard own(m_lineLock);
    m_line = std::move(line);
    return STATUS_SUCCESS;
}

void Interrupt::disconnect()
{
    std::shared_ptr<InterruptLine> line = this->line();
    if (!line)
        return;
    assertPassiveLevel("interrupt disconnect");
    // The line stays this connection's until its routine is off it, so a synchronize() meanwhile
    // still excludes the routine's last run.
    struct Release {
        Interrupt& self;
        ~Release()
        {
            std::lock_guard own(self.m_lineLock);
            self.m_line = nullptr;
        }
    } release{*this};
    std::lock_guard lock(linesLock());
    // Taking the interrupt lock in remove() waits for a running service routine.
    if (!line->remove(m_id)) {
        for (auto it = lines().begin(); it != lines().end(); ++it) {
            if (it->second.lock() == line) {
                lines().erase(it);
                break;
            }
        }
        line->stop();
    }
}

std::shared_ptr<InterruptLine> Interrupt::line() const
{
    std::lock_guard own(m_lineLock);
    return m_line;
}

bool Interrupt::synchronize(const std::function<bool()>& routine)
{
    const std::shared_ptr<InterruptLine> line = this->line();
    if (!line)
        return routine();
    SpinLockGuard lock(line->interruptLock());
    return routine();
}

uint64_t Interrupt::spuriousCount() const
{
    const std::shared_ptr<InterruptLine> line = this->line();
    return line ? line->spurious() : 0;
}

uint64_t Interrupt::serviceCount() const
{
    const std::shared_ptr<InterruptLine> line = this->line();
    return line ? line->serviceCount(m_id) : 0;
}

} // namespace platform::kernel
