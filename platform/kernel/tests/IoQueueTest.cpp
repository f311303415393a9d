// Requests through the I/O manager into a driver-managed queue: completion exactly once
// against cancel, clean-up by file, cleanup before close, and StartIo one at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverQueue.h"
#include "platform/kernel/FileObject.h"
#include "platform/kernel/IoManager.h"

using namespace platform::kernel;

namespace {

// Neither this code nor the echo code reaches a handler of its own: both go through the queue, and
// startIo tells them apart.
constexpr uint32_t kHoldCode = 0x1000;     // kept pending as the queue's current request
constexpr uint32_t kEchoCode = 0x1004;     // answered inside StartIo
constexpr uint32_t kGateCode = 0x1008;     // the dispatch itself waits until the gate opens
constexpr const char* kDeviceName = "\\Device\\Test-0";
constexpr const char* kLinkName = "\\DosDevices\\Test-0";

// A queue like the driver's command queues: the current request stays pending, cancellable,
// until the "board" answers it.
class HoldingQueue : public DriverQueue {
public:
    // StartIo calls running now, over all threads. startIo lowers it before it calls next, so a
    // finished request isn't counted against the one that follows.
    std::atomic<int> concurrent{0};
    std::atomic<int> maxConcurrent{0};
    std::atomic<int> started{0};
    // Deepest nesting of startIo on one thread. It stays 1 as long as next, called from inside
    // startIo, doesn't call startIo again directly.
    std::atomic<int> maxDepth{0};

    // The board's answer to the current request; false when there was none.
    bool answer(NtStatus status)
    {
        Irp* irp = nullptr;
        {
            // The locks are taken in the same order throughout this class, cancel lock first, then
            // queue lock. cancelIrp is entered with the cancel lock already held, so the reverse
            // order here could deadlock with it.
            CancelGuard cancel(cancelLock());
            SpinLockGuard lock(queueLock());
            irp = m_held;
            // Clearing the cancel routine decides who completes the request. A null return means a
            // cancel took the routine first; m_held is then left set, so that cancelIrp recognises
            // the request as the current one and moves the queue on itself.
            if (!irp || irp->setCancelRoutine(nullptr) == nullptr)
                return false; // a cancel owns it
            m_held = nullptr;
        }
        // Both locks are released by now: next completes the request with this status and may run
        // startIo for the one behind it, which takes both locks itself.
        irp->setStatus(status);
        irp->setInformation(0);
        next(irp);
        return true;
    }

    // Entered with the cancel lock held. A request that was only waiting is passed to the base
    // class together with the guard. The current one is taken out of m_held and completed here
    // through next, which also starts its successor; without that the queue would stay busy.
    void cancelIrp(Irp& irp, CancelGuard& cancelGuard) override
    {
        bool current = false;
        {
            SpinLockGuard lock(queueLock());
            if (m_held == &irp) {
                m_held = nullptr;
                current = true;
            }
        }
        if (!current) {
            DriverQueue::cancelIrp(irp, cancelGuard);
            return;
        }
        cancelGuard.unlock();
        irp.setStatus(STATUS_CANCELLED);
        next(&irp);
    }

