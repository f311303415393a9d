// The validate-and-queue entries of the call features, the call-parameter check of the entries
// that make a call, and the line's defaults of the PBX classes' feature workers.

#include <algorithm>
#include <cstring>

#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

// --- Records -------------------------------------------------------------------------------------

void CMakeCallParams::SetCallParams(const LINECALLPARAMS* params)
{
    // Clearing first means that a null block leaves the storage empty, which GetCallParams reports
    // as null: no parameters given.
    m_storage.clear();
    if (!params)
        return;
    const size_t total = params->dwTotalSize;
    // The copy is never smaller than the fixed structure, even if the caller's block is. The
    // storage is made of 64-bit words so that the structure is aligned in it, and the size is
    // rounded up: 250 bytes take (250 + 7) / 8 = 32 words, or 256 bytes.
    const size_t held = std::max(total, sizeof(LINECALLPARAMS));
    m_storage.assign((held + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    std::memcpy(m_storage.data(), params, total);
    // The fixed part past the caller's bytes is our own zeros: reading it stays inside the copy.
    if (total < sizeof(LINECALLPARAMS))
        GetCallParams()->dwTotalSize = sizeof(LINECALLPARAMS);
}

// The pointer leads into this record's own storage: it is good until the next SetCallParams and no
// longer than the record lives. A caller has to test for null.
const LINECALLPARAMS* CMakeCallParams::GetCallParams() const
{
    return m_storage.empty() ? nullptr : reinterpret_cast<const LINECALLPARAMS*>(m_storage.data());
}

LINECALLPARAMS* CMakeCallParams::GetCallParams()
{
    return m_storage.empty() ? nullptr : reinterpret_cast<LINECALLPARAMS*>(m_storage.data());
}

// --- The PBX classes' feature workers --------------------------------------------------------

// A feature the set has no worker for: the request ends with LINEERR_OPERATIONUNAVAIL, and what
// its entry set up goes again (the calls' request-pending marks, the consultation and conference
// calls it made), so no call is left that TAPI never hears of again.
void CLineDevice::CompleteFeatureUnavailable(CAsyncRequest* request)
{
    const DWORD type = request->GetType();
    // Requests that keep their calls in the record alone have no call here, so null is normal.
    if (CTSPCall* call = request->GetCall())
        call->SetRequestPending(false);
    // A call the client already had just loses its mark and lives on. One that the entry made for
    // this request is also idled, since the operation it was made for will not happen.
    const auto release = [](CTSPCall* call, bool made) {
        if (!call)
            return;
        call->SetRequestPending(false);
        if (made)
            call->IdleIt();
    };
    // Setup made its consultation call; completing a transfer works on one the client named, which
    // must survive the refusal.
    if (auto* transfer = request->GetParamsAs<CTransferParams>())
        release(transfer->consultCall, type == REQUEST_SETUPTRANSFER);
    // Setting up a conference made both calls, preparing to add made the consultation call alone,
    // and adding made neither. The two conditions follow that split, so a running conference is
    // not idled because a party could not be added.
    if (auto* conference = request->GetParamsAs<CConferenceParams>()) {
        release(conference->consultCall,
                type == REQUEST_SETUPCONFERENCE || type == REQUEST_PREPAREADDTOCONFERENCE);
        release(conference->confCall, type == REQUEST_SETUPCONFERENCE);
    }
    TraceLog(TraceChannel(), "CLineDevice - feature request %ld not available on this set", type);
    CompleteRequest(LINEERR_OPERATIONUNAVAIL, true);
}

void CLineDevice::processHold(CAsyncRequest* r) { CompleteFeatureUnavailable(r); }
void CLineDevice::processUnhold(CAsyncRequest* r) { CompleteFeatureUnavailable(r); }
void CLineDevice::processBlindTransfer(CAsyncRequest* r) { CompleteFeatureUnavailable(r); }
void CLineDevice::processSetupTransfer(CAsyncRequest* r) { CompleteFeatureUnavailable(r); }
void CLineDevice::processCompleteTransfer(CAsyncRequest* r) { CompleteFeatureUnavailable(r); }
void CLineDevice::processSetupConference(CAsyncRequest* r) { CompleteFeatureUnavailable(r); }
void CLineDevice::processPrepareAddToConference(CAsyncRequest* r) { CompleteFeatureUnavailable(r); }
void CLineDevice::processAddToConference(CAsyncRequest* r) { CompleteFeatureUnavailable(r); }

// --- Entries ---------------------------------------------------------------------------------

namespace {

// Building a string from a null pointer is undefined behaviour, so a null address is traced as the
// word NULL.
std::u16string textOrNull(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(u"NULL"); }

uint64_t pointerValue(const void* p) { return reinterpret_cast<uint64_t>(p); }

} // namespace

// The entries below share one form. They check the handle and the call's state, queue a request
// and return its id, which tells TAPI that the result follows by completion. The LINEERR values
// are negative, so a refusal cannot be taken for an id, and a refused request gets no completion.
LONG CLineDevice::TSP_lineAccept(DRV_REQUESTID id, CTSPCall* call, LPCSTR, DWORD)
{
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallAccept(call))
        return check;
    // Not exclusive, unlike most of the features here: an accept need not wait for an exclusive
    // request to end.
    auto request = std::make_unique<CAsyncRequest>(REQUEST_ACCEPT, id, false);
    request->SetCall(call);
    if (!QueueRequest(request)) {
        TraceLog(TraceChannel(), "CLineDevice:TSP_lineAccept - can't add async object to list");
        return LINEERR_INUSE;
    }
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_lineAnswer(DRV_REQUESTID id, CTSPCall* call, LPCSTR, DWORD)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineAnswer");
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallAnswer(call))
        return check;
    // Exclusive, so while another exclusive request is in progress the queue refuses it and the
    // client gets LINEERR_INUSE.
    auto request = std::make_unique<CAsyncRequest>(REQUEST_ANSWER, id, true);
    request->SetCall(call);
    if (!QueueRequest(request)) {
        TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineAnswer - error in adding async object");
        return LINEERR_INUSE;
    }
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_lineDial(DRV_REQUESTID id, CTSPCall* call, LPCWSTR destAddress, DWORD)
{
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallDial(call))
        return check;
    auto params = std::make_unique<CDialParams>();
    if (destAddress)
        params->digits = FilterDialString(destAddress);
    // A null address and one that the filter leaves nothing of are refused alike, before anything
    // on the line has changed.
    if (params->digits.empty())
        return LINEERR_INVALDIGITS;
    // Clears a tone left by an earlier dial; processDial plays the pending one at its end and
    // would otherwise play the old tone for this call.
    SetPendingErrorTone(line::kErrorToneNone);
    // Taken before queueing because processDial moves the call to DIALING. At its end it needs
    // this state to decide where the call returns to.
    params->stateWhenQueued = call->GetCallState();
    auto request = std::make_unique<CAsyncRequest>(REQUEST_DIAL, id, true);
    request->SetParams(std::move(params));
    request->SetCall(call);
    if (!QueueRequest(request)) {
        TraceLog(TraceChannel(), "CLineDevice::TSP_lineDial - error adding async object");
        return LINEERR_INUSE;
    }
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_lineDrop(DRV_REQUESTID id, CTSPCall* call, LPCSTR, DWORD)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineDrop");
    TraceLog(TraceChannel(), "Dropping call [x%lx]", pointerValue(call));
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallDrop(call))
        return check;
    auto request = std::make_unique<CAsyncRequest>(REQUEST_DROP, id, true);
    request->SetCall(call);
    if (!QueueRequest(request))
        return LINEERR_INUSE;
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_lineHold(DRV_REQUESTID id, CTSPCall* call)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineHold");
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallHold(call))
        return check;
    // The entry just queues the hold. On a set without a worker for it the client still gets its
    // id here, and LINEERR_OPERATIONUNAVAIL comes with the completion.
    auto request = std::make_unique<CAsyncRequest>(REQUEST_HOLD, id, true);
    request->SetCall(call);
    if (!QueueRequest(request))
        return LINEERR_INUSE;
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_lineUnhold(DRV_REQUESTID id, CTSPCall* call)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineUnhold");
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallUnhold(call))
        return check;
    auto request = std::make_unique<CAsyncRequest>(REQUEST_UNHOLD, id, true);
    request->SetCall(call);
    if (!QueueRequest(request))
        return LINEERR_INUSE;
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_lineBlindTransfer(DRV_REQUESTID id, CTSPCall* call, LPCWSTR destAddress, DWORD)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineBlindTransfer, DestAddress=[%s]", textOrNull(destAddress));
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallBlindTransfer(call))
        return check;
    auto params = std::make_unique<CTransferParams>();
    if (destAddress)
        params->digits = FilterDialString(destAddress);
    // The same test as in TSP_lineDial, but here the digits are the transfer's destination, so the
    // error names the address.
    if (params->digits.empty())
        return LINEERR_INVALADDRESS;
    // Button 0 is a valid answer; a negative one means that the set has no transfer button. The
    // number goes into the record, so the worker need not look it up.
    const LONG button = FindButtonByFunction(line::kButtonFunctionTransfer);
    if (button < 0) {
        TraceLog(TraceChannel(), "Transfer button not configured on phone");
        return LINEERR_OPERATIONUNAVAIL;
    }
    TraceLog(TraceChannel(), "Transfer configured on button %ld", button);
    params->transferButton = static_cast<DWORD>(button);
    auto request = std::make_unique<CAsyncRequest>(REQUEST_BLINDTRANSFER, id, true);
    request->SetParams(std::move(params));
    request->SetCall(call);
    if (!QueueRequest(request))
        return LINEERR_INUSE;
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_lineCompleteTransfer(DRV_REQUESTID id, CTSPCall* call, CTSPCall* consultCall, HTAPICALL,
                                           LPHDRVCALL, DWORD transferMode)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineCompleteTransfer, hdCall=[x%lx], hdConsultCall=[x%lx]",
             pointerValue(call), pointerValue(consultCall));
    if (!call || !consultCall)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallCompleteTransfer(call))
        return check;
    LONG button = -1;
    {
        // One hold over the checks, so that the states of both calls and the selected call are
        // seen as of one moment. It ends before the request is built.
        std::lock_guard lock(m_mutex);
        if (call->GetCallState() != LINECALLSTATE_ONHOLDPENDTRANSFER) {
            TraceLog(TraceChannel(), "Original call not ONHOLDPENDTRANSFER!");
            return LINEERR_INVALCALLSTATE;
        }
        // Call states are single bits, so one mask covers the three states in which a consultation
        // call can be transferred to: the far end may still be ringing or may have answered.
        constexpr DWORD kConsultStates =
            LINECALLSTATE_PROCEEDING | LINECALLSTATE_RINGBACK | LINECALLSTATE_CONNECTED;
        if (consultCall != GetSelectedCall() || !(consultCall->GetCallState() & kConsultStates))
            return LINEERR_INVALCALLSTATE;
        if (call == consultCall)
            return LINEERR_INVALCALLHANDLE;
        // Ending the transfer as a three-way conference is not offered, which is why the
        // conference call's handle parameters have no name.
        if (transferMode != LINETRANSFERMODE_TRANSFER)
            return LINEERR_INVALTRANSFERMODE;
        button = FindButtonByFunction(line::kButtonFunctionTransfer);
        if (button < 0)
            return LINEERR_OPERATIONUNAVAIL;
    }
    auto params = std::make_unique<CTransferParams>();
    params->consultCall = consultCall;
    params->transferButton = static_cast<DWORD>(button);
    auto request = std::make_unique<CAsyncRequest>(REQUEST_COMPLETETRANSFER, id, true);
    request->SetParams(std::move(params));
    request->SetCall(call);
    if (!QueueRequest(request))
        return LINEERR_INUSE;
    call->SetRequestPending(true);
    consultCall->SetRequestPending(true);
    TraceLog(TraceChannel(), "End CLineDevice::TSP_lineCompleteTransfer, return=%lx", id);
    return static_cast<LONG>(id);
}

