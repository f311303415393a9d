// The provider's TSPI entry points. Each one writes its trace line, finds the object its first
// handle or device ID names, and runs that object's operation with the remaining arguments:
// the provider object for the provider functions, the line for the line functions, the phone
// device for the phone functions. Handles given to TAPI are the addresses of the provider's own
// objects (HDRVLINE a line, HDRVCALL a call, HDRVPHONE a phone device); a call handle is looked up in the live-call
// registry before it is used.
//
// The first call of any entry point builds the provider object and runs its InitInstance.
// No exception leaves an entry point.

#include <cstring>
#include <new>

#include "platform/tapi/Tspi.h"
#include "tsp/provider/TSP.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/TSPLineDevice.h"
#include "tsp/provider/framework/TSPPhoneDevice.h"
#include "tsp/provider/trace/Trace.h"

using namespace tsp::provider;

namespace {

// Runs one entry point's body and hands back its result. An exception would otherwise cross into
// the C caller, so it becomes a return code: LINEERR_NOMEM for a failed allocation,
// LINEERR_OPERATIONFAILED for the rest. Being noexcept, the template ends the process through
// std::terminate should an exception still escape. The body runs synchronously, which is why the
// entry points can capture their arguments by reference.
template<typename F>
LONG guarded(F&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // The std::bad_alloc handler has to stand before the catch-all, since handlers are tried
        // in order and the exception matches both.
        return LINEERR_NOMEM;
    } catch (...) {
        // The exception's type and text are dropped here, so the caller learns that the call
        // failed but not why.
        return LINEERR_OPERATIONFAILED;
    }
}

// Handles and addresses print whole.
uint64_t H(const void* pointer)
{
    // Widening to 64 bits lets the one conversion %llX print a pointer on 32-bit and 64-bit builds
    // alike.
    return reinterpret_cast<uintptr_t>(pointer);
}

// A bare cast with no lookup and no null test, unlike callOf. The handle must be the address of a
// CTSPLineDevice that still exists, made from a pointer of exactly that type, because the callers
// dereference the result at once.
CTSPLineDevice* lineOf(HDRVLINE hdLine)
{
    return reinterpret_cast<CTSPLineDevice*>(hdLine);
}

// The static_cast takes for granted that the provider's line objects are CTSPLineDevice. A null
// from the lookup stays null through the cast, and onDevice tests for it.
CTSPLineDevice* lineByID(DWORD deviceID)
{
    return static_cast<CTSPLineDevice*>(TheProvider().GetLineDeviceByID(deviceID));
}

// Returns null in two cases: no handle was given, or the handle is not a live call.
// secondCallValid tells them apart by looking at the handle again, while onCall treats both as an
// error.
CTSPCall* callOf(HDRVCALL hdCall)
{
    return hdCall ? CTSPCall::ValidPtr(hdCall) : nullptr;
}

// A line function on a call: the call must be live; its line runs the operation.
template<typename F>
LONG onCall(HDRVCALL hdCall, F&& operation)
{
    // The line is taken from the call and not from an argument, so the host cannot pair a call
    // with the wrong line. A call that has no line device gets the same error as a dead handle.
    CTSPCall* call = callOf(hdCall);
    if (!call || !call->GetLineDevice())
        return LINEERR_INVALCALLHANDLE;
    // The operation receives the line by reference and the call as a pointer that is not null, so
    // a lambda run through here needs no test of its own.
    return operation(*call->GetLineDevice(), call);
}

// A line function on a device ID.
template<typename F>
LONG onDevice(DWORD deviceID, F&& operation)
{
    // An ID that names no line ends here, before the operation sees its output pointers, so the
    // host's buffers stay as they were.
    CTSPLineDevice* line = lineByID(deviceID);
    if (!line)
        return LINEERR_BADDEVICEID;
    return operation(*line);
}

// A second call handle of a two-call function: none, or a live call.
bool secondCallValid(HDRVCALL hdCall, CTSPCall*& call)
{
    // The out parameter is written in each case. No handle gives null and true, a live handle
    // gives the call and true, a dead handle gives null and false. The caller picks the error code
    // for the last case, since it differs between functions.
    call = callOf(hdCall);
    return !hdCall || call;
}

// A function with a select value: the line for a line or address select, else the call's line.
template<typename F>
LONG onSelect(HDRVLINE hdLine, HDRVCALL hdCall, DWORD select, F&& operation)
{
    // The line and address bits are tested first, so they win if the call bit is set as well. With
    // LINECALLSELECT_LINE 1, LINECALLSELECT_ADDRESS 2 and LINECALLSELECT_CALL 4, a select of 2 or
    // 6 goes to hdLine and 4 falls through to the call. On this path the call is optional: a
    // missing or dead handle becomes null and is no error, but hdLine has to be valid.
    if (select & (LINECALLSELECT_LINE | LINECALLSELECT_ADDRESS))
        return operation(*lineOf(hdLine), callOf(hdCall));
    // Reached with neither the line nor the address bit set. A select of 0, or one with just
    // unrelated bits, is refused before a handle is looked at.
    if (!(select & LINECALLSELECT_CALL))
        return LINEERR_INVALCALLSELECT;
    // From here hdLine plays no part, and a dead or missing call handle is an error.
    return onCall(hdCall, operation);
}

// A phone function on a device ID.
template<typename F>
LONG onPhoneID(DWORD deviceID, F&& operation)
{
    // The dynamic_cast yields null both when the lookup finds nothing and when the object found is
    // not a CTSPPhoneDevice, so the two cases share one error.
    auto* phone = dynamic_cast<CTSPPhoneDevice*>(TheProvider().GetPhoneDeviceByID(deviceID));
    if (!phone)
        return LINEERR_BADDEVICEID;
    return operation(*phone);
}

// A phone function on a phone handle: the handle must be one of the provider's phone devices.
template<typename F>
LONG onPhone(HDRVPHONE hdPhone, F&& operation)
{
    // Searches the provider's phone devices for the handle instead of casting it back, so a stale
    // value is compared but not dereferenced. The search takes time in proportion to the number of
    // phone devices.
    CTSP& tsp = TheProvider();
    for (size_t i = 0; i < tsp.GetPhoneDeviceCount(); ++i) {
        // The comparison uses the address of the CTSPPhoneDevice itself, which can differ from
        // that of a base object when a class has several bases. The handle given to TAPI must
        // therefore be made from the same pointer type. Entries of another type cast to null and
        // are passed over.
        auto* phone = dynamic_cast<CTSPPhoneDevice*>(tsp.GetPhoneDevice(i));
        if (phone && reinterpret_cast<HDRVPHONE>(phone) == hdPhone)
            return operation(*phone);
    }
    return PHONEERR_INVALPHONEHANDLE;
}

} // namespace

extern "C" {

// --- Line functions ----------------------------------------------------------------------------

LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    // The functions with a request ID follow the TSPI convention: they return that ID once the
    // request is accepted, or a negative error, and the outcome follows through the completion
    // procedure passed to TSPI_providerInit. An error returned from here, such as
    // LINEERR_INVALCALLHANDLE, ends the request at once, and TAPI expects no completion for it.
    return guarded([&] {
        // Called for its effect, with the result dropped: it puts the building of the provider
        // ahead of the trace line and of the handle lookup.
        TheProvider();
        // Traced before the handle is checked, so a refused call leaves its line too. The user
        // data is a pointer with a size and not terminated text, so just those two values are
        // printed. Since %lX is hexadecimal, a size of 16 reads 10.
        DebugPrintTSP("TSPI_lineAccept 0x%lX %llX %llX %lX", dwRequestID, H(hdCall), H(lpsUserUserInfo), dwSize);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineAccept(dwRequestID, call, lpsUserUserInfo, dwSize);
        });
    });
}

// The consultation call is checked first, so when both handles are dead the host gets
// LINEERR_INVALCONSULTCALLHANDLE. A null consultation handle passes the check and reaches the line
// as null. The conference call's line runs the request.
LONG TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall, HDRVCALL hdConsultCall)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineAddToConference 0x%lX %llX %llX", dwRequestID, H(hdConfCall), H(hdConsultCall));
        CTSPCall* consult = nullptr;
        if (!secondCallValid(hdConsultCall, consult))
            return LINEERR_INVALCONSULTCALLHANDLE;
        return onCall(hdConfCall, [&](CTSPLineDevice& line, CTSPCall* conf) {
            return line.TSP_lineAddToConference(dwRequestID, conf, consult);
        });
    });
}

