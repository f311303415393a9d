/*
 * Runs a provider's own configuration dialogs inside the calling process. A configuration call
 * first asks the server which UI library belongs to the line or provider, then loads it through a
 * process-wide table and calls its TUISPI_ function with relayCallback, through which the dialog
 * talks to the provider. Adding and removing a provider wrap that UI call between a begin and an
 * end request, and the end request carries the UI's result so that the server can commit or give
 * up. lineGetProviderListW is the exception: it reads the registered list in this process and
 * sends no request.
 */
#include "platform/tapi/client/UiProvider.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/DynamicLibrary.h"
#include "platform/base/Utf.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/client/Client.h"
#include "platform/tapi/host/Host.h"

namespace platform::tapi::client {

using protocol::Function;

namespace {

// The UI libraries loaded so far, by the name the provider gave; they stay loaded until the
// process ends, as a dialog's code may still be on a stack that returns through them.
base::DynamicLibrary* uiLibrary(const std::string& name)
{
    // Held across the load as well as the lookup, so two threads that ask for the same name share
    // one load.
    static std::mutex lock;
    // Allocated once and not deleted, so no static destructor unloads the libraries while the
    // process exits.
    static auto* libraries = new std::map<std::string, std::unique_ptr<base::DynamicLibrary>>();
    std::lock_guard guard(lock);
    auto it = libraries->find(name);
    if (it != libraries->end())
        return it->second.get();
    // A failed load leaves nothing in the table, and the next call for that name tries again.
    auto library = base::DynamicLibrary::load(name);
    if (!library)
        return nullptr;
    auto kept = std::make_unique<base::DynamicLibrary>(std::move(library.value()));
    base::DynamicLibrary* raw = kept.get();
    (*libraries)[name] = std::move(kept);
    return raw;
}

struct UiName {
    LONG result = 0;
    std::string name;
    uint32_t providerId = 0;
};

// The text is read before the number because the server's uiLibrary writes them in that order. An
// early refusal has no body, so callers look at result before they use name.
UiName uiNameOf(Function function, uint32_t object)
{
    Request request(function);
    request.args().u32(object);
    const Answer answer = request.send();
    UiName ui{answer.result, {}, 0};
    protocol::FrameReader out(answer.body);
    ui.name = out.text();
    ui.providerId = out.u32();
    return ui;
}

// Null covers three cases alike: no library named, a library that does not load, and one without
// the function. The configuration calls report that as LINEERR_OPERATIONUNAVAIL, while adding and
// removing go on without UI.
template<typename Function>
Function* uiFunction(const std::string& library, const char* name)
{
    if (library.empty())
        return nullptr;
    base::DynamicLibrary* loaded = uiLibrary(library);
    if (!loaded)
        return nullptr;
    auto function = loaded->function<Function>(name);
    return function ? function.value() : nullptr;
}

std::u16string wideClass(LPCSTR deviceClass)
{
    return deviceClass ? base::utf8ToUtf16(deviceClass) : std::u16string();
}

} // namespace

// Blocks the dialog's thread until the provider has answered or the time is up. The provider
// changes the block on the server's side, and the copy that comes back overwrites the caller's.
LONG relayCallback(DWORD_PTR objectId, DWORD objectType, LPVOID block, DWORD size)
{
    // A null block of size 0 is a valid call and travels as an empty blob; only null with a size
    // is refused.
    if (!block && size)
        return LINEERR_INVALPOINTER;
    if (size > protocol::kMaxDialogBlock)
        return LINEERR_INVALPARAM;
    Request request(Function::GenericDialogData);
    request.args()
        .u64(objectId)
        .u32(objectType)
        .blob(std::span<const uint8_t>(static_cast<const uint8_t*>(block), block ? size : 0));
    const Answer answer = request.send(std::chrono::seconds(kRelayTimeoutSeconds));
    releaseConnectionIfIdle();
    // Both results reach the dialog as the one general failure.
    if (answer.result == LINEERR_NODRIVER || answer.result == LINEERR_REINIT)
        return LINEERR_OPERATIONFAILED;
    // A refusal without a body yields 0 bytes; for a 64-byte block 0 differs from 64, so nothing
    // is copied.
    protocol::FrameReader out(answer.body);
    const std::vector<uint8_t> back = out.blob();
    // A block the provider never saw stays as it was.
    if (out.ok() && block && back.size() == size)
        std::memcpy(block, back.data(), size);
    return answer.result;
}

} // namespace platform::tapi::client

