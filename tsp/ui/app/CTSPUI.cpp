// The application object and its base: the eight TUISPI_ operations and the request block.

#include "tsp/ui/app/CTSPUI.h"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <mutex>
#include <vector>

#include "platform/base/DynamicLibrary.h"
#include "platform/base/Format.h"
#include "platform/registry/Key.h"
#include "platform/tapi/Constants.h"
#include "platform/tapi/Records.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/app/RequestBlock.h"
#include "tsp/ui/config/Registry.h"
#include "tsp/ui/sheet/EditSession.h"
#include "tsp/ui/sheet/Pages.h"
#include "tsp/ui/sheet/RecordBytes.h"
#include "tsp/ui/sheet/Shell.h"
#include "tsp/ui/sheet/Templates.h"
#include "tsp/ui/sheet/Texts.h"

namespace tsp::ui {

namespace dd = provider::dialogdata;
using platform::base::formatText;
using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;
using platform::ui::Buttons;
using platform::ui::Icon;

// --- the request block --------------------------------------------------------------------------

uint32_t RequestBlock::word(size_t offset) const
{
    // Lowest byte first, so bytes 34 12 00 00 read as 0x1234. Each byte is widened to uint32_t
    // before its shift; as a plain int, a top byte of 0x80 or more would be shifted into the sign
    // bit.
    return uint32_t{m_bytes[offset]} | uint32_t{m_bytes[offset + 1]} << 8 | uint32_t{m_bytes[offset + 2]} << 16 |
           uint32_t{m_bytes[offset + 3]} << 24;
}

void RequestBlock::setWord(size_t offset, uint32_t value)
{
    // Same byte order as word(), whatever the host's: 0x1234 is stored as 34 12 00 00.
    for (size_t i = 0; i < 4; ++i)
        m_bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Sends one request and returns the callback's own result. With no callback the request counts as
// answered: 0 comes back and the block is left untouched.
LONG RequestBlock::send(TUISPIDLLCALLBACK callback, uint32_t code, DWORD_PTR object, DWORD objectType)
{
    if (!callback)
        return 0;
    // Cleared first, so that words of an earlier request cannot pass for part of this one. The
    // callback gets the block itself and writes its answer there, for the caller to read with
    // word().
    clear();
    setWord(dd::kRequest, code);
    return callback(object, objectType, m_bytes.data(), dd::kSize);
}

// --- the base -----------------------------------------------------------------------------------

CTSProviderUI::~CTSProviderUI() = default;

// The plain relay: the provider is named by its permanent ID and its answer is returned unchanged.
// CTSPUI replaces this with the copy-ports dialog.
LONG CTSProviderUI::providerConfig(TUISPIDLLCALLBACK callback, HWND, DWORD permanentProviderID)
{
    RequestBlock block;
    return block.send(callback, dd::PROVIDERCONFIG, permanentProviderID, TUISPIDLL_OBJECT_PROVIDERID);
}

LONG CTSProviderUI::providerGenericDialog(TUISPIDLLCALLBACK, HTAPIDIALOGINSTANCE, LPVOID, DWORD, HANDLE_TUI)
{
    // Reports success without reading an argument; CTSPUI keeps this answer.
    return 0;
}

LONG CTSProviderUI::providerGenericDialogData(HTAPIDIALOGINSTANCE, LPVOID, DWORD)
{
    return 0;
}

LONG CTSProviderUI::providerInstall(TUISPIDLLCALLBACK callback, HWND, DWORD permanentProviderID)
{
    RequestBlock block;
    return block.send(callback, dd::PROVIDERINSTALL, permanentProviderID, TUISPIDLL_OBJECT_PROVIDERID);
}

// CTSPUI does not override this one, so a removal does reach the provider through the callback.
LONG CTSProviderUI::providerRemove(TUISPIDLLCALLBACK callback, HWND, DWORD permanentProviderID)
{
    RequestBlock block;
    return block.send(callback, dd::PROVIDERREMOVE, permanentProviderID, TUISPIDLL_OBJECT_PROVIDERID);
}

LONG CTSProviderUI::lineConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR)
{
    return LINEERR_OPERATIONUNAVAIL;
}

LONG CTSProviderUI::lineConfigDialogEdit(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR, LPVOID const, DWORD, LPVARSTRING)
{
    return LINEERR_OPERATIONUNAVAIL;
}

LONG CTSProviderUI::phoneConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR)
{
    // Phone functions answer from the PHONEERR_ set, not the LINEERR_ one.
    return PHONEERR_OPERATIONUNAVAIL;
}

