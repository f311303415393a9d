// The generic line's call features over the fake hsk and the generic set, on the test clock: the
// validate-and-queue entries, the make-call, dial, answer and drop machines with the set's seize
// and release, and set call parameters. The line's channel is not started: the test plays the
// channel thread (the pump, the lamps the set lights, dial tone, dial completion).

#include <cstring>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineEvents.h"
#include "tsp/provider/line/MessageWaiting.h"
#include "tsp/provider/line/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

// The generic set's first two call appearances (address "100").
constexpr int kCA1 = 17;
constexpr int kCA2 = 18;
// Both bounds are inclusive: MakeCallRefusals lights 17 through 26, ten lamps in all, so that no
// appearance is left for a new call.
constexpr DWORD kFirstAppearance = 17, kLastAppearance = 26;

// Builds an opaque call handle from a small number, for example 1 gives 0x5501. Nothing
// dereferences it here; it serves as an identity that states() compares with the events, so two
// calls alive in one test need different numbers.
HTAPICALL tapiCall(uintptr_t n)
{
    return reinterpret_cast<HTAPICALL>(uintptr_t{0x5500} + n);
}

// Builds a channel event from its code and up to three values, with the remaining fields zero. The
// tests hand it straight to the line's event entries, as the channel thread would.
ChannelRecord rec(uint32_t code, uint32_t v1 = 0, uint32_t v2 = 0, uint32_t v3 = 0)
{
    return ChannelRecord{code, v1, v2, v3, 0, 0, 0};
}

