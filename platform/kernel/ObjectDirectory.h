#pragma once

// The object name space of the I/O manager: device names ("\Device\Tovex-0") and symbolic
// links ("\DosDevices\Tovex-0" -> "\Device\Tovex-0"). Names compare without regard to ASCII
// case. A client name "\\.\Tovex-0" is the DOS device "\DosDevices\Tovex-0"; "\??\" is the
// same directory.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/kernel/Status.h"

namespace platform::kernel {

class DeviceObject;

class QLPC_EXPORT ObjectDirectory {
public:
    NtStatus insertDevice(const std::string& name, std::shared_ptr<DeviceObject> device);
    void removeDevice(const std::string& name);
    NtStatus createLink(const std::string& link, const std::string& target);
    NtStatus deleteLink(const std::string& link);

    // Follows links (at most a few levels) to a device; null when nothing is there.
    std::shared_ptr<DeviceObject> resolve(std::string_view name) const;
    // The names under a directory ("\Device"), for listing.
    std::vector<std::string> list(std::string_view directory) const;

    // "\\.\X" and "\??\X" become "\DosDevices\X"; other names are kept.
    static std::string canonical(std::string_view name);

private:
    static std::string key(std::string_view name);

    mutable std::mutex m_lock;
    std::map<std::string, std::pair<std::string, std::shared_ptr<DeviceObject>>> m_devices;
    std::map<std::string, std::pair<std::string, std::string>> m_links;
};

} // namespace platform::kernel
