// The line's handling of its channel's board events: the call-control events (hook switches,
// ringer, lamps, display, completions, carrier) and the DSP events (tones and call-progress
// results on the selected call), the completion handlers of dialling and message waiting, and the
// selected call's tone monitoring.
//
// Every handler runs on the channel thread and holds the line's device mutex while it reads the
// call list and changes the calls: TAPI's threads add and remove the calls their entries make.

#include <algorithm>
#include <array>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/line/LineEvents.h"
#include "tsp/provider/line/PhoneDevice.h"
#include "tsp/provider/line/ToneMasks.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::provider {

namespace {

using namespace lineevents;

// The hook-switch devices a voice-state event reports, with the phone state each change posts.
struct HookSwitch {
    // Tested against the event's second word. With record[1] = 5 (binary 101), the handset and
    // headset are off hook and the speaker is on hook.
    DWORD bit;
    DWORD device;
    // Posted through the phone device only when this switch's mode differs from the one its
    // virtual phone held before the event.
    DWORD phoneState;
};
constexpr HookSwitch kHookSwitches[] = {
    {1, PHONEHOOKSWITCHDEV_HANDSET, PHONESTATE_HANDSETHOOKSWITCH},
    {2, PHONEHOOKSWITCHDEV_SPEAKER, PHONESTATE_SPEAKERHOOKSWITCH},
    {4, PHONEHOOKSWITCHDEV_HEADSET, PHONESTATE_HEADSETHOOKSWITCH},
};

// Both virtual phones of the channel: the line's and, when the channel has one, the phone
// device's. The phone device posts only while it is open.
template<typename F>
void forEachPhone(CLineDevice& line, CPhoneDevice* phone, F&& apply)
{
    // The line's own phone gets a null poster: its state is updated, but no phone event is posted
    // for it.
    if (VPhone* own = line.GetVPhone())
        apply(*own, nullptr);
    // A closed phone device still has its virtual phone updated, so its state is current when the
    // device is opened; only the poster is withheld.
    if (phone && phone->GetVPhone())
        apply(*phone->GetVPhone(), phone->IsOpen() ? phone : nullptr);
}

// A missing call or a call without a request gives false, so dspEvent can ask without testing its
// selected call first.
bool requestIs(const CTSPCall* call, DWORD type)
{
    return call && call->GetRequest() && call->GetRequest()->GetType() == type;
}

// The data of a DSP event's device-specific call info, {1, k}: k for the events that carry one.
DWORD devSpecificKind(uint32_t code, uint32_t value)
{
    // 0 means no device-specific info, and dspEvent then posts nothing. A fax event carries a kind
    // only for CED: the value 25 gives 20, while CNG (26) gives 0.
    switch (code) {
    case TSDI_CALLP_CONNECT: return kDevSpecificConnect;
    case TSDI_CALLP_ANSWERMACHINE: return kDevSpecificAnsweringMachine;
    case TSDI_CALLP_FAX: return value == kDataCed ? kDevSpecificCed : 0;
    case TSDI_PAGER_TONE: return kDevSpecificPager;
    default: return 0;
    }
}

DWORD dialToneMode(uint32_t value)
{
    // A value outside the three known ones is still a dial tone and is reported as the normal one.
    switch (value) {
    case kDataDialToneLocal: return LINEDIALTONEMODE_INTERNAL;
    case kDataDialToneExternal: return LINEDIALTONEMODE_EXTERNAL;
    case kDataDialToneSpecial: return LINEDIALTONEMODE_SPECIAL;
    default: return LINEDIALTONEMODE_NORMAL;
    }
}

DWORD sitKind(uint32_t value)
{
    // Vacant circuit and operator intercept share one TAPI value, so an application can't tell
    // them apart. An unlisted value becomes UNAVAIL.
    switch (value) {
    case kDataSitNoCircuit: return LINESPECIALINFO_NOCIRCUIT;
    case kDataSitReorder: return LINESPECIALINFO_REORDER;
    case kDataSitVacantCircuit:
    case kDataSitOperatorIntercept: return LINESPECIALINFO_CUSTIRREG;
    default: return LINESPECIALINFO_UNAVAIL;
    }
}

} // namespace