// --- the application object ---------------------------------------------------------------------

CTSPUI& CTSPUI::instance()
{
    // Never deleted, so an export called while the process is closing down still finds it.
    static CTSPUI* application = new CTSPUI();
    return *application;
}

namespace {

void errorBox(const std::string& text, const char* caption = text::kReadingCaption)
{
    // Needs a window shell, so callers open a WindowGate first.
    Library::instance().shell().messages().show(nullptr, text, caption, Icon::Error, Buttons::Ok);
}

// Folds case for ASCII only: "qltsp32.tsp" equals "QLTSP32.TSP", while other letters must match
// exactly. The test against 128 also keeps tolower from values it is not defined for.
bool sameNameIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] < 128 ? static_cast<char16_t>(std::tolower(a[i])) : a[i];
        const char16_t y = b[i] < 128 ? static_cast<char16_t>(std::tolower(b[i])) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

LONG CTSPUI::providerConfig(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanentProviderID)
{
    // Held until the function returns, so the error boxes and the dialog all run under one gate. A
    // refusal has already been written to the debug output.
    WindowGate gate;
    if (!gate.open())
        return LINEERR_OPERATIONFAILED;
    const std::string providerKey = formatText("%s%ld", text::kProviderKey, permanentProviderID);
    auto key = Key::open(Hive::LocalMachine, providerKey, Access::Read);
    if (!key) {
        errorBox(text::kNotInitialised);
        return LINEERR_OPERATIONFAILED;
    }
    const auto info = key->queryInfo();
    // The number of subkeys is taken as the number of ports; a failed query counts as none.
    const uint32_t count = info ? info->subKeys : 0;
    if (count == 0) {
        errorBox(text::kNoDevices);
        return LINEERR_OPERATIONFAILED;
    }
    // The line keys must run from 0 without a gap. With three subkeys numbered 0, 1 and 3, index 2
    // fails to open and the dialog is not shown.
    for (uint32_t i = 0; i < count; ++i)
        if (!key->openSubKey(formatText("%s%ld", text::kLineDevice, i), Access::Read)) {
            errorBox(formatText(text::kMissingOrCorrupt, i));
            return LINEERR_OPERATIONFAILED;
        }
    CCopyPortsDlg dialog(Library::instance().shell(), callback, reinterpret_cast<uintptr_t>(owner),
                         permanentProviderID, count);
    (void)Library::instance().shell().runDialog(dialog::copyPorts(), dialog);
    return 0;
}

// Refuses when TAPI already lists this provider, otherwise records the permanent ID. It shows no
// window, so it takes no gate, and it does not use the callback.
LONG CTSPUI::providerInstall(TUISPIDLLCALLBACK, HWND, DWORD permanentProviderID)
{
    Library::instance().ensureLoaded();
    auto client = platform::base::DynamicLibrary::load(Library::instance().tapiLibrary());
    if (!client)
        return LINEERR_OPERATIONFAILED;
    auto getList = client->function<LONG(DWORD, LPLINEPROVIDERLIST)>("lineGetProviderListW");
    if (!getList)
        return LINEERR_OPERATIONFAILED;
    // The first call offers room for the fixed header only; TAPI then reports the full size in
    // dwNeededSize.
    std::vector<uint8_t> list(sizeof(LINEPROVIDERLIST), 0);
    // Looked up afresh at each use, because the assign below can move the buffer and a kept
    // pointer would dangle.
    auto header = [&] { return reinterpret_cast<LPLINEPROVIDERLIST>(list.data()); };
    header()->dwTotalSize = static_cast<DWORD>(list.size());
    if (LONG result = (*getList)(TAPI_VERSION2_0, header()))
        return result;
    if (header()->dwNeededSize > list.size()) {
        const DWORD needed = header()->dwNeededSize;
        // This zeroes the header too, so dwTotalSize has to be set again before the second call.
        list.assign(needed, 0);
        header()->dwTotalSize = needed;
        if (LONG result = (*getList)(TAPI_VERSION2_0, header()))
            return result;
    }
    const LINEPROVIDERLIST copy = *header();
    for (DWORD i = 0; i < copy.dwNumProviders; ++i) {
        // Worked out in 64 bits so that a large offset cannot wrap past the check. With the list
        // at offset 24 and 12-byte entries, entry 1 starts at 36 and needs a buffer of at least 48
        // bytes. Later entries lie further on, hence the break.
        const uint64_t at = uint64_t{copy.dwProviderListOffset} + uint64_t{i} * sizeof(LINEPROVIDERENTRY);
        if (at + sizeof(LINEPROVIDERENTRY) > list.size())
            break;
        LINEPROVIDERENTRY entry;
        // Copied out because the offset comes from the data and need not be aligned.
        std::memcpy(&entry, list.data() + at, sizeof entry);
        // A name that runs past the buffer spoils only its own entry, so the search goes on.
        if (uint64_t{entry.dwProviderFilenameOffset} + entry.dwProviderFilenameSize > list.size())
            continue;
        // The size is in bytes and is halved for UTF-16 units.
        std::u16string name(entry.dwProviderFilenameSize / 2, u'\0');
        std::memcpy(name.data(), list.data() + entry.dwProviderFilenameOffset, name.size() * 2);
        // The size can include the terminating zero, which would make the length comparison fail.
        while (!name.empty() && name.back() == u'\0')
            name.pop_back();
        const size_t slash = name.find_last_of(u"\\/");
        const std::u16string_view file = slash == std::u16string::npos ? std::u16string_view(name)
                                                                       : std::u16string_view(name).substr(slash + 1);
        // Found before the registry is touched, so a refused install leaves the recorded ID as it
        // was.
        if (sameNameIgnoringCase(file, u"QLTSP32.TSP"))
            return LINEERR_NOMULTIPLEINSTANCE;
    }
    // The configuration functions find the provider by this ID: an install that cannot record
    // it is no install.
    auto key = Key::create(Hive::LocalMachine, config::kTelephonyKey, Access::All);
    if (!key || !key->setDword(config::kProviderIdValue, permanentProviderID))
        return LINEERR_OPERATIONFAILED;
    return 0;
}