// Makes the second call of a transfer or conference and adds it to the line. The callers hold
// m_mutex across this and the queueing, and take the call off again with RemoveCall if the queue
// refuses the request.
CCall* CLineDevice::NewConsultationCall(HTAPICALL htCall, LPHDRVCALL lphdCall, const CMakeCallParams& params,
                                        DWORD origin)
{
    auto* call = new CCall(this, htCall, 0xFFFFFFFF, -1);
    TraceLog(TraceChannel(), "new CCall at %lx", pointerValue(call));
    // The handle TAPI gets is the object's address, so the object has to stay in place as long as
    // TAPI may use the handle.
    if (lphdCall)
        *lphdCall = reinterpret_cast<HDRVCALL>(call);
    AddCall(call);
    TraceLog(TraceChannel(), "AddCall(%lx)", pointerValue(call));
    // Without parameters from the client the call keeps the modes and dial timings it was
    // constructed with.
    if (const LINECALLPARAMS* p = params.GetCallParams()) {
        call->SetDialParams(p->DialParams);
        call->SetMediaMode(p->dwMediaMode);
        call->SetBearerMode(p->dwBearerMode);
    }
    // Marked until the request is done with it; CompleteFeatureUnavailable takes the mark off when
    // the set has no worker.
    call->SetRequestPending(true);
    call->SetOrigin(origin);
    return call;
}

