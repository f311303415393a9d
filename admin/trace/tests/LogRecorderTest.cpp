/*
 * Tests the recorder on a single thread, with log files in memory: stamps, buffering, moving on to
 * numbered files, reusing them when room runs short, and stopping on failures. Messages pass
 * through record() into a buffer, and flush() or a message that no longer fits moves it to the
 * current file. Beeps, boxes and the cleared notice are posted, so a test must run the post queue
 * before it looks for them. The expected sizes rest on a stamp of 24 bytes, a buffer of 102400
 * bytes and a file limit of 1 MB.
 */
#include "admin/trace/LogRecorder.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "Fakes.h"
#include "platform/ui/Post.h"

using namespace admin::trace;
using namespace admin::trace::testing;

namespace {

constexpr uint32_t kMB = 1048576;

// Stamps show local time, so the expected texts hold only in a fixed zone. The variable belongs to
// the whole process and is put back at the end, including the case where it was not set at all.
class UtcScope {
public:
    UtcScope()
    {
        // Copied before setenv, which may invalidate the pointer that getenv gave.
        if (const char* tz = std::getenv("TZ"))
            m_saved = tz;
        setenv("TZ", "UTC", 1);
        // The C library keeps the zone it read last; tzset makes it read the variable again.
        tzset();
    }
    ~UtcScope()
    {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_saved;
};

// `recorder` comes last because it refers to the members above it, and its callbacks count in
// `beeps` and `cleared`.
struct Recorder {
    MemoryFiles files;
    TraceValues values;
    BoxRecorder boxes;
    platform::ui::ManualPost post;
    int beeps = 0;
    int cleared = 0;
    LogRecorder recorder{files, values, {post.post(), &boxes, [this] { ++beeps; }, [this] { ++cleared; }}};

