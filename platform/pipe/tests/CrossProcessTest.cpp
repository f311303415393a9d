// Pipes and single-instance locks between processes: a client in another process, a server in
// another process that dies, and a lock holder that is killed.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/Event.h"
#include "platform/base/Wait.h"
#include "platform/pipe/PipeName.h"
#include "platform/pipe/SingleInstance.h"
#include "platform/pipe/tests/PipeTestSupport.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"

using platform::base::ErrorCode;
using namespace platform::pipe;
using pipetest::bytes;
using tests::support::Process;
using tests::support::program;

namespace {

constexpr uint32_t kRealWaitMs = 10'000; // only reached when something is broken
constexpr const char* kLockName = "DualStartPrevent";

class CrossProcessTest : public pipetest::PipeFixture {
protected:
    Process peer(const std::string& mode, const std::string& name, const tests::support::SpawnOptions& as = {})
    {
        tests::support::SpawnOptions options = as;
        options.environment = roots.environment();
        return Process::spawn(program("pipe_test_peer"), {mode, name}, options);
    }

    // The step lines the peer printed so far ("open 0", "read 109" ...).
    static bool printed(Process& process, const std::string& line)
    {
        return tests::support::waitUntil(
            [&] { return process.output().find(line + "\n") != std::string::npos || !process.running(); })
               && process.output().find(line + "\n") != std::string::npos;
    }
};

TEST_F(CrossProcessTest, AClientInAnotherProcessTalksAndItsDeathBreaksThePipe)
{
    auto server = makeServer();
    ASSERT_TRUE(server);
    auto connected = platform::base::Event::create(platform::base::ResetMode::Manual, false);
    ASSERT_TRUE(connected.ok());
    Overlapped overlapped(*connected);
    ASSERT_EQ(server->connect(overlapped).error(), ErrorCode::IoPending);

    Process client = peer("client", kName);
    ASSERT_GT(client.pid(), 0);
    ASSERT_TRUE(platform::base::waitOne(*connected, kRealWaitMs).signalled()) << client.output();
    ASSERT_TRUE(server->write(bytes("ring")).ok());
    EXPECT_EQ(readText(*server), "ring");
    ASSERT_TRUE(server->write(bytes("answer")).ok());
    EXPECT_EQ(readText(*server), "answer");

    // Another process finds the one instance taken.
    Process other = peer("open", kName);
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(other.output(), "open 231\n");

    client.kill(SIGKILL);
    client.wait();
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(server->read(buffer).error(), ErrorCode::BrokenPipe);

    ASSERT_TRUE(server->disconnect().ok());
    ASSERT_EQ(server->connect(overlapped).error(), ErrorCode::IoPending);
    Process again = peer("client", kName);
    EXPECT_TRUE(platform::base::waitOne(*connected, kRealWaitMs).signalled()) << again.output();
    server->close();
    EXPECT_EQ(again.wait(), 0);
    EXPECT_EQ(again.output(), "open 0\nread 109\n");
}

TEST_F(CrossProcessTest, TheSocketOfADeadServerIsReplaced)
{
    Process server = peer("serve", kName);
    ASSERT_TRUE(printed(server, "ready 0")) << server.output();
    // The name is live in the other process.
    EXPECT_EQ(NamedPipe::create(kName).error(), ErrorCode::PipeBusy);
    auto client = makeClient();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->write(bytes("hello")).ok());
    EXPECT_EQ(readText(*client), "hello");

    server.kill(SIGKILL);
    server.wait();
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(client->read(buffer).error(), ErrorCode::BrokenPipe);
    struct stat info{};
    ASSERT_EQ(::stat(pipeSocketPath(kName).valueOr("").c_str(), &info), 0); // left behind
    EXPECT_EQ(PipeClient::open(kName).error(), ErrorCode::FileNotFound);

    auto successor = makeServer();
    ASSERT_TRUE(successor);
    EXPECT_TRUE(makeClient());
}

TEST_F(CrossProcessTest, ALockIsFreedWhenItsHolderIsKilled)
{
    Process holder = peer("hold", kLockName);
    ASSERT_TRUE(printed(holder, "held 0")) << holder.output();
    EXPECT_EQ(SingleInstance::acquire(kLockName).error(), ErrorCode::AlreadyExists);
    Process second = peer("hold", kLockName);
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(second.output(), "held 183\n");

    holder.kill(SIGKILL);
    holder.wait();
    auto lock = SingleInstance::acquire(kLockName);
    ASSERT_TRUE(lock.ok()) << static_cast<unsigned>(lock.error());
    EXPECT_TRUE(lock->held());
}

// Another user can neither stand in for a pipe of root's nor take its name or a lock of root's;
// a pipe made for a group lets that group's members in and nobody else.
TEST_F(CrossProcessTest, AnotherUserCanNeitherSquatAPipeNorHoldALock)
{
    const auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    const gid_t group = tests::support::spareGroup();
    roots.shareWith(group);
    tests::support::SpawnOptions asNobody;
    asNobody.uid = nobody->uid;
    asNobody.gid = nobody->gid;

    Process squatter = peer("serve", kName, asNobody);
    ASSERT_TRUE(printed(squatter, "ready 0")) << squatter.output();
    Process locker = peer("hold", kLockName, asNobody);
    ASSERT_TRUE(printed(locker, "held 0")) << locker.output();
    // Root's client does not reach the other user's pipe; root's own name and lock are free.
    EXPECT_EQ(PipeClient::open(kName).error(), ErrorCode::FileNotFound);
    EXPECT_TRUE(SingleInstance::acquire(kLockName).ok());

    PipeOptions forGroup;
    forGroup.group = group;
    auto server = NamedPipe::create(kName, forGroup);
    ASSERT_TRUE(server.ok()) << static_cast<unsigned>(server.error());
    Process outsider = peer("open", kName, asNobody);
    EXPECT_EQ(outsider.wait(), 0);
    EXPECT_NE(outsider.output(), "open 0\n") << "outside the pipe's group";
    tests::support::SpawnOptions member = asNobody;
    member.groups = {group};
    Process inside = peer("open", kName, member);
    EXPECT_EQ(inside.wait(), 0);
    EXPECT_EQ(inside.output(), "open 0\n");
    squatter.kill(SIGKILL);
    locker.kill(SIGKILL);
}

