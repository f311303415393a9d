// The exported line functions of libtapi32.

#include <algorithm>
#include <cstring>

#include "platform/base/Utf.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "platform/tapi/client/Client.h"
#include "platform/tapi/client/UiProvider.h"
#include "platform/tapi/host/Host.h"

using namespace platform::tapi;
using namespace platform::tapi::client;
using protocol::Function;

namespace {

// Sent beside a text or block, this flag tells a null pointer from an empty value. textOf turns
// both into "", so without the flag the receiver could not see which one the caller passed.
constexpr uint32_t kNoText = 0;
constexpr uint32_t kText = 1;

// Constructing a std::string from a null pointer is undefined behaviour, so null becomes an empty
// string here.
std::string textOf(LPCSTR text)
{
    return text ? std::string(text) : std::string();
}

// The caller's record of `kind`: dwTotalSize, checked against the fixed part.
LONG checkRecord(const void* record, RecordKind kind, uint32_t& total)
{
    if (!record)
        return LINEERR_INVALPOINTER;
    // Only the first four bytes are read, because until the size is checked nothing more of the
    // buffer can be relied on. memcpy also makes no demand on the alignment of the caller's
    // pointer.
    std::memcpy(&total, record, sizeof total);
    // The functions that fill a record run this check before sending, so deliverRecord can count
    // on room for at least the fixed part.
    if (total < fixedSize(kind))
        return LINEERR_STRUCTURETOOSMALL;
    return 0;
}

// Writes the client's form of a provider-filled record into the caller's buffer.
void deliverRecord(void* record, uint32_t total, const std::vector<uint8_t>& provider, RecordKind kind, bool repack)
{
    std::vector<uint8_t> out;
    if (repack) {
        // The caller's room is passed in as well, since the layout has to be made for `total`
        // bytes and not for the provider's own size.
        out = repackRecord(provider, kind, total);
    } else {
        // Binary records pass unchanged; only what fits the caller's room is written.
        out = provider;
        setFieldAt(out, 0, total);
    }
    // Bounds the copy on both sides. With total 200, a 300-byte record is cut to 200 bytes, while
    // a 120-byte record writes 120 and leaves the other 80 bytes of the caller's buffer as they
    // were.
    const size_t n = std::min<size_t>(out.size(), total);
    std::memcpy(record, out.data(), n);
    // Comes after the copy so that dwTotalSize holds the caller's own value whatever size the
    // copied bytes carried.
    std::memcpy(record, &total, sizeof total);
}

// An app of 0 means the handle led to no app. The loss check is then skipped and the request still
// goes out, leaving the verdict on the handle to the answer.
LONG lostOr(uint32_t app, LONG otherwise)
{
    return app && appLost(app) ? LINEERR_REINIT : otherwise;
}

std::vector<uint8_t> paramsBlob(const LINECALLPARAMS* params)
{
    // Null, a size below the fixed structure and a size above kMaxRecord all give an empty blob,
    // so the receiver sees the three alike and this function reports no error of its own.
    if (!params || params->dwTotalSize < sizeof(LINECALLPARAMS) || params->dwTotalSize > protocol::kMaxRecord)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(params);
    // Copies dwTotalSize bytes, not sizeof(LINECALLPARAMS), so that variable data behind the fixed
    // part travels too. The caller must really own that many bytes.
    return {bytes, bytes + params->dwTotalSize};
}

// A request id (or failure) of an asynchronous call of `app`, its reply released.
LONG asyncResult(uint32_t app, const Answer& answer)
{
    // This is the step that releases the reply, so callers finish their bookkeeping first. If it
    // ran before a new call handle was stored, the app's callback could see the reply while the
    // handle variable was still unset.
    returned(app, answer.result);
    return answer.result;
}

// Shared path of the asynchronous functions that act on existing calls and create none. They all
// send the same argument list, with 0, null or false in the places they don't use. `call` decides
// which app the request belongs to.
LONG callRequest(Function function, HCALL call, HCALL other, LPCSTR text, bool textGiven, DWORD v1, DWORD v2, DWORD v3,
                 const void* block, DWORD size)
{
    const uint32_t app = appOfCall(call);
    // Returning here without asyncResult is right, since no request was made and there is no reply
    // to release.
    if (app && appLost(app))
        return LINEERR_REINIT;
    // Handing the app to Request marks the asynchronous path. Each request built this way must end
    // in asyncResult with the same app, whereas synchronous requests are built without one.
    Request request(function, app);
    // The order and width of these fields are the wire format, so a change here needs the same
    // change in whatever reads them. A null block is sent with length 0 even if `size` is not 0.
    request.args()
        .u32(call)
        .u32(other)
        .text(textOf(text))
        .u32(textGiven ? kText : kNoText)
        .u32(v1)
        .u32(v2)
        .u32(v3)
        .blob(std::span<const uint8_t>(static_cast<const uint8_t*>(block), block ? size : 0));
    return asyncResult(app, request.send());
}

// Shared path of the asynchronous functions that may create one or two calls. `first` and `second`
// receive the new handles and either may be null. `app` is passed in because lineSetupConference
// may have to find it through a line instead of a call.
LONG callCreating(Function function, HCALL call, uint32_t other, DWORD value, const LINECALLPARAMS* params,
                  LPHCALL first, LPHCALL second, uint32_t app)
{
    if (app && appLost(app))
        return LINEERR_REINIT;
    Request request(function, app);
    request.args().u32(call).u32(other).u32(value).blob(paramsBlob(params));
    const Answer answer = request.send();
    protocol::FrameReader out(answer.body);
    // The declarators are evaluated from left to right, so made1 is the first handle in the body
    // and made2 the second. A value of 0 means no such call was made.
    const uint32_t made1 = out.u32(), made2 = out.u32();
    // A positive result is the id of an accepted request. On zero or a negative error the caller's
    // handle variables stay untouched and no call is recorded.
    if (answer.result > 0) {
        // Both conditions matter: lineCompleteTransfer may pass a null pointer here, and a zero
        // handle must not be recorded as a call.
        if (first && made1) {
            *first = made1;
            callMade(app, made1);
        }
        if (second && made2) {
            *second = made2;
            callMade(app, made2);
        }
    }
    // Kept after both callMade calls, so the handles are stored and known before the reply is let
    // through.
    return asyncResult(app, answer);
}

// Shared path of the digit and tone functions, which finish with the answer itself. The result
// goes straight back without asyncResult, because there is no later reply to release. `textGiven`
// is separate from `text` since lineGatherDigits uses it to report its buffer instead.
LONG callSync(Function function, HCALL call, DWORD mode, DWORD v1, DWORD v2, DWORD v3, LPCSTR text, bool textGiven,
              LPCSTR text2, const void* block, size_t size, uint32_t* cookie = nullptr)
{
    const uint32_t app = appOfCall(call);
    if (app && appLost(app))
        return LINEERR_REINIT;
    Request request(function);
    request.args()
        .u32(call)
        .u32(mode)
        .u32(v1)
        .u32(v2)
        .u32(v3)
        .text(textOf(text))
        .u32(textGiven ? kText : kNoText)
        .text(textOf(text2))
        .blob(std::span<const uint8_t>(static_cast<const uint8_t*>(block), block ? size : 0));
    const Answer answer = request.send();
    // Filled whatever the result is, so a caller must look at the result before using the cookie,
    // as lineGatherDigits does.
    if (cookie) {
        protocol::FrameReader out(answer.body);
        *cookie = out.u32();
    }
    return answer.result;
}

} // namespace