using namespace platform::tapi;
using namespace platform::tapi::client;

namespace {

constexpr const char* kLineClass = "tapi/line";

} // namespace

extern "C" {

LONG tapiRelayGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams, DWORD dwSize)
{
    return relayCallback(dwObjectID, dwObjectType, lpParams, dwSize);
}

LONG lineGetProviderListW(DWORD dwAPIVersion, LPLINEPROVIDERLIST lpProviderList)
{
    if (!lpProviderList)
        return LINEERR_INVALPOINTER;
    if (dwAPIVersion < TAPI_VERSION1_4 || dwAPIVersion > TAPI_CURRENT_VERSION)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    const uint32_t total = lpProviderList->dwTotalSize;
    if (total < sizeof(LINEPROVIDERLIST))
        return LINEERR_STRUCTURETOOSMALL;
    const std::vector<ProviderEntry> list = readProviderList();
    // The entries first, then the file names, by the variable-part rule as a whole.
    std::vector<std::vector<uint8_t>> names;
    // Summed in 64 bits and capped only when stored. With a 24-byte header, two 12-byte entries
    // and names of 20 and 24 bytes, need is 92: the names start at 48 and 68, and dwUsedSize ends
    // at 92.
    uint64_t need = sizeof(LINEPROVIDERLIST) + list.size() * sizeof(LINEPROVIDERENTRY);
    for (const ProviderEntry& entry : list) {
        names.push_back(utf16Bytes(platform::base::utf8ToUtf16(entry.file)));
        need += names.back().size();
    }
    auto* bytes = reinterpret_cast<uint8_t*>(lpProviderList);
    // dwTotalSize is the caller's input and is skipped; the other header fields start from zero.
    std::memset(bytes + sizeof(DWORD), 0, sizeof(LINEPROVIDERLIST) - sizeof(DWORD));
    lpProviderList->dwNeededSize = static_cast<DWORD>(std::min<uint64_t>(need, UINT32_MAX));
    lpProviderList->dwUsedSize = sizeof(LINEPROVIDERLIST);
    lpProviderList->dwNumProviders = static_cast<DWORD>(list.size());
    // A short buffer is no error: the caller gets 0, the count and dwNeededSize, and can call
    // again with more room.
    if (need > total)
        return 0;
    const uint32_t entries = sizeof(LINEPROVIDERLIST);
    uint32_t at = entries + static_cast<uint32_t>(list.size() * sizeof(LINEPROVIDERENTRY));
    for (size_t i = 0; i < list.size(); ++i) {
        LINEPROVIDERENTRY entry{list[i].id, static_cast<DWORD>(names[i].size()), at};
        std::memcpy(bytes + entries + i * sizeof entry, &entry, sizeof entry);
        std::memcpy(bytes + at, names[i].data(), names[i].size());
        at += static_cast<uint32_t>(names[i].size());
    }
    lpProviderList->dwProviderListSize = static_cast<DWORD>(list.size() * sizeof(LINEPROVIDERENTRY));
    lpProviderList->dwProviderListOffset = entries;
    lpProviderList->dwUsedSize = at;
    return 0;
}

LONG lineConfigDialog(DWORD dwDeviceID, HWND hwndOwner, LPCSTR lpszDeviceClass)
{
    const UiName ui = uiNameOf(Function::UiLibraryOfLine, dwDeviceID);
    // Only the name was needed so far. The dialog may stay open for long, and relayCallback sends
    // requests of its own.
    releaseConnectionIfIdle();
    if (ui.result != 0)
        return ui.result;
    auto* dialog = uiFunction<LONG(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR)>(ui.name, "TUISPI_lineConfigDialog");
    if (!dialog)
        return LINEERR_OPERATIONUNAVAIL;
    const std::u16string deviceClass = wideClass(lpszDeviceClass ? lpszDeviceClass : kLineClass);
    return dialog(relayCallback, dwDeviceID, hwndOwner, deviceClass.c_str());
}

