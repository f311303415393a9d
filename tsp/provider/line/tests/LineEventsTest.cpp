// The line's event handling over the fake hsk: the call-control and DSP handlers, display
// processing, the calls' tone and call-progress reactions, the generic set's lamp handler and
// display parser, and the phone device of a channel.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <thread>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/Display.h"
#include "tsp/provider/line/LineEvents.h"
#include "tsp/provider/line/PhoneDevice.h"
#include "tsp/provider/line/tests/Fixture.h"
#include "tsp/vorka/Vorka.h"

namespace tsp::provider::testing {
namespace {

using tests::support::tsdiPacket;

// The generic set's first two call appearances (address "100") and their raw lamp ids.
constexpr int kCA1 = 17;
// Button number of the second appearance. Tests use it when two calls must sit on different
// buttons, since a lamp event finds its call through the button.
constexpr int kCA2 = 18;
constexpr uint8_t kCA1StatusLamp = 0x0F; // raw 0x800F
constexpr uint8_t kCA2StatusLamp = 0x11; // raw 0x8011
// Third value of a lamp record, the high byte of the raw id: 0x80 above 0x0F gives 0x800F. A lamp
// record handled with a count of 2 has no high byte, and the line then finds no button for it.
constexpr uint8_t kLampHigh = 0x80;

// Makes a distinct, recognisable call handle: n = 1 gives 0x4401. The number is no address of an
// object, so tests may compare such a handle but must not dereference it.
HTAPICALL tapiCall(uintptr_t n)
{
    return reinterpret_cast<HTAPICALL>(uintptr_t{0x4400} + n);
}

// Builds the seven-word channel record: the code, up to three values, zeros in the rest. The
// handlers take the number of valid values as a separate argument, so a value of 0 and an absent
// value look alike in the record and differ just in that count.
ChannelRecord rec(uint32_t code, uint32_t v1 = 0, uint32_t v2 = 0, uint32_t v3 = 0)
{
    return ChannelRecord{code, v1, v2, v3, 0, 0, 0};
}

// Fixture with two ways of running. After startLine the channel is not running and a test calls
// the handlers itself, without locking. After startProvider and open() the channel runs, injected
// packets are handled on another thread, and a test has to take the line's mutex around call
// changes and poll for the results.
class LineEventsTest : public LineTest {
protected:
    // The provider with its lines, line 0 given TAPI's callback without starting its channel, so
    // the handlers run on the test's thread alone.
    void startLine(std::u16string_view integration = u"Lucen84", std::u16string_view phone = u"8434",
                   std::u16string_view switchName = u"Lucent Definity G3 Series")
    {
        // Each channel gets its record before the provider starts, because the lines take their
        // switch, phone and integration from it. A test that needs other names has to pass them
        // here; changing the fake later would not rebuild the lines.
        for (uint32_t i = 0; i < kChannels; ++i) {
            // The braces zero the whole record. std::copy below writes neither a terminator nor a
            // bounds check, so the names end at these zeros and each has to be shorter than its
            // array.
            tsdi_channel_info_tag record{};
            record.dwChannelIndex = i;
            record.dwChannelID = i;
            std::copy(switchName.begin(), switchName.end(), record.szSwitchName);
            std::copy(phone.begin(), phone.end(), record.szPhoneName);
            std::copy(integration.begin(), integration.end(), record.szIntegration);
            fake().setChannelRecord(i, record);
        }
        startProvider();
        // The provider's global thread waits on the clock from now on: a test that counts the
        // sleepers of the clock counts it too.
        ASSERT_TRUE(clock->waitForSleepers(1));
        HDRVLINE handle = nullptr;
        // Naming the base class in the call switches off virtual dispatch: the line gets its TAPI
        // handle and callback, but the derived open, which would start the channel, does not run.
        ASSERT_EQ(line().CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        // This default shows up later in a new call's media mode: CallStateRules expects
        // interactive voice beside UNKNOWN on an offering call.
        line().SetDefaultMediaDetection(LINEMEDIAMODE_INTERACTIVEVOICE);
    }

    // Makes a call, hands it to the line and brings it to the wanted state. The origin is set
    // before the state, since state changes treat outbound and inbound calls differently. UNKNOWN
    // skips SetState, leaving the call as constructed. The line destroys the call in RemoveCall,
    // so the returned pointer is dead after that. Pass select = false where another call, or none,
    // has to stay the one that DSP events act on.
    CCall* addCall(DWORD state, DWORD origin = LINECALLORIGIN_OUTBOUND, int button = kCA1, bool select = true)
    {
        auto* call = new CCall(&line(), tapiCall(++m_calls), line().GetButtonAddressID(button), button);
        line().AddCall(call);
        call->SetOrigin(origin);
        if (state != LINECALLSTATE_UNKNOWN)
            call->SetState(state, 0);
        if (select)
            line().SetSelectedCall(call);
        return call;
    }

    // Filters the recorded LINE_CALLSTATE events by call handle and keeps their order. In each
    // event p1 is the state and p3 the media mode.
    std::vector<tests::support::RecordedEvent> callStates(HTAPICALL call) const
    {
        std::vector<tests::support::RecordedEvent> out;
        for (const auto& e : tapi.events(LINE_CALLSTATE))
            if (e.htCall == call)
                out.push_back(e);
        return out;
    }

    // Turns the recorded TSDI_SetHookState calls into "off" and "on" in the order they were made,
    // so that a hang-up reads as {"off", "on"}. Clear the fake's calls first if earlier hook
    // changes must not count.
    std::vector<std::string> hookCalls() const
    {
        std::vector<std::string> out;
        for (const auto& c : fake().calls("TSDI_SetHookState"))
            out.push_back(c.args.empty() ? "?" : (c.args[0] == TSDI_OFFHOOK ? "off" : "on"));
        return out;
    }

    // A phone device on channel 0, made as the provider's test path makes it.
    std::unique_ptr<CPhoneDevice> makePhone()
    {
        auto phone = std::make_unique<CPhoneDevice>(&channel(0), u"Quillan 2000 Phone (0)", std::make_unique<VPhone>());
        // EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function
        // that returns a value. Init is given the phone name 8434, which is also startLine's
        // default.
        EXPECT_EQ(phone->Init(u"8434"), 1);
        return phone;
    }

    // Number of handles given out; addCall raises it first, so the first call gets 0x4401. It
    // keeps counting when a test rebuilds the provider for its next table row, which keeps the
    // handles of different rows distinct.
    uintptr_t m_calls = 0;
};

// --- Call-control events --------------------------------------------------------------------

TEST_F(LineEventsTest, CallControlCodesUpdateThePhonesAndSayWhatGoesOn)
{
    startLine();
    auto phone = makePhone();
    HDRVPHONE hd = nullptr;
    // Opened through the base class for the same reason as the line in startLine: the device gets
    // a callback to post to, while the derived open, which starts the channel, is left out.
    ASSERT_EQ(phone->CTSPPhoneDevice::TSP_phoneOpen(reinterpret_cast<HTAPIPHONE>(uintptr_t{0x9100}), &hd,
                                                    TSPI_VERSION, tapi.phoneEvent()),
              0);
    // The events go to the line alone, yet both of these have to change: the line's own phone and
    // the one held by the phone device on the same channel.
    VPhone& own = *line().GetVPhone();
    VPhone& mirror = *phone->GetVPhone();
    // One board event and its outcome. count is the number of valid values handed over with the
    // record, and passed is the handler's return: 1 when the event is passed on, 0 when it ends in
    // the line.
    struct Case {
        ChannelRecord record;
        uint32_t count;
        int passed;
        DWORD phoneState; // posted by the phone device, 0 none
    };
    // The rows run in order on the same two phones, so state carries over. The first row finds the
    // handset on hook and therefore posts a change, and the ringer is enabled before the row that
    // disables it. The last row has a code the handler doesn't know: it returns 0 and posts
    // nothing.
    const Case cases[] = {
        {rec(TSDI_VOICE_STATE, 1, 2), 2, 1, PHONESTATE_HANDSETHOOKSWITCH},
        {rec(TSDI_RINGER_ENABLE, 1), 1, 1, PHONESTATE_RINGMODE},
        {rec(TSDI_RINGER_DISABLE), 0, 1, PHONESTATE_RINGMODE},
        {rec(TSDI_LAMP_RAW, 3, kCA1StatusLamp, kLampHigh), 3, 1, PHONESTATE_LAMP},
        {rec(TSDI_DISPLAY_TEXT), 0, 0, 0},
        {rec(TSDI_DISPLAY_CLEAR), 0, 0, PHONESTATE_DISPLAY},
        {rec(TSDI_CALL_STATUS, 4), 1, 1, 0},
        {rec(TSDI_FAILURE_EVENT, TSDI_FAIL_HOOK), 1, 0, 0},
        {rec(TSDI_HOOKSTATE, 0), 1, 0, 0},
        {rec(TSDI_MWI_COMPLETE), 0, 0, 0},
        {rec(TSDI_DIAL_COMPLETE), 0, 0, 0},
        {rec(TSDI_CARRIER_LINE, 1), 1, 0, 0},
        {rec(TSDI_CHAN_INFO, 7), 1, 1, 0},
        {rec(TSDI_SK_ENABLE), 0, 1, 0},
        {rec(TSDI_SK_DISABLE), 0, 1, 0},
        {rec(99, 1, 2), 2, 0, 0},
    };
    for (const Case& c : cases) {
        tapi.clear();
        EXPECT_EQ(line().callControlEvent(c.record, c.count), c.passed) << "code " << c.record[0];
        const auto posted = tapi.events(PHONE_STATE);
        if (c.phoneState) {
            // Exactly one message although two phones changed, because the phone device posts and
            // the line's own phone doesn't. The fatal check also guards posted[0] here and in the
            // lamp case further down.
            ASSERT_EQ(posted.size(), 1u) << "code " << c.record[0];
            EXPECT_EQ(posted[0].p1, c.phoneState);
        } else {
            EXPECT_TRUE(posted.empty()) << "code " << c.record[0];
        }
        switch (c.record[0]) {
        case TSDI_VOICE_STATE:
            for (VPhone* v : {&own, &mirror}) {
                // Values 1 and 2 mean handset in use at volume index 2. The volume scale has steps
                // of 65535 / 3 = 21845, so index 2 gives 43690. The speaker switch stays on hook.
                EXPECT_EQ(v->GetHookSwitchMode(PHONEHOOKSWITCHDEV_HANDSET), PHONEHOOKSWITCHMODE_MICSPEAKER);
                EXPECT_EQ(v->GetHookSwitchMode(PHONEHOOKSWITCHDEV_SPEAKER), PHONEHOOKSWITCHMODE_ONHOOK);
                EXPECT_EQ(v->GetVolume(PHONEHOOKSWITCHDEV_HANDSET), 43690u);
            }
            break;
        case TSDI_RINGER_ENABLE:
            EXPECT_EQ(own.GetRingMode(), 1u);
            EXPECT_EQ(mirror.GetRingMode(), 1u);
            break;
        case TSDI_RINGER_DISABLE: EXPECT_EQ(mirror.GetRingMode(), 0u); break;
        case TSDI_LAMP_RAW:
            // Board state 3 becomes mode 16, PHONELAMPMODE_FLASH. The raw id 0x800F has been
            // resolved to button 17 by then, and the message carries that button in p2, not the
            // raw id.
            EXPECT_EQ(own.GetLampMode(kCA1), PHONELAMPMODE_FLASH);
            EXPECT_EQ(mirror.GetLampMode(kCA1), PHONELAMPMODE_FLASH);
            EXPECT_EQ(posted[0].p2, DWORD{kCA1});
            break;
        case TSDI_DISPLAY_CLEAR:
            // A cleared display is 80 spaces, the phone's 2 rows of 40, and not an empty string.
            // An empty string is what a phone shows before any display event has reached it.
            EXPECT_EQ(own.GetDisplay(), std::u16string(80, u' '));
            EXPECT_EQ(mirror.GetDisplay(), std::u16string(80, u' '));
            break;
        default: break;
        }
    }
    // The same voice state again changes no switch: nothing is posted.
    tapi.clear();
    // The handset value is still 1 and just the volume index differs, 9 instead of 2. The volume
    // is stored in the phone all the same, but a volume change alone posts no message.
    line().callControlEvent(rec(TSDI_VOICE_STATE, 1, 9), 2);
    EXPECT_TRUE(tapi.events(PHONE_STATE).empty());
    // F7: a volume index past the table's four entries is the loudest.
    EXPECT_EQ(own.GetVolume(PHONEHOOKSWITCHDEV_HANDSET), 65535u);
    phone->CTSPPhoneDevice::TSP_phoneClose();
}

TEST_F(LineEventsTest, AClearedDisplayBlanksThePhonesButReachesNoParser)
{
    startLine();
    // Offering and not selected: the parser looks for an offering call, whatever the selection is,
    // so this call is the one a parsed blank would overwrite.
    CCall* call = addCall(LINECALLSTATE_OFFERING, LINECALLORIGIN_UNKNOWN, kCA1, false);
    call->SetDisplay(u"a=4001 ANNE LEE");
    line().SetKeptDisplay(u"a=4001 ANNE LEE");
    // The return of 0 keeps the event from going further, even though the phones were blanked and
    // the kept text emptied on the way.
    EXPECT_EQ(line().callControlEvent(rec(TSDI_DISPLAY_CLEAR), 0), 0);
    EXPECT_EQ(line().GetVPhone()->GetDisplay(), std::u16string(80, u' '));
    EXPECT_EQ(line().GetKeptDisplay(), u"");
    // The generic set's parser would have given the last offering call the blank text.
    EXPECT_EQ(call->GetDisplay(), u"a=4001 ANNE LEE");
}

TEST_F(LineEventsTest, BoardLampStatesAndVolumes)
{
    // Paired by index with the modes below, so an entry added here needs its partner there. The
    // mapping follows no formula: state 4 gives 32 but state 5 gives 8. States outside 1 to 6,
    // here 7, 0 and 8, give 128.
    const uint32_t states[] = {1, 2, 3, 4, 5, 6, 7, 0, 8};
    const DWORD modes[] = {2, 4, 16, 32, 8, 64, 128, 128, 128};
    for (size_t i = 0; i < std::size(states); ++i)
        EXPECT_EQ(LampModeFromBoard(states[i]), modes[i]) << states[i];
    // Four steps of 65535 / 3: 0, 21845, 43690 and 65535.
    EXPECT_EQ(HookSwitchVolume(0), 0u);
    EXPECT_EQ(HookSwitchVolume(1), 21845u);
    EXPECT_EQ(HookSwitchVolume(3), 65535u);
    EXPECT_EQ(HookSwitchVolume(4), 65535u);
    // The largest possible index, which would be -1 if read as signed. It has to be caught by the
    // same bound as 4, before any table entry is read.
    EXPECT_EQ(HookSwitchVolume(0xFFFFFFFF), 65535u);
}

TEST_F(LineEventsTest, AnUnknownLampChangesNothingAndIsNotPassedOn)
{
    startLine();
    // Low byte 0x23 and high byte 0x01 form an id that belongs to no button. The return of 0 and
    // the untouched lamps below show that it isn't mapped to some default button.
    EXPECT_EQ(line().callControlEvent(rec(TSDI_LAMP_RAW, 5, 0x23, 0x01), 3), 0);
    for (DWORD b = 0; b < line().GetVPhone()->GetNumButtons(); ++b)
        EXPECT_EQ(line().GetVPhone()->GetLampMode(b), PHONELAMPMODE_OFF);
    // Two values: no high byte.
    EXPECT_EQ(line().callControlEvent(rec(TSDI_LAMP_RAW, 5, kCA1StatusLamp, kLampHigh), 2), 0);
    // The in-use lamp is the button's second lamp.
    EXPECT_EQ(line().callControlEvent(rec(TSDI_LAMP_RAW, 2, 0x0E, kLampHigh), 3), 1);
    // Id 0x800E lands in lamp slot 1 of button 17 and board state 2 becomes STEADY. Slot 0, the
    // status lamp, has to stay off, so the two lamps of one button must not share a mode.
    EXPECT_EQ(line().GetVPhone()->GetLampMode(kCA1, 1), PHONELAMPMODE_STEADY);
    EXPECT_EQ(line().GetVPhone()->GetLampMode(kCA1, 0), PHONELAMPMODE_OFF);
}

TEST_F(LineEventsTest, WhileMessageWaitingRunsVoiceLampAndDisplayAreDropped)
{
    startLine();
    CCall* call = addCall(LINECALLSTATE_CONNECTED);
    // The mark sits on the call, not on the line. While a call carries it, the line holds back the
    // events that the feature access itself causes on the phone.
    call->ModifyFlags(line::kCallFlagMwiInProgress, 1);
    line().SetKeptDisplay(u"OLD");
    EXPECT_EQ(line().callControlEvent(rec(TSDI_VOICE_STATE, 1, 1), 2), 0);
    EXPECT_EQ(line().callControlEvent(rec(TSDI_LAMP_RAW, 3, kCA1StatusLamp, kLampHigh), 3), 0);
    EXPECT_EQ(line().callControlEvent(rec(TSDI_DISPLAY_TEXT), 0), 0);
    EXPECT_EQ(line().callControlEvent(rec(TSDI_DISPLAY_CLEAR), 0), 0);
    // The phone keeps its initial look. The empty display is telling: a clear that went through
    // would have left 80 spaces.
    EXPECT_EQ(line().GetVPhone()->GetHookSwitchMode(PHONEHOOKSWITCHDEV_HANDSET), PHONEHOOKSWITCHMODE_ONHOOK);
    EXPECT_EQ(line().GetVPhone()->GetLampMode(kCA1), PHONELAMPMODE_OFF);
    EXPECT_EQ(line().GetVPhone()->GetDisplay(), u"");
    // The kept text is emptied even so.
    EXPECT_EQ(line().GetKeptDisplay(), u"");
    EXPECT_TRUE(logged("TSDI_LAMP_RAW - skip due to MWI in progress"));

    // The completion ends the request on the call.
    line().callControlEvent(rec(TSDI_MWI_COMPLETE), 0);
    // Success takes the mark off and leaves the call connected. A failure, tried next, disconnects
    // the call, and the mark has to be set again for it because the handlers act just on a call
    // that carries it.
    EXPECT_EQ(call->GetFlags() & line::kCallFlagMwiInProgress, 0u);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
    call->ModifyFlags(line::kCallFlagMwiInProgress, 1);
    line().callControlEvent(rec(TSDI_FAILURE_EVENT, TSDI_FAIL_MWI), 1);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_DISCONNECTED);