// If the call is no longer live by the time the host answers, onCall returns
// LINEERR_INVALCALLHANDLE and the line is not involved.
LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineAnswer 0x%lX %llX %llX %lX", dwRequestID, H(hdCall), H(lpsUserUserInfo), dwSize);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineAnswer(dwRequestID, call, lpsUserUserInfo, dwSize);
        });
    });
}

// The destination is traced as text and handed on as it came. Neither its form nor dwCountryCode
// is checked at this level, so TSP_lineBlindTransfer has to judge them.
LONG TSPI_lineBlindTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                            DWORD dwCountryCode)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineBlindTransfer 0x%lX %llX %s %lX", dwRequestID, H(hdCall), lpszDestAddress,
                      dwCountryCode);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineBlindTransfer(dwRequestID, call, lpszDestAddress, dwCountryCode);
        });
    });
}

// The handle is used without a lookup, so it must come from a successful TSPI_lineOpen. There is
// no request ID, which means the close has succeeded or failed by the time the function returns.
LONG TSPI_lineClose(HDRVLINE hdLine)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineClose 0x%llX", H(hdLine));
        return lineOf(hdLine)->TSP_lineClose();
    });
}

// With this call the host gives up the handle and may not use hdCall again. Closing a call that
// has already left the live-call registry returns LINEERR_INVALCALLHANDLE and does not reach the
// line.
LONG TSPI_lineCloseCall(HDRVCALL hdCall)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineCloseCall 0x%llX", H(hdCall));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) { return line.TSP_lineCloseCall(call); });
    });
}

// lpdwCompletionID is an output for the line to fill, so the trace prints its address and not its
// content. The ID stored there is what the host later passes to TSPI_lineUncompleteCall.
LONG TSPI_lineCompleteCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPDWORD lpdwCompletionID,
                           DWORD dwCompletionMode, DWORD dwMessageID)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineCompleteCall 0x%lX %llX %llX %lX %lX", dwRequestID, H(hdCall), H(lpdwCompletionID),
                      dwCompletionMode, dwMessageID);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineCompleteCall(dwRequestID, call, lpdwCompletionID, dwCompletionMode, dwMessageID);
        });
    });
}

// Two handles are resolved: the consultation call first, with its own error code, then hdCall,
// whose line runs the request. htConfCall and lphdConfCall matter when dwTransferMode asks for a
// conference, where the transfer yields a new call. They are forwarded whatever the mode and are
// not checked here.
LONG TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVCALL hdConsultCall,
                               HTAPICALL htConfCall, LPHDRVCALL lphdConfCall, DWORD dwTransferMode)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineCompleteTransfer 0x%lX %llX %llX %llX %llX %lX", dwRequestID, H(hdCall),
                      H(hdConsultCall), H(htConfCall), H(lphdConfCall), dwTransferMode);
        CTSPCall* consult = nullptr;
        if (!secondCallValid(hdConsultCall, consult))
            return LINEERR_INVALCONSULTCALLHANDLE;
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineCompleteTransfer(dwRequestID, call, consult, htConfCall, lphdConfCall,
                                                 dwTransferMode);
        });
    });
}

// lpCallParams is forwarded without being read, so a null pointer is left for the line to accept
// or refuse.
LONG TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes, LPLINECALLPARAMS const lpCallParams)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineConditionalMediaDetection 0x%llX %lX %llX", H(hdLine), dwMediaModes,
                      H(lpCallParams));
        return lineOf(hdLine)->TSP_lineConditionalMediaDetection(dwMediaModes, lpCallParams);
    });
}

// Takes a device ID and not a handle, so the host can ask for the dialog while the line is not
// open. An unknown ID is refused before a window could appear.
LONG TSPI_lineConfigDialog(DWORD dwDeviceID, HWND hwndOwner, LPCWSTR lpszDeviceClass)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineConfigDialog %lX %llX %s", dwDeviceID, H(hwndOwner), lpszDeviceClass);
        return onDevice(dwDeviceID,
                        [&](CTSPLineDevice& line) { return line.TSP_lineConfigDialog(hwndOwner, lpszDeviceClass); });
    });
}

// Input and output are separate. The configuration comes in as a block of dwSize bytes, and the
// edited one goes out through a VARSTRING, which carries its own size fields. That is why the
// signature has a size for the first and none for the second.
LONG TSPI_lineConfigDialogEdit(DWORD dwDeviceID, HWND hwndOwner, LPCWSTR lpszDeviceClass,
                               LPVOID const lpDeviceConfigIn, DWORD dwSize, LPVARSTRING lpDeviceConfigOut)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineConfigDialogEdit %lX %llX %s %llX %lX %llX", dwDeviceID, H(hwndOwner),
                      lpszDeviceClass, H(lpDeviceConfigIn), dwSize, H(lpDeviceConfigOut));
        return onDevice(dwDeviceID, [&](CTSPLineDevice& line) {
            return line.TSP_lineConfigDialogEdit(hwndOwner, lpszDeviceClass, lpDeviceConfigIn, dwSize,
                                                 lpDeviceConfigOut);
        });
    });
}

// The call is optional. A null hdCall reaches the line as null, a live one as its object, and a
// dead one returns LINEERR_INVALCALLHANDLE. The line comes from hdLine even when a call is given,
// which is why onCall is not used.
LONG TSPI_lineDevSpecific(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall,
                          LPVOID lpParams, DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineDevSpecific 0x%lX %llX %lX %llX %llX %lX", dwRequestID, H(hdLine), dwAddressID,
                      H(hdCall), H(lpParams), dwSize);
        CTSPCall* call = nullptr;
        if (!secondCallValid(hdCall, call))
            return LINEERR_INVALCALLHANDLE;
        return lineOf(hdLine)->TSP_lineDevSpecific(dwRequestID, dwAddressID, call, lpParams, dwSize);
    });
}

// The layout of the lpParams block depends on the feature code, so it is passed on unread together
// with its size.
LONG TSPI_lineDevSpecificFeature(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwFeature, LPVOID lpParams,
                                 DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineDevSpecificFeature 0x%lX %llX %lX %llX %lX", dwRequestID, H(hdLine), dwFeature,
                      H(lpParams), dwSize);
        return lineOf(hdLine)->TSP_lineDevSpecificFeature(dwRequestID, dwFeature, lpParams, dwSize);
    });
}

// Dials on a call that already exists, unlike TSPI_lineMakeCall, so the line is found through the
// call and the host names none.
LONG TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineDial 0x%lX %llX %s %lX", dwRequestID, H(hdCall), lpszDestAddress, dwCountryCode);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineDial(dwRequestID, call, lpszDestAddress, dwCountryCode);
        });
    });
}

// Dropping a call does not release its handle. TSPI leaves that to TSPI_lineCloseCall, so the host
// still has a handle to close afterwards.
LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineDrop 0x%lX %llX %llX %lX", dwRequestID, H(hdCall), H(lpsUserUserInfo), dwSize);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineDrop(dwRequestID, call, lpsUserUserInfo, dwSize);
        });
    });
}

// When bAllAddresses is nonzero TSPI gives dwAddressID no meaning, yet both are forwarded as they
// came. Forwarding may need a consultation call, so the host supplies its own handle for it and a
// place for the provider's. A null lpForwardList is not refused here, because it is the way to ask
// for forwarding to be cancelled.
LONG TSPI_lineForward(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD bAllAddresses, DWORD dwAddressID,
                      LPLINEFORWARDLIST const lpForwardList, DWORD dwNumRingsNoAnswer, HTAPICALL htConsultCall,
                      LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineForward 0x%lX %llX %lX %lX %llX %lX %llX %llX %llX", dwRequestID, H(hdLine),
                      bAllAddresses, dwAddressID, H(lpForwardList), dwNumRingsNoAnswer, H(htConsultCall),
                      H(lphdConsultCall), H(lpCallParams));
        return lineOf(hdLine)->TSP_lineForward(dwRequestID, bAllAddresses, dwAddressID, lpForwardList,
                                               dwNumRingsNoAnswer, htConsultCall, lphdConsultCall, lpCallParams);
    });
}