    Recorder()
    {
        // With 1 MB for each, a file is full after ten flushes, and starting one takes 2 MB of
        // free room.
        values.maxFileSize = kMB;
        values.minFreeSpace = kMB;
    }
    // Fills the open file with about `bytes` of messages of `size` bytes each.
    void fill(size_t bytes, size_t size = 1000)
    {
        // `size` includes the stamp, so the buffer grows by exactly `size` per message. It must
        // not be less than kStampBytes, or the subtraction would wrap around.
        const std::string text(size - kStampBytes, 'x');
        for (size_t done = 0; done < bytes; done += size)
            recorder.record(text, 0, 0);
    }
    std::string file(unsigned n) const { return "/logs/debug" + std::to_string(n) + ".txt"; }
};

} // namespace

TEST(LogRecorderTest, StampsAreTheStandardsCtimeTextWithMilliseconds)
{
    UtcScope utc;
    EXPECT_EQ(logStamp(1546394635, 7), "Wed Jan  2 02:03:55.007 ");      // 2019-01-02 02:03:55
    EXPECT_EQ(logStamp(1577836799, 999), "Tue Dec 31 23:59:59.999 ");    // 2019-12-31 23:59:59
    // Only the part below a second is used: 1234 ms gives .234 and does not move the seconds on.
    EXPECT_EQ(logStamp(0, 1234), "Thu Jan  1 00:00:00.234 ");
    EXPECT_EQ(logStamp(0, 0).size(), kStampBytes);
}

TEST(LogRecorderTest, MessagesGatherAndAreWrittenWholeWhenTheNextWouldNotFit)
{
    UtcScope utc;
    Recorder r;
    ASSERT_TRUE(r.recorder.start("/logs/debug"));
    EXPECT_EQ(r.files.openedPaths(), (std::vector<std::string>{r.file(0)}));
    r.recorder.record("hello\n", 1546394635, 7);
    EXPECT_EQ(r.files.contents(r.file(0)), "");
    r.recorder.flush();
    EXPECT_EQ(r.files.contents(r.file(0)), "Wed Jan  2 02:03:55.007 hello\n");

    // A 4092-byte message that would pass the buffer goes after a flush, whole.
    r.fill(kLogBufferBytes - 2000, 1000);
    // 100400 bytes in steps of 1000 take 101 messages, so 101000 are waiting. The big message with
    // its stamp adds 4116, which makes 105116 and is more than 102400, so the waiting ones are
    // written first.
    const size_t before = r.recorder.buffered();
    const std::string big(4092, 'b');
    r.recorder.record(big, 0, 0);
    EXPECT_EQ(r.recorder.buffered(), kStampBytes + big.size());
    // 30 is the "hello" line written earlier: 24 bytes of stamp and 6 of text.
    EXPECT_EQ(r.files.contents(r.file(0)).size(), 30 + before);
    EXPECT_LE(before + kStampBytes + big.size(), kLogBufferBytes + 4096);
}

TEST(LogRecorderTest, ANewFileStartsAtTheFirstFlushPastTheSizeLessOneBuffer)
{
    Recorder r;
    ASSERT_TRUE(r.recorder.start("/logs/debug"));
    // 946176 = 1048576 - 102400: each flush writes 102400 bytes; the tenth passes it.
    r.fill(10 * kLogBufferBytes, 1024);
    // 1000 messages of 1024 bytes cause nine flushes and leave a full buffer, 921600 bytes being
    // still under the mark. "last" forces the tenth, which brings the file to 1024000 bytes, so
    // file 1 is opened and receives "last" alone.
    r.recorder.record("last", 0, 0);
    r.recorder.flush();
    const auto opened = r.files.openedPaths();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(r.files.contents(r.file(0)).size(), 10 * kLogBufferBytes);
    EXPECT_GT(r.files.contents(r.file(0)).size(), 946176u);
    EXPECT_EQ(r.files.contents(r.file(1)).size(), kStampBytes + 4);
}

TEST(LogRecorderTest, ShortOfRoomAtTheFirstFileStopsWithABeep)
{
    Recorder r;
    // One byte less than a full file plus the space to be left free.
    r.files.free = 2 * kMB - 1;
    EXPECT_FALSE(r.recorder.start("/logs/debug"));
    EXPECT_FALSE(r.recorder.recording());
    r.post.run();
    EXPECT_EQ(r.beeps, 1);
    EXPECT_EQ(r.cleared, 1);
    EXPECT_TRUE(r.boxes.boxes().empty());
    // The room is checked before the file is opened, so a refused start leaves no empty file
    // behind.
    EXPECT_TRUE(r.files.openedPaths().empty());
    // A failed query skips the test.
    r.files.free.reset();
    EXPECT_TRUE(r.recorder.start("/logs/debug"));
}

TEST(LogRecorderTest, ShortOfRoomLaterReusesTheFilesInARing)
{
    Recorder r;
    ASSERT_TRUE(r.recorder.start("/logs/debug"));
    // Ten full buffers and a flush take the current file past its mark, so each call ends with the
    // next file just opened; its number is nextNumber() - 1.
    auto nextFile = [&] {
        r.fill(10 * kLogBufferBytes, 1024);
        r.recorder.flush();
    };
    nextFile(); // 1
    nextFile(); // 2
    r.files.setFree(kMB); // short from now on
    std::vector<unsigned> numbers;
    for (int i = 0; i < 7; ++i) {
        nextFile();
        numbers.push_back(r.recorder.nextNumber() - 1);
    }
    // Files 0 to 2 exist when the room runs short, so these three are used over and over,
    // beginning with the oldest.
    EXPECT_EQ(numbers, (std::vector<unsigned>{0, 1, 2, 0, 1, 2, 0}));

    // Room again: the files grow past the ring; short again past it, they wrap again.
    r.files.setFree(100 * kMB);
    numbers.clear();
    for (int i = 0; i < 5; ++i) {
        nextFile();
        numbers.push_back(r.recorder.nextNumber() - 1);
    }
    // The ring stood at file 0, so 1 and 2 are used once more before 3, 4 and 5 are new.
    EXPECT_EQ(numbers, (std::vector<unsigned>{1, 2, 3, 4, 5}));
    r.files.setFree(kMB);
    numbers.clear();
    for (int i = 0; i < 8; ++i) {
        nextFile();
        numbers.push_back(r.recorder.nextNumber() - 1);
    }
    // The ring now covers all six files, not just the first three.
    EXPECT_EQ(numbers, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 0, 1}));
    EXPECT_TRUE(r.recorder.recording());
    EXPECT_EQ(r.beeps, 0);
}

