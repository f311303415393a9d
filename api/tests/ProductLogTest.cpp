// The product log: the lines every call writes, the trace settings, the file's size limit and
// writers in several processes.

#include <gmock/gmock.h>

#include <map>
#include <regex>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/ApiLog.h"
#include "api/tests/ApiFixture.h"
#include "platform/debugout/DebugOutput.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TestClockScope.h"

namespace api::tests {
namespace {

using ::testing::ElementsAre;

class ProductLogTest : public ApiTest {};

TEST_F(ProductLogTest, WithTraceLevelZeroOnlyErrorsAreWritten)
{
    setTrace(0, 0);
    startAndOpen(5);
    ASSERT_EQ(ql_press_key(5, 1), QL_OK);
    EXPECT_TRUE(debugLines().empty());
    EXPECT_EQ(logFile(), "");

    EXPECT_EQ(ql_press_key(6, 1), QL_CHAN_NOT_READY);
    EXPECT_THAT(debugLines(), ElementsAre("chn006 ql_press_key QL_CHAN_NOT_READY"));
    const std::regex entry("\n\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d chn006 ql_press_key QL_CHAN_NOT_READY");
    EXPECT_TRUE(std::regex_match(logFile(), entry)) << logFile();
}

TEST_F(ProductLogTest, TraceLevelThreeShowsEveryEntryAndExit)
{
    setTrace(3, 0);
    startAndOpen(5);
    ASSERT_EQ(ql_press_key(5, 7), QL_OK);
    EXPECT_THAT(debugLines(), ElementsAre("chn005 ql_press_key 5 7", "chn005 ql_press_key QL_OK"));
    EXPECT_EQ(logFile(), "");
    // Each line goes out after its own line end.
    const auto texts = m_debug.texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "\n");
    EXPECT_EQ(texts[2], "\n");
}

TEST_F(ProductLogTest, TraceToFileWritesEveryKeptLineToTheFile)
{
    setTrace(3, 1);
    startAndOpen(5);
    const std::string before = logFile();
    ASSERT_EQ(ql_set_key(5, 2), QL_OK);
    const std::string added = logFile().substr(before.size());
    const std::regex lines("\n[0-9/: ]{15}chn005 ql_set_key 5 2\n[0-9/: ]{15}chn005 ql_set_key QL_OK");
    EXPECT_TRUE(std::regex_match(added, lines)) << added;
    // The start wrote its own lines at the system level.
    EXPECT_THAT(before, ::testing::HasSubstr("sys    ql_sys_reset numchans=16 QL_OK"));
}

TEST_F(ProductLogTest, LevelsBelowTheTraceLevelAreDropped)
{
    setTrace(2, 0);
    startAndOpen(5);
    ASSERT_EQ(ql_press_key(5, 1), QL_OK);
    ASSERT_EQ(ql_set_interdigit_delay(0, 10), QL_OK);
    EXPECT_THAT(debugLines(), ElementsAre("brd000 ql_set_interdigit_delay 0 10", "brd000 ql_set_interdigit_delay QL_OK"));
}

TEST_F(ProductLogTest, NullPointersAndUnknownCodesInLines)
{
    setTrace(3, 0);
    startAndOpen(5);
    EXPECT_EQ(ql_dial(5, nullptr), QL_BAD_PARM);
    EXPECT_THAT(debugLines(), ElementsAre("chn005 ql_dial NULL", "chn005 ql_dial QL_BAD_PARM"));
    EXPECT_EQ(logLine(LogLevel::System, 0, 306, "x"), "sys    x 0x132 is an unexpected Quillan-PC return code");
    EXPECT_EQ(logLine(LogLevel::Board, 31, 0, "y"), "brd031 y");
}

TEST_F(ProductLogTest, ALineBeforeTheFirstStartFindsTheInstallRoot)
{
    // No start in this process yet: the root is looked up as the line is written.
    EXPECT_EQ(ql_press_key(0, 1), QL_BAD_CHAN);
    EXPECT_THAT(logFile(), ::testing::EndsWith("chn000 ql_press_key QL_BAD_CHAN"));
}

TEST_F(ProductLogTest, ALogFolderThatCannotBeWrittenIsSkipped)
{
    ASSERT_TRUE(m_key.setString("QLPCPATH", m_roots.installRoot() + "/missing").ok());
    start({boardWithChannels(kSerial, 1)});
    m_debug.clear();
    EXPECT_EQ(ql_press_key(5, 1), QL_CHAN_NOT_READY);
    EXPECT_THAT(debugLines(), ElementsAre("chn005 ql_press_key QL_CHAN_NOT_READY"));
}

TEST_F(ProductLogTest, ARunOfIdenticalErrorsIsWrittenOnceWithItsCount)
{
    ::tests::support::TestClockScope clock;
    setTrace(0, 0);
    startAndOpen(5);
    // Another error of the same channel in between is a run of its own.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ql_press_key(6, 1), QL_CHAN_NOT_READY);
        EXPECT_EQ(ql_set_key(6, 1), QL_CHAN_NOT_READY);
    }
    // The debug output still carries every line.
    EXPECT_EQ(debugLines().size(), 10u);
    const std::string firsts = logFile();
    clock->advanceMs(1000);
    EXPECT_EQ(ql_press_key(7, 1), QL_CHAN_NOT_READY);
    // The counts come first whichever thread writes them (the summary writer, woken by the
    // clock, or this one), and the last line may be written by the other thread a moment later.
    const std::regex lines("\n[0-9/: ]{15}chn006 ql_press_key QL_CHAN_NOT_READY"
                           "\n[0-9/: ]{15}chn006 ql_set_key QL_CHAN_NOT_READY"
                           "\n[0-9/: ]{15}chn006 ql_press_key QL_CHAN_NOT_READY repeated 4 times"
                           "\n[0-9/: ]{15}chn006 ql_set_key QL_CHAN_NOT_READY repeated 4 times"
                           "\n[0-9/: ]{15}chn007 ql_press_key QL_CHAN_NOT_READY");
    EXPECT_TRUE(::tests::support::waitUntil([&] { return std::regex_match(logFile(), lines); })) << logFile();
}

