#include "tsp/provider/framework/TSPLineDevice.h"

#include <algorithm>
#include <cstring>

#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/framework/VarStruct.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

const char* LineEventName(DWORD message)
{
    switch (message) {
    case LINE_ADDRESSSTATE: return "LINE_ADDRESSSTATE  ";
    case LINE_CALLINFO: return "LINE_CALLINFO      ";
    case LINE_CALLSTATE: return "LINE_CALLSTATE     ";
    case LINE_CLOSE: return "LINE_CLOSE         ";
    case LINE_DEVSPECIFIC: return "LINE_DEVSPECIFIC   ";
    case LINE_GATHERDIGITS: return "LINE_GATHERDIGITS  ";
    case LINE_GENERATE: return "LINE_GENERATE      ";
    case LINE_LINEDEVSTATE: return "LINE_LINEDEVSTATE  ";
    case LINE_MONITORDIGITS: return "LINE_MONITORDIGITS ";
    case LINE_MONITORMEDIA: return "LINE_MONITORMEDIA  ";
    case LINE_MONITORTONE: return "LINE_MONITORTONE   ";
    case LINE_NEWCALL: return "LINE_NEWCALL       ";
    case LINE_CALLDEVSPECIFIC: return "LINE_CALLDEVSPEC   ";
    case LINE_CALLDEVSPECIFICFEATURE: return "LINE_CALLDEVSPFT   ";
    default: return "UNKNOWN            ";
    }
}

CTSPLineDevice::CTSPLineDevice(std::u16string name, std::unique_ptr<VPhone> phone, DWORD permanentLineID)
    : CTSPDevice(std::move(name), std::move(phone))
{
    m_caps.dwPermanentLineID = permanentLineID;
    m_caps.dwStringFormat = STRINGFORMAT_UNICODE;
}

CTSPLineDevice::~CTSPLineDevice()
{
    std::lock_guard lock(m_mutex);
    DeleteAllRequests();
    while (!m_calls.empty()) {
        CTSPCall* call = m_calls.front();
        m_calls.pop_front();
        InvalidateCall(call);
        delete call;
    }
    m_addresses.clear();
}

// --- Dispatch -------------------------------------------------------------------------------

LONG CTSPLineDevice::ProcessAsyncRequest(CAsyncRequest* request)
{
    std::lock_guard lock(m_mutex);
    switch (request->GetType()) {
    case REQUEST_ACCEPT: processAccept(request); break;
    case REQUEST_ADDTOCONFERENCE: processAddToConference(request); break;
    case REQUEST_ANSWER: processAnswer(request); break;
    case REQUEST_BLINDTRANSFER: processBlindTransfer(request); break;
    case REQUEST_COMPLETECALL: processCompleteCall(request); break;
    case REQUEST_COMPLETETRANSFER: processCompleteTransfer(request); break;
    case REQUEST_DEVSPECIFIC: processDevSpecific(request); break;
    case REQUEST_DEVSPECIFICFEATURE: processDevSpecificFeature(request); break;
    case REQUEST_DIAL: processDial(request); break;
    case REQUEST_DROP: processDrop(request); break;
    case REQUEST_FORWARD: processForward(request); break;
    case REQUEST_HOLD: processHold(request); break;
    case REQUEST_MAKECALL: processMakeCall(request); break;
    case REQUEST_PARK: processPark(request); break;
    case REQUEST_PICKUP: processPickup(request); break;
    case REQUEST_PREPAREADDTOCONFERENCE: processPrepareAddToConference(request); break;
    case REQUEST_REDIRECT: processRedirect(request); break;
    case REQUEST_REMOVEFROMCONFERENCE: processRemoveFromConference(request); break;
    case REQUEST_SECURECALL: processSecureCall(request); break;
    case REQUEST_SENDUSERUSERINFO: processSendUserUserInfo(request); break;
    case REQUEST_SETCALLDATA: processSetCallData(request); break;
    case REQUEST_SETCALLPARAMS: processSetCallParams(request); break;
    case REQUEST_SETCALLQUALITYOFSERVICE: processSetCallQualityOfService(request); break;
    case REQUEST_SETCALLTREATMENT: processSetCallTreatment(request); break;
    case REQUEST_SETLINEDEVSTATUS: processSetLineDevStatus(request); break;
    case REQUEST_SETTERMINAL: processSetTerminal(request); break;
    case REQUEST_SETUPCONFERENCE: processSetupConference(request); break;
    case REQUEST_SETUPTRANSFER: processSetupTransfer(request); break;
    case REQUEST_SWAPHOLD: processSwapHold(request); break;
    case REQUEST_UNCOMPLETECALL: processUncompleteCall(request); break;
    case REQUEST_UNHOLD: processUnhold(request); break;
    case REQUEST_UNPARK: processUnpark(request); break;
    case REQUEST_RELEASEUSERUSERINFO: processReleaseUserUserInfo(request); break;
    case REQUEST_PROVIDER34: processRequest34(request); break;
    case REQUEST_PROVIDER35: processRequest35(request); break;
    case REQUEST_PROVIDER36: processRequest36(request); break;
    default: break;
    }
    if (!IsQueuedRequest(request) || !request->IsFinished())
        return 0;
    // The states held back while the request worked go to TAPI now.
    for (CTSPCall* call : std::vector<CTSPCall*>(m_calls.begin(), m_calls.end())) {
        if (call->m_request != request)
            continue;
        TraceLog(TraceChannel(), "CTSPLineDevice::ProcessAsyncRequest - removing async/call association");
        call->m_request = nullptr;
        if (request->m_call == call)
            request->m_call = nullptr;
        if (call->GetCallState() != LINECALLSTATE_IDLE) {
            TraceLog(TraceChannel(), "CTSPLineDevice::ProcessAsyncRequest - resend call state.");
            call->SetState(call->GetCallState(), call->GetCallStateMode());
        }
    }
    RemoveRequest(request);
    return 0;
}