LONG CLineDevice::TSP_lineSetupTransfer(DRV_REQUESTID id, CTSPCall* call, HTAPICALL htConsultCall,
                                        LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const callParams)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineSetupTransfer, hdCall=[x%lx]", pointerValue(call));
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallSetupTransfer(call))
        return check;
    // Works on a checked copy; the consultation call takes its dial parameters, media mode and
    // bearer mode from this copy and not from the client's block.
    CMakeCallParams kept;
    if (const LONG check = CopyAndCheckCallParams(callParams, kept))
        return check;
    SendConfiguration(kept.GetCallParams());
    const LONG button = FindButtonByFunction(line::kButtonFunctionTransfer);
    if (button < 0)
        return LINEERR_OPERATIONUNAVAIL;
    // Held until the request is queued, so another thread that takes the mutex does not find a
    // consultation call without the request it belongs to. All refusals but the queue's own come
    // before this, when there is no new call to take back.
    std::lock_guard lock(m_mutex);
    CCall* consult = NewConsultationCall(htConsultCall, lphdConsultCall, kept, LINECALLORIGIN_OUTBOUND);
    TraceLog(TraceChannel(), "returned %lx via lphdConsultCall", pointerValue(consult));
    auto params = std::make_unique<CTransferParams>();
    params->consultCall = consult;
    params->transferButton = static_cast<DWORD>(button);
    auto request = std::make_unique<CAsyncRequest>(REQUEST_SETUPTRANSFER, id, true);
    request->SetParams(std::move(params));
    request->SetCall(call);
    if (!QueueRequest(request)) {
        // After a refusal the request is still ours, and its record points to the consultation
        // call. It goes first, so that nothing refers to the call when it is removed.
        request.reset();
        RemoveCall(consult);
        return LINEERR_INUSE;
    }
    TraceLog(TraceChannel(), "End CLineDevice::TSP_lineSetupTransfer, return=%lx", id);
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_lineSetupConference(DRV_REQUESTID id, CTSPCall* call, HTAPICALL htConfCall,
                                          LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall,
                                          LPHDRVCALL lphdConsultCall, DWORD, LPLINECALLPARAMS const callParams)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineSetupConference, hdCall=[x%lx]", pointerValue(call));
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallSetupConference(call))
        return check;
    CMakeCallParams kept;
    if (const LONG check = CopyAndCheckCallParams(callParams, kept))
        return check;
    // Looked up before the calls are made, so a set without the button leaves nothing to undo.
    const LONG button = FindButtonByFunction(line::kButtonFunctionConference);
    if (button < 0) {
        TraceLog(TraceChannel(), "Conference button not configured on phone");
        return LINEERR_OPERATIONUNAVAIL;
    }
    TraceLog(TraceChannel(), "Conference configured on button %ld", button);
    std::lock_guard lock(m_mutex);
    // This call stands for the conference itself and is not dialled, so the client's call
    // parameters go to the consultation call alone.
    auto* conference = new CCall(this, htConfCall, 0xFFFFFFFF, -1);
    if (lphdConfCall)
        *lphdConfCall = reinterpret_cast<HDRVCALL>(conference);
    AddCall(conference);
    conference->SetRequestPending(true);
    TraceLog(TraceChannel(), "returned %lx via lphdConfCall", pointerValue(conference));
    // The extra origin bit marks the consultation call as part of a conference; the one made for a
    // transfer has just the outbound bit.
    CCall* consult = NewConsultationCall(htConsultCall, lphdConsultCall, kept,
                                         LINECALLORIGIN_OUTBOUND | LINECALLORIGIN_CONFERENCE);
    auto params = std::make_unique<CConferenceParams>();
    params->confCall = conference;
    params->consultCall = consult;
    params->conferenceButton = static_cast<DWORD>(button);
    auto request = std::make_unique<CAsyncRequest>(REQUEST_SETUPCONFERENCE, id, true);
    request->SetParams(std::move(params));
    request->SetCall(call);
    if (!QueueRequest(request)) {
        // The record names both new calls, so the request is destroyed before either is removed.
        request.reset();
        RemoveCall(consult);
        RemoveCall(conference);
        return LINEERR_INUSE;
    }
    TraceLog(TraceChannel(), "End CLineDevice::TSP_lineSetupConference, return=%lx", id);
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_linePrepareAddToConference(DRV_REQUESTID id, CTSPCall* confCall, HTAPICALL htConsultCall,
                                                 LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const callParams)
{
    TraceLog(TraceChannel(),
             "Start CLineDevice::TSP_linePrepareAddToConference, hdConfCall=[x%lx], lphdConsultCall=[x%lx]",
             pointerValue(confCall), pointerValue(lphdConsultCall));
    if (!confCall)
        return LINEERR_INVALCALLHANDLE;
    if (const LONG check = CanCallPrepareAddToConference(confCall))
        return check;
    CMakeCallParams kept;
    if (const LONG check = CopyAndCheckCallParams(callParams, kept))
        return check;
    const LONG button = FindButtonByFunction(line::kButtonFunctionConference);
    if (button < 0)
        return LINEERR_OPERATIONUNAVAIL;
    std::lock_guard lock(m_mutex);
    CCall* consult = NewConsultationCall(htConsultCall, lphdConsultCall, kept,
                                         LINECALLORIGIN_OUTBOUND | LINECALLORIGIN_CONFERENCE);
    auto params = std::make_unique<CConferenceParams>();
    // The conference is the client's own call. It travels in the record, the request itself has no
    // call set, and a refusal by the queue removes the consultation call alone.
    params->confCall = confCall;
    params->consultCall = consult;
    params->conferenceButton = static_cast<DWORD>(button);
    auto request = std::make_unique<CAsyncRequest>(REQUEST_PREPAREADDTOCONFERENCE, id, true);
    request->SetParams(std::move(params));
    if (!QueueRequest(request)) {
        request.reset();
        RemoveCall(consult);
        return LINEERR_INUSE;
    }
    TraceLog(TraceChannel(), "End CLineDevice::TSP_linePrepareAddToConference, return=%lx", id);
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_lineAddToConference(DRV_REQUESTID id, CTSPCall* confCall, CTSPCall* consultCall)
{
    TraceLog(TraceChannel(), "Start CLineDevice::TSP_lineAddToConference, hdConfCall=[x%lx], hdConsultCall=[x%lx]",
             pointerValue(confCall), pointerValue(consultCall));
    if (!confCall || !consultCall)
        return LINEERR_INVALCALLHANDLE;
    // The state check is made on the call to be added; the conference call is just tested for
    // null.
    if (const LONG check = CanCallAddToConference(consultCall))
        return check;
    const LONG button = FindButtonByFunction(line::kButtonFunctionConference);
    if (button < 0)
        return LINEERR_OPERATIONUNAVAIL;
    // Both calls existed before, so there is nothing to make under the lock and nothing to remove
    // if the queue refuses.
    auto params = std::make_unique<CConferenceParams>();
    params->confCall = confCall;
    params->consultCall = consultCall;
    params->conferenceButton = static_cast<DWORD>(button);
    auto request = std::make_unique<CAsyncRequest>(REQUEST_ADDTOCONFERENCE, id, true);
    request->SetParams(std::move(params));
    if (!QueueRequest(request))
        return LINEERR_INUSE;
    TraceLog(TraceChannel(), "End CLineDevice::TSP_lineAddToConference, return=%lx", id);
    return static_cast<LONG>(id);
}

LONG CLineDevice::TSP_lineSetCallParams(DRV_REQUESTID id, CTSPCall* call, DWORD bearerMode, DWORD, DWORD,
                                        LPLINEDIALPARAMS const dialParams)
{
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    // TAPI clients may leave the mode at 0; it is taken as voice before the check, as 0 would pass
    // the mask test below and then be stored.
    if (bearerMode == 0)
        bearerMode = LINEBEARERMODE_VOICE;
    LINEDIALPARAMS clamped{};
    {
        std::lock_guard lock(m_mutex);
        // Every bit asked for has to be among the line's modes. With voice (1) alone available, a
        // request for 3 leaves 3 & ~1 = 2 and is refused.
        if (bearerMode & ~m_caps.dwBearerModes)
            return LINEERR_BEARERMODEUNAVAIL;
        const DWORD state = call->GetCallState();
        if (state == LINECALLSTATE_IDLE || state == LINECALLSTATE_DISCONNECTED)
            return LINEERR_INVALCALLSTATE;
        if (dialParams) {
            // The limits are applied to a local copy, so the client's block is not changed. A null
            // pointer leaves the call's dial parameters as they are.
            clamped = *dialParams;
            ClampDialParams(clamped);
        }
    }
    auto request = std::make_unique<CAsyncRequest>(REQUEST_SETCALLPARAMS, id, false);
    request->SetCall(call);
    // The new values are set on the call in this entry, so the request starts at its last step,
    // which is left to report them.
    request->SetStateTimeout(STEP_COMPLETE, 0);
    if (dialParams)
        call->SetDialParams(clamped);
    call->SetBearerMode(bearerMode);
    if (!QueueRequest(request))
        return LINEERR_OPERATIONFAILED;
    return static_cast<LONG>(id);
}

void CLineDevice::processSetCallParams(CAsyncRequest* request)
{
    // The entry has already set the values on the call, so a timeout still answers success; it
    // takes off the pending mark and sends no LINE_CALLINFO.
    if (request->IsTimedOut()) {
        TraceLog(TraceChannel(), "CLineDevice::processSetCallParams - %s!", std::string_view("Timed out"));
        if (CTSPCall* call = request->GetCall())
            call->SetRequestPending(false);
        CompleteRequest(0, true);
        return;
    }
    switch (request->GetState()) {
    case STEP_START: request->SetStateTimeout(STEP_COMPLETE, 0); break;
    case STEP_COMPLETE:
        // The reply goes out before the event, so the client hears that its request succeeded
        // before it is told of the change.
        CompleteRequest(0, true);
        if (CTSPCall* call = request->GetCall())
            call->PostCallEvent(LINE_CALLINFO, LINECALLINFOSTATE_BEARERMODE, 0, 0);
        break;
    default: break;
    }
}

void CLineDevice::processAccept(CAsyncRequest* request)
{
    // Nothing has to be done on the set, so the accept succeeds in its first pass.
    CompleteRequest(0, true);
    // The call may have moved on between the entry and this pass, for example by being answered or
    // dropped. Setting ACCEPTED on it then would take it back to an earlier state, so OFFERING
    // alone is changed.
    if (CTSPCall* call = request->GetCall(); call && call->GetCallState() == LINECALLSTATE_OFFERING)
        call->SetState(LINECALLSTATE_ACCEPTED, 0);
}

// --- The call-parameter check ----------------------------------------------------------------

LONG CLineDevice::CopyAndCheckCallParams(const LINECALLPARAMS* params, CMakeCallParams& copy) const
{
    // The check sees the copy and not the client's block, so what was checked is also what is used
    // later. A null block gives no copy and counts as valid, with 0 as the answer.
    copy.SetCallParams(params);
    LINECALLPARAMS* kept = copy.GetCallParams();
    return kept ? CheckCallParams(*kept) : 0;
}

// Lets a worker run another step machine inside one of its own steps. Both use the request's one
// state field, so the inner step is kept in spare word 0 between passes. The caller has to put the
// inner machine's first step there before the first pass.
DWORD CLineDevice::RunSubMachine(CAsyncRequest* request, void (CLineDevice::*hook)(CAsyncRequest*), DWORD outerStep)
{
    request->SetState(request->GetSpare(0));
    (this->*hook)(request);
    const DWORD inner = request->GetState();
    // At the end the state field still holds the inner machine's last step, so the caller sets its
    // own next step. The spare word is not reset either and needs a new first step before another
    // inner machine runs.
    if (inner == STEP_COMPLETE || inner == STEP_FAIL)
        return inner;
    // With outer step 20 and an inner machine that moved to 12, spare word 0 becomes 12 and the
    // state 20. The next pass then enters the outer step again, which calls this once more, and
    // the inner machine goes on at 12. The 0 returned means that it is still running.
    request->SetSpare(0, inner);
    request->SetState(outerStep);
    return 0;
}

} // namespace tsp::provider