extern "C" {

LONG lineInitialize(LPHLINEAPP lphLineApp, HINSTANCE, LINECALLBACK lpfnCallback, LPCSTR lpszAppName,
                    LPDWORD lpdwNumDevs)
{
    // All pointers are checked before anything is sent, so a refused call leaves no app registered
    // that the caller has no handle for.
    if (!lphLineApp || !lpdwNumDevs)
        return LINEERR_INVALPOINTER;
    if (!lpfnCallback)
        return LINEERR_INVALPOINTER;
    Request request(Function::Initialize);
    request.args().text(textOf(lpszAppName));
    const Answer answer = request.send();
    if (answer.result != 0) {
        // No app was added on this path, so a connection opened just for this attempt would
        // otherwise stay behind.
        releaseConnectionIfIdle();
        return answer.result;
    }
    protocol::FrameReader out(answer.body);
    const uint32_t app = out.u32(), count = out.u32();
    // Registers the callback under the new handle. Later calls depend on this entry, and
    // lineShutdown refuses a handle that has none.
    addApp(app, lpfnCallback);
    *lphLineApp = app;
    *lpdwNumDevs = count;
    return 0;
}

LONG lineShutdown(HLINEAPP hLineApp)
{
    if (!knownApp(hLineApp))
        return LINEERR_INVALAPPHANDLE;
    LONG result = 0;
    // For a lost app there is nothing left to ask for, so only the local cleanup below runs and
    // the result is 0.
    if (!appLost(hLineApp)) {
        Request request(Function::Shutdown);
        request.args().u32(hLineApp);
        result = request.send().result;
        // The app can also be lost while the request is under way. It is gone either way, so this
        // counts as a successful shutdown.
        if (result == LINEERR_REINIT)
            result = 0;
    }
    // Runs even when the request failed, so the handle can't be used again after this. It must
    // precede the release below, because a registered app would keep the connection from being
    // idle.
    removeApp(hLineApp);
    releaseConnectionIfIdle();
    return result;
}

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion, DWORD dwAPIHighVersion,
                             LPDWORD lpdwAPIVersion, LPLINEEXTENSIONID lpExtensionID)
{
    if (!lpdwAPIVersion || !lpExtensionID)
        return LINEERR_INVALPOINTER;
    if (appLost(hLineApp))
        return LINEERR_REINIT;
    Request request(Function::NegotiateApiVersion);
    request.args().u32(hLineApp).u32(dwDeviceID).u32(dwAPILowVersion).u32(dwAPIHighVersion);
    const Answer answer = request.send();
    if (answer.result != 0)
        return answer.result;
    // The version comes first in the body and the extension id second. Both outputs are written
    // only on success.
    protocol::FrameReader out(answer.body);
    *lpdwAPIVersion = out.u32();
    *lpExtensionID = decodeRecord<LINEEXTENSIONID>(out.blob());
    return 0;
}

LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                    LPLINEDEVCAPS lpLineDevCaps)
{
    uint32_t total = 0;
    // The result is 0 when the record is usable, so the body of the `if` runs only for an error
    // code, which is returned as it is.
    if (LONG refused = checkRecord(lpLineDevCaps, RecordKind::LineDevCaps, total))
        return refused;
    if (appLost(hLineApp))
        return LINEERR_REINIT;
    Request request(Function::GetDevCaps);
    // `total` is sent along so that the other side knows how much room the caller has. The
    // record's contents are not sent.
    request.args().u32(hLineApp).u32(dwDeviceID).u32(dwAPIVersion).u32(dwExtVersion).u32(total);
    const Answer answer = request.send();
    if (answer.result != 0)
        return answer.result;
    protocol::FrameReader out(answer.body);
    deliverRecord(lpLineDevCaps, total, out.blob(), RecordKind::LineDevCaps, true);
    return 0;
}

LONG lineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, LPHLINE lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
              DWORD_PTR dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes, LPLINECALLPARAMS const lpCallParams)
{
    if (!lphLine)
        return LINEERR_INVALPOINTER;
    if (appLost(hLineApp))
        return LINEERR_REINIT;
    Request request(Function::Open);
    // The callback instance goes as 64 bits because DWORD_PTR is as wide as a pointer. A 32-bit
    // field would cut it on 64-bit platforms.
    request.args()
        .u32(hLineApp)
        .u32(dwDeviceID)
        .u32(dwAPIVersion)
        .u32(dwExtVersion)
        .u64(dwCallbackInstance)
        .u32(dwPrivileges)
        .u32(dwMediaModes)
        .blob(paramsBlob(lpCallParams));
    const Answer answer = request.send();
    if (answer.result != 0)
        return answer.result;
    protocol::FrameReader out(answer.body);
    *lphLine = out.u32();
    // Ties the line to its app and callback instance. appOfLine relies on this in the functions
    // that are given only a line handle.
    lineOpened(hLineApp, *lphLine, dwCallbackInstance);
    return 0;
}

LONG lineClose(HLINE hLine)
{
    const uint32_t app = appOfLine(hLine);
    if (app && appLost(app))
        return LINEERR_REINIT;
    Request request(Function::Close);
    request.args().u32(hLine);
    const LONG result = request.send().result;
    // The local entry goes only after a successful close. After a failure the line stays known, so
    // the caller can try again.
    if (result == 0)
        lineClosed(hLine);
    return result;
}

