// The server's socket: a client that stops reading is dropped once its queue passes the limit,
// as if it had died, while the loop keeps serving the others; a peer outside the socket's group
// is refused; callers of several threads that read their answers in the reader's place lose
// and reorder nothing.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/DynamicLibrary.h"
#include "platform/registry/Key.h"
#include "platform/tapi/Protocol.h"
#include "platform/tapi/Tapi.h"
#include "platform/tapi/host/Host.h"
#include "platform/tapi/server/Server.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

using namespace platform;
using namespace platform::tapi;

namespace {

// Returns a connected descriptor that the caller must close, or -1. The path and its terminator
// must fit into sun_path.
int connectTo(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // SOCK_SEQPACKET keeps message boundaries, so one send carries one frame and one recv takes
    // one, with no length prefix to reassemble.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns the next frame that arrives, without matching its sequence number, so it suits a
// connection on which no events are pending yet. MSG_NOSIGNAL turns a send to a closed peer into
// an error instead of a SIGPIPE that would end the test run. An empty vector stands for a closed
// connection or a failed read.
std::vector<uint8_t> ask(int fd, std::vector<uint8_t> frame)
{
    (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    std::vector<uint8_t> answer(4096);
    const ssize_t n = ::recv(fd, answer.data(), answer.size(), 0);
    answer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return answer;
}

TEST(TapiServer, AClientThatStopsReadingIsDroppedAndTheOthersAreServed)
{
    tests::support::TempRoots roots;
    {
        // The provider list must be in place before the host starts.
        auto key = registry::Key::create(registry::Hive::LocalMachine, "Software\\Telephony\\Providers");
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setDword("NumProviders", 1).ok());
        ASSERT_TRUE(key->setDword("ProviderID0", 1).ok());
        ASSERT_TRUE(key->setString("ProviderFilename0", "TESTTSP.TSP").ok());
    }
    auto host = Host::start();
    ServerOptions options;
    // A low limit, so that the queue overflows soon after the socket's buffer is full.
    options.maxQueuedFrames = 16;
    Server server(host, options);
    ASSERT_TRUE(server.start().ok());
    const std::string path = roots.runDir() + "/tapisrv.sock";

    // A raw client: an application and an open line, then it reads nothing more.
    const int stuck = connectTo(path);
    ASSERT_GE(stuck, 0);
    const auto initialized = ask(stuck, protocol::FrameWriter::request(1, protocol::Function::Initialize).text("x").take());
    const auto head = protocol::answerHead(initialized);
    ASSERT_TRUE(head && head->result == 0);
    protocol::FrameReader out(head->body);
    const uint32_t app = out.u32();
    const auto opened = ask(stuck, protocol::FrameWriter::request(2, protocol::Function::Open)
                                       .u32(app).u32(0).u32(0x20000).u32(0).u64(0)
                                       .u32(LINECALLPRIVILEGE_NONE).u32(0).blob({}).take());
    ASSERT_TRUE(protocol::answerHead(opened) && protocol::answerHead(opened)->result == 0);
    // The loop below runs only while the count is 1, so the connection must have been counted
    // first.
    ASSERT_TRUE(tests::support::waitUntil([&] { return server.connections() == 1; }));

    auto library = base::DynamicLibrary::load("TESTTSP.TSP");
    ASSERT_TRUE(library.ok());
    // The function pointer is valid only while library stays loaded, so library has to outlive
    // every call of control.
    auto control = library->function<int(const char*, char*, size_t)>("TestTsp_control").value();
    char answer[64];
    // Line states until the socket's buffer and then the queue are full.
    for (int i = 0; i < 200000 && server.connections() == 1; ++i)
        control("linedevstate 0 4", answer, sizeof answer);
    // The test still holds the stuck descriptor open here and closes it only at the end, so the
    // count can fall to 0 only because the server dropped the client.
    ASSERT_TRUE(tests::support::waitUntil([&] { return server.connections() == 0; }));
    // Its session is gone like a dead client's: the line was closed.
    ASSERT_TRUE(tests::support::waitUntil([&] {
        control("seen", answer, sizeof answer);
        char all[8192];
        control("seen", all, sizeof all);
        return std::strstr(all, "TSPI_lineClose 0") != nullptr;
    }));

    // A fresh connection after the drop shows that the loop is still running. It may use sequence
    // number 1 again, as the first client did.
    const int other = connectTo(path);
    ASSERT_GE(other, 0);
    const auto served = ask(other, protocol::FrameWriter::request(1, protocol::Function::Initialize).text("y").take());
    EXPECT_TRUE(protocol::answerHead(served) && protocol::answerHead(served)->result == 0);
    ::close(other);
    ::close(stuck);
    // The server was built on the host, so it stops first.
    server.stop();
    host->stop();
}

// The callback takes no context from its arguments, so its results are kept in globals. The lock
// guards the set, which the callback fills while the test reads it; the counters are atomic and
// need no lock.
std::mutex g_seenLock;
std::set<LONG> g_replies;
std::atomic<int> g_lineStates{0};
std::atomic<int> g_badReplies{0};

// For LINE_REPLY the first parameter is the request ID that the asynchronous call returned and the
// second its result, where 0 means success.
void countingCallback(DWORD, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR)
{
    if (message == LINE_LINEDEVSTATE)
        ++g_lineStates;
    if (message == LINE_REPLY) {
        if (p2 != 0)
            ++g_badReplies;
        std::lock_guard guard(g_seenLock);
        g_replies.insert(static_cast<LONG>(p1));
    }
}

TEST(TapiServer, CallersOfManyThreadsGetTheirAnswersAndNoMessageIsLost)
{
    // Globals outlive a test, and counts left from an earlier run in the same process would spoil
    // the exact comparisons at the end.
    g_replies.clear();
    g_lineStates = 0;
    g_badReplies = 0;
    tests::support::TempRoots roots;
    {
        auto key = registry::Key::create(registry::Hive::LocalMachine, "Software\\Telephony\\Providers");
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setDword("NumProviders", 1).ok());
        ASSERT_TRUE(key->setDword("ProviderID0", 1).ok());
        ASSERT_TRUE(key->setString("ProviderFilename0", "TESTTSP.TSP").ok());
    }
    auto host = Host::start();
    Server server(host, ServerOptions{});
    ASSERT_TRUE(server.start().ok());

    HLINEAPP app = 0;
    DWORD count = 0;
    ASSERT_EQ(lineInitialize(&app, nullptr, countingCallback, "many", &count), 0);
    ASSERT_EQ(tapiUseCallbackThread(app), 0);
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);

