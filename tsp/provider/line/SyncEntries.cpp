// The line's synchronous call entries: digit and beep generation, digit gathering, digit, media
// and silence monitoring, and the call features lineGetCallStatus reports. They run on TAPI's
// threads and only hand work to the call and the channel thread; none queues a request.

#include <algorithm>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

namespace {

// Replaces a requested duration of 0, because 0 sent to the channel means stop.
constexpr DWORD kBeepUntilCancelled = 0xFFFFFFFF;

bool idleOrDisconnected(DWORD state)
{
    return state == LINECALLSTATE_IDLE || state == LINECALLSTATE_DISCONNECTED;
}

} // namespace

LONG CLineDevice::TSP_lineGenerateDigits(CTSPCall* call, DWORD endToEndID, DWORD digitMode, LPCWSTR digits,
                                         DWORD duration)
{
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (!digits || !*digits) {
        // A cancel: the generation in progress ends as cancelled when the DSP dial stops.
        call->SetGenerateDigits(endToEndID, digitMode, u"", duration);
        if (m_channel)
            m_channel->SendAsyncGenerateDigits(std::string(), channel::kStopDigits);
        return 0;
    }
    if (digitMode == LINEDIGITMODE_PULSE)
        return LINEERR_INVALDIGITMODE;
    if (const LONG result = CanCallGenerateDigits(call))
        return result;
    // Characters that cannot be dialled are dropped: "1x2#" becomes "12#", while "xyz" becomes
    // empty and is refused below.
    const std::u16string dtmf = FilterDTMFString(digits);
    TraceLog(TraceChannel(), "CLineDevice::TSP_lineGenerateDigits - strDigits : |%s|", dtmf);
    if (dtmf.empty())
        return LINEERR_INVALPOINTER;
    // Recorded before the dial is handed over, so that a completion arriving from the channel's
    // side finds this endToEndID to report.
    call->SetGenerateDigits(endToEndID, digitMode, dtmf, duration);

    // One tone length for both the digit and the gap, inside what the line can dial.
    LINEDIALPARAMS params = call->GetCallInfo().DialParams;
    DWORD length;
    {
        // Guards the reads of m_caps only; the lock is released before the dial is requested.
        std::lock_guard lock(m_mutex);
        // A duration of 0 takes the line's default. Any other value is clamped to the digit
        // durations and then, like the default, to the dial speeds, since one number serves as
        // both. Under the limits the tests run with, 5 ms is raised to 30 and 20000 ms is cut to
        // 10000. std::clamp requires each minimum to be no greater than its maximum.
        length = duration == 0 ? m_caps.DefaultDialParams.dwDigitDuration
                               : std::clamp(duration, m_caps.MinDialParams.dwDigitDuration,
                                            m_caps.MaxDialParams.dwDigitDuration);
        length = std::clamp(length, m_caps.MinDialParams.dwDialSpeed, m_caps.MaxDialParams.dwDialSpeed);
    }
    params.dwDigitDuration = length;
    params.dwDialSpeed = length;
    if (!requestDTMFString(dtmf, &params))
        return LINEERR_OPERATIONFAILED;
    // Only a call still at dial tone moves on; a connected call that sends digits keeps its state.
    if (call->GetCallState() == LINECALLSTATE_DIALTONE)
        call->SetState(LINECALLSTATE_PROCEEDING, 0);
    return 0;
}

LONG CLineDevice::TSP_lineGenerateTone(CTSPCall* call, DWORD endToEndID, DWORD toneMode, DWORD duration,
                                       DWORD numTones, LPLINEGENERATETONE const tones)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineGenerateTone");
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    // Mode 0 is the cancel. It skips the mode check but not CanCallGenerateTone, so a cancel can
    // be refused for the call's state just as a beep can.
    const bool cancel = toneMode == 0;
    if (!cancel && toneMode != LINETONEMODE_BEEP)
        return LINEERR_INVALTONEMODE;
    if (const LONG result = CanCallGenerateTone(call))
        return result;
    call->SetGenerateTone(endToEndID, toneMode, duration, numTones, tones);
    // A cancel sends 0 whatever the duration says; a beep of 500 sends 500, and a beep of 0 sends
    // kBeepUntilCancelled.
    if (m_channel)
        m_channel->SendAsyncGenerateBeep(cancel ? 0 : (duration ? duration : kBeepUntilCancelled));
    return 0;
}

LONG CLineDevice::TSP_lineGatherDigits(CTSPCall* call, DWORD endToEndID, DWORD digitModes, LPWSTR digits,
                                       DWORD numDigits, LPCWSTR terminationDigits, DWORD firstDigitTimeout,
                                       DWORD interDigitTimeout)
{
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    std::u16string terminators;
    if (terminationDigits && *terminationDigits) {
        // A null or empty list means no termination digit. A list with nothing usable in it is
        // refused, but "x#" is accepted and works as "#".
        terminators = FilterDTMFString(terminationDigits);
        if (terminators.empty())
            return LINEERR_INVALDIGITS;
    }
    if (digitModes != LINEDIGITMODE_DTMF)
        return LINEERR_INVALDIGITMODE;
    // The two time-outs are kept with the gathering; nothing times it out.
    call->GatherDigitsInit(endToEndID, digitModes, digits, numDigits, terminators.empty() ? nullptr : terminators.c_str(),
                           firstDigitTimeout, interDigitTimeout);
    // An active gathering counts in the tone masks (see ToneMonitoringMasks), so the channel is
    // told after the call has changed, not before.
    if (m_channel)
        m_channel->SendSetToneMonitoring();
    return 0;
}

