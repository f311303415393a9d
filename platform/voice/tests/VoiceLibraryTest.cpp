// The voice libraries as the TSP device interface calls them, on an in-process voice host whose
// bus the test ticks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/DynamicLibrary.h"
#include "tests/support/Exports.h"
#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"
#include "platform/voice/lib/Ordinals.h"
#include "tests/support/Process.h"
#include "sim/voicebus/InProcessVoice.h"
#include "sim/voicebus/VoiceHost.h"

using namespace sim::voicebus;

namespace {

// An event copied out of the library, so that tests can compare it after further waits. The data
// of a call-status event is read as two little-endian 16-bit words, the kind and then the value:
// {100, 0, 0, 0} gives kind 100 and value 0. Data too short for a word reads as 0.
struct Taken {
    int dev = -1;
    long type = 0;
    std::vector<uint8_t> data;
    uint16_t kind() const { return data.size() >= 2 ? uint16_t(data[0] | data[1] << 8) : 0; }
    uint16_t value() const { return data.size() >= 4 ? uint16_t(data[2] | data[3] << 8) : 0; }
};

// The in-process transport, counting the frames the process sent.
class CountingTransport final : public platform::voice::VoiceTransport {
public:
    // Takes over the inner transport's two callbacks and passes them on to its own. The own
    // callbacks are looked up at each call, so whoever installs this transport can set them after
    // construction.
    explicit CountingTransport(std::shared_ptr<InProcessVoice> inner) : m_inner(std::move(inner))
    {
        m_inner->onFrame = [this](std::span<const uint8_t> frame) {
            if (onFrame)
                onFrame(frame);
        };
        m_inner->onClosed = [this] {
            if (onClosed)
                onClosed();
        };
    }
    bool send(std::vector<uint8_t> frame) override
    {
        const bool sentOk = m_inner->send(std::move(frame));
        // Counted after the inner send has returned, so a thread that sees the new count knows the
        // frame has been handed over. A send that failed counts too.
        ++sent;
        return sentOk;
    }
    // Atomic because a player thread sends while the test thread polls the count.
    std::atomic<int> sent{0};

private:
    std::shared_ptr<InProcessVoice> m_inner;
};

// The client is one instance for the whole process, so each test gets a fresh host and connection
// installed in it and takes the connection out again at the end.
class VoiceLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before any open: boards that are offline refuse pv_open.
        host->setForcedOnline(true);
        transport = InProcessVoice::connect(*host);
        platform::voice::VoiceClient::instance().installTransport(transport);
    }
    // Runs before the members are destroyed, so the client lets go of its transport while the host
    // still exists.
    void TearDown() override { platform::voice::VoiceClient::instance().installTransport(nullptr); }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            host->tick();
    }

    // Every event queued on `dev` now.
    std::vector<Taken> drain(int dev)
    {
        std::vector<Taken> out;
        long ev = 0;
        // With a time-out of 0 the wait fails as soon as nothing is queued, which ends the loop
        // without blocking.
        while (kq_waitevtEx(&dev, 1, 0, &ev) == 0) {
            Taken t{kq_getevtdev(ev), kq_getevttype(ev), {}};
            const auto* p = static_cast<const uint8_t*>(kq_getevtdatap(ev));
            if (p)
                t.data.assign(p, p + kq_getevtlen(ev));
            out.push_back(t);
        }
        return out;
    }

    // Ticks until `dev` has an event of `type` (at most `limit` ticks); the events before it
    // are appended to `seen`.
    std::optional<Taken> tickUntil(int dev, long type, int limit, std::vector<Taken>* seen = nullptr)
    {
        for (int i = 0; i < limit; ++i) {
            host->tick();
            // Drains the whole queue after each tick. Events that follow the match in the same
            // batch are dropped, neither returned nor added to `seen`.
            for (const Taken& t : drain(dev)) {
                if (t.type == type)
                    return t;
                if (seen)
                    seen->push_back(t);
            }
        }
        return std::nullopt;
    }

    // Routes `listener` to hear `talker`.
    void route(int talker, int listener)
    {
        uint32_t slot = 0;
        PV_TSINFO info{1, &slot};
        // A failed assertion here leaves this helper but not the test that called it.
        ASSERT_EQ(pv_getxmitslot(talker, &info), 0);
        ASSERT_EQ(pv_listen(listener, &info), 0);
    }

    std::shared_ptr<VoiceBus> bus = std::make_shared<VoiceBus>();
    // Four boards of four channels each: B1C1 to B4C4 open, and B5C1 is refused below.
    std::unique_ptr<VoiceHost> host = std::make_unique<VoiceHost>(bus, 4);
    std::shared_ptr<InProcessVoice> transport;
};

} // namespace