    // A late completion, once no request waits for it, changes no call.
    call->SetState(LINECALLSTATE_CONNECTED, 0);
    line().callControlEvent(rec(TSDI_FAILURE_EVENT, TSDI_FAIL_MWI), 1);
    line().callControlEvent(rec(TSDI_MWI_COMPLETE), 0);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_TRUE(logged("OnMWIComplete no call waiting!"));
}

TEST_F(LineEventsTest, CarrierAndDialCompletions)
{
    startLine();
    // Drops the device-state messages posted while the line was opened, so that the list below
    // holds just the four from the two carrier events.
    tapi.clear();
    line().callControlEvent(rec(TSDI_CARRIER_LINE, 0), 1);
    EXPECT_EQ(line().GetDevStatusFlags() & (LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE), 0u);
    line().callControlEvent(rec(TSDI_CARRIER_LINE, 1), 1);
    // 5 is the two flags of the mask above, CONNECTED (1) and INSERVICE (4). One carrier event
    // sets or clears both.
    EXPECT_EQ(line().GetDevStatusFlags() & 5u, 5u);
    std::vector<DWORD> states;
    for (const auto& e : tapi.events(LINE_LINEDEVSTATE))
        states.push_back(static_cast<DWORD>(e.p1));
    // Order matters here: in both directions the connection message comes before the service
    // message, and each carrier event posts the pair.
    EXPECT_EQ(states, (std::vector<DWORD>{LINEDEVSTATE_DISCONNECTED, LINEDEVSTATE_OUTOFSERVICE,
                                          LINEDEVSTATE_CONNECTED, LINEDEVSTATE_INSERVICE}));

    CCall* call = addCall(LINECALLSTATE_DIALING);
    // Registers request 71 as a running digit generation. The next dial result from the board ends
    // it with one LINE_GENERATE, whose p1 is the reason and whose p2 is the request id.
    call->SetGenerateDigits(71, LINEDIGITMODE_DTMF, u"123", 100);
    line().callControlEvent(rec(TSDI_FAILURE_EVENT, TSDI_FAIL_DIAL), 1);
    EXPECT_NE(call->GetFlags() & call::kFlagLastDialFailed, 0u);
    auto generated = tapi.events(LINE_GENERATE);
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_EQ(generated[0].p1, LINEGENERATETERM_CANCEL);
    call->SetGenerateDigits(72, LINEDIGITMODE_DTMF, u"4", 100);
    line().callControlEvent(rec(TSDI_DIAL_COMPLETE), 0);
    // The flag tells how the last dial went, so a dial that completes takes off the mark left by
    // the failed one before it.
    EXPECT_EQ(call->GetFlags() & call::kFlagLastDialFailed, 0u);
    generated = tapi.events(LINE_GENERATE);
    ASSERT_EQ(generated.size(), 2u);
    EXPECT_EQ(generated[1].p1, LINEGENERATETERM_DONE);
    EXPECT_EQ(generated[1].p2, 72u);
}

// --- DSP events -----------------------------------------------------------------------------

TEST_F(LineEventsTest, DspEventsOnTheSelectedCall)
{
    // One DSP event against a fresh selected call. The mode is compared just in rows where the
    // state changes; in the others its 0 is a filler.
    struct Case {
        const char* name;
        uint32_t code, value;
        DWORD state;       // the selected call's state before
        DWORD request;     // 0: none, else the request type bound to the call
        DWORD after, mode; // the call's state and mode after
        // What the line itself remembers: the last DSP event and the error tone still pending.
        // Both can change although the call's state doesn't, as in the busy rows with a request.
        DWORD last, pending;
    };
    // How the rows divide. With a dial or make-call request bound to the call, an error tone is
    // kept as pending and the call is left alone. Voice, fax and modem connect a call that is
    // proceeding or in ringback; in dial tone, voice does nothing. For ERROR and TERMINATED the
    // value decides: 2 and 3 disconnect, 4 counts as connected, 5 changes nothing, 6 disconnects
    // with mode 2. Dial tone values 12, 13 and 14 give modes 4, 8 and 2, and 11 gives 1.
    const Case cases[] = {
        {"busy on proceeding", TSDI_CALLP_BUSY, 0, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_BUSY, 4, 1, 1},
        {"busy during a dial", TSDI_CALLP_BUSY, 0, LINECALLSTATE_PROCEEDING, REQUEST_DIAL,
         LINECALLSTATE_PROCEEDING, 0, 1, 1},
        {"busy during a make call", TSDI_CALLP_BUSY, 0, LINECALLSTATE_PROCEEDING, REQUEST_MAKECALL,
         LINECALLSTATE_PROCEEDING, 0, 1, 1},
        {"voice on ringback", TSDI_CALLP_CONNECT, 0, LINECALLSTATE_RINGBACK, 0, LINECALLSTATE_CONNECTED, 1, 0, 0},
        {"voice when connected", TSDI_CALLP_CONNECT, 0, LINECALLSTATE_DIALTONE, 0, LINECALLSTATE_DIALTONE, 0, 0, 0},
        {"machine", TSDI_CALLP_ANSWERMACHINE, 0, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_CONNECTED, 1, 0, 0},
        {"CED", TSDI_CALLP_FAX, 25, LINECALLSTATE_RINGBACK, 0, LINECALLSTATE_CONNECTED, 1, 4, 0},
        {"CNG", TSDI_CALLP_FAX, 26, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_CONNECTED, 1, 4, 0},
        {"fax other", TSDI_CALLP_FAX, 7, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_PROCEEDING, 0, 4, 0},
        {"modem", TSDI_CALLP_DATAMODEM, 0, LINECALLSTATE_RINGBACK, 0, LINECALLSTATE_CONNECTED, 1, 5, 0},
        {"no answer", TSDI_CALLP_ERROR, 2, LINECALLSTATE_RINGBACK, 0, LINECALLSTATE_DISCONNECTED, 0x40, 0, 0},
        {"no dial tone", TSDI_CALLP_TERMINATED, 3, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_DISCONNECTED, 0x1000,
         0, 0},
        {"no ringback", TSDI_CALLP_ERROR, 4, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_CONNECTED, 1, 0, 0},
        {"stopped", TSDI_CALLP_TERMINATED, 5, LINECALLSTATE_RINGBACK, 0, LINECALLSTATE_RINGBACK, 0, 0, 0},
        {"other failure", TSDI_CALLP_ERROR, 6, LINECALLSTATE_RINGBACK, 0, LINECALLSTATE_DISCONNECTED, 2, 0, 0},
        {"failure when connected", TSDI_CALLP_ERROR, 2, LINECALLSTATE_CONNECTED, 0, LINECALLSTATE_CONNECTED, 0, 0,
         0},
        {"error tone", TSDI_CALLP_ERROR_TONE, 0, LINECALLSTATE_DIALTONE, 0, LINECALLSTATE_SPECIALINFO, 2, 8, 8},
        {"error tone in a dial", TSDI_CALLP_ERROR_TONE, 0, LINECALLSTATE_DIALTONE, REQUEST_DIAL,
         LINECALLSTATE_DIALTONE, 0, 8, 8},
        {"reorder", TSDI_CALLP_REORDER, 0, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_SPECIALINFO, 4, 9, 9},
        {"reorder in a make call", TSDI_CALLP_REORDER, 0, LINECALLSTATE_PROCEEDING, REQUEST_MAKECALL,
         LINECALLSTATE_PROCEEDING, 0, 9, 9},
        {"cadence break", TSDI_CALLP_CONNECT_CAD_BREAK, 0, LINECALLSTATE_RINGBACK, 0, LINECALLSTATE_CONNECTED, 1, 0,
         0},
        {"ringback", TSDI_TONE_RINGBACK, 0, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_RINGBACK, 0, 11, 0},
        {"ringback after busy", TSDI_TONE_RINGBACK, 0, LINECALLSTATE_BUSY, 0, LINECALLSTATE_RINGBACK, 0, 11, 0},
        {"dial tone internal", TSDI_DIALTONE, 12, LINECALLSTATE_UNKNOWN, 0, LINECALLSTATE_DIALTONE, 4, 13, 0},
        {"dial tone external", TSDI_DIALTONE, 13, LINECALLSTATE_UNKNOWN, 0, LINECALLSTATE_DIALTONE, 8, 13, 0},
        {"dial tone special", TSDI_DIALTONE, 14, LINECALLSTATE_DIALING, 0, LINECALLSTATE_DIALTONE, 2, 13, 0},
        {"dial tone other", TSDI_DIALTONE, 11, LINECALLSTATE_UNKNOWN, 0, LINECALLSTATE_DIALTONE, 1, 13, 0},
        {"dial tone on Lucent proceeding", TSDI_DIALTONE, 13, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_DIALTONE,
         8, 13, 0},
        {"disconnect 1", TSDI_DISCONNECT_TONE_1, 0, LINECALLSTATE_RINGBACK, 0, LINECALLSTATE_DISCONNECTED, 1, 14,
         0},
        {"disconnect 2", TSDI_DISCONNECT_TONE_2, 0, LINECALLSTATE_DIALTONE, 0, LINECALLSTATE_DISCONNECTED, 1, 15,
         0},
        {"SIT no circuit", TSDI_CALLP_SIT, 27, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_SPECIALINFO, 1, 0, 0},
        {"SIT vacant", TSDI_CALLP_SIT, 28, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_SPECIALINFO, 2, 0, 0},
        {"SIT reorder", TSDI_CALLP_SIT, 29, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_SPECIALINFO, 4, 0, 0},
        {"SIT intercept", TSDI_CALLP_SIT, 30, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_SPECIALINFO, 2, 0, 0},
        {"SIT other", TSDI_CALLP_SIT, 31, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_SPECIALINFO, 16, 0, 0},
        {"confirmation", TSDI_CONFIRMATION_TONE, 0, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_PROCEEDING, 0, 20, 0},
        {"pager", TSDI_PAGER_TONE, 0, LINECALLSTATE_RINGBACK, 0, LINECALLSTATE_CONNECTED, 1, 21, 0},
        {"unknown", 40, 0, LINECALLSTATE_PROCEEDING, 0, LINECALLSTATE_PROCEEDING, 0, 0, 0},
    };
    startLine();
    for (const Case& c : cases) {
        // The line is shared by all rows, so its two words are reset. Otherwise a row that expects
        // 0 would read what the row before it left.
        line().SetLastDspEvent(0);
        line().SetPendingErrorTone(0);
        CCall* call = addCall(c.state);
        if (c.request) {
            auto request = std::make_unique<CAsyncRequest>(c.request, 0, false);
            // The binding is what makes the request count for this call. It is made before
            // queueing, so the request is complete once the line can find it.
            request->SetCall(call);
            ASSERT_TRUE(line().QueueRequest(request));
        }
        line().dspEvent(rec(c.code, c.value), 1);
        EXPECT_EQ(call->GetCallState(), c.after) << c.name;
        // An unchanged call keeps whatever mode it had, so the mode says something about the event
        // just after a change of state.
        if (c.after != c.state) {
            EXPECT_EQ(call->GetCallStateMode(), c.mode) << c.name;
        }
        EXPECT_EQ(line().GetLastDspEvent(), c.last) << c.name;
        EXPECT_EQ(line().GetPendingErrorTone(), c.pending) << c.name;
        // Cleanup order: the selection and the queued request both point at the call, so they go
        // first. RemoveCall destroys the call and would otherwise leave those pointers dangling
        // for the next row.
        line().SetSelectedCall(nullptr);
        line().DeleteAllRequests();
        line().RemoveCall(call);
    }
}

TEST_F(LineEventsTest, DspMediaDigitsAndCompletions)
{
    startLine();
    CCall* call = addCall(LINECALLSTATE_CONNECTED, LINECALLORIGIN_INBOUND);
    // The two monitor settings are what make the call report at all: the fax tone as
    // LINE_MONITORMEDIA and the digit as LINE_MONITORDIGITS.
    call->SetMonitorMediaModes(LINEMEDIAMODE_G3FAX);
    call->SetMonitorDigitModes(LINEDIGITMODE_DTMF);
    tapi.clear();
    // A fax tone on a connected call is heard once: the monitoring stops asking for it.
    EXPECT_EQ(line().toneMonitoringMasks().first, 0x11903u | 8);
    line().dspEvent(rec(TSDI_CALLP_FAX, 26), 1);
    EXPECT_TRUE(call->IsFaxHeard());
    // Bit 8 was in the first mask before the tone, 0x1190B, and is gone after it, 0x11903. The
    // mask is worked out from the call's state each time, so marking the fax as heard is enough to
    // drop the bit.
    EXPECT_EQ(line().toneMonitoringMasks(), (std::pair<uint32_t, uint32_t>{0x11903u, 1}));
    auto media = tapi.events(LINE_MONITORMEDIA);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].p1, LINEMEDIAMODE_G3FAX);