LONG lineGetID(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, LPVARSTRING lpDeviceID,
               LPCSTR lpszDeviceClass)
{
    uint32_t total = 0;
    if (LONG refused = checkRecord(lpDeviceID, RecordKind::VarString, total))
        return refused;
    // Null is refused here because the class is passed on directly below, without the textOf
    // conversion that lineGetDevConfig uses to accept null.
    if (!lpszDeviceClass)
        return LINEERR_INVALPOINTER;
    // The line decides the app if one is given, and the call is consulted only when hLine is 0.
    // Both handles are still sent unchanged.
    const uint32_t app = hLine ? appOfLine(hLine) : appOfCall(hCall);
    if (app && appLost(app))
        return LINEERR_REINIT;
    Request request(Function::GetId);
    request.args().u32(hLine).u32(dwAddressID).u32(hCall).u32(dwSelect).u32(total).text(lpszDeviceClass);
    const Answer answer = request.send();
    if (answer.result != 0)
        return answer.result;
    protocol::FrameReader out(answer.body);
    deliverRecord(lpDeviceID, total, out.blob(), RecordKind::VarString, true);
    return 0;
}

LONG lineGetLineDevStatus(HLINE hLine, LPLINEDEVSTATUS lpLineDevStatus)
{
    uint32_t total = 0;
    if (LONG refused = checkRecord(lpLineDevStatus, RecordKind::LineDevStatus, total))
        return refused;
    // With 0 as the other value, lostOr gives nonzero only for a lost app, so the test doubles as
    // the early return.
    if (LONG lost = lostOr(appOfLine(hLine), 0))
        return lost;
    Request request(Function::GetLineDevStatus);
    request.args().u32(hLine).u32(total);
    const Answer answer = request.send();
    if (answer.result != 0)
        return answer.result;
    protocol::FrameReader out(answer.body);
    deliverRecord(lpLineDevStatus, total, out.blob(), RecordKind::LineDevStatus, true);
    return 0;
}

LONG lineDevSpecific(HLINE hLine, DWORD dwAddressID, HCALL hCall, LPVOID lpParams, DWORD dwSize)
{
    const uint32_t app = appOfLine(hLine);
    if (app && appLost(app))
        return LINEERR_REINIT;
    // A null pointer is accepted with size 0. Null with any other size is an error, not an empty
    // block.
    if (lpParams == nullptr && dwSize != 0)
        return LINEERR_INVALPOINTER;
    if (dwSize > protocol::kMaxRecord)
        return LINEERR_INVALPARAM;
    Request request(Function::DevSpecific, app);
    // The flag behind the blob keeps two empty cases apart: null with size 0 sends an empty blob
    // and kNoText, while a valid pointer with size 0 sends an empty blob and kText.
    request.args()
        .u32(hLine)
        .u32(dwAddressID)
        .u32(hCall)
        .blob(std::span<const uint8_t>(static_cast<const uint8_t*>(lpParams), lpParams ? dwSize : 0))
        .u32(lpParams ? kText : kNoText);
    return asyncResult(app, request.send());
}

LONG lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCSTR lpszDeviceClass)
{
    uint32_t total = 0;
    if (LONG refused = checkRecord(lpDeviceConfig, RecordKind::VarString, total))
        return refused;
    Request request(Function::GetDevConfig);
    request.args().u32(dwDeviceID).u32(total).text(textOf(lpszDeviceClass));
    const Answer answer = request.send();
    // This function takes no app handle, so the connection may exist for this one request alone.
    // Releasing it before the result is tested covers the failure path too. The answer is still
    // read afterwards, so it must not depend on the connection.
    releaseConnectionIfIdle();
    if (answer.result != 0)
        return answer.result;
    protocol::FrameReader out(answer.body);
    deliverRecord(lpDeviceConfig, total, out.blob(), RecordKind::VarString, true);
    return 0;
}