// The trace leaves out the termination digits and the two time-outs, though the line receives
// them. The count is printed in decimal and the modes in hexadecimal, so 16 digits read 16 while a
// mode value of 16 reads 0x10. A null lpsDigits is not refused at this level.
LONG TSPI_lineGatherDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitModes, LPWSTR lpsDigits,
                           DWORD dwNumDigits, LPCWSTR lpszTerminationDigits, DWORD dwFirstDigitTimeout,
                           DWORD dwInterDigitTimeout)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGatherDigits Call: 0x%llX ID: 0x%lX Mode: 0x%lX Num: %ld Buffer: 0x%llX", H(hdCall),
                      dwEndToEndID, dwDigitModes, dwNumDigits, H(lpsDigits));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineGatherDigits(call, dwEndToEndID, dwDigitModes, lpsDigits, dwNumDigits,
                                             lpszTerminationDigits, dwFirstDigitTimeout, dwInterDigitTimeout);
        });
    });
}

// dwDuration is traced in decimal and dwEndToEndID in hexadecimal, so a value of 100 reads 100 for
// the first and 64 for the second. With no request ID to go by, the end-to-end ID is what ties the
// later event to this request.
LONG TSPI_lineGenerateDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitMode, LPCWSTR lpszDigits,
                             DWORD dwDuration)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGenerateDigits 0x%llX %lX %lX %s %ld", H(hdCall), dwEndToEndID, dwDigitMode,
                      lpszDigits, dwDuration);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineGenerateDigits(call, dwEndToEndID, dwDigitMode, lpszDigits, dwDuration);
        });
    });
}

// lpTones is an array of dwNumTones entries. The two are passed on together and unread, so a count
// of 0 or a null array is for the line to judge.
LONG TSPI_lineGenerateTone(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwToneMode, DWORD dwDuration,
                           DWORD dwNumTones, LPLINEGENERATETONE const lpTones)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGenerateTone 0x%llX %lX %lX %ld %ld %llX", H(hdCall), dwEndToEndID, dwToneMode,
                      dwDuration, dwNumTones, H(lpTones));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineGenerateTone(call, dwEndToEndID, dwToneMode, dwDuration, dwNumTones, lpTones);
        });
    });
}

// The structure behind lpAddressCaps states its own total size, which is why no size argument
// stands beside it. The two versions tell the line which layout the host expects.
LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                             LPLINEADDRESSCAPS lpAddressCaps)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetAddressCaps %lX %lX %lX %lX %llX", dwDeviceID, dwAddressID, dwTSPIVersion,
                      dwExtVersion, H(lpAddressCaps));
        return onDevice(dwDeviceID, [&](CTSPLineDevice& line) {
            return line.TSP_lineGetAddressCaps(dwAddressID, dwTSPIVersion, dwExtVersion, lpAddressCaps);
        });
    });
}

// The address is traced as a pointer and a size and not with %s, since it is a counted string and
// need not end in a null character.
LONG TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode, LPCWSTR lpsAddress,
                           DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetAddressID 0x%llX %llX %lX %llX %lX", H(hdLine), H(lpdwAddressID), dwAddressMode,
                      H(lpsAddress), dwSize);
        return lineOf(hdLine)->TSP_lineGetAddressID(lpdwAddressID, dwAddressMode, lpsAddress, dwSize);
    });
}

// dwAddressID is an index on the line that hdLine names, and it is not range-checked before the
// line sees it.
LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID, LPLINEADDRESSSTATUS lpAddressStatus)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetAddressStatus 0x%llX %lX %llX", H(hdLine), dwAddressID, H(lpAddressStatus));
        return lineOf(hdLine)->TSP_lineGetAddressStatus(dwAddressID, lpAddressStatus);
    });
}

// The question is about the call alone, so the line is found through it. On a dead handle the
// value behind lpdwAddressID is not written, and the host must test the result before using it.
LONG TSPI_lineGetCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetCallAddressID 0x%llX %llX", H(hdCall), H(lpdwAddressID));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineGetCallAddressID(call, lpdwAddressID);
        });
    });
}

// The host states the size of its buffer inside the LINECALLINFO structure, and that field is not
// looked at here; the line has to respect it when writing texts of varying length.
LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetCallInfo 0x%llX %llX", H(hdCall), H(lpCallInfo));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineGetCallInfo(call, lpCallInfo);
        });
    });
}

// There is no request ID and so no completion to wait for: the status has to be in lpCallStatus
// when the function returns.
LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetCallStatus 0x%llX %llX", H(hdCall), H(lpCallStatus));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineGetCallStatus(call, lpCallStatus);
        });
    });
}

// The host reads capabilities before it decides to open a line, hence the device ID in place of a
// handle.
LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion, LPLINEDEVCAPS lpLineDevCaps)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetDevCaps %lX %lX %lX %llX", dwDeviceID, dwTSPIVersion, dwExtVersion,
                      H(lpLineDevCaps));
        return onDevice(dwDeviceID, [&](CTSPLineDevice& line) {
            return line.TSP_lineGetDevCaps(dwTSPIVersion, dwExtVersion, lpLineDevCaps);
        });
    });
}

// lpszDeviceClass says which configuration is meant, and the line decides whether it knows the
// class. The block returned is the one that TSPI_lineSetDevConfig takes back.
LONG TSPI_lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCWSTR lpszDeviceClass)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetDevConfig %lX %llX %s", dwDeviceID, H(lpDeviceConfig), lpszDeviceClass);
        return onDevice(dwDeviceID, [&](CTSPLineDevice& line) {
            return line.TSP_lineGetDevConfig(lpDeviceConfig, lpszDeviceClass);
        });
    });
}

// The extension ID tells the host whose device-specific features the line speaks, and it belongs
// to the device, so no open line is needed.
LONG TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion, LPLINEEXTENSIONID lpExtensionID)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetExtensionID %lX %lX %llX", dwDeviceID, dwTSPIVersion, H(lpExtensionID));
        return onDevice(dwDeviceID, [&](CTSPLineDevice& line) {
            return line.TSP_lineGetExtensionID(dwTSPIVersion, lpExtensionID);
        });
    });
}

// The icon handle goes back through lphIcon, which leaves the return value free for the error
// code.
LONG TSPI_lineGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetIcon %lX %s %llX", dwDeviceID, lpszDeviceClass, H(lphIcon));
        return onDevice(dwDeviceID,
                        [&](CTSPLineDevice& line) { return line.TSP_lineGetIcon(lpszDeviceClass, lphIcon); });
    });
}

// dwSelect decides how the line is found: through hdLine for a line or address select, through the
// call for a call select. It is also passed on, because the line has to know whether the answer
// concerns itself, an address or the call.
LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect, LPVARSTRING lpDeviceID,
                    LPCWSTR lpszDeviceClass, HANDLE hTargetProcess)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetID 0x%llX %lX %llX %lX %llX %s", H(hdLine), dwAddressID, H(hdCall), dwSelect,
                      H(lpDeviceID), lpszDeviceClass);
        // A second trace line for the one argument the first leaves out. The process matters when
        // the ID returned is a handle that must be valid in another process.
        DebugPrintTSP("hTargetProcess: %llX", H(hTargetProcess));
        return onSelect(hdLine, hdCall, dwSelect, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineGetID(dwAddressID, call, dwSelect, lpDeviceID, lpszDeviceClass, hTargetProcess);
        });
    });
}

// The status asked for is that of an open line, so a handle is wanted here, whereas
// TSPI_lineGetDevCaps describes the device and takes its ID.
LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetLineDevStatus 0x%llX %llX", H(hdLine), H(lpLineDevStatus));
        return lineOf(hdLine)->TSP_lineGetLineDevStatus(lpLineDevStatus);
    });
}

