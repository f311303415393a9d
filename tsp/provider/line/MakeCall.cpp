// lineMakeCall: the entry that makes the outgoing call on a free appearance, and its step
// machine: seize the appearance, wait for dial tone, dial the destination stage by stage (a 'W'
// waits for the next dial tone), then hand the call on as PROCEEDING.

#include <new>

#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

namespace {

// Steps of processMakeCall.
constexpr DWORD kStepSeize = 10;
// Entered once the appearance is seized. Dial tone or a timeout leads on to dialling, except that
// a timeout with a leading 'W' is treated as a collision with an incoming call.
constexpr DWORD kStepFirstDialTone = 11;
// The wait between two stages. A timeout here with a leading 'W' fails the call with NODIALTONE,
// not as a collision.
constexpr DWORD kStepLaterDialTone = 12;
// Picks what comes next: nothing left completes the request, a 'W' goes back to waiting, and
// anything else is dialled.
constexpr DWORD kStepDialStage = 13;
// Waits for OnDialComplete's result and is entered a second time after kStepProgress.
constexpr DWORD kStepDialing = 14;
// Reached only after the last stage, and only while the call's progress is pending.
constexpr DWORD kStepProgress = 16;

// How long the set is given after a dial for its progress tones, and after a failed dial.
constexpr DWORD kSettleMs = 1000;

// 0 stands for a caller that named no mode.
bool isAllowedBearer(DWORD mode) { return mode == 0 || mode == LINEBEARERMODE_VOICE; }

// Compared by equality, not by mask: INTERACTIVEVOICE or AUTOMATEDVOICE alone passes, but both
// bits together are refused.
bool isAllowedMedia(DWORD mode)
{
    return mode == 0 || mode == LINEMEDIAMODE_UNKNOWN || mode == LINEMEDIAMODE_INTERACTIVEVOICE ||
           mode == LINEMEDIAMODE_AUTOMATEDVOICE;
}

uint64_t pointerValue(const void* p) { return reinterpret_cast<uint64_t>(p); }

} // namespace