LONG lineSetDevConfig(DWORD dwDeviceID, LPVOID const lpDeviceConfig, DWORD dwSize, LPCSTR lpszDeviceClass)
{
    if (!lpDeviceConfig && dwSize)
        return LINEERR_INVALPOINTER;
    if (dwSize > protocol::kMaxRecord)
        return LINEERR_INVALPARAM;
    Request request(Function::SetDevConfig);
    request.args()
        .u32(dwDeviceID)
        .blob(std::span<const uint8_t>(static_cast<const uint8_t*>(lpDeviceConfig), lpDeviceConfig ? dwSize : 0))
        .text(textOf(lpszDeviceClass));
    const LONG result = request.send().result;
    // As in lineGetDevConfig, no app need exist, so the connection is offered for release whether
    // the request succeeded or not.
    releaseConnectionIfIdle();
    return result;
}

LONG lineMakeCall(HLINE hLine, LPHCALL lphCall, LPCSTR lpszDestAddress, DWORD dwCountryCode,
                  LPLINECALLPARAMS const lpCallParams)
{
    if (!lphCall)
        return LINEERR_INVALPOINTER;
    const uint32_t app = appOfLine(hLine);
    if (app && appLost(app))
        return LINEERR_REINIT;
    Request request(Function::MakeCall, app);
    request.args()
        .u32(hLine)
        .text(textOf(lpszDestAddress))
        .u32(lpszDestAddress ? kText : kNoText)
        .u32(dwCountryCode)
        .blob(paramsBlob(lpCallParams));
    const Answer answer = request.send();
    // If the result is 7 and the body holds 42, *lphCall becomes 42, callMade records call 42 for
    // the app, and only then does asyncResult release reply 7 and return 7. On an error *lphCall
    // is not written.
    if (answer.result > 0) {
        protocol::FrameReader out(answer.body);
        *lphCall = out.u32();
        callMade(app, *lphCall);
    }
    return asyncResult(app, answer);
}

LONG lineDial(HCALL hCall, LPCSTR lpszDestAddress, DWORD dwCountryCode)
{
    return callRequest(Function::Dial, hCall, 0, lpszDestAddress, lpszDestAddress != nullptr, dwCountryCode, 0, 0,
                       nullptr, 0);
}

LONG lineAnswer(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    // User information is a counted block, not a terminated string, so it travels as the blob with
    // its size and may contain zero bytes.
    return callRequest(Function::Answer, hCall, 0, nullptr, false, 0, 0, 0, lpsUserUserInfo, dwSize);
}

LONG lineAccept(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    return callRequest(Function::Accept, hCall, 0, nullptr, false, 0, 0, 0, lpsUserUserInfo, dwSize);
}

LONG lineDrop(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    return callRequest(Function::Drop, hCall, 0, nullptr, false, 0, 0, 0, lpsUserUserInfo, dwSize);
}

LONG lineHold(HCALL hCall)
{
    return callRequest(Function::Hold, hCall, 0, nullptr, false, 0, 0, 0, nullptr, 0);
}

LONG lineUnhold(HCALL hCall)
{
    return callRequest(Function::Unhold, hCall, 0, nullptr, false, 0, 0, 0, nullptr, 0);
}

LONG lineBlindTransfer(HCALL hCall, LPCSTR lpszDestAddress, DWORD dwCountryCode)
{
    return callRequest(Function::BlindTransfer, hCall, 0, lpszDestAddress, lpszDestAddress != nullptr, dwCountryCode,
                       0, 0, nullptr, 0);
}

LONG lineAddToConference(HCALL hConfCall, HCALL hConsultCall)
{
    // The conference call is the one whose app is looked up. The consultation call only travels
    // along as `other`.
    return callRequest(Function::AddToConference, hConfCall, hConsultCall, nullptr, false, 0, 0, 0, nullptr, 0);
}

LONG lineSwapHold(HCALL hActiveCall, HCALL hHeldCall)
{
    return callRequest(Function::SwapHold, hActiveCall, hHeldCall, nullptr, false, 0, 0, 0, nullptr, 0);
}

LONG lineSetCallParams(HCALL hCall, DWORD dwBearerMode, DWORD dwMinRate, DWORD dwMaxRate,
                       LPLINEDIALPARAMS const lpDialParams)
{
    std::vector<uint8_t> dial;
    if (lpDialParams)
        dial = encodeRecord(*lpDialParams);
    // Without dial parameters the vector stays empty and a null block of size 0 is sent. The
    // vector must outlive this call, as only a pointer to its data is passed.
    return callRequest(Function::SetCallParams, hCall, 0, nullptr, false, dwBearerMode, dwMinRate, dwMaxRate,
                       dial.empty() ? nullptr : dial.data(), static_cast<DWORD>(dial.size()));
}

