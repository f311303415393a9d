#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/debugout/DebugOutput.h"
#include "platform/debugout/Frame.h"
#include "platform/debugout/Reader.h"
#include "platform/registry/Key.h"
#include "platform/service/StatusFile.h"
#include "platform/service/StatusRecord.h"
#include "platform/debugout/tests/probe/ProbeText.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace platform::debugout {
namespace {

using base::ErrorCode;
using ::tests::support::Process;
using ::tests::support::program;

constexpr int kSigKillExit = 128 + SIGKILL;

// The probe sits beside this test program, which is where program() looks too when the build
// folder is named in the environment.
std::string probePath()
{
    if (std::getenv("QLPC_BUILD_BIN"))
        return program("debugout_probe");
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "debugout_probe";
}
constexpr auto kDrainPollMs = 50u;

class DebugOutCrossProcess : public ::testing::Test {
protected:
    Process spawnWriter(int count, const std::string& tag, size_t size)
    {
        return Process::spawn(probePath(), {"write", std::to_string(count), tag, std::to_string(size)},
                              {.environment = m_roots.environment()});
    }
    Process spawnHolder()
    {
        return Process::spawn(probePath(), {"hold"}, {.environment = m_roots.environment()});
    }

    ::tests::support::TempRoots m_roots;
};

TEST_F(DebugOutCrossProcess, EveryWritersMessagesArriveWholeAndInOrder)
{
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    struct Writer {
        std::string tag;
        size_t size;
        Process process;
        int next = 0;
    };
    constexpr int kCount = 300;
    std::vector<Writer> writers;
    for (auto [tag, size] : {std::pair{"small", size_t{12}}, {"medium", size_t{900}}, {"largest", kMaxTextBytes}})
        writers.push_back(Writer{tag, size, spawnWriter(kCount, tag, size)});
    std::map<pid_t, Writer*> byPid;
    for (auto& writer : writers) {
        ASSERT_GT(writer.process.pid(), 0);
        byPid[writer.process.pid()] = &writer;
    }

    Message message;
    auto anyRunning = [&] {
        bool running = false;
        for (auto& writer : writers)
            running = writer.process.running() || running;
        return running;
    };
    for (;;) {
        if (!reader->read(message, kDrainPollMs).ok()) {
            if (!anyRunning())
                break;
            continue;
        }
        auto found = byPid.find(message.pid);
        ASSERT_NE(found, byPid.end()) << message.text.substr(0, 40);
        Writer& writer = *found->second;
        char tag[16] = {};
        int index = -1;
        ASSERT_EQ(std::sscanf(message.text.c_str(), "%15s %d", tag, &index), 2);
        EXPECT_EQ(tag, writer.tag);
        // Lost messages are allowed when the reader falls behind; reordered or torn ones never.
        EXPECT_GE(index, writer.next);
        EXPECT_EQ(message.text, probe::probeText(writer.tag, index, writer.size));
        writer.next = index + 1;
    }
    for (auto& writer : writers) {
        EXPECT_EQ(writer.process.wait(), 0);
        EXPECT_GT(writer.next, 0) << writer.tag;
    }
}

TEST_F(DebugOutCrossProcess, QueuedMessagesOfAnEndedWriterAreStillDelivered)
{
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    constexpr int kCount = 8; // fewer than the socket queues
    auto writer = spawnWriter(kCount, "queued", 64);
    ASSERT_EQ(writer.wait(), 0);
    Message message;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(reader->read(message).ok()) << i;
        EXPECT_EQ(message.text, probe::probeText("queued", i, 64));
        EXPECT_EQ(message.pid, writer.pid());
    }
    EXPECT_EQ(reader->read(message).error(), ErrorCode::WaitTimeout);
}

TEST_F(DebugOutCrossProcess, ALineWrittenAsTheProcessEndsStillArrives)
{
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    auto writer = Process::spawn(probePath(), {"atexit"}, {.environment = m_roots.environment()});
    ASSERT_EQ(writer.wait(), 0);
    Message message;
    for (const char* text : {"before exit", "at exit"}) {
        ASSERT_TRUE(reader->read(message).ok()) << text;
        EXPECT_EQ(message.text, text);
    }
}