// A run's count is written a second after its last repeat even when no other line follows: the
// log's own thread writes it then, on the process's clock.
TEST_F(ProductLogTest, ARunsCountIsWrittenASecondAfterItsLastRepeatWithoutAnotherLine)
{
    ::tests::support::TestClockScope clock;
    setTrace(0, 0);
    startAndOpen(5);
    EXPECT_EQ(ql_press_key(6, 1), QL_CHAN_NOT_READY);
    clock->advanceMs(300);
    EXPECT_EQ(ql_press_key(6, 1), QL_CHAN_NOT_READY);
    EXPECT_EQ(ql_press_key(6, 1), QL_CHAN_NOT_READY);
    const int64_t lastNs = clock->steadyNs();
    // The summary writer sleeps until a second after the last repeat.
    ASSERT_TRUE(clock->waitForSleeperAt(lastNs + 1000 * platform::base::kNsPerMs));
    clock->advanceMs(999);
    const std::regex first("\n[0-9/: ]{15}chn006 ql_press_key QL_CHAN_NOT_READY");
    EXPECT_TRUE(std::regex_match(logFile(), first)) << logFile();
    clock->advanceMs(1);
    const std::regex counted("\n[0-9/: ]{15}chn006 ql_press_key QL_CHAN_NOT_READY"
                             "\n[0-9/: ]{15}chn006 ql_press_key QL_CHAN_NOT_READY repeated 2 times");
    EXPECT_TRUE(::tests::support::waitUntil([&] { return std::regex_match(logFile(), counted); })) << logFile();
}

