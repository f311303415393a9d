// The NEC line's feature workers, each run through the line's request pump on the test clock:
// the keys they press, the screens and lamps they wait for, their time-outs, a lost carrier and
// their clean-up keys.

#include "NecFixture.h"

#include <functional>

namespace nectest {
namespace {

// These are the values keys() reads from the first argument of TSDI_PressButton, so they belong in
// expected key lists. Lamps and calls are addressed by button ids instead, such as kLF1 or
// kTransferButton; do not mix the two sets.
constexpr uint32_t kKeyLF1 = 0x10;
constexpr uint32_t kKeyTransfer = 0x50;
constexpr uint32_t kKeyConference = 0x52;
constexpr uint32_t kKeyHold = 0x53;
constexpr uint32_t kKeySpeaker = 0x57;
// It has to differ from every key code above, because presses and dials share one list. Both dial
// functions map to it, so a list proves where a dial came in the order but not which digits were
// sent.
constexpr uint32_t kDial = 0xD1A1; // stands for a dial in the key list

// Each test starts from a call in talk, queues one request and then alternates between changing
// the phone or line (display, lamp, DSP event, device status) and running a pass that lets the
// worker react. The worker's effects are read back as keys, completions, traces and call states.
// Time moves only when a pass is given milliseconds.
class NecWorkersTest : public NecTest {
protected:
    // Runs at the start of each test, and again in each round of the looping tests after
    // provider.reset(). It replaces `first`, so a pointer kept from an earlier round must not be
    // used afterwards.
    void startTalking()
    {
        start();
        openLine();
        first = addCall(kLF1, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, u"3201");
        line().SetSelectedCall(first);
        // The workers read these two lamps. With Speaker steady, hold has a speaker to turn off
        // and presses its key; with the lamp already off it would skip that press.
        phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
        phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_STEADY, 0);
        phone().SetDisplay(screen("                3201"));
        // This stays last, so that keys() starts empty and a test's list holds only what its
        // request caused.
        fake().clearCalls();
    }
    // The keys pressed and dials made since the last clear, in order.
    std::vector<uint32_t> keys() const
    {
        // Reading does not clear the recorded calls, so lists grow over a request: a blind
        // transfer first gives {kKeyTransfer}, then {kKeyTransfer, kDial}. A test that queues a
        // second request clears the fake first.
        std::vector<uint32_t> out;
        for (const auto& c : fake().calls()) {
            if (c.name == "TSDI_PressButton")
                out.push_back(c.args.at(0));
            else if (c.name == "TSDI_Dial" || c.name == "TSDI_DialString")
                out.push_back(kDial);
        }
        return out;
    }
    // Queues the request without running it; the first key comes with the next pass(). The id is
    // raised before use, so the first request gets 0x701, and completions() follows only the
    // newest one. `call` is null for the add and prepare-add requests, whose conference call
    // travels in the parameters.
    DRV_REQUESTID queue(DWORD type, CTSPCall* call, std::unique_ptr<CRequestParams> params)
    {
        auto request = std::make_unique<CAsyncRequest>(type, ++m_id, true);
        request->SetCall(call);
        request->SetParams(std::move(params));
        EXPECT_TRUE(line().QueueRequest(request));
        return m_id;
    }
    void pass(int64_t ms = 0)
    {
        // The clock moves before the pump runs, so the worker sees the new time in this same pass.
        // That makes pass(3999) followed by pass(1) test a 4000 ms limit to the millisecond, while
        // a plain pass() can never bring a time-out nearer.
        if (ms)
            clock->advanceMs(ms);
        line().RunAsyncRequests();
    }
    // Returns a list and not a single result, so that empty means still pending and a request
    // completed twice fails the comparison with {0}.
    std::vector<LONG> completions() const
    {
        std::vector<LONG> out;
        for (const auto& c : tapi.completions())
            if (c.id == m_id)
                out.push_back(c.result);
        return out;
    }
    // A blind transfer passes a null consultation and its digits; set-up and completion pass the
    // consultation and leave the digits empty.
    std::unique_ptr<CTransferParams> transfer(CTSPCall* consult, const char16_t* digits = u"")
    {
        auto p = std::make_unique<CTransferParams>();
        p->consultCall = consult;
        p->transferButton = kTransferButton;
        p->digits = digits;
        return p;
    }
    std::unique_ptr<CConferenceParams> conference(CTSPCall* conf, CTSPCall* consult)
    {
        auto p = std::make_unique<CConferenceParams>();
        p->confCall = conf;
        p->consultCall = consult;
        p->conferenceButton = kConferenceButton;
        return p;
    }
    // Builds the consultation as it stands before a worker runs: request pending and button -1.
    // The worker assigns the button, kTransferButton for a transfer and kConferenceButton for a
    // conference, and set-up tests check that.
    CCall* consultation()
    {
        auto* call = new CCall(&line(), nextTapiCall(), 0xFFFFFFFF, -1);
        line().AddCall(call);
        call->SetRequestPending(true);
        call->SetOrigin(LINECALLORIGIN_OUTBOUND);
        return call;
    }
    // The first call made the conference of a three-way: the conference call on LF1, connected.
    CCall* threeWay()
    {
        // The conference shares LF1 with `first`. Since `first` goes to CONFERENCED below, the
        // conference is the one connected call on that button, and it must also be the selected
        // one.
        CCall* conf = addCall(kLF1, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        conf->SetConferenceCall(conf);
        first->SetConferenceCall(conf);
        first->SetState(LINECALLSTATE_CONFERENCED, 0);
        line().SetSelectedCall(conf);
        return conf;
    }
    // Use this before touching a call that a clean-up may have removed. The tests read the state
    // of such a call only where it is expected to survive.
    static bool gone(CTSPCall* call) { return CTSPCall::ValidPtr(call) == nullptr; }

    CCall* first = nullptr;
    // Not reset between rounds, so an id is never reused within a looping test.
    DRV_REQUESTID m_id = 0x700;
};

TEST_F(NecWorkersTest, SetupTransferHoldsTheCallOnXfrAndGivesTheConsultationDialTone)
{
    startTalking();
    CCall* consult = consultation();
    queue(REQUEST_SETUPTRANSFER, first, transfer(consult));
    pass();
    // One pass both presses Transfer and places the consultation on its button, before the PBX has
    // shown anything.
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    EXPECT_EQ(line().GetFirstCallButton(), kLF1);
    EXPECT_EQ(consult->GetButtonID(), kTransferButton);
    // The display has not changed, so this pass must leave the call connected. Only the XFR screen
    // moves it to hold pending transfer and makes the consultation the selected call.
    pass();
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
    phone().SetDisplay(screen("  XFR"));
    pass();
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
    EXPECT_EQ(line().GetSelectedCall(), consult);
    // Dial tone reaches the worker as the line's last DSP event. The clock stands still for the
    // two passes that follow, so the completion comes from the event and not from elapsed time.
    line().SetLastDspEvent(line::kDspEventDialTone);
    pass();
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_DIALTONE);
    // No dial tone event reached the consultation itself: plain (normal) dial tone.
    EXPECT_EQ(consult->GetCallStateMode(), LINEDIALTONEMODE_NORMAL);
    EXPECT_FALSE(consult->GetFlags() & CALLFLAG_REQUESTPENDING);
    EXPECT_TRUE(logged("CNECdt::processSetupTransfer - Completed!"));
}

// While the line is in service, a failed set-up presses Transfer a second time, which gives the
// list two equal keys. With the carrier lost, the list keeps only the first press.
TEST_F(NecWorkersTest, SetupTransferFailuresPressTransferAgainUnlessTheCarrierIsLost)
{
    struct Case {
        const char* what;
        int kind; // 0 the screen never changes, 1 the consultation idles, 2 lost carrier,
                  // 3 the call no longer held at step 1
        LONG result;
        std::vector<uint32_t> keys;
        // Kinds 0 and 3 give the same result and the same keys, so only this text tells them
        // apart: one ends in "Failed", the other in "Failed!".
        const char* trace; // the worker's last line
    };
    const Case cases[] = {
        {"XFR never shown", 0, LINEERR_OPERATIONFAILED, {kKeyTransfer, kKeyTransfer},
         "CNECdt::processSetupTransfer - Failed"},
        {"consultation idles", 1, LINEERR_CALLUNAVAIL, {kKeyTransfer, kKeyTransfer},
         "CNECdt::processSetupTransfer - Failed"},
        {"lost carrier", 2, LINEERR_INVALLINESTATE, {kKeyTransfer}, "CNECdt::processSetupTransfer - Lost Carrier"},
        {"not held at step 1", 3, LINEERR_OPERATIONFAILED, {kKeyTransfer, kKeyTransfer},
         "CNECdt::processSetupTransfer - Failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startTalking();
        // Without this, a trace left by an earlier round could satisfy the check at the end of
        // this one.
        capture.clear();
        CCall* consult = consultation();
        queue(REQUEST_SETUPTRANSFER, first, transfer(consult));
        pass();
        if (c.kind == 0) {
            // The Transfer press was made at time 0 of the wait. At 3999 ms the request is still
            // pending, and one more millisecond reaches the 4000 ms limit and fails it.
            pass(3999);
            EXPECT_TRUE(completions().empty());
            pass(1);
        } else if (c.kind == 1) {
            // XFR was not shown yet and no time passes, so the failure comes from the idle
            // consultation alone, at once and with its own result.
            consult->SetState(LINECALLSTATE_IDLE, 0);
            pass();
        } else if (c.kind == 2) {
            line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, false);
            pass();
        } else {
            // The PBX took the transfer, then the call came back before dial tone.
            phone().SetDisplay(screen("  XFR"));
            pass();
            // The pass before this one must already have put the call on hold. Set any earlier,
            // CONNECTED would be the state the call has anyway and would not reach the failure at
            // step 1.
            first->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            line().SetLastDspEvent(line::kDspEventDialTone);
            pass();
            pass();
        }
        EXPECT_EQ(completions(), (std::vector<LONG>{c.result}));
        EXPECT_EQ(keys(), c.keys);
        EXPECT_TRUE(loggedLine(c.trace)) << capture.joined();
        provider.reset();
    }
}

// Every worker's ways to fail, from a call in talk on LF1 (speaker on): what drives the failure,
// the result, the keys pressed (the clean-up's last), and what is left of the calls. A lost
// carrier ends a request at once, without clean-up.
TEST_F(NecWorkersTest, WorkerFailuresEndWithTheirResultAndCleanUp)
{
    // Filled by a case's drive step and read by its after step. A case that makes no conference or
    // consultation leaves the pointer null.
    struct Made {
        CCall* conf = nullptr;
        CCall* consult = nullptr;
    };
    using Step = std::function<void(Made&)>;
    const auto carrierLost = [this] { line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, false); };
    // Setup conference up to its Transfer press; with `xfr` the PBX then takes it.
    const auto setupConference = [this](Made& m, bool xfr) {
        // Both calls start pending and without a button. On a failure that runs the clean-up both
        // are removed, while a lost carrier leaves both in place.
        m.conf = consultation();
        m.consult = consultation();
        queue(REQUEST_SETUPCONFERENCE, first, conference(m.conf, m.consult));
        pass();
        // With `xfr` false the worker is left waiting for the screen, which is where the time-out
        // and lost-carrier cases need it.
        if (xfr) {
            phone().SetDisplay(screen("  XFR"));
            pass();
        }
    };
    const auto prepareAdd = [this](Made& m, bool xfr) {
        // Here the conference exists before the request, so a failure removes only the
        // consultation, and the conference must survive.
        m.conf = threeWay();
        m.consult = consultation();
        queue(REQUEST_PREPAREADDTOCONFERENCE, nullptr, conference(m.conf, m.consult));
        pass();
        if (xfr) {
            phone().SetDisplay(screen("  XFR"));
            pass();
        }
    };
    // Blind transfer to 4567 up to the dial.
    const auto blindDialled = [this] {
        // The worker needs these events in this order: XFR on the screen, then the dial tone
        // event, and only then does it dial. A result set for the dial must therefore be in place
        // before this helper is called.
        queue(REQUEST_BLINDTRANSFER, first, transfer(nullptr, u"4567"));
        pass();
        phone().SetDisplay(screen("  XFR"));
        pass();
        line().SetLastDspEvent(line::kDspEventDialTone);
        pass();
    };
    const auto completeTransfer = [this](Made& m) {
        // The state a set-up and an answered consultation would leave is built by hand, so these
        // cases test completion alone. The helper's pass already presses Speaker to hang up.
        first->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
        m.consult = addCall(kTransferButton, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, u"4567");
        line().SetSelectedCall(m.consult);
        queue(REQUEST_COMPLETETRANSFER, first, transfer(m.consult));
        pass();
    };
    const auto onHold = [this] {
        // State, selection and lamps are set directly instead of running a hold, so no hold keys
        // need to be told apart. The helper ends just after the press of the call's own key.
        first->SetState(LINECALLSTATE_ONHOLD, 0);
        line().SetSelectedCall(nullptr);
        phone().SetLampMode(kLF1, PHONELAMPMODE_WINK, 0);
        phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
        fake().clearCalls();
        queue(REQUEST_UNHOLD, first, nullptr);
        pass();
    };
    // The first call taken back from the transfer: connected, selected, nothing pending.
    const auto takenBack = [this](Made&) {
        EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
        EXPECT_EQ(first->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
        EXPECT_EQ(line().GetSelectedCall(), first);
        EXPECT_FALSE(first->GetFlags() & CALLFLAG_REQUESTPENDING);
    };

    // Connected, held pending transfer, then that state posted by the worker and by the frame.
    const std::vector<DWORD> kHeldPostedAgain{LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLDPENDTRANSFER,
                                              LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_ONHOLDPENDTRANSFER};
    // The loop runs `drive`, compares the result and the keys, then runs `after`. Checks that a
    // request is still pending therefore have to sit inside `drive`, since it has ended by the
    // time the common checks run.
    struct Case {
        const char* what;
        Step drive;
        LONG result;
        std::vector<uint32_t> keys;
        Step after;
    };
    const Case cases[] = {
        {"setup conference: XFR never shown",
         [&](Made& m) {
             setupConference(m, false);
             pass(3999);
             EXPECT_TRUE(completions().empty());
             pass(1);
         },
         LINEERR_OPERATIONFAILED, {kKeyTransfer, kKeyTransfer},
         [&](Made& m) {
             EXPECT_TRUE(gone(m.consult));
             EXPECT_TRUE(gone(m.conf));
             EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
         }},
        {"setup conference: the consultation idles",
         [&](Made& m) {
             // The PBX has already taken the transfer, so the second Transfer press brings the
             // first call back. Both new calls are deleted, not only the idle one.
             setupConference(m, true);
             m.consult->SetState(LINECALLSTATE_IDLE, 0);
             pass();
         },
         LINEERR_CALLUNAVAIL, {kKeyTransfer, kKeyTransfer},
         [&](Made& m) {
             EXPECT_TRUE(gone(m.consult));
             EXPECT_TRUE(gone(m.conf));
         }},
        {"setup conference: the call idles before the end",
         [&](Made& m) {
             setupConference(m, true);
             // With the original call idle there is nothing to take back, so the clean-up presses
             // Speaker where the other set-up failures press Transfer. The dial tone event carries
             // the worker to the step where it notices the idle call.
             first->SetState(LINECALLSTATE_IDLE, 0);
             line().SetLastDspEvent(line::kDspEventDialTone);
             pass();
             pass();
         },
         LINEERR_CALLUNAVAIL, {kKeyTransfer, kKeySpeaker},
         [&](Made& m) {
             EXPECT_TRUE(gone(m.consult));
             EXPECT_TRUE(gone(m.conf));
             EXPECT_TRUE(logged("CNECdt::processSetupConference - Call Idled"));
         }},
        {"setup conference: lost carrier",
         [&](Made& m) {
             setupConference(m, false);
             carrierLost();
             pass();
         },
         LINEERR_INVALLINESTATE, {kKeyTransfer},
         [&](Made& m) {
             EXPECT_FALSE(gone(m.consult));
             EXPECT_FALSE(gone(m.conf));
         }},
        {"prepare-add: XFR never shown",
         [&](Made& m) {
             prepareAdd(m, false);
             pass(3999);
             EXPECT_TRUE(completions().empty());
             pass(1);
         },
         LINEERR_OPERATIONFAILED, {kKeyTransfer, kKeyTransfer},
         [&](Made& m) {
             EXPECT_TRUE(gone(m.consult));
             EXPECT_EQ(m.conf->GetCallState(), LINECALLSTATE_CONNECTED);
         }},
        {"prepare-add: the consultation idles",
         [&](Made& m) {
             prepareAdd(m, true);
             // Confirms that the conference was really put on hold first, so the second Transfer
             // press has something to take back.
             EXPECT_EQ(m.conf->GetCallState(), LINECALLSTATE_ONHOLDPENDCONF);
             m.consult->SetState(LINECALLSTATE_IDLE, 0);
             pass();
         },
         LINEERR_CALLUNAVAIL, {kKeyTransfer, kKeyTransfer},
         [&](Made& m) {
             EXPECT_TRUE(gone(m.consult));
             EXPECT_FALSE(gone(m.conf));
         }},
        {"add: the Conference lamp never lights",
         [&](Made& m) {
             m.conf = threeWay();
             m.consult = addCall(kConferenceButton, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, u"4567");
             queue(REQUEST_ADDTOCONFERENCE, nullptr, conference(m.conf, m.consult));
             pass();
             // The Conference press came in the pass before, at the same clock time, so the limit
             // runs from the press: pending at 3999 ms, failed at 4000 ms.
             pass(3999);
             EXPECT_TRUE(completions().empty());
             pass(1);
         },
         LINEERR_OPERATIONFAILED, {kKeyConference},
         [&](Made& m) {
             // No clean-up: the consultation stays for the client to add again or drop.
             EXPECT_EQ(m.consult->GetCallState(), LINECALLSTATE_CONNECTED);
             EXPECT_EQ(m.conf->GetCallState(), LINECALLSTATE_CONNECTED);
         }},
        {"blind transfer: XFR never shown",
         [&](Made&) {
             queue(REQUEST_BLINDTRANSFER, first, transfer(nullptr, u"4567"));
             pass();
             pass(3999);
             EXPECT_TRUE(completions().empty());
             pass(1);
         },
         LINEERR_OPERATIONFAILED, {kKeyTransfer, kKeyTransfer}, takenBack},
        // (The dial that never completes, step 12's 10000 ms, needs the channel's dial buffer:
        // the level-A scenario diallost.scn.)
        {"blind transfer: the dial is refused",
         [&](Made&) {
             // Must come before blindDialled(), whose last pass dials. That same pass also ends
             // the request and presses Transfer, as no further pass is run here.
             fake().setResult("TSDI_Dial", TSDI_FAILURE);
             blindDialled();
         },
         LINEERR_OPERATIONFAILED, {kKeyTransfer, kDial, kKeyTransfer}, takenBack},
        {"blind transfer: lost carrier on hook",
         [&](Made&) {
             blindDialled();
             line().OnDialComplete(true);
             pass();
             // The display shows no BSY after 2000 ms, so the worker hangs up with Speaker. That
             // press is the normal end of a blind transfer and not a clean-up key; the lost
             // carrier adds none after it.
             pass(2000);
             EXPECT_TRUE(first->GetFlags() & CALLFLAG_REQUESTPENDING);
             carrierLost();
             pass();
         },
         LINEERR_INVALLINESTATE, {kKeyTransfer, kDial, kKeySpeaker},
         [&](Made&) {
             EXPECT_FALSE(first->GetFlags() & CALLFLAG_REQUESTPENDING);
             // The state the call is left in, posted again by the worker (then by the frame,
             // as for every request's call when the request ends).
             EXPECT_EQ(postedStates(first), kHeldPostedAgain);
         }},
        {"blind transfer: the call idles, the clean-up only turns the speaker off",
         [&](Made&) {
             queue(REQUEST_BLINDTRANSFER, first, transfer(nullptr, u"4567"));
             pass();
             first->SetState(LINECALLSTATE_IDLE, 0);
             // The call went idle after the Transfer press, but the request still ends by the XFR
             // time-out. The expected result is therefore OPERATIONFAILED and not CALLUNAVAIL.
             pass(4000);
         },
         LINEERR_OPERATIONFAILED, {kKeyTransfer, kKeySpeaker},
         [&](Made&) { EXPECT_EQ(first->GetCallState(), LINECALLSTATE_IDLE); }},
        {"complete transfer: LF1 never goes out",
         [&](Made& m) {
             completeTransfer(m);
             pass();
             pass(3999);
             EXPECT_TRUE(completions().empty());
             pass(1);
         },
         LINEERR_OPERATIONFAILED, {kKeySpeaker},
         [&](Made&) {
             EXPECT_EQ(postedStates(first), kHeldPostedAgain);
         }},
        {"complete transfer: lost carrier",
         [&](Made& m) {
             completeTransfer(m);
             carrierLost();
             pass();
         },
         LINEERR_INVALLINESTATE, {kKeySpeaker},
         [&](Made& m) {
             EXPECT_EQ(postedStates(first), kHeldPostedAgain);
             const std::vector<DWORD> consult = postedStates(m.consult);
             // Guards the subtraction below: with a single entry, size() - 2 would wrap to a huge
             // index. ASSERT returns from this lambda only, so the loop still goes on to reset the
             // provider.
             ASSERT_GE(consult.size(), 2u);
             EXPECT_EQ(consult[consult.size() - 1], consult[consult.size() - 2]);
         }},
        {"hold: LF1 never winks",
         [&](Made&) {
             queue(REQUEST_HOLD, first, nullptr);
             pass();
             pass(3999);
             EXPECT_TRUE(completions().empty());
             pass(1);
         },
         LINEERR_OPERATIONFAILED, {kKeyHold},
         [&](Made&) { EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED); }},
        {"unhold: the Speaker press comes even in a pass after its step's time",
         [&](Made&) {
             onHold();
             // The key was pressed in onHold(), so this pass comes exactly 4000 ms later. It must
             // still press Speaker and leave the request pending, and the steady lamp then
             // completes it with result 0.
             pass(4000);
             EXPECT_TRUE(completions().empty());
             phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
             pass();
             pass();
         },
         0, {kKeyLF1, kKeySpeaker},
         [&](Made&) { EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED); }},
        {"unhold: LF1 never steady",
         [&](Made&) {
             onHold();
             // This pass presses Speaker without moving the clock; the wait for a steady LF1 then
             // fails at 4000 ms.
             pass();
             pass(3999);
             EXPECT_TRUE(completions().empty());
             pass(1);
         },
         LINEERR_OPERATIONFAILED, {kKeyLF1, kKeySpeaker},
         [&](Made&) { EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLD); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startTalking();
        capture.clear();
        // Fresh for each case, so no pointer from the previous provider is carried over.
        Made made;
        c.drive(made);
        EXPECT_EQ(completions(), (std::vector<LONG>{c.result}));
        EXPECT_EQ(keys(), c.keys);
        c.after(made);
        provider.reset();
    }
}

