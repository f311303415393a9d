#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/TestClock.h"
#include "platform/debugout/Channel.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/debugout/Frame.h"
#include "platform/debugout/Reader.h"
#include "tests/support/Privilege.h"
#include "tests/support/TempRoots.h"

namespace platform::debugout {
namespace {

using base::ErrorCode;

constexpr uint32_t kReadBoundMs = 10'000;

class DebugOutReader : public ::testing::Test {
protected:
    ::tests::support::TempRoots m_roots;
};

// A channel named outright, for tests whose other side runs as a user that may not be able to
// resolve the temporary system root.
class NamedChannel {
public:
    NamedChannel() : m_name("qlpc.debugout.test." + std::to_string(::getpid()))
    {
        ::setenv(kChannelVariable, m_name.c_str(), 1);
    }
    ~NamedChannel() { ::unsetenv(kChannelVariable); }

private:
    std::string m_name;
};

TEST_F(DebugOutReader, MessagesArriveWholeInOrderWithTheWritersIdentity)
{
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok()) << static_cast<unsigned>(reader.error());
    EXPECT_EQ(reader->channelName(), channelName());

    // Fewer than the socket queues, so none may be lost even though nobody reads yet.
    constexpr int kCount = 8;
    for (int i = 0; i < kCount; ++i)
        write("message " + std::to_string(i) + std::string(static_cast<size_t>(i) * 500, '.'));
    write(std::string(kMaxTextBytes, 'L'));

    Message message;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(reader->read(message).ok()) << i;
        EXPECT_EQ(message.text, "message " + std::to_string(i) + std::string(static_cast<size_t>(i) * 500, '.'));
        EXPECT_EQ(message.pid, ::getpid());
        EXPECT_EQ(message.uid, ::getuid());
    }
    ASSERT_TRUE(reader->read(message).ok());
    EXPECT_EQ(message.text, std::string(kMaxTextBytes, 'L'));
    EXPECT_EQ(reader->read(message).error(), ErrorCode::WaitTimeout);
}

TEST_F(DebugOutReader, OneReaderAtATimeAndClosingFreesTheChannel)
{
    auto first = Reader::open();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(Reader::open().error(), ErrorCode::Busy);

    // Moving the reader keeps the channel held.
    Reader moved = std::move(first.value());
    EXPECT_EQ(Reader::open().error(), ErrorCode::Busy);
    { Reader gone = std::move(moved); }
    auto again = Reader::open();
    EXPECT_TRUE(again.ok());

    EXPECT_EQ(Reader::open("").error(), ErrorCode::InvalidName);
    EXPECT_EQ(Reader::open(std::string(kMaxChannelName + 1, 'n')).error(), ErrorCode::InvalidName);
}

// Lines written while nobody reads keep the writer from looking for a reader on every line; a
// reader that comes, and one that comes again after the first went, gets the next line at once.
TEST_F(DebugOutReader, ALineFindsAReaderThatCameAfterLinesFoundNone)
{
    write("nobody reads this");
    write("nor this");
    Message message;
    {
        auto reader = Reader::open();
        ASSERT_TRUE(reader.ok()) << static_cast<unsigned>(reader.error());
        write("first seen");
        ASSERT_TRUE(reader->read(message).ok());
        EXPECT_EQ(message.text, "first seen");
    }
    write("nobody reads this either");
    write("nor this one");
    auto again = Reader::open();
    ASSERT_TRUE(again.ok()) << static_cast<unsigned>(again.error());
    write("seen again");
    ASSERT_TRUE(again->read(message).ok());
    EXPECT_EQ(message.text, "seen again");
    EXPECT_EQ(again->read(message).error(), ErrorCode::WaitTimeout);
}

