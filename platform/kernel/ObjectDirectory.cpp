#include "platform/kernel/ObjectDirectory.h"

#include <cctype>

#include "platform/kernel/DeviceObject.h"

namespace platform::kernel {

namespace {
constexpr std::string_view kWin32DevicePrefix = "\\\\.\\";
constexpr std::string_view kGlobalPrefix = "\\??\\";
constexpr std::string_view kDosDevices = "\\DosDevices\\";
constexpr int kMaxLinkDepth = 8;
} // namespace

std::string ObjectDirectory::key(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

std::string ObjectDirectory::canonical(std::string_view name)
{
    for (std::string_view prefix : {kWin32DevicePrefix, kGlobalPrefix}) {
        if (name.substr(0, prefix.size()) == prefix)
            return std::string(kDosDevices) + std::string(name.substr(prefix.size()));
    }
    return std::string(name);
}

NtStatus ObjectDirectory::insertDevice(const std::string& name, std::shared_ptr<DeviceObject> device)
{
    if (name.empty() || name.front() != '\\')
        return STATUS_OBJECT_NAME_INVALID;
    std::lock_guard lock(m_lock);
    const std::string k = key(name);
    if (m_devices.count(k) || m_links.count(k))
        return STATUS_OBJECT_NAME_COLLISION;
    m_devices.emplace(k, std::make_pair(name, std::move(device)));
    return STATUS_SUCCESS;
}

void ObjectDirectory::removeDevice(const std::string& name)
{
    std::lock_guard lock(m_lock);
    m_devices.erase(key(name));
}

NtStatus ObjectDirectory::createLink(const std::string& link, const std::string& target)
{
    const std::string name = canonical(link);
    if (name.empty() || name.front() != '\\')
        return STATUS_OBJECT_NAME_INVALID;
    std::lock_guard lock(m_lock);
    const std::string k = key(name);
    if (m_devices.count(k) || m_links.count(k))
        return STATUS_OBJECT_NAME_COLLISION;
    m_links.emplace(k, std::make_pair(name, target));
    return STATUS_SUCCESS;
}

NtStatus ObjectDirectory::deleteLink(const std::string& link)
{
    std::lock_guard lock(m_lock);
    return m_links.erase(key(canonical(link))) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

std::shared_ptr<DeviceObject> ObjectDirectory::resolve(std::string_view name) const
{
    std::lock_guard lock(m_lock);
    std::string current = key(canonical(name));
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        if (auto device = m_devices.find(current); device != m_devices.end())
            return device->second.second;
        auto link = m_links.find(current);
        if (link == m_links.end())
            return nullptr;
        current = key(canonical(link->second.second));
    }
    return nullptr;
}

std::vector<std::string> ObjectDirectory::list(std::string_view directory) const
{
    std::string prefix = key(directory);
    if (prefix.empty() || prefix.back() != '\\')
        prefix += '\\';
    std::vector<std::string> names;
    std::lock_guard lock(m_lock);
    for (const auto& [k, entry] : m_devices)
        if (k.compare(0, prefix.size(), prefix) == 0)
            names.push_back(entry.first);
    for (const auto& [k, entry] : m_links)
        if (k.compare(0, prefix.size(), prefix) == 0)
            names.push_back(entry.first);
    return names;
}

} // namespace platform::kernel