LONG lineConfigDialogEdit(DWORD dwDeviceID, HWND hwndOwner, LPCSTR lpszDeviceClass, LPVOID const lpDeviceConfigIn,
                          DWORD dwSize, LPVARSTRING lpDeviceConfigOut)
{
    if (!lpDeviceConfigOut || (!lpDeviceConfigIn && dwSize))
        return LINEERR_INVALPOINTER;
    if (lpDeviceConfigOut->dwTotalSize < sizeof(VARSTRING))
        return LINEERR_STRUCTURETOOSMALL;
    const UiName ui = uiNameOf(Function::UiLibraryOfLine, dwDeviceID);
    releaseConnectionIfIdle();
    if (ui.result != 0)
        return ui.result;
    auto* dialog = uiFunction<LONG(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR, LPVOID, DWORD, LPVARSTRING)>(
        ui.name, "TUISPI_lineConfigDialogEdit");
    if (!dialog)
        return LINEERR_OPERATIONUNAVAIL;
    const std::u16string deviceClass = wideClass(lpszDeviceClass ? lpszDeviceClass : kLineClass);
    return dialog(relayCallback, dwDeviceID, hwndOwner, deviceClass.c_str(), lpDeviceConfigIn, dwSize,
                  lpDeviceConfigOut);
}

// The server holds the new provider as installing between the two requests, so the end request is
// sent after a failed install too; a result other than 0 makes the server drop the provider.
LONG lineAddProvider(LPCSTR lpszProviderFilename, HWND hwndOwner, LPDWORD lpdwPermanentProviderID)
{
    if (!lpszProviderFilename || !lpdwPermanentProviderID)
        return LINEERR_INVALPOINTER;
    Request begin(Function::AddProviderBegin);
    begin.args().text(lpszProviderFilename);
    const Answer started = begin.send();
    if (started.result != 0) {
        releaseConnectionIfIdle();
        return started.result;
    }
    protocol::FrameReader out(started.body);
    const uint32_t id = out.u32();
    const std::string ui = out.text();
    // A provider without a UI library (or one without the install function) is installed
    // directly.
    LONG result = 0;
    if (auto* install = uiFunction<LONG(TUISPIDLLCALLBACK, HWND, DWORD)>(ui, "TUISPI_providerInstall"))
        result = install(relayCallback, hwndOwner, id);
    Request end(Function::AddProviderEnd);
    end.args().u32(id).u32(static_cast<uint32_t>(result));
    const LONG ended = end.send().result;
    releaseConnectionIfIdle();
    // The caller's id is written only once the server has registered and started the provider.
    if (ended == 0)
        *lpdwPermanentProviderID = id;
    return ended;
}

LONG lineConfigProvider(HWND hwndOwner, DWORD dwPermanentProviderID)
{
    const UiName ui = uiNameOf(Function::UiLibraryOfProvider, dwPermanentProviderID);
    releaseConnectionIfIdle();
    if (ui.result != 0)
        return ui.result;
    auto* config = uiFunction<LONG(TUISPIDLLCALLBACK, HWND, DWORD)>(ui.name, "TUISPI_providerConfig");
    if (!config)
        return LINEERR_OPERATIONUNAVAIL;
    return config(relayCallback, hwndOwner, dwPermanentProviderID);
}

// A result other than 0 from the UI function goes out in the end request; the server answers with
// it and keeps the provider.
LONG lineRemoveProvider(DWORD dwPermanentProviderID, HWND hwndOwner)
{
    Request begin(Function::RemoveProviderBegin);
    begin.args().u32(dwPermanentProviderID);
    const Answer started = begin.send();
    if (started.result != 0) {
        releaseConnectionIfIdle();
        return started.result;
    }
    // The id comes first in this answer and has to be read past to reach the name.
    protocol::FrameReader out(started.body);
    (void)out.u32();
    const std::string ui = out.text();
    LONG result = 0;
    if (auto* remove = uiFunction<LONG(TUISPIDLLCALLBACK, HWND, DWORD)>(ui, "TUISPI_providerRemove"))
        result = remove(relayCallback, hwndOwner, dwPermanentProviderID);
    Request end(Function::RemoveProviderEnd);
    end.args().u32(dwPermanentProviderID).u32(static_cast<uint32_t>(result));
    const LONG ended = end.send().result;
    releaseConnectionIfIdle();
    return ended;
}

} // extern "C"