    line().dspEvent(rec(TSDI_DTMF, '5'), 1);
    auto digits = tapi.events(LINE_MONITORDIGITS);
    ASSERT_EQ(digits.size(), 1u);
    EXPECT_EQ(digits[0].p1, DWORD{'5'});
    EXPECT_EQ(digits[0].p2, LINEDIGITMODE_DTMF);

    // Tone and DSP dial completions; 23 is the cancelled result.
    call->SetGenerateTone(81, 8, 100, 0, nullptr);
    // The request id returned in p2 tells the completions apart: 81 ends as cancelled, and 82,
    // with result 0, as done.
    line().dspEvent(rec(TSDI_TONE_COMPLETE, 23), 1);
    call->SetGenerateTone(82, 8, 100, 0, nullptr);
    line().dspEvent(rec(TSDI_TONE_COMPLETE, 0), 1);
    call->SetGenerateDigits(83, LINEDIGITMODE_DTMF, u"1", 100);
    line().dspEvent(rec(TSDI_DTMF_DIAL_COMPLETE, 23), 1);
    // A cancelled DSP dial leaves the same mark as a dial that the board reports as failed,
    // besides ending request 83 with CANCEL.
    EXPECT_NE(call->GetFlags() & call::kFlagLastDialFailed, 0u);
    const auto generated = tapi.events(LINE_GENERATE);
    ASSERT_EQ(generated.size(), 3u);
    EXPECT_EQ(generated[0].p1, LINEGENERATETERM_CANCEL);
    EXPECT_EQ(generated[0].p2, 81u);
    EXPECT_EQ(generated[1].p1, LINEGENERATETERM_DONE);
    EXPECT_EQ(generated[2].p1, LINEGENERATETERM_CANCEL);
    EXPECT_EQ(generated[2].p2, 83u);