    // Cancels a file's requests; a null file matches whichever request is current. The waiting
    // ones go first: if the current one were completed before them, next could start another
    // request of the same file, which would then be held as current and stay pending.
    void cleanUp(FileObject* file) override
    {
        DriverQueue::cleanUp(file);
        Irp* irp = nullptr;
        {
            CancelGuard cancel(cancelLock());
            SpinLockGuard lock(queueLock());
            // The order of the tests matters, because setCancelRoutine disarms the request: it is
            // reached only when the file matches. A null return leaves the request to the cancel
            // that already claimed it.
            if (m_held && (!file || m_held->fileObject() == file) && m_held->setCancelRoutine(nullptr)) {
                irp = m_held;
                m_held = nullptr;
            }
        }
        if (irp) {
            irp->setStatus(STATUS_CANCELLED);
            next(irp);
        }
    }

protected:
    void startIo(Irp& irp) override
    {
        thread_local int depth = 0;
        ++depth;
        maxDepth = std::max(maxDepth.load(), depth);
        const int now = ++concurrent;
        maxConcurrent = std::max(maxConcurrent.load(), now);
        ++started;
        if (irp.ioControlCode() == kEchoCode) {
            irp.setStatus(STATUS_SUCCESS);
            irp.setInformation(irp.inputLength());
            --concurrent;
            next(&irp);
        } else {
            bool kept = false;
            {
                // Arming and storing in m_held happen under both locks, so neither answer nor
                // cancelIrp can see one without the other.
                CancelGuard cancel(cancelLock());
                SpinLockGuard lock(queueLock());
                kept = irp.armCancel(this);
                if (kept)
                    m_held = &irp;
            }
            --concurrent;
            // armCancel refuses a request that was cancelled before it got here. It is then
            // completed on the spot, so that the queue moves on.
            if (!kept) {
                irp.setStatus(STATUS_CANCELLED);
                next(&irp);
            }
        }
        --depth;
    }

private:
    // The request waiting for the board's answer, or null. Guarded by the queue lock; whichever of
    // answer, cancelIrp and cleanUp resets it to null completes the request.
    Irp* m_held = nullptr;
};

struct Events {
    std::mutex lock;
    std::vector<std::string> log;
    void add(std::string entry)
    {
        std::lock_guard guard(lock);
        log.push_back(std::move(entry));
    }
};

// A minimal driver: loading it runs entry, which creates the device and its link and installs the
// dispatch routines. Those routines capture this, so the object must stay in place while requests
// are being sent.
class TestDriver {
public:
    explicit TestDriver(IoManager& io)
    {
        EXPECT_EQ(io.loadDriver("test", "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\test",
                                [this](DriverObject& driver, const std::string&) { return entry(driver); },
                                &m_driver),
                  STATUS_SUCCESS);
    }

    NtStatus entry(DriverObject& driver)
    {
        DeviceObject* device = nullptr;
        NtStatus status = driver.createDevice(kDeviceName, kFileDeviceUnknown, device_flags::kDirectIo, 0, &device);
        if (status != STATUS_SUCCESS)
            return status;
        status = driver.createSymbolicLink(kLinkName, kDeviceName);
        if (status != STATUS_SUCCESS)
            return status;
        auto complete = [this](const char* what) {
            return [this, what](DeviceObject&, Irp& irp) {
                events.add(what);
                irp.complete(STATUS_SUCCESS, 0);
                return STATUS_SUCCESS;
            };
        };
        driver.setDispatch(MajorFunction::Create, complete("create"));
        driver.setDispatch(MajorFunction::Close, complete("close"));
        driver.setDispatch(MajorFunction::Cleanup, [this](DeviceObject&, Irp& irp) {
            events.add("cleanup");
            queue.cleanUp(irp.fileObject());
            irp.complete(STATUS_SUCCESS, 0);
            return STATUS_SUCCESS;
        });
        driver.setDispatch(MajorFunction::DeviceControl, [this](DeviceObject&, Irp& irp) {
            if (irp.ioControlCode() != kGateCode)
                return queue.queue(irp);
            std::unique_lock guard(m_gateLock);
            ++m_inGate;
            m_gate.notify_all();
            m_gate.wait(guard, [this] { return m_gateOpen; });
            irp.complete(STATUS_SUCCESS, 0);
            return STATUS_SUCCESS;
        });
        return STATUS_SUCCESS;
    }

    bool waitInGate()
    {
        std::unique_lock guard(m_gateLock);
        return m_gate.wait_for(guard, std::chrono::seconds(10), [this] { return m_inGate > 0; });
    }
    void openGate()
    {
        std::lock_guard guard(m_gateLock);
        m_gateOpen = true;
        m_gate.notify_all();
    }
    void deleteDevice()
    {
        for (DeviceObject* device : m_driver->devices())
            m_driver->deleteDevice(device);
    }