// The count written by the line bounds the address IDs that other functions take: with 2 addresses
// the IDs are 0 and 1.
LONG TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineGetNumAddressIDs 0x%llX %llX", H(hdLine), H(lpdwNumAddressIDs));
        return lineOf(hdLine)->TSP_lineGetNumAddressIDs(lpdwNumAddressIDs);
    });
}

// The call is held on the line it belongs to, without the host naming that line. TSPI_lineUnhold
// is the counterpart and takes the same handle.
LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineHold 0x%lX %llX", dwRequestID, H(hdCall));
        return onCall(hdCall,
                      [&](CTSPLineDevice& line, CTSPCall* call) { return line.TSP_lineHold(dwRequestID, call); });
    });
}

// No call exists yet, so the line comes from hdLine. htCall is the host's handle for the new call
// and lphdCall the place for the provider's. What the line stores there must be an address that
// CTSPCall::ValidPtr accepts, or later functions on the call are refused. The destination is
// traced as an address, so its text does not show in this line.
LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL lphdCall,
                       LPCWSTR lpszDestAddress, DWORD dwCountryCode, LPLINECALLPARAMS const lpCallParams)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineMakeCall 0x%lX %llX %llX %llX %llX %lX %llX", dwRequestID, H(hdLine), H(htCall),
                      H(lphdCall), H(lpszDestAddress), dwCountryCode, H(lpCallParams));
        return lineOf(hdLine)->TSP_lineMakeCall(dwRequestID, htCall, lphdCall, lpszDestAddress, dwCountryCode,
                                                lpCallParams);
    });
}

// A dwDigitModes of 0 is forwarded like other values; in TSPI it switches the monitoring off.
LONG TSPI_lineMonitorDigits(HDRVCALL hdCall, DWORD dwDigitModes)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineMonitorDigits 0x%llX %lX", H(hdCall), dwDigitModes);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineMonitorDigits(call, dwDigitModes);
        });
    });
}

// Detected media are reported later through the event procedure given to TSPI_lineOpen, so the
// return value tells just whether the monitoring was accepted.
LONG TSPI_lineMonitorMedia(HDRVCALL hdCall, DWORD dwMediaModes)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineMonitorMedia 0x%llX %lX", H(hdCall), dwMediaModes);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineMonitorMedia(call, dwMediaModes);
        });
    });
}

// dwNumEntries counts the entries of lpToneList and is traced in decimal. dwToneListID is the
// host's tag for the list; it comes back with a detected tone, so that events of an older list can
// be told from those of a newer one.
LONG TSPI_lineMonitorTones(HDRVCALL hdCall, DWORD dwToneListID, LPLINEMONITORTONE const lpToneList,
                           DWORD dwNumEntries)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineMonitorTones 0x%llX %lX %llX %ld", H(hdCall), dwToneListID, H(lpToneList),
                      dwNumEntries);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineMonitorTones(call, dwToneListID, lpToneList, dwNumEntries);
        });
    });
}

// Extension versions belong to a device, so there is no provider-wide case as in
// TSPI_lineNegotiateTSPIVersion: INITIALIZE_NEGOTIATION would be looked up as an ordinary ID.
LONG TSPI_lineNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion, DWORD dwHighVersion,
                                  LPDWORD lpdwExtVersion)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineNegotiateExtVersion %lX %lX %lX %lX %llX", dwDeviceID, dwTSPIVersion, dwLowVersion,
                      dwHighVersion, H(lpdwExtVersion));
        return onDevice(dwDeviceID, [&](CTSPLineDevice& line) {
            return line.TSP_lineNegotiateExtVersion(dwTSPIVersion, dwLowVersion, dwHighVersion, lpdwExtVersion);
        });
    });
}

// Serves two questions. With INITIALIZE_NEGOTIATION the host asks about the provider as a whole,
// and the provider's own version answers; with a real ID the line device negotiates. The special
// value has to be tested first, because the device lookup would take it for an ID.
LONG TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                   LPDWORD lpdwTSPIVersion)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_lineNegotiateTSPIVersion %lX %lX %lX %llX", dwDeviceID, dwLowVersion, dwHighVersion,
                      H(lpdwTSPIVersion));
        // The initialisation negotiation names no device; the host's range must hold the version.
        if (dwDeviceID == INITIALIZE_NEGOTIATION) {
            // TAPI versions hold the major number in the high word and the minor in the low word,
            // so plain comparisons put them in order. If the supported version were 0x00020000, a
            // host range of 0x00010003 to 0x00020001 would pass, and a range ending at 0x00010004
            // would be refused.
            const DWORD version = tsp.GetSupportedTSPIVersion();
            if (dwLowVersion > version || dwHighVersion < version)
                return LINEERR_INCOMPATIBLEAPIVERSION;
            // A null output pointer is tolerated on this path: the negotiation succeeds without
            // telling the version.
            if (lpdwTSPIVersion)
                *lpdwTSPIVersion = version;
            // Written as a LONG because the lambda's return type is deduced and its return
            // statements must agree. A bare 0 is an int, which does not compile where LONG is a
            // different type.
            return LONG{0};
        }
        return onDevice(dwDeviceID, [&](CTSPLineDevice& line) {
            return line.TSP_lineNegotiateTSPIVersion(dwLowVersion, dwHighVersion, lpdwTSPIVersion);
        });
    });
}

// The handle the line stores through lphdLine has to be its CTSPLineDevice address, since lineOf
// casts it straight back in the later functions. htLine and lpfnEventProc are the host's side,
// through which the line reports its events.
LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,
                   LINEEVENT lpfnEventProc)
{
    return guarded([&] {
        TheProvider();
        // The event procedure needs an explicit cast because a function pointer does not convert
        // to const void* by itself.
        DebugPrintTSP("TSPI_lineOpen %lX %llX %llX %lX %llX", dwDeviceID, H(htLine), H(lphdLine), dwTSPIVersion,
                      H(reinterpret_cast<const void*>(lpfnEventProc)));
        return onDevice(dwDeviceID, [&](CTSPLineDevice& line) {
            return line.TSP_lineOpen(htLine, lphdLine, dwTSPIVersion, lpfnEventProc);
        });
    });
}

// Which address argument counts depends on dwParkMode: lpszDirAddress is the target of a directed
// park, while lpNonDirAddress receives the place found by a non-directed one. Both are passed on
// whatever the mode is.
LONG TSPI_linePark(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwParkMode, LPCWSTR lpszDirAddress,
                   LPVARSTRING lpNonDirAddress)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_linePark 0x%lX %llX %lX %s %llX", dwRequestID, H(hdCall), dwParkMode, lpszDirAddress,
                      H(lpNonDirAddress));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_linePark(dwRequestID, call, dwParkMode, lpszDirAddress, lpNonDirAddress);
        });
    });
}

// The picked-up call is new to this line, so the line comes from hdLine, and the handles for the
// call are exchanged through htCall and lphdCall as when a call is made.
LONG TSPI_linePickup(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HTAPICALL htCall,
                     LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, LPCWSTR lpszGroupID)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_linePickup 0x%lX %llX %lX %llX %llX %s %s", dwRequestID, H(hdLine), dwAddressID,
                      H(htCall), H(lphdCall), lpszDestAddress, lpszGroupID);
        return lineOf(hdLine)->TSP_linePickup(dwRequestID, dwAddressID, htCall, lphdCall, lpszDestAddress,
                                              lpszGroupID);
    });
}

// The conference call must already be live and so goes through onCall. The consultation call is
// made by this request, which is why it appears as the host's handle and an output pointer and not
// as an HDRVCALL.
LONG TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall, HTAPICALL htConsultCall,
                                     LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_linePrepareAddToConference 0x%lX %llX %llX %llX %llX", dwRequestID, H(hdConfCall),
                      H(htConsultCall), H(lphdConsultCall), H(lpCallParams));
        return onCall(hdConfCall, [&](CTSPLineDevice& line, CTSPCall* conf) {
            return line.TSP_linePrepareAddToConference(dwRequestID, conf, htConsultCall, lphdConsultCall,
                                                       lpCallParams);
        });
    });
}