    // Without a selected call only the line's words change.
    line().SetSelectedCall(nullptr);
    // A busy tone makes a connected call hang up when its handler runs. Here the call is connected
    // but not selected, so the tone is noted as pending on the line and the call stays as it is.
    line().dspEvent(rec(TSDI_CALLP_BUSY), 1);
    EXPECT_EQ(line().GetPendingErrorTone(), 1u);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
    // With no selected call there is nothing to listen for, so both masks are 0.
    EXPECT_EQ(line().toneMonitoringMasks(), (std::pair<uint32_t, uint32_t>{0, 0}));
}

TEST_F(LineEventsTest, DeviceSpecificCallInfoOnTheExtendedRecord)
{
    // Board type and company version are set before startLine, because the line picks them up
    // while it is being built.
    resetFake(TSDI_DSP_NORTEL);
    setCompanyVersion(0x10001);
    startLine();
    ASSERT_NE(line().GetConfig(), nullptr);
    CCall* call = addCall(LINECALLSTATE_PROCEEDING);
    // A call made on such a line starts with {1, 0}.
    auto words = [&] {
        std::vector<DWORD> w(2);
        // The device-specific data is raw bytes, copied out with memcpy so that alignment doesn't
        // matter. If it isn't exactly two DWORDs long, the result stays {0, 0}, which matches no
        // expected value and so fails the check.
        const auto bytes = call->GetDevSpecific();
        if (bytes.size() == 8)
            std::memcpy(w.data(), bytes.data(), 8);
        return w;
    };
    EXPECT_EQ(words(), (std::vector<DWORD>{1, 0}));
    struct Case {
        uint32_t code, value;
        DWORD k;
    };
    // The rows share one call, so the second word carries over from row to row. CED writes 20 and
    // CNG finds it there; the pager tone writes 21 and busy, which has no number of its own,
    // leaves it.
    const Case cases[] = {{TSDI_CALLP_CONNECT, 0, 17}, {TSDI_CALLP_ANSWERMACHINE, 0, 18}, {TSDI_CALLP_FAX, 25, 20},
                          {TSDI_CALLP_FAX, 26, 20}, {TSDI_PAGER_TONE, 0, 21}, {TSDI_CALLP_BUSY, 0, 21}};
    for (const Case& c : cases) {
        // Back to proceeding for each row, since the event before may have connected the call.
        // Voice and fax would then no longer change the state, and busy would start a hang-up that
        // waits on the clock.
        call->SetState(LINECALLSTATE_PROCEEDING, 0);
        tapi.clear();
        line().dspEvent(rec(c.code, c.value), 1);
        EXPECT_EQ(words(), (std::vector<DWORD>{1, c.k})) << c.code << "," << c.value;
    }
    // The CNG and busy rows changed nothing; the others posted the device-specific bit.
    tapi.clear();
    // The word stands at 21 from the last rows and voice makes it 17, so there is a change to
    // post. An event that leaves the word as it was would not do for this check.
    line().dspEvent(rec(TSDI_CALLP_CONNECT), 1);
    bool devSpecific = false;
    for (const auto& e : tapi.events(LINE_CALLINFO))
        devSpecific |= e.p1 == LINECALLINFOSTATE_DEVSPECIFIC;
    EXPECT_TRUE(devSpecific);
}

// --- The calls' tone reactions --------------------------------------------------------------