    HoldingQueue queue;
    Events events;

private:
    DriverObject* m_driver = nullptr;
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    int m_inGate = 0;
    bool m_gateOpen = false;
};

// Records how often a request was completed and with what status. The callback writes through
// this, so an Outcome must outlive its request. The status is stored before the count rises, so
// once calls is 1 the status already holds the result.
struct Outcome {
    std::atomic<int> calls{0};
    std::atomic<NtStatus> status{STATUS_PENDING};
    CompletionCallback callback()
    {
        return [this](const IoResult& result) {
            status = result.status;
            ++calls;
        };
    }
};

class IoQueueTest : public ::testing::Test {
protected:
    // Declared first because driver loads itself into it while being constructed.
    IoManager io;
    TestDriver driver{io};
};

TEST_F(IoQueueTest, OpensThroughTheDosDeviceLinkAndRefusesUnknownNames)
{
    Handle handle = kInvalidHandle;
    // The link was created as Test-0, so this also shows that names are matched without regard to
    // case.
    EXPECT_EQ(io.open("\\\\.\\test-0", handle), STATUS_SUCCESS);
    EXPECT_NE(handle, kInvalidHandle);
    Handle missing = kInvalidHandle;
    EXPECT_EQ(io.open("\\\\.\\Test-1", missing), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(io.close(handle), STATUS_SUCCESS);
    EXPECT_EQ(io.close(handle), STATUS_INVALID_HANDLE);

    DeviceObject* duplicate = nullptr;
    DriverObject other(io, "other", "");
    EXPECT_EQ(other.createDevice("\\device\\TEST-0", kFileDeviceUnknown, 0, 0, &duplicate),
              STATUS_OBJECT_NAME_COLLISION);
}

TEST_F(IoQueueTest, BufferedAnswerCopiesInformationBytesButNotOnError)
{
    Handle handle = kInvalidHandle;
    ASSERT_EQ(io.open("\\\\.\\Test-0", handle), STATUS_SUCCESS);
    const std::vector<uint8_t> input{1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> got;
    // Echo is answered inside startIo, before ioctl returns, so got can be checked straight away
    // although the returned status is pending.
    auto submitted = io.ioctl(handle, kEchoCode, input, 4, [&](const IoResult& result) {
        got.assign(result.output.begin(), result.output.end());
    });
    EXPECT_EQ(submitted.status, STATUS_PENDING);
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4})); // information 6, cut to the output length

    bool empty = false;
    auto held = io.ioctl(handle, kHoldCode, input, 8, [&](const IoResult& result) { empty = result.output.empty(); });
    ASSERT_TRUE(driver.queue.answer(STATUS_INVALID_PARAMETER));
    EXPECT_TRUE(empty);
    (void)io.close(handle);
}

TEST_F(IoQueueTest, CancelAgainstCompletionCompletesExactlyOnce)
{
    Handle handle = kInvalidHandle;
    ASSERT_EQ(io.open("\\\\.\\Test-0", handle), STATUS_SUCCESS);
    constexpr int kIterations = 2000;
    int cancelled = 0;
    for (int i = 0; i < kIterations; ++i) {
        Outcome outcome;
        // The queue is idle here, so the request is already held as the current one when ioctl
        // returns, and both threads have something to compete for.
        auto submitted = io.ioctl(handle, kHoldCode, {}, 0, outcome.callback());
        // Either side may win. If answer disarms the request first, the cancel finds no routine to
        // run; if the cancel is first, answer returns false and cancelIrp completes the request.
        std::thread canceller([&] { io.cancel(submitted.request); });
        std::thread board([&] { (void)driver.queue.answer(STATUS_SUCCESS); });
        canceller.join();
        board.join();
        // A cancel after completion is a no-op.
        io.cancel(submitted.request);
        ASSERT_EQ(outcome.calls.load(), 1) << "iteration " << i;
        cancelled += outcome.status == STATUS_CANCELLED;
        ASSERT_FALSE(driver.queue.busy());
    }
    // At least one win for the cancel is required, otherwise the loop would have tested only plain
    // completions.
    EXPECT_GT(cancelled, 0);
    (void)io.close(handle);
}