    auto library = base::DynamicLibrary::load("TESTTSP.TSP");
    ASSERT_TRUE(library.ok());
    auto control = library->function<int(const char*, char*, size_t)>("TestTsp_control").value();

    // Line states arrive while the callers wait for their answers: whoever reads them, each is
    // delivered once.
    constexpr int kStates = 300;
    // No ASSERT may stand between this line and the joins: it would return from the test with
    // threads still joinable, and their destructors would call std::terminate.
    std::thread states([&] {
        char answer[64];
        for (int i = 0; i < kStates; ++i)
            control("linedevstate 0 4", answer, sizeof answer);
    });
    // 8 threads of 40 rounds make 320 asynchronous requests, running alongside the 300 line
    // states.
    constexpr int kThreads = 8, kRounds = 40;
    std::atomic<int> failures{0};
    std::mutex idsLock;
    std::set<LONG> ids;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&] {
            // Each thread has its own block, so no two calls in different threads share a
            // parameter buffer.
            uint8_t block[64] = {};
            for (int i = 0; i < kRounds; ++i) {
                std::vector<uint8_t> caps(1024);
                auto* record = reinterpret_cast<LINEDEVCAPS*>(caps.data());
                // The caller must state the record's room before the call.
                record->dwTotalSize = static_cast<DWORD>(caps.size());
                if (lineGetDevCaps(app, 0, 0x20000, 0, record) != 0)
                    ++failures;
                // This mixes the two kinds of call: lineGetDevCaps has its answer on return, while
                // lineDevSpecific returns a positive request ID, or a negative error, and its
                // outcome comes later as LINE_REPLY.
                const LONG id = lineDevSpecific(line, 0, 0, block, sizeof block);
                if (id <= 0) {
                    ++failures;
                    // A failed call has no ID to wait for; putting its value into ids would keep
                    // the comparison below from ever matching.
                    continue;
                }
                std::lock_guard guard(idsLock);
                ids.insert(id);
            }
        });
    for (auto& caller : callers)
        caller.join();
    states.join();
    EXPECT_EQ(failures.load(), 0);
    // Replies may still be on their way after the callers have ended. ids is read without idsLock
    // because the joined threads no longer change it.
    ASSERT_TRUE(tests::support::waitUntil([&] {
        std::lock_guard guard(g_seenLock);
        return g_replies.size() >= ids.size() && g_lineStates.load() >= kStates;
    }));
    {
        std::lock_guard guard(g_seenLock);
        // Equality checks both directions: no request went without its reply, and no reply carries
        // an unknown ID.
        EXPECT_EQ(g_replies, ids);
    }
    // The wait accepted 300 or more; the exact count also catches a state delivered twice.
    EXPECT_EQ(g_lineStates.load(), kStates);
    EXPECT_EQ(g_badReplies.load(), 0);
    // The client shuts down while the server still runs to answer it.
    EXPECT_EQ(lineShutdown(app), 0);
    server.stop();
    host->stop();
}

} // namespace