// Both rounds are identical up to the screen shown after the dial, so BSY alone decides between
// taking the call back and hanging up.
TEST_F(NecWorkersTest, BlindTransferToABusyDestinationTakesTheCallBack)
{
    for (bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "busy" : "answered");
        startTalking();
        queue(REQUEST_BLINDTRANSFER, first, transfer(nullptr, u"4568"));
        pass();
        phone().SetDisplay(screen("  XFR"));
        pass();
        EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
        // A blind transfer has no consultation to select, so the line has no selected call while
        // the first one is held.
        EXPECT_EQ(line().GetSelectedCall(), nullptr);
        line().SetLastDspEvent(line::kDspEventDialTone);
        pass();
        EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial}));
        line().OnDialComplete(true);
        pass();
        phone().SetDisplay(screen(busy ? "  XFR    BSY 4568" : "  XFR           4568"));
        // The screen is judged 2000 ms after the dial completes, not when it changes: at 1999 ms
        // even the busy screen has no effect.
        pass(1999);
        EXPECT_TRUE(completions().empty());
        pass(1);
        if (busy) {
            EXPECT_TRUE(logged("CNECdt::processBlindTransfer - BSY in display"));
            EXPECT_EQ(completions(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
            EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial, kKeyTransfer}));
            EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
            EXPECT_EQ(first->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
            EXPECT_EQ(line().GetSelectedCall(), first);
        } else {
            EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial, kKeySpeaker}));
            // The transfer completes only after the Speaker lamp goes out; the press alone does
            // not end it.
            phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
            pass();
            pass();
            EXPECT_EQ(completions(), (std::vector<LONG>{0}));
        }
        EXPECT_FALSE(first->GetFlags() & CALLFLAG_REQUESTPENDING);
        provider.reset();
    }
}