TEST_F(IoQueueTest, CleanupCancelsOnlyTheClosingFilesRequestsAndPrecedesClose)
{
    Handle first = kInvalidHandle;
    Handle second = kInvalidHandle;
    ASSERT_EQ(io.open("\\\\.\\Test-0", first), STATUS_SUCCESS);
    ASSERT_EQ(io.open("\\\\.\\Test-0", second), STATUS_SUCCESS);
    Outcome current;
    Outcome queuedFirst;
    Outcome queuedSecond;
    (void)io.ioctl(first, kHoldCode, {}, 0, current.callback());
    (void)io.ioctl(second, kHoldCode, {}, 0, queuedSecond.callback());
    (void)io.ioctl(first, kHoldCode, {}, 0, queuedFirst.callback());
    // The current request isn't counted, so three submissions leave two waiting: second's, then
    // first's.
    EXPECT_EQ(driver.queue.queuedCount(), 2u);

    driver.events.log.clear();
    // The driver's cleanup removes queuedFirst from the waiting requests, then cancels current;
    // next finds queuedSecond at the front and starts it.
    EXPECT_EQ(io.close(first), STATUS_SUCCESS);
    EXPECT_EQ(current.status.load(), STATUS_CANCELLED);
    EXPECT_EQ(queuedFirst.status.load(), STATUS_CANCELLED);
    EXPECT_EQ(driver.events.log, (std::vector<std::string>{"cleanup", "close"}));

    // The other file's request moved up to be the current one.
    EXPECT_EQ(queuedSecond.calls.load(), 0);
    ASSERT_TRUE(driver.queue.answer(STATUS_SUCCESS));
    EXPECT_EQ(queuedSecond.status.load(), STATUS_SUCCESS);
    (void)io.close(second);
}

TEST_F(IoQueueTest, CloseWaitsForTheLastOutstandingRequest)
{
    // A driver that ignores cleanup leaves the request pending: close comes with its completion.
    Handle handle = kInvalidHandle;
    ASSERT_EQ(io.open("\\\\.\\Test-0", handle), STATUS_SUCCESS);
    auto file = io.fileObject(handle);
    Outcome outcome;
    (void)io.ioctl(handle, kHoldCode, {}, 0, outcome.callback());
    driver.events.log.clear();
    {
        // Take the request out of cancellation so cleanup cannot find it.
        CancelGuard cancel(cancelLock());
        // With no routine set, the setCancelRoutine call in HoldingQueue::cleanUp returns null and
        // the request is left alone.
        file->outstanding().front()->setCancelRoutine(nullptr);
    }
    (void)io.close(handle);
    EXPECT_EQ(driver.events.log, (std::vector<std::string>{"cleanup"}));
    // answer can't be used here, since it too refuses a request whose cancel routine is gone, so
    // the test completes it through next directly.
    Irp* irp = file->outstanding().front().get();
    irp->setStatus(STATUS_SUCCESS);
    driver.queue.next(irp); // completes with its stored status
    EXPECT_EQ(driver.events.log, (std::vector<std::string>{"cleanup", "close"}));
}

TEST_F(IoQueueTest, StartIoRunsOneAtATimeAndNextIsALoop)
{
    Handle handle = kInvalidHandle;
    ASSERT_EQ(io.open("\\\\.\\Test-0", handle), STATUS_SUCCESS);
    Outcome head;
    (void)io.ioctl(handle, kHoldCode, {}, 0, head.callback());
    // Each echo request calls next from inside startIo. Were that a recursive call, the nesting
    // would grow with the backlog, up to 20000 levels, and maxDepth would show it.
    constexpr int kQueued = 20000;
    std::atomic<int> done{0};
    for (int i = 0; i < kQueued; ++i)
        (void)io.ioctl(handle, kEchoCode, {}, 0, [&](const IoResult&) { ++done; });
    EXPECT_EQ(driver.queue.queuedCount(), static_cast<size_t>(kQueued));
    // Answering the head runs the whole backlog; each StartIo completes at once.
    ASSERT_TRUE(driver.queue.answer(STATUS_SUCCESS));
    EXPECT_EQ(done.load(), kQueued);
    EXPECT_EQ(driver.queue.maxDepth.load(), 1);
    EXPECT_FALSE(driver.queue.busy());

    // From several threads at once, StartIo still never overlaps.
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                (void)io.ioctl(handle, kEchoCode, {}, 0, [&](const IoResult&) { ++done; });
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(done.load(), kQueued + 2000);
    EXPECT_EQ(driver.queue.maxConcurrent.load(), 1);
    (void)io.close(handle);
}