TEST_F(DebugOutCrossProcess, WithoutAReaderWritesDoNotBlock)
{
    // Were each write held back even by the short wait meant for a slow reader, this would take
    // far longer than the limit below.
    constexpr int kCount = 5000;
    auto writer = spawnWriter(kCount, "void", 100);
    EXPECT_EQ(writer.wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(writer.output(), "done\n");
}

TEST_F(DebugOutCrossProcess, SecondReaderIsRefusedAndAKilledReaderFreesTheChannel)
{
    {
        auto reader = Reader::open();
        ASSERT_TRUE(reader.ok());
        auto second = spawnHolder();
        EXPECT_EQ(second.wait(), 3);
        EXPECT_EQ(second.output(), "open " + std::to_string(static_cast<unsigned>(ErrorCode::Busy)) + "\n");
    }

    auto holder = spawnHolder();
    ASSERT_TRUE(::tests::support::waitUntil([&] { return holder.output() == "open 0\n"; })) << holder.output();
    EXPECT_EQ(Reader::open().error(), ErrorCode::Busy);
    holder.kill(SIGKILL);
    EXPECT_EQ(holder.wait(), kSigKillExit);
    // At once: no stale file, no time-out to wait for.
    EXPECT_TRUE(Reader::open().ok());
}

// A user who is not an administrator can neither take the channel's name nor its reader's lock,
// whether a reader holds them or not (a squatter used to take the name first and keep the real
// reader out). An administrator's reader is Busy to a second one of that user and not ours to
// root. The other users' readers run as a program of their own (a reader starts a thread).
TEST_F(DebugOutCrossProcess, OnlyAnAdministratorCanTakeTheChannel)
{
    const auto nobody = ::tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    const unsigned admins = ::tests::support::spareGroup();
    m_roots.shareWith(admins);
    ::tests::support::SpawnOptions asNobody{.environment = m_roots.environment()};
    asNobody.uid = nobody->uid;
    asNobody.gid = nobody->gid;
    ::tests::support::SpawnOptions asAdministrator = asNobody;
    asAdministrator.gid = admins;
    const std::string refused = "open " + std::to_string(static_cast<unsigned>(ErrorCode::AccessDenied)) + "\n";
    const std::string gate = m_roots.base() + "/gate";
    auto triesEverything = [&] {
        auto holder = Process::spawn(probePath(), {"hold"}, asNobody);
        EXPECT_EQ(holder.wait(), 3);
        EXPECT_EQ(holder.output(), refused);
        auto squatter = Process::spawn(probePath(), {"squat", gate}, asNobody);
        EXPECT_EQ(squatter.wait(), 3);
        EXPECT_EQ(squatter.output(), "bind failed\n");
    };
    {
        auto reader = Reader::open();
        ASSERT_TRUE(reader.ok());
        triesEverything();
        write("still ours");
        Message message;
        ASSERT_TRUE(reader->read(message, 5000).ok());
        EXPECT_EQ(message.text, "still ours");
    }
    triesEverything();
    EXPECT_TRUE(Reader::open().ok());

    auto holder = Process::spawn(probePath(), {"hold"}, asAdministrator);
    ASSERT_TRUE(::tests::support::waitUntil([&] { return holder.output() == "open 0\n" || !holder.running(); }));
    ASSERT_EQ(holder.output(), "open 0\n");
    auto second = Process::spawn(probePath(), {"hold"}, asAdministrator);
    EXPECT_EQ(second.wait(), 3);
    EXPECT_EQ(second.output(), "open " + std::to_string(static_cast<unsigned>(ErrorCode::Busy)) + "\n");
    EXPECT_EQ(Reader::open().error(), ErrorCode::AccessDenied);
    holder.kill(SIGKILL);
    EXPECT_EQ(holder.wait(), kSigKillExit);
    EXPECT_TRUE(Reader::open().ok());
}

// A socket in the channel's place that belongs to a user the lines may not go to (here an
// administrator who is neither root, the writer's user nor in the trace group) gets none of this
// process's lines (they may carry dialled digits and callers' numbers); the lines another user
// sends to this reader are dropped and counted.
TEST_F(DebugOutCrossProcess, LinesGoOnlyToATrustedReaderAndUntrustedOnesAreCounted)
{
    const auto nobody = ::tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    const unsigned admins = ::tests::support::spareGroup();
    m_roots.shareWith(admins);
    ::tests::support::SpawnOptions asNobody{.environment = m_roots.environment()};
    asNobody.uid = nobody->uid;
    asNobody.gid = nobody->gid;
    ::tests::support::SpawnOptions asAdministrator = asNobody;
    asAdministrator.gid = admins;
    {
        // The folder as a first reader leaves it.
        ASSERT_TRUE(Reader::open().ok());
        const std::string gate = m_roots.base() + "/gate";
        auto squatter = Process::spawn(probePath(), {"squat", gate}, asAdministrator);
        ASSERT_TRUE(::tests::support::waitUntil([&] { return squatter.output() == "bound\n" || !squatter.running(); }));
        ASSERT_EQ(squatter.output(), "bound\n");
        EXPECT_FALSE(trustedReader(nobody->uid));
        for (int i = 0; i < 100; ++i)
            write("secret line " + std::to_string(i));
        std::FILE* opened = std::fopen(gate.c_str(), "w");
        ASSERT_NE(opened, nullptr);
        std::fclose(opened);
        EXPECT_EQ(squatter.wait(), 0);
        EXPECT_EQ(squatter.output(), "bound\nreceived 0\n");
    }

    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    constexpr int kLines = 5; // within the socket's queue, read or not
    auto writer = Process::spawn(probePath(), {"write", std::to_string(kLines), "outsider", "16"}, asNobody);
    EXPECT_EQ(writer.wait(), 0);
    Message message;
    ASSERT_TRUE(::tests::support::waitUntil([&] {
        EXPECT_EQ(reader->read(message, kDrainPollMs).error(), ErrorCode::WaitTimeout);
        return reader->untrustedCount() == kLines;
    })) << reader->untrustedCount();
}

TEST_F(DebugOutCrossProcess, TheReaderKeepsTheTraceGroupsLinesAndCountsTheRest)
{
    const auto nobody = ::tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    m_roots.shareWith(::tests::support::spareGroup());
    {
        // The unprivileged user's own group is the trace group; "daemon" (uid 1) is in no set.
        group entry{};
        group* found = nullptr;
        char buffer[4096];
        ASSERT_EQ(::getgrgid_r(nobody->gid, &entry, buffer, sizeof buffer, &found), 0);
        ASSERT_NE(found, nullptr);
        auto key = registry::Key::create(registry::Hive::LocalMachine, kConfigurationKey);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setString(kTraceGroupValue, found->gr_name).ok());
    }
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    constexpr int kLines = 5;
    ::tests::support::SpawnOptions asMember{.environment = m_roots.environment()};
    asMember.uid = nobody->uid;
    asMember.gid = nobody->gid;
    ::tests::support::SpawnOptions asOutsider{.environment = m_roots.environment()};
    asOutsider.uid = 1;
    asOutsider.gid = 1;
    auto outsider = Process::spawn(probePath(), {"write", std::to_string(kLines), "outsider", "16"}, asOutsider);
    EXPECT_EQ(outsider.wait(), 0);
    auto member = Process::spawn(probePath(), {"write", std::to_string(kLines), "member", "16"}, asMember);
    EXPECT_EQ(member.wait(), 0);
    int kept = 0;
    Message message;
    ASSERT_TRUE(::tests::support::waitUntil([&] {
        while (reader->read(message, kDrainPollMs).ok()) {
            EXPECT_EQ(message.uid, nobody->uid);
            ++kept;
        }
        return kept == kLines && reader->untrustedCount() == kLines;
    })) << kept << " kept, " << reader->untrustedCount() << " dropped";
}