TEST_F(ProductLogTest, ACallThatSucceedsEndsItsChannelsRunOfErrors)
{
    ::tests::support::TestClockScope clock;
    setTrace(3, 1);
    startAndOpen(5);
    fake().setResponder([](const SentCommand&, std::span<uint8_t>, uint32_t& status) {
        status = QL_CMD_ERROR;
        return KWXIF_SUCCESS;
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ql_press_key(5, 1), QL_CMD_ERROR);
    fake().setResponder([](const SentCommand&, std::span<uint8_t>, uint32_t& status) {
        status = QL_OK;
        return KWXIF_SUCCESS;
    });
    EXPECT_EQ(ql_press_key(5, 1), QL_OK);
    EXPECT_THAT(logFile(), ::testing::HasSubstr("QL_CMD_ERROR repeated 2 times\n"));
    EXPECT_THAT(logFile(), ::testing::EndsWith("chn005 ql_press_key QL_OK"));
}

// The event waits of many channels failing together: the first channel's line once, and one
// count, naming the channels, once the repeats have stopped for a second.
TEST_F(ProductLogTest, TheSameErrorOnSeveralChannelsIsOneLineAndOneCountNamingThem)
{
    ::tests::support::TestClockScope clock;
    setTrace(0, 0);
    startAndOpen(5);
    for (int round = 0; round < 4; ++round) {
        for (UINT_T channel : {6u, 7u, 8u, 10u})
            EXPECT_EQ(ql_press_key(channel, 1), QL_CHAN_NOT_READY);
        clock->advanceMs(400);
    }
    // Another error is a run of its own.
    EXPECT_EQ(ql_set_key(7, 1), QL_CHAN_NOT_READY);
    const std::regex firsts("\n[0-9/: ]{15}chn006 ql_press_key QL_CHAN_NOT_READY"
                            "\n[0-9/: ]{15}chn007 ql_set_key QL_CHAN_NOT_READY");
    EXPECT_TRUE(std::regex_match(logFile(), firsts)) << logFile();
    clock->advanceMs(1000);
    EXPECT_EQ(ql_press_key(0, 1), QL_BAD_CHAN);
    const std::regex counted("\n[0-9/: ]{15}chn006 ql_press_key QL_CHAN_NOT_READY"
                             "\n[0-9/: ]{15}chn007 ql_set_key QL_CHAN_NOT_READY"
                             "\n[0-9/: ]{15}chn006 ql_press_key QL_CHAN_NOT_READY repeated 15 times on "
                             "channels 6-8, 10"
                             "\n[0-9/: ]{15}chn000 ql_press_key QL_BAD_CHAN");
    EXPECT_TRUE(::tests::support::waitUntil([&] { return std::regex_match(logFile(), counted); })) << logFile();
}

TEST(RepeatedLine, ChannelsAreNamedAsRangesOrCountedWhenMany)
{
    EXPECT_EQ(ApiLog::repeatedLine("chn001 x", 3), "chn001 x repeated 3 times");
    EXPECT_EQ(ApiLog::repeatedLine("chn001 x", 3, LogLevel::Channel, {1}), "chn001 x repeated 3 times");
    EXPECT_EQ(ApiLog::repeatedLine("chn001 x", 3, LogLevel::Channel, {1, 2}),
              "chn001 x repeated 3 times on channels 1, 2");
    EXPECT_EQ(ApiLog::repeatedLine("chn001 x", 30, LogLevel::Channel, {1, 2, 3, 5, 7, 8, 9}),
              "chn001 x repeated 30 times on channels 1-3, 5, 7-9");
    EXPECT_EQ(ApiLog::repeatedLine("brd000 x", 1, LogLevel::Board, {0, 1}), "brd000 x repeated 1 times on boards 0, 1");
    std::vector<uint32_t> every;
    for (uint32_t channel = 1; channel <= 512; channel += 2)
        every.push_back(channel);
    EXPECT_EQ(ApiLog::repeatedLine("chn001 x", 400, LogLevel::Channel, every),
              "chn001 x repeated 400 times on 256 channels");
}

// A debug-output reader that does not keep up slows only the line being sent: no lock of the
// process is held across the send, so another thread's line goes out and reaches the file.
TEST_F(ProductLogTest, AThreadStuckInADebugOutputSendHoldsNoOtherThreadBack)
{
    setTrace(3, 0);
    startAndOpen(5);
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    bool stuck = false;
    platform::debugout::setCaptureSink([&](pid_t, std::string_view text) {
        if (text.find("chn005 ql_press_key 5 1") == std::string_view::npos)
            return;
        std::unique_lock guard(lock);
        stuck = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return release; });
    });
    std::thread slow([] { (void)ql_press_key(5, 1); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return stuck; }));
    }
    std::atomic<bool> done{false};
    std::thread other([&] {
        (void)ql_press_key(9, 1);
        done = true;
    });
    const bool passed = ::tests::support::waitUntil([&] { return done.load(); }, std::chrono::seconds(5));
    {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
    slow.join();
    other.join();
    platform::debugout::clearCaptureSink();
    EXPECT_TRUE(passed);
    EXPECT_THAT(logFile(), ::testing::EndsWith("chn009 ql_press_key QL_CHAN_NOT_READY"));
}