TEST_F(DebugOutReader, DescriptorIsPollableAndReadWaitsOnTheClock)
{
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    pollfd item{reader->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&item, 1, 0), 0);
    write("wake up");
    // Readable once the receiving thread has taken the message in.
    constexpr int kArrivalBoundMs = 10'000;
    EXPECT_EQ(::poll(&item, 1, kArrivalBoundMs), 1);
    Message message;
    ASSERT_TRUE(reader->read(message).ok());

    auto clock = std::make_shared<base::TestClock>();
    auto previous = base::installClock(clock);
    auto timedOut = std::async(std::launch::async, [&] { return reader->read(message, 1000).error(); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceMs(999);
    EXPECT_EQ(timedOut.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock->advanceMs(1);
    EXPECT_EQ(timedOut.get(), ErrorCode::WaitTimeout);

    auto arrives = std::async(std::launch::async, [&] { return reader->read(message, base::kInfinite).error(); });
    write("while waiting");
    EXPECT_EQ(arrives.get(), ErrorCode::Success);
    EXPECT_EQ(message.text, "while waiting");
    base::installClock(previous);
}

TEST_F(DebugOutReader, DropsWhatIsNotAWholeMessage)
{
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    int raw = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(raw, 0);
    ChannelAddress address = channelAddress(reader->channelName());
    auto sendRaw = [&](const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(::sendto(raw, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address.address),
                           address.length),
                  static_cast<ssize_t>(bytes.size()));
    };
    sendRaw({1, 0, 0});
    sendRaw({1, 0, 0, 0, 'n', 'o', 'z', 'e', 'r', 'o'});
    std::vector<uint8_t> oversized(kMaxFrameSize + 100, 'o');
    oversized.back() = 0;
    sendRaw(oversized);
    sendRaw(encodeFrame(0x7FFFFFF0u, "claims another pid"));
    ::close(raw);

    Message message;
    ASSERT_TRUE(reader->read(message).ok());
    EXPECT_EQ(message.text, "claims another pid");
    EXPECT_EQ(message.pid, ::getpid()); // what the kernel saw, not what the message says
    EXPECT_EQ(reader->read(message).error(), ErrorCode::WaitTimeout);
}

TEST_F(DebugOutReader, AStalledReaderCostsTheWriterOnlyDroppedMessages)
{
    // A reader that takes nothing off its socket (as a receiving thread that is not scheduled
    // would): the writer goes on after its short wait for each message that does not fit.
    ASSERT_TRUE(Reader::open().ok()); // the channels' folder, as a first reader leaves it
    int stalled = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(stalled, 0);
    ChannelAddress address = channelAddress(channelName());
    ASSERT_EQ(::bind(stalled, reinterpret_cast<const sockaddr*>(&address.address), address.length), 0);
    constexpr int kCount = 30;
    const uint64_t droppedBefore = droppedBehindCount();
    for (int i = 0; i < kCount; ++i)
        write(std::to_string(i));
    EXPECT_GT(droppedBehindCount(), droppedBefore);
    ::close(stalled);

    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    write("later");
    Message message;
    ASSERT_TRUE(reader->read(message, kReadBoundMs).ok());
    EXPECT_EQ(message.text, "later");
}

TEST_F(DebugOutReader, ABurstWhileTheUserDoesNotReadIsKeptInOrder)
{
    // Far more than the socket's kernel queue holds, sent while the reader's user is busy
    // elsewhere: the reader's own thread takes the lines in, so writers do not have to drop
    // them. (On a loaded machine that thread itself may now and then not run within a writer's
    // short wait; what is then dropped the writer counts, and it stays a small part of the burst,
    // where the kernel's queue alone would keep no more than a handful of lines.)
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    constexpr int kCount = 2000;
    constexpr uint64_t kFewDropped = kCount / 10;
    constexpr auto kBusy = std::chrono::milliseconds(200);
    const uint64_t droppedBefore = droppedBehindCount();
    std::thread writer([] {
        for (int i = 0; i < kCount; ++i)
            write("line " + std::to_string(i));
    });
    std::this_thread::sleep_for(kBusy); // the user's work, not a wait for the writer
    writer.join();
    const uint64_t dropped = droppedBehindCount() - droppedBefore;

    Message message;
    int received = 0;
    int last = -1;
    while (reader->read(message).ok()) {
        int index = -1;
        ASSERT_EQ(std::sscanf(message.text.c_str(), "line %d", &index), 1) << message.text;
        ASSERT_GT(index, last) << "out of order";
        last = index;
        ++received;
    }
    EXPECT_EQ(static_cast<uint64_t>(received) + dropped, static_cast<uint64_t>(kCount));
    EXPECT_LT(dropped, kFewDropped);
    EXPECT_EQ(reader->overflowCount(), 0u);
}

TEST_F(DebugOutReader, KeepsOnlyRootAndItsOwnUser)
{
    auto nobody = ::tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    m_roots.shareWith(::tests::support::spareGroup()); // the run root is reachable by every user
    NamedChannel channel;
    auto reader = Reader::open();
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(::tests::support::runAs(*nobody, {}, [] {
                  write("from another user");
                  return 0;
              }),
              0);
    // A dropped message still wakes a caller waiting on fd(), to see the count move.
    pollfd item{reader->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&item, 1, static_cast<int>(kReadBoundMs)), 1);
    EXPECT_EQ(reader->untrustedCount(), 1u);
    Message message;
    EXPECT_EQ(reader->read(message).error(), ErrorCode::WaitTimeout);
    EXPECT_EQ(::poll(&item, 1, 0), 0);
    write("from root");
    ASSERT_TRUE(reader->read(message).ok());
    EXPECT_EQ(message.text, "from root");
    EXPECT_EQ(reader->read(message).error(), ErrorCode::WaitTimeout);
}

} // namespace
} // namespace platform::debugout