DWORD LampModeFromBoard(uint32_t state)
{
    // Indexed directly by the board's state, so the order of the entries matters: state 3 gives
    // FLASH. State 0 reads the UNKNOWN entry, and 7 or more fails the bounds test and gives the
    // same answer.
    static constexpr std::array<DWORD, 7> kModes = {PHONELAMPMODE_UNKNOWN,  PHONELAMPMODE_OFF,
                                                    PHONELAMPMODE_STEADY,   PHONELAMPMODE_FLASH,
                                                    PHONELAMPMODE_FLUTTER,  PHONELAMPMODE_WINK,
                                                    PHONELAMPMODE_BROKENFLUTTER};
    return state < kModes.size() ? kModes[state] : PHONELAMPMODE_UNKNOWN;
}

DWORD HookSwitchVolume(uint32_t index)
{
    // Four even steps of 65535 / 3 = 21845 over the 16-bit range: index 2 gives 43690, and an
    // index of 9 is clamped to 3 and gives 65535.
    static constexpr std::array<DWORD, 4> kVolumes = {0, 21845, 43690, 65535};
    // The board's index has four values; a larger one is the loudest.
    return kVolumes[std::min<size_t>(index, kVolumes.size() - 1)];
}

CCall* CLineDevice::GetSelectedCCall() const
{
    // Handlers that already hold m_mutex call this, as dspEvent does, so the mutex has to allow
    // the same thread to lock it again. The result is null both when nothing is selected and when
    // the selected call is not a CCall.
    std::lock_guard lock(m_mutex);
    return dynamic_cast<CCall*>(GetSelectedCall());
}

// --- Call-control events --------------------------------------------------------------------