// A pipe another account creates as its own (the outside detection process's) is reached by a
// client that names that account, and by no other; the server must still be that account.
TEST_F(CrossProcessTest, AClientReachesAnotherAccountsPipeOnlyWhenItNamesIt)
{
    const auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    roots.shareWith(tests::support::spareGroup());
    tests::support::SpawnOptions asNobody;
    asNobody.uid = nobody->uid;
    asNobody.gid = nobody->gid;

    Process server = peer("serve", kName, asNobody);
    ASSERT_TRUE(printed(server, "ready 0")) << server.output();
    EXPECT_EQ(PipeClient::open(kName).error(), ErrorCode::FileNotFound);
    EXPECT_EQ(PipeClient::open(kName, PipeAccess::ReadWrite, 1).error(), ErrorCode::FileNotFound);
    auto client = PipeClient::open(kName, PipeAccess::ReadWrite, nobody->uid);
    EXPECT_TRUE(client.ok()) << static_cast<unsigned>(client.error());
    server.kill(SIGKILL);
}

// Another user who makes an account's folders first (a folder named by the account's uid, or a
// link, in pipe/, pipe-locks/ and lock/) stops neither that account's pipe nor its lock, nor a
// client naming the account; two of the account's processes racing still hold one lock.
TEST_F(CrossProcessTest, AnotherUsersFoldersInAnAccountsPlaceStopNeitherItsPipesNorItsLocks)
{
    const auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    roots.shareWith(tests::support::spareGroup());
    { // root's own pipe and lock make the shared folders, as the services do
        auto pipe = makeServer();
        ASSERT_TRUE(SingleInstance::acquire(kLockName).ok());
    }
    const auto squat = [&](uid_t account) {
        const std::string uid = std::to_string(account);
        return tests::support::runAs(*nobody, {}, [&] {
            int failed = 0;
            for (const char* sub : {"pipe", "pipe-locks", "lock"}) {
                const std::string place = roots.runDir() + "/" + sub + "/";
                failed += ::mkdir((place + "nobody").c_str(), 0777) != 0 && errno != EEXIST;
                ::chmod((place + "nobody").c_str(), 0777);
                // The plain name a folder of the squatter's (in lock/ a link to it), and a link
                // beside it where the account's other folders are looked for.
                failed += std::string(sub) == "lock" ? ::symlink((place + "nobody").c_str(), (place + uid).c_str()) != 0
                                                     : ::mkdir((place + uid).c_str(), 0777) != 0;
                ::chmod((place + uid).c_str(), 0777);
                failed += ::symlink((place + "nobody").c_str(), (place + uid + ".0").c_str()) != 0;
            }
            return failed;
        });
    };
    const auto as = [](uid_t account) {
        tests::support::SpawnOptions options;
        options.uid = account;
        options.gid = account;
        return options;
    };

    constexpr uid_t kAccount = 60'000;
    ASSERT_EQ(squat(kAccount), 0);
    Process server = peer("serve", kName, as(kAccount));
    ASSERT_TRUE(printed(server, "ready 0")) << server.output();
    Process holder = peer("hold", kLockName, as(kAccount));
    ASSERT_TRUE(printed(holder, "held 0")) << holder.output();
    Process second = peer("hold", kLockName, as(kAccount));
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(second.output(), "held 183\n");
    auto client = PipeClient::open(kName, PipeAccess::ReadWrite, kAccount);
    ASSERT_TRUE(client.ok()) << static_cast<unsigned>(client.error());
    ASSERT_TRUE((*client)->write(bytes("hello")).ok());
    EXPECT_EQ(readText(**client), "hello");

    // Two first takers of a squatted account each make a folder of their own: one holds the lock.
    constexpr int kRounds = 10;
    for (int round = 1; round <= kRounds; ++round) {
        const uid_t account = kAccount + static_cast<uid_t>(round);
        ASSERT_EQ(squat(account), 0);
        Process first = peer("hold", kLockName, as(account));
        Process other = peer("hold", kLockName, as(account));
        ASSERT_TRUE(tests::support::waitUntil([&] {
            return first.output().find("held") != std::string::npos && other.output().find("held") != std::string::npos;
        })) << first.output() << other.output();
        const std::string both = first.output() + other.output();
        EXPECT_TRUE(both == "held 0\nheld 183\n" || both == "held 183\nheld 0\n") << "round " << round << ": " << both;
    }
    server.kill(SIGKILL);
    holder.kill(SIGKILL);
}

// A server out of descriptors lets a waiting client go at once (it sees the pipe closed before an
// answer) instead of leaving it in the queue, where the listener saw it again and again without
// end and the client waited out its whole handshake time to be told "busy".
TEST_F(CrossProcessTest, AServerOutOfDescriptorsLetsAWaitingClientGo)
{
    Process server = peer("starve", kName);
    ASSERT_TRUE(printed(server, "starved 0")) << server.output();
    EXPECT_EQ(PipeClient::open(kName).error(), ErrorCode::FileNotFound);
    server.kill(SIGKILL);
}

} // namespace