TEST_F(LineEventsTest, ToneReactionsBySwitchIntegrationAndState)
{
    // One reaction called directly on the call, without the DSP event in front of it. The handler
    // is a member pointer, so a single loop serves all the reactions.
    struct Case {
        const char* name;
        const char16_t* switchName;
        const char16_t* integration;
        void (CCall::*handler)();
        DWORD state;
        bool exclusive;
        // Adds a second call on hold for a transfer. It isn't selected; it is there to see whether
        // its presence changes the reaction of the first.
        bool pending;
        DWORD after, mode; // 0: the hang-up sequence (off, 1000 ms, on, IDLE)
    };
    const char16_t* lucent = u"Lucent Definity G3 Series";
    const char16_t* rolm = u"Rolm 9751 Series (9006 and later)";
    const char16_t* nec = u"NEC NEAX2400";
    using C = CCall;
    // Busy in dial tone depends on the switch: Lucent ignores it, Rolm 9751 and NEC go to
    // SPECIALINFO with mode 4. Busy, disconnect and reorder on a connected call run the hang-up,
    // and the held transfer call doesn't stop the disconnect from doing so. proceedDial is the
    // reorder reaction: a dialing call gets SPECIALINFO, mode 4.
    const Case cases[] = {
        {"busy proceeding", lucent, u"Lucen84", &C::OnEventDetectBusy, LINECALLSTATE_PROCEEDING, false, false,
         LINECALLSTATE_BUSY, 4},
        {"busy dial tone", lucent, u"Lucen84", &C::OnEventDetectBusy, LINECALLSTATE_DIALTONE, false, false,
         LINECALLSTATE_DIALTONE, 0},
        {"busy dial tone on Rolm 9751", rolm, u"RLM8000", &C::OnEventDetectBusy, LINECALLSTATE_DIALTONE, false,
         false, LINECALLSTATE_SPECIALINFO, 4},
        {"busy dial tone on NEC", nec, u"NEC", &C::OnEventDetectBusy, LINECALLSTATE_DIALTONE, false, false,
         LINECALLSTATE_SPECIALINFO, 4},
        {"busy connected", lucent, u"Lucen84", &C::OnEventDetectBusy, LINECALLSTATE_CONNECTED, false, false, 0, 0},
        {"disconnect connected", lucent, u"Lucen84", &C::OnEventDetectDisconnect, LINECALLSTATE_CONNECTED, false,
         true, 0, 0},
        {"disconnect ringback", lucent, u"Lucen84", &C::OnEventDetectDisconnect, LINECALLSTATE_RINGBACK, false,
         false, LINECALLSTATE_DISCONNECTED, 1},
        {"reorder connected", lucent, u"Lucen84", &C::proceedDial, LINECALLSTATE_CONNECTED, false, false, 0, 0},
        {"reorder dialing", lucent, u"Lucen84", &C::proceedDial, LINECALLSTATE_DIALING, false, false,
         LINECALLSTATE_SPECIALINFO, 4},
        {"error", lucent, u"Lucen84", &C::OnEventDetectError, LINECALLSTATE_RINGBACK, false, false,
         LINECALLSTATE_SPECIALINFO, 2},
        {"pager connected", lucent, u"Lucen84", &C::OnEventDetectPager, LINECALLSTATE_CONNECTED, false, false,
         LINECALLSTATE_CONNECTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old provider goes first because it still uses the fake that is reset next. A new one
        // is needed per row, as switch and integration are taken in when the lines are built.
        provider.reset();
        resetFake(TSDI_DSP_CORVANE);
        startLine(c.integration, u"8434", c.switchName);
        CCall* call = addCall(c.state);
        if (c.pending) {
            CCall* held = addCall(LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLORIGIN_OUTBOUND, kCA1, false);
            (void)held;
        }
        if (c.exclusive) {
            auto request = std::make_unique<CAsyncRequest>(REQUEST_HOLD, 0, true);
            ASSERT_TRUE(line().QueueRequest(request));
        }
        // Forgets the board calls made while starting, so hookCalls shows just what the reaction
        // did.
        fake().clearCalls();
        // These reactions don't wait, so they can run on this thread. One that did sleep would
        // block here for good, since this same thread moves the clock.
        if (c.after != 0) {
            (call->*c.handler)();
            EXPECT_EQ(call->GetCallState(), c.after);
            if (c.after != c.state) {
                EXPECT_EQ(call->GetCallStateMode(), c.mode);
            }
            EXPECT_TRUE(hookCalls().empty());
            continue;
        }
        // The hang-up sequence waits its second on the clock of the thread that runs it.
        const size_t others = clock->sleeperCount();
        std::thread handler([&] { (call->*c.handler)(); });
        // The clock may move only once the handler is asleep. If it moved earlier, the handler
        // would begin its wait after the advance and no one would wake it.
        ASSERT_TRUE(clock->waitForSleepers(others + 1));
        EXPECT_EQ(hookCalls(), std::vector<std::string>{"off"});
        clock->advanceMs(999);
        // At 999 ms the line is still off hook. One more millisecond completes the second and
        // brings the on-hook call.
        EXPECT_EQ(hookCalls(), std::vector<std::string>{"off"});
        clock->advanceMs(1);
        handler.join();
        EXPECT_EQ(hookCalls(), (std::vector<std::string>{"off", "on"}));
        EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
    }
}

TEST_F(LineEventsTest, DialToneReactions)
{
    // One dial tone on a call. hangUp is a column of its own because the final state doesn't tell:
    // a call can reach IDLE with the hook sequence or without it.
    struct Case {
        const char* name;
        const char16_t* switchName;
        const char16_t* integration;
        DWORD state;
        DWORD request;
        bool exclusive;
        bool pending;
        DWORD after, mode;
        bool hangUp;
    };
    const char16_t* lucent = u"Lucent Definity G3 Series";
    const char16_t* rolm9751 = u"Rolm 9751 Series (9006 and later)";
    // The handler is given the external mode, 8, and most dial-tone rows show it; Rolm 9751 from
    // UNKNOWN ends with mode 1 instead. A running drop on the Rolm, or an exclusive request on the
    // Lucent, leaves a connected call alone. With another call on hold for a conference, the call
    // in ringback goes to IDLE without touching the hook. A connected call with nothing pending is
    // hung up.
    const Case cases[] = {
        {"Lucent proceeding", lucent, u"Lucen74", LINECALLSTATE_PROCEEDING, 0, false, false, LINECALLSTATE_DIALTONE, 8,
         false},
        {"Rolm drop", rolm9751, u"RLM8000", LINECALLSTATE_CONNECTED, REQUEST_DROP, false, false,
         LINECALLSTATE_CONNECTED, 0, false},
        {"Rolm 9751 unknown", rolm9751, u"RLM8000", LINECALLSTATE_UNKNOWN, 0, false, false, LINECALLSTATE_DIALTONE, 1,
         false},
        {"offering", lucent, u"Lucen84", LINECALLSTATE_OFFERING, 0, false, false, LINECALLSTATE_DIALTONE, 8, false},
        {"connected while exclusive", lucent, u"Lucen84", LINECALLSTATE_CONNECTED, 0, true, false,
         LINECALLSTATE_CONNECTED, 0, false},
        {"ringback with a pending call", lucent, u"Lucen84", LINECALLSTATE_RINGBACK, 0, false, true,
         LINECALLSTATE_IDLE, 0, false},
        {"connected", lucent, u"Lucen84", LINECALLSTATE_CONNECTED, 0, false, false, LINECALLSTATE_IDLE, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider.reset();
        resetFake(TSDI_DSP_CORVANE);
        startLine(c.integration, u"8434", c.switchName);
        // Inbound on purpose: where the reaction turns the call into an outbound one, the origin
        // check below can see it.
        CCall* call = addCall(c.state, LINECALLORIGIN_INBOUND);
        if (c.pending)
            addCall(LINECALLSTATE_ONHOLDPENDCONF, LINECALLORIGIN_OUTBOUND, kCA1, false);
        // A row that names a request binds it to the call. A row that is just exclusive queues a
        // hold bound to no call, so it acts on the reaction through the line alone.
        if (c.request || c.exclusive) {
            auto request = std::make_unique<CAsyncRequest>(c.request ? c.request : REQUEST_HOLD, 0, c.exclusive);
            if (c.request)
                request->SetCall(call);
            ASSERT_TRUE(line().QueueRequest(request));
        }
        fake().clearCalls();
        const size_t others = clock->sleeperCount();
        // The handler gets a thread in every row, but the clock is moved for the hang-up row
        // alone. Any other row has to return without waiting, or the join would not end.
        std::thread handler([&] { call->OnEventDetectDialTone(LINEDIALTONEMODE_EXTERNAL); });
        if (c.hangUp) {
            ASSERT_TRUE(clock->waitForSleepers(others + 1));
            clock->advanceMs(1000);
        }
        handler.join();
        EXPECT_EQ(call->GetCallState(), c.after);
        if (c.after == LINECALLSTATE_DIALTONE) {
            EXPECT_EQ(call->GetCallStateMode(), c.mode);
            // A dial tone makes the call outbound, except from proceeding: there the origin stays
            // inbound while state and mode change.
            EXPECT_EQ(call->GetOrigin(), c.state == LINECALLSTATE_PROCEEDING ? DWORD{LINECALLORIGIN_INBOUND}
                                                                             : DWORD{LINECALLORIGIN_OUTBOUND});
        }
        EXPECT_EQ(hookCalls().size(), c.hangUp ? 2u : 0u);
    }
}

// --- The call ---------------------------------------------------------------------------------

TEST_F(LineEventsTest, CallStateRules)
{
    startLine();
    CTSPAddress* address = line().GetAddress(line().GetButtonAddressID(kCA1));
    ASSERT_NE(address, nullptr);
    // Sets the address's use count to a known 0, so that the 1 after OFFERING and the 0 after IDLE
    // can be put down to this one call.
    address->SetNumInUse(0);
    // Built by hand instead of with addCall, which would set an origin and a state before the
    // defaults below could be read.
    auto* call = new CCall(&line(), tapiCall(1), address->GetAddressID(), kCA1);
    line().AddCall(call);
    EXPECT_EQ(call->GetCallInfo().dwReason, LINECALLREASON_UNKNOWN);
    EXPECT_EQ(call->GetCallInfo().dwCallStates, 0xFFFFu);
    EXPECT_EQ(call->GetDialTimeout(), 10000u);
    // Announced to TAPI before the first state, since the state message is sent with the handle
    // that TAPI returns for the new call.
    call->NotifyNewCall();
    call->SetState(LINECALLSTATE_OFFERING, 0);
    EXPECT_EQ(call->GetMediaMode(), LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_INTERACTIVEVOICE);
    EXPECT_EQ(call->GetFlags() & CALLFLAG_NEWCALL, 0u);
    EXPECT_EQ(address->GetNumInUse(), 1u);
    // TAPI gave the call its own handle with LINE_NEWCALL.
    ASSERT_EQ(callStates(call->GetTapiCall()).size(), 1u);
    EXPECT_EQ(callStates(call->GetTapiCall())[0].p3, LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_INTERACTIVEVOICE);
    call->SetState(LINECALLSTATE_IDLE, 0);
    EXPECT_EQ(address->GetNumInUse(), 0u);

    // Dialled digits of an outbound call become its called party when it reaches the far end.
    CCall* out = addCall(LINECALLSTATE_DIALTONE);
    // Digits, the letter b, * and # are kept; the comma, the dash, W and x are dropped. So
    // "9,5b5-5*W#x" becomes "95b55*#".
    out->AddDialedChars(u"9,5b5-5*W#x");
    EXPECT_EQ(out->GetDialedDigits(), u"95b55*#");
    out->SetState(LINECALLSTATE_PROCEEDING, 0);
    out->AddDialedChar(u'1');
    out->SetState(LINECALLSTATE_DIALING, 0);
    out->AddDialedChar(u'2');
    // The 1 was added while proceeding and counts; the 2 was added while dialing and doesn't.
    EXPECT_EQ(out->GetDialedDigits(), u"95b55*#1");
    out->SetState(LINECALLSTATE_RINGBACK, 0);
    // This string holds characters other than digits and is found in the party's name. The plain
    // 4001 of the next call is found as the caller id, with the ADDRESS flag alone.
    EXPECT_EQ(out->GetRemoteParty().name, u"95b55*#1");
    EXPECT_TRUE(logged("CCall::CopyDigitsToCallParty: |95b55*#1|"));
    // Known already: not copied again.
    out->ClearDialedDigits();
    // Reaching the far end a second time with the digits emptied: a fresh copy would wipe the
    // party, so the unchanged name shows that the first copy stands.
    out->SetState(LINECALLSTATE_CONNECTED, 1);
    EXPECT_EQ(out->GetRemoteParty().name, u"95b55*#1");

    CCall* dialed = addCall(LINECALLSTATE_DIALTONE);
    dialed->AddDialedChars(u"4001");
    // Busy counts as having reached the far end too, so the copy doesn't depend on ringback or
    // connect.
    dialed->SetState(LINECALLSTATE_BUSY, 4);
    EXPECT_EQ(dialed->GetCallerID(), u"4001");
    EXPECT_EQ(dialed->GetRemoteParty().flags, LINECALLPARTYID_ADDRESS);

    // An inbound call counts nothing.
    CCall* in = addCall(LINECALLSTATE_DIALTONE, LINECALLORIGIN_INBOUND);
    in->AddDialedChars(u"123");
    EXPECT_EQ(in->GetDialedDigits(), u"");
}

TEST_F(LineEventsTest, DialTimeoutFromTheRecord)
{
    startLine();
    CDevConfig* config = line().GetConfig();
    ASSERT_NE(config, nullptr);
    // These three words are what the timeout is worked out from. They are set before the calls
    // below, which read them from the line's configuration.
    config->SetWord(devconfig::kPauseTime, 200);
    config->SetWord(devconfig::kDtmfDigitLength, 20);
    config->SetWord(devconfig::kInterdigitDelay, 20);
    CCall* call = addCall(LINECALLSTATE_DIALTONE);
    // The result fits words counted in units of 10 ms: 40 digits of 200 ms and 39 gaps of 200 ms
    // make 15800, and 2000 on top gives 17800. The value is also stored in the call, as the next
    // check shows.
    EXPECT_EQ(call->CalculateDialTimeout(std::u16string(40, u'3')), 17800u);
    EXPECT_EQ(call->GetDialTimeout(), 17800u);
    // By the same count 5 digits take 1000 + 800 + 2000 = 3800 ms, which is below the floor of
    // 10000, so the floor is returned.
    EXPECT_EQ(call->CalculateDialTimeout(u"12345"), 10000u);
    // Ten commas are ten pauses of 2000 ms, plus 2000: 22000. With no digits there are no gaps to
    // count either.
    EXPECT_EQ(call->CalculateDialTimeout(u",,,,,,,,,,"), 22000u);
    EXPECT_TRUE(logged("CCall::CalculateDialTimeout() : there are 0 digits and 10 pauses in this dialstring"));
}

// --- Silence, gathering and destruction over a running channel -------------------------------

TEST_F(LineEventsTest, SilenceArmsTheChannelTimerAndAGoneCallIsLeftAlone)
{
    resetFake(TSDI_DSP_CORVANE, u"Lucen84");
    startProvider();
    ASSERT_EQ(open(), 0);
    // A tone with all three frequencies 0 means silence in TAPI. 0x5A is the application's own
    // value, which comes back in the event, and 3000 is the length in ms that the silence has to
    // last.
    const LINEMONITORTONE silence{0x5A, 3000, 0, 0, 0};
    CCall* call = nullptr;
    {
        // The channel is running, so its thread can use the line's calls at any time. Adding the
        // call and giving it its tone list therefore happen under one lock.
        std::lock_guard lock(line().Mutex());
        call = addCall(LINECALLSTATE_CONNECTED);
        ASSERT_TRUE(call->SetMonitorTones(44, &silence, 1));
    }
    // Sends a silence event through the fake board. Kind 32 begins a silence and arms the timer,
    // kind 33 ends it and cancels the timer.
    auto injectSilence = [&](uint8_t kind) {
        ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_DSP_EVENT, TSDI_SILENCE, {kind})));
    };
    // The handler logs, then arms the timer, all under the device mutex: once the mutex is free
    // again after the log, the timer runs.
    auto handled = [&] { std::lock_guard lock(line().Mutex()); };
    injectSilence(32);
    ASSERT_TRUE(eventually([&] { return logged("SetWaitableTimer to 3000"); }));
    handled();
    clock->advanceMs(2999);
    EXPECT_TRUE(tapi.events(LINE_MONITORTONE).empty());
    clock->advanceMs(1);
    // Polled, because the timer fires on the channel's side and not within advanceMs on this
    // thread.
    ASSERT_TRUE(eventually([&] { return !tapi.events(LINE_MONITORTONE).empty(); }));
    const auto tone = tapi.events(LINE_MONITORTONE);
    EXPECT_EQ(tone[0].p1, 0x5Au);
    EXPECT_EQ(tone[0].p2, 44u);

    // Silence that ends in time reports nothing.
    tapi.clear();
    injectSilence(32);
    injectSilence(33);
    ASSERT_TRUE(eventually([&] { return logged("CCall::OnEventDetectSilence() CancelWaitableTimer"); }));
    handled();
    // Well past the 3000 ms, so a timer that had stayed armed would have fired by now.
    clock->advanceMs(5000);
    EXPECT_TRUE(tapi.events(LINE_MONITORTONE).empty());
    // A call closed before the timer fires is not touched.
    injectSilence(32);
    // Counts how often the timer was armed. logged() alone won't do for the third silence, since
    // the same text is already in the log from the first two and would be found at once.
    auto armed = [&] {
        const std::string all = capture.joined();
        size_t n = 0;
        for (size_t at = all.find("SetWaitableTimer to 3000"); at != std::string::npos;
             at = all.find("SetWaitableTimer to 3000", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return armed() == 3; }));
    handled();
    // Taken while the call still exists; after RemoveCall the pointer may not be used, not even to
    // ask for the id.
    const DWORD id = call->GetCallID();
    {
        std::lock_guard lock(line().Mutex());
        // Close and removal happen under one lock, so the channel's thread can't run the silence
        // timer for a call that is half gone.
        line().TSP_lineCloseCall(call);
        line().RemoveCall(call);
    }
    EXPECT_EQ(CTSPCall::FromCallID(id), nullptr);
    // The completion is told the call's id rather than a pointer. It looks the call up again,
    // finds nothing and returns false.
    EXPECT_FALSE(line().silenceCompleted(id));
    // The timer armed for the removed call runs out here, and still no tone may be reported.
    clock->advanceMs(3000);
    EXPECT_TRUE(tapi.events(LINE_MONITORTONE).empty());
    line().TSP_lineClose();
}

