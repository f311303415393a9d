#include "tsp/provider/framework/TSProvider.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "platform/base/DynamicLibrary.h"
#include "platform/base/Error.h"
#include "platform/base/Utf.h"
#include "platform/tapi/Tapi.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

namespace registry = platform::registry;

namespace {

std::atomic<CTSProvider*> g_instance{nullptr};

DWORD readWord(const uint8_t* block, size_t offset)
{
    return DWORD{block[offset]} | DWORD{block[offset + 1]} << 8 | DWORD{block[offset + 2]} << 16 |
           DWORD{block[offset + 3]} << 24;
}

void writeWord(uint8_t* block, size_t offset, DWORD value)
{
    block[offset] = static_cast<uint8_t>(value);
    block[offset + 1] = static_cast<uint8_t>(value >> 8);
    block[offset + 2] = static_cast<uint8_t>(value >> 16);
    block[offset + 3] = static_cast<uint8_t>(value >> 24);
}

// A text field of the block: read to its first zero, at most 50 characters.
std::u16string readText(const uint8_t* block, size_t offset)
{
    std::u16string text;
    for (size_t i = 0; i < dialogdata::kMaxChars; ++i) {
        const char16_t c = static_cast<char16_t>(block[offset + 2 * i] | block[offset + 2 * i + 1] << 8);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

void writeChar(uint8_t* block, size_t offset, char16_t c)
{
    block[offset] = static_cast<uint8_t>(c);
    block[offset + 1] = static_cast<uint8_t>(c >> 8);
}

const char* requestWord(DWORD code)
{
    switch (code) {
    case dialogdata::GETPROVIDERID: return "GETPROVIDERID";
    case dialogdata::PROVIDERCONFIG: return "PROVIDERCONFIG";
    case dialogdata::PROVIDERINSTALL: return "PROVIDERINSTALL";
    case dialogdata::PROVIDERREMOVE: return "PROVIDERREMOVE";
    default: return "UNKNOWN";
    }
}

} // namespace

std::u16string ProviderFileName(std::u16string_view path)
{
    const size_t cut = path.find_last_of(u"\\/");
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

CTSProvider::CTSProvider() : CTSProvider(u"Default Service Provider Name", TSPI_VERSION, 1, false) {}

CTSProvider::CTSProvider(std::u16string name, DWORD tspiVersion, DWORD extVersion, bool singleInstance)
    : m_name(std::move(name)),
      m_tspiVersion(tspiVersion),
      m_extVersion(extVersion),
      m_keyPath(LoadStringResource(IDS_REGISTRY_BASE)),
      m_supportedTspiVersion(tspiVersion),
      m_supportedExtVersion(extVersion),
      m_singleInstance(singleInstance)
{
    g_instance.store(this);
}

CTSProvider::~CTSProvider()
{
    m_lines.clear();
    m_phones.clear();
    CTSProvider* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

CTSProvider* CTSProvider::Instance()
{
    return g_instance.load();
}

bool CTSProvider::CallerPrivileged() const
{
    return tapiCallerPrivileged() != 0;
}

std::string CTSProvider::GetAppName() const
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ProviderFileName), &info) && info.dli_fname) {
        std::string file = info.dli_fname;
        const size_t slash = file.rfind('/');
        if (slash != std::string::npos)
            file = file.substr(slash + 1);
        if (file.size() > 6 && file.compare(0, 3, "lib") == 0 && file.compare(file.size() - 3, 3, ".so") == 0)
            return file.substr(3, file.size() - 6);
        return file;
    }
    return "QLTSP32";
}

const registry::Key* CTSProvider::GetProviderKey() const
{
    return m_key ? &*m_key : nullptr;
}

std::string CTSProvider::ProviderKeyPath(DWORD providerID) const
{
    return m_keyPath + std::to_string(providerID);
}

bool CTSProvider::OpenProviderKey()
{
    std::lock_guard lock(m_providerMutex);
    if (m_key)
        return true;
    auto key = registry::Key::create(registry::Hive::LocalMachine, ProviderKeyPath(m_providerID),
                                     registry::Access::All);
    if (!key.ok())
        return false;
    m_key = std::move(key.value());
    return true;
}

void CTSProvider::CloseProviderKey()
{
    std::lock_guard lock(m_providerMutex);
    m_key.reset();
}

void CTSProvider::AddLineDevice(std::unique_ptr<CTSPDevice> device)
{
    std::lock_guard lock(m_providerMutex);
    device->SetDeviceIndex(static_cast<DWORD>(m_lines.size()));
    m_lines.push_back(std::move(device));
}