int CLineDevice::callControlEvent(const ChannelRecord& record, uint32_t count)
{
    // Held for the whole event, so the completion handlers called below run under it too and take
    // it a second time.
    std::lock_guard lock(m_mutex);
    const int channel = TraceChannel();
    CPhoneDevice* phone = m_channel ? m_channel->PhoneDevice() : nullptr;
    // Read once, before a case can change the call. While message waiting is in progress, the
    // hook-switch, lamp and display cases leave the phones alone. The completion and failure cases
    // must still get through, because OnMWIComplete is what clears the call's in-progress flag.
    const bool mwi = selectedCallInMwi();
    switch (record[0]) {
    case TSDI_VOICE_STATE: {
        if (mwi) {
            TraceLog(channel, "TSDI_VOICE_STATE - skip due to MWI in progress");
            return 0;
        }
        TraceLog(channel, "TSDI_VOICE_STATE: %ld 0x%lX", record[1], record[2]);
        // One index serves the whole event: each switch that is off hook gets this same volume.
        const DWORD volume = HookSwitchVolume(record[2]);
        forEachPhone(*this, phone, [&](VPhone& vphone, CPhoneDevice* poster) {
            for (const HookSwitch& hs : kHookSwitches) {
                const DWORD mode = (record[1] & hs.bit) ? PHONEHOOKSWITCHMODE_MICSPEAKER : PHONEHOOKSWITCHMODE_ONHOOK;
                // The comparison must come before the set below; after it the two modes would be
                // equal and no change would ever be posted.
                const bool changed = vphone.GetHookSwitchMode(hs.device) != mode;
                vphone.SetHookSwitchMode(hs.device, mode);
                // A switch that is on hook keeps its earlier volume instead of taking the event's.
                if (mode != PHONEHOOKSWITCHMODE_ONHOOK)
                    vphone.SetVolume(hs.device, volume);
                // Each switch posts its own phone state, so one event that changes two of them
                // gives two posts.
                if (changed && poster)
                    poster->PostPhoneEvent(PHONE_STATE, hs.phoneState, 0, 0);
            }
        });
        return 1;
    }
    case TSDI_RINGER_ENABLE:
    case TSDI_RINGER_DISABLE: {
        // The disable event's second word is not used: the ring mode is then 0 whatever the record
        // holds.
        const DWORD mode = record[0] == TSDI_RINGER_ENABLE ? record[1] : 0;
        if (record[0] == TSDI_RINGER_ENABLE)
            TraceLog(channel, "TSDI_RINGER_ENABLE: %ld %ld", record[1], record[2]);
        else
            TraceLog(channel, "TSDI_RINGER_DISABLE");
        // Unlike the hook switches, the mode is not compared with the old one: an open phone
        // device posts RINGMODE even when the event repeats the current mode.
        forEachPhone(*this, phone, [&](VPhone& vphone, CPhoneDevice* poster) {
            vphone.SetRingMode(mode);
            if (poster)
                poster->PostPhoneEvent(PHONE_STATE, PHONESTATE_RINGMODE, 0, 0);
        });
        return 1;
    }
    case TSDI_LAMP_RAW: {
        if (mwi) {
            TraceLog(channel, "TSDI_LAMP_RAW - skip due to MWI in progress");
            return 0;
        }
        const DWORD mode = LampModeFromBoard(record[1]);
        // The raw ID is split over two words, and the high part counts only when the event's count
        // is above 2. With record[2] = 5 and record[3] = 1 the ID is 1 * 256 + 5 = 261; with a
        // count of 2 it is 5.
        const DWORD rawID = record[2] + (count > 2 ? record[3] * 256 : 0);
        const LONG answer = GetLampID_TSP(rawID);
        // Traced before the test for -1, so that unknown lamps show up in the trace as well. The
        // -1 must bypass the mask: clearing bit 31 would turn it into 0x7FFFFFFF, which
        // DiagTraceLamp would look up as a button.
        DiagTraceLamp(answer == -1 ? -1 : static_cast<LONG>(static_cast<DWORD>(answer) & ~kSecondLampBit), mode);
        // This has to come before the answer is split, since -1 has bit 31 set too and would pass
        // for a second lamp.
        if (answer == -1)
            return 0;
        // An answer of 0x80000005 splits into lamp 1 of button 5; a plain 5 is lamp 0 of the same
        // button.
        const DWORD lamp = (static_cast<DWORD>(answer) & kSecondLampBit) ? 1 : 0;
        const DWORD button = static_cast<DWORD>(answer) & ~kSecondLampBit;
        TraceLog(channel, "TSP LampID: %ld Lamp: %ld", button, lamp);
        // The virtual phone stores the mode per lamp, but the posted event names just the button,
        // so a listener has to read the phone to learn which lamp changed.
        forEachPhone(*this, phone, [&](VPhone& vphone, CPhoneDevice* poster) {
            vphone.SetLampMode(button, mode, lamp);
            if (poster)
                poster->PostPhoneEvent(PHONE_STATE, PHONESTATE_LAMP, button, 0);
        });
        TraceLog(channel, "TSDI_LAMP_RAW: %ld 0x%lX dwLampId=0x%lx", count, mode, static_cast<DWORD>(answer));
        return 1;
    }
    case TSDI_DISPLAY_TEXT:
        if (mwi) {
            TraceLog(channel, "TSDI_DISPLAY_TEXT - skip due to MWI in progress");
            return 0;
        }
        TraceLog(channel, "TSDI_DISPLAY_TEXT");
        // The text is not in this record's handling: the channel is told that a new message
        // exists, and no virtual phone is changed here.
        if (m_channel)
            m_channel->SendOnNewDisplayMsg();
        return 0;
    case TSDI_DISPLAY_CLEAR: {
        // Emptied ahead of the message-waiting test, so the kept text goes even when the phones'
        // displays are left as they are.
        SetKeptDisplay(std::u16string());
        if (mwi) {
            TraceLog(channel, "TSDI_DISPLAY_CLEAR - skip due to MWI in progress");
            return 0;
        }
        TraceLog(channel, "TSDI_DISPLAY_CLEAR");
        // The product is taken in size_t and then capped: 2 rows of 24 columns give 48 blanks,
        // while 10 rows of 24 would give 240 and are cut to 198.
        const size_t size = std::min<size_t>(size_t{GetDisplayRows()} * GetDisplayColumns(), kMaxBlankDisplay);
        const std::u16string blanks(size, u' ');
        forEachPhone(*this, phone, [&](VPhone& vphone, CPhoneDevice* poster) {
            vphone.SetDisplay(blanks);
            if (poster)
                poster->PostPhoneEvent(PHONE_STATE, PHONESTATE_DISPLAY, 0, 0);
        });
        return 0;
    }
    case TSDI_CALL_STATUS: TraceLog(channel, "TSDI_CALL_STATUS %ld", record[1]); return 1;
    case TSDI_FAILURE_EVENT:
        TraceLog(channel, "TSDI_FAILURE_EVENT %ld", record[1]);
        // The channel's request is over whatever failed, so its mark is cleared before the code is
        // looked at; a code that is neither a dial nor a message-waiting failure has no further
        // effect here.
        if (m_channel)
            m_channel->SetRequestInProgress(false);
        if (record[1] == TSDI_FAIL_DIAL)
            OnDialComplete(false);
        else if (record[1] == TSDI_FAIL_MWI)
            OnMWIComplete(false);
        return 0;
    case TSDI_HOOKSTATE:
        // The state is kept for later readers, and the report also ends the channel's request in
        // progress, just as the completion events below do.
        m_boardHookState.store(record[1]);
        if (m_channel)
            m_channel->SetRequestInProgress(false);
        TraceLog(channel, "TSDI_HOOKSTATE");
        DiagTraceHookState(channel, record[1]);
        return 0;
    case TSDI_MWI_COMPLETE:
        TraceLog(channel, "TSDI_MWI_COMPLETE");
        if (m_channel)
            m_channel->SetRequestInProgress(false);
        OnMWIComplete(true);
        return 0;
    case TSDI_DIAL_COMPLETE:
        TraceLog(channel, "TSDI_DIAL_COMPLETE");
        if (m_channel)
            m_channel->SetRequestInProgress(false);
        // Dials finished by the board and those finished by the DSP (TSDI_DTMF_DIAL_COMPLETE) meet
        // in OnDialComplete, so the step machines need to watch for one result only.
        OnDialComplete(true);
        return 0;
    case TSDI_CARRIER_LINE:
        TraceLog(channel, "TSDI_CARRIER_LINE %ld", record[1]);
        // Both flags are handed over together, with true for any nonzero carrier word.
        SetDevStatus(LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE, record[1] != 0);
        return 0;
    case TSDI_CHAN_INFO: TraceLog(channel, "TSDI_CHAN_INFO"); return 1;
    case TSDI_SK_ENABLE: TraceLog(channel, "TSDI_SK_ENABLE"); return 1;
    case TSDI_SK_DISABLE: TraceLog(channel, "TSDI_SK_DISABLE"); return 1;
    default: return 0;
    }
}