TEST_F(LineEventsTest, GatherCancelGoesThroughTheChannelThread)
{
    resetFake(TSDI_DSP_CORVANE, u"Lucen84");
    startProvider();
    ASSERT_EQ(open(), 0);
    char16_t buffer[8] = {};
    CCall* call = nullptr;
    {
        std::lock_guard lock(line().Mutex());
        call = addCall(LINECALLSTATE_CONNECTED);
        // Request 61 gathers up to 4 digits into the test's buffer and would end on #. The buffer
        // belongs to the caller and has to outlive every gathering that uses it, so it is declared
        // outside the locked blocks.
        call->GatherDigitsInit(61, LINEDIGITMODE_DTMF, buffer, 4, u"#", 0, 0);
        ASSERT_TRUE(call->IsGathering());
        // Cancelling under the lock just starts the cancel. The message comes from the channel's
        // thread, so the wait for it stands after the block, where the mutex is free again.
        call->GatherDigitsCancel();
    }
    ASSERT_TRUE(eventually([&] { return !tapi.events(LINE_GATHERDIGITS).empty(); }));
    EXPECT_TRUE(logged("CCall::CancelDigitGathering()"));
    EXPECT_EQ(tapi.events(LINE_GATHERDIGITS)[0].p1, LINEGATHERTERM_CANCEL);
    EXPECT_EQ(tapi.events(LINE_GATHERDIGITS)[0].p2, 61u);

    // A new buffer while gathering restarts at once.
    {
        std::lock_guard lock(line().Mutex());
        call->GatherDigitsInit(62, LINEDIGITMODE_DTMF, buffer, 4, nullptr, 0, 0);
        tapi.clear();
        // Starting 63 over the running 62 ends 62 within this very call. Its message can be read
        // under the lock without polling, and it carries the id of the gathering that ended.
        call->GatherDigitsInit(63, LINEDIGITMODE_DTMF, buffer, 2, nullptr, 0, 0);
        ASSERT_EQ(tapi.events(LINE_GATHERDIGITS).size(), 1u);
        EXPECT_EQ(tapi.events(LINE_GATHERDIGITS)[0].p2, 62u);
    }
    line().TSP_lineClose();
}