// Checks and queues the call on the caller's thread and returns the request ID; processMakeCall
// does the dialling later. An error returned from here means that no request was queued, so no
// completion will follow for the ID.
LONG CLineDevice::TSP_lineMakeCall(DRV_REQUESTID id, HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR destAddress,
                                   DWORD, LPLINECALLPARAMS const callParams)
{
    // The text "NULL" is for the traces alone. Whether there is a destination is decided further
    // down from destAddress itself.
    const std::u16string shown = destAddress ? std::u16string(destAddress) : std::u16string(u"NULL");
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineMakeCall, DestAddress=[%s]", shown);
    if (!isInService())
        return LINEERR_INVALLINESTATE;
    auto params = std::make_unique<CMakeCallParams>();
    params->SetCallParams(callParams);
    if (const LINECALLPARAMS* p = params->GetCallParams()) {
        TraceLog(TraceChannel(), "Call Params: BearerMode %lx MinRate %lx MaxRate %lx MediaMode %lx", p->dwBearerMode,
                 p->dwMinRate, p->dwMaxRate, p->dwMediaMode);
        TraceLog(TraceChannel(), "           : CallParamFlags %lx AddressMode %lx AddressID %lx", p->dwCallParamFlags,
                 p->dwAddressMode, p->dwAddressID);
        TraceLog(TraceChannel(), "   (2.0)   : NoAnswerTimeout %ld", p->dwNoAnswerTimeout);
        TraceLog(TraceChannel(), "Dial Params: pause %ld speed %ld duration %ld wait %ld", p->DialParams.dwDialPause,
                 p->DialParams.dwDialSpeed, p->DialParams.dwDigitDuration, p->DialParams.dwWaitForDialtone);
        TraceLog(TraceChannel(), "Dev Specific Call Params: size %ld offset %ld", p->dwDevSpecificSize,
                 p->dwDevSpecificOffset);
    }

    std::lock_guard lock(m_mutex);
    // The lock is held from this test until SetSelectedCall at the end, so two callers can't both
    // find the line free.
    if (GetSelectedCall()) {
        TraceLog(TraceChannel(), "err in use DestAddress=[%s]", shown);
        return LINEERR_INUSE;
    }
    // -1 is passed on when no call parameters were given. With parameters, dwAddressID is taken as
    // it is, so a 0 there asks for address 0.
    LONG address = -1;
    if (LINECALLPARAMS* p = params->GetCallParams()) {
        if (const LONG check = CheckCallParams(*p))
            return check;
        if (!isAllowedBearer(p->dwBearerMode)) {
            TraceLog(TraceChannel(), "INVALID BEARERMODE = %lx", p->dwBearerMode);
            return LINEERR_BEARERMODEUNAVAIL;
        }
        if (!isAllowedMedia(p->dwMediaMode)) {
            TraceLog(TraceChannel(), "INVALID MEDIAMODE = %lx", p->dwMediaMode);
            return LINEERR_INVALMEDIAMODE;
        }
        address = static_cast<LONG>(p->dwAddressID);
    }
    const LONG appearance = GetAvailableAppearance(address, -1);
    if (appearance == -1)
        return LINEERR_CALLUNAVAIL;

    auto request = std::make_unique<CAsyncRequest>(REQUEST_MAKECALL, id, true);
    const LONG callAddress = GetButtonAddressID(static_cast<DWORD>(appearance));
    // AddCall hands the call to the line's list, which is why the error exits below use RemoveCall
    // and not delete.
    auto* call = new CCall(this, htCall, static_cast<DWORD>(callAddress), static_cast<int>(appearance));
    TraceLog(TraceChannel(), "new CCall(%lx,%lx,%lx) at %lx", pointerValue(htCall), static_cast<DWORD>(callAddress),
             static_cast<DWORD>(appearance), pointerValue(call));
    // TAPI needs the driver's handle before the request completes, so it is written during this
    // call.
    if (lphdCall)
        *lphdCall = reinterpret_cast<HDRVCALL>(call);
    TraceLog(TraceChannel(), "returned %lx via lphdCall", pointerValue(call));
    AddCall(call);
    TraceLog(TraceChannel(), "AddCall(%lx)", pointerValue(call));

    // A null destination is allowed: the digits stay empty, and the request ends at the first dial
    // tone with nothing dialled. A destination that filters down to nothing is an error instead.
    if (destAddress) {
        params->digits = FilterDialString(destAddress);
        if (params->digits.empty()) {
            TraceLog(TraceChannel(), "Error - All digits stripped");
            RemoveCall(call);
            return LINEERR_INVALDIGITS;
        }
    }
    if (const LINECALLPARAMS* p = params->GetCallParams()) {
        call->SetDialParams(p->DialParams);
        call->SetMediaMode(p->dwMediaMode);
        call->SetBearerMode(p->dwBearerMode);
    }
    // Copied because params is moved into the request below, while the digits are still needed
    // after the queueing.
    const std::u16string digits = params->digits;
    call->SetOrigin(LINECALLORIGIN_OUTBOUND);
    // Set before the request is queued; processMakeCall lowers it again on its ways out.
    call->SetRequestPending(true);
    request->SetParams(std::move(params));
    request->SetCall(call);
    if (!QueueRequest(request)) {
        TraceLog(TraceChannel(), "Error - can't add async object to list");
        // The request refers to the call, so it is destroyed before the call is removed.
        request.reset();
        RemoveCall(call);
        return LINEERR_INUSE;
    }
    call->AddDialedChars(digits);
    SetSelectedCall(call);
    // A tone left from an earlier call would otherwise be delivered to this one when its dialling
    // completes.
    SetPendingErrorTone(line::kErrorToneNone);
    TraceLog(TraceChannel(), "End CLineDevice::TSP_lineMakeCall, return=%lx", id);
    return static_cast<LONG>(id);
}