// Redirecting is meant for a call still being offered, where a blind transfer acts on a connected
// one. The state of the call is not tested here, so the line has to refuse a request that comes at
// the wrong time.
LONG TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineRedirect 0x%lX %llX %s %lX", dwRequestID, H(hdCall), lpszDestAddress,
                      dwCountryCode);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineRedirect(dwRequestID, call, lpszDestAddress, dwCountryCode);
        });
    });
}

// Tells the line that the host has read the call's user data and that new data may take its place.
// No data travels through this function.
LONG TSPI_lineReleaseUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineReleaseUserUserInfo 0x%lX %llX", dwRequestID, H(hdCall));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineReleaseUserUserInfo(dwRequestID, call);
        });
    });
}

// hdCall is the party to remove and not the conference itself; the line is looked up through that
// party.
LONG TSPI_lineRemoveFromConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineRemoveFromConference 0x%lX %llX", dwRequestID, H(hdCall));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineRemoveFromConference(dwRequestID, call);
        });
    });
}

// The request has no on or off argument, and no function among the line functions here takes the
// protection away again.
LONG TSPI_lineSecureCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSecureCall 0x%lX %llX", dwRequestID, H(hdCall));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSecureCall(dwRequestID, call);
        });
    });
}

// The version should be one agreed through TSPI_lineNegotiateExtVersion. It is not compared with
// that result here.
LONG TSPI_lineSelectExtVersion(HDRVLINE hdLine, DWORD dwExtVersion)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSelectExtVersion 0x%llX %lX", H(hdLine), dwExtVersion);
        return lineOf(hdLine)->TSP_lineSelectExtVersion(dwExtVersion);
    });
}

// dwSize counts bytes. The data may hold zero bytes, so it must not be treated as text that ends
// at the first of them, despite its LPCSTR type.
LONG TSPI_lineSendUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSendUserUserInfo 0x%lX %llX %llX %lX", dwRequestID, H(hdCall), H(lpsUserUserInfo),
                      dwSize);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSendUserUserInfo(dwRequestID, call, lpsUserUserInfo, dwSize);
        });
    });
}

// The value belongs to the applications and has no meaning at this level, so there is no range to
// check.
LONG TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetAppSpecific 0x%llX %lX", H(hdCall), dwAppSpecific);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSetAppSpecific(call, dwAppSpecific);
        });
    });
}

// The block is the host's and nothing here copies it, so the line must take its own copy if it
// needs the data after returning.
LONG TSPI_lineSetCallData(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPVOID lpCallData, DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetCallData 0x%lX %llX %llX %lX", dwRequestID, H(hdCall), H(lpCallData), dwSize);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSetCallData(dwRequestID, call, lpCallData, dwSize);
        });
    });
}

// dwMinRate and dwMaxRate form a range whose order is not checked here, and a null lpDialParams is
// passed on as well.
LONG TSPI_lineSetCallParams(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwBearerMode, DWORD dwMinRate,
                            DWORD dwMaxRate, LPLINEDIALPARAMS const lpDialParams)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetCallParams 0x%lX %llX %lX %lX %lX %llX", dwRequestID, H(hdCall), dwBearerMode,
                      dwMinRate, dwMaxRate, H(lpDialParams));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSetCallParams(dwRequestID, call, dwBearerMode, dwMinRate, dwMaxRate, lpDialParams);
        });
    });
}

// Two buffers with a size apiece, sending before receiving. Both pointers are LPVOID and both
// sizes DWORD, so the compiler would not notice if the pairs were swapped; keep the order when
// changing the call.
LONG TSPI_lineSetCallQualityOfService(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPVOID lpSendingFlowspec,
                                      DWORD dwSendingFlowspecSize, LPVOID lpReceivingFlowspec,
                                      DWORD dwReceivingFlowspecSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetCallQualityOfService 0x%lX %llX %llX %lX %llX %lX", dwRequestID, H(hdCall),
                      H(lpSendingFlowspec), dwSendingFlowspecSize, H(lpReceivingFlowspec), dwReceivingFlowspecSize);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSetCallQualityOfService(dwRequestID, call, lpSendingFlowspec, dwSendingFlowspecSize,
                                                        lpReceivingFlowspec, dwReceivingFlowspecSize);
        });
    });
}

// dwTreatment selects what a waiting party hears. A code the line does not know passes through
// here and is for the line to refuse.
LONG TSPI_lineSetCallTreatment(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwTreatment)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetCallTreatment 0x%lX %llX %lX", dwRequestID, H(hdCall), dwTreatment);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSetCallTreatment(dwRequestID, call, dwTreatment);
        });
    });
}

LONG TSPI_lineSetCurrentLocation(DWORD dwLocation)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetCurrentLocation %lX", dwLocation);
        // The request ends here and reaches neither a line nor the provider object: the answer is
        // the same whatever the location is.
        return LINEERR_OPERATIONUNAVAIL;
    });
}

// Concerns calls that are still to come, so it is set on the line and not on a call.
LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetDefaultMediaDetection 0x%llX %lX", H(hdLine), dwMediaModes);
        return lineOf(hdLine)->TSP_lineSetDefaultMediaDetection(dwMediaModes);
    });
}

// The configuration is an opaque block here, so its length has to travel beside it as dwSize. The
// device class tells the line how to read it.
LONG TSPI_lineSetDevConfig(DWORD dwDeviceID, LPVOID const lpDeviceConfig, DWORD dwSize, LPCWSTR lpszDeviceClass)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetDevConfig %lX %llX %lX %s", dwDeviceID, H(lpDeviceConfig), dwSize,
                      lpszDeviceClass);
        return onDevice(dwDeviceID, [&](CTSPLineDevice& line) {
            return line.TSP_lineSetDevConfig(lpDeviceConfig, dwSize, lpszDeviceClass);
        });
    });
}

// dwStatusToChange selects the status bits, and fStatus gives the direction: nonzero turns the
// selected bits on, zero turns them off.
LONG TSPI_lineSetLineDevStatus(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwStatusToChange, DWORD fStatus)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetLineDevStatus 0x%lX %llX %lX %lX", dwRequestID, H(hdLine), dwStatusToChange,
                      fStatus);
        return lineOf(hdLine)->TSP_lineSetLineDevStatus(dwRequestID, dwStatusToChange, fStatus);
    });
}

// Four lists follow the select arguments, and each is a pointer with its own entry count directly
// after it. The order of digits, media, tones and call states must match that of
// TSP_lineSetMediaControl. The trace covers the handles and the select but not the lists. How the
// line is found follows onSelect.
LONG TSPI_lineSetMediaControl(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                              LPLINEMEDIACONTROLDIGIT const lpDigitList, DWORD dwDigitNumEntries,
                              LPLINEMEDIACONTROLMEDIA const lpMediaList, DWORD dwMediaNumEntries,
                              LPLINEMEDIACONTROLTONE const lpToneList, DWORD dwToneNumEntries,
                              LPLINEMEDIACONTROLCALLSTATE const lpCallStateList, DWORD dwCallStateNumEntries)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetMediaControl 0x%llX %lX %llX %lX", H(hdLine), dwAddressID, H(hdCall), dwSelect);
        return onSelect(hdLine, hdCall, dwSelect, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSetMediaControl(dwAddressID, call, dwSelect, lpDigitList, dwDigitNumEntries,
                                                lpMediaList, dwMediaNumEntries, lpToneList, dwToneNumEntries,
                                                lpCallStateList, dwCallStateNumEntries);
        });
    });
}

// Changes what is recorded about the media of one call, while TSPI_lineMonitorMedia asks for
// events when media are detected.
LONG TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetMediaMode 0x%llX %lX", H(hdCall), dwMediaMode);
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSetMediaMode(call, dwMediaMode);
        });
    });
}

// Two separate filters, one for line states and one for address states. They govern which changes
// are reported through the event procedure from TSPI_lineOpen.
LONG TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetStatusMessages 0x%llX %lX %lX", H(hdLine), dwLineStates, dwAddressStates);
        return lineOf(hdLine)->TSP_lineSetStatusMessages(dwLineStates, dwAddressStates);
    });
}

