#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/debugout/Frame.h"
#include "platform/debugout/Reader.h"
#include "tests/support/TempRoots.h"

namespace platform::debugout {
namespace {

using ::testing::ElementsAre;

TEST(DebugOutWriter, NarrowPassesUnchangedWideBecomesUtf8)
{
    CapturedOutput capture;
    write("line one\r\n");
    write(std::string_view("cut\0here", 8));
    write(static_cast<const char*>(nullptr));
    write("");
    writeWide(u"wide \u00e9\u20ac\U0001F600\n");
    writeWide(std::u16string_view(u"w\0x", 3));
    writeWide(static_cast<const char16_t*>(nullptr));
    // A lone surrogate still gives a readable line.
    const char16_t broken[] = {u'a', 0xD800, u'b', 0};
    writeWide(broken);

    EXPECT_THAT(capture.texts(), ElementsAre("line one\r\n", "cut", "", "wide \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n",
                                             "w", "a\xEF\xBF\xBD" "b"));
    for (const auto& message : capture.messages())
        EXPECT_EQ(message.pid, ::getpid());
}

TEST(DebugOutWriter, LongTextIsSplitIntoWholeMessagesNeverInsideACharacter)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<size_t> sizes;
    };
    const std::string e2 = "\xC3\xA9";             // two bytes
    const std::string e4 = "\xF0\x9F\x98\x80";     // four bytes
    const std::vector<Case> cases = {
        {"fits", std::string(kMaxTextBytes, 'a'), {kMaxTextBytes}},
        {"one over", std::string(kMaxTextBytes + 1, 'a'), {kMaxTextBytes, 1}},
        {"three and a bit", std::string(3 * kMaxTextBytes + 5, 'a'), {kMaxTextBytes, kMaxTextBytes, kMaxTextBytes, 5}},
        {"two-byte character across the limit", std::string(kMaxTextBytes - 1, 'a') + e2, {kMaxTextBytes - 1, 2}},
        {"four-byte character across the limit", std::string(kMaxTextBytes - 2, 'a') + e4, {kMaxTextBytes - 2, 4}},
        {"not UTF-8 at the limit", std::string(kMaxTextBytes - 2, 'a') + std::string(6, '\x80'),
         {kMaxTextBytes, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedOutput capture;
        write(c.text);
        std::vector<size_t> sizes;
        for (const auto& text : capture.texts())
            sizes.push_back(text.size());
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(capture.joined(), c.text);
    }
}

TEST(DebugOutWriter, KeepsTheCallersErrnoAndNeverWaitsWithoutAReader)
{
    ::tests::support::TempRoots roots; // a channel nobody reads
    errno = EBADMSG;
    for (int i = 0; i < 1000; ++i)
        write("nobody listens");
    writeWide(u"nobody listens");
    EXPECT_EQ(errno, EBADMSG);
}

TEST(DebugOutWriter, ConcurrentWritersEachGetWholeMessagesInOrder)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 400;
    CapturedOutput capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i)
                write(std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(static_cast<size_t>(i % 50), 'z'));
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::vector<int> next(kThreads, 0);
    auto texts = capture.texts();
    ASSERT_EQ(texts.size(), static_cast<size_t>(kThreads * kPerThread));
    for (const auto& text : texts) {
        int t = 0;
        int i = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "%d:%d:", &t, &i), 2) << text;
        ASSERT_EQ(i, next[t]) << text;
        EXPECT_EQ(text, std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(static_cast<size_t>(i % 50), 'z'));
        ++next[t];
    }
}

TEST(DebugOutWriter, CaptureAlongsideStillReachesTheReader)
{
    ::tests::support::TempRoots roots;
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    {
        CapturedOutput instead(CaptureMode::Instead);
        write("captured only");
    }
    {
        CapturedOutput alongside(CaptureMode::Alongside);
        write("both");
        EXPECT_THAT(alongside.texts(), ElementsAre("both"));
    }
    write("after");
    Message message;
    ASSERT_TRUE(reader->read(message).ok());
    EXPECT_EQ(message.text, "both");
    ASSERT_TRUE(reader->read(message).ok());
    EXPECT_EQ(message.text, "after");
    EXPECT_EQ(reader->read(message).error(), base::ErrorCode::WaitTimeout);
}

} // namespace
} // namespace platform::debugout
