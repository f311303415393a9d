// Overlapped pipe operations: connects and reads tied to an event, completion routines that run
// only in the starting thread's alertable wait, cancelling, and the signal-detection pipe's loop
// of listen, read, broken pipe, listen again.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/base/Event.h"
#include "platform/base/Thread.h"
#include "platform/base/Wait.h"
#include "platform/pipe/tests/PipeTestSupport.h"
#include "tests/support/Process.h"

using platform::base::Alertable;
using platform::base::ErrorCode;
using platform::base::Event;
using platform::base::kInfinite;
using platform::base::ResetMode;
using namespace platform::pipe;
using pipetest::bytes;
using pipetest::text;

namespace {

constexpr uint32_t kRealWaitMs = 10'000; // only reached when something is broken

std::shared_ptr<Event> manualEvent(bool set = false)
{
    auto event = Event::create(ResetMode::Manual, set);
    return event.ok() ? *event : nullptr;
}

class OverlappedTest : public pipetest::PipeFixture {};

TEST_F(OverlappedTest, AConnectEndsWhenAClientArrivesAndSetsItsEvent)
{
    auto server = makeServer();
    ASSERT_TRUE(server);
    auto connected = manualEvent(true); // starting the connect resets it
    Overlapped overlapped(connected);
    EXPECT_EQ(server->connect(overlapped).error(), ErrorCode::IoPending);
    EXPECT_FALSE(connected->isSet());
    EXPECT_TRUE(overlapped.isPending());
    EXPECT_EQ(overlapped.result().error(), ErrorCode::IoIncomplete);

    auto client = makeClient();
    ASSERT_TRUE(client);
    EXPECT_TRUE(platform::base::waitOne(connected, kRealWaitMs).signalled());
    EXPECT_TRUE(overlapped.result().ok());
    // Already connected: the system's callers set the event themselves on this answer.
    Overlapped again(manualEvent());
    EXPECT_EQ(server->connect(again).error(), ErrorCode::PipeConnected);
    EXPECT_FALSE(again.event()->isSet());
}

TEST_F(OverlappedTest, AReadWithAnEventEndsAtOnceOrWhenTheMessageComes)
{
    auto server = makeServer();
    auto client = makeClient();
    ASSERT_TRUE(server && client);
    auto done = manualEvent();
    std::vector<uint8_t> buffer(16);
    Overlapped overlapped(done);

    ASSERT_EQ(server->read(buffer, overlapped).error(), ErrorCode::IoPending);
    EXPECT_EQ(server->read(buffer, overlapped).error(), ErrorCode::InvalidParameter); // record in use
    ASSERT_TRUE(client->write(bytes("ping")).ok());
    EXPECT_TRUE(platform::base::waitOne(done, kRealWaitMs).signalled());
    EXPECT_EQ(overlapped.result().valueOr(0), 4u);
    EXPECT_EQ(text(buffer, 4), "ping");

    // A message already waiting is read on the spot; one too long for the buffer ends with
    // MoreData and the count of what was given.
    ASSERT_TRUE(client->write(bytes("a long message")).ok());
    std::vector<uint8_t> small(6);
    EXPECT_EQ(server->read(small, overlapped).error(), ErrorCode::MoreData);
    EXPECT_TRUE(done->isSet());
    EXPECT_EQ(overlapped.bytesTransferred(), 6u);
    EXPECT_EQ(text(small, 6), "a long");
    EXPECT_EQ(readText(*server), " message");

    ASSERT_TRUE(client->write(bytes("now")).ok());
    EXPECT_TRUE(server->read(buffer, overlapped).ok());
    EXPECT_EQ(overlapped.result(true).valueOr(0), 3u);
}

TEST_F(OverlappedTest, CompletionRoutinesRunOnlyInTheStartingThreadsAlertableWait)
{
    auto server = makeServer();
    auto client = makeClient();
    ASSERT_TRUE(server && client);
    auto never = manualEvent();
    std::vector<uint8_t> buffer(16);
    Overlapped readOverlapped;
    Overlapped writeOverlapped;
    std::vector<std::pair<ErrorCode, uint32_t>> ended;
    std::vector<uint32_t> threads;
    auto record = [&](ErrorCode status, uint32_t count) {
        ended.emplace_back(status, count);
        threads.push_back(platform::base::currentThreadId());
    };

    ASSERT_TRUE(server->readEx(buffer, readOverlapped, record).ok());
    ASSERT_TRUE(client->write(bytes("event")).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return !readOverlapped.isPending(); }));
    ASSERT_TRUE(server->writeEx(bytes("request"), writeOverlapped, record).ok());

    // Ended, but nothing runs until this thread waits alertably.
    EXPECT_TRUE(platform::base::waitOne(never, 0, Alertable::No).timedOut());
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(platform::base::waitOne(never, kInfinite, Alertable::Yes).ioCompletion());
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0], std::make_pair(ErrorCode::Success, 5u));
    EXPECT_EQ(ended[1], std::make_pair(ErrorCode::Success, 7u));
    EXPECT_EQ(threads, std::vector<uint32_t>(2, platform::base::currentThreadId()));
    EXPECT_EQ(text(buffer, 5), "event");
    EXPECT_EQ(readText(*client), "request");
}