// On a line or address select a dead hdCall turns into null and the request goes on, while on a
// call select the same handle ends it with LINEERR_INVALCALLHANDLE.
LONG TSPI_lineSetTerminal(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall,
                          DWORD dwSelect, DWORD dwTerminalModes, DWORD dwTerminalID, DWORD bEnable)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetTerminal 0x%lX %llX %lX %llX %lX %lX %lX %lX", dwRequestID, H(hdLine),
                      dwAddressID, H(hdCall), dwSelect, dwTerminalModes, dwTerminalID, bEnable);
        return onSelect(hdLine, hdCall, dwSelect, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSetTerminal(dwRequestID, dwAddressID, call, dwSelect, dwTerminalModes, dwTerminalID,
                                            bEnable);
        });
    });
}

// A conference can grow out of an existing call or start on a line without one. Both ways run the
// same lambda, so the forwarded arguments cannot drift apart.
LONG TSPI_lineSetupConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVLINE hdLine, HTAPICALL htConfCall,
                              LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                              DWORD dwNumParties, LPLINECALLPARAMS const lpCallParams)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetupConference 0x%lX %llX %llX %llX %llX %llX %llX %ld %llX", dwRequestID,
                      H(hdCall), H(hdLine), H(htConfCall), H(lphdConfCall), H(htConsultCall), H(lphdConsultCall),
                      dwNumParties, H(lpCallParams));
        auto setup = [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSetupConference(dwRequestID, call, htConfCall, lphdConfCall, htConsultCall,
                                                lphdConsultCall, dwNumParties, lpCallParams);
        };
        // A call handle that is not null decides the matter: its line is used, hdLine is ignored,
        // and a dead call is refused without falling back to hdLine. Otherwise hdLine must be
        // valid, and the operation receives a null call.
        if (hdCall)
            return onCall(hdCall, setup);
        return setup(*lineOf(hdLine), nullptr);
    });
}

// hdCall is the call to be transferred, and the consultation call is created by this request. The
// handle returned through lphdConsultCall is what the host gives TSPI_lineCompleteTransfer as
// hdConsultCall.
LONG TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,
                            LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSetupTransfer 0x%lX %llX %llX %llX %llX", dwRequestID, H(hdCall), H(htConsultCall),
                      H(lphdConsultCall), H(lpCallParams));
        return onCall(hdCall, [&](CTSPLineDevice& line, CTSPCall* call) {
            return line.TSP_lineSetupTransfer(dwRequestID, call, htConsultCall, lphdConsultCall, lpCallParams);
        });
    });
}

// A null held call passes the check and a dead one is refused. Both handles fail with
// LINEERR_INVALCALLHANDLE, so the code does not tell the host which of the two was dead. The
// active call's line runs the swap.
LONG TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineSwapHold 0x%lX %llX %llX", dwRequestID, H(hdActiveCall), H(hdHeldCall));
        CTSPCall* held = nullptr;
        if (!secondCallValid(hdHeldCall, held))
            return LINEERR_INVALCALLHANDLE;
        return onCall(hdActiveCall, [&](CTSPLineDevice& line, CTSPCall* active) {
            return line.TSP_lineSwapHold(dwRequestID, active, held);
        });
    });
}

// The call that asked for the completion may be gone by now, so the request names the line and the
// completion ID from TSPI_lineCompleteCall.
LONG TSPI_lineUncompleteCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwCompletionID)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineUncompleteCall 0x%lX %llX %lX", dwRequestID, H(hdLine), dwCompletionID);
        return lineOf(hdLine)->TSP_lineUncompleteCall(dwRequestID, dwCompletionID);
    });
}

// A call that is no longer live is refused in onCall, before the line is asked to take it off
// hold.
LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineUnhold 0x%lX %llX", dwRequestID, H(hdCall));
        return onCall(hdCall,
                      [&](CTSPLineDevice& line, CTSPCall* call) { return line.TSP_lineUnhold(dwRequestID, call); });
    });
}

// lpszDestAddress is the place where the call is parked, for instance the one TSPI_linePark
// reported. The retrieved call gets a new pair of handles.
LONG TSPI_lineUnpark(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HTAPICALL htCall,
                     LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_lineUnpark 0x%lX %llX %lX %llX %llX %s", dwRequestID, H(hdLine), dwAddressID, H(htCall),
                      H(lphdCall), lpszDestAddress);
        return lineOf(hdLine)->TSP_lineUnpark(dwRequestID, dwAddressID, htCall, lphdCall, lpszDestAddress);
    });
}

// --- Phone functions ---------------------------------------------------------------------------

LONG TSPI_phoneClose(HDRVPHONE hdPhone)
{
    // The search for the handle does not ask whether the phone is open. A second close therefore
    // still reaches TSP_phoneClose as long as the device exists, and that method has to deal with
    // it.
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneClose 0x%llX", H(hdPhone));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneClose(); });
    });
}

// The phone is named by its ID, as the dialog may be wanted while the phone is closed.
LONG TSPI_phoneConfigDialog(DWORD dwDeviceID, HWND hwndOwner, LPCWSTR lpszDeviceClass)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneConfigDialog %lX %llX %s", dwDeviceID, H(hwndOwner), lpszDeviceClass);
        return onPhoneID(dwDeviceID, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneConfigDialog(hwndOwner, lpszDeviceClass); });
    });
}

// Unlike the line version there is no address or call argument, because the phone device is the
// sole target.
LONG TSPI_phoneDevSpecific(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, LPVOID lpParams, DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneDevSpecific 0x%lX %llX %llX %lX", dwRequestID, H(hdPhone), H(lpParams), dwSize);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneDevSpecific(dwRequestID, lpParams, dwSize); });
    });
}

// One ID names a button together with its lamp, so the same number serves in TSPI_phoneGetLamp and
// TSPI_phoneSetLamp.
LONG TSPI_phoneGetButtonInfo(HDRVPHONE hdPhone, DWORD dwButtonLampID, LPPHONEBUTTONINFO lpButtonInfo)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetButtonInfo 0x%llX %lX %llX", H(hdPhone), dwButtonLampID, H(lpButtonInfo));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetButtonInfo(dwButtonLampID, lpButtonInfo); });
    });
}

// dwSize is the room in lpData, and the phone must not write more than that many bytes.
LONG TSPI_phoneGetData(HDRVPHONE hdPhone, DWORD dwDataID, LPVOID lpData, DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetData 0x%llX %lX %llX %lX", H(hdPhone), dwDataID, H(lpData), dwSize);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetData(dwDataID, lpData, dwSize); });
    });
}

// The capabilities can be read before TSPI_phoneOpen, so the ID goes through onPhoneID and no
// handle is involved.
LONG TSPI_phoneGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion, LPPHONECAPS lpPhoneCaps)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetDevCaps %lX %lX %lX %llX", dwDeviceID, dwTSPIVersion, dwExtVersion,
                      H(lpPhoneCaps));
        return onPhoneID(dwDeviceID, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetDevCaps(dwTSPIVersion, dwExtVersion, lpPhoneCaps); });
    });
}

// The text goes back in a VARSTRING, whose header says how much room the host gave and lets the
// phone report how much it needed.
LONG TSPI_phoneGetDisplay(HDRVPHONE hdPhone, LPVARSTRING lpDisplay)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetDisplay 0x%llX %llX", H(hdPhone), H(lpDisplay));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetDisplay(lpDisplay); });
    });
}

// An unknown ID leaves lpExtensionID unwritten, so its content means something only after a
// successful return.
LONG TSPI_phoneGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion, LPPHONEEXTENSIONID lpExtensionID)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetExtensionID %lX %lX %llX", dwDeviceID, dwTSPIVersion, H(lpExtensionID));
        return onPhoneID(dwDeviceID, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetExtensionID(dwTSPIVersion, lpExtensionID); });
    });
}

// dwHookSwitchDev names the handset, speaker or headset, because gain is kept for each of them
// separately.
LONG TSPI_phoneGetGain(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwGain)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetGain 0x%llX %lX %llX", H(hdPhone), dwHookSwitchDev, H(lpdwGain));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetGain(dwHookSwitchDev, lpdwGain); });
    });
}