LONG CTSPUI::lineConfigDialog(TUISPIDLLCALLBACK callback, DWORD deviceID, HWND, LPCWSTR deviceClass)
{
    // The arguments are checked before the gate, so a wrong device class is answered without any
    // window.
    if (!deviceClass)
        return LINEERR_INVALPOINTER;
    if (!sameNameIgnoringCase(deviceClass, u"tapi/line"))
        return LINEERR_INVALDEVICECLASS;
    WindowGate gate;
    if (!gate.open())
        return LINEERR_OPERATIONFAILED;
    Library::instance().ensureLoaded();
    RequestBlock block;
    if (block.send(callback, dd::GETPROVIDERID, deviceID, TUISPIDLL_OBJECT_LINEID) != 0) {
        errorBox(text::kNoAnswer);
        return LINEERR_OPERATIONFAILED;
    }
    // The provider has put its answer in the block the request went out in.
    const uint32_t providerId = block.word(dd::kProviderID);
    const uint32_t base = block.word(dd::kLineBase);
    const uint32_t lines = block.word(dd::kNumLines);
    // Only a line of this provider: any other index would name a key that is not the line's.
    if (deviceID < base || deviceID - base >= lines)
        return LINEERR_BADDEVICEID;
    // Cannot wrap after the check above. With base 4 and 8 lines, device 6 is index 2, and device
    // 12 has already been refused.
    const uint32_t index = deviceID - base;
    const std::string lineKey =
        formatText("%s%ld\\%s%ld", text::kProviderKey, providerId, text::kLineDevice, index);
    Library& library = Library::instance();
    auto record = config::readRecord(lineKey);
    // Sets the working configuration's DSP kind and version flags from the stored record before
    // the sheet opens. A line without a record is no error: the sheet is then given null.
    if (record)
        library.takeVersionWord(record::word(*record, provider::devconfig::kVersion));
    const uint8_t* edited = editConfiguration(record ? record->data() : nullptr, lineKey, index);
    // No edited record means the sheet was not confirmed; that is success, and nothing is written
    // here.
    if (!edited)
        return 0;
    platform::base::ErrorCode written;
    {
        // The working configuration is shared, so its block is read under the lock. The scope ends
        // before release(), which does its own locking.
        std::lock_guard guard(library.lock());
        written = config::writeRecord(lineKey, config::storedPart(library.config().Block()));
    }
    (void)library.release(edited);
    // Checked only now, so that the edited record is released even when the write failed.
    return written == platform::base::ErrorCode::Success ? 0 : LINEERR_OPERATIONFAILED;
}

} // namespace tsp::ui