TEST(TraceSettings, OnlyDwordsOfFourBytesCount)
{
    using platform::registry::ValueType;
    const uint8_t three[] = {3, 0, 0, 0};
    EXPECT_EQ(dwordSetting(ValueType::Dword, three), 3u);
    EXPECT_EQ(dwordSetting(ValueType::Binary, three), std::nullopt);
    EXPECT_EQ(dwordSetting(ValueType::Dword, std::span(three, 2)), std::nullopt);
    EXPECT_EQ(traceSettingsFrom(99, 2).level, 7u);
    EXPECT_TRUE(traceSettingsFrom(std::nullopt, 2).toFile);
    EXPECT_EQ(traceSettingsFrom(std::nullopt, std::nullopt).level, 0u);
}

class LogFileTest : public ::testing::Test {
protected:
    std::string read() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ::tests::support::TempRoots m_roots;
    std::string m_path = m_roots.base() + "/qlpclog.dat";
    productlog::Timestamp m_now{3, 14, 9, 5, 7};
};

TEST_F(LogFileTest, EntriesAreStampedLines)
{
    productlog::LogFile file(m_path);
    ASSERT_TRUE(file.append("first", m_now).ok());
    ASSERT_TRUE(file.append("second", m_now).ok());
    EXPECT_EQ(read(), "\n03/14 09:05:07 first\n03/14 09:05:07 second");
}

TEST_F(LogFileTest, AFileAtTheLimitIsReplacedByOneStartingWithTheLimitLine)
{
    {
        std::ofstream out(m_path, std::ios::binary);
        out << std::string(500000, 'x');
    }
    ASSERT_TRUE(productlog::LogFile(m_path).append("after", m_now).ok());
    EXPECT_EQ(read(), "\n*** 03/14 09:05:07 PREVIOUS LOG FILE LIMIT EXCEEDED (500000 BYTES)\n03/14 09:05:07 after");
    // Below the limit the file grows.
    ASSERT_TRUE(productlog::LogFile(m_path).append("more", m_now).ok());
    EXPECT_THAT(read(), ::testing::EndsWith("after\n03/14 09:05:07 more"));
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedIsAnError)
{
    EXPECT_FALSE(productlog::LogFile(m_roots.base() + "/no/such/folder/qlpclog.dat").append("x").ok());
}

TEST_F(LogFileTest, TheInstallRootComesFromTheConfigurationKeyThenTheEnvironment)
{
    EXPECT_EQ(productlog::installRoot(), m_roots.installRoot());
    auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, productlog::kConfigurationKey);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setString("QLPCPATH", "/srv/qlpc").ok());
    EXPECT_EQ(productlog::installRoot(), "/srv/qlpc");
    EXPECT_EQ(productlog::logFilePath("/srv/qlpc/"), "/srv/qlpc/log/qlpclog.dat");
}