TEST_F(OverlappedTest, CancellingOrClosingEndsPendingOperationsAsAborted)
{
    auto server = makeServer();
    auto client = makeClient();
    ASSERT_TRUE(server && client);
    std::vector<uint8_t> buffer(8, 0xEE);
    Overlapped exOverlapped;
    ErrorCode routineStatus = ErrorCode::Success;
    ASSERT_TRUE(server->readEx(buffer, exOverlapped, [&](ErrorCode status, uint32_t) { routineStatus = status; })
                    .ok());
    ASSERT_TRUE(server->cancelIo().ok());
    EXPECT_EQ(exOverlapped.status(), ErrorCode::OperationAborted);
    EXPECT_TRUE(platform::base::sleepAlertable(0));
    EXPECT_EQ(routineStatus, ErrorCode::OperationAborted);

    // The cancelled read took nothing: the message goes to the next read, the buffer is untouched.
    ASSERT_TRUE(client->write(bytes("kept")).ok());
    EXPECT_EQ(readText(*server), "kept");
    EXPECT_EQ(buffer, std::vector<uint8_t>(8, 0xEE));

    auto done = manualEvent();
    Overlapped overlapped(done);
    ASSERT_EQ(server->read(buffer, overlapped).error(), ErrorCode::IoPending);
    server->close();
    EXPECT_TRUE(done->isSet());
    EXPECT_EQ(overlapped.result().error(), ErrorCode::OperationAborted);
}

TEST_F(OverlappedTest, APendingReadSeesTheClientLeaveAsBrokenPipe)
{
    auto server = makeServer();
    auto client = makeClient();
    ASSERT_TRUE(server && client);
    auto done = manualEvent();
    std::vector<uint8_t> buffer(4);
    Overlapped overlapped(done);
    ASSERT_EQ(server->read(buffer, overlapped).error(), ErrorCode::IoPending);
    client.reset();
    EXPECT_TRUE(platform::base::waitOne(done, kRealWaitMs).signalled());
    EXPECT_EQ(overlapped.result().error(), ErrorCode::BrokenPipe);
    EXPECT_EQ(server->state(), PipeState::Broken);
}

// The signal-detection pipe's thread: listens, sends queued 6-byte requests while a client is
// connected (dropping them otherwise), reads 4-byte events with completion routines, and on a
// broken pipe disconnects and listens again. Everything happens on this one thread.
class DetectionPipeThread {
public:
    static constexpr size_t kRequestSize = 6;
    static constexpr size_t kEventSize = 4;

    explicit DetectionPipeThread(std::shared_ptr<NamedPipe> pipe)
        : m_pipe(std::move(pipe)), m_connectEvent(manualEvent(true)), m_requestEvent(manualEvent()),
          m_connectOverlapped(m_connectEvent)
    {
        auto started = platform::base::Thread::start([this](platform::base::Thread&) { return run(); });
        if (started)
            m_thread = *started;
    }
    ~DetectionPipeThread()
    {
        m_stop = true;
        m_requestEvent->set();
        if (m_thread)
            (void)m_thread->join();
    }