void CTSPLineDevice::SetCallLastOffering(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    m_lastOffering = call;
}

void CTSPLineDevice::SetSelectedCall(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    m_selectedCall = call;
}

// --- Defaults that answer LINEERR_OPERATIONUNAVAIL -------------------------------------------

LONG CTSPLineDevice::TSP_lineAccept(DRV_REQUESTID, CTSPCall*, LPCSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineAddToConference(DRV_REQUESTID, CTSPCall*, CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineAnswer(DRV_REQUESTID, CTSPCall*, LPCSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineBlindTransfer(DRV_REQUESTID, CTSPCall*, LPCWSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineCompleteCall(DRV_REQUESTID, CTSPCall*, LPDWORD, DWORD, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineCompleteTransfer(DRV_REQUESTID, CTSPCall*, CTSPCall*, HTAPICALL, LPHDRVCALL, DWORD)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_lineConfigDialog(HWND, LPCWSTR) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineConfigDialogEdit(HWND, LPCWSTR, LPVOID const, DWORD, LPVARSTRING)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_lineDevSpecific(DRV_REQUESTID, DWORD, CTSPCall*, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineDevSpecificFeature(DRV_REQUESTID, DWORD, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineDial(DRV_REQUESTID, CTSPCall*, LPCWSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineDrop(DRV_REQUESTID, CTSPCall*, LPCSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineForward(DRV_REQUESTID, DWORD, DWORD, LPLINEFORWARDLIST const, DWORD, HTAPICALL,
                                     LPHDRVCALL, LPLINECALLPARAMS const)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_lineGenerateDigits(CTSPCall*, DWORD, DWORD, LPCWSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineGenerateTone(CTSPCall*, DWORD, DWORD, DWORD, DWORD, LPLINEGENERATETONE const)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_lineGetDevConfig(LPVARSTRING, LPCWSTR) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineHold(DRV_REQUESTID, CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineMakeCall(DRV_REQUESTID, HTAPICALL, LPHDRVCALL, LPCWSTR, DWORD, LPLINECALLPARAMS const)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_linePark(DRV_REQUESTID, CTSPCall*, DWORD, LPCWSTR, LPVARSTRING) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_linePickup(DRV_REQUESTID, DWORD, HTAPICALL, LPHDRVCALL, LPCWSTR, LPCWSTR)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_linePrepareAddToConference(DRV_REQUESTID, CTSPCall*, HTAPICALL, LPHDRVCALL,
                                                    LPLINECALLPARAMS const)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_lineRedirect(DRV_REQUESTID, CTSPCall*, LPCWSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineReleaseUserUserInfo(DRV_REQUESTID, CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineRemoveFromConference(DRV_REQUESTID, CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineSecureCall(DRV_REQUESTID, CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineSendUserUserInfo(DRV_REQUESTID, CTSPCall*, LPCSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineSetCallData(DRV_REQUESTID, CTSPCall*, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineSetCallQualityOfService(DRV_REQUESTID, CTSPCall*, LPVOID, DWORD, LPVOID, DWORD)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_lineSetCallTreatment(DRV_REQUESTID, CTSPCall*, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineSetCurrentLocation(DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineSetDevConfig(LPVOID const, DWORD, LPCWSTR) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineSetLineDevStatus(DRV_REQUESTID, DWORD, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineSetMediaControl(DWORD, CTSPCall*, DWORD, LPLINEMEDIACONTROLDIGIT const, DWORD,
                                             LPLINEMEDIACONTROLMEDIA const, DWORD, LPLINEMEDIACONTROLTONE const, DWORD,
                                             LPLINEMEDIACONTROLCALLSTATE const, DWORD)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_lineSetupConference(DRV_REQUESTID, CTSPCall*, HTAPICALL, LPHDRVCALL, HTAPICALL, LPHDRVCALL,
                                             DWORD, LPLINECALLPARAMS const)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_lineSetupTransfer(DRV_REQUESTID, CTSPCall*, HTAPICALL, LPHDRVCALL, LPLINECALLPARAMS const)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPLineDevice::TSP_lineSwapHold(DRV_REQUESTID, CTSPCall*, CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineUncompleteCall(DRV_REQUESTID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineUnhold(DRV_REQUESTID, CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLineDevice::TSP_lineUnpark(DRV_REQUESTID, DWORD, HTAPICALL, LPHDRVCALL, LPCWSTR) { return LINEERR_OPERATIONUNAVAIL; }

// --- Defaults with behaviour ----------------------------------------------------------------

LONG CTSPLineDevice::TSP_lineClose()
{
    std::lock_guard lock(m_mutex);
    if (m_open) {
        DeleteAllRequests();
        m_open = false;
    }
    // TAPI forgets the line handle at close: no event may reach it afterwards.
    m_lineEvent = nullptr;
    m_htLine = nullptr;
    return 0;
}

LONG CTSPLineDevice::TSP_lineCloseCall(CTSPCall* call)
{
    TraceLog(TraceChannel(), "CTSPLineDevice::TSP_lineCloseCall 0x%llX", reinterpret_cast<uint64_t>(call));
    if (!call)
        return 0;
    std::lock_guard lock(m_mutex);
    call->IdleIt();
    call->ModifyFlags(CALLFLAG_DELETE, 1);
    CAsyncRequest* request = call->m_request;
    if (request && !IsQueuedRequest(request)) {
        TraceLog(TraceChannel(), "BAD ASYNC POINTER %08llX!!!!!", reinterpret_cast<uint64_t>(request));
    } else if (request && !request->IsNotified()) {
        TraceLog(TraceChannel(), "CTSPLineDevice::TSP_lineCloseCall - Setting Async Error state.");
        request->SetResult(LINEERR_INVALCALLHANDLE);
    }
    return 0;
}

LONG CTSPLineDevice::TSP_lineConditionalMediaDetection(DWORD mediaModes, LPLINECALLPARAMS const)
{
    std::lock_guard lock(m_mutex);
    if (mediaModes & ~m_caps.dwMediaModes)
        return LINEERR_INVALMEDIAMODE;
    m_defaultMediaDetection = mediaModes;
    return 0;
}

LONG CTSPLineDevice::TSP_lineSetDefaultMediaDetection(DWORD mediaModes)
{
    std::lock_guard lock(m_mutex);
    if (mediaModes & ~m_caps.dwMediaModes)
        return LINEERR_INVALMEDIAMODE;
    const DWORD newly = mediaModes & ~m_defaultMediaDetection;
    m_defaultMediaDetection = mediaModes;
    for (CTSPCall* call : std::vector<CTSPCall*>(m_calls.begin(), m_calls.end())) {
        if (call->GetMediaMode() & newly)
            call->SetState(call->GetCallState(), call->GetCallStateMode());
    }
    return 0;
}

LONG CTSPLineDevice::TSP_lineGatherDigits(CTSPCall* call, DWORD endToEndID, DWORD digitModes, LPWSTR digits,
                                          DWORD numDigits, LPCWSTR terminationDigits, DWORD firstDigitTimeout,
                                          DWORD interDigitTimeout)
{
    if (call)
        call->GatherDigitsInit(endToEndID, digitModes, digits, numDigits, terminationDigits, firstDigitTimeout,
                               interDigitTimeout);
    return 0;
}

LONG CTSPLineDevice::TSP_lineGetAddressCaps(DWORD addressID, DWORD, DWORD, LPLINEADDRESSCAPS caps)
{
    std::lock_guard lock(m_mutex);
    CTSPAddress* address = GetAddress(addressID);
    if (!address)
        return LINEERR_INVALADDRESSID;
    return address->FillAddressCaps(caps);
}

LONG CTSPLineDevice::TSP_lineGetAddressID(LPDWORD addressID, DWORD, LPCWSTR address, DWORD size)
{
    std::u16string name;
    if (address) {
        // The size counts bytes with the terminator; the text ends at its first zero.
        const size_t limit = size / sizeof(char16_t);
        for (size_t i = 0; i < limit && address[i]; ++i)
            name.push_back(address[i]);
    }
    const LONG id = GetAddressID(name);
    if (id < 0) {
        TraceLog(TraceChannel(), "CTSPLineDevice::GetAddressID |%s| no match", name);
        return LINEERR_INVALADDRESS;
    }
    if (addressID)
        *addressID = static_cast<DWORD>(id);
    return 0;
}

LONG CTSPLineDevice::TSP_lineGetAddressStatus(DWORD addressID, LPLINEADDRESSSTATUS status)
{
    std::lock_guard lock(m_mutex);
    CTSPAddress* address = GetAddress(addressID);
    if (!address)
        return LINEERR_INVALADDRESSID;
    return address->FillAddressStatus(status);
}

LONG CTSPLineDevice::TSP_lineGetCallAddressID(CTSPCall* call, LPDWORD addressID)
{
    if (call && addressID)
        *addressID = call->GetAddressID();
    return 0;
}

LONG CTSPLineDevice::TSP_lineGetExtensionID(DWORD, LPLINEEXTENSIONID extensionID)
{
    if (extensionID)
        std::memset(extensionID, 0, sizeof(LINEEXTENSIONID));
    return 0;
}

LONG CTSPLineDevice::TSP_lineGetIcon(LPCWSTR, LPHICON icon)
{
    if (icon)
        *icon = nullptr;
    return 0;
}

LONG CTSPLineDevice::TSP_lineGetID(DWORD, CTSPCall* call, DWORD select, LPVARSTRING deviceID, LPCWSTR deviceClass,
                                   HANDLE targetProcess)
{
    const std::u16string name = deviceClass ? std::u16string(deviceClass) : std::u16string();
    std::shared_ptr<const CDeviceClassEntry> entry;
    if ((select & LINECALLSELECT_CALL) && call)
        entry = call->DeviceClasses().Find(name);
    if (!entry)
        entry = DeviceClasses().Find(name);
    if (!entry)
        return LINEERR_INVALDEVICECLASS;
    return entry->FillVarString(deviceID, reinterpret_cast<intptr_t>(targetProcess));
}

LONG CTSPLineDevice::TSP_lineGetNumAddressIDs(LPDWORD numAddressIDs)
{
    if (numAddressIDs)
        *numAddressIDs = GetNumAddresses();
    return 0;
}

LONG CTSPLineDevice::TSP_lineMonitorDigits(CTSPCall* call, DWORD digitModes)
{
    if (call)
        call->SetMonitorDigitModes(digitModes);
    return 0;
}

LONG CTSPLineDevice::TSP_lineMonitorMedia(CTSPCall* call, DWORD mediaModes)
{
    if (mediaModes & ~m_caps.dwMediaModes)
        return LINEERR_INVALMEDIAMODE;
    if (call)
        call->SetMonitorMediaModes(mediaModes);
    return 0;
}

LONG CTSPLineDevice::TSP_lineMonitorTones(CTSPCall* call, DWORD toneListID, LPLINEMONITORTONE const toneList,
                                          DWORD numEntries)
{
    if (!call || !call->SetMonitorTones(toneListID, toneList, numEntries))
        return LINEERR_OPERATIONFAILED;
    return 0;
}

LONG CTSPLineDevice::TSP_lineNegotiateExtVersion(DWORD, DWORD lowVersion, DWORD highVersion, LPDWORD extVersion)
{
    CTSProvider* provider = GetProvider();
    const DWORD version = provider ? provider->GetExtVersion() : 1;
    if (version < lowVersion || version > highVersion)
        return LINEERR_INCOMPATIBLEEXTVERSION;
    if (extVersion)
        *extVersion = version;
    return 0;
}

LONG CTSPLineDevice::TSP_lineNegotiateTSPIVersion(DWORD lowVersion, DWORD highVersion, LPDWORD tspiVersion)
{
    if (TSPI_VERSION < lowVersion || TSPI_VERSION > highVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (tspiVersion)
        *tspiVersion = TSPI_VERSION;
    return 0;
}

LONG CTSPLineDevice::TSP_lineOpen(HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD, LINEEVENT eventProc)
{
    std::lock_guard lock(m_mutex);
    m_htLine = htLine;
    m_lineEvent = eventProc;
    m_open = true;
    if (lphdLine)
        *lphdLine = reinterpret_cast<HDRVLINE>(this);
    return 0;
}

LONG CTSPLineDevice::TSP_lineSelectExtVersion(DWORD) { return 0; }
LONG CTSPLineDevice::TSP_lineSetStatusMessages(DWORD, DWORD) { return 0; }

LONG CTSPLineDevice::TSP_lineSetAppSpecific(CTSPCall* call, DWORD appSpecific)
{
    if (call)
        call->SetAppSpecific(appSpecific);
    return 0;
}

LONG CTSPLineDevice::TSP_lineSetMediaMode(CTSPCall* call, DWORD mediaMode)
{
    if (call)
        call->SetMediaMode(mediaMode);
    return 0;
}

LONG CTSPLineDevice::TSP_lineSetCallParams(DRV_REQUESTID id, CTSPCall* call, DWORD bearerMode, DWORD, DWORD,
                                           LPLINEDIALPARAMS const dialParams)
{
    auto request = std::make_unique<CAsyncRequest>(REQUEST_SETCALLPARAMS, id, false);
    request->SetCall(call);
    if (!QueueRequest(request))
        return LINEERR_OPERATIONFAILED;
    if (call) {
        call->SetBearerMode(bearerMode);
        if (dialParams)
            call->SetDialParams(*dialParams);
    }
    return static_cast<LONG>(id);
}

void CTSPLineDevice::processSetCallParams(CAsyncRequest* request)
{
    TraceLog(TraceChannel(), "processSetCallParams - State: %ld", request->GetState());
    CompleteRequest(0, true);
}

LONG CTSPLineDevice::TSP_lineSetTerminal(DRV_REQUESTID id, DWORD addressID, CTSPCall* call, DWORD select,
                                         DWORD terminalModes, DWORD terminalID, DWORD enable)
{
    std::lock_guard lock(m_mutex);
    if (terminalID >= m_caps.dwNumTerminals || terminalID >= m_terminalCaps.size())
        return LINEERR_INVALTERMINALID;
    if (terminalModes & ~m_terminalCaps[terminalID].dwTermModes)
        return LINEERR_INVALTERMINALMODE;
    auto apply = [&](DWORD old) { return enable ? (old | terminalModes) : (old & ~terminalModes); };
    if (select & LINECALLSELECT_LINE) {
        SetTerminalModes(terminalID, apply(GetTerminalModes(terminalID)));
        for (CTSPCall* c : m_calls)
            c->SetTerminalModes(terminalID, terminalModes);
        SetTerminalModesOnAddresses(terminalID, terminalModes, enable != 0);
    } else if (select & LINECALLSELECT_ADDRESS) {
        if (CTSPAddress* address = GetAddress(addressID))
            address->SetTerminalModes(terminalID, apply(address->GetTerminalModes(terminalID)));
        for (CTSPCall* c : m_calls)
            c->SetTerminalModes(terminalID, terminalModes);
    } else if ((select & LINECALLSELECT_CALL) && call) {
        call->SetTerminalModes(terminalID, terminalModes);
    }
    auto request = std::make_unique<CAsyncRequest>(REQUEST_SETTERMINAL, id, false);
    if (!QueueRequest(request))
        return LINEERR_OPERATIONFAILED;
    return static_cast<LONG>(id);
}

void CTSPLineDevice::processSetTerminal(CAsyncRequest*)
{
    CompleteRequest(0, true);
}

void CTSPLineDevice::InvalidateCall(CTSPCall* call)
{
    TraceLog(TraceChannel(), "CTSPLineDevice::InvalidateCall pCall=%llx.", reinterpret_cast<uint64_t>(call));
    std::lock_guard lock(m_mutex);
    if (call && call == m_lastOffering) {
        TraceLog(TraceChannel(), "CMitelSX::InvalidateCall m_pCallLastOffering set to NULL");
        m_lastOffering = nullptr;
    }
}

// --- Events and status ----------------------------------------------------------------------

int CTSPLineDevice::PostLineEvent(HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    LINEEVENT callback;
    HTAPILINE line;
    {
        std::lock_guard lock(m_mutex);
        callback = m_lineEvent;
        line = m_htLine;
        if (!callback)
            return 0;
        TraceLog(TraceChannel(), "%s %0llX %0llX %0llX %0llX", LineEventName(message),
                 reinterpret_cast<uint64_t>(htCall), uint64_t{p1}, uint64_t{p2}, uint64_t{p3});
        // The host queues the event and never calls back into the provider from inside it, so
        // the callback may run with the mutex held; TSP_lineClose cannot clear it meanwhile.
        callback(line, htCall, message, p1, p2, p3);
    }
    return 1;
}

void CTSPLineDevice::SetDevStatus(DWORD bits, bool on)
{
    {
        std::lock_guard lock(m_mutex);
        if (on)
            m_devStatusFlags |= bits;
        else
            m_devStatusFlags &= ~bits;
    }
    if (bits & LINEDEVSTATUSFLAGS_CONNECTED)
        PostLineEvent(nullptr, LINE_LINEDEVSTATE, on ? LINEDEVSTATE_CONNECTED : LINEDEVSTATE_DISCONNECTED, 0, 0);
    if (bits & LINEDEVSTATUSFLAGS_MSGWAIT)
        PostLineEvent(nullptr, LINE_LINEDEVSTATE, on ? LINEDEVSTATE_MSGWAITON : LINEDEVSTATE_MSGWAITOFF, 0, 0);
    if (bits & LINEDEVSTATUSFLAGS_INSERVICE)
        PostLineEvent(nullptr, LINE_LINEDEVSTATE, on ? LINEDEVSTATE_INSERVICE : LINEDEVSTATE_OUTOFSERVICE, 0, 0);
    if ((bits & LINEDEVSTATUSFLAGS_LOCKED) && on)
        PostLineEvent(nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_LOCK, 0, 0);
}

void CTSPLineDevice::SetTerminalModes(DWORD terminal, DWORD modes)
{
    {
        std::lock_guard lock(m_mutex);
        if (terminal >= m_terminalModes.size())
            return;
        m_terminalModes[terminal] = modes;
    }
    PostLineEvent(nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_TERMINALS, 0, 0);
}

DWORD CTSPLineDevice::GetTerminalModes(DWORD terminal) const
{
    std::lock_guard lock(m_mutex);
    return terminal < m_terminalModes.size() ? m_terminalModes[terminal] : 0;
}

void CTSPLineDevice::ClampDialParams(LINEDIALPARAMS& p) const
{
    auto clamp = [](DWORD& value, DWORD low, DWORD high, DWORD fallback) {
        if (value < low || value > high)
            value = fallback;
    };
    clamp(p.dwDialPause, m_caps.MinDialParams.dwDialPause, m_caps.MaxDialParams.dwDialPause,
          m_caps.DefaultDialParams.dwDialPause);
    clamp(p.dwDialSpeed, m_caps.MinDialParams.dwDialSpeed, m_caps.MaxDialParams.dwDialSpeed,
          m_caps.DefaultDialParams.dwDialSpeed);
    clamp(p.dwDigitDuration, m_caps.MinDialParams.dwDigitDuration, m_caps.MaxDialParams.dwDigitDuration,
          m_caps.DefaultDialParams.dwDigitDuration);
    clamp(p.dwWaitForDialtone, m_caps.MinDialParams.dwWaitForDialtone, m_caps.MaxDialParams.dwWaitForDialtone,
          m_caps.DefaultDialParams.dwWaitForDialtone);
}

CTSPCall* CTSPLineDevice::GetSelectedCall() const
{
    std::lock_guard lock(m_mutex);
    return m_selectedCall;
}

CTSPCall* CTSPLineDevice::GetCallLastOffering() const
{
    std::lock_guard lock(m_mutex);
    return m_lastOffering;
}

HTAPILINE CTSPLineDevice::GetTapiLine() const
{
    std::lock_guard lock(m_mutex);
    return m_htLine;
}

DWORD CTSPLineDevice::GetLineDeviceID() const
{
    CTSProvider* provider = GetProvider();
    return GetDeviceIndex() + (provider ? provider->GetLineDeviceIDBase() : 0);
}

// --- Calls ----------------------------------------------------------------------------------

void CTSPLineDevice::AddCall(CTSPCall* call)
{
    TraceLog(TraceChannel(), "AddCall(%llx)", reinterpret_cast<uint64_t>(call));
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_front(call);
    }
    callAdded();
}

void CTSPLineDevice::RemoveCall(CTSPCall* call)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_calls.begin(), m_calls.end(), call);
    if (it == m_calls.end())
        return;
    m_calls.erase(it);
    InvalidateCall(call);
    delete call;
}

CTSPCall* CTSPLineDevice::GetNextCall(CTSPCall* after) const
{
    std::lock_guard lock(m_mutex);
    if (!after)
        return m_calls.empty() ? nullptr : m_calls.front();
    auto it = std::find(m_calls.begin(), m_calls.end(), after);
    if (it == m_calls.end() || ++it == m_calls.end())
        return nullptr;
    return *it;
}

CTSPCall* CTSPLineDevice::FindCallByButton(int button, CTSPCall* after) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_calls.begin();
    if (after) {
        it = std::find(m_calls.begin(), m_calls.end(), after);
        if (it != m_calls.end())
            ++it;
    }
    for (; it != m_calls.end(); ++it) {
        if ((*it)->GetButtonID() == button && (*it)->GetCallState() != LINECALLSTATE_IDLE)
            return *it;
    }
    return nullptr;
}

CTSPCall* CTSPLineDevice::FindCallByState(DWORD mask) const
{
    std::lock_guard lock(m_mutex);
    for (CTSPCall* call : m_calls) {
        if (call->GetCallState() & mask)
            return call;
    }
    return nullptr;
}

CTSPCall* CTSPLineDevice::FindCallOnButtonByState(int button, DWORD mask) const
{
    std::lock_guard lock(m_mutex);
    for (CTSPCall* call : m_calls) {
        if (call->GetButtonID() == button && (call->GetCallState() & mask))
            return call;
    }
    return nullptr;
}

int CTSPLineDevice::ReleaseConference(CTSPCall* conference)
{
    std::lock_guard lock(m_mutex);
    if (!CTSPCall::ValidPtr(conference))
        return 0;
    for (CTSPCall* call : std::vector<CTSPCall*>(m_calls.begin(), m_calls.end())) {
        if (call == conference || call->GetConferenceCall() != conference)
            continue;
        if (CTSPCall::ValidPtr(call) && call->GetCallState() == LINECALLSTATE_CONFERENCED)
            call->IdleIt();
        else
            call->SetConferenceCall(nullptr);
    }
    return 1;
}

void CTSPLineDevice::IdleAllOnButton(int button)
{
    std::lock_guard lock(m_mutex);
    for (CTSPCall* call : std::vector<CTSPCall*>(m_calls.begin(), m_calls.end())) {
        if (call->GetButtonID() == button)
            call->IdleIt();
    }
}

DWORD CTSPLineDevice::GetNumCallsInConference(CTSPCall* conference) const
{
    std::lock_guard lock(m_mutex);
    DWORD n = 0;
    for (CTSPCall* call : m_calls) {
        if (call != conference && call->GetConferenceCall() == conference && CTSPCall::ValidPtr(call) &&
            call->GetCallState() != LINECALLSTATE_IDLE)
            ++n;
    }
    return n;
}

DWORD CTSPLineDevice::GetNumActiveCalls() const
{
    std::lock_guard lock(m_mutex);
    DWORD n = 0;
    for (CTSPCall* call : m_calls) {
        const DWORD state = call->GetCallState();
        if (state != LINECALLSTATE_IDLE && !(state & kOnHoldStates))
            ++n;
    }
    return n;
}

DWORD CTSPLineDevice::GetNumActiveCallsOnAddress(DWORD addressID) const
{
    std::lock_guard lock(m_mutex);
    DWORD n = 0;
    for (CTSPCall* call : m_calls) {
        const DWORD state = call->GetCallState();
        if (call->GetAddressID() == addressID && state != LINECALLSTATE_IDLE && !(state & kOnHoldStates))
            ++n;
    }
    return n;
}

DWORD CTSPLineDevice::GetNumCallsInState(DWORD mask) const
{
    std::lock_guard lock(m_mutex);
    DWORD n = 0;
    for (CTSPCall* call : m_calls) {
        if (call->GetCallState() & mask)
            ++n;
    }
    return n;
}

DWORD CTSPLineDevice::GetNumCallsOnAddressInState(DWORD addressID, DWORD mask) const
{
    std::lock_guard lock(m_mutex);
    DWORD n = 0;
    for (CTSPCall* call : m_calls) {
        const DWORD state = call->GetCallState();
        if (call->GetAddressID() == addressID && state != LINECALLSTATE_IDLE && (state & mask))
            ++n;
    }
    return n;
}

size_t CTSPLineDevice::GetNumCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls.size();
}

bool CTSPLineDevice::HasCall(const CTSPCall* call) const
{
    std::lock_guard lock(m_mutex);
    return std::find(m_calls.begin(), m_calls.end(), call) != m_calls.end();
}

void CTSPLineDevice::PumpAndCollect()
{
    RunAsyncRequests();
    std::lock_guard lock(m_mutex);
    if (IsExclusiveAsyncRunning())
        return;
    for (;;) {
        auto it = std::find_if(m_calls.begin(), m_calls.end(),
                               [](CTSPCall* call) { return (call->GetFlags() & CALLFLAG_DELETE) != 0; });
        if (it == m_calls.end())
            break;
        TraceLog(TraceChannel(), "TSPCLASS Garbage Collect - deleting 0x%llX", reinterpret_cast<uint64_t>(*it));
        RemoveCall(*it);
    }
}

// --- Addresses ------------------------------------------------------------------------------

CTSPAddress* CTSPLineDevice::AddAddress(std::unique_ptr<CTSPAddress> address)
{
    std::lock_guard lock(m_mutex);
    address->SetAddressID(static_cast<DWORD>(m_addresses.size()));
    m_addresses.push_back(std::move(address));
    return m_addresses.back().get();
}

CTSPAddress* CTSPLineDevice::GetAddress(DWORD id) const
{
    std::lock_guard lock(m_mutex);
    return id < m_addresses.size() ? m_addresses[id].get() : nullptr;
}

LONG CTSPLineDevice::GetAddressID(std::u16string_view name) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& address : m_addresses) {
        if (address->GetDescription() == name)
            return static_cast<LONG>(address->GetAddressID());
    }
    return -1;
}

DWORD CTSPLineDevice::GetNumAddresses() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<DWORD>(m_addresses.size());
}

DWORD CTSPLineDevice::GetNumCallCompletions() const
{
    std::lock_guard lock(m_mutex);
    DWORD n = 0;
    for (const auto& address : m_addresses)
        n += address->GetNumCompletionsInUse();
    return n;
}

void CTSPLineDevice::SetTerminalModesOnAddresses(DWORD terminal, DWORD modes, bool enable)
{
    std::lock_guard lock(m_mutex);
    for (const auto& address : m_addresses) {
        const DWORD old = address->GetTerminalModes(terminal);
        address->SetTerminalModes(terminal, enable ? (old | modes) : (old & ~modes));
    }
}

void CTSPLineDevice::DeleteAllAddresses()
{
    std::lock_guard lock(m_mutex);
    m_addresses.clear();
}

// --- Builders -------------------------------------------------------------------------------

LONG CTSPLineDevice::TSP_lineGetDevCaps(DWORD, DWORD, LPLINEDEVCAPS caps)
{
    VarStruct<LINEDEVCAPS> out(caps);
    if (!out.fits())
        return LINEERR_STRUCTURETOOSMALL;
    std::lock_guard lock(m_mutex);
    LINEDEVCAPS& f = out.fixed();
    // The image gives every plain word; sizes and offsets are the builder's.
    const DWORD total = f.dwTotalSize;
    f = m_caps;
    f.dwTotalSize = total;
    f.dwNeededSize = f.dwUsedSize = sizeof(LINEDEVCAPS);
    f.dwProviderInfoSize = f.dwProviderInfoOffset = 0;
    f.dwSwitchInfoSize = f.dwSwitchInfoOffset = 0;
    f.dwLineNameSize = f.dwLineNameOffset = 0;
    f.dwTerminalCapsSize = f.dwTerminalCapsOffset = 0;
    f.dwTerminalTextEntrySize = f.dwTerminalTextSize = f.dwTerminalTextOffset = 0;
    f.dwDevSpecificSize = f.dwDevSpecificOffset = 0;
    f.dwDeviceClassesSize = f.dwDeviceClassesOffset = 0;

    CTSProvider* provider = GetProvider();
    out.addText(provider ? provider->GetProviderName() : std::u16string(), f.dwProviderInfoSize,
                f.dwProviderInfoOffset);
    out.addText(m_switchInfo, f.dwSwitchInfoSize, f.dwSwitchInfoOffset);
    out.addText(GetName(), f.dwLineNameSize, f.dwLineNameOffset);
    // The caps report the addresses the line has.
    f.dwNumAddresses = static_cast<DWORD>(m_addresses.size());
    const DWORD terminals = static_cast<DWORD>(std::min<size_t>(m_caps.dwNumTerminals, m_terminalCaps.size()));
    f.dwNumTerminals = terminals;
    if (terminals) {
        out.add(m_terminalCaps.data(), terminals * sizeof(LINETERMCAPS), f.dwTerminalCapsSize,
                f.dwTerminalCapsOffset);
        size_t longest = 0;
        for (DWORD i = 0; i < terminals && i < m_terminalNames.size(); ++i)
            longest = std::max(longest, m_terminalNames[i].size());
        const size_t entryChars = longest + 1;
        std::u16string text(entryChars * terminals, u'\0');
        for (DWORD i = 0; i < terminals && i < m_terminalNames.size(); ++i)
            std::copy(m_terminalNames[i].begin(), m_terminalNames[i].end(), text.begin() + i * entryChars);
        f.dwTerminalTextEntrySize = static_cast<DWORD>(entryChars * sizeof(char16_t));
        out.add(text.data(), text.size() * sizeof(char16_t), f.dwTerminalTextSize, f.dwTerminalTextOffset);
    }
    const std::vector<uint8_t> block = GetDevCapsBlock();
    out.add(block, f.dwDevSpecificSize, f.dwDevSpecificOffset);
    out.add(DeviceClasses().NamesBlock(), f.dwDeviceClassesSize, f.dwDeviceClassesOffset);
    return out.finish();
}

LONG CTSPLineDevice::TSP_lineGetLineDevStatus(LPLINEDEVSTATUS status)
{
    TraceLog(TraceChannel(), "GetTerminalInfo");
    VarStruct<LINEDEVSTATUS> out(status);
    if (!out.fits())
        return LINEERR_STRUCTURETOOSMALL;
    std::lock_guard lock(m_mutex);
    LINEDEVSTATUS& f = out.fixed();
    f.dwNumActiveCalls = GetNumActiveCalls();
    f.dwNumOnHoldCalls = GetNumCallsInState(LINECALLSTATE_ONHOLD);
    f.dwNumOnHoldPendCalls = GetNumCallsInState(LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF);
    f.dwLineFeatures = m_lineFeatures;
    f.dwNumCallCompletions = GetNumCallCompletions();
    f.dwRingMode = GetVPhone() ? GetVPhone()->GetRingMode() : 0;
    f.dwSignalLevel = m_signalLevel;
    f.dwBatteryLevel = m_batteryLevel;
    f.dwRoamMode = m_roamMode;
    f.dwDevStatusFlags = m_devStatusFlags;
    f.dwAvailableMediaModes = m_availableMediaModes;
    out.add(m_terminalModes.data(), m_terminalModes.size() * sizeof(DWORD), f.dwTerminalModesSize,
            f.dwTerminalModesOffset);
    out.add(GetDevStatusBlock(), f.dwDevSpecificSize, f.dwDevSpecificOffset);
    return out.finish();
}

LONG CTSPLineDevice::TSP_lineGetCallStatus(CTSPCall* call, LPLINECALLSTATUS status)
{
    VarStruct<LINECALLSTATUS> out(status);
    if (!out.fits())
        return LINEERR_STRUCTURETOOSMALL;
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    const LINECALLSTATUS image = call->GetCallStatus();
    LINECALLSTATUS& f = out.fixed();
    f.dwCallState = image.dwCallState;
    f.dwCallStateMode = image.dwCallStateMode;
    f.dwCallFeatures = image.dwCallFeatures;
    f.dwCallFeatures2 = image.dwCallFeatures2;
    f.tStateEntryTime = image.tStateEntryTime;
    out.add(call->GetDevSpecific(), f.dwDevSpecificSize, f.dwDevSpecificOffset);
    return out.finish();
}

LONG CTSPLineDevice::TSP_lineGetCallInfo(CTSPCall* call, LPLINECALLINFO info)
{
    VarStruct<LINECALLINFO> out(info);
    if (!out.fits())
        return LINEERR_STRUCTURETOOSMALL;
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    const LINECALLINFO image = call->GetCallInfo();
    LINECALLINFO& f = out.fixed();
    f.dwLineDeviceID = GetLineDeviceID();
    f.dwAddressID = image.dwAddressID;
    f.dwBearerMode = image.dwBearerMode;
    f.dwRate = image.dwRate;
    f.dwMediaMode = image.dwMediaMode;
    f.dwAppSpecific = image.dwAppSpecific;
    f.dwCallID = image.dwCallID;
    f.dwRelatedCallID = image.dwRelatedCallID;
    f.dwCallParamFlags = image.dwCallParamFlags;
    f.dwCallStates = image.dwCallStates;
    f.dwMonitorDigitModes = image.dwMonitorDigitModes;
    f.dwMonitorMediaModes = image.dwMonitorMediaModes;
    f.DialParams = image.DialParams;
    f.dwOrigin = image.dwOrigin;
    f.dwReason = image.dwReason;
    f.dwCompletionID = image.dwCompletionID;
    f.dwCountryCode = image.dwCountryCode;
    f.dwTrunk = image.dwTrunk;

    // Own number: the call's address name, or the line's station text.
    std::u16string own;
    if (CTSPAddress* address = GetAddress(image.dwAddressID))
        own = address->GetDescription();
    else
        own = m_station;
    const CallParty remote = call->GetRemoteParty();
    const DWORD ownFlags = own.empty() ? LINECALLPARTYID_UNKNOWN : LINECALLPARTYID_ADDRESS;
    auto putParty = [&](const CallParty& party, DWORD& flags, DWORD& numberSize, DWORD& numberOffset,
                        DWORD& nameSize, DWORD& nameOffset) {
        flags = party.flags;
        if (party.flags & LINECALLPARTYID_ADDRESS)
            out.addText(party.number, numberSize, numberOffset);
        if (party.flags & LINECALLPARTYID_NAME)
            out.addText(party.name, nameSize, nameOffset);
    };
    const bool outbound = (image.dwOrigin & LINECALLORIGIN_OUTBOUND) != 0;
    if (outbound) {
        f.dwCallerIDFlags = ownFlags;
        out.addText(own, f.dwCallerIDSize, f.dwCallerIDOffset);
        putParty(remote, f.dwCalledIDFlags, f.dwCalledIDSize, f.dwCalledIDOffset, f.dwCalledIDNameSize,
                 f.dwCalledIDNameOffset);
    } else {
        putParty(remote, f.dwCallerIDFlags, f.dwCallerIDSize, f.dwCallerIDOffset, f.dwCallerIDNameSize,
                 f.dwCallerIDNameOffset);
        f.dwCalledIDFlags = ownFlags;
        out.addText(own, f.dwCalledIDSize, f.dwCalledIDOffset);
    }
    if (call->GetCallState() == LINECALLSTATE_CONNECTED)
        putParty(remote, f.dwConnectedIDFlags, f.dwConnectedIDSize, f.dwConnectedIDOffset, f.dwConnectedIDNameSize,
                 f.dwConnectedIDNameOffset);
    else
        f.dwConnectedIDFlags = LINECALLPARTYID_UNKNOWN;
    putParty(call->GetRedirectionParty(), f.dwRedirectionIDFlags, f.dwRedirectionIDSize, f.dwRedirectionIDOffset,
             f.dwRedirectionIDNameSize, f.dwRedirectionIDNameOffset);
    putParty(call->GetRedirectingParty(), f.dwRedirectingIDFlags, f.dwRedirectingIDSize, f.dwRedirectingIDOffset,
             f.dwRedirectingIDNameSize, f.dwRedirectingIDNameOffset);
    out.addNarrow(WideToNarrow(call->GetDisplay()), f.dwDisplaySize, f.dwDisplayOffset);
    const std::vector<DWORD> modes = call->GetTerminalModesArray();
    out.add(modes.data(), modes.size() * sizeof(DWORD), f.dwTerminalModesSize, f.dwTerminalModesOffset);
    out.add(call->GetDevSpecific(), f.dwDevSpecificSize, f.dwDevSpecificOffset);
    return out.finish();
}

} // namespace tsp::provider