// An administrator (here by the system root's group) is trusted without being in the trace group.
TEST_F(DebugOutCrossProcess, TheReaderKeepsAnAdministratorsLines)
{
    const auto nobody = ::tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    m_roots.shareWith(nobody->gid);
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    constexpr int kLines = 5;
    ::tests::support::SpawnOptions asAdministrator{.environment = m_roots.environment()};
    asAdministrator.uid = nobody->uid;
    asAdministrator.gid = nobody->gid;
    auto writer = Process::spawn(probePath(), {"write", std::to_string(kLines), "admin", "16"}, asAdministrator);
    EXPECT_EQ(writer.wait(), 0);
    int kept = 0;
    Message message;
    ASSERT_TRUE(::tests::support::waitUntil([&] {
        while (reader->read(message, kDrainPollMs).ok()) {
            EXPECT_EQ(message.uid, nobody->uid);
            ++kept;
        }
        return kept == kLines || reader->untrustedCount() != 0;
    })) << kept << " kept";
    EXPECT_EQ(kept, kLines);
    EXPECT_EQ(reader->untrustedCount(), 0u);
}

TEST_F(DebugOutCrossProcess, TheReaderKeepsTheLinesOfARunningServicesUser)
{
    const auto nobody = ::tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    m_roots.shareWith(::tests::support::spareGroup());
    ::tests::support::SpawnOptions asService{.environment = m_roots.environment()};
    asService.uid = nobody->uid;
    asService.gid = nobody->gid;
    // A service running as that user, as its status record tells.
    Process serviceProcess = Process::spawn("/bin/sleep", {"30"}, asService);
    ASSERT_GT(serviceProcess.pid(), 0);
    service::StatusRecord record;
    record.writer = service::RecordWriter::Service;
    record.status.currentState = service::ServiceState::Running;
    record.processId = static_cast<uint32_t>(serviceProcess.pid());
    std::filesystem::create_directories(service::servicesFolder());
    {
        const std::vector<uint8_t> bytes = service::encodeStatusRecord(record);
        std::FILE* file = std::fopen((service::servicesFolder() + "/tracesvc.status").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    constexpr int kLines = 5;
    auto writer = Process::spawn(probePath(), {"write", std::to_string(kLines), "service", "16"}, asService);
    EXPECT_EQ(writer.wait(), 0);
    int kept = 0;
    Message message;
    ASSERT_TRUE(::tests::support::waitUntil([&] {
        while (reader->read(message, kDrainPollMs).ok())
            ++kept;
        return kept == kLines;
    })) << kept << " kept, " << reader->untrustedCount() << " dropped";
    EXPECT_EQ(reader->untrustedCount(), 0u);
    serviceProcess.kill(SIGKILL);
}

} // namespace
} // namespace platform::debugout