TEST_F(VoiceLibrary, DevicesOpenByExactNameAndFailuresSetTheLastError)
{
    const int ch = pv_open("pvxxB1C1", 0);
    const int board = pv_open("pvxxB1", 0);
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(board, 1);
    EXPECT_STREQ(ATKQ_NAMEP(ch), "pvxxB1C1");

    struct Case {
        const char* what;
        std::function<int()> call;
        long error;
    };
    uint32_t slots[2] = {0, 0};
    // Both descriptors point at the same array and differ in their count: two slots are refused
    // for the count alone, one slot for what is on it.
    PV_TSINFO two{2, slots};
    PV_TSINFO empty{1, slots};
    slots[0] = 5; // nobody transmits on slot 5
    const int digitLength = 10;
    const int silence = 50;
    const char big[65] = {};
    long ev = 0;
    // The calls run later, in this order, and hold the locals by reference. The order matters
    // after the loop, which checks the error left by the last entry.
    const Case cases[] = {
        {"a fifth board", [&] { return pv_open("pvxxB5C1", 0); }, PVERR_BADDEV},
        {"a name in another case", [&] { return pv_open("PVXXB1C1", 0); }, PVERR_BADDEV},
        {"a channel parameter on a board", [&] { return pv_setparm(board, PVCH_DIGITLEN, &digitLength); }, PVERR_BADPARM},
        {"a board parameter on a channel", [&] { return pv_setparm(ch, PVBD_MINSILENCE, &silence); }, PVERR_BADPARM},
        {"an unknown template", [&] { return pv_enbtone(ch, 777, PV_TE_ON); }, PVERR_BADTONE},
        {"an unknown call-progress tone", [&] { return pv_chgfreq(300, 1, 1, 1, 1); }, PVERR_BADTONE},
        {"a negative template value", [&] { return pv_blddtcad(101, 350, -1, 440, 20, 10, 0, 0, 0, 0); }, PVERR_BADPARM},
        {"a digit that cannot be played", [&] { return pv_dial(ch, "12x", nullptr, PV_ASYNC); }, PVERR_BADPARM},
        {"a closed handle", [&] { return pv_setevtmsk(99, 0); }, PVERR_BADDEV},
        {"two slots", [&] { return pv_listen(ch, &two); }, PVERR_BADPARM},
        {"a slot nobody is on", [&] { return pv_listen(ch, &empty); }, PVERR_BADPARM},
        {"a board device's slot", [&] { return pv_getxmitslot(board, &empty); }, PVERR_BADDEV},
        {"an event too long", [&] { return kq_putevt(ch, 134, sizeof big, big, 0); }, PVERR_BADPARM},
        {"another run-time parameter", [&] { return kq_setparm(0, 4, nullptr); }, PVERR_BADPARM},
        {"a wait that times out", [&] { return kq_waitevtEx(&ch, 1, 0, &ev); }, PVERR_TIMEOUT},
        {"a tone out of range", [&] { PV_TONEGEN t; pv_bldtngen(&t, 1000, 0, -50, 0, 10); return pv_playtone(ch, &t, nullptr, PV_ASYNC); }, PVERR_BADPARM},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), -1) << c.what;
        // Read straight after the call, since the next failure replaces it. Handle -1 names the
        // last error of the process, which also covers calls that have no valid handle.
        EXPECT_EQ(ATKQ_LASTERR(-1), c.error) << c.what;
    }
    EXPECT_STREQ(ATKQ_ERRTEXTP(-1), "invalid parameter");
    // This time-out replaces the process's last error but not the one kept for `ch`, which is why
    // the handle still reports the refused tone further down.
    EXPECT_EQ(kq_waitevtEx(&ch, 1, 0, &ev), -1);
    EXPECT_STREQ(ATKQ_ERRTEXTP(-1), "time-out");
    EXPECT_EQ(kq_setparm(0, 5, nullptr), 0);
    EXPECT_EQ(ATKQ_LASTERR(ch), PVERR_BADPARM); // the tone, the handle's own last failure
    // 42 was never opened, so there is no result to report.
    EXPECT_EQ(ATPV_CPTERM(42), -1);

    // One generation at a time; stopping ends it with its event.
    PV_TONEGEN tone;
    // The duration of -1 sets no end, so the tone is still running when the stop comes three ticks
    // later.
    ASSERT_EQ(pv_bldtngen(&tone, 1000, 0, -10, 0, -1), 0);
    ASSERT_EQ(pv_playtone(ch, &tone, nullptr, PV_ASYNC), 0);
    EXPECT_EQ(pv_dial(ch, "1", nullptr, PV_ASYNC), -1);
    EXPECT_EQ(ATKQ_LASTERR(ch), PVERR_BUSY);
    ticks(3);
    EXPECT_EQ(pv_stopch(ch, PV_ASYNC), 0);
    // No tick lies between the stop and this drain: the completion event is already queued when
    // pv_stopch returns.
    auto events = drain(ch);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, PVEV_TONE);
    EXPECT_EQ(ATPV_TERMMSK(ch), PV_TM_STOPPED);
    // Stopping an idle channel succeeds and queues nothing, so a caller need not know whether a
    // generation is still running.
    EXPECT_EQ(pv_stopch(ch, PV_ASYNC), 0); // idle
    EXPECT_TRUE(drain(ch).empty());

    EXPECT_EQ(pv_close(ch), 0);
    EXPECT_EQ(pv_close(ch), -1);
    // Handle 1 is still held by the board, and 0 became free with the close, so a different
    // channel now gets 0.
    EXPECT_EQ(pv_open("pvxxB2C4", 0), 0); // the lowest free handle
}