TEST(LogRecorderTest, AFileThatCannotBeOpenedStopsRecordingWithTheBox)
{
    Recorder r;
    // Set before start(), so the very first open fails.
    r.files.openErrors[r.file(0)] = 2;
    EXPECT_FALSE(r.recorder.start("/logs/debug"));
    r.post.run();
    EXPECT_EQ(r.beeps, 1);
    EXPECT_EQ(r.cleared, 1);
    ASSERT_EQ(r.boxes.boxes().size(), 1u);
    EXPECT_EQ(r.boxes.boxes()[0].caption, kFilenameErrorCaption);
    EXPECT_EQ(r.boxes.boxes()[0].text, kFilenameErrorText);
    EXPECT_EQ(r.boxes.boxes()[0].icon, platform::ui::Icon::Error);
    EXPECT_EQ(r.boxes.boxes()[0].owner, nullptr);
    // After a failed start messages are dropped, not kept for a later one.
    r.recorder.record("dropped", 0, 0);
    EXPECT_EQ(r.recorder.buffered(), 0u);
}

TEST(LogRecorderTest, FailedAndShortWritesStopRecordingAndKeepMemoryBounded)
{
    for (bool shortWrite : {false, true}) {
        Recorder r;
        ASSERT_TRUE(r.recorder.start("/logs/debug"));
        // Set after start(), so the open succeeds and the first flush is what fails.
        if (shortWrite)
            r.files.shortWrite = 5000;
        else
            r.files.writeError = 28;
        // Each message takes 4116 bytes with its stamp. 24 of them fit in the buffer and the 25th
        // forces the failing flush; the rest come after recording has stopped and must not pile
        // up.
        for (int i = 0; i < 300; ++i) {
            r.recorder.record(std::string(4092, 'z'), 0, 0);
            EXPECT_LE(r.recorder.buffered(), kLogBufferBytes);
        }
        EXPECT_FALSE(r.recorder.recording());
        EXPECT_EQ(r.recorder.buffered(), 0u);
        r.post.run();
        EXPECT_EQ(r.cleared, 1);
        // One box in all, although 275 more messages follow the failure.
        ASSERT_EQ(r.boxes.boxes().size(), 1u) << shortWrite;
        EXPECT_EQ(r.boxes.boxes()[0].caption, kFilenameErrorCaption);
        // The system's reason stands between the two parts compared, and its wording is left open.
        EXPECT_NE(r.boxes.boxes()[0].text.find("The log file /logs/debug0.txt could not be written: "),
                  std::string::npos)
            << r.boxes.boxes()[0].text;
        EXPECT_NE(r.boxes.boxes()[0].text.find(".  Recording stopped."), std::string::npos);
    }
}

TEST(LogRecorderTest, TheSamePathKeepsItsFileAnotherStartsAtItsFileZero)
{
    Recorder r;
    ASSERT_TRUE(r.recorder.start("/logs/debug"));
    r.recorder.record("one", 0, 0);
    // Starting with the path already in use changes nothing: no second open, and "one" stays in
    // the buffer.
    ASSERT_TRUE(r.recorder.start("/logs/debug"));
    EXPECT_EQ(r.files.openedPaths().size(), 1u);
    // Another path first writes out and closes the old file, then begins with number 0 of the new
    // stem.
    ASSERT_TRUE(r.recorder.start("/other/trace"));
    EXPECT_EQ(r.files.openedPaths().back(), "/other/trace0.txt");
    EXPECT_EQ(r.files.contents(r.file(0)).size(), kStampBytes + 3) << "flushed before the close";
    r.recorder.record("two", 0, 0);
    r.recorder.stop();
    EXPECT_EQ(r.files.contents("/other/trace0.txt").size(), kStampBytes + 3);
    // Started again: file 0 again, emptied.
    ASSERT_TRUE(r.recorder.start("/other/trace"));
    EXPECT_EQ(r.files.contents("/other/trace0.txt"), "");
}

TEST(LogRecorderTest, AStreamsStampsMatchTheirOwnOnes)
{
    UtcScope utc;
    StampMaker maker;
    // One maker serves all calls, so whatever it keeps between them is tried with the same second
    // twice and then with the next one.
    for (std::time_t seconds : {std::time_t(1546394635), std::time_t(1546394635), std::time_t(1546394636)})
        for (unsigned ms : {0u, 7u, 45u, 999u, 1234u})
            EXPECT_EQ(maker.stamp(seconds, ms), logStamp(seconds, ms)) << seconds << " " << ms;
}