LONG lineSetupTransfer(HCALL hCall, LPHCALL lphConsultCall, LPLINECALLPARAMS const lpCallParams)
{
    if (!lphConsultCall)
        return LINEERR_INVALPOINTER;
    return callCreating(Function::SetupTransfer, hCall, 0, 0, lpCallParams, lphConsultCall, nullptr, appOfCall(hCall));
}

LONG lineCompleteTransfer(HCALL hCall, HCALL hConsultCall, LPHCALL lphConfCall, DWORD dwTransferMode)
{
    // Only conference mode yields a new call, so only there is the pointer required. In transfer
    // mode it may be null, and callCreating then skips the store.
    if (dwTransferMode == LINETRANSFERMODE_CONFERENCE && !lphConfCall)
        return LINEERR_INVALPOINTER;
    if (dwTransferMode != LINETRANSFERMODE_TRANSFER && dwTransferMode != LINETRANSFERMODE_CONFERENCE)
        return LINEERR_INVALTRANSFERMODE;
    return callCreating(Function::CompleteTransfer, hCall, hConsultCall, dwTransferMode, nullptr, lphConfCall, nullptr,
                        appOfCall(hCall));
}

LONG lineSetupConference(HCALL hCall, HLINE hLine, LPHCALL lphConfCall, LPHCALL lphConsultCall, DWORD dwNumParties,
                         LPLINECALLPARAMS const lpCallParams)
{
    if (!lphConfCall || !lphConsultCall)
        return LINEERR_INVALPOINTER;
    const uint32_t app = hCall ? appOfCall(hCall) : appOfLine(hLine);
    // Only one of the two handles is sent: hCall 9 with hLine 5 goes out as 9 and 0, and hCall 0
    // with hLine 5 as 0 and 5. The conference call is the first handle in the answer and the
    // consultation call the second.
    return callCreating(Function::SetupConference, hCall, hCall ? 0 : hLine, dwNumParties, lpCallParams, lphConfCall,
                        lphConsultCall, app);
}

LONG linePrepareAddToConference(HCALL hConfCall, LPHCALL lphConsultCall, LPLINECALLPARAMS const lpCallParams)
{
    if (!lphConsultCall)
        return LINEERR_INVALPOINTER;
    return callCreating(Function::PrepareAddToConference, hConfCall, 0, 0, lpCallParams, lphConsultCall, nullptr,
                        appOfCall(hConfCall));
}

LONG lineGenerateDigits(HCALL hCall, DWORD dwDigitMode, LPCSTR lpszDigits, DWORD dwDuration)
{
    return callSync(Function::GenerateDigits, hCall, dwDigitMode, dwDuration, 0, 0, lpszDigits, lpszDigits != nullptr,
                    nullptr, nullptr, 0);
}

LONG lineGenerateTone(HCALL hCall, DWORD dwToneMode, DWORD dwDuration, DWORD dwNumTones,
                      LPLINEGENERATETONE const lpTones)
{
    std::vector<uint8_t> tones;
    // A null list gives no entries, and at most 64 are taken, so a count of 70 sends the first 64.
    // The count itself is not sent; the length of the blob alone shows how many tones follow.
    for (DWORD i = 0; lpTones && i < dwNumTones && i < 64; ++i) {
        const auto bytes = encodeRecord(lpTones[i]);
        tones.insert(tones.end(), bytes.begin(), bytes.end());
    }
    return callSync(Function::GenerateTone, hCall, dwToneMode, dwDuration, 0, 0, nullptr, false, nullptr,
                    tones.data(), tones.size());
}