TEST_F(LineEventsTest, DestroyingACallStopsABeepUnlessTheLineCloses)
{
    resetFake(TSDI_DSP_CORVANE, u"Lucen84");
    startProvider();
    ASSERT_EQ(open(), 0);
    fake().setAnswers(false);
    {
        std::lock_guard lock(line().Mutex());
        CCall* call = addCall(LINECALLSTATE_CONNECTED);
        // Sets the channel's mark by hand. The destructor of a call looks at this mark to decide
        // whether there is a beep to cancel.
        channel().SetBeepInProgress(true);
        fake().clearCalls();
        // Removal destroys the call, and the cancel comes from its destructor.
        line().RemoveCall(call);
    }
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPGenerateBeep", 1));
    EXPECT_EQ(fake().calls("TSDI_DSPGenerateBeep")[0].args.at(0), 0u);
    EXPECT_TRUE(logged("CCall::~CCall() Cancelling a beep in progress on channel: 0"));

    // Closing: the line cancels the beep itself, the calls do not.
    {
        std::lock_guard lock(line().Mutex());
        addCall(LINECALLSTATE_CONNECTED);
    }
    channel().SetBeepInProgress(true);
    fake().clearCalls();
    std::atomic<bool> closed{false};
    // The close needs a thread of its own: it sleeps on the test clock between its looks at the
    // beep mark, and this thread has to move that clock. The atomic flag tells the polling loop
    // when the close is through.
    std::thread closer([&] {
        line().TSP_lineClose();
        closed = true;
    });
    // The line waits for the beep mark at most 20 x 100 ms of the clock.
    ASSERT_TRUE(eventually([&] {
        clock->advanceMs(100);
        return closed.load();
    }));
    closer.join();
    // Exactly one cancel, from the line. If the call destroyed during the close cancelled as well,
    // there would be two.
    EXPECT_EQ(fake().count("TSDI_DSPGenerateBeep"), 1u);
}

// --- Display processing ----------------------------------------------------------------------

TEST_F(LineEventsTest, DisplayProcessingCutsTheRowsAndFeedsTheParser)
{
    startLine();
    // The size comes with the phone name 8434, and the row cutting below depends on it.
    ASSERT_EQ(line().GetDisplayRows(), 2u);
    ASSERT_EQ(line().GetDisplayColumns(), 40u);
    CCall* call = addCall(LINECALLSTATE_OFFERING, LINECALLORIGIN_UNKNOWN, kCA1, false);
    const std::string eighty = std::string(40, 'A') + std::string(40, 'B');
    fake().setDisplay(0, eighty);
    line().newDisplay();
    // Eighty characters are exactly two full rows: the second starts at 80 / 2 = 40, so nothing is
    // cut or repeated.
    EXPECT_EQ(line().GetKeptDisplay(), NarrowToWide(eighty));
    EXPECT_EQ(line().GetVPhone()->GetDisplay(), NarrowToWide(eighty));
    EXPECT_EQ(call->GetDisplay(), NarrowToWide(eighty));
    // 50 characters: rows from 0 and 25.
    const std::string fifty = "a=5551234 J SMITH" + std::string(33, ' ');
    fake().setDisplay(0, fifty);
    line().newDisplay();
    // The step between rows is the text's length divided by the number of rows, 50 / 2 = 25. Row
    // one takes characters 0 to 39 and row two takes 25 to 49, so 15 characters appear twice and
    // the kept text is 65 long.
    EXPECT_EQ(line().GetKeptDisplay(), NarrowToWide(fifty.substr(0, 40) + fifty.substr(25)));
    EXPECT_EQ(call->GetCallerID(), u"5551234");
    EXPECT_EQ(call->GetCallerName(), u"J SMITH");
    EXPECT_EQ(call->GetRemoteParty().flags, LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME);

    // Shorter than the rows: each row starts a character further.
    fake().setDisplay(0, "NEW");
    line().newDisplay();
    // 3 / 2 is 1 in whole numbers: row one is NEW, row two starts at character 1 and is EW.
    EXPECT_EQ(line().GetKeptDisplay(), u"NEWEW");
}

// The generic set reads the install root's pbx/generic/rules.cfg at its first Init, and its
// display parser asks the rules first: with rules loaded its own grammar is not used.
TEST_F(LineEventsTest, TheGenericSetTriesTheDisplayRulesFirst)
{
    // A rule file, the trace its reading leaves, and what the parser then makes of the same
    // display text in every row.
    struct Case {
        const char* what;
        const char* rules; // the file's text, or none
        const char* readTrace;
        std::u16string caller, name;
        DWORD origin;
    };
    // The middle row's rule takes a number and a call type but no name, so the name stays empty
    // although the text holds one; the parser's own grammar would have found J SMITH. The call
    // type is the leading a, translated to E, which makes the origin external. Without usable
    // rules the origin stays unknown.
    const Case cases[] = {
        {"no rule file", nullptr, nullptr, u"5551234", u"J SMITH", LINECALLORIGIN_UNKNOWN},
        {"rules", "rule = ~=#+ ~+ ~+ *\ncalling 1\ncalltype 1\ntranslate calltype a E\n",
         "VORKA_read_config returns 0x0", u"5551234", u"", LINECALLORIGIN_EXTERNAL},
        // A file without rules loads none: the own grammar parses.
        {"comments only", "# nothing\n", "VORKA_read_config returns 0xffffffff", u"5551234", u"J SMITH",
         LINECALLORIGIN_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The provider goes first, then the rules already loaded are forgotten. They are read at
        // the first Init alone, so without this reset the next row would go on with the rules, or
        // the lack of them, from the row before.
        provider.reset();
        vorka::resetForTests();
        const std::string folder = roots.installRoot() + "/pbx/generic";
        std::filesystem::create_directories(folder);
        // Removes the file of an earlier row. Removing a file that doesn't exist is no error for
        // std::filesystem::remove.
        std::filesystem::remove(folder + "/rules.cfg");
        if (c.rules)
            std::ofstream(folder + "/rules.cfg") << c.rules;
        // The capture is emptied so that the trace looked for below can't come from an earlier
        // row's start.
        capture.clear();
        startLine();
        if (c.readTrace) {
            EXPECT_TRUE(logged(c.readTrace)) << capture.joined();
        } else {
            EXPECT_FALSE(logged("VORKA_read_config returns"));
        }
        CCall* call = addCall(LINECALLSTATE_OFFERING, LINECALLORIGIN_UNKNOWN, kCA1, false);
        // Two rows of 40: the caller on the first.
        fake().setDisplay(0, "a=5551234 J SMITH" + std::string(63, ' '));
        line().newDisplay();
        EXPECT_EQ(call->GetCallerID(), c.caller);
        EXPECT_EQ(call->GetCallerName(), c.name);
        EXPECT_EQ(call->GetOrigin(), c.origin);
    }
    // The loaded rules outlive the provider, so they are dropped here to keep them out of later
    // tests in the same process.
    vorka::resetForTests();
}

TEST_F(LineEventsTest, DisplayIsNotReadWhileADialIsPending)
{
    resetFake(TSDI_DSP_CORVANE, u"Lucen84");
    startProvider();
    ASSERT_EQ(open(), 0);
    fake().setDisplay(0, "FIRST");
    line().newDisplay();
    ASSERT_EQ(line().GetKeptDisplay(), u"FIRST");
    // Digits in the channel's dial buffer are what marks a dial as pending. newDisplay then leaves
    // both the kept text and the phone as they were.
    channel().SetDialBuffer("123");
    fake().setDisplay(0, "DIALING 123");
    line().newDisplay();
    EXPECT_EQ(line().GetKeptDisplay(), u"FIRST");
    EXPECT_EQ(line().GetVPhone()->GetDisplay(), u"FIRST");
    channel().ClearDialBuffer();
    line().TSP_lineClose();
}

TEST_F(LineEventsTest, ADisplayOfSizeZeroIsNotProcessed)
{
    startLine(u"Lucen84", u"9999");
    // With the phone name 9999 the line has no display area at all. The size has to be checked
    // before the rows are cut, since the step between rows divides by their number.
    ASSERT_EQ(line().GetDisplayRows() * line().GetDisplayColumns(), 0u);
    fake().setDisplay(0, "HELLO");
    fake().clearCalls();
    line().newDisplay();
    EXPECT_EQ(line().GetKeptDisplay(), u"");
    EXPECT_EQ(line().GetVPhone()->GetDisplay(), u"");
}

// --- The generic set over a running channel --------------------------------------------------

TEST_F(LineEventsTest, TheGenericSetMakesAndEndsCallsFromItsAppearanceLamps)
{
    resetFake(TSDI_DSP_CORVANE, u"Lucen84");
    startProvider();
    ASSERT_EQ(open(), 0);
    line().SetDefaultMediaDetection(LINEMEDIAMODE_INTERACTIVEVOICE);
    // Sends one lamp record for a button's status lamp through the board. The channel's thread
    // handles it, so each use is followed by polling for the effect.
    auto lamp = [&](uint8_t state, uint8_t id) {
        ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_LAMP_RAW, {state, id, kLampHigh})));
    };
    tapi.clear();
    // Wink passes on as mode 8 and makes no call; flash makes one.
    lamp(5, kCA1StatusLamp);
    // Waiting for the wink to reach the phone makes sure it was handled before the flash is sent.
    // The count of one new call further down then proves that the wink made none.
    ASSERT_TRUE(eventually([&] { return line().GetVPhone()->GetLampMode(kCA1) == PHONELAMPMODE_WINK; }));
    lamp(3, kCA1StatusLamp);
    ASSERT_TRUE(eventually([&] { return !tapi.events(LINE_NEWCALL).empty(); }));
    ASSERT_TRUE(eventually([&] { return tapi.events(LINE_CALLSTATE).size() == 1; }));
    EXPECT_EQ(tapi.events(LINE_NEWCALL).size(), 1u);
    // Copied out of the temporary list; its handle is needed later to pick out the end of this
    // call.
    const auto offering = tapi.events(LINE_CALLSTATE)[0];
    EXPECT_EQ(offering.p1, LINECALLSTATE_OFFERING);
    EXPECT_TRUE(logged("new CCall("));
    // A second appearance rings: a second call.
    lamp(3, kCA2StatusLamp);
    ASSERT_TRUE(eventually([&] { return tapi.events(LINE_NEWCALL).size() == 2; }));
    // The caller gives up on the first: IDLE.
    lamp(1, kCA1StatusLamp);
    ASSERT_TRUE(eventually([&] {
        // Searched by handle as well as state, since the second call's events are in the same
        // list.
        for (const auto& e : tapi.events(LINE_CALLSTATE))
            if (e.htCall == offering.htCall && e.p1 == LINECALLSTATE_IDLE)
                return true;
        return false;
    }));
    {
        std::lock_guard lock(line().Mutex());
        // One call is still offering, so the lamp that went out on the first button left the call
        // on the second alone.
        EXPECT_EQ(line().GetNumCallsInState(LINECALLSTATE_OFFERING), 1u);
        CTSPCall* second = line().FindCallOnButton(kCA2, nullptr);
        ASSERT_NE(second, nullptr);
        // Moves the second call on by hand, because the state decides what a dark lamp means: an
        // offering call goes to IDLE, a connected one to DISCONNECTED.
        second->SetState(LINECALLSTATE_CONNECTED, 1);
    }
    // The lamp going out on a connected call disconnects it.
    lamp(1, kCA2StatusLamp);
    ASSERT_TRUE(eventually([&] {
        // The lock is taken anew for each poll and released in between, so that the channel's
        // thread can get in to handle the lamp.
        std::lock_guard lock(line().Mutex());
        return line().GetNumCallsInState(LINECALLSTATE_DISCONNECTED) == 1;
    }));
    line().TSP_lineClose();
}