TEST_F(VoiceLibrary, SlotsAreFixedAndDigitsCrossTheBus)
{
    const int c1 = pv_open("pvxxB1C1", 0);
    const int c2 = pv_open("pvxxB1C2", 0);
    const int last = pv_open("pvxxB4C4", 0);
    uint32_t slot = 0;
    // The count starts at 0 to show that the call fills it in along with the slot.
    PV_TSINFO info{0, &slot};
    ASSERT_EQ(pv_getxmitslot(c1, &info), 0);
    EXPECT_EQ(info.ts_count, 1u);
    // The 16 channels have fixed pv slots from 1024 - 32 = 992 (B1C1) to 992 + 15 = 1007 (B4C4).
    // The ux slots start at 1024 - 16 = 1008, right behind them, so the two ranges do not collide.
    EXPECT_EQ(slot, 1024u - 8 * 4 + 0);
    ASSERT_EQ(pv_getxmitslot(last, &info), 0);
    EXPECT_EQ(slot, 1024u - 8 * 4 + 15);
    ASSERT_EQ(ux_getxmitslot(c1, &info), 0);
    EXPECT_EQ(slot, 1024u - 4 * 4 + 0);
    ASSERT_EQ(ux_listen(c2, &info), 0);
    EXPECT_EQ(ux_unlisten(c2), 0);
    // Dropping a route that is already gone succeeds as well.
    EXPECT_EQ(ux_unlisten(c2), 0);

    route(c2, c1);
    // Shortens the digits: 6 units of tone and 6 of gap make about 12 ticks a digit, so the 16
    // digits need about 192 ticks, well within the limit of 400 below.
    const int length = 6, gap = 6;
    ASSERT_EQ(pv_setparm(c2, PVCH_DIGITLEN, &length), 0);
    ASSERT_EQ(pv_setparm(c2, PVCH_DIGITGAP, &gap), 0);
    ASSERT_EQ(pv_dial(c2, "0123456789*#abcd", nullptr, PV_ASYNC), 0);
    ASSERT_TRUE(tickUntil(c2, PVEV_DIGITS, 400));
    EXPECT_EQ(ATPV_TERMMSK(c2), PV_TM_FULL);
    // Gives the listening side a few more ticks to report the last digit before its queue is read.
    ticks(5);
    std::string heard;
    for (const Taken& t : drain(c1))
        if (t.type == PVEV_CALLSTATUS && t.kind() == PV_CS_DIGIT)
            heard += char(t.value());
    // The letters were dialled in lower case and are reported in upper case.
    EXPECT_EQ(heard, "0123456789*#ABCD");
}