// By the TSPI convention the answer is a bit set of the devices that are off hook. With handset 1,
// speaker 2 and headset 4, a value of 3 means that handset and speaker are off hook, and 0 that
// none is.
LONG TSPI_phoneGetHookSwitch(HDRVPHONE hdPhone, LPDWORD lpdwHookSwitchDevs)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetHookSwitch 0x%llX %llX", H(hdPhone), H(lpdwHookSwitchDevs));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetHookSwitch(lpdwHookSwitchDevs); });
    });
}

// An ID for which onPhoneID finds no phone is refused before lphIcon is written.
LONG TSPI_phoneGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetIcon %lX %s %llX", dwDeviceID, lpszDeviceClass, H(lphIcon));
        return onPhoneID(dwDeviceID, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetIcon(lpszDeviceClass, lphIcon); });
    });
}

// There is no select argument as in TSPI_lineGetID, since a phone has no addresses or calls to
// choose between.
LONG TSPI_phoneGetID(HDRVPHONE hdPhone, LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE hTargetProcess)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetID 0x%llX %llX %s", H(hdPhone), H(lpDeviceID), lpszDeviceClass);
        DebugPrintTSP("hTargetProcess: %llX", H(hTargetProcess));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetID(lpDeviceID, lpszDeviceClass, hTargetProcess); });
    });
}

// The mode is reported through lpdwLampMode, so a lamp that is off cannot be mistaken for an error
// code.
LONG TSPI_phoneGetLamp(HDRVPHONE hdPhone, DWORD dwButtonLampID, LPDWORD lpdwLampMode)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetLamp 0x%llX %lX %llX", H(hdPhone), dwButtonLampID, H(lpdwLampMode));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetLamp(dwButtonLampID, lpdwLampMode); });
    });
}

// Two outputs come from one request, and the trace shows where they go and not what they hold.
LONG TSPI_phoneGetRing(HDRVPHONE hdPhone, LPDWORD lpdwRingMode, LPDWORD lpdwVolume)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetRing 0x%llX %llX %llX", H(hdPhone), H(lpdwRingMode), H(lpdwVolume));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetRing(lpdwRingMode, lpdwVolume); });
    });
}

// The host gives the size of its buffer inside the PHONESTATUS structure, so the phone has to read
// that field before it fills in the rest.
LONG TSPI_phoneGetStatus(HDRVPHONE hdPhone, LPPHONESTATUS lpPhoneStatus)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetStatus 0x%llX %llX", H(hdPhone), H(lpPhoneStatus));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetStatus(lpPhoneStatus); });
    });
}

// Like the gain, the volume is asked for one hookswitch device at a time.
LONG TSPI_phoneGetVolume(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwVolume)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneGetVolume 0x%llX %lX %llX", H(hdPhone), dwHookSwitchDev, H(lpdwVolume));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneGetVolume(dwHookSwitchDev, lpdwVolume); });
    });
}

// dwTSPIVersion is the interface version already agreed for the phone, while the low and high
// values are the range for the extension version; the two kinds of version must not be mixed up in
// the argument order.
LONG TSPI_phoneNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion,
                                   DWORD dwHighVersion, LPDWORD lpdwExtVersion)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneNegotiateExtVersion %lX %lX %lX %lX %llX", dwDeviceID, dwTSPIVersion,
                      dwLowVersion, dwHighVersion, H(lpdwExtVersion));
        return onPhoneID(dwDeviceID, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneNegotiateExtVersion(dwTSPIVersion, dwLowVersion, dwHighVersion, lpdwExtVersion); });
    });
}

// There is no INITIALIZE_NEGOTIATION case here, so that value would be looked up as a phone ID.
// The provider-wide question is answered by TSPI_lineNegotiateTSPIVersion.
LONG TSPI_phoneNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                    LPDWORD lpdwTSPIVersion)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneNegotiateTSPIVersion %lX %lX %lX %llX", dwDeviceID, dwLowVersion, dwHighVersion,
                      H(lpdwTSPIVersion));
        return onPhoneID(dwDeviceID, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneNegotiateTSPIVersion(dwLowVersion, dwHighVersion, lpdwTSPIVersion); });
    });
}

// The value stored through lphdPhone must equal the device's CTSPPhoneDevice address, since
// onPhone finds the phone again by that comparison.
LONG TSPI_phoneOpen(DWORD dwDeviceID, HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone, DWORD dwTSPIVersion,
                    PHONEEVENT lpfnEventProc)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneOpen %lX %llX %llX %lX %llX", dwDeviceID, H(htPhone), H(lphdPhone), dwTSPIVersion,
                      H(reinterpret_cast<const void*>(lpfnEventProc)));
        return onPhoneID(dwDeviceID, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneOpen(htPhone, lphdPhone, dwTSPIVersion, lpfnEventProc); });
    });
}

// Applies to a phone that is already open, which is why it takes the handle although the
// negotiation before it takes the ID.
LONG TSPI_phoneSelectExtVersion(HDRVPHONE hdPhone, DWORD dwExtVersion)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneSelectExtVersion 0x%llX %lX", H(hdPhone), dwExtVersion);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneSelectExtVersion(dwExtVersion); });
    });
}

// The button description is the host's memory and is handed on without a copy, so a phone that
// completes the request later has to keep what it needs.
LONG TSPI_phoneSetButtonInfo(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwButtonLampID,
                             LPPHONEBUTTONINFO const lpButtonInfo)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneSetButtonInfo 0x%lX %llX %lX %llX", dwRequestID, H(hdPhone), dwButtonLampID,
                      H(lpButtonInfo));
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneSetButtonInfo(dwRequestID, dwButtonLampID, lpButtonInfo); });
    });
}

// dwDataID picks one of the phone's data areas, and dwSize is the number of bytes to write there;
// neither is checked against the phone before the method runs.
LONG TSPI_phoneSetData(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwDataID, LPVOID const lpData,
                       DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneSetData 0x%lX %llX %lX %llX %lX", dwRequestID, H(hdPhone), dwDataID, H(lpData),
                      dwSize);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneSetData(dwRequestID, dwDataID, lpData, dwSize); });
    });
}

// Row and column are traced in decimal and the size in hexadecimal, so a text with a size of 32
// reads 20. The text is counted and need not be terminated, hence the pointer in place of %s.
LONG TSPI_phoneSetDisplay(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRow, DWORD dwColumn,
                          LPCWSTR lpsDisplay, DWORD dwSize)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneSetDisplay 0x%lX %llX %ld %ld %llX %lX", dwRequestID, H(hdPhone), dwRow, dwColumn,
                      H(lpsDisplay), dwSize);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneSetDisplay(dwRequestID, dwRow, dwColumn, lpsDisplay, dwSize); });
    });
}

// The gain value is forwarded without a range check, so clamping or refusing it is the phone's
// part.
LONG TSPI_phoneSetGain(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev, DWORD dwGain)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneSetGain 0x%lX %llX %lX %lX", dwRequestID, H(hdPhone), dwHookSwitchDev, dwGain);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneSetGain(dwRequestID, dwHookSwitchDev, dwGain); });
    });
}

// dwHookSwitchDevs can name several devices at once, and the single mode goes to them together.
// Giving two devices different modes takes two requests.
LONG TSPI_phoneSetHookSwitch(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDevs,
                             DWORD dwHookSwitchMode)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneSetHookSwitch 0x%lX %llX %lX %lX", dwRequestID, H(hdPhone), dwHookSwitchDevs,
                      dwHookSwitchMode);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneSetHookSwitch(dwRequestID, dwHookSwitchDevs, dwHookSwitchMode); });
    });
}

// The request names a lamp by ID without asking whether that button has one; a lamp that does not
// exist is for the phone to refuse.
LONG TSPI_phoneSetLamp(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwButtonLampID, DWORD dwLampMode)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneSetLamp 0x%lX %llX %lX %lX", dwRequestID, H(hdPhone), dwButtonLampID, dwLampMode);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneSetLamp(dwRequestID, dwButtonLampID, dwLampMode); });
    });
}

