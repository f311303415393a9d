// Waiting for a channel's phone events.

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "api/tests/ApiFixture.h"
#include "tests/support/Process.h"

namespace api::tests {
namespace {

class EventsTest : public ApiTest {};

TEST_F(EventsTest, AnEventComesWithItsCodeAndDatum)
{
    startAndOpen(5);
    fake().pushEvent(kSerial, 4, 0x1001D, 0x20007); // cut to 16 bits each
    USHORT_T code = 9;
    USHORT_T data = 9;
    ASSERT_EQ(ql_get_event(5, &code, &data, 1000), QL_OK);
    EXPECT_EQ(code, QL_DIAL_OK);
    EXPECT_EQ(data, 7);
}

TEST_F(EventsTest, WaitResultsAreMapped)
{
    startAndOpen(5);
    struct Case {
        uint32_t kwxif;
        QL_RETURN_STATUS_T expected;
    };
    const Case cases[] = {
        {KWXIF_UNKNOWN_BOARD, QL_NO_BOARD}, {KWXIF_DATA_TOO_LONG, QL_INVALID_REQUEST},
        {KWXIF_NO_RESOURCES, QL_DOS_ERROR}, {KWXIF_REQUEST_FAILED, QL_BD_FAIL},
        {KWXIF_WAIT_CANCELLED, QL_STOP},    {KWXIF_WAIT_TIMEOUT, QL_QUEUE_EMPTY},
        {KWXIF_SELF_TEST_FAILED, QL_BD_FAIL},
    };
    for (const Case& c : cases) {
        fake().failNextGetEvent(c.kwxif);
        USHORT_T code = 9;
        USHORT_T data = 9;
        EXPECT_EQ(ql_get_event(5, &code, &data, 100), c.expected) << c.kwxif;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(data, 0);
    }
}

TEST_F(EventsTest, ChecksOfTheWait)
{
    start({boardWithChannels(kSerial, 1)});
    USHORT_T code = 0;
    USHORT_T data = 0;
    EXPECT_EQ(ql_get_event(0, &code, &data, 100), QL_BAD_CHAN);
    EXPECT_EQ(ql_get_event(5, &code, &data, 100), QL_STOP); // never started
    ASSERT_EQ(ql_init_chan(5), QL_OK);
    EXPECT_EQ(ql_get_event(5, nullptr, &data, 100), QL_BAD_PARM);
    EXPECT_EQ(ql_get_event(5, &code, nullptr, 100), QL_BAD_PARM);
    EXPECT_EQ(ql_get_event(5, &code, &data, -2), QL_BAD_TIMEOUT);
}

TEST_F(EventsTest, AWaitOnAChannelNotOpenGives129WithItsEntryLineOnly)
{
    setTrace(3, 0);
    start({boardWithChannels(kSerial, 1)});
    m_debug.clear();
    USHORT_T code = 0;
    USHORT_T data = 0;
    EXPECT_EQ(ql_get_event(5, &code, &data, 100), QL_STOP);
    EXPECT_THAT(debugLines(), ::testing::ElementsAre("chn005 ql_get_event 5 100"));
}

TEST_F(EventsTest, ATimeOutOnAQuietChannelWritesNoLine)
{
    setTrace(0, 0);
    startAndOpen(5);
    USHORT_T code = 0;
    USHORT_T data = 0;
    EXPECT_EQ(ql_get_event(5, &code, &data, 100), QL_QUEUE_EMPTY);
    EXPECT_TRUE(debugLines().empty());
    EXPECT_EQ(logFile(), "");
}

TEST_F(EventsTest, ClosingTheChannelEndsABlockedWait)
{
    startAndOpen(5);
    QL_RETURN_STATUS_T result = 0;
    std::thread waiter([&] {
        USHORT_T code = 0;
        USHORT_T data = 0;
        result = ql_get_event(5, &code, &data, QL_WAIT_FOREVER);
    });
    ASSERT_TRUE(::tests::support::waitUntil([&] { return fake().waiting(); }));
    EXPECT_EQ(ql_close_chan(5), QL_OK);
    waiter.join();
    EXPECT_EQ(result, QL_STOP);
}

// A wait that has passed its open check but not yet reached the driver when the channel closes
// must still end: the close's first cancel finds nothing to cancel.
TEST_F(EventsTest, ClosingEndsAWaitThatWasOnItsWayToTheDriver)
{
    startAndOpen(5);
    fake().holdNextGetEvent();
    std::atomic<QL_RETURN_STATUS_T> result{0};
    std::thread waiter([&] {
        USHORT_T code = 0;
        USHORT_T data = 0;
        result = ql_get_event(5, &code, &data, QL_WAIT_FOREVER);
    });
    ASSERT_TRUE(::tests::support::waitUntil([&] { return fake().getEventHeld(); }));
    const int cancelsBefore = fake().cancels();
    std::thread closer([&] { EXPECT_EQ(ql_close_chan(5), QL_OK); });
    ASSERT_TRUE(::tests::support::waitUntil([&] { return fake().cancels() > cancelsBefore; }));
    fake().releaseGetEvent();
    closer.join();
    const bool ended = ::tests::support::waitUntil([&] { return result.load() != 0; }, std::chrono::seconds(5));
    if (!ended)
        fake().cancelEveryWait(); // let the stuck waiter go so the test can report

    waiter.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(result.load(), QL_STOP);
}

// A blocked wait of channel 5 on its own thread; its result once it ended.
class BlockedWait {
public:
    BlockedWait()
        : m_thread([this] {
              USHORT_T code = 0;
              USHORT_T data = 0;
              m_result = ql_get_event(5, &code, &data, QL_WAIT_FOREVER);
          })
    {
    }
    ~BlockedWait()
    {
        if (!ended())
            FakeNtif::instance().cancelEveryWait(); // let a stuck waiter go so the test can report
        m_thread.join();
    }
    bool ended() const
    {
        return ::tests::support::waitUntil([&] { return m_result.load() != 0; }, std::chrono::seconds(5));
    }
    QL_RETURN_STATUS_T result() const { return m_result.load(); }

private:
    std::atomic<QL_RETURN_STATUS_T> m_result{0};
    std::thread m_thread;
};

// The close ends the wait whatever the board answers to it: a board reset or gone fails
// command 71, and the channel is closed for the caller all the same (the board's result is
// returned): a wait begun after it answers 129 at once instead of blocking on the port.
TEST_F(EventsTest, ACloseThatTheBoardFailsStillEndsTheWaitAndClosesTheChannel)
{
    startAndOpen(5);
    BlockedWait wait;
    ASSERT_TRUE(::tests::support::waitUntil([&] { return fake().waiting(); }));
    fake().setResponder([](const SentCommand&, std::span<uint8_t>, uint32_t& status) {
        status = QL_CMD_ERROR;
        return KWXIF_SUCCESS;
    });
    EXPECT_EQ(ql_close_chan(5), QL_CMD_ERROR);
    ASSERT_TRUE(wait.ended());
    EXPECT_EQ(wait.result(), QL_STOP);
    fake().setResponder(nullptr);
    EXPECT_EQ(ql_press_key(5, 1), QL_CHAN_NOT_READY);
    USHORT_T code = 0;
    USHORT_T data = 0;
    EXPECT_EQ(ql_get_event(5, &code, &data, 0), QL_STOP);
    // Opened again, the channel works as before.
    EXPECT_EQ(ql_init_chan(5), QL_OK);
    EXPECT_EQ(ql_press_key(5, 1), QL_OK);
}

// A wait held on its way to the driver for longer than any fixed number of cancel rounds still
// ends once it arrives: the close keeps cancelling while it is counted in.
TEST_F(EventsTest, TheCloseKeepsCancellingAsLongAsAWaitIsOnItsWay)
{
    startAndOpen(5);
    fake().holdNextGetEvent();
    BlockedWait wait;
    ASSERT_TRUE(::tests::support::waitUntil([&] { return fake().getEventHeld(); }));
    const int cancelsBefore = fake().cancels();
    std::thread closer([&] { EXPECT_EQ(ql_close_chan(5), QL_OK); });
    // Past the 400 rounds the close once gave up after.
    EXPECT_TRUE(::tests::support::waitUntil([&] { return fake().cancels() > cancelsBefore + 450; },
                                            std::chrono::seconds(20)));
    fake().releaseGetEvent();
    closer.join();
    ASSERT_TRUE(wait.ended());
    EXPECT_EQ(wait.result(), QL_STOP);
}

// ql_chan_release leaves the channel open: it ends the wait that was on its way, and a wait
// begun after it runs on.
TEST_F(EventsTest, AReleaseEndsAWaitOnItsWayAndLeavesTheChannelOpen)
{
    startAndOpen(5);
    fake().holdNextGetEvent();
    {
        BlockedWait wait;
        ASSERT_TRUE(::tests::support::waitUntil([&] { return fake().getEventHeld(); }));
        const int cancelsBefore = fake().cancels();
        std::thread releaser([&] { EXPECT_EQ(ql_chan_release(5), QL_OK); });
        ASSERT_TRUE(::tests::support::waitUntil([&] { return fake().cancels() > cancelsBefore; }));
        fake().releaseGetEvent();
        releaser.join();
        ASSERT_TRUE(wait.ended());
        EXPECT_EQ(wait.result(), QL_STOP);
    }
    fake().pushEvent(kSerial, 4, 28, 0);
    USHORT_T code = 0;
    USHORT_T data = 0;
    EXPECT_EQ(ql_get_event(5, &code, &data, 1000), QL_OK);
    EXPECT_EQ(code, 28);
}

// A second system start closes every channel with the tables it replaces: a wait still
// blocked on the old boards is cancelled there.
TEST_F(EventsTest, ASecondSystemStartEndsTheWaitsOfTheChannelsItCloses)
{
    startAndOpen(5);
    BlockedWait wait;
    ASSERT_TRUE(::tests::support::waitUntil([&] { return fake().waiting(); }));
    start({boardWithChannels(kSecondSerial, 1)});
    ASSERT_TRUE(wait.ended());
    EXPECT_EQ(wait.result(), QL_STOP);
}

} // namespace
} // namespace api::tests