TEST_F(VoiceLibrary, TemplatesSilenceAndEventsToEveryHandleOfTheChannel)
{
    const int h1 = pv_open("pvxxB1C1", 0);
    const int h2 = pv_open("pvxxB1C1", 0);
    const int talker = pv_open("pvxxB2C1", 0);
    const int board = pv_open("pvxxB1", 0);
    route(talker, h1);
    const int minSilence = 30;
    ASSERT_EQ(pv_setparm(board, PVBD_MINSILENCE, &minSilence), 0);
    // Set through h1 alone, but the mask belongs to the channel: h2 receives the silence events
    // too, as its count of four shows below.
    ASSERT_EQ(pv_setevtmsk(h1, PV_EM_SILENCEON | PV_EM_SILENCEOFF), 0);
    // Template 101 takes 327 Hz give or take 29 (298 to 356) with 441 Hz give or take 26 (415 to
    // 467), so the 350 and 440 Hz played below match it.
    ASSERT_EQ(pv_blddtcad(101, 327, 29, 441, 26, 50, 0, 0, 0, 0), 0);
    ASSERT_EQ(pv_addtone(h1, nullptr, 0), 0);
    // Adding the template brings the tone-on report; this also asks for the tone-off report, so
    // both appear in the expected list.
    ASSERT_EQ(pv_enbtone(h1, 101, PV_TE_OFF), 0);

    PV_TONEGEN dial;
    ASSERT_EQ(pv_bldtngen(&dial, 350, 440, -13, -13, 100), 0);
    ASSERT_EQ(pv_playtone(talker, &dial, nullptr, PV_ASYNC), 0);
    std::vector<Taken> before;
    // The talker's first sound ends the silence, and that is reported before the template has
    // matched. This takes the event off h1, so three status events remain for the list below.
    auto on = tickUntil(h1, PVEV_CALLSTATUS, 100, &before);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->kind(), PV_CS_SILENCEOFF);
    EXPECT_EQ(ATPV_LINEST(h1), 0);
    std::vector<Taken> events;
    // Long enough for the rest of the 100-unit tone, the 30 units of silence the board asks for
    // and the reports of both.
    ticks(250);
    for (const Taken& t : drain(h1))
        events.push_back(t);
    std::vector<std::pair<uint16_t, uint16_t>> status;
    for (const Taken& t : events)
        if (t.type == PVEV_CALLSTATUS)
            status.push_back({t.kind(), t.value()});
    // Tone-off comes before silence-on because silence counts as such only once it has lasted the
    // minimum set on the board.
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {PV_CS_TONEON, 101}, {PV_CS_TONEOFF, 101}, {PV_CS_SILENCEON, 0}};
    EXPECT_EQ(status, expected);
    EXPECT_EQ(ATPV_LINEST(h1), PV_LS_SILENCE);
    // The other handle of the channel had them all too.
    size_t onSecond = 0;
    for (const Taken& t : drain(h2))
        onSecond += t.type == PVEV_CALLSTATUS;
    // h2 has not been drained until now, so it still holds all four: silence-off, tone-on,
    // tone-off and silence-on.
    EXPECT_EQ(onSecond, 4u);

    // A process's own event comes back on its handle only.
    const uint8_t user[4] = {100, 0, 0, 0};
    ASSERT_EQ(kq_putevt(h2, PVEV_CALLSTATUS, 4, user, 0), 0);
    EXPECT_TRUE(drain(h1).empty());
    auto mine = drain(h2);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].dev, h2);
    EXPECT_EQ(mine[0].kind(), 100);

    // The last handle closed forgets the templates and the mask; the route stays.
    ASSERT_EQ(pv_close(h1), 0);
    ASSERT_EQ(pv_close(h2), 0);
    const int again = pv_open("pvxxB1C1", 0);
    ASSERT_EQ(pv_playtone(talker, &dial, nullptr, PV_ASYNC), 0);
    // 60 ticks fall in the middle of the 100-unit tone, so a line state without silence proves
    // that the route survived. The 100 ticks after that run past the tone's end, where a leftover
    // template or mask would have produced events.
    ticks(60);
    EXPECT_EQ(ATPV_LINEST(again), 0); // still hearing the talker
    ticks(100);
    for (const Taken& t : drain(again))
        EXPECT_FALSE(t.type == PVEV_CALLSTATUS) << t.kind();
}