void CTSProvider::AddPhoneDevice(std::unique_ptr<CTSPDevice> device)
{
    std::lock_guard lock(m_providerMutex);
    device->SetDeviceIndex(static_cast<DWORD>(m_phones.size()));
    m_phones.push_back(std::move(device));
}

CTSPDevice* CTSProvider::GetLineDevice(size_t index) const
{
    return index < m_lines.size() ? m_lines[index].get() : nullptr;
}

CTSPDevice* CTSProvider::GetPhoneDevice(size_t index) const
{
    return index < m_phones.size() ? m_phones[index].get() : nullptr;
}

CTSPDevice* CTSProvider::GetLineDeviceByID(DWORD deviceID) const
{
    if (deviceID < m_lineBase)
        return nullptr;
    return GetLineDevice(deviceID - m_lineBase);
}

CTSPDevice* CTSProvider::GetPhoneDeviceByID(DWORD deviceID) const
{
    if (deviceID < m_phoneBase)
        return nullptr;
    return GetPhoneDevice(deviceID - m_phoneBase);
}

// --- The operations -------------------------------------------------------------------------

int CTSProvider::InitializeDevices()
{
    OpenProviderKey();
    return 1;
}

void CTSProvider::DeleteDevices()
{
    std::lock_guard lock(m_providerMutex);
    m_lines.clear();
    m_phones.clear();
    m_key.reset();
}

LONG CTSProvider::TSP_providerConfig(HWND, DWORD permanentProviderID)
{
    std::lock_guard lock(m_providerMutex);
    auto key = registry::Key::create(registry::Hive::LocalMachine, ProviderKeyPath(permanentProviderID),
                                     registry::Access::All);
    if (key.ok()) {
        (void)key->setDword("NumLines", m_numLines);
        (void)key->setDword("NumPhones", m_numPhones);
        (void)key->setString("ProviderName", platform::base::utf16ToUtf8(m_name));
    }
    return 0;
}

LONG CTSProvider::TSP_providerCreateLineDevice(DWORD_PTR, DWORD) { return 0; }
LONG CTSProvider::TSP_providerCreatePhoneDevice(DWORD_PTR, DWORD) { return 0; }

LONG CTSProvider::TSP_providerEnumDevices(DWORD permanentProviderID, LPDWORD numLines, LPDWORD numPhones,
                                          HPROVIDER provider, LINEEVENT lineCreate, PHONEEVENT phoneCreate)
{
    std::lock_guard lock(m_providerMutex);
    m_providerID = permanentProviderID;
    m_hProvider = provider;
    m_lineCreate = lineCreate;
    m_phoneCreate = phoneCreate;
    if (numLines)
        *numLines = m_numLines;
    if (numPhones)
        *numPhones = m_numPhones;
    return 0;
}

LONG CTSProvider::TSP_providerFreeDialogInstance(HDRVDIALOGINSTANCE) { return 0; }