// Base fixture of the feature tests. The derived fixtures change its set-up through withChannel()
// and dspKind(); both are read in SetUp() and not in a constructor, so the overrides are already
// in force.
class FeaturesTest : public LineTest {
protected:
    void SetUp() override
    {
        LineTest::SetUp();
        // By default the DSP kind without voice boards: no call-progress wait after a dial.
        resetFake(dspKind());
        startProvider();
        // The test clock needs its sleeper in place before a test moves time; otherwise an advance
        // could come before the sleep that it is meant to end.
        ASSERT_TRUE(clock->waitForSleepers(1));
        if (withChannel()) {
            ASSERT_EQ(open(), 0);
        } else {
            HDRVLINE handle = nullptr;
            // The qualified name bypasses virtual dispatch and runs the base class's open alone.
            // TAPI's event callback is registered that way while the line's own open, with its
            // channel, stays out of the test.
            ASSERT_EQ(line().CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        }
        line().SetDefaultMediaDetection(LINEMEDIAMODE_INTERACTIVEVOICE);
        // The carrier has to be up before any test begins, because without it the make call,
        // answer and drop entries refuse with LINEERR_INVALLINESTATE. The two clears that follow
        // discard what the set-up itself recorded, so counts and event lists start empty.
        carrier(true);
        tapi.clear();
        fake().clearCalls();
    }

    void TearDown() override
    {
        // Closes just what SetUp() opened through the line's own open, and does so before the base
        // fixture is taken down.
        if (withChannel())
            line().TSP_lineClose();
        LineTest::TearDown();
    }
    // Without its channel a dial is done as soon as it is sent; with it the dial is pending until
    // the fake's completion is delivered, and the channel thread runs the pump as well.
    virtual bool withChannel() const { return false; }
    // The DSP kind that the fake reports. It decides whether a make call waits for call progress
    // after its last dial, as FeaturesVoiceBoardTest shows with another kind.
    virtual uint32_t dspKind() const { return TSDI_DSP_NORTEL; }

    void carrier(bool on) { line().callControlEvent(rec(TSDI_CARRIER_LINE, on ? 1 : 0), 1); }
    void pump(int passes = 1)
    {
        // One pass moves a request on by a limited amount, so the tests pass the number of passes
        // a stage needs. Nothing else moves the requests when the channel is closed, which lets a
        // test stop between two stages.
        for (int i = 0; i < passes; ++i)
            line().PumpAndCollect();
    }
    // Moves the clock and nothing more. Without the channel thread an expired wait is noticed on
    // the next pass, so an advance is followed by pump().
    void advance(int64_t ms) { clock->advanceMs(ms); }
    // Writes the lamp into the virtual phone directly, in place of the set. The seize, answer and
    // drop machines wait on these lamps, so the lamp change is what lets them finish.
    void lamp(int button, DWORD mode) { line().GetVPhone()->SetLampMode(static_cast<DWORD>(button), mode, 0); }
    void setState(CTSPCall* call, DWORD state, DWORD mode = 0)
    {
        // The state changes under the line's mutex because in the channel tests another thread
        // runs the pump over the same calls.
        std::lock_guard lock(line().Mutex());
        call->SetState(state, mode);
    }
    void dialComplete() { line().callControlEvent(rec(TSDI_DIAL_COMPLETE), 0); }

    CCall* addCall(DWORD state, DWORD origin, int button = kCA1, bool select = true)
    {
        // Puts a call on the line directly in the wanted state, without any request. The object is
        // handed over by AddCall() and no test deletes it; RemoveCall() takes it off again. With
        // select left true the call is also the selected one, which makes a later make call fail
        // with LINEERR_INUSE.
        auto* call = new CCall(&line(), tapiCall(++m_calls), line().GetButtonAddressID(button), button);
        line().AddCall(call);
        call->SetOrigin(origin);
        call->SetState(state, 0);
        if (select)
            line().SetSelectedCall(call);
        return call;
    }

    LONG makeCall(const char16_t* digits, CCall** out = nullptr, const LINECALLPARAMS* params = nullptr,
                  DRV_REQUESTID id = 7)
    {
        HDRVCALL hd = nullptr;
        // Returns what the entry returns: the request id when the call is queued, 7 by default, or
        // a negative LINEERR code when it is refused. The handle number goes up even for a refused
        // call, so a later call cannot be mistaken for it in the events.
        const LONG result = line().TSP_lineMakeCall(id, tapiCall(++m_calls), &hd, digits, 0,
                                                    const_cast<LINECALLPARAMS*>(params));
        // The handle is the driver's own call object, so the cast gives the test the CCall itself.
        // The caller's pointer is written on a refusal too.
        if (out)
            *out = reinterpret_cast<CCall*>(hd);
        return result;
    }

    // The make call up to its seize: the key pressed, the appearance lit steady, LINE_REPLY 0.
    void seize(int button = kCA1)
    {
        pump();
        // The count runs from the fake's last clear. A test that seizes more than once has to call
        // clearCalls() between rounds, or the second round would see two presses and fail here.
        ASSERT_EQ(fake().count("TSDI_PressButton"), 1u);
        // The steady lamp is the set's confirmation that the appearance was taken. Without it the
        // request keeps waiting and ends with LINEERR_OPERATIONFAILED, as in the "appearance never
        // lit" case.
        lamp(button, PHONELAMPMODE_STEADY);
        pump();
    }

    std::vector<LONG> replies(DRV_REQUESTID id = 7) const
    {
        // Collects the results of all completions with this id, in order. Comparing the whole list
        // catches a missing reply as well as a second one: {0} means exactly one success.
        std::vector<LONG> out;
        for (const auto& c : tapi.completions())
            if (c.id == id)
                out.push_back(c.result);
        return out;
    }
    // The states TAPI saw, a state posted again right after itself counted once (the framework
    // posts the call's state again when its request ends).
    std::vector<DWORD> states(const CTSPCall* call) const
    {
        // Only neighbours are merged: DIALTONE, DIALTONE, DIALING becomes two entries, while a
        // state that comes back after another one is listed again. Events of other calls are left
        // out by their TAPI handle.
        std::vector<DWORD> out;
        for (const auto& e : tapi.events(LINE_CALLSTATE))
            if (e.htCall == call->GetTapiCall() && (out.empty() || out.back() != e.p1))
                out.push_back(static_cast<DWORD>(e.p1));
        return out;
    }
    // The last state TAPI saw of the call, 0 for none.
    DWORD lastState(const CTSPCall* call) const
    {
        const auto seen = states(call);
        return seen.empty() ? 0 : seen.back();
    }
    std::vector<std::string> dials() const
    {
        // One entry for each dial sent to the fake, so a destination dialled in stages shows up as
        // several strings, for example "9" and "555".
        std::vector<std::string> out;
        for (const auto& c : fake().calls("TSDI_Dial"))
            out.push_back(c.text);
        return out;
    }
    // The request at the head of the queue, still owned by the line. It can be null once the queue
    // has drained, and in the channel tests the other thread may finish it, so a polling test
    // reads it under the mutex.
    CAsyncRequest* request() const { return line().GetRequestAt(0); }

    // Raised before use, so the first call of a test gets handle number 1. Tests that name handles
    // themselves use numbers from 50 up to stay clear of it.
    uintptr_t m_calls = 0;
};

// --- Make call -------------------------------------------------------------------------------

TEST_F(FeaturesTest, MakeCallWaitsForDialToneThenDials)
{
    // "W" asks for a dial tone before the digits that follow and is not dialled itself. The
    // request therefore runs through key press, lamp, reply 0, wait for the tone, dial of "123",
    // and completion.
    CCall* call = nullptr;
    ASSERT_EQ(makeCall(u"W123", &call), 7);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(line().GetSelectedCall(), call);
    seize();
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    // The wait is the default 3000 ms: just before it runs out nothing is dialled.
    advance(2999);
    pump();
    EXPECT_TRUE(dials().empty());
    setState(call, LINECALLSTATE_DIALTONE);
    pump(2);
    EXPECT_EQ(dials(), (std::vector<std::string>{"123"}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_DIALING);
    dialComplete();
    pump(2);
    EXPECT_EQ(line().GetRequestCount(), 0u);
    EXPECT_EQ(states(call), (std::vector<DWORD>{LINECALLSTATE_UNKNOWN, LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING,
                                                LINECALLSTATE_PROCEEDING}));
    // Still a single reply: TAPI got its 0 at the seize, and the end of the dial must not answer
    // the same request again.
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetDialedDigits(), u"123");
}

TEST_F(FeaturesTest, MakeCallWithoutDialToneBeforeAWaitIsACollision)
{
    // A leading "W" with no tone for the full 3000 ms is taken to mean that an incoming call got
    // the appearance first. One millisecond less and the request would still be waiting, as the
    // test above shows.
    CCall* call = nullptr;
    ASSERT_EQ(makeCall(u"W123", &call), 7);
    seize();
    advance(3000);
    pump();
    EXPECT_TRUE(logged("CLineD\tevice::processMakeCall - Collision!!!!"));
    EXPECT_EQ(line().GetRequestCount(), 0u);
    // The 0 went out at the seize, so the failure can no longer be told through the reply. TAPI
    // learns of it from the outgoing call going idle and from the new call.
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    // The call that took the set is announced, selected and connected on the same appearance.
    ASSERT_EQ(tapi.events(LINE_NEWCALL).size(), 1u);
    CTSPCall* inbound = line().GetSelectedCall();
    ASSERT_NE(inbound, nullptr);
    // The incoming call has to be a new object. The outgoing one keeps its own identity and ends
    // idle, while the newcomer takes over its appearance and the selection.
    ASSERT_NE(inbound, call);
    EXPECT_EQ(inbound->GetButtonID(), kCA1);
    EXPECT_EQ(inbound->GetOrigin(), LINECALLORIGIN_INBOUND);
    EXPECT_EQ(inbound->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_TRUE(dials().empty());
}

TEST_F(FeaturesTest, BusyHeardWhileDiallingIsPlayedWhenTheRequestEnds)
{
    // A busy tone heard before the dial is complete must not cut the request short. It is kept as
    // a pending error tone, the call stays in DIALING, and the tone is applied after PROCEEDING
    // has been posted.
    CCall* call = nullptr;
    ASSERT_EQ(makeCall(u"5550000", &call), 7);
    seize();
    setState(call, LINECALLSTATE_DIALTONE);
    pump(2);
    ASSERT_EQ(dials().size(), 1u);
    line().dspEvent(rec(TSDI_CALLP_BUSY), 1);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_DIALING);
    EXPECT_EQ(line().GetPendingErrorTone(), line::kErrorToneBusy);
    dialComplete();
    pump(2);
    const auto seen = states(call);
    // Guards the index below: with fewer than two states the unsigned subtraction would wrap
    // around.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], LINECALLSTATE_PROCEEDING);
    EXPECT_EQ(seen.back(), LINECALLSTATE_BUSY);
    // Playing the tone also clears it, so it cannot be applied a second time to a later call.
    EXPECT_EQ(line().GetPendingErrorTone(), line::kErrorToneNone);
}

TEST_F(FeaturesTest, MakeCallRefusals)
{
    // A call already selected.
    CCall* busy = addCall(LINECALLSTATE_CONNECTED, LINECALLORIGIN_INBOUND);
    // The refusal comes from the selected call alone; the request queue is still empty at this
    // point.
    EXPECT_EQ(makeCall(u"4001"), LINEERR_INUSE);
    EXPECT_TRUE(logged("err in use DestAddress=[4001]"));
    // The selection is dropped before the call is removed, so that the line does not go on
    // pointing at a call it no longer has.
    line().SetSelectedCall(nullptr);
    line().RemoveCall(busy);
    // Nothing dialable in the destination: the new call goes again.
    EXPECT_EQ(makeCall(u"x-y"), LINEERR_INVALDIGITS);
    EXPECT_TRUE(logged("Error - All digits stripped"));
    // The entry had already created its call when the digits turned out empty. A count of 0 and no
    // selection show that both were undone.
    EXPECT_EQ(line().GetNumCalls(), 0u);
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    // No free appearance.
    for (DWORD b = kFirstAppearance; b <= kLastAppearance; ++b)
        lamp(static_cast<int>(b), PHONELAMPMODE_STEADY);
    EXPECT_EQ(makeCall(u"4001"), LINEERR_CALLUNAVAIL);
    for (DWORD b = kFirstAppearance; b <= kLastAppearance; ++b)
        lamp(static_cast<int>(b), PHONELAMPMODE_OFF);
    // An exclusive request at work refuses the queue.
    CCall* ringing = addCall(LINECALLSTATE_OFFERING, LINECALLORIGIN_INBOUND, kCA2, false);
    // The answer is queued but no pass is run, so it stays at work. The ringing call is
    // deliberately not selected: the refusal that follows then comes from the queue and not from
    // the check for a selected call.
    ASSERT_EQ(line().TSP_lineAnswer(3, ringing, nullptr, 0), 3);
    EXPECT_EQ(makeCall(u"4001"), LINEERR_INUSE);
    EXPECT_TRUE(logged("Error - can't add async object to list"));
    // The one call left is the ringing one, so the refused make call left nothing behind.
    EXPECT_EQ(line().GetNumCalls(), 1u);
    // Out of service.
    carrier(false);
    EXPECT_EQ(makeCall(u"4001"), LINEERR_INVALLINESTATE);
}

TEST_F(FeaturesTest, MakeCallKeepsItsOwnCopyOfTheCallParameters)
{
    struct Case {
        const char* name;
        DWORD bearer, media, addressMode, addressID;
        // Either the request id 7, meaning the call was queued, or the error that the entry
        // returns before anything is queued.
        LONG expected;
    };
    // Each refused row sets a single field and leaves the others 0, so the error can be traced to
    // that field. A 0 stands for the line's default, as the first row shows.
    const Case cases[] = {
        {"defaults", 0, 0, 0, 0, 7},
        {"voice", LINEBEARERMODE_VOICE, LINEMEDIAMODE_AUTOMATEDVOICE, LINEADDRESSMODE_ADDRESSID, 0, 7},
        {"bearer the line lacks", 2, 0, 0, 0, LINEERR_BEARERMODEUNAVAIL},
        {"two media modes", 0, LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE, 0, 0,
         LINEERR_INVALMEDIAMODE},
        {"media the line lacks", 0, 0x100, 0, 0, LINEERR_INVALMEDIAMODE},
        {"dialable address mode", 0, 0, LINEADDRESSMODE_DIALABLEADDR, 0, LINEERR_INVALADDRESSMODE},
        {"address past the line's", 0, 0, 0, 5, LINEERR_INVALADDRESSID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 64-bit elements give the block the alignment the structure needs. The division drops
        // at most 7 bytes and the four extra words add 32, so the storage is at least 25 bytes
        // longer than the fixed part.
        std::vector<uint64_t> storage(sizeof(LINECALLPARAMS) / 8 + 4, 0);
        auto* params = reinterpret_cast<LINECALLPARAMS*>(storage.data());
        params->dwTotalSize = sizeof(LINECALLPARAMS);
        params->dwBearerMode = c.bearer;
        params->dwMediaMode = c.media;
        params->dwAddressMode = c.addressMode;
        params->dwAddressID = c.addressID;
        // Chosen to differ from the default of 3000 ms, so the step time-out checked below can
        // only be right if the caller's value was taken over.
        params->DialParams.dwWaitForDialtone = 5000;
        CCall* call = nullptr;
        ASSERT_EQ(makeCall(u"W1", &call, params), c.expected);
        // A refused entry leaves no request and no call behind, so these rows need none of the
        // clean-up at the end of the loop.
        if (c.expected != 7)
            continue;
        // TAPI's block is not read after the entry: the wait is the copy's.
        std::memset(storage.data(), 0xFF, storage.size() * 8);
        seize();
        EXPECT_EQ(request()->GetStepTimeout(), 5000u);
        EXPECT_EQ(call->GetCallInfo().DialParams.dwWaitForDialtone, 5000u);
        // A media mode of 0 ends up as interactive voice; a mode that was given is kept as it is.
        EXPECT_EQ(call->GetMediaMode(), c.media ? c.media : LINEMEDIAMODE_INTERACTIVEVOICE);
        setState(call, LINECALLSTATE_DIALTONE);
        pump(2);
        dialComplete();
        pump(2);
        EXPECT_TRUE(logged("CLineDevice::processMakeCall - Restoring default call parms"));
        EXPECT_EQ(line().GetRequestCount(), 0u);
        {
            std::lock_guard lock(line().Mutex());
            call->IdleIt();
        }
        // The rest of the round puts the line back for the next one: no selected call, which would
        // refuse it, the first appearance free again, and no recorded key press, since seize()
        // expects exactly one.
        line().SetSelectedCall(nullptr);
        line().RemoveCall(call);
        lamp(kCA1, PHONELAMPMODE_OFF);
        fake().clearCalls();
    }
    // A block shorter than the fixed part: what lies past its size reads as 0 (the defaults).
    LINECALLPARAMS shortBlock{};
    // Eight bytes cover the total size and the bearer mode, while the media mode starts at offset
    // 16. The value 0x100 was refused in the table above; here the call is accepted because the
    // entry goes by the size the caller states.
    shortBlock.dwTotalSize = 8;
    shortBlock.dwMediaMode = 0x100; // past the 8 bytes: not read
    EXPECT_EQ(makeCall(u"1", nullptr, &shortBlock), 7);
}

TEST_F(FeaturesTest, MakeCallFailuresAndLostCarrier)
{
    struct Case {
        const char* name;
        bool pressFails;
        bool lit;
        LONG reply;
    };
    const Case cases[] = {
        {"key press refused", true, false, LINEERR_OPERATIONFAILED},
        {"appearance never lit", false, false, LINEERR_OPERATIONFAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tapi.clear();
        // With the refused press the request fails without needing a lamp. With the accepted press
        // the lamp stays dark, and the 4000 ms below use up the wait for it.
        fake().setResult("TSDI_PressButton", c.pressFails ? TSDI_FAILURE : TSDI_SUCCESS);
        CCall* call = nullptr;
        ASSERT_EQ(makeCall(u"4001", &call), 7);
        pump();
        advance(4000);
        pump();
        // Both failures come before the seize is confirmed, so TAPI has had no reply yet and the
        // error itself is the answer. After the seize the reply would already be 0, as in the
        // collision test.
        EXPECT_EQ(replies(), (std::vector<LONG>{c.reply}));
        EXPECT_EQ(line().GetRequestCount(), 0u);
        EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
        EXPECT_EQ(line().GetSelectedCall(), nullptr);
        line().RemoveCall(call);
    }
    // The fake keeps a set result until it is changed, so the press has to succeed again before
    // the carrier case.
    fake().setResult("TSDI_PressButton", TSDI_SUCCESS);

    // The carrier goes while the request runs: 0x8000002C at once, and the call's states reach
    // TAPI again afterwards.
    tapi.clear();
    CCall* call = nullptr;
    ASSERT_EQ(makeCall(u"4001", &call), 7);
    // This pass gets the request under way. The carrier is lost after it, so the loss is met by
    // the running request and not by the entry's own check.
    pump();
    carrier(false);
    pump();
    EXPECT_EQ(replies(), (std::vector<LONG>{LINEERR_INVALLINESTATE}));
    EXPECT_TRUE(logged("CLineDevice::processMakeCall - Lost Carrier"));
    EXPECT_EQ(line().GetRequestCount(), 0u);
    {
        std::lock_guard lock(line().Mutex());
        call->IdleIt();
    }
    EXPECT_EQ(lastState(call), LINECALLSTATE_IDLE);
}

TEST_F(FeaturesTest, ALaterStageWithoutDialToneDisconnectsTheCall)
{
    // Two stages: "9" is dialled after the first tone, then "W" demands another tone before "555".
    // Running out of time here is no collision, because the set has already dialled on this call.
    // The call is disconnected with the no-dial-tone mode and "555" is not sent.
    CCall* call = nullptr;
    ASSERT_EQ(makeCall(u"9W555", &call), 7);
    seize();
    setState(call, LINECALLSTATE_DIALTONE);
    pump(2);
    dialComplete();
    pump();
    advance(3000);
    pump();
    EXPECT_EQ(line().GetRequestCount(), 0u);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_DISCONNECTED);
    EXPECT_EQ(call->GetCallStateMode(), LINEDISCONNECTMODE_NODIALTONE);
    EXPECT_EQ(dials(), (std::vector<std::string>{"9"}));
}

// --- Dial --------------------------------------------------------------------------------------

TEST_F(FeaturesTest, DialOnAConnectedCall)
{
    CCall* call = addCall(LINECALLSTATE_CONNECTED, LINECALLORIGIN_OUTBOUND);
    // Both a destination without dialable digits and a null one are refused at the entry, so
    // neither uses up the queue and the valid dial below is accepted.
    EXPECT_EQ(line().TSP_lineDial(9, call, u"x", 0), LINEERR_INVALDIGITS);
    EXPECT_EQ(line().TSP_lineDial(9, call, nullptr, 0), LINEERR_INVALDIGITS);
    ASSERT_EQ(line().TSP_lineDial(9, call, u"123", 0), 9);
    EXPECT_EQ(line().TSP_lineDial(10, call, u"4", 0), LINEERR_INUSE);
    pump(2);
    EXPECT_EQ(dials(), (std::vector<std::string>{"123"}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_DIALING);
    // Unlike a make call, which replies at the seize, a dial holds its reply back until the digits
    // are out.
    EXPECT_TRUE(replies(9).empty());
    dialComplete();
    pump(2);
    EXPECT_EQ(replies(9), (std::vector<LONG>{0}));
    // The call was already connected, so it returns to CONNECTED after dialling and not to
    // PROCEEDING as a new call does.
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(line().GetRequestCount(), 0u);
}

// --- Answer and drop -------------------------------------------------------------------------

TEST_F(FeaturesTest, AnswerPressesTheRingingAppearance)
{
    // The call rings on the second appearance and is not selected, so the test shows that the
    // answer goes to the call's own button and that the selection comes from the answer.
    CCall* call = addCall(LINECALLSTATE_OFFERING, LINECALLORIGIN_INBOUND, kCA2, false);
    ASSERT_EQ(line().TSP_lineAnswer(3, call, nullptr, 0), 3);
    pump(2);
    ASSERT_EQ(fake().count("TSDI_PressButton"), 1u);
    EXPECT_EQ(fake().calls("TSDI_PressButton")[0].args.at(0), 0x8010u);
    // Pressing the key does not finish the answer. The lamp turning steady does, and the reply,
    // the selection and the connected state follow from it.
    lamp(kCA2, PHONELAMPMODE_STEADY);
    pump(2);
    EXPECT_EQ(replies(3), (std::vector<LONG>{0}));
    EXPECT_EQ(line().GetSelectedCall(), call);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(call->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
    EXPECT_EQ(lastState(call), LINECALLSTATE_CONNECTED);
}

TEST_F(FeaturesTest, AnswerAndDropEndings)
{
    struct Case {
        const char* name;
        bool drop;
        int event; // 0 time-out, 1 the call idles, 2 the carrier goes
        LONG reply;
    };
    const Case cases[] = {
        {"answer timed out", false, 0, LINEERR_OPERATIONFAILED},
        {"answer of a call that idles", false, 1, LINEERR_CALLUNAVAIL},
        {"answer under carrier loss", false, 2, LINEERR_INVALLINESTATE},
        {"drop timed out", true, 0, LINEERR_OPERATIONFAILED},
        {"drop under carrier loss", true, 2, LINEERR_INVALLINESTATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tapi.clear();
        // The starting point has to suit the request: a drop works on the connected, selected call
        // with a steady lamp, an answer on an offering, unselected call with a flashing one.
        CCall* call = c.drop ? addCall(LINECALLSTATE_CONNECTED, LINECALLORIGIN_INBOUND)
                             : addCall(LINECALLSTATE_OFFERING, LINECALLORIGIN_INBOUND, kCA1, false);
        lamp(kCA1, c.drop ? PHONELAMPMODE_STEADY : PHONELAMPMODE_FLASH);
        const LONG id = c.drop ? line().TSP_lineDrop(4, call, nullptr, 0) : line().TSP_lineAnswer(4, call, nullptr, 0);
        ASSERT_EQ(id, 4);
        // These passes bring the request to its wait for the lamp, so the event that follows meets
        // a request at work.
        pump(2);
        if (c.event == 0)
            advance(4000);
        else if (c.event == 1) {
            std::lock_guard lock(line().Mutex());
            call->IdleIt();
        } else
            carrier(false);
        pump();
        EXPECT_EQ(replies(4), (std::vector<LONG>{c.reply}));
        EXPECT_EQ(line().GetRequestCount(), 0u);
        // However the request ended, the call must lose its pending mark.
        EXPECT_EQ(call->GetFlags() & CALLFLAG_REQUESTPENDING, 0u);
        if (c.event == 1) {
            EXPECT_EQ(lastState(call), LINECALLSTATE_IDLE);
        }
        // The carrier comes back before the next round because the entries refuse without it. The
        // selection, the call and the lamp are reset for the same reason.
        carrier(true);
        line().SetSelectedCall(nullptr);
        line().RemoveCall(call);
        lamp(kCA1, PHONELAMPMODE_OFF);
    }
    // Under carrier loss the entries refuse at once.
    CCall* call = addCall(LINECALLSTATE_OFFERING, LINECALLORIGIN_INBOUND, kCA1, false);
    carrier(false);
    EXPECT_EQ(line().TSP_lineAnswer(5, call, nullptr, 0), LINEERR_INVALLINESTATE);
    EXPECT_EQ(line().TSP_lineDrop(5, call, nullptr, 0), LINEERR_INVALLINESTATE);
}

TEST_F(FeaturesTest, DropGoesOnHookAndWaitsForTheLamp)
{
    CCall* call = addCall(LINECALLSTATE_CONNECTED, LINECALLORIGIN_INBOUND);
    lamp(kCA1, PHONELAMPMODE_STEADY);
    ASSERT_EQ(line().TSP_lineDrop(4, call, nullptr, 0), 4);
    pump(2);
    ASSERT_EQ(fake().count("TSDI_SetHookState"), 1u);
    EXPECT_EQ(fake().calls("TSDI_SetHookState")[0].args.at(0), TSDI_ONHOOK);
    // Going on hook is only the first half. The reply waits until the set confirms the release by
    // switching the lamp off.
    EXPECT_TRUE(replies(4).empty());
    lamp(kCA1, PHONELAMPMODE_OFF);
    pump(2);
    EXPECT_EQ(replies(4), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    EXPECT_EQ(lastState(call), LINECALLSTATE_IDLE);
}

TEST_F(FeaturesTest, DropOfAnOfferingCallDisconnectsItAtOnce)
{
    CCall* call = addCall(LINECALLSTATE_OFFERING, LINECALLORIGIN_INBOUND, kCA1, false);
    lamp(kCA1, PHONELAMPMODE_FLASH);
    ASSERT_EQ(line().TSP_lineDrop(4, call, nullptr, 0), 4);
    pump();
    EXPECT_EQ(replies(4), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_DISCONNECTED);
    // The ringing call was never picked up on the set, so there is no hook to release. The drop
    // finishes in one pass with the call DISCONNECTED, not IDLE as after a drop that waits for the
    // lamp.
    EXPECT_EQ(fake().count("TSDI_SetHookState"), 0u);
    EXPECT_TRUE(logged("processDrop disconnected offering call"));
}

// --- The transfer, conference, hold and unhold entries -----------------------------------------

// The generic set with the line's own checks for the features the PBX classes carry out, so their
// entries queue; the line's workers then answer OPERATIONUNAVAIL.
class FeatureSetLine : public tests::support::GenericSetLine {
public:
    using GenericSetLine::GenericSetLine;
    // The qualified name picks the line class's own check and passes over the generic set's
    // refusal. Called without it, the function would call itself without end. The overrides below
    // work the same way.
    LONG CanCallHold(CTSPCall* call) override { return CLineDevice::CanCallHold(call); }
    LONG CanCallUnhold(CTSPCall* call) override { return CLineDevice::CanCallUnhold(call); }
    LONG CanCallBlindTransfer(CTSPCall* call) override { return CLineDevice::CanCallBlindTransfer(call); }
    LONG CanCallSetupTransfer(CTSPCall* call) override { return CLineDevice::CanCallSetupTransfer(call); }
    LONG CanCallCompleteTransfer(CTSPCall* call) override { return CLineDevice::CanCallCompleteTransfer(call); }
    LONG CanCallSetupConference(CTSPCall* call) override { return CLineDevice::CanCallSetupConference(call); }
    LONG CanCallPrepareAddToConference(CTSPCall* call) override
    {
        return CLineDevice::CanCallPrepareAddToConference(call);
    }
    LONG CanCallAddToConference(CTSPCall* call) override { return CLineDevice::CanCallAddToConference(call); }
};

// Runs the feature entries on a second line whose checks let them through. The inherited helpers
// such as pump() and addCall() still work on the first line, so these tests drive the second one
// themselves.
class FeatureEntriesTest : public FeaturesTest {
protected:
    void SetUp() override
    {
        FeaturesTest::SetUp();
        // A second line on channel 1, never opened on its channel: TAPI's callback only.
        set = std::make_unique<FeatureSetLine>(&channel(1), u"feature set", std::make_unique<VPhone>());
        set->SetSwitchType(u"Lucent Definity G3 Series", u"7434D");
        set->Init(u"Lucent Definity G3 Series", u"7434D");
        HDRVLINE handle = nullptr;
        // The base class's open again, so the line can post events to TAPI without its channel
        // being started.
        ASSERT_EQ(set->CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        set->callControlEvent(rec(TSDI_CARRIER_LINE, 1), 1);
    }
    void TearDown() override
    {
        // The second line was built on a channel of the base fixture, so it has to go before that
        // fixture is torn down.
        set.reset();
        FeaturesTest::TearDown();
    }
    CCall* call(DWORD state, int button, bool selected)
    {
        // The counterpart of addCall() for the second line. It shares the handle counter, so calls
        // on the two lines cannot get the same TAPI handle from it.
        auto* c = new CCall(set.get(), tapiCall(++m_calls), set->GetButtonAddressID(button), button);
        set->AddCall(c);
        c->SetState(state, 0);
        if (selected)
            set->SetSelectedCall(c);
        return c;
    }
    static bool pending(const CTSPCall* c) { return (c->GetFlags() & CALLFLAG_REQUESTPENDING) != 0; }

    std::unique_ptr<FeatureSetLine> set;
};

TEST_F(FeatureEntriesTest, TransferEntries)
{
    CCall* active = call(LINECALLSTATE_CONNECTED, kCA1, true);
    const LONG transferButton = set->FindButtonByFunction(line::kButtonFunctionTransfer);
    // The button number is compared as a DWORD further down, so a negative "not found" has to be
    // ruled out first.
    ASSERT_GE(transferButton, 0);

    // Blind transfer: the destination filtered; none left is no address.
    EXPECT_EQ(set->TSP_lineBlindTransfer(30, active, u"-", 0), LINEERR_INVALADDRESS);
    EXPECT_EQ(set->TSP_lineBlindTransfer(30, active, nullptr, 0), LINEERR_INVALADDRESS);
    ASSERT_EQ(set->TSP_lineBlindTransfer(30, active, u"4-00-2", 0), 30);
    {
        // The queued request and its record belong to the line, so they are read under its mutex
        // and before the pass that ends the request.
        std::lock_guard lock(set->Mutex());
        auto* record = set->GetRequestAt(0)->GetParamsAs<CTransferParams>();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->digits, u"4002");
        EXPECT_EQ(record->transferButton, static_cast<DWORD>(transferButton));
    }
    // An exclusive request runs: the next feature is refused.
    EXPECT_EQ(set->TSP_lineHold(31, active), LINEERR_INUSE);
    set->PumpAndCollect();
    EXPECT_EQ(replies(30), (std::vector<LONG>{LINEERR_OPERATIONUNAVAIL}));

    // Setup transfer: a consultation call, returned, outbound, waiting on its request; the
    // line's worker takes it away again.
    HDRVCALL hdConsult = nullptr;
    // The consultation call's handle is filled in before the entry returns, while the request
    // itself still waits for a pass.
    ASSERT_EQ(set->TSP_lineSetupTransfer(32, active, tapiCall(50), &hdConsult, nullptr), 32);
    auto* consult = reinterpret_cast<CCall*>(hdConsult);
    ASSERT_NE(consult, nullptr);
    EXPECT_TRUE(set->HasCall(consult));
    EXPECT_EQ(consult->GetOrigin(), LINECALLORIGIN_OUTBOUND);
    // No appearance has been chosen yet: the call gets -1 in place of a button number.
    EXPECT_EQ(consult->GetButtonID(), -1);
    EXPECT_TRUE(pending(consult));
    set->PumpAndCollect();
    EXPECT_EQ(replies(32), (std::vector<LONG>{LINEERR_OPERATIONUNAVAIL}));
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_FALSE(pending(consult));

    // Complete transfer: the held call and the selected consultation call.
    CCall* held = call(LINECALLSTATE_ONHOLDPENDTRANSFER, kCA2, false);
    struct Case {
        const char* name;
        CCall* first;
        CCall* second;
        DWORD mode;
        LONG expected;
    };
    // The refused rows come first on purpose. Once the last row has queued its exclusive request,
    // a further entry would be refused with LINEERR_INUSE, whatever its arguments.
    const Case cases[] = {
        {"the first call is not held for transfer", active, active, LINETRANSFERMODE_TRANSFER, LINEERR_INVALCALLSTATE},
        {"conference mode", held, active, LINETRANSFERMODE_CONFERENCE, LINEERR_INVALTRANSFERMODE},
        {"no consultation call", held, nullptr, LINETRANSFERMODE_TRANSFER, LINEERR_INVALCALLHANDLE},
        {"queued", held, active, LINETRANSFERMODE_TRANSFER, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set->TSP_lineCompleteTransfer(33, c.first, c.second, nullptr, nullptr, c.mode), c.expected);
    }
    // A completed transfer concerns two calls, so the entry marks both as pending and the end of
    // the request has to clear both marks.
    EXPECT_TRUE(pending(held));
    EXPECT_TRUE(pending(active));
    set->PumpAndCollect();
    EXPECT_EQ(replies(33), (std::vector<LONG>{LINEERR_OPERATIONUNAVAIL}));
    EXPECT_FALSE(pending(held));
    EXPECT_FALSE(pending(active));
    // The failed request leaves the held call held for transfer, so the transfer could be
    // completed by a later attempt.
    EXPECT_EQ(held->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
}

TEST_F(FeatureEntriesTest, ConferenceHoldAndUnholdEntries)
{
    CCall* active = call(LINECALLSTATE_CONNECTED, kCA1, true);
    HDRVCALL hdConf = nullptr, hdConsult = nullptr;
    EXPECT_EQ(set->TSP_lineSetupConference(40, nullptr, tapiCall(60), &hdConf, tapiCall(61), &hdConsult, 3, nullptr),
              LINEERR_INVALCALLHANDLE);
    // A call-parameter block the line refuses: nothing is made.
    LINECALLPARAMS params{};
    params.dwTotalSize = sizeof(params);
    params.dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
    // The parameters are checked before the conference and consultation calls are created. The
    // count below therefore still shows just the active call.
    EXPECT_EQ(set->TSP_lineSetupConference(40, active, tapiCall(60), &hdConf, tapiCall(61), &hdConsult, 3, &params),
              LINEERR_INVALADDRESSMODE);
    EXPECT_EQ(set->GetNumCalls(), 1u);
    params.dwAddressMode = 0;
    params.dwMediaMode = LINEMEDIAMODE_AUTOMATEDVOICE;
    ASSERT_EQ(set->TSP_lineSetupConference(40, active, tapiCall(60), &hdConf, tapiCall(61), &hdConsult, 3, &params),
              40);
    auto* conference = reinterpret_cast<CCall*>(hdConf);
    auto* consult = reinterpret_cast<CCall*>(hdConsult);
    ASSERT_NE(conference, nullptr);
    ASSERT_NE(consult, nullptr);
    // Compared for equality, not tested bit by bit, so the origin must hold these two flags and no
    // others.
    EXPECT_EQ(consult->GetOrigin(), LINECALLORIGIN_OUTBOUND | LINECALLORIGIN_CONFERENCE);
    EXPECT_EQ(consult->GetMediaMode(), LINEMEDIAMODE_AUTOMATEDVOICE);
    EXPECT_TRUE(pending(conference));
    EXPECT_TRUE(pending(consult));
    {
        std::lock_guard lock(set->Mutex());
        auto* record = set->GetRequestAt(0)->GetParamsAs<CConferenceParams>();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->confCall, conference);
        EXPECT_EQ(record->consultCall, consult);
        EXPECT_EQ(record->conferenceButton, static_cast<DWORD>(set->FindButtonByFunction(line::kButtonFunctionConference)));
    }
    set->PumpAndCollect();
    EXPECT_EQ(replies(40), (std::vector<LONG>{LINEERR_OPERATIONUNAVAIL}));
    // Both calls were created by the entry for this request, so both are idled when it fails. The
    // active call stays, and the hold below uses it.
    EXPECT_EQ(conference->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_IDLE);

    // Hold, then unhold of the held call.
    ASSERT_EQ(set->TSP_lineHold(41, active), 41);
    set->PumpAndCollect();
    EXPECT_EQ(replies(41), (std::vector<LONG>{LINEERR_OPERATIONUNAVAIL}));
    // The hold ended without holding anything, so the call is still connected and an unhold has
    // nothing to act on.
    EXPECT_EQ(set->TSP_lineUnhold(42, active), LINEERR_INVALCALLSTATE);
    {
        std::lock_guard lock(set->Mutex());
        // The test puts the call on hold by hand, since the worker above does not. It also drops
        // the selection, because a held call is no longer the active one.
        active->SetState(LINECALLSTATE_ONHOLD, 0);
        set->SetSelectedCall(nullptr);
    }
    ASSERT_EQ(set->TSP_lineUnhold(42, active), 42);
    set->PumpAndCollect();
    EXPECT_EQ(replies(42), (std::vector<LONG>{LINEERR_OPERATIONUNAVAIL}));
    EXPECT_FALSE(pending(active));
}

// --- On voice boards: the call-progress wait after the dial ----------------------------------

class FeaturesVoiceBoardTest : public FeaturesTest {
protected:
    // With this kind the make call does not end at the dial's completion; it stays queued until
    // call progress stops or its own wait runs out.
    uint32_t dspKind() const override { return TSDI_DSP_CORVANE; }
};

TEST_F(FeaturesVoiceBoardTest, TheDialWaitsForTheCallProgressToSettle)
{
    struct Case {
        const char* name;
        bool progressEnds; // the DSP's call progress stops; else its 1000 ms run out
    };
    for (const Case& c : {Case{"progress ends", true}, Case{"progress wait runs out", false}}) {
        SCOPED_TRACE(c.name);
        tapi.clear();
        CCall* call = nullptr;
        ASSERT_EQ(makeCall(u"4001", &call), 7);
        seize();
        // Already set at this point, before any digit is dialled, so call progress is expected
        // from the start of the call.
        EXPECT_TRUE(call->IsProgressPending());
        setState(call, LINECALLSTATE_DIALTONE);
        pump(3); // dial, then its completion (no channel: at once)
        EXPECT_EQ(line().GetRequestCount(), 1u);
        EXPECT_EQ(request()->GetStepTimeout(), 1000u);
        // A further pass without any event or time passing must not end the wait; that takes one
        // of the two events below.
        pump();
        EXPECT_EQ(line().GetRequestCount(), 1u);
        if (c.progressEnds)
            line().dspEvent(rec(TSDI_CALLP_TERMINATED, lineevents::kDataStopped), 1); // call progress stopped
        else
            advance(1000);
        pump(3);
        EXPECT_EQ(line().GetRequestCount(), 0u);
        EXPECT_FALSE(call->IsProgressPending());
        // The wait bounds the request and does not judge the call: whether progress ended or time
        // ran out, the call ends in PROCEEDING.
        EXPECT_EQ(lastState(call), LINECALLSTATE_PROCEEDING);
        {
            std::lock_guard lock(line().Mutex());
            call->IdleIt();
        }
        line().RemoveCall(call);
        lamp(kCA1, PHONELAMPMODE_OFF);
        fake().clearCalls();
    }
}

// --- With the line's channel: dials that stay pending ------------------------------------------

class FeaturesChannelTest : public FeaturesTest {
protected:
    // Starts the channel, so a second thread runs passes alongside the test's own. The checks that
    // depend on that thread's progress poll with eventually().
    bool withChannel() const override { return true; }
    bool finished() const
    {
        return eventually([&] { return line().GetRequestCount() == 0; });
    }
    void deliverDial()
    {
        // Two waits with the delivery between them: first the dial has to have reached the fake,
        // or there would be no answer to deliver, and then the line has to have taken the
        // completion in, so that the caller's next pass finds it.
        ASSERT_TRUE(eventually([&] { return fake().pendingAnswers(0) > 0; }));
        fake().deliverAnswers(0);
        ASSERT_TRUE(eventually([&] { return line().IsDialComplete(); }));
    }
};

TEST_F(FeaturesChannelTest, MakeCallDialsEachStageAfterItsDialTone)
{
    CCall* call = nullptr;
    ASSERT_EQ(makeCall(u"9W555", &call), 7);
    seize();
    setState(call, LINECALLSTATE_DIALTONE);
    pump(2);
    EXPECT_EQ(dials(), (std::vector<std::string>{"9"}));
    EXPECT_TRUE(logged("CCall::CalculateDialTimeout() : there are 1 digits"));
    ASSERT_NE(request(), nullptr);
    // While digits are going out, the step is limited by the time-out calculated for them, not by
    // the 3000 ms of the dial-tone wait.
    EXPECT_EQ(request()->GetStepTimeout(), call->GetDialTimeout());
    deliverDial();
    pump();
    // The second stage waits for its own dial tone (the call's wait, 3000 ms).
    ASSERT_TRUE(eventually([&] {
        // The channel thread may finish or replace the request between two looks, so the null
        // check and the read are made under one lock.
        std::lock_guard lock(line().Mutex());
        return request() && request()->GetStepTimeout() == 3000u;
    }));
    // The second stage has not been sent yet: the tone that released "9" does not count for "555".
    EXPECT_EQ(dials().size(), 1u);
    setState(call, LINECALLSTATE_DIALTONE);
    pump(2);
    EXPECT_EQ(dials(), (std::vector<std::string>{"9", "555"}));
    EXPECT_TRUE(logged("CCall::CalculateDialTimeout() : there are 3 digits"));
    EXPECT_EQ(request()->GetStepTimeout(), call->GetDialTimeout());
    // The dial of a stage is bounded by its time-out: the request already told TAPI 0, the call
    // is given up.
    advance(call->GetDialTimeout());
    pump();
    ASSERT_TRUE(finished());
    EXPECT_EQ(replies(), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_TRUE(logged("CLineDevice::processMakeCall - Timed out!"));
    EXPECT_EQ(fake().calls("TSDI_SetHookState").size(), 1u); // the generic set's release of a failed call
}

TEST_F(FeaturesChannelTest, DialTimeOuts)
{
    struct Case {
        const char* name;
        const char16_t* digits;
        bool dialTimeout;
        std::vector<std::string> dialled;
    };
    const Case cases[] = {
        {"no dial tone for a wait", u"W5", false, {}},
        {"the dial never completes", u"5", true, {"5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tapi.clear();
        fake().clearCalls();
        CCall* call = addCall(LINECALLSTATE_CONNECTED, LINECALLORIGIN_OUTBOUND);
        ASSERT_EQ(line().TSP_lineDial(9, call, c.digits, 0), 9);
        pump(2);
        // The row with "W" runs out of its 3000 ms wait and sends nothing. The other row has sent
        // its digit, so it has to outlast the time-out calculated for that dial.
        advance(c.dialTimeout ? call->GetDialTimeout() : 3000);
        pump();
        ASSERT_TRUE(finished());
        // A dial has not replied at this point, so its time-out is reported as an error. The make
        // call above had already replied 0 and could only give up its call.
        EXPECT_EQ(replies(9), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
        EXPECT_EQ(dials(), c.dialled);
        if (c.dialTimeout)
            deliverDial();
        line().SetSelectedCall(nullptr);
        line().RemoveCall(call);
    }
}

// --- Accept, set call parameters, the PBX classes' features ---------------------------------

TEST_F(FeaturesTest, AcceptAndSetCallParams)
{
    CCall* call = addCall(LINECALLSTATE_OFFERING, LINECALLORIGIN_INBOUND, kCA1, false);
    ASSERT_EQ(line().TSP_lineAccept(2, call, nullptr, 0), 2);
    pump();
    EXPECT_EQ(replies(2), (std::vector<LONG>{0}));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_ACCEPTED);
    // The call is ACCEPTED by now and no longer OFFERING, so a second accept is refused at the
    // entry without a request.
    EXPECT_EQ(line().TSP_lineAccept(2, call, nullptr, 0), LINEERR_INVALCALLSTATE);

    struct Case {
        const char* name;
        DWORD state, bearer;
        LONG expected;
    };
    const Case cases[] = {
        {"bearer 0 is voice", LINECALLSTATE_CONNECTED, 0, 6},
        {"bearer the line lacks", LINECALLSTATE_CONNECTED, LINEBEARERMODE_DATA, LINEERR_BEARERMODEUNAVAIL},
        {"idle call", LINECALLSTATE_IDLE, 0, LINEERR_INVALCALLSTATE},
        {"disconnected call", LINECALLSTATE_DISCONNECTED, 0, LINEERR_INVALCALLSTATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tapi.clear();
        CCall* other = addCall(LINECALLSTATE_CONNECTED, LINECALLORIGIN_OUTBOUND, kCA2, false);
        // Cleared so that the voice mode found afterwards must come from the entry under test.
        other->SetBearerMode(0);
        setState(other, c.state);
        // In order: pause, speed, digit duration, wait for dial tone. Pause 1 and speed 20000 are
        // replaced by the line's defaults, while the duration of 100 is in range and is kept, so
        // the fields are judged one by one.
        LINEDIALPARAMS dial{1, 20000, 100, 3000}; // pause and speed out of range
        EXPECT_EQ(line().TSP_lineSetCallParams(6, other, c.bearer, 0, 0, &dial), c.expected);
        if (c.expected == 6) {
            // These values are checked before any pass has run: the entry has applied them itself,
            // and the pass further down brings the reply.
            EXPECT_EQ(other->GetCallInfo().dwBearerMode, LINEBEARERMODE_VOICE);
            const LINEDIALPARAMS kept = other->GetCallInfo().DialParams;
            EXPECT_EQ(kept.dwDialPause, line::kDefaultDialParams.dwDialPause);
            EXPECT_EQ(kept.dwDialSpeed, line::kDefaultDialParams.dwDialSpeed);
            EXPECT_EQ(kept.dwDigitDuration, 100u);
            pump();
            EXPECT_EQ(replies(6), (std::vector<LONG>{0}));
            // The entry may cause several call-information events, so it is enough that one of
            // them reports the bearer mode for this call.
            bool bearerInfo = false;
            for (const auto& e : tapi.events(LINE_CALLINFO))
                bearerInfo |= e.htCall == other->GetTapiCall() && e.p1 == LINECALLINFOSTATE_BEARERMODE;
            EXPECT_TRUE(bearerInfo);
        }
        line().RemoveCall(other);
    }
}

TEST_F(FeaturesTest, TheGenericSetsMessageWaitingSubMachine)
{
    struct Case {
        const char* name;
        bool selected;
        bool refused;     // TSDI_SetMessageWaiting fails
        int completion;   // 0 none (the wait runs out), 1 the set's completion event
        DWORD end;
        LONG result;
    };
    const Case cases[] = {
        {"completed", true, false, 1, STEP_COMPLETE, 0},
        {"never completed", true, false, 0, STEP_FAIL, LINEERR_OPERATIONFAILED},
        {"refused by hsk", true, true, 0, STEP_FAIL, LINEERR_OPERATIONFAILED},
        {"not the selected call", false, false, 0, STEP_FAIL, LINEERR_OPERATIONFAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().clearCalls();
        fake().setResult("TSDI_SetMessageWaiting", c.refused ? TSDI_FAILURE : TSDI_SUCCESS);
        // The worker is called directly and not through a pass, so the test takes the line's mutex
        // itself and keeps it for the whole round.
        std::lock_guard lock(line().Mutex());
        auto* call = new CCall(&line(), nullptr, 0, -1);
        line().AddCall(call);
        if (c.selected)
            line().SetSelectedCall(call);
        // This request lives on the stack and is not queued. No pass touches it, so the test has
        // to move it forward step by step.
        CAsyncRequest request(REQUEST_DEVSPECIFIC, 0, true);
        request.SetParams(std::make_unique<CMessageWaitingRequest>(u"4002", TSDI_MWI_ON));
        request.SetCall(call);
        line().processMWI(&request);
        if (c.selected && !c.refused) {
            EXPECT_EQ(request.GetState(), STEP_WORKING);
            ASSERT_EQ(fake().count("TSDI_SetMessageWaiting"), 1u);
            const auto sent = fake().calls("TSDI_SetMessageWaiting")[0];
            EXPECT_EQ(sent.args, (std::vector<uint32_t>{0, TSDI_MWI_ON})); // board button of appearance 1
            EXPECT_EQ(sent.text, "4002");
            // The call started with button -1, so the worker has given it the first appearance.
            EXPECT_EQ(call->GetButtonID(), kCA1);
            EXPECT_NE(call->GetFlags() & line::kCallFlagMwiInProgress, 0u);
            if (c.completion)
                line().OnMWIComplete(true);
            else
                advance(10000);
            // The time-out check has to be made by hand here. After a completion it changes
            // nothing for the worker, and after the 10000 ms it marks the wait as run out, so the
            // second call of the worker can end the request.
            request.CheckTimeout();
            line().processMWI(&request);
        }
        EXPECT_EQ(request.GetState(), c.end);
        EXPECT_EQ(request.GetResult(), c.result);
        // The in-progress mark must be gone after success and failure alike, including the cases
        // in which the worker refused at its first call.
        EXPECT_EQ(call->GetFlags() & line::kCallFlagMwiInProgress, 0u);
        // The request outlives the call within this round, so it gives up its pointer before the
        // call is removed.
        request.SetCall(nullptr);
        line().SetSelectedCall(nullptr);
        line().RemoveCall(call);
    }
    fake().setResult("TSDI_SetMessageWaiting", TSDI_SUCCESS);
}

TEST_F(FeaturesTest, TheLinesOwnFeatureWorkersAreNotAvailable)
{
    // The generic set's checks refuse them at the entries; a request queued past them (as a PBX
    // class without its worker would) ends at once.
    CCall* call = addCall(LINECALLSTATE_CONNECTED, LINECALLORIGIN_INBOUND);
    EXPECT_EQ(line().TSP_lineHold(8, call), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(line().TSP_lineBlindTransfer(8, call, u"4001", 0), LINEERR_OPERATIONUNAVAIL);
    for (DWORD type : {REQUEST_HOLD, REQUEST_UNHOLD, REQUEST_BLINDTRANSFER, REQUEST_SETUPTRANSFER,
                       REQUEST_COMPLETETRANSFER, REQUEST_SETUPCONFERENCE, REQUEST_PREPAREADDTOCONFERENCE,
                       REQUEST_ADDTOCONFERENCE}) {
        SCOPED_TRACE(type);
        // All these requests use id 8, so the completions are cleared for each type; otherwise the
        // replies of earlier rounds would be counted too.
        tapi.clear();
        // No call and no parameters are attached, so the workers also have to cope with a request
        // that has neither.
        auto request = std::make_unique<CAsyncRequest>(type, 8, true);
        ASSERT_TRUE(line().QueueRequest(request));
        pump();
        EXPECT_EQ(replies(8), (std::vector<LONG>{LINEERR_OPERATIONUNAVAIL}));
        EXPECT_EQ(line().GetRequestCount(), 0u);
    }
    // What a setup transfer's entry made goes again: the consultation call is idled, the marks off.
    tapi.clear();
    auto* consult = new CCall(&line(), tapiCall(90), 0xFFFFFFFF, -1);
    line().AddCall(consult);
    // Sets the pending marks on both calls by hand, as the setup transfer entry would have done,
    // so that their removal can be seen.
    consult->SetRequestPending(true);
    call->SetRequestPending(true);
    auto params = std::make_unique<CTransferParams>();
    params->consultCall = consult;
    auto request = std::make_unique<CAsyncRequest>(REQUEST_SETUPTRANSFER, 8, true);
    request->SetParams(std::move(params));
    request->SetCall(call);
    ASSERT_TRUE(line().QueueRequest(request));
    pump();
    EXPECT_EQ(replies(8), (std::vector<LONG>{LINEERR_OPERATIONUNAVAIL}));
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(consult->GetFlags() & CALLFLAG_REQUESTPENDING, 0u);
    EXPECT_EQ(call->GetFlags() & CALLFLAG_REQUESTPENDING, 0u);
    // Only the consultation call is idled. The original call loses its pending mark and stays
    // connected.
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
}

} // namespace
} // namespace tsp::provider::testing