TEST_F(VoiceLibrary, AnalysisResultsStopAndSpecialInformationTone)
{
    const int ch = pv_open("pvxxB1C1", 0);
    const int far = pv_open("pvxxB3C2", 0);
    route(far, ch);
    PV_CPBLOCK block;
    ASSERT_EQ(pv_clrcap(&block), 0);
    // Callers fill this block in by its binary layout, so a field that moves would make the
    // library read a different setting from the one they wrote.
    static_assert(sizeof(PV_CPBLOCK) == 128);
    static_assert(offsetof(PV_CPBLOCK, mode) == 42 && offsetof(PV_CPBLOCK, fax1_max) == 78
                  && offsetof(PV_CPBLOCK, machine_ms) == 102 && offsetof(PV_CPBLOCK, noanswer) == 108);

    // A mode the analysis does not take is not refused by pv_dial itself: the dial returns 0 and
    // the failure arrives as an analysis event with its own error code.
    block.mode = 3;
    ASSERT_EQ(pv_dial(ch, "", &block, PV_ASYNC | PV_ANALYSE), 0);
    ASSERT_TRUE(tickUntil(ch, PVEV_ANALYSIS, 2));
    EXPECT_EQ(ATPV_CPTERM(ch), PV_CP_ERROR);
    EXPECT_EQ(ATPV_CPERROR(ch), 1);

    block.mode = 4;
    // Nobody plays anything on the far channel, so the analysis gives up after 50 units, inside
    // the 60 ticks allowed. Until then the channel counts as busy, which the second dial runs
    // into.
    block.noringback = 50;
    ASSERT_EQ(pv_dial(ch, "", &block, PV_ASYNC | PV_ANALYSE), 0);
    EXPECT_EQ(pv_dial(ch, "", &block, PV_ASYNC | PV_ANALYSE), -1);
    EXPECT_EQ(ATKQ_LASTERR(ch), PVERR_BUSY);
    ASSERT_TRUE(tickUntil(ch, PVEV_ANALYSIS, 60));
    EXPECT_EQ(ATPV_CPTERM(ch), PV_CP_NORINGBACK);

    // Takes the 50-unit limit off so that it cannot end the analyses below, the last of which
    // listens through 114 units of tone.
    block.noringback = 0;
    ASSERT_EQ(pv_dial(ch, "12", &block, PV_ASYNC | PV_ANALYSE), 0);
    // With digits to play, their completion event comes first and the analysis goes on afterwards;
    // the stop then ends the analysis with a single event.
    ASSERT_TRUE(tickUntil(ch, PVEV_DIGITS, 60));
    ticks(20);
    ASSERT_EQ(pv_stopch(ch, PV_ASYNC), 0);
    auto stopped = drain(ch);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].type, PVEV_ANALYSIS);
    EXPECT_EQ(ATPV_CPTERM(ch), PV_CP_STOPPED);

    // The far party plays 985.2, 1428.5 and 1776.7 Hz of 380 ms each.
    ASSERT_EQ(pv_dial(ch, "", &block, PV_ASYNC | PV_ANALYSE), 0);
    // Rounded to whole Hz, as pv_bldtngen takes them. Durations are in units of 10 ms, so 38
    // stands for 380 ms.
    const int frequencies[] = {985, 1429, 1777};
    for (int f : frequencies) {
        PV_TONEGEN t;
        ASSERT_EQ(pv_bldtngen(&t, f, 0, -20, 0, 38), 0);
        ASSERT_EQ(pv_playtone(far, &t, nullptr, PV_ASYNC), 0);
        // Waits for the end of each tone, since a channel takes one generation at a time. Only the
        // far handle is drained here, so an analysis event on `ch` stays queued.
        ASSERT_TRUE(tickUntil(far, PVEV_TONE, 40));
    }
    ASSERT_TRUE(tickUntil(ch, PVEV_ANALYSIS, 10));
    EXPECT_EQ(ATPV_CPTERM(ch), PV_CP_SIT);
    // The tolerances of 5 Hz and 2 units leave room for measured values that are not exact.
    EXPECT_NEAR(ATPV_FRQHZ(ch), 985, 5);
    EXPECT_NEAR(ATPV_FRQHZ2(ch), 1429, 5);
    EXPECT_NEAR(ATPV_FRQHZ3(ch), 1777, 5);
    EXPECT_NEAR(ATPV_FRQDUR(ch), 38, 2);
}

TEST_F(VoiceLibrary, OfflineBoardsRefuseOpensAndEndWhatRuns)
{
    const int ch = pv_open("pvxxB1C1", 0);
    const int other = pv_open("pvxxB1C2", 0);
    route(other, ch);
    PV_TONEGEN tone;
    pv_bldtngen(&tone, 1000, 0, -10, 0, -1);
    ASSERT_EQ(pv_playtone(ch, &tone, nullptr, PV_ASYNC), 0);
    ticks(2);
    host->setForcedOnline(false);
    // Going offline ends the endless tone at once: the error event is there without another tick,
    // in place of the usual tone completion.
    auto events = drain(ch);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, PVEV_ERROR);
    EXPECT_EQ(pv_open("pvxxB1C3", 0), -1);
    // A refused open has no handle to keep its error, so it is found under -1; the failed slot
    // query below leaves its error on `ch`.
    EXPECT_EQ(ATKQ_LASTERR(-1), PVERR_OFFLINE);
    uint32_t slot = 0;
    PV_TSINFO info{1, &slot};
    EXPECT_EQ(pv_getxmitslot(ch, &info), -1);
    EXPECT_EQ(ATKQ_LASTERR(ch), PVERR_OFFLINE);
    for (const auto& party : host->parties()) {
        EXPECT_FALSE(party.transmit) << party.name;
        EXPECT_FALSE(party.listen) << party.name;
    }
    // Handles opened before the outage work again without being reopened, and the new tone shows
    // that the interrupted one no longer keeps the channel busy.
    host->setForcedOnline(true);
    EXPECT_GE(pv_open("pvxxB1C3", 0), 0);
    EXPECT_EQ(pv_getxmitslot(ch, &info), 0);
    EXPECT_EQ(pv_playtone(ch, &tone, nullptr, PV_ASYNC), 0);

    // A connection the host closes takes the process's handles with it.
    transport->drop();
    // The handle number means nothing any more, and opening afresh on the dropped connection fails
    // too.
    EXPECT_EQ(pv_setevtmsk(ch, 0), -1);
    EXPECT_EQ(pv_open("pvxxB1C1", 0), -1);
}