LONG CTSProvider::TSP_providerInit(DWORD tspiVersion, DWORD permanentProviderID, DWORD lineDeviceIDBase,
                                   DWORD phoneDeviceIDBase, DWORD_PTR numLines, DWORD_PTR numPhones,
                                   ASYNC_COMPLETION completionProc, LPDWORD tspiOptions)
{
    std::lock_guard lock(m_providerMutex);
    if (tspiVersion != m_supportedTspiVersion) {
        TraceLog(kNoChannel, "CTSProvider::TSP_providerInit    Incompatible API Ver.");
        return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    if (numLines > m_numLines || numPhones > m_numPhones)
        return LINEERR_OPERATIONFAILED;
    m_providerID = permanentProviderID;
    m_lineBase = lineDeviceIDBase;
    m_phoneBase = phoneDeviceIDBase;
    m_completion = completionProc;
    if (tspiOptions)
        *tspiOptions = 0;
    return InitializeDevices() ? 0 : LINEERR_OPERATIONFAILED;
}

LONG CTSProvider::TSP_providerInstall(HWND, DWORD)
{
    std::lock_guard lock(m_providerMutex);
    if (!m_singleInstance)
        return 0;
    const std::u16string own = platform::base::utf8ToUtf16(GetAppName() + ".TSP");
    auto library = platform::base::DynamicLibrary::load("tapi32.dll");
    if (!library.ok()) {
        TraceLog(kNoChannel, "LoadLibrary(tapi32.dll) failed, err=%d", static_cast<int>(library.error()));
        return LINEERR_OPERATIONFAILED;
    }
    using GetProviderList = LONG(DWORD, LPLINEPROVIDERLIST);
    auto function = library->function<GetProviderList>("lineGetProviderListW");
    if (!function.ok()) {
        TraceLog(kNoChannel, "GetProcAddr(lineGetProviderList) failed, err=%d", static_cast<int>(function.error()));
        return LINEERR_OPERATIONFAILED;
    }
    TraceLog(kNoChannel, "Getting Provider List");
    std::vector<uint8_t> buffer(sizeof(LINEPROVIDERLIST));
    LINEPROVIDERLIST header{};
    for (;;) {
        header = {};
        header.dwTotalSize = static_cast<DWORD>(buffer.size());
        std::memcpy(buffer.data(), &header, sizeof header);
        const LONG result = (*function)(TAPI_VERSION2_0, reinterpret_cast<LPLINEPROVIDERLIST>(buffer.data()));
        if (result != 0) {
            TraceLog(kNoChannel, "GetProviderList fail");
            return result;
        }
        std::memcpy(&header, buffer.data(), sizeof header);
        if (header.dwNeededSize <= header.dwTotalSize)
            break;
        try {
            buffer.assign(header.dwNeededSize, 0);
        } catch (const std::bad_alloc&) {
            return LINEERR_NOMEM;
        }
    }
    // Every offset and size of the answer is checked against the buffer before it is used.
    const uint64_t used = std::min<uint64_t>(header.dwUsedSize, buffer.size());
    for (DWORD i = 0; i < header.dwNumProviders; ++i) {
        const uint64_t at = uint64_t{header.dwProviderListOffset} + uint64_t{i} * sizeof(LINEPROVIDERENTRY);
        if (at + sizeof(LINEPROVIDERENTRY) > used)
            break;
        LINEPROVIDERENTRY entry{};
        std::memcpy(&entry, buffer.data() + at, sizeof entry);
        const uint64_t end = uint64_t{entry.dwProviderFilenameOffset} + entry.dwProviderFilenameSize;
        if (end > used)
            continue;
        std::u16string path(entry.dwProviderFilenameSize / 2, u'\0');
        std::memcpy(path.data(), buffer.data() + entry.dwProviderFilenameOffset, path.size() * 2);
        path.resize(std::char_traits<char16_t>::length(path.c_str()));
        const std::u16string name = ProviderFileName(path);
        TraceLog(kNoChannel, "%s : %s", name, own);
        auto fold = [](std::u16string s) {
            for (char16_t& c : s) {
                if (c >= u'a' && c <= u'z')
                    c = static_cast<char16_t>(c - u'a' + u'A');
            }
            return s;
        };
        if (fold(name) == fold(own))
            return LINEERR_NOMULTIPLEINSTANCE;
    }
    return 0;
}

LONG CTSProvider::TSP_providerRemove(HWND, DWORD permanentProviderID)
{
    std::lock_guard lock(m_providerMutex);
    return RemoveLocked(permanentProviderID);
}

LONG CTSProvider::RemoveLocked(DWORD providerID)
{
    // The open key is this provider's own ID's. Removing another ID works on that ID's key only:
    // the open key and its devices' subkeys are not that provider's to delete.
    std::optional<registry::Key> otherKey;
    std::optional<registry::Key>& key = (m_key && providerID != m_providerID) ? otherKey : m_key;
    if (!key && !m_keyPath.empty()) {
        auto opened = registry::Key::open(registry::Hive::LocalMachine, ProviderKeyPath(providerID),
                                          registry::Access::All);
        if (opened.ok())
            key = std::move(opened.value());
    }
    if (!key)
        return 0;
    auto names = key->subKeyNames();
    if (names.ok()) {
        for (size_t i = names->size(); i-- > 0;)
            (void)key->deleteTree((*names)[i]);
    }
    key.reset();
    auto root = registry::Key::open(registry::Hive::LocalMachine, "", registry::Access::All);
    if (root.ok())
        (void)root->deleteSubKey(ProviderKeyPath(providerID));
    return 0;
}

LONG CTSProvider::TSP_providerShutdown(DWORD, DWORD)
{
    DeleteDevices();
    return 0;
}

LONG CTSProvider::TSP_providerGenericDialogData(DWORD_PTR objectID, DWORD objectType, LPVOID params, DWORD size)
{
    // The block comes from another process: nothing is read before its size is known to hold it.
    if (!params || size < dialogdata::kSize)
        return LINEERR_INVALPARAM;
    std::lock_guard lock(m_providerMutex);
    return GenericDialogDataLocked(objectID, objectType, static_cast<uint8_t*>(params));
}

LONG CTSProvider::GenericDialogDataLocked(DWORD_PTR objectID, DWORD objectType, uint8_t* block)
{
    using namespace dialogdata;
    const DWORD code = readWord(block, kRequest);
    const HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(readWord(block, kOwnerWindow)));
    const DWORD id = static_cast<DWORD>(objectID);
    const bool changes = code == PROVIDERCONFIG || code == PROVIDERINSTALL || code == PROVIDERREMOVE ||
                         code == PUTPROFILEDWORD || code == PUTPROFILESTRING;
    if (changes && !CallerPrivileged())
        return LINEERR_OPERATIONFAILED;

    switch (code) {
    case GETPROVIDERID:
        TraceLog(kNoChannel, requestWord(code));
        if (!m_key) {
            TraceLog(kNoChannel, "Error: providerInit never called.");
            return LINEERR_INVALDEVICEHANDLE;
        }
        writeWord(block, kProviderID, m_providerID);
        writeWord(block, kLineBase, m_lineBase);
        writeWord(block, kPhoneBase, m_phoneBase);
        writeWord(block, kNumLines, m_numLines);
        writeWord(block, kNumPhones, m_numPhones);
        return 0;
    case PROVIDERCONFIG:
        TraceLog(kNoChannel, requestWord(code));
        return TSP_providerConfig(owner, id);
    case PROVIDERINSTALL:
        TraceLog(kNoChannel, requestWord(code));
        return TSP_providerInstall(owner, id);
    case PROVIDERREMOVE:
        TraceLog(kNoChannel, requestWord(code));
        return TSP_providerRemove(owner, id);
    case GETPROFILEDWORD:
    case GETPROFILESTRING:
    case PUTPROFILEDWORD:
    case PUTPROFILESTRING:
        break;
    default:
        TraceLog(kNoChannel, "UNKNOWN");
        return LINEERR_OPERATIONUNAVAIL;
    }

    const std::u16string name = readText(block, kValueName);
    const std::string valueName = platform::base::utf16ToUtf8(name);
    switch (code) {
    case GETPROFILEDWORD: TraceLog(kNoChannel, "GETPROFILEDWORD %s", name); break;
    case GETPROFILESTRING: TraceLog(kNoChannel, "GETPROFILESTRING %s", name); break;
    case PUTPROFILEDWORD: TraceLog(kNoChannel, "PUTPROFILEDWORD %s %lX", name, readWord(block, kValue)); break;
    default: TraceLog(kNoChannel, "PUTPROFILESTRING %s %s", name, readText(block, kString)); break;
    }
    if (!m_key) {
        TraceLog(kNoChannel, "Error: providerInit never called.");
        return LINEERR_INVALDEVICEHANDLE;
    }

    CTSPDevice* device = nullptr;
    if (objectType == OBJECT_LINE || objectType == OBJECT_PHONE) {
        // Device IDs are 32-bit: a wider object ID names no device (it must not wrap onto one).
        if (objectID > 0xFFFFFFFFu)
            return LINEERR_BADDEVICEID;
        device = objectType == OBJECT_LINE ? GetLineDeviceByID(id) : GetPhoneDeviceByID(id);
        if (!device)
            return LINEERR_BADDEVICEID;
    } else if (objectType != OBJECT_PROVIDER) {
        return 0;
    }

    switch (code) {
    case GETPROFILEDWORD: {
        const DWORD value = device ? device->ReadRegistryDword(valueName, 0)
                                   : m_key->readDword(valueName).valueOr(0);
        writeWord(block, kValue, value);
        break;
    }
    case GETPROFILESTRING: {
        std::u16string text;
        if (device) {
            text = device->ReadRegistryString(valueName);
        } else {
            auto stored = m_key->readString(valueName);
            if (stored.ok())
                text = platform::base::utf8ToUtf16(stored.value());
        }
        if (text.size() > kMaxChars)
            text.resize(kMaxChars);
        for (size_t i = 0; i < text.size(); ++i)
            writeChar(block, kString + 2 * i, text[i]);
        if (text.size() < kMaxChars)
            writeChar(block, kString + 2 * text.size(), 0);
        writeChar(block, kStringTerminator, 0);
        break;
    }
    case PUTPROFILEDWORD: {
        const DWORD value = readWord(block, kValue);
        if (device)
            device->WriteRegistryDword(valueName, value);
        else
            (void)m_key->setDword(valueName, value);
        break;
    }
    case PUTPROFILESTRING: {
        const std::u16string text = readText(block, kString);
        if (device)
            device->WriteRegistryString(valueName, text);
        else
            (void)m_key->setString(valueName, platform::base::utf16ToUtf8(text));
        break;
    }
    default:
        break;
    }
    return 0;
}

} // namespace tsp::provider
