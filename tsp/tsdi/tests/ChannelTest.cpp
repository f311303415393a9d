/*
 * Drives the module's channel calls against a scripted native board and checks return codes, the
 * native call log in order, trace lines and the packets that come out of the event pipe. Module
 * channels count from 0 and native ones from 1, so channel 0 shows as 1 in the call log. A native
 * event passes from the script through the channel's thread to the pipe, and nothing gets through
 * until the channel is unblocked. Tests about timeouts install a test clock before the system
 * starts, and where a call would block they run it on a second thread while the test thread moves
 * the time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/base/Wait.h"
#include "platform/pipe/NamedPipe.h"
#include "platform/pipe/PipeName.h"
#include "tests/support/Privilege.h"
#include "tests/support/TestClockScope.h"
#include "tsp/tsdi/tests/HskFixture.h"

using namespace tsp::tsdi;
using namespace tsp::tsdi::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

namespace {

// Runs `call` on a thread of its own while the test drives the clock.
class Background {
public:
    // The thread starts inside the initializer list and may run at once, so everything it writes
    // must already be constructed at that point.
    explicit Background(std::function<uint32_t()> call)
        : m_thread([this, call = std::move(call)] {
              // The result is stored before the flag, so whoever sees done() return true knows
              // that the call has returned.
              m_result = call();
              m_done = true;
          })
    {
    }
    // Covers a test that returns early without asking for the result: destroying a std::thread
    // that is still joinable would terminate the process. The join blocks until the call returns,
    // so the call must be able to finish by then.
    ~Background()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // The join is what makes the plain m_result readable from the test thread. Call it at most
    // once, because a second join on the same thread throws std::system_error.
    uint32_t result()
    {
        m_thread.join();
        return m_result;
    }
    bool done() const { return m_done; }

private:
    std::atomic<bool> m_done{false};
    // Neither 0 nor 1, the results the tests compare with, so an unset value cannot pass for an
    // answer.
    uint32_t m_result = 99;
    // Must stay the last member: members are initialized in declaration order, and the thread body
    // writes the two above.
    std::thread m_thread;
};

} // namespace

using ChannelStart = HskFixture;

TEST_F(ChannelStart, BringsTheSetUpOnHookWithItsDetectionArmed)
{
    startSystem();
    // Drops the calls made by the system start, so that the exact list below covers StartChannel
    // alone.
    api->clearCalls();
    ASSERT_EQ(module->StartChannel(0), 0u);
    // The order matters here: the carrier is asked for before the hook is touched, the set goes
    // off hook (0) and back on hook (1), and the detection masks come last.
    EXPECT_THAT(api->calls(), ElementsAre("ql_init_chan 1", "ql_set_parm 1 65535 0", "ql_get_carrier_state 1",
                                          "ql_set_line_state 1 0", "ql_set_line_state 1 1", "ql_set_parm 1 1 500",
                                          "ql_set_detect_mask 1 27 0xFFFF", "ql_set_detect_mask_raw 1 0x2BFF"));
    EXPECT_EQ(module->StartChannel(0), 1u) << "already started";
}

TEST_F(ChannelStart, WithoutCarrierTheHookIsLeftAlone)
{
    startSystem();
    api->channel(1).carrier = 0;
    api->clearCalls();
    traceEverything();
    ASSERT_EQ(module->StartChannel(0), 0u);
    // A missing carrier does not fail the start; it only leaves out the off hook and on hook pair,
    // while detection is still armed.
    EXPECT_EQ(api->count("ql_set_line_state"), 0u);
    EXPECT_THAT(api->calls(), Contains("ql_set_detect_mask 1 27 0xFFFF"));
    EXPECT_THAT(api->calls(), Contains("ql_set_detect_mask_raw 1 0x2BFF"));
    EXPECT_TRUE(traced("CHANNEL::CHANNEL() channel: 0 No carrier on startup"));
    module->StopChannel(0);
    // The log was not cleared since before the start, so this zero covers the start and the stop
    // together.
    EXPECT_EQ(api->count("ql_set_line_state"), 0u) << "nor at the stop";
}

// The settle wait after the start's on hook, when the set gives no sign: Lucent and Nortel sets
// must confirm, the others count as settled after 5 seconds.
TEST_F(ChannelStart, SettleWaitWithoutASignEndsAfterFiveSeconds)
{
    struct Row {
        QL_SWITCH_INFO info;
        uint32_t result;
    };
    // The first number of each info is the integration type. Only types 1 and 3 expect the start
    // to fail when no sign comes.
    const Row rows[] = {{{1, 0xFFFF, 51}, 1}, {{3, 0xFFFF, 101}, 1}, {{2, 1, 1}, 0}, {{4, 0xFFFF, 151}, 0},
                        {{5, 0xFFFF, 201}, 0}, {{6, 0xFFFF, 251}, 0}, {{7, 0xFFFF, 301}, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.info.integration_type);
        // Each row gets a clock of its own, installed before the module is made and started.
        tests::support::TestClockScope clock;
        api = std::make_shared<ScriptedApi>();
        api->switchInfo = row.info;
        // An empty script means that the on hook order is answered by no event at all, which is
        // what leaves the start in its settle wait.
        api->channel(1).onOnHook = {};
        makeModule();
        startSystem();
        // The settle wait is the one whose deadline lies 5 s after the start (the clock stands still
        // until the test moves it); waits of other threads do not count.
        const int64_t settleDeadline = clock->steadyNs() + 5000 * platform::base::kNsPerMs;
        Background start([&] { return module->StartChannel(0); });
        // Should an assertion fail, the start is let run out, so that its thread can be joined.
        struct Release {
            // Declared after the Background, so it is destroyed first: it moves the clock an hour
            // on, far beyond the 5 s deadline, and the join in the Background's destructor can
            // then return.
            Background& start;
            platform::base::TestClock& clock;
            ~Release()
            {
                if (!start.done())
                    clock.advanceMs(3600 * 1000);
            }
        } release{start, clock.clock()};
        // The clock may move only once the start sleeps on it. Had it moved earlier, the start
        // would have counted its 5 s from a later time, and the 4999 + 1 ms below would not reach
        // the deadline.
        ASSERT_TRUE(clock->waitForSleeperAt(settleDeadline));
        clock->advanceMs(4999);
        EXPECT_FALSE(start.done());
        // done() could be false merely because the thread has not run yet. A sleeper still at the
        // same deadline shows that the wait goes on with 1 ms left.
        ASSERT_TRUE(clock->waitForSleeperAt(settleDeadline));
        clock->advanceMs(1);
        EXPECT_EQ(start.result(), row.result);
        if (row.result != 0) {
            // The two are the start's own off hook and on hook; another pair for a failed start
            // would make it 4.
            EXPECT_EQ(api->count("ql_set_line_state"), 2u) << "a start that failed is not hooked again";
        }
        // The module goes while the row's clock is still in place.
        module.reset();
    }
}

TEST_F(ChannelStart, HookFailureOrUnsettledKeysFail)
{
    // Each row scripts the native events that answer the off hook and the on hook order, and names
    // a trace line that shows which branch was taken.
    struct Row {
        QL_SWITCH_INFO info;
        std::vector<NativeEvent> offHook;
        std::vector<NativeEvent> onHook;
        uint32_t result;
        const char* text;
    };
    // Event 114 fails whichever hook order it answers, and the text tells which one. A 400 ahead
    // of the 15 does not disturb the off hook. In the row with 0x1017 the trace shows 0x17, so the
    // upper byte is left out. In the last row a 400 is traced as unexpected and the 14 after it
    // still completes the start.
    const std::vector<Row> rows = {
        {{1, 0xFFFF, 51}, {{114, 0}}, {}, 1, "Off Hook fail received"},
        {{1, 0xFFFF, 51}, {{400, 0}, {15, 0}}, {{114, 0}}, 1, "On Hook fail received"},
        {{5, 0xFFFF, 201}, {{15, 0}}, {{400, 0x10}, {114, 0}}, 1, "On Hook fail received"},
        {{5, 0xFFFF, 201}, {{15, 0}}, {{400, 0x10}, {400, 0x11}}, 0, "Call app: 0x11 OSTREL_LAMP_OFF"},
        {{7, 0xFFFF, 301}, {{15, 0}}, {{400, 0x0010}, {400, 0x5002}, {400, 0x1017}}, 0, "Call app: 0x17"},
        {{2, 2, 1}, {{15, 0}}, {{400, 0x5B}, {400, 0x4A}}, 0, "Call app: 0x4a"},
        {{1, 0xFFFF, 51}, {{15, 0}}, {{400, 0}, {14, 0}}, 0, "2 ql_get_event() channel: 0 Unexp event: 400"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        api = std::make_shared<ScriptedApi>();
        api->switchInfo = row.info;
        api->channel(1).onOffHook = row.offHook;
        api->channel(1).onOnHook = row.onHook;
        makeModule();
        startSystem();
        traceEverything();
        // Empties the trace so that a row cannot match a line left by the row before it or by the
        // system start.
        capture->clear();
        EXPECT_EQ(module->StartChannel(0), row.result);
        EXPECT_TRUE(traced(row.text));
        module.reset();
    }
}

TEST_F(ChannelStart, AFailureAtThePipeUndoesTheStartWithoutASecondHookDance)
{
    // Another holder of the channel's pipe name (another hsk process of this run root).
    auto taken = platform::pipe::NamedPipe::create("\\\\.\\pipe\\evtpipe0");
    // The name has to be held before the channel starts, or the start would create the pipe
    // itself.
    ASSERT_TRUE(taken.ok());
    startSystem();
    traceEverything();
    EXPECT_EQ(module->StartChannel(0), 1u);
    EXPECT_TRUE(traced("CHANNEL::CHANNEL() CreateNamedPipe() channel: 0 failure: 0xe7"));
    EXPECT_TRUE(traced("TSDI_StartChannel() channel: 0 instantiation failure"));
    // Only the start's own off hook and on hook. An ordinary stop makes a pair of its own, which
    // would bring the count to 4.
    EXPECT_EQ(api->count("ql_set_line_state"), 2u);
    EXPECT_EQ(api->count("ql_close_chan 1"), 1u);
    // The detection armed before the pipe failed is taken back as well.
    EXPECT_THAT(api->calls(), Contains("ql_set_detect_mask 1 0 0xFFFF"));
    (*taken)->close();
    // With the name released, the same channel starts. A failed start that kept its entry would
    // answer 1 here, as for a channel already started.
    EXPECT_EQ(module->StartChannel(0), 0u) << "the entry stayed empty";
}

using ChannelRequests = HskFixture;

TEST_F(ChannelRequests, DialDisplayMessageWaitingAndSlots)
{
    startSystem();
    // Used in place of StartChannel and BlockEvents: tests that open the reader this way do
    // neither themselves and still receive events.
    auto reader = open(0);
    api->clearCalls();
    EXPECT_EQ(module->Dial(0, std::string(39, '7').c_str()), 0u);
    // 39 digits are the longest number taken; the 40th is refused before the board is asked, so
    // ql_dial is counted once.
    EXPECT_EQ(module->Dial(0, std::string(40, '7').c_str()), 1u);
    EXPECT_EQ(api->count("ql_dial"), 1u);

    const std::string row = "Lucent display: row one of forty chars..";
    ASSERT_EQ(row.size(), 40u);
    std::memcpy(api->display.row[0], row.data(), 40);
    // One byte short: the answer needs 2 leading bytes, 40 characters and a terminating zero, 43
    // in all.
    char small[42];
    EXPECT_EQ(module->GetDisplay(0, small, sizeof small), 1u);
    char display[43];
    // Filled with a letter so that the zeros checked at 0, 1 and 42 must have been written by the
    // call.
    std::memset(display, 'x', sizeof display);
    EXPECT_EQ(module->GetDisplay(0, display, sizeof display), 0u);
    EXPECT_EQ(display[0], 0);
    EXPECT_EQ(display[1], 0);
    EXPECT_EQ(std::string(display + 2, 40), row);
    EXPECT_EQ(display[42], 0);
    EXPECT_EQ(module->GetDisplay(0, display, 1), 1u);

    EXPECT_EQ(module->SetMessageWaiting(0, 3, u"1234567890123456789", TSDI_MWI_ON), 0u);
    // 19 digits pass and 20 do not. A non-ASCII character and a state other than on or off are
    // refused too, so of these five calls two reach ql_mwi.
    EXPECT_EQ(module->SetMessageWaiting(0, 3, u"12345678901234567890", TSDI_MWI_ON), 1u);
    EXPECT_EQ(module->SetMessageWaiting(0, 3, u"40\u00e91", TSDI_MWI_ON), 1u);
    EXPECT_EQ(module->SetMessageWaiting(0, 3, u"4001", TSDI_MWI_OFF), 0u);
    EXPECT_EQ(module->SetMessageWaiting(0, 3, u"4001", 2), 1u);
    EXPECT_THAT(api->calls(), Contains("ql_mwi 1 1 1234567890123456789 3"));
    EXPECT_THAT(api->calls(), Contains("ql_mwi 1 0 4001 3"));
    EXPECT_EQ(api->count("ql_mwi"), 2u);

    uint32_t slot = 12;
    EXPECT_EQ(module->ConfigTimeslot(0, TSDI_SET_XMIT, &slot), 0u);
    EXPECT_EQ(module->ConfigTimeslot(0, TSDI_SET_RCV, &slot), 0u);
    // The transmit slot cannot be unset: the call fails, and the query below still finds slot 12.
    EXPECT_EQ(module->ConfigTimeslot(0, TSDI_UNSET_XMIT, &slot), 1u);
    EXPECT_EQ(module->ConfigTimeslot(0, TSDI_UNSET_RCV, &slot), 0u);
    // Zeroed so that the 12 read back has to come from the module.
    slot = 0;
    EXPECT_EQ(module->ConfigTimeslot(0, TSDI_GET_XMIT, &slot), 0u);
    EXPECT_EQ(slot, 12u);
    EXPECT_EQ(module->ConfigTimeslot(0, 6, &slot), 1u);
    EXPECT_THAT(api->calls(), Contains("ql_setxmitslot 1 1 12 0"));
    EXPECT_THAT(api->calls(), Contains("ql_listen 1 1 12 0"));
    EXPECT_THAT(api->calls(), Contains("ql_unlisten 1 0"));
}

TEST_F(ChannelRequests, DisplayOfAFourRowSet)
{
    api->switchInfo = {4, 0xFFFF, 151};
    // The on hook needs an answer in the script, because with none a type 4 set sits out the 5 s
    // settle wait, here in real time.
    api->channel(1).onOnHook = {{400, 0x01}};
    startSystem();
    ASSERT_EQ(module->StartChannel(0), 0u);
    for (int row = 0; row < 4; ++row)
        std::memset(api->display.row[row], 'A' + row, 41);
    // Four rows need 2 + 4 * 40 + 1 = 163 bytes. Row 3 starts at 2 + 3 * 40 = 122 and the zero
    // lands at 162, so a size of 162 is refused.
    std::vector<char> buffer(163);
    EXPECT_EQ(module->GetDisplay(0, buffer.data(), 162), 1u);
    EXPECT_EQ(module->GetDisplay(0, buffer.data(), 163), 0u);
    EXPECT_EQ(std::string(buffer.data() + 2, 40), std::string(40, 'A'));
    EXPECT_EQ(std::string(buffer.data() + 122, 40), std::string(40, 'D'));
    EXPECT_EQ(buffer[162], 0);
}

TEST_F(ChannelRequests, Parameters)
{
    startSystem();
    // A channel other than 0 tells the two numberings apart: channel 17 appears as 18 in the
    // native calls below.
    ASSERT_EQ(module->StartChannel(17), 0u);
    api->clearCalls();
    uint32_t pause = 50;
    EXPECT_EQ(module->SetParm(17, TSDI_PARM_DIAL_PAUSE, &pause), 0u);
    // The pause goes out twice: to the board as ten times the value, 50 becoming 500 under native
    // channel 1, and to the DSP unchanged.
    EXPECT_THAT(api->calls(), ElementsAre("ql_set_parm 1 101 500"));
    EXPECT_THAT(dspLog->all(), ElementsAre("setParm 1 50"));
    uint32_t value = 3;
    // Accepted without reaching the DSP, whose log below gains only parameter 5. The numbers 0 and
    // 12 are refused and leave no entry either.
    EXPECT_EQ(module->SetParm(17, TSDI_PARM_CHANNEL_2, &value), 0u);
    EXPECT_EQ(module->SetParm(17, 5, &value), 0u);
    EXPECT_EQ(module->SetParm(17, 0, &value), 1u);
    EXPECT_EQ(module->SetParm(17, 12, &value), 1u);
    EXPECT_THAT(dspLog->all(), ElementsAre("setParm 1 50", "setParm 5 3"));

    api->clearCalls();
    tsdi_mwi_info_tag mwi{};
    mwi.dwParm200 = 0x1F;
    mwi.dwParm201 = 0x20;
    mwi.dwMethod = 0;
    EXPECT_EQ(module->SetParm(17, TSDI_PARM_MWI, &mwi), 0u);
    EXPECT_THAT(api->calls(), Contains("ql_set_parm 18 200 31"));
    EXPECT_THAT(api->calls(), Contains("ql_set_parm 18 201 32"));

    struct Codes {
        std::u16string on;
        std::u16string off;
        uint32_t result;
    };
    // The on code holds at most 9 characters and the off code at most 15, and a non-ASCII
    // character is refused. Only the second row meets all of this.
    const Codes codes[] = {
        {u"*123456789", u"#12345678901234", 1}, // 10 characters do not fit the on field
        {u"*12345678", u"#12345678901234", 0},
        {u"*12345678", u"#123456789012345", 1},
        {u"*1\u00e9", u"#1", 1},
    };
    mwi.dwMethod = 1;
    for (const Codes& c : codes) {
        // std::copy writes no terminator, so both fields are cleared for each row; otherwise the
        // tail of a longer code would stay behind a shorter one.
        std::memset(mwi.szMWIonCode, 0, sizeof mwi.szMWIonCode);
        std::memset(mwi.szMWIoffCode, 0, sizeof mwi.szMWIoffCode);
        std::copy(c.on.begin(), c.on.end(), mwi.szMWIonCode);
        std::copy(c.off.begin(), c.off.end(), mwi.szMWIoffCode);
        EXPECT_EQ(module->SetParm(17, TSDI_PARM_MWI, &mwi), c.result);
    }
    EXPECT_THAT(api->calls(), Contains("ql_set_cpid_parms 18 *12345678 #12345678901234"));
    // Of the four rows only the accepted one reaches the board; the others are refused before any
    // native call.
    EXPECT_EQ(api->count("ql_set_cpid_parms"), 1u);
    mwi.dwMethod = 2;
    EXPECT_EQ(module->SetParm(17, TSDI_PARM_MWI, &mwi), 1u);
}

TEST_F(ChannelRequests, QueriesAnswerAsPackets)
{
    startSystem();
    auto reader = open(0);
    struct Case {
        uint32_t event;
        std::function<void()> arrange;
        // Handed to Query as its argument, and null where the query takes none. It points at a
        // local, so that local has to live as long as the table.
        void* data;
        uint32_t result;
        std::vector<uint8_t> packet;
    };
    uint32_t lamp = 0x1234;
    uint8_t key = 3;
    // The second byte of a packet is its whole length: {1, 6, 4, 3, 0x34, 0x12} has 6 bytes, and
    // lamp 0x1234 travels low byte first. A carrier state other than 1 gives result 2, yet a
    // packet with a 0 is still sent.
    const std::vector<Case> cases = {
        {TSDI_QUERY_CARRIER, [&] { api->channel(1).carrier = 1; }, nullptr, 0, {1, 4, 12, 1}},
        {TSDI_QUERY_CARRIER, [&] { api->channel(1).carrier = 0; }, nullptr, 2, {1, 4, 12, 0}},
        {TSDI_QUERY_CARRIER, [&] { api->channel(1).carrier = 2; }, nullptr, 2, {1, 4, 12, 0}},
        {TSDI_QUERY_VOICE, [] {}, nullptr, 0, {1, 5, 1, 3, 7}},
        {TSDI_QUERY_LAMP, [] {}, &lamp, 0, {1, 6, 4, 3, 0x34, 0x12}},
        {TSDI_QUERY_RINGER, [&] { api->ringerOn = 1; }, nullptr, 0, {1, 5, 2, 2, 5}},
        {TSDI_QUERY_RINGER, [&] { api->ringerOn = 0; }, nullptr, 0, {1, 3, 3}},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(module->Query(0, c.event, c.data), c.result) << c.event;
        // Each packet is taken before the next query, so a row is never compared with an earlier
        // answer.
        auto packet = reader->next(kWaitMs);
        ASSERT_TRUE(packet) << c.event;
        EXPECT_THAT(*packet, ElementsAreArray(c.packet)) << c.event;
    }
    EXPECT_THAT(api->calls(), Contains("ql_get_light_raw 1 0x34 0x12"));
    EXPECT_EQ(module->Query(0, TSDI_QUERY_LAMP, nullptr), 1u);
    EXPECT_EQ(module->Query(0, TSDI_QUERY_SK, &key), 1u) << "Mitel only";
    EXPECT_EQ(module->Query(0, 6, nullptr), 1u);
}

TEST_F(ChannelRequests, SoftKeysOnMitel)
{
    api->switchInfo = {4, 0xFFFF, 151};
    api->channel(1).onOnHook = {{400, 0x01}};
    startSystem();
    auto reader = open(0);
    uint8_t key = 3;
    EXPECT_EQ(module->Query(0, TSDI_QUERY_SK, nullptr), 1u);
    api->softKeyResult = QL_OK;
    EXPECT_EQ(module->Query(0, TSDI_QUERY_SK, &key), 0u);
    EXPECT_THAT(packetOf(reader->next(kWaitMs)), ElementsAre(1, 6, 14, 3, 0x05, 0));
    // A key the board calls bad is still an answered query: it returns 0 and sends a packet with
    // code 15 and the key. Only a board failure makes the query itself fail.
    api->softKeyResult = QL_BAD_KEY;
    EXPECT_EQ(module->Query(0, TSDI_QUERY_SK, &key), 0u);
    EXPECT_THAT(packetOf(reader->next(kWaitMs)), ElementsAre(1, 4, 15, 3));
    api->softKeyResult = QL_BD_FAIL;
    EXPECT_EQ(module->Query(0, TSDI_QUERY_SK, &key), 1u);
    EXPECT_EQ(module->PressSoftKeyButton(0, 0x0102, 7), 0u);
    // Button 0x0102 is split into its bytes, low one first: 2, then 1.
    EXPECT_THAT(api->calls(), Contains("ql_press_soft_key_raw 1 2 1 7"));
    EXPECT_EQ(module->PressButton(0, 0x0304), 0u);
    EXPECT_THAT(api->calls(), Contains("ql_press_key_raw 1 4 3"));
    EXPECT_EQ(module->SetHookState(0, 2), 1u);
}

using EventPipe = HskFixture;

TEST_F(EventPipe, EventsFlowOnlyOnceUnblocked)
{
    startSystem();
    ASSERT_EQ(module->StartChannel(0), 0u);
    auto reader = tests::support::EventPipeReader::open(0);
    ASSERT_TRUE(reader);
    api->push(1, {14, 0}); // blocked: dropped
    api->push(1, {999, 0}); // taken only once the first is dealt with
    // The script empties only when the 999 is taken, and by then the 14 has been dropped.
    // Unblocking earlier could let the 14 through to the reader.
    ASSERT_TRUE(eventually([&] { return api->pending(1) == 0; }));
    ASSERT_EQ(module->BlockEvents(0, 0), 0u);
    api->push(1, {403, 0x0512});
    // The value 0x0512 goes out low byte first, as 0x12, 0x05.
    EXPECT_THAT(packetOf(reader->next(kWaitMs)), ElementsAre(1, 6, 4, 4, 0x12, 0x05));
    EXPECT_FALSE(reader->next(0));
}

TEST_F(EventPipe, OnePacketInFlight)
{
    startSystem();
    ASSERT_EQ(module->StartChannel(0), 0u);
    // Opens the pipe and both events directly instead of using the reader, so that the test
    // decides when a packet counts as read.
    auto pipe = platform::pipe::PipeClient::open("\\\\.\\pipe\\evtpipe0", platform::pipe::PipeAccess::Read);
    auto available = platform::base::Event::open("dataAvailEvt0");
    auto read = platform::base::Event::open("dataReadEvt0");
    ASSERT_TRUE(pipe.ok() && available.ok() && read.ok());
    ASSERT_EQ(module->BlockEvents(0, 0), 0u);
    api->push(1, {29, 0});
    api->push(1, {25, 0});
    ASSERT_TRUE(platform::base::waitOne(**available, kWaitMs).signalled());
    // The thread has taken the second event: it is now held back by the first packet.
    ASSERT_TRUE(eventually([&] { return api->pending(1) == 0; }));
    auto peek = (*pipe)->peek();
    ASSERT_TRUE(peek.ok());
    // One packet of 3 bytes; with the second one written too there would be 6.
    EXPECT_EQ(peek->bytesAvailable, 3u);
    uint8_t first[6];
    EXPECT_EQ((*pipe)->read(first).valueOr(0), 3u);
    EXPECT_EQ(first[2], TSDI_DIAL_COMPLETE);
    (*read)->set();
    ASSERT_TRUE(platform::base::waitOne(**available, kWaitMs).signalled());
    uint8_t second[6];
    EXPECT_EQ((*pipe)->read(second).valueOr(0), 3u);
    EXPECT_EQ(second[2], TSDI_MWI_COMPLETE);
    (*read)->set();
}

TEST_F(EventPipe, AFailedWriteDoesNotStallTheNext)
{
    startSystem();
    ASSERT_EQ(module->StartChannel(0), 0u);
    traceEverything();
    // Unblocked before any reader: the write fails and the event is lost.
    ASSERT_EQ(module->BlockEvents(0, 0), 0u);
    api->push(1, {15, 0});
    // The reader may open only after the write has failed; opened sooner, it could receive the
    // event that is meant to be lost.
    ASSERT_TRUE(eventually([&] { return traced("CHANNEL::sendHookStateComplete() channel: 0 error"); }));
    EXPECT_TRUE(traced("CHANNEL::sendPipe() WriteFile() channel: 0 failure"));
    auto reader = tests::support::EventPipeReader::open(0);
    ASSERT_TRUE(reader);
    api->push(1, {14, 0});
    // The first packet is the one for event 14, so nothing of the failed 15 was kept for later.
    EXPECT_THAT(packetOf(reader->next(kWaitMs)), ElementsAre(1, 4, 9, 1));
}

TEST_F(EventPipe, TheThreadEndsOnAStopOnlyWhenClosing)
{
    startSystem();
    auto reader = open(0);
    traceEverything();
    api->push(1, {0, 0, QL_STOP});
    // An ordinary event behind the stop: its packet shows that the thread is still running.
    api->push(1, {51, 0});
    EXPECT_THAT(packetOf(reader->next(kWaitMs)), ElementsAre(1, 4, 12, 1));
    EXPECT_TRUE(traced("PBXEventThread() ignoring QL_STOP on channel 0"));
    EXPECT_EQ(module->StopChannel(0), 0u);
    EXPECT_TRUE(traced("PBXEventThread() stopped on channel 0"));
}

TEST_F(EventPipe, FailingWaitsDoNotSpin)
{
    tests::support::TestClockScope clock;
    startSystem();
    auto reader = open(0);
    for (int i = 0; i < 3; ++i)
        api->push(1, {0, 0, QL_BD_FAIL});
    api->push(1, {50, 0});
    // Four events were queued and each failure takes one, so 3, 2 and 1 are left during the
    // pauses.
    for (int i = 0; i < 3; ++i) {
        // Each failure pauses the thread on the clock before it asks again.
        ASSERT_TRUE(clock->waitForSleepers(1));
        const int calls = api->getEventCalls.load();
        EXPECT_EQ(api->pending(1), size_t(3 - i)) << "no second ask before the pause ends";
        clock->advanceMs(100);
        // Waits for the next ask before looping, or the next turn might mistake the sleeper of the
        // finished pause for a new one.
        ASSERT_TRUE(eventually([&] { return api->getEventCalls.load() > calls; }));
    }
    EXPECT_THAT(packetOf(reader->next(platform::base::kInfinite)), ElementsAre(1, 4, 12, 0));
}

using ChannelStop = HskFixture;

TEST_F(ChannelStop, LeavesTheSetOnHook)
{
    startSystem();
    auto reader = open(0);
    traceEverything();
    api->clearCalls();
    EXPECT_EQ(module->StopChannel(0), 0u);
    // Detection is switched off before the hook moves, and the channel is closed last. The off
    // hook and on hook in between leave the set on hook.
    EXPECT_THAT(api->calls(), ElementsAre("ql_set_detect_mask 1 0 0xFFFF", "ql_set_detect_mask_raw 1 0x0",
                                          "ql_get_carrier_state 1", "ql_set_line_state 1 0", "ql_set_line_state 1 1",
                                          "ql_close_chan 1"));
    EXPECT_TRUE(traced("CHANNEL::~CHANNEL() channel: 0 Off Hook received"));
    EXPECT_TRUE(traced("CHANNEL::~CHANNEL() channel: 0 Assume On Hook received"));
    EXPECT_FALSE(reader->next(0)) << "the stop's hook changes reach no reader";
    EXPECT_EQ(module->StopChannel(0), 1u);
    EXPECT_TRUE(traced("TSDI_StopChannel() channel: 0 not started"));
}

TEST_F(ChannelStop, AnOffHookThatNeverComesIsPolledFiftyTimes)
{
    tests::support::TestClockScope clock;
    startSystem();
    ASSERT_EQ(module->StartChannel(0), 0u);
    // Cleared only after the start, which needs its own off hook to be answered.
    api->channel(1).onOffHook = {};
    traceEverything();
    Background stop([&] { return module->StopChannel(0); });
    // 50 polls of 100 ms make 5 s. Until they have run out, the only on hook order in the log is
    // the one from the start.
    for (int poll = 0; poll < 50; ++poll) {
        ASSERT_TRUE(clock->waitForSleepers(1)) << poll;
        EXPECT_EQ(api->count("ql_set_line_state 1 1"), 1u) << "still off hook at poll " << poll;
        clock->advanceMs(100);
    }
    EXPECT_EQ(stop.result(), 0u);
    EXPECT_TRUE(traced("CHANNEL::~CHANNEL() channel: 0 Timed out waiting for OFFHOOK"));
    EXPECT_EQ(api->count("ql_set_line_state 1 1"), 2u);
}

TEST_F(ChannelStop, AReaderThatIsGoneDoesNotHoldTheStop)
{
    startSystem();
    auto reader = open(0);
    api->push(1, {29, 0});
    // The first packet is never acknowledged, so the thread is stuck holding this one when the
    // stop arrives.
    api->push(1, {25, 0}); // waits for a data-read that never comes
    ASSERT_TRUE(eventually([&] { return api->pending(1) == 0; }));
    reader->close();
    reader.reset();
    EXPECT_EQ(module->StopChannel(0), 0u);
    module.reset();
}

TEST_F(ChannelStop, RacingRequests)
{
    startSystem();
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(module->StartChannel(0), 0u);
        ASSERT_EQ(module->BlockEvents(0, 0), 0u);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            // The channel may vanish at any moment of the loop, so the calls' results are ignored.
            // What counts is that the stop succeeds and every thread comes back. The thread number
            // is captured by value because the loop changes it.
            threads.emplace_back([&, t] {
                while (!go.load())
                    std::this_thread::yield();
                uint32_t slot = 1;
                for (int i = 0; i < 50; ++i) {
                    (void)module->Dial(0, "123");
                    (void)module->ConfigTimeslot(0, TSDI_GET_XMIT, &slot);
                    (void)module->Query(0, TSDI_QUERY_VOICE, nullptr);
                    (void)module->SetHookState(0, t % 2);
                }
            });
        }
        go = true;
        EXPECT_EQ(module->StopChannel(0), 0u);
        // All must be joined before the round ends, because the threads use its `go` flag.
        for (auto& thread : threads)
            thread.join();
    }
}

TEST_F(ChannelStop, UnloadingStopsEverythingWithoutWaiting)
{
    startSystem();
    auto reader = open(0);
    ASSERT_EQ(module->StartChannel(1), 0u);
    api->clearCalls();
    module->detach();
    // Unlike StopChannel, unloading leaves out the carrier query and both hook orders; it just
    // closes the two started channels and releases the system once.
    EXPECT_EQ(api->count("ql_get_carrier_state"), 0u);
    EXPECT_EQ(api->count("ql_set_line_state"), 0u);
    EXPECT_EQ(api->count("ql_close_chan"), 2u);
    EXPECT_EQ(api->sysReleases.load(), 1);
    EXPECT_FALSE(module->started());
}

TEST_F(EventPipe, ARestartedChannelsEventsStartAfresh)
{
    startSystem();
    ASSERT_EQ(module->StartChannel(0), 0u);
    // A reader that still holds the events of the channel's last run, left in any state.
    auto available = platform::base::Event::open("dataAvailEvt0");
    auto read = platform::base::Event::open("dataReadEvt0");
    ASSERT_TRUE(available.ok() && read.ok());
    ASSERT_EQ(module->StopChannel(0), 0u);
    (*available)->set();
    (*read)->reset();
    ASSERT_EQ(module->StartChannel(0), 0u);
    // Both events were left in the opposite state above. The start must clear the one that
    // announces data and set the one that says the last packet was read; unset, it would hold
    // packets back.
    EXPECT_FALSE((*available)->isSet());
    EXPECT_TRUE((*read)->isSet());
    auto reader = tests::support::EventPipeReader::open(0);
    ASSERT_TRUE(reader);
    ASSERT_EQ(module->BlockEvents(0, 0), 0u);
    api->push(1, {29, 0});
    EXPECT_THAT(packetOf(reader->next(kWaitMs)), ElementsAre(1, 3, 11));
}

TEST_F(EventPipe, OnlyThisUserMayOpenAChannelsPipe)
{
    startSystem();
    ASSERT_EQ(module->StartChannel(0), 0u);
    auto path = platform::pipe::pipeSocketPath("\\\\.\\pipe\\evtpipe0");
    ASSERT_TRUE(path.ok());
    struct stat info {};
    // The pipe's name maps to a socket in the file system, so its permission bits decide who may
    // connect.
    ASSERT_EQ(::stat(path->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Another local user, even one in the service's group, cannot connect to a channel's pipe and
// read its events (callers' numbers among them).
TEST_F(EventPipe, AnotherUserCannotReadAChannelsEvents)
{
    const auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    roots.shareWith(tests::support::spareGroup());
    startSystem();
    ASSERT_EQ(module->StartChannel(0), 0u);
    auto path = platform::pipe::pipeSocketPath("\\\\.\\pipe\\evtpipe0");
    ASSERT_TRUE(path.ok());
    const std::string socketPath = *path;
    // Returns 1 when connected, 0 when permission was refused and 2 for anything else, so that a
    // missing socket or a wrong socket type does not count as a refusal.
    auto tryConnect = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Saved before the descriptor is closed, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return connected == 0 ? 1 : (error == EACCES ? 0 : 2);
    };
    EXPECT_EQ(tests::support::runAs(*nobody, {}, tryConnect), 0);
    EXPECT_EQ(tests::support::runAs(*nobody, {::getgid()}, tryConnect), 0) << "not even in the owner's group";
}