// Needs no provider, as the parser just turns a text into a number and a name.
TEST(GenericDisplayParser, TheSimulatedLucentCallerForm)
{
    using tests::support::ParseCallerDisplay;
    struct Case {
        const char16_t* text;
        const char16_t* number;
        const char16_t* name;
    };
    // The accepted form is a small letter, an equals sign, digits, then a space and the name.
    // Trailing spaces go and inner ones stay. Text that doesn't fit gives nothing at all: 55X1234
    // doesn't yield 55, and a name without a number isn't taken either.
    const Case cases[] = {
        {u"a=5551234 J SMITH", u"5551234", u"J SMITH"},
        {u"b=4001   ", u"4001", u""},
        {u"a=4001 ANNE   LEE    ", u"4001", u"ANNE   LEE"},
        {u"a= J SMITH", u"", u""},
        {u"A=5551234 J SMITH", u"", u""},
        {u"a=55X1234 J SMITH", u"", u""},
        {u"a-5551234", u"", u""},
        {u"a=", u"", u""},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        const auto caller = ParseCallerDisplay(c.text);
        EXPECT_EQ(caller.number, c.number) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(caller.name, c.name);
    }
}

// --- The phone device of a channel -----------------------------------------------------------

TEST_F(LineEventsTest, PhoneDeviceMirrorsItsLineAndHoldsTheChannelOpen)
{
    resetFake(TSDI_DSP_CORVANE, u"Lucen84");
    startProvider();
    auto phone = makePhone();
    // Making the device attaches it to its channel, and destroying it at the end of the test
    // detaches it. The channel holds a plain pointer, so the device must not go away without that
    // step.
    EXPECT_EQ(channel(0).PhoneDevice(), phone.get());
    EXPECT_EQ(phone->GetNumButtons(), line().GetNumButtons());
    EXPECT_EQ(phone->GetDisplayRows(), line().GetDisplayRows());
    const PHONECAPS image = phone->GetPhoneCapsImage();
    EXPECT_EQ(image.dwPhoneStates, 0x41FFFFu);
    EXPECT_EQ(image.dwNumButtonLamps, line().GetVPhone()->GetNumButtons());
    EXPECT_EQ(image.dwPhoneFeatures, 0x6061EDDu);
    EXPECT_EQ(phone->GetStatusPhoneFeatures(), 0x6061EDDu);

    DWORD mode = 0;
    // Buttons are numbered from 0, so the number of buttons is the first id that is out of range.
    EXPECT_EQ(phone->TSP_phoneGetLamp(phone->GetVPhone()->GetNumButtons(), &mode), PHONEERR_INVALBUTTONLAMPID);
    EXPECT_EQ(phone->TSP_phoneSetGain(1, PHONEHOOKSWITCHDEV_HANDSET, 5), PHONEERR_OPERATIONFAILED);
    EXPECT_EQ(phone->TSP_phoneSetVolume(1, PHONEHOOKSWITCHDEV_HANDSET, 5), PHONEERR_OPERATIONFAILED);
    EXPECT_EQ(phone->TSP_phoneSetLamp(1, kCA1, PHONELAMPMODE_FLASH), PHONEERR_OPERATIONUNAVAIL);

    std::vector<uint8_t> id(64, 0);
    const DWORD total = 64;
    // dwTotalSize is the first DWORD of a VARSTRING, and the caller has to fill it in: it tells
    // the device how much room there is for the answer.
    std::memcpy(id.data(), &total, 4);
    ASSERT_EQ(phone->TSP_phoneGetID(reinterpret_cast<LPVARSTRING>(id.data()), u"tapi/line", nullptr), 0);
    VARSTRING answer;
    // The header is copied out of the byte buffer before its fields are read. The id lies
    // dwStringOffset bytes from the start of the structure, not from its end.
    std::memcpy(&answer, id.data(), sizeof(answer));
    DWORD lineID = 0;
    std::memcpy(&lineID, id.data() + answer.dwStringOffset, 4);
    EXPECT_EQ(lineID, line(0).GetLineDeviceID());

    HDRVPHONE hd = nullptr;
    const auto htPhone = reinterpret_cast<HTAPIPHONE>(uintptr_t{0x9100});
    ASSERT_EQ(phone->TSP_phoneOpen(htPhone, &hd, TSPI_VERSION, tapi.phoneEvent()), 0);
    ASSERT_EQ(phone->TSP_phoneOpen(htPhone, &hd, TSPI_VERSION, tapi.phoneEvent()), 0);
    // The second open succeeds but neither starts the channel again nor adds to its open count, so
    // the single close below is enough to bring the count to 0 and stop the channel.
    EXPECT_EQ(fake().count("TSDI_StartChannel"), 1u);
    EXPECT_EQ(channel(0).OpenCount(), 1);
    // The channel's lamps reach the phone device while the line is closed.
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_LAMP_RAW, {3, kCA1StatusLamp, kLampHigh})));
    ASSERT_TRUE(eventually([&] { return !tapi.events(PHONE_STATE).empty(); }));
    ASSERT_EQ(phone->TSP_phoneGetLamp(kCA1, &mode), 0);
    EXPECT_EQ(mode, PHONELAMPMODE_FLASH);
    EXPECT_EQ(phone->TSP_phoneClose(), 0);
    EXPECT_EQ(channel(0).OpenCount(), 0);
    EXPECT_EQ(fake().count("TSDI_StopChannel"), 1u);

    // A channel that does not start fails the open.
    fake().setResult("TSDI_StartChannel", TSDI_FAILURE);
    EXPECT_EQ(phone->TSP_phoneOpen(htPhone, &hd, TSPI_VERSION, tapi.phoneEvent()), LINEERR_NODRIVER);
    // After a failed start the device must not count as open, or the next open would take the
    // channel for running.
    EXPECT_FALSE(phone->IsOpen());
    phone.reset();
    EXPECT_EQ(channel(0).PhoneDevice(), nullptr);
}

} // namespace
} // namespace tsp::provider::testing

namespace tsp::provider::testing {
namespace {

TEST_F(LineEventsTest, ALineDeletedWithItsCallsDeletesThemWhileItIsStillWhole)
{
    startLine();
    addCall(LINECALLSTATE_CONNECTED);
    addCall(LINECALLSTATE_OFFERING, LINECALLORIGIN_UNKNOWN, kCA2, false);
    // With a beep marked, the destructor of each call reaches through its line to the channel.
    // That works just as long as the line still exists, which is why the order of destruction
    // matters.
    channel().SetBeepInProgress(true);
    provider.reset();
    const std::string log = capture.joined();
    // The base class destructor runs last for each call, so its final trace marks the point where
    // the last call is completely gone. That has to come before the line shuts its integration
    // down.
    const size_t lastCall = log.rfind("~CTSPCall");
    ASSERT_NE(lastCall, std::string::npos);
    EXPECT_LT(lastCall, log.find("CLineDevice::ShutdownIntegration"));
}

} // namespace
} // namespace tsp::provider::testing
