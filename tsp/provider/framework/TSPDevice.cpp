#include "tsp/provider/framework/TSPDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Utf.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"

namespace tsp::provider {

namespace registry = platform::registry;

CTSPButton::CTSPButton(DWORD mode, DWORD function, std::u16string description)
    : m_mode(mode), m_function(function), m_description(std::move(description))
{
}

CTSPDevice::CTSPDevice(std::u16string name, std::unique_ptr<VPhone> phone)
    : m_name(std::move(name)), m_phone(std::move(phone))
{
}

CTSPDevice::~CTSPDevice()
{
    DeleteAllRequests();
}

CTSProvider* CTSPDevice::GetProvider() const
{
    return CTSProvider::Instance();
}

CTSPButton* CTSPDevice::AddButton(std::unique_ptr<CTSPButton> button)
{
    std::lock_guard lock(m_mutex);
    button->m_index = static_cast<DWORD>(m_buttons.size());
    m_buttons.push_back(std::move(button));
    return m_buttons.back().get();
}

CTSPButton* CTSPDevice::GetButton(DWORD index) const
{
    std::lock_guard lock(m_mutex);
    return index < m_buttons.size() ? m_buttons[index].get() : nullptr;
}

DWORD CTSPDevice::GetNumButtons() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<DWORD>(m_buttons.size());
}

void CTSPDevice::SetDisplaySize(DWORD rows, DWORD columns)
{
    m_displayRows = rows;
    m_displayColumns = columns;
    m_displaySize = rows * columns;
}

void CTSPDevice::SetDevCapsBlock(const void* data, size_t size)
{
    std::lock_guard lock(m_mutex);
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_devCapsBlock.assign(bytes, bytes && size ? bytes + size : bytes);
}

void CTSPDevice::SetDevStatusBlock(const void* data, size_t size)
{
    std::lock_guard lock(m_mutex);
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_devStatusBlock.assign(bytes, bytes && size ? bytes + size : bytes);
}

std::vector<uint8_t> CTSPDevice::GetDevCapsBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_devCapsBlock;
}

std::vector<uint8_t> CTSPDevice::GetDevStatusBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_devStatusBlock;
}

bool CTSPDevice::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool CTSPDevice::QueueRequest(std::unique_ptr<CAsyncRequest>& request)
{
    if (!request)
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (request->IsExclusive() && IsExclusiveAsyncRunning())
            return false;
        request->m_device = this;
        m_requests.push_back(std::move(request));
    }
    requestQueued();
    return true;
}

bool CTSPDevice::IsExclusiveAsyncRunning() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_requests.begin(), m_requests.end(),
                       [](const auto& r) { return r->IsExclusive() && !r->IsFinished(); });
}

void CTSPDevice::CompleteRequest(LONG code, bool finished)
{
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return;
    if (!m_running->IsNotified())
        m_running->NotifyCompletion(code);
    m_running->SetFinished(finished);
}

void CTSPDevice::CompleteRequestWithResult()
{
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return;
    if (!m_running->IsNotified())
        m_running->NotifyCompletion(m_running->GetResult());
    m_running->SetFinished(true);
}

void CTSPDevice::RemoveRequest(CAsyncRequest* request)
{
    std::unique_ptr<CAsyncRequest> owned;
    {
        std::lock_guard lock(m_mutex);
        if (m_running == request)
            m_running = nullptr;
        for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
            if (it->get() == request) {
                owned = std::move(*it);
                m_requests.erase(it);
                break;
            }
        }
        // The request's destructor clears the call's link under this mutex.
        owned.reset();
    }
}

void CTSPDevice::DeleteAllRequests()
{
    std::lock_guard lock(m_mutex);
    m_running = nullptr;
    while (!m_requests.empty()) {
        std::unique_ptr<CAsyncRequest> owned = std::move(m_requests.front());
        m_requests.pop_front();
        owned.reset();
    }
}