LONG CLineDevice::TSP_lineMonitorDigits(CTSPCall* call, DWORD digitModes)
{
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    // Stricter than the media and tone entries, which refuse only IDLE and still accept a
    // DISCONNECTED call.
    if (idleOrDisconnected(call->GetCallState()))
        return LINEERR_INVALCALLSTATE;
    // 0 switches digit monitoring off and has to pass this check.
    if (digitModes != 0 && digitModes != LINEDIGITMODE_DTMF)
        return LINEERR_INVALDIGITMODE;
    const LONG result = CTSPLineDevice::TSP_lineMonitorDigits(call, digitModes);
    // The channel is told only when the framework accepted the modes; a refused request leaves the
    // DSP's monitoring as it was.
    if (result == 0 && m_channel)
        m_channel->SendSetToneMonitoring();
    return result;
}

LONG CLineDevice::TSP_lineMonitorMedia(CTSPCall* call, DWORD mediaModes)
{
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (call->GetCallState() == LINECALLSTATE_IDLE)
        return LINEERR_INVALCALLSTATE;
    const LONG result = CTSPLineDevice::TSP_lineMonitorMedia(call, mediaModes);
    if (result == 0 && m_channel)
        m_channel->SendSetToneMonitoring();
    return result;
}

LONG CLineDevice::TSP_lineMonitorTones(CTSPCall* call, DWORD toneListID, LPLINEMONITORTONE const toneList,
                                       DWORD numEntries)
{
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (call->GetCallState() == LINECALLSTATE_IDLE)
        return LINEERR_INVALCALLSTATE;
    if (toneList) {
        // The DSP measures silence only: one entry, all of its frequencies 0.
        if (numEntries != 1) {
            TraceLog(TraceChannel(), "CLineDevice::TSP_lineMonitorTones: Invalid number of entries: %ld.", numEntries);
            return LINEERR_OPERATIONUNAVAIL;
        }
        const LINEMONITORTONE& tone = toneList[0];
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineMonitorTones - Setting f1=0x%lx f2=0x%lx f3=0x%lx d=0x%lx a=0x%lx.",
                 tone.dwFrequency1, tone.dwFrequency2, tone.dwFrequency3, tone.dwDuration, tone.dwAppSpecific);
        if (tone.dwFrequency1 || tone.dwFrequency2 || tone.dwFrequency3) {
            TraceLog(TraceChannel(), "CLineDevice::TSP_lineMonitorTones: Invalid Frequency: %ld %ld %ld.",
                     tone.dwFrequency1, tone.dwFrequency2, tone.dwFrequency3);
            return LINEERR_OPERATIONUNAVAIL;
        }
        // Reached only after both checks have passed, so a list refused for its count or its
        // frequencies leaves the kept one in place.
        call->ClearMonitorTones();
        if (!call->SetMonitorTones(toneListID, toneList, 1))
            return LINEERR_OPERATIONFAILED;
    } else {
        TraceLog(TraceChannel(), "Start in silence state.");
        // A null list ends the monitoring. The silence cancel goes out only if tones were kept,
        // and before they are cleared; the tone monitoring below is refreshed either way.
        if (call->GetNumMonitorTones() > 0) {
            if (m_channel)
                m_channel->SendSyncCancelSilence(call->GetCallID());
            call->ClearMonitorTones();
        }
    }
    if (m_channel)
        m_channel->SendSetToneMonitoring();
    return 0;
}

DWORD CLineDevice::GetCallFeatures(CTSPCall* call)
{
    DWORD features = callfeatures::kAlways;
    const DWORD state = call->GetCallState();
    // The CanCall checks answer 0 for allowed and an error code otherwise, so a bit is offered
    // exactly when its check passes at this moment. Using the same checks as the requests keeps
    // the reported features and the answers in agreement.
    auto offer = [&](DWORD bit, LONG check) {
        if (check == 0)
            features |= bit;
    };
    // Accept is decided by the state alone; the features below go through a check each.
    if (state == LINECALLSTATE_OFFERING)
        features |= LINECALLFEATURE_ACCEPT;
    offer(LINECALLFEATURE_DIAL, CanCallDial(call));
    offer(LINECALLFEATURE_GENERATEDIGITS, CanCallGenerateDigits(call));
    offer(LINECALLFEATURE_GENERATETONE, CanCallGenerateTone(call));
    offer(LINECALLFEATURE_ADDTOCONF, CanCallAddToConference(call));
    offer(LINECALLFEATURE_ANSWER, CanCallAnswer(call));
    offer(LINECALLFEATURE_BLINDTRANSFER, CanCallBlindTransfer(call));
    offer(LINECALLFEATURE_COMPLETETRANSF, CanCallCompleteTransfer(call));
    offer(LINECALLFEATURE_DROP, CanCallDrop(call));
    offer(LINECALLFEATURE_HOLD, CanCallHold(call));
    offer(LINECALLFEATURE_PREPAREADDCONF, CanCallPrepareAddToConference(call));
    offer(LINECALLFEATURE_SETUPCONF, CanCallSetupConference(call));
    offer(LINECALLFEATURE_SETUPTRANSFER, CanCallSetupTransfer(call));
    offer(LINECALLFEATURE_UNHOLD, CanCallUnhold(call));
    if (!idleOrDisconnected(state))
        features |= LINECALLFEATURE_SETCALLPARAMS;
    return features;
}

LONG CLineDevice::TSP_lineGetCallStatus(CTSPCall* call, LPLINECALLSTATUS status)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineGetCallStatus");
    const LONG result = CTSPLineDevice::TSP_lineGetCallStatus(call, status);
    if (result != 0)
        return result;
    // Set after the framework has filled the structure, replacing its feature value. The mask
    // removes bits that kAlways carries but TAPI must not see, such as set terminal.
    status->dwCallFeatures = GetCallFeatures(call) & callfeatures::kMask;
    return 0;
}

} // namespace tsp::provider