LONG lineGatherDigits(HCALL hCall, DWORD dwDigitModes, LPSTR lpsDigits, DWORD dwNumDigits,
                      LPCSTR lpszTerminationDigits, DWORD dwFirstDigitTimeout, DWORD dwInterDigitTimeout)
{
    uint32_t cookie = 0;
    // Here the flag says whether there is a digit buffer, since no text is sent in that place. The
    // buffer's address stays in this process; the answer brings a cookie that stands for this
    // gathering.
    const LONG result = callSync(Function::GatherDigits, hCall, dwDigitModes, dwNumDigits, dwFirstDigitTimeout,
                                 dwInterDigitTimeout, nullptr, lpsDigits != nullptr, lpszTerminationDigits, nullptr, 0,
                                 &cookie);
    // Registers the buffer under the cookie so that digits arriving later can be matched to it.
    // The buffer must therefore stay valid after this function returns. With a null buffer there
    // is nothing to register.
    if (result == 0 && lpsDigits)
        gatherStarted(appOfCall(hCall), cookie, lpsDigits, dwNumDigits);
    return result;
}

LONG lineMonitorDigits(HCALL hCall, DWORD dwDigitModes)
{
    return callSync(Function::MonitorDigits, hCall, dwDigitModes, 0, 0, 0, nullptr, false, nullptr, nullptr, 0);
}

LONG lineMonitorTones(HCALL hCall, LPLINEMONITORTONE const lpToneList, DWORD dwNumEntries)
{
    std::vector<uint8_t> tones;
    // Follows the same rule as lineGenerateTone: null means an empty blob, and entries past the
    // 64th are not sent.
    for (DWORD i = 0; lpToneList && i < dwNumEntries && i < 64; ++i) {
        const auto bytes = encodeRecord(lpToneList[i]);
        tones.insert(tones.end(), bytes.begin(), bytes.end());
    }
    return callSync(Function::MonitorTones, hCall, 0, 0, 0, 0, nullptr, false, nullptr, tones.data(), tones.size());
}

LONG lineGetCallStatus(HCALL hCall, LPLINECALLSTATUS lpCallStatus)
{
    uint32_t total = 0;
    if (LONG refused = checkRecord(lpCallStatus, RecordKind::LineCallStatus, total))
        return refused;
    // Checked after the record, so a bad buffer is reported as such even when the app is lost.
    if (LONG lost = lostOr(appOfCall(hCall), 0))
        return lost;
    Request request(Function::GetCallStatus);
    request.args().u32(hCall).u32(total);
    const Answer answer = request.send();
    if (answer.result != 0)
        return answer.result;
    protocol::FrameReader out(answer.body);
    deliverRecord(lpCallStatus, total, out.blob(), RecordKind::LineCallStatus, true);
    return 0;
}

LONG lineGetCallInfo(HCALL hCall, LPLINECALLINFO lpCallInfo)
{
    uint32_t total = 0;
    if (LONG refused = checkRecord(lpCallInfo, RecordKind::LineCallInfo, total))
        return refused;
    if (LONG lost = lostOr(appOfCall(hCall), 0))
        return lost;
    Request request(Function::GetCallInfo);
    request.args().u32(hCall).u32(total);
    const Answer answer = request.send();
    if (answer.result != 0)
        return answer.result;
    protocol::FrameReader out(answer.body);
    deliverRecord(lpCallInfo, total, out.blob(), RecordKind::LineCallInfo, true);
    return 0;
}

LONG lineDeallocateCall(HCALL hCall)
{
    const uint32_t app = appOfCall(hCall);
    // Unlike lineClose, this succeeds for a lost app. The caller wants to be rid of the handle,
    // and dropping the local entry is all that remains to be done.
    if (app && appLost(app)) {
        callGone(hCall);
        return 0;
    }
    Request request(Function::DeallocateCall);
    request.args().u32(hCall);
    const LONG result = request.send().result;
    // A refused deallocation keeps the local entry, so appOfCall still finds the app and the
    // caller can try again.
    if (result == 0)
        callGone(hCall);
    return result;
}

int tapiCallbackFd(HLINEAPP hLineApp)
{
    return callbackFd(hLineApp);
}

LONG tapiDispatchCallbacks(HLINEAPP hLineApp)
{
    return dispatch(hLineApp);
}

LONG tapiUseCallbackThread(HLINEAPP hLineApp)
{
    return useCallbackThread(hLineApp);
}

int tapiCallerPrivileged(void)
{
    // The bool becomes a plain int, 1 or 0, to suit the C interface.
    return callerPrivileged() ? 1 : 0;
}

} // extern "C"