    void request() { m_requestEvent->set(); }
    bool connected() const { return m_connected; }
    int dropped() const { return m_dropped; }
    int requestsWritten() const { return m_written; }
    int breaks() const { return m_breaks; }
    uint32_t threadId() const { return m_thread->id(); }
    std::vector<std::string> events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    std::vector<uint32_t> routineThreads() const
    {
        std::lock_guard guard(m_lock);
        return m_routineThreads;
    }

private:
    uint32_t run()
    {
        listen();
        while (!m_stop) {
            auto woke = platform::base::waitAny({m_requestEvent, m_connectEvent}, kInfinite, Alertable::Yes);
            if (woke.ioCompletion())
                continue;
            if (woke.index == 0) {
                m_requestEvent->reset();
                if (m_stop)
                    break;
                if (!m_connected) {
                    ++m_dropped;
                    continue;
                }
                static const uint8_t request[kRequestSize] = {1, 6, 0x04, 0, 0, 0};
                (void)m_pipe->writeEx(request, m_writeOverlapped, [this](ErrorCode status, uint32_t) {
                    noteRoutine();
                    if (status == ErrorCode::Success)
                        ++m_written;
                });
            } else {
                (void)m_connectOverlapped.result();
                m_connected = true;
                m_connectEvent->reset();
                startRead();
            }
        }
        (void)m_pipe->disconnect();
        return 0;
    }

    void listen()
    {
        auto started = m_pipe->connect(m_connectOverlapped);
        if (started.error() == ErrorCode::PipeConnected)
            m_connectEvent->set();
    }

    void startRead()
    {
        (void)m_pipe->readEx(m_event, m_readOverlapped, [this](ErrorCode status, uint32_t count) {
            noteRoutine();
            if (status == ErrorCode::BrokenPipe) {
                m_connected = false;
                ++m_breaks;
                (void)m_pipe->disconnect();
                listen();
                return;
            }
            if (status == ErrorCode::Success && count == kEventSize) {
                std::lock_guard guard(m_lock);
                m_events.emplace_back(m_event.begin(), m_event.end());
            }
            startRead();
        });
    }

    void noteRoutine()
    {
        std::lock_guard guard(m_lock);
        m_routineThreads.push_back(platform::base::currentThreadId());
    }

    std::shared_ptr<NamedPipe> m_pipe;
    std::shared_ptr<Event> m_connectEvent;
    std::shared_ptr<Event> m_requestEvent;
    Overlapped m_connectOverlapped;
    Overlapped m_readOverlapped;
    Overlapped m_writeOverlapped;
    std::array<uint8_t, kEventSize> m_event{};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_dropped{0};
    std::atomic<int> m_written{0};
    std::atomic<int> m_breaks{0};
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
    std::vector<uint32_t> m_routineThreads;
    std::shared_ptr<platform::base::Thread> m_thread;
};

TEST_F(OverlappedTest, TheDetectionPipeListensReadsAndListensAgainAfterTheClientLeaves)
{
    auto server = makeServer();
    ASSERT_TRUE(server);
    DetectionPipeThread detection(server);

    // A request made before the outside process connects is dropped, not kept.
    detection.request();
    ASSERT_TRUE(tests::support::waitUntil([&] { return detection.dropped() == 1; }));

    auto first = makeClient();
    ASSERT_TRUE(first);
    ASSERT_TRUE(tests::support::waitUntil([&] { return detection.connected(); }));
    detection.request();
    std::vector<uint8_t> request(16);
    ASSERT_EQ(first->read(request).valueOr(0), DetectionPipeThread::kRequestSize);
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 6), (std::vector<uint8_t>{1, 6, 4, 0, 0, 0}));
    ASSERT_TRUE(first->write(std::vector<uint8_t>{2, 4, 41, 5}).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return detection.events().size() == 1; }));

    // The process goes away: the pending read ends with 109 and the pipe listens again.
    first.reset();
    ASSERT_TRUE(tests::support::waitUntil([&] { return detection.breaks() == 1; }));
    std::shared_ptr<PipeClient> second;
    ASSERT_TRUE(tests::support::waitUntil([&] {
        auto opened = PipeClient::open(kName);
        if (opened)
            second = *opened;
        return opened.ok();
    }));
    ASSERT_TRUE(tests::support::waitUntil([&] { return detection.connected(); }));
    ASSERT_TRUE(second->write(std::vector<uint8_t>{2, 4, 32, 4}).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return detection.events().size() == 2; }));
    EXPECT_EQ(detection.events()[0], std::string("\x02\x04\x29\x05", 4));
    EXPECT_EQ(detection.events()[1], std::string("\x02\x04\x20\x04", 4));
    EXPECT_EQ(detection.requestsWritten(), 1);
    for (uint32_t thread : detection.routineThreads())
        EXPECT_EQ(thread, detection.threadId());
}

} // namespace