// --- DSP events -----------------------------------------------------------------------------

void CLineDevice::dspEvent(const ChannelRecord& record, uint32_t)
{
    std::lock_guard lock(m_mutex);
    const uint32_t code = record[0];
    const uint32_t value = record[1];
    DiagTraceDspEvent(TraceChannel(), code, value);
    // May be null. The cases below still record the last DSP event, the pending error tone and the
    // channel's marks without a call; just the calls into the CCall depend on it.
    CCall* call = GetSelectedCCall();
    // This post comes in addition to the event's normal handling and ahead of it, so an
    // application sees the device-specific info before any state change the switch causes.
    if (call && m_config && (m_config->Version() & devconfig::kExtensionBit)) {
        if (const DWORD kind = devSpecificKind(code, value)) {
            // Two DWORDs, 8 bytes in all. An answering machine gives the tag followed by 18.
            const DWORD data[2] = {call::kDevSpecificTag, kind};
            call->SetDevSpecific(data, sizeof(data));
            call->PostCallEvent(LINE_CALLINFO, LINECALLINFOSTATE_DEVSPECIFIC, 0, 0);
        }
    }
    // While a make-call or dial request is running, busy, error and reorder tones are not acted on
    // at once, as that would change the call's state under the step machine. They stay in the
    // pending error tone, which PlayPendingErrorTone delivers after the call has become
    // PROCEEDING.
    const bool dialing = requestIs(call, REQUEST_MAKECALL) || requestIs(call, REQUEST_DIAL);
    switch (code) {
    case TSDI_CALLP_BUSY:
        SetLastDspEvent(code);
        // Recorded whether or not a dial is running; TSP_lineMakeCall resets it, so a tone from an
        // earlier call is not delivered to the new one.
        SetPendingErrorTone(line::kErrorToneBusy);
        if (call && !dialing)
            call->OnEventDetectBusy();
        break;
    case TSDI_CALLP_CONNECT:
        if (call)
            call->OnEventDetectVoice();
        break;
    case TSDI_CALLP_ANSWERMACHINE:
        if (call)
            call->OnEventDetectAnsweringMachine();
        break;
    case TSDI_CALLP_FAX:
        SetLastDspEvent(code);
        // A fax event with any other value is recorded as the last DSP event but not passed to the
        // call.
        if (call && value == kDataCed)
            call->OnEventDetectCED();
        else if (call && value == kDataCng)
            call->OnEventDetectFax();
        break;
    case TSDI_CALLP_DATAMODEM:
        SetLastDspEvent(code);
        if (call)
            call->OnEventDetectModem();
        break;
    case TSDI_CALLP_ERROR:
    case TSDI_CALLP_TERMINATED:
        if (!call)
            break;
        // The data word decides how the call ends, and two of the values do not end it: no
        // ringback may connect it, and stopped merely closes the progress phase.
        switch (value) {
        case kDataNoAnswer: call->OnEventCallProgressTerminated(LINEDISCONNECTMODE_NOANSWER); break;
        case kDataNoDialTone: call->OnEventCallProgressTerminated(LINEDISCONNECTMODE_NODIALTONE); break;
        case kDataNoRingback:
            TraceLog(TraceChannel(), "Answer collision!! No RB and no answer.");
            // Call states are single bits, so one mask tests for both. A call in another state,
            // such as DIALING, is left as it is.
            if (call->GetCallState() & (LINECALLSTATE_RINGBACK | LINECALLSTATE_PROCEEDING))
                call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            break;
        // Clears the mark that kStepProgress of processMakeCall waits on, which lets that step
        // finish before its timeout.
        case kDataStopped: call->SetProgressPending(false); break;
        default: call->OnEventCallProgressTerminated(LINEDISCONNECTMODE_UNKNOWN); break;
        }
        break;
    case TSDI_CALLP_ERROR_TONE:
        SetLastDspEvent(code);
        SetPendingErrorTone(line::kErrorToneError);
        if (call && !dialing)
            call->OnEventDetectError();
        break;
    case TSDI_CALLP_REORDER:
        SetLastDspEvent(code);
        SetPendingErrorTone(line::kErrorToneReorder);
        if (call && !dialing)
            call->proceedDial();
        break;
    case TSDI_CALLP_CONNECT_CAD_BREAK:
        if (call)
            call->OnEventDetectCadenceBreak();
        break;
    case TSDI_TONE_RINGBACK:
        SetLastDspEvent(code);
        if (call)
            call->OnEventDetectRingback();
        break;
    case TSDI_TONE_COMPLETE:
        // Both marks are cleared even when no call is selected; otherwise a tone whose call has
        // gone would leave the channel busy.
        if (m_channel) {
            m_channel->SetRequestInProgress(false);
            m_channel->SetBeepInProgress(false);
        }
        // Only the cancelled value (23) reports the tone as not completed.
        if (call)
            call->GenerateToneDone(value != kDataCancelled);
        break;
    case TSDI_DIALTONE:
        SetLastDspEvent(code);
        if (call)
            call->OnEventDetectDialTone(dialToneMode(value));
        break;
    case TSDI_DISCONNECT_TONE_1:
    case TSDI_DISCONNECT_TONE_2:
        SetLastDspEvent(code);
        if (call)
            call->OnEventDetectDisconnect();
        break;
    case TSDI_SILENCE:
        if (call)
            call->OnEventDetectSilence(value);
        break;
    case TSDI_DTMF:
        // The digit is the low byte of the data word: 0x35 is passed on as '5', and higher bits
        // are dropped.
        if (call)
            call->OnEventDetectDTMF(static_cast<char16_t>(value & 0xFF), true);
        break;
    case TSDI_DTMF_DIAL_COMPLETE:
        // The marks are cleared before OnDialComplete, so the channel is already free when the
        // call learns the result.
        if (m_channel) {
            m_channel->SetRequestInProgress(false);
            m_channel->SetDspDialInProgress(false);
        }
        OnDialComplete(value != kDataCancelled);
        break;
    case TSDI_CALLP_SIT:
        if (call)
            call->OnEventDetectSIT(sitKind(value));
        break;
    case TSDI_CONFIRMATION_TONE:
        SetLastDspEvent(code);
        if (call)
            call->OnEventDetectConfirmation();
        break;
    case TSDI_PAGER_TONE:
        SetLastDspEvent(code);
        if (call)
            call->OnEventDetectPager();
        break;
    default: break;
    }
}