TEST_F(VoiceLibrary, OnlyAPrivilegedSessionTakesTheLease)
{
    // Undoes the fixture's forced state, so from here on the boards can be online through the
    // lease alone.
    host->setForcedOnline(false);
    // The second argument says whether the session is privileged; the same request is refused on
    // this one and granted on the next.
    auto plain = InProcessVoice::connect(*host, false);
    platform::voice::VoiceClient::instance().installTransport(plain);
    platform::voice::Request lease;
    lease.op = platform::voice::Op::Lease;
    lease.a = 1;
    EXPECT_EQ(platform::voice::VoiceClient::instance().call(lease).value, -1);
    EXPECT_FALSE(host->online());
    auto service = InProcessVoice::connect(*host, true);
    platform::voice::VoiceClient::instance().installTransport(service);
    EXPECT_EQ(platform::voice::VoiceClient::instance().call(lease).value, 0);
    EXPECT_TRUE(host->online());
    // The client shares ownership of the transport. It has to let go first, or the reset below
    // would not release the last reference and the connection would live on.
    platform::voice::VoiceClient::instance().installTransport(nullptr);
    service.reset(); // the service's connection ends: the lease goes with it
    EXPECT_FALSE(host->online());
}

TEST(VoiceLibraryExports, TheSystemsNamesLoadTheLibrariesAndTheOldNamesNothing)
{
    using platform::base::DynamicLibrary;
    const std::string pvxmt = DynamicLibrary::resolve("LIBPVXMT.DLL");
    // Guards the substr below: with a shorter path, size() - 12 would wrap around. 12 is the
    // length of "/libpvxmt.so".
    ASSERT_GE(pvxmt.size(), 12u);
    EXPECT_EQ(pvxmt.substr(pvxmt.size() - 12), "/libpvxmt.so");
    const std::string skqmt = DynamicLibrary::resolve("LIBSKQMT.DLL");
    ASSERT_GE(skqmt.size(), 12u);
    EXPECT_EQ(skqmt.substr(skqmt.size() - 12), "/libskqmt.so");
    EXPECT_EQ(DynamicLibrary::resolve("LIBPVXX.DLL"), "");
    EXPECT_EQ(DynamicLibrary::resolve("LIBSKQ.DLL"), "");
    auto library = DynamicLibrary::load("LIBPVXMT.DLL");
    ASSERT_TRUE(library.ok());
    EXPECT_TRUE(library.value().symbol("pv_open").ok());
    EXPECT_FALSE(DynamicLibrary::load("LIBPVXX.DLL").ok());
}

TEST(VoiceLibraryExports, TheExportedSetsAreTheOrdinalTables)
{
    struct Library {
        const char* file;
        std::set<std::string> names;
    };
    std::set<std::string> pvxmt, skqmt;
    std::set<uint16_t> ordinals;
    for (const auto& e : platform::voice::kPvxmtOrdinals) {
        pvxmt.insert(std::string(e.name));
        // The insert fails on a number already in the set, so a duplicate ordinal is caught here.
        EXPECT_TRUE(ordinals.insert(e.ordinal).second) << e.ordinal;
    }
    // Ordinals are unique within a library, not across both: 119 is pv_open in one table and
    // ATKQ_ERRTEXTP in the other.
    ordinals.clear();
    for (const auto& e : platform::voice::kSkqmtOrdinals) {
        skqmt.insert(std::string(e.name));
        EXPECT_TRUE(ordinals.insert(e.ordinal).second) << e.ordinal;
    }
    // The ordinals the samples import by.
    auto ordinalOf = [](const auto& table, std::string_view name) {
        for (const auto& e : table)
            if (e.name == name)
                return int(e.ordinal);
        return -1;
    };
    EXPECT_EQ(ordinalOf(platform::voice::kPvxmtOrdinals, "pv_open"), 119);
    EXPECT_EQ(ordinalOf(platform::voice::kPvxmtOrdinals, "pv_close"), 120);
    EXPECT_EQ(ordinalOf(platform::voice::kPvxmtOrdinals, "ux_getxmitslot"), 168);
    EXPECT_EQ(ordinalOf(platform::voice::kPvxmtOrdinals, "ux_unlisten"), 170);
    EXPECT_EQ(ordinalOf(platform::voice::kPvxmtOrdinals, "pv_getxmitslot"), 172);
    EXPECT_EQ(ordinalOf(platform::voice::kPvxmtOrdinals, "pv_listen"), 173);
    EXPECT_EQ(ordinalOf(platform::voice::kPvxmtOrdinals, "pv_unlisten"), 174);
    EXPECT_EQ(ordinalOf(platform::voice::kSkqmtOrdinals, "ATKQ_ERRTEXTP"), 119);
    EXPECT_EQ(ordinalOf(platform::voice::kSkqmtOrdinals, "ATKQ_NAMEP"), 125);
    for (const Library& lib : {Library{"libpvxmt.so", pvxmt}, Library{"libskqmt.so", skqmt}}) {
        const auto exported = tests::support::exportedSymbols(tests::support::libraryPath(lib.file), false);
        ASSERT_TRUE(exported) << lib.file;
        // Compares the sets both ways: an export without a table entry fails just like an entry
        // without an export.
        EXPECT_EQ(*exported, lib.names) << lib.file;
    }
}