// Mode and volume travel together, so a host that wants to change one must supply the present
// value of the other, which TSPI_phoneGetRing returns.
LONG TSPI_phoneSetRing(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRingMode, DWORD dwVolume)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneSetRing 0x%lX %llX %lX %lX", dwRequestID, H(hdPhone), dwRingMode, dwVolume);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneSetRing(dwRequestID, dwRingMode, dwVolume); });
    });
}

// Three filters stand side by side: phone states, button modes and button states. A button event
// has to match both button filters to be wanted, so the last two belong together.
LONG TSPI_phoneSetStatusMessages(HDRVPHONE hdPhone, DWORD dwPhoneStates, DWORD dwButtonModes, DWORD dwButtonStates)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneSetStatusMessages 0x%llX %lX %lX %lX", H(hdPhone), dwPhoneStates, dwButtonModes,
                      dwButtonStates);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneSetStatusMessages(dwPhoneStates, dwButtonModes, dwButtonStates); });
    });
}

// Being a request, it reports its outcome through the completion procedure, while
// TSPI_phoneGetVolume answers in the call itself.
LONG TSPI_phoneSetVolume(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev, DWORD dwVolume)
{
    return guarded([&] {
        TheProvider();
        DebugPrintTSP("TSPI_phoneSetVolume 0x%lX %llX %lX %lX", dwRequestID, H(hdPhone), dwHookSwitchDev, dwVolume);
        return onPhone(hdPhone, [&](CTSPPhoneDevice& phone) { return phone.TSP_phoneSetVolume(dwRequestID, dwHookSwitchDev, dwVolume); });
    });
}

// --- Provider functions ------------------------------------------------------------------------

LONG TSPI_providerConfig(HWND hwndOwner, DWORD dwPermanentProviderID)
{
    // The provider functions keep the object that TheProvider returns and call it directly. There
    // is no device ID or object handle to resolve, so nothing is refused before the provider's
    // method runs.
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_providerConfig %llX %lX", H(hwndOwner), dwPermanentProviderID);
        return tsp.TSP_providerConfig(hwndOwner, dwPermanentProviderID);
    });
}

// Used for a line the provider announced while running: dwTempID is the provider's provisional ID
// for it and dwDeviceID the final one from TAPI. The provisional ID is pointer-sized, so it is
// widened for %llX, and the braces make a narrowing conversion a compile error.
LONG TSPI_providerCreateLineDevice(DWORD_PTR dwTempID, DWORD dwDeviceID)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_providerCreateLineDevice %llX %lX", uint64_t{dwTempID}, dwDeviceID);
        return tsp.TSP_providerCreateLineDevice(dwTempID, dwDeviceID);
    });
}

// The phone counterpart of the line function, with the same pairing of a provisional ID and a
// final one. Line and phone IDs are separate number ranges, so the same dwDeviceID may occur in
// both.
LONG TSPI_providerCreatePhoneDevice(DWORD_PTR dwTempID, DWORD dwDeviceID)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_providerCreatePhoneDevice %llX %lX", uint64_t{dwTempID}, dwDeviceID);
        return tsp.TSP_providerCreatePhoneDevice(dwTempID, dwDeviceID);
    });
}

// The host asks for the device counts before it calls TSPI_providerInit, so the provider must be
// able to answer without being initialised. The two create procedures are how devices that appear
// later are announced, with hProvider to identify the provider. They are passed on but left out of
// the trace.
LONG TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines, LPDWORD lpdwNumPhones,
                              HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc, PHONEEVENT lpfnPhoneCreateProc)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_providerEnumDevices %lX %llX %llX %llX", dwPermanentProviderID, H(lpdwNumLines),
                      H(lpdwNumPhones), H(hProvider));
        return tsp.TSP_providerEnumDevices(dwPermanentProviderID, lpdwNumLines, lpdwNumPhones, hProvider,
                                           lpfnLineCreateProc, lpfnPhoneCreateProc);
    });
}

// Marks the end of a dialog instance: the host does not use hdDlgInst afterwards, so what the
// provider allocated for it can be released here.
LONG TSPI_providerFreeDialogInstance(HDRVDIALOGINSTANCE hdDlgInst)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_providerFreeDialogInstances %llX", H(hdDlgInst));
        return tsp.TSP_providerFreeDialogInstance(hdDlgInst);
    });
}

// dwObjectType says how dwObjectID is to be read. The ID is pointer-sized because it may be a
// device ID or a dialog instance handle. lpParams serves in both directions: the provider reads
// the request from the block and may write its answer into it, within dwSize bytes.
LONG TSPI_providerGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams, DWORD dwSize)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_providerGenericDialogData %llX %lX %llX %lX", uint64_t{dwObjectID}, dwObjectType,
                      H(lpParams), dwSize);
        return tsp.TSP_providerGenericDialogData(dwObjectID, dwObjectType, lpParams, dwSize);
    });
}

// The completion procedure given here reports the outcome of the functions that take a request ID,
// so it has to be in place before the first of them. The bases and counts fix the device IDs: a
// line base of 4 with 3 lines gives the IDs 4, 5 and 6. The counts are pointer-sized and are
// widened for the trace.
LONG TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase,
                       DWORD dwPhoneDeviceIDBase, DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,
                       ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_providerInit %lX %lX %lX %lX %llX %llX %llX %llX", dwTSPIVersion, dwPermanentProviderID,
                      dwLineDeviceIDBase, dwPhoneDeviceIDBase, uint64_t{dwNumLines}, uint64_t{dwNumPhones},
                      H(reinterpret_cast<const void*>(lpfnCompletionProc)), H(lpdwTSPIOptions));
        return tsp.TSP_providerInit(dwTSPIVersion, dwPermanentProviderID, dwLineDeviceIDBase, dwPhoneDeviceIDBase,
                                    dwNumLines, dwNumPhones, lpfnCompletionProc, lpdwTSPIOptions);
    });
}

// Runs when the provider is added to the telephony setup and not at each start, so it must not
// count on TSPI_providerInit having been called.
LONG TSPI_providerInstall(HWND hwndOwner, DWORD dwPermanentProviderID)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_providerInstall %llX %lX", H(hwndOwner), dwPermanentProviderID);
        return tsp.TSP_providerInstall(hwndOwner, dwPermanentProviderID);
    });
}

// The counterpart of TSPI_providerInstall. dwPermanentProviderID tells which installed entry is
// meant, as the ID stays the same between runs.
LONG TSPI_providerRemove(HWND hwndOwner, DWORD dwPermanentProviderID)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_providerRemove %llX %lX", H(hwndOwner), dwPermanentProviderID);
        return tsp.TSP_providerRemove(hwndOwner, dwPermanentProviderID);
    });
}

// Nothing in this function destroys the provider object; what is released is up to
// TSP_providerShutdown.
LONG TSPI_providerShutdown(DWORD dwTSPIVersion, DWORD dwPermanentProviderID)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        DebugPrintTSP("TSPI_providerShutdown %lX %lX", dwTSPIVersion, dwPermanentProviderID);
        return tsp.TSP_providerShutdown(dwTSPIVersion, dwPermanentProviderID);
    });
}

LONG TSPI_providerUIIdentify(LPWSTR lpszUIDLLName)
{
    return guarded([&] {
        CTSP& tsp = TheProvider();
        // A reference to the provider's own string, so the text is copied into the host's buffer
        // below.
        const std::u16string& name = tsp.GetUIDllName();
        // Without a buffer the copy is skipped, and the function still traces the name and reports
        // success.
        if (lpszUIDLLName) {
            // One place is kept for the terminator. If the buffer held 10 characters, a name of 12
            // would be cut to 9, and a name of 5 would be copied whole.
            const size_t n = std::min(name.size(), kUiLibraryNameChars - 1);
            // The length is in bytes, hence the factor: 9 UTF-16 characters are 18 bytes. The
            // terminator is not part of the copy and is added after it.
            std::memcpy(lpszUIDLLName, name.data(), n * sizeof(char16_t));
            lpszUIDLLName[n] = u'\0';
        }
        // Stands after the copy, unlike the other trace lines, because it shows the answer and not
        // an argument. It prints the full name even when the copy was cut.
        DebugPrintTSP("TSPI_providerUIIdentify: %s", name);
        return LONG{0};
    });
}

} // extern "C"