// --- Completions ----------------------------------------------------------------------------

void CLineDevice::OnDialComplete(bool ok)
{
    std::lock_guard lock(m_mutex);
    TraceLog(TraceChannel(), "CLineDevice::OnDialComplete, channel=%d", TraceChannel());
    // The buffer is emptied after a failed dial too, so that no digits are left over for the next
    // one.
    if (m_channel)
        m_channel->ClearDialBuffer();
    if (CTSPCall* call = GetSelectedCall()) {
        call->GenerateDigitsDone(ok);
        // The second argument is 1 to raise the flag and 2 to lower it. processMakeCall reads the
        // flag once the dial is complete, so a success has to lower it or an earlier failure would
        // be taken for this one.
        call->ModifyFlags(call::kFlagLastDialFailed, ok ? 2 : 1);
    }
}

void CLineDevice::OnMWIComplete(bool ok)
{
    std::lock_guard lock(m_mutex);
    TraceLog(TraceChannel(), "CLineDevice::OnMWIComplete (%ld)", static_cast<DWORD>(ok));
    CTSPCall* call = GetSelectedCall();
    if (!call) {
        TraceLog(TraceChannel(), "OnMWIComplete no call!");
        return;
    }
    // A completion that comes after the request gave up waiting (or without one) belongs to no
    // call: the selected call is left as it is.
    if (!(call->GetFlags() & line::kCallFlagMwiInProgress)) {
        TraceLog(TraceChannel(), "OnMWIComplete no call waiting!");
        return;
    }
    // Lowered before the state changes, so a second completion for the same request stops at the
    // test above and can't move the call again.
    call->ModifyFlags(line::kCallFlagMwiInProgress, 2);
    call->SetState(ok ? LINECALLSTATE_CONNECTED : LINECALLSTATE_DISCONNECTED, 0);
}