// A channel's wave audio: what a handle plays joins the channel's transmit, each play frame
// answered once less than a tick of it is left; a recording handle gets what its channel hears.
TEST_F(VoiceLibrary, WaveAudioPlaysIntoTheTransmitAndARecordingHandleGetsWhatItsChannelHears)
{
    using platform::voice::Op;
    using platform::voice::Request;
    auto& client = platform::voice::VoiceClient::instance();
    int c2 = pv_open("pvxxB1C2", 0);
    ASSERT_GE(c2, 0);
    uint32_t slot = 0;
    PV_TSINFO info{1, &slot};
    ASSERT_EQ(pv_getxmitslot(c2, &info), 0);
    std::mutex lock;
    std::vector<uint8_t> recorded;
    Request record;
    record.op = Op::WaveRecord;
    record.a = 1;

    // Three frames of 800 distinct samples (none a silence code), played from a thread of their
    // own; the bus ticks here, each tick once the frame it is to take is queued.
    std::vector<uint8_t> played;
    // The values run from 0x10 to 0x6F and repeat every 96 samples. As 800 is not a multiple of
    // 96, the frames start at 0x10, 0x30 and 0x50, so lost or swapped frames change the sequence.
    for (int i = 0; i < 3 * 800; ++i)
        played.push_back(uint8_t(0x10 + i % 0x60));
    auto counting = std::make_shared<CountingTransport>(transport);
    client.installTransport(counting);
    const int p1 = pv_open("pvxxB1C1", 0), p2 = pv_open("pvxxB1C2", 0);
    ASSERT_EQ(pv_listen(p1, &info), 0);
    // Set before recording starts, so the first audio already finds its recorder. The lock guards
    // the buffer between the recorder and the checks below.
    client.setRecorder(p1, [&](std::span<const uint8_t> heard) {
        std::lock_guard guard(lock);
        recorded.insert(recorded.end(), heard.begin(), heard.end());
    });
    record.handle = p1;
    ASSERT_EQ(client.call(record).value, 0);
    std::atomic<int> answered{0};
    // Taken after the opens, the listen and the record request, so that what is counted from here
    // on is the play frames.
    const int sentBefore = counting->sent;
    std::thread player([&] {
        // play blocks until its frame is answered, so the next frame goes out after that. This is
        // why it cannot run on the thread that ticks the bus.
        for (int piece = 0; piece < 3; ++piece)
            if (client.play(p2, std::span(played).subspan(size_t(piece) * 800, 800)).value == 0)
                ++answered;
    });
    for (int piece = 0; piece < 3; ++piece) {
        // Ticking before the frame has been sent would put silence between two frames and break
        // the unbroken run looked for below.
        ASSERT_TRUE(tests::support::waitUntil([&] { return counting->sent >= sentBefore + piece + 1; }));
        // Stops ticking as soon as this frame is answered. The short wait after each tick lets the
        // answer reach the player thread; 20 ticks bound the loop if none comes.
        for (int t = 0; t < 20 && answered <= piece; ++t) {
            ticks(1);
            (void)tests::support::waitUntil([&] { return answered > piece; }, std::chrono::milliseconds(20));
        }
    }
    player.join();
    c2 = p2;
    ASSERT_EQ(answered.load(), 3);
    // The last answer comes while a remainder is still to be played, so a few more ticks carry it
    // to the listener.
    ticks(12);
    {
        std::lock_guard guard(lock);
        // Looks for the whole 2400 samples in one piece; silence recorded before or after them
        // does no harm.
        const auto found = std::search(recorded.begin(), recorded.end(), played.begin(), played.end());
        EXPECT_NE(found, recorded.end()) << "the played audio did not come through whole";
    }

    // A play waiting for its answer ends with the handle's reset; stopped recording, nothing comes.
    Request reset;
    reset.op = Op::WaveReset;
    reset.handle = c2;
    const int sentNow = counting->sent;
    std::thread blocked([&] { (void)client.play(c2, std::span(played).subspan(0, 800)); });
    // The reset must find a play that is already waiting, so it is held back until the frame has
    // gone out. Without an answer through the reset, the join below would not return, as nothing
    // ticks any more.
    ASSERT_TRUE(tests::support::waitUntil([&] { return counting->sent > sentNow; }));
    ticks(1);
    (void)client.call(reset);
    blocked.join();
    record.a = 0;
    ASSERT_EQ(client.call(record).value, 0);
    const int c1 = p1;
    size_t before = 0;
    {
        std::lock_guard guard(lock);
        before = recorded.size();
    }
    ticks(5);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(recorded.size(), before);
    }
    // A board device has no audio; offline, a play is refused.
    const int board = pv_open("pvxxB1", 0);
    EXPECT_EQ(client.play(board, std::span(played).subspan(0, 80)).error, uint32_t(PVERR_BADDEV));
    host->setForcedOnline(false);
    EXPECT_EQ(client.play(c2, std::span(played).subspan(0, 80)).error, uint32_t(PVERR_OFFLINE));
    // The recorder refers to locals of this test, so it is removed before they go out of scope.
    client.setRecorder(c1, {});
}