// Every entry of the file: tag -> the numbers seen.
std::map<std::string, std::vector<int>> entries(const std::string& text, int* malformed)
{
    std::map<std::string, std::vector<int>> seen;
    const std::regex line("\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d (\\w+) (\\d+)");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at + 1);
        if (end == std::string::npos)
            end = text.size();
        const std::string one = text.substr(at + 1, end - at - 1);
        std::smatch match;
        if (std::regex_match(one, match, line))
            seen[match[1]].push_back(std::stoi(match[2]));
        else if (one.rfind("*** ", 0) != 0)
            ++*malformed;
        at = end;
    }
    return seen;
}

TEST_F(LogFileTest, TwoProcessesLoggingAtOnceLoseNoLine)
{
    constexpr int kCount = 1500;
    const std::string probe = ::tests::support::program("api_productlog_probe");
    auto first = ::tests::support::Process::spawn(probe, {m_path, "alpha", std::to_string(kCount)});
    auto second = ::tests::support::Process::spawn(probe, {m_path, "beta", std::to_string(kCount)});
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(second.wait(), 0);
    int malformed = 0;
    const auto seen = entries(read(), &malformed);
    EXPECT_EQ(malformed, 0);
    for (const char* tag : {"alpha", "beta"}) {
        ASSERT_TRUE(seen.count(tag)) << tag;
        const auto& numbers = seen.at(tag);
        ASSERT_EQ(numbers.size(), static_cast<size_t>(kCount)) << tag;
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(numbers[i], i) << tag;
    }
}

TEST_F(LogFileTest, TwoProcessesRollingTheFileKeepEveryLineWhole)
{
    constexpr int kCount = 1500;
    constexpr int kLimit = 4000;
    const std::string probe = ::tests::support::program("api_productlog_probe");
    auto first = ::tests::support::Process::spawn(probe, {m_path, "alpha", std::to_string(kCount), std::to_string(kLimit)});
    auto second = ::tests::support::Process::spawn(probe, {m_path, "beta", std::to_string(kCount), std::to_string(kLimit)});
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(second.wait(), 0);
    const std::string text = read();
    EXPECT_EQ(text.rfind("\n*** ", 0), 0u);
    EXPECT_LT(text.size(), static_cast<size_t>(kLimit + 100));
    int malformed = 0;
    const auto seen = entries(text, &malformed);
    EXPECT_EQ(malformed, 0);
    // The file holds the last entries of both writers, each in order.
    for (const auto& [tag, numbers] : seen)
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << tag;
}

// The other users of the log: two accounts of the log folder's group (the folder setgid, as an
// installation makes it), and one outside it.
class SharedLogTest : public LogFileTest {
protected:
    void SetUp() override
    {
        m_user = ::tests::support::unprivilegedUser();
        if (!m_user)
            GTEST_SKIP() << "needs root to switch users";
        m_logGroup = ::tests::support::spareGroup();
        m_folder = m_roots.base() + "/log";
        ASSERT_EQ(::mkdir(m_folder.c_str(), 0775), 0);
        ASSERT_EQ(::chown(m_folder.c_str(), 0, m_logGroup), 0);
        ASSERT_EQ(::chmod(m_folder.c_str(), 02775), 0);
        ASSERT_EQ(::chmod(m_roots.base().c_str(), 0755), 0);
        m_path = m_folder + "/qlpclog.dat";
    }

    // Appends `text` as `who`, with the usual umask; the exit code of the child.
    int appendAs(const ::tests::support::Identity& who, const std::vector<gid_t>& groups, const std::string& text)
    {
        return ::tests::support::runAs(who, groups, [&] {
            ::umask(022);
            productlog::LogFile file(m_path);
            return file.append(text, m_now).ok() ? 0 : 1;
        });
    }