// --- Tone monitoring, silence and gathering on the channel thread ---------------------------

std::pair<uint32_t, uint32_t> CLineDevice::toneMonitoringMasks()
{
    std::lock_guard lock(m_mutex);
    CCall* call = GetSelectedCCall();
    if (!call || !CTSPCall::ValidPtr(call))
        return {0, 0};
    // Worked out from the call's current inputs at each request, so the pair is a snapshot;
    // without a valid selected call it is {0, 0}.
    return ToneMonitoringMasks(call->ToneInputs());
}

void CLineDevice::cancelMonitorTone(uint32_t callId)
{
    std::lock_guard lock(m_mutex);
    CTSPCall* call = CTSPCall::FromCallID(callId);
    // The ID is resolved without reference to a line, so HasCall confirms that the call is still
    // one of this line's before it is changed.
    if (call && HasCall(call))
        call->ClearMonitorTones();
}

void CLineDevice::cancelDigitGathering(uint32_t callId)
{
    std::lock_guard lock(m_mutex);
    CTSPCall* call = CTSPCall::FromCallID(callId);
    if (!call || !HasCall(call))
        return;
    // A CCall has its own way to cancel gathering. For any other call the qualified name runs
    // CTSPCall's version directly, without virtual dispatch.
    if (auto* ccall = dynamic_cast<CCall*>(call))
        ccall->CancelDigitGathering();
    else
        call->CTSPCall::GatherDigitsCancel();
}

bool CLineDevice::silenceCompleted(uint32_t callId)
{
    std::lock_guard lock(m_mutex);
    // The call may have gone (a TAPI thread closed it) or gone idle since the timer was armed.
    CTSPCall* call = CTSPCall::FromCallID(callId);
    // False tells the caller that nothing was delivered. The null test must come first, since the
    // other two use the pointer.
    if (!call || !HasCall(call) || call->GetCallState() == LINECALLSTATE_IDLE)
        return false;
    // Silence is reported through the tone path, with 0 as the tone's ID.
    call->OnToneDetected(0, false);
    return true;
}

// --- Diagnostic trace -----------------------------------------------------------------------

void CLineDevice::DiagTraceLamp(LONG lampID, DWORD mode) const
{
    // Tested first, so that with lamp tracing off neither the lock nor the button lookup costs
    // anything.
    if (!DiagTraceOn(TraceChannel(), kTraceLamp))
        return;
    std::u16string name = u"Unknown lamp";
    // An unknown lamp skips the lookup and keeps the default name; its ID is then printed as
    // ffffffff. A button that isn't found keeps that name too.
    if (lampID != -1) {
        std::lock_guard lock(m_mutex);
        const CTSPButton* button = GetButton(static_cast<DWORD>(lampID));
        if (!button)
            TraceLog(TraceChannel(), "CLineDevice::DiagTraceLamp pButtonInfo=NULL");
        else
            name = button->GetDescription();
    }
    DiagTrace(TraceChannel(), "LAMP %s,%x,%s", name, static_cast<DWORD>(lampID), LampModeName(mode));
}

} // namespace tsp::provider