void CTSPDevice::RunAsyncRequests()
{
    std::lock_guard lock(m_mutex);
    if (m_pumpBusy)
        return;
    m_pumpBusy = true;
    // A process operation may remove requests (its own or others); the walk takes the list as
    // it stands and skips what is gone by the time its turn comes.
    std::vector<CAsyncRequest*> walk;
    walk.reserve(m_requests.size());
    for (const auto& r : m_requests)
        walk.push_back(r.get());
    for (CAsyncRequest* request : walk) {
        if (!IsQueuedRequest(request))
            continue;
        m_running = request;
        request->CheckTimeout();
        ProcessAsyncRequest(request);
    }
    m_running = nullptr;
    m_pumpBusy = false;
}

size_t CTSPDevice::GetRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

CAsyncRequest* CTSPDevice::GetRequestAt(size_t index) const
{
    std::lock_guard lock(m_mutex);
    if (index >= m_requests.size())
        return nullptr;
    auto it = m_requests.begin();
    std::advance(it, index);
    return it->get();
}

bool CTSPDevice::IsQueuedRequest(const CAsyncRequest* request) const
{
    std::lock_guard lock(m_mutex);
    return request && std::any_of(m_requests.begin(), m_requests.end(),
                                  [request](const auto& r) { return r.get() == request; });
}

void CTSPDevice::SetSubKeyName(const std::string& name, bool appendIndex)
{
    std::lock_guard lock(m_mutex);
    m_subKey = appendIndex ? name + std::to_string(m_deviceIndex) : name;
}

namespace {

// Opens the device key for one access; none while the provider key is closed or no name is set.
std::optional<registry::Key> openDeviceKey(const CTSPDevice& device)
{
    CTSProvider* provider = device.GetProvider();
    const registry::Key* providerKey = provider ? provider->GetProviderKey() : nullptr;
    if (!providerKey || device.GetSubKeyName().empty())
        return std::nullopt;
    auto key = providerKey->createSubKey(device.GetSubKeyName(), registry::Access::All);
    if (!key.ok())
        return std::nullopt;
    return std::move(key.value());
}

} // namespace

bool CTSPDevice::WriteRegistryString(const std::string& value, std::u16string_view text)
{
    std::lock_guard lock(m_mutex);
    auto key = openDeviceKey(*this);
    return key && key->setString(value, platform::base::utf16ToUtf8(text)).ok();
}

std::u16string CTSPDevice::ReadRegistryString(const std::string& value, std::u16string_view fallback)
{
    std::lock_guard lock(m_mutex);
    auto key = openDeviceKey(*this);
    if (!key)
        return std::u16string(fallback);
    auto text = key->readString(value);
    if (!text.ok())
        return std::u16string(fallback);
    std::u16string wide = platform::base::utf8ToUtf16(text.value());
    // Read with room for 261 characters, as the value is read into a buffer of that size.
    if (wide.size() > 260)
        wide.resize(260);
    return wide;
}

bool CTSPDevice::WriteRegistryDword(const std::string& value, DWORD data)
{
    std::lock_guard lock(m_mutex);
    auto key = openDeviceKey(*this);
    return key && key->setDword(value, data).ok();
}

DWORD CTSPDevice::ReadRegistryDword(const std::string& value, DWORD fallback)
{
    std::lock_guard lock(m_mutex);
    auto key = openDeviceKey(*this);
    if (!key)
        return fallback;
    return key->readDword(value).valueOr(fallback);
}

bool CTSPDevice::WriteRegistryBinary(const std::string& value, const void* data, size_t size)
{
    std::lock_guard lock(m_mutex);
    auto key = openDeviceKey(*this);
    if (!key)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return key->setBinary(value, std::span<const uint8_t>(bytes, bytes ? size : 0)).ok();
}

int CTSPDevice::ReadRegistryBinary(const std::string& value, std::vector<uint8_t>& out)
{
    std::lock_guard lock(m_mutex);
    auto key = openDeviceKey(*this);
    if (!key)
        return 0;
    auto bytes = key->readBinary(value);
    if (!bytes.ok())
        return 0;
    out = std::move(bytes.value());
    return 1;
}

} // namespace tsp::provider