TEST_F(NecWorkersTest, HoldAndUnholdUseTheHoldKeyTheCallsKeyAndTheSpeaker)
{
    startTalking();
    queue(REQUEST_HOLD, first, nullptr);
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyHold}));
    phone().SetLampMode(kLF1, PHONELAMPMODE_WINK, 0);
    pass();
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyHold, kKeySpeaker}));
    // Hold is finished by the lamp and not by the key: the call turns ONHOLD and loses its
    // selection once the speaker is seen off.
    phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
    pass();
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLD);
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));

    fake().clearCalls();
    queue(REQUEST_UNHOLD, first, nullptr);
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyLF1}));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyLF1, kKeySpeaker}));
    // Both keys are pressed but LF1 still winks, so the unhold has to stay pending until the lamp
    // turns steady.
    pass();
    EXPECT_TRUE(completions().empty());
    phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
    pass();
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(first->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
    EXPECT_EQ(line().GetSelectedCall(), first);
}

// Hold presses Speaker in the pass that sees the wink, unless the speaker is off already; unhold
// presses it in the pass after the key, unless the speaker is on already. The clock never moves.
TEST_F(NecWorkersTest, HoldAndUnholdPressSpeakerAtOnceUnlessItIsAsWanted)
{
    for (bool speakerAsWanted : {false, true}) {
        SCOPED_TRACE(speakerAsWanted ? "speaker already as wanted" : "speaker to change");
        startTalking();
        // Hold wants the speaker off and unhold wants it on, so the lamp is set to a different
        // value before each of the two requests.
        if (speakerAsWanted)
            phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
        queue(REQUEST_HOLD, first, nullptr);
        pass();
        phone().SetLampMode(kLF1, PHONELAMPMODE_WINK, 0);
        pass();
        pass();
        EXPECT_EQ(keys(), (speakerAsWanted ? std::vector<uint32_t>{kKeyHold}
                                           : std::vector<uint32_t>{kKeyHold, kKeySpeaker}));
        // Needed in the round that pressed Speaker, as the hold waits for this lamp; in the other
        // round it is off already and nothing changes.
        phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_OFF, 0);
        pass();
        pass();
        EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLD);
        EXPECT_EQ(completions(), (std::vector<LONG>{0}));

        fake().clearCalls();
        if (speakerAsWanted)
            phone().SetLampMode(kSpeakerButton, PHONELAMPMODE_STEADY, 0);
        queue(REQUEST_UNHOLD, first, nullptr);
        pass();
        pass();
        EXPECT_EQ(keys(), (speakerAsWanted ? std::vector<uint32_t>{kKeyLF1}
                                           : std::vector<uint32_t>{kKeyLF1, kKeySpeaker}));
        phone().SetLampMode(kLF1, PHONELAMPMODE_STEADY, 0);
        pass();
        pass();
        EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
        EXPECT_EQ(completions(), (std::vector<LONG>{0}));
        provider.reset();
    }
}

