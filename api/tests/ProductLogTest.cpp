// The product log: the lines every call writes, the trace settings, the file's size limit and
// writers in several processes.

#include <gmock/gmock.h>

#include <map>
#include <regex>

#include "api/ApiLog.h"
#include "api/tests/ApiFixture.h"
#include "tests/support/Process.h"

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
    const productlog::LogFile file(m_path);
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

} // namespace
} // namespace api::tests