// A queue with a limit takes that many behind its current request and refuses the next at once;
// what it took runs as before.
TEST_F(IoQueueTest, AQueueRefusesRequestsBeyondItsLimit)
{
    // The limit counts waiting requests only: head is current, three echoes wait, and the fifth
    // submission is refused within its own ioctl call.
    driver.queue.setWaitingLimit(3);
    Handle handle = kInvalidHandle;
    ASSERT_EQ(io.open("\\\\.\\Test-0", handle), STATUS_SUCCESS);
    Outcome head;
    (void)io.ioctl(handle, kHoldCode, {}, 0, head.callback());
    Outcome waiting[3];
    for (Outcome& outcome : waiting)
        (void)io.ioctl(handle, kEchoCode, {}, 0, outcome.callback());
    Outcome refused;
    (void)io.ioctl(handle, kEchoCode, {}, 0, refused.callback());
    EXPECT_EQ(refused.calls.load(), 1);
    EXPECT_EQ(refused.status.load(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(driver.queue.queuedCount(), 3u);
    ASSERT_TRUE(driver.queue.answer(STATUS_SUCCESS));
    for (Outcome& outcome : waiting) {
        EXPECT_EQ(outcome.calls.load(), 1);
        EXPECT_EQ(outcome.status.load(), STATUS_SUCCESS);
    }
    (void)io.close(handle);
}

// A device deleted (its board removed) while a client's request is in the driver's dispatch:
// the deletion waits for that dispatch, and afterwards nothing reaches the driver through the
// handle kept open.
TEST_F(IoQueueTest, ADeletionWaitsForTheDispatchInProgress)
{
    Handle handle = kInvalidHandle;
    ASSERT_EQ(io.open("\\\\.\\Test-0", handle), STATUS_SUCCESS);
    Outcome gated;
    std::thread client([&] { (void)io.ioctl(handle, kGateCode, {}, 0, gated.callback()); });
    // The results are kept and checked only after both threads are finished: a failed ASSERT here
    // would return past a joinable std::thread, whose destructor ends the program.
    const bool inDispatch = driver.waitInGate();
    auto deletion = std::async(std::launch::async, [&] { driver.deleteDevice(); });
    // A timeout is the wanted result: the deletion is still blocked while the request sits in the
    // gate.
    const bool waited = deletion.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    driver.openGate();
    client.join();
    deletion.wait();
    EXPECT_TRUE(inDispatch);
    EXPECT_TRUE(waited);
    EXPECT_EQ(gated.status.load(), STATUS_SUCCESS);
    const int started = driver.queue.started.load();
    Outcome after;
    (void)io.ioctl(handle, kEchoCode, {}, 0, after.callback());
    EXPECT_EQ(after.status.load(), STATUS_DEVICE_DOES_NOT_EXIST);
    EXPECT_EQ(driver.queue.started.load(), started);
    EXPECT_EQ(io.close(handle), STATUS_SUCCESS);
}

TEST_F(IoQueueTest, CancelByThreadTakesOnlyThatThreadsRequests)
{
    Handle handle = kInvalidHandle;
    ASSERT_EQ(io.open("\\\\.\\Test-0", handle), STATUS_SUCCESS);
    constexpr uint64_t kThreadA = 101;
    constexpr uint64_t kThreadB = 202;
    // a1 becomes current while b1 and a2 wait, so the cancel by thread has to reach both the
    // current request and one queued behind another thread's.
    Outcome a1, a2, b1;
    (void)io.ioctl(handle, kHoldCode, {}, 0, a1.callback(), kThreadA);
    (void)io.ioctl(handle, kHoldCode, {}, 0, b1.callback(), kThreadB);
    (void)io.ioctl(handle, kHoldCode, {}, 0, a2.callback(), kThreadA);
    io.cancel(handle, kThreadA);
    EXPECT_EQ(a1.status.load(), STATUS_CANCELLED);
    EXPECT_EQ(a2.status.load(), STATUS_CANCELLED);
    EXPECT_EQ(b1.calls.load(), 0);
    ASSERT_TRUE(driver.queue.answer(STATUS_SUCCESS));
    EXPECT_EQ(b1.status.load(), STATUS_SUCCESS);
    (void)io.close(handle);
}

} // namespace