    std::optional<::tests::support::Identity> m_user;
    gid_t m_logGroup = 0;
    std::string m_folder;
};

TEST_F(SharedLogTest, TheFirstWriterCreatesTheLogForTheWholeLogGroup)
{
    const ::tests::support::Identity other{m_user->uid - 1, m_user->gid};
    ASSERT_EQ(appendAs(*m_user, {m_logGroup}, "first"), 0);
    EXPECT_EQ(appendAs(other, {m_logGroup}, "second"), 0);
    EXPECT_EQ(read(), "\n03/14 09:05:07 first\n03/14 09:05:07 second");
    struct stat info{};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(info.st_gid, m_logGroup);
    ASSERT_EQ(::stat(productlog::LogFile::lockPathFor(m_path).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
}

TEST_F(SharedLogTest, ALinkPlantedAtTheLogsNameIsNotFollowed)
{
    const std::string target = m_roots.base() + "/elsewhere";
    std::ofstream(target) << "kept";
    ASSERT_EQ(::symlink(target.c_str(), m_path.c_str()), 0);
    EXPECT_FALSE(productlog::LogFile(m_path).append("x", m_now).ok());
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "kept");
}

// A user outside the log group can read the log, and so lock it, but cannot open its lock: a
// writer appends while that user holds the log locked.
TEST_F(SharedLogTest, AnOutsidersLockOnTheLogHoldsNoWriterBack)
{
    ASSERT_TRUE(productlog::LogFile(m_path).append("first", m_now).ok());
    int held[2];
    int done[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(done), 0);
    const std::string lockPath = productlog::LogFile::lockPathFor(m_path);
    std::thread squatter([&] {
        const int result = ::tests::support::runAs(*m_user, {}, [&] {
            const int log = ::open(m_path.c_str(), O_RDONLY);
            if (log < 0 || ::flock(log, LOCK_EX) != 0)
                return 2;
            if (::open(lockPath.c_str(), O_RDONLY) >= 0)
                return 3;
            char byte = 1;
            if (::write(held[1], &byte, 1) != 1)
                return 4;
            // Held until the writer says it appended, or given up after ten seconds.
            pollfd wait{done[0], POLLIN, 0};
            return ::poll(&wait, 1, 10000) == 1 ? 0 : 5;
        });
        char byte = static_cast<char>(result);
        (void)!::write(held[1], &byte, 1);
    });
    char byte = 0;
    ASSERT_EQ(::read(held[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1) << "the squatter could not take its place";
    EXPECT_TRUE(productlog::LogFile(m_path).append("second", m_now).ok());
    (void)!::write(done[1], &byte, 1);
    ASSERT_EQ(::read(held[0], &byte, 1), 1);
    squatter.join();
    EXPECT_EQ(byte, 0) << "the writer waited for the squatter's lock";
    EXPECT_EQ(read(), "\n03/14 09:05:07 first\n03/14 09:05:07 second");
    for (int fd : {held[0], held[1], done[0], done[1]})
        ::close(fd);
}

// A writer of the group that keeps the lock makes the others skip their lines, not wait for it.
TEST_F(SharedLogTest, ALockHeldByAnotherWriterSkipsTheLineInsteadOfWaiting)
{
    ASSERT_TRUE(productlog::LogFile(m_path).append("first", m_now).ok());
    const int lock = ::open(productlog::LogFile::lockPathFor(m_path).c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // The descriptor of the test's own flock is another open of the file, so the writer's try fails.
    EXPECT_FALSE(productlog::LogFile(m_path).append("skipped", m_now).ok());
    ::close(lock);
    EXPECT_TRUE(productlog::LogFile(m_path).append("third", m_now).ok());
    EXPECT_EQ(read(), "\n03/14 09:05:07 first\n03/14 09:05:07 third");
}

} // namespace
} // namespace api::tests