// A Speaker lamp that never goes out ends the hold after 4000 ms instead of holding the line's
// exclusive request for ever.
TEST_F(NecWorkersTest, HoldGivesUpWhenTheSpeakerStaysOn)
{
    startTalking();
    // The press is reported as accepted while the test leaves the lamp steady, so the failure can
    // come only from the wait for the lamp.
    fake().setResult("TSDI_PressButton", TSDI_SUCCESS);
    queue(REQUEST_HOLD, first, nullptr);
    pass();
    phone().SetLampMode(kLF1, PHONELAMPMODE_WINK, 0);
    pass();
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyHold, kKeySpeaker}));
    // The clock has not moved since Speaker was pressed, so the 4000 ms run from that press.
    pass(3999);
    EXPECT_TRUE(completions().empty());
    pass(1);
    EXPECT_EQ(completions(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
}

TEST_F(NecWorkersTest, ConferenceSetUpPreparedAndAdded)
{
    startTalking();
    // Made by hand because consultation() would set an outbound origin. The conference origin
    // checked further down is thus the worker's own doing.
    auto* conf = new CCall(&line(), nullptr, 0xFFFFFFFF, -1);
    line().AddCall(conf);
    conf->SetRequestPending(true);
    CCall* consult = consultation();
    queue(REQUEST_SETUPCONFERENCE, first, conference(conf, consult));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    // The conference takes over LF1 from the first call. The consultation gets the Conference
    // button, although the key pressed was Transfer.
    EXPECT_EQ(conf->GetButtonID(), kLF1);
    EXPECT_EQ(consult->GetButtonID(), kConferenceButton);
    phone().SetDisplay(screen("  XFR"));
    pass();
    line().SetLastDspEvent(line::kDspEventDialTone);
    pass();
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_ONHOLDPENDCONF);
    EXPECT_EQ(conf->GetOrigin(), LINECALLORIGIN_CONFERENCE);
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONFERENCED);
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_DIALTONE);
    EXPECT_EQ(consult->GetCallStateMode(), LINEDIALTONEMODE_NORMAL);
    EXPECT_EQ(line().GetSelectedCall(), consult);
    // The base call follows the call left on hold: the first call during set-up, none once the
    // conference is joined, and the conference itself during the later prepare-add.
    EXPECT_EQ(line().GetBaseCall(), first);
    EXPECT_EQ(line().GetNumCallsInConference(conf), 2u);

    // The consultation answered: the Conference key joins it.
    consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    fake().clearCalls();
    queue(REQUEST_ADDTOCONFERENCE, nullptr, conference(conf, consult));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyConference}));
    // The lamp lights after 3999 ms, the last millisecond before the limit, and the add must still
    // succeed.
    pass(3999);
    EXPECT_TRUE(completions().empty());
    phone().SetLampMode(kConferenceButton, PHONELAMPMODE_STEADY, 0);
    pass();
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_CONFERENCED);
    EXPECT_EQ(line().GetSelectedCall(), conf);
    EXPECT_EQ(line().GetBaseCall(), nullptr);

    // The three parties fill the Dterm's conference: the check refuses another. The worker
    // itself runs on a request the test builds.
    EXPECT_EQ(line().CanCallPrepareAddToConference(conf), LINEERR_CONFERENCEFULL);
    CCall* third = consultation();
    fake().clearCalls();
    // The display still shows XFR from the set-up. Left there, it would count as the answer to the
    // new Transfer press before the test gives one.
    phone().SetDisplay(screen("                3201"));
    queue(REQUEST_PREPAREADDTOCONFERENCE, nullptr, conference(conf, third));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    phone().SetDisplay(screen("  XFR"));
    pass();
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_ONHOLDPENDCONF);
    EXPECT_EQ(line().GetSelectedCall(), third);
    // The DSP's dial tone reached the consultation first (an external one): it keeps that mode.
    third->SetState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_EXTERNAL);
    // No new dial tone event is given to the line here; the request completes after 3000 ms with
    // the consultation already in dial tone.
    pass(3000);
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(third->GetConferenceCall(), conf);
    EXPECT_EQ(third->GetCallState(), LINECALLSTATE_DIALTONE);
    EXPECT_EQ(third->GetCallStateMode(), LINEDIALTONEMODE_EXTERNAL);
    EXPECT_EQ(line().GetBaseCall(), conf);
}

TEST_F(NecWorkersTest, CompleteTransferHangsUpAndIdlesBothCalls)
{
    startTalking();
    first->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
    CCall* consult = addCall(kTransferButton, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, u"4567");
    line().SetSelectedCall(consult);
    queue(REQUEST_COMPLETETRANSFER, first, transfer(consult));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeySpeaker}));
    pass();
    // The Transfer key has no lamp: the consultation reads off at once.
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_ONHOLDPENDTRANSFER);
    // The two calls end separately: the consultation went idle in the earlier pass, while the
    // first call stays held until its own LF1 lamp is off. Only then does the request complete.
    phone().SetLampMode(kLF1, PHONELAMPMODE_OFF, 0);
    pass();
    pass();
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_TRUE(logged("CNECdt::processCompleteTransfer - Completed!"));
}

} // namespace
} // namespace nectest