// Runs one step per pass and is called again until the request completes. A step moves on with
// SetStateTimeout and fails by setting a result. Steps that break out of the switch go through the
// common tail, which checks the timeout, the carrier and the result in that order; those that
// return have already completed the request.
void CLineDevice::processMakeCall(CAsyncRequest* request)
{
    auto* params = request->GetParamsAs<CMakeCallParams>();
    CCall* call = dynamic_cast<CCall*>(request->GetCall());
    // Without a call there is no state to restore, so the request just fails.
    if (!params || !call) {
        CompleteRequest(LINEERR_OPERATIONFAILED, true);
        return;
    }
    // A reference, not a copy: the stages and waits taken off here must stay off at the next pass.
    std::u16string& digits = params->digits;
    const auto startsWithWait = [&] { return !digits.empty() && digits.front() == u'W'; };
    // Takes off one 'W' at a time. "WW9" becomes "W9", and kStepDialStage then sends the request
    // back to wait once more.
    const auto dropWait = [&] {
        if (startsWithWait())
            digits.erase(0, 1);
    };
    // A wait of 0 in the caller's parameters counts as not given, and the line's default is used.
    const auto waitForDialTone = [&] {
        const LINECALLPARAMS* p = params->GetCallParams();
        return p && p->DialParams.dwWaitForDialtone ? p->DialParams.dwWaitForDialtone : line::kDefaultDialParams.dwWaitForDialtone;
    };
    const auto forgetParams = [&] {
        if (params->GetCallParams()) {
            TraceLog(TraceChannel(), "CLineDevice::processMakeCall - Restoring default call parms");
            params->ForgetCallParams();
        }
    };
    // Read before the switch for the steps that treat a timeout as an answer. The tail asks the
    // request again, after such a step has moved it on with a new timeout.
    const bool timedOut = request->IsTimedOut();

    switch (request->GetState()) {
    case STEP_START:
        request->SetSpare(0, STEP_START);
        // A value left by an earlier call would make STEP_COMPLETE report PROCEEDING for a call
        // that dialled nothing.
        m_dialingStarted = false;
        SendConfiguration(params->GetCallParams());
        // With this mark set, the last stage is followed by kStepProgress instead of completing at
        // once.
        if (GetDspKind() == devconfig::kDspKindVoiceBoards)
            call->SetProgressPending(true);
        request->SetStateTimeout(kStepSeize, 0);
        [[fallthrough]];
    case kStepSeize:
        // The seizing has steps of its own and may take several passes; until it reports
        // STEP_COMPLETE the request stays in this step.
        if (RunSubMachine(request, &CLineDevice::processSeizeAddress, kStepSeize) == STEP_COMPLETE) {
            call->SetRequestPending(false);
            // TAPI gets its success as soon as the appearance is seized, before any digit is
            // dialled. The false leaves the request running for the steps that follow, so what
            // happens later shows in the call's states.
            CompleteRequest(0, false);
            call->SetState(LINECALLSTATE_UNKNOWN, 0);
            request->SetStateTimeout(kStepFirstDialTone, waitForDialTone());
        }
        break;
    case kStepFirstDialTone:
        if (call->GetCallState() == LINECALLSTATE_DIALTONE) {
            // No destination: the call is left at dial tone, and PROCEEDING is not reported.
            if (digits.empty()) {
                call->SetRequestPending(false);
                CompleteRequest(0, true);
                TraceLog(TraceChannel(), "CLineDevice::processMakeCall - Completed!");
                forgetParams();
                return;
            }
            // The dial tone just heard satisfies a leading 'W', so "W9" goes on as "9".
            dropWait();
            request->SetStateTimeout(kStepDialStage, 0);
        } else if (timedOut) {
            // The destination didn't ask for a dial tone, so after the wait it is dialled without
            // one.
            if (!startsWithWait()) {
                request->SetStateTimeout(kStepDialStage, 0);
                break;
            }
            // No dial tone for a destination that waits for it: the set was taken by a call that
            // arrived at the same moment. That call is the one now on the appearance.
            TraceLog(TraceChannel(), "CLineD\tevice::processMakeCall - Collision!!!!");
            // Built on the outgoing call's address and button, with no TAPI handle yet;
            // NotifyNewCall announces it. If the allocation fails, the outgoing call is still
            // ended below.
            auto* inbound = new (std::nothrow) CCall(this, nullptr, call->GetAddressID(), call->GetButtonID());
            if (!inbound) {
                TraceLog(TraceChannel(), "CLineDevice::processMakeCall - Unable to allocate new call.");
            } else {
                AddCall(inbound);
                TraceLog(TraceChannel(), "CLineDevice::processMakeCall - new CCall(zero, %ld, %ld) at %lx",
                         inbound->GetAddressID(), static_cast<LONG>(inbound->GetButtonID()), pointerValue(inbound));
                inbound->NotifyNewCall();
                SetSelectedCall(inbound);
                inbound->SetOrigin(LINECALLORIGIN_INBOUND);
                inbound->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            }
            call->SetRequestPending(false);
            CompleteRequest(0, true);
            // Comes after the incoming call has been selected, so the outgoing call is no longer
            // the selected one when it goes idle.
            call->IdleIt();
            return;
        }
        break;
    case kStepLaterDialTone:
        if (call->GetCallState() == LINECALLSTATE_DIALTONE) {
            dropWait();
            // The 'W' was the last character, as in "9W": the call ends on a fresh dial tone, so
            // the mark is lowered and STEP_COMPLETE doesn't report PROCEEDING.
            if (digits.empty())
                m_dialingStarted = false;
            request->SetStateTimeout(kStepDialStage, 0);
        } else if (timedOut) {
            if (startsWithWait()) {
                call->SetRequestPending(false);
                CompleteRequest(LINEERR_OPERATIONFAILED, true);
                call->SetState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE);
                return;
            }
            request->SetStateTimeout(kStepDialStage, 0);
        }
        break;
    case kStepDialStage: {
        if (digits.empty()) {
            TraceLog(TraceChannel(), "No Address to dial");
            request->SetStateTimeout(STEP_COMPLETE, 0);
            break;
        }
        if (startsWithWait()) {
            request->SetStateTimeout(kStepLaterDialTone, waitForDialTone());
            break;
        }
        // Takes the next stage out of digits and leaves the rest for later passes; kStepDialing
        // looks at what is left to decide whether to wait again.
        std::u16string stage;
        SplitDialString(stage, digits);
        const DWORD timeout = call->CalculateDialTimeout(stage);
        if (requestDialString(stage)) {
            call->SetState(LINECALLSTATE_DIALING, 0);
            request->SetStateTimeout(kStepDialing, timeout);
            m_dialingStarted = true;
        } else {
            request->SetResult(LINEERR_OPERATIONFAILED);
        }
        break;
    }
    case kStepDialing:
        if (IsDialComplete()) {
            // Raised by OnDialComplete for a failed dial. It is tested first, so that a failure
            // stops the remaining stages, and lowered so that it isn't read twice.
            if (call->GetFlags() & call::kFlagLastDialFailed) {
                call->ModifyFlags(call::kFlagLastDialFailed, 2);
                request->SetStateTimeout(STEP_FAIL, kSettleMs);
            } else if (!digits.empty()) {
                request->SetStateTimeout(kStepLaterDialTone, waitForDialTone());
            } else if (call->IsProgressPending()) {
                request->SetStateTimeout(kStepProgress, kSettleMs);
            } else {
                request->SetStateTimeout(STEP_COMPLETE, 0);
            }
        }
        break;
    case kStepProgress:
        if (!call->IsProgressPending() || timedOut) {
            // Lowered also after a timeout, since kStepDialing would otherwise send the request
            // straight back here. With it lowered, that step goes on to STEP_COMPLETE.
            call->SetProgressPending(false);
            request->SetStateTimeout(kStepDialing, call->GetDialTimeout());
        }
        break;
    case STEP_COMPLETE:
        call->SetRequestPending(false);
        CompleteRequest(0, true);
        // The held-back busy, error or reorder tone is delivered after PROCEEDING, so the call's
        // states reach TAPI in their natural order.
        if (m_dialingStarted) {
            call->SetState(LINECALLSTATE_PROCEEDING, 0);
            PlayPendingErrorTone(call, "CLineDevice::processMakeCall");
        }
        TraceLog(TraceChannel(), "CLineDevice::processMakeCall - Completed!");
        forgetParams();
        return;
    case STEP_FAIL:
        // Lets the progress phase end or the settling time run out before the result is set, which
        // then starts the clean-up in the tail.
        if (!call->IsProgressPending() || timedOut) {
            call->SetProgressPending(false);
            request->SetResult(LINEERR_OPERATIONFAILED);
        }
        break;
    default: break;
    }

    if (request->IsTimedOut()) {
        TraceLog(TraceChannel(), "CLineDevice::processMakeCall - %s!", std::string_view("Timed out"));
        request->SetResult(LINEERR_OPERATIONFAILED);
    }
    // Comes before the result is looked at, so a lost carrier is reported as INVALLINESTATE even
    // when the step has failed as well.
    if (!isInService()) {
        TraceLog(TraceChannel(), "CLineDevice::processMakeCall - Lost Carrier");
        // The call's states are TAPI's again: the carrier's return or the set's lamps end it.
        call->SetRequestPending(false);
        CompleteRequest(LINEERR_INVALLINESTATE, true);
        return;
    }
    // No failure: the request stays in its step, or in the one just set, for the next pass.
    if (request->GetResult() == 0)
        return;
    TraceLog(TraceChannel(), "CLineDevice::processMakeCall - Failed");
    // The appearance is released first, and the call goes idle before the request completes with
    // its result.
    ReleaseFailedCall(call);
    call->SetRequestPending(false);
    call->IdleIt();
    CompleteRequestWithResult();
}

// Calls the call's handlers directly instead of going through dspEvent, whose test for a running
// dial would hold the tone back again.
void CLineDevice::PlayPendingErrorTone(CCall* call, std::string_view worker)
{
    const DWORD tone = GetPendingErrorTone();
    switch (tone) {
    case line::kErrorToneNone: break;
    case line::kErrorToneBusy: call->OnEventDetectBusy(); break;
    case line::kErrorToneError: call->OnEventDetectError(); break;
    case line::kErrorToneReorder: call->proceedDial(); break;
    default:
        TraceLog(TraceChannel(), "%s - Unexpected m_dwErrorToneDetected: 0x%lx", worker, tone);
        break;
    }
    // Cleared whatever the value was, so one detected tone is delivered at most once.
    SetPendingErrorTone(line::kErrorToneNone);
}

} // namespace tsp::provider