// What a process may hold: 4096 handles (the next open is refused busy), 1024 events queued on a
// handle (the oldest go, counted); a dial without PV_ASYNC returns once its digits are played.
TEST_F(VoiceLibrary, TheLimitsOfAProcessAndASynchronousDial)
{
    std::vector<int> handles;
    for (int i = 0; i < sim::voicebus::kMaxHandlesPerSession; ++i) {
        const int h = pv_open("pvxxB1C1", 0);
        // Handles are given out from 0 upwards, and the many opens of one channel each count
        // against the limit.
        ASSERT_EQ(h, i);
        handles.push_back(h);
    }
    EXPECT_EQ(pv_open("pvxxB1C2", 0), -1);
    EXPECT_EQ(ATKQ_LASTERR(-1), PVERR_BUSY);
    for (int h : handles) {
        // Handle 0 stays open for the rest of the test.
        if (h > 0) {
            ASSERT_EQ(pv_close(h), 0);
        }
    }

    const int dev = handles[0];
    const uint8_t datum[4] = {1, 0, 0, 0};
    // Types 1000 to 1005 are pushed out by the six events beyond the limit, which leaves 1006 at
    // the front.
    for (size_t i = 0; i < platform::voice::kQueuedEvents + 6; ++i)
        ASSERT_EQ(kq_putevt(dev, int(1000 + i), sizeof datum, datum, 0), 0);
    const auto queued = drain(dev);
    ASSERT_EQ(queued.size(), platform::voice::kQueuedEvents);
    EXPECT_EQ(queued.front().type, 1006); // the six oldest went
    EXPECT_EQ(platform::voice::VoiceClient::instance().dropped(dev), 6u);

    std::atomic<bool> returned{false};
    // Starts at -2, which is neither success (0) nor failure (-1), so a dial that never returned
    // cannot pass for either.
    std::atomic<int> result{-2};
    // The call blocks until the digit is played, and this thread has to keep the bus ticking
    // meanwhile.
    std::thread dialer([&] {
        result = pv_dial(dev, "1", nullptr, 0);
        returned = true;
    });
    int ticked = 0;
    // Each tick is followed by a pause of up to 2 ms for the dialer to return, so the count does
    // not run far past the real end; 200 ticks bound the loop.
    for (; ticked < 200 && !returned; ++ticked) {
        host->tick();
        (void)tests::support::waitUntil([&] { return returned.load(); }, std::chrono::milliseconds(2));
    }
    dialer.join();
    EXPECT_EQ(result.load(), 0);
    // The digit (10 units) was played before the answer came.
    EXPECT_GE(ticked, 10);
    // A synchronous dial queues its completion event all the same.
    bool played = false;
    for (const Taken& t : drain(dev))
        played = played || t.type == PVEV_DIGITS;
    EXPECT_TRUE(played);
}
