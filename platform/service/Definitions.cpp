/*
 * Keeps the definitions of services as registry keys, one subkey per service below a common key,
 * and checks them before they are stored. createConfig validates every field, checks the caller's
 * rights and then writes the values; configFrom turns such a key back into a ServiceConfig for
 * readConfig and allConfigs. removeConfig goes through readConfig to learn the stored spelling
 * before it deletes. mayAdminister decides from the system root's directory, not from the
 * registry.
 */
#include "platform/service/Definitions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/base/Administrator.h"
#include "platform/registry/Key.h"
#include "platform/registry/Path.h"
#include "platform/service/Launcher.h"

namespace platform::service {

using base::ErrorCode;
using registry::Access;
using registry::Hive;
using registry::Key;
using registry::ValueType;

namespace {

constexpr const char* kDefaultSystemRoot = "/var/lib/qlpc";
constexpr std::string_view kImagePath = "ImagePath";
constexpr std::string_view kDependOnService = "DependOnService";
constexpr std::string_view kStart = "Start";
constexpr std::string_view kDisplayName = "DisplayName";
constexpr std::string_view kType = "Type";
constexpr std::string_view kErrorControl = "ErrorControl";
constexpr std::string_view kObjectName = "ObjectName";
constexpr std::string_view kEnvironment = "Environment";
constexpr uint32_t kErrorControlNormal = 1;

std::string keyPath(std::string_view name) { return std::string(kServicesKey) + "\\" + std::string(name); }

// A missing key means a missing service to the callers; other errors pass through unchanged.
ErrorCode asServiceError(ErrorCode code)
{
    return code == ErrorCode::FileNotFound || code == ErrorCode::PathNotFound ? ErrorCode::ServiceDoesNotExist : code;
}

// Never fails: a value that is absent or cannot be read gets a default, so a damaged definition
// still shows up with whatever is left of it.
ServiceConfig configFrom(const Key& key, std::string name)
{
    ServiceConfig config;
    config.name = std::move(name);
    // The value's type is kept as a flag, so createConfig can store the path again with the same
    // type.
    if (auto info = key.valueInfo(kImagePath))
        config.expandImagePath = info->type == ValueType::ExpandSz;
    config.imagePath = key.readString(kImagePath).valueOr("");
    config.displayName = key.readString(kDisplayName).valueOr("");
    if (config.displayName.empty())
        config.displayName = config.name;
    config.dependencies = key.readMultiString(kDependOnService).valueOr({});
    const uint32_t start = key.readDword(kStart).valueOr(static_cast<uint32_t>(StartType::Demand));
    // A number beyond the last known start type is read as Demand, so the cast never makes an
    // unknown StartType.
    config.startType = start <= kLastStartType ? static_cast<StartType>(start) : StartType::Demand;
    config.type = key.readDword(kType).valueOr(serviceType::OwnProcess);
    config.account = key.readString(kObjectName).valueOr("");
    config.environment = key.readMultiString(kEnvironment).valueOr({});
    return config;
}

std::string systemRoot()
{
    const char* root = std::getenv("QLPC_SYSROOT");
    // A variable that is set but empty counts as unset.
    return root && *root ? root : kDefaultSystemRoot;
}

} // namespace

base::Status validateName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxServiceNameLength)
        return base::fail(ErrorCode::InvalidName);
    for (char c : name) {
        // The name becomes one component of a key path, so separators are refused. The cast keeps
        // bytes from 0x80 up, as in UTF-8 text, from comparing as negative and being taken for
        // control characters.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < ' ')
            return base::fail(ErrorCode::InvalidName);
    }
    return {};
}

// Checks only the form, not whether the user or group exists. An empty account is valid.
base::Status validateAccount(std::string_view account)
{
    if (account.empty())
        return {};
    const size_t colon = account.find(':');
    const std::string_view user = account.substr(0, colon);
    // Without a colon a harmless "-" takes the group's place and passes the check. "svc:" leaves
    // an empty group and fails, and "a:b:c" fails because its group "b:c" contains a colon.
    const std::string_view group = colon == std::string_view::npos ? std::string_view("-") : account.substr(colon + 1);
    auto plain = [](std::string_view part) {
        if (part.empty() || part.size() > kMaxServiceNameLength)
            return false;
        for (char c : part)
            if (c == ':' || c == '/' || c == '\\' || static_cast<unsigned char>(c) <= ' ')
                return false;
        return true;
    };
    return plain(user) && plain(group) ? base::Status() : base::fail(ErrorCode::InvalidServiceAccount);
}

// Each entry must be NAME=value, with a name of ASCII letters, digits and underscores that does
// not begin with a digit. The value may be empty or contain further equals signs.
base::Status validateEnvironment(const std::vector<std::string>& environment)
{
    std::vector<std::string_view> names;
    for (const std::string& entry : environment) {
        const size_t equals = entry.find('=');
        const std::string_view name = std::string_view(entry).substr(0, equals);
        bool plain = equals != std::string::npos && !name.empty() && !(name[0] >= '0' && name[0] <= '9');
        for (char c : name)
            plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
        // Also refused are a zero byte, the two variable names reserved here and a repeated name:
        // after "A=1", "A=2" fails. Case counts, so "Path" and "PATH" are two names.
        if (!plain || entry.find('\0') != std::string::npos || name == kServiceNameVariable || name == kStatusFdVariable
            || std::find(names.begin(), names.end(), name) != names.end())
            return base::fail(ErrorCode::InvalidParameter);
        names.push_back(name);
    }
    return {};
}

base::Result<ServiceConfig> readConfig(std::string_view name)
{
    if (base::Status valid = validateName(name); !valid)
        return base::fail(valid.error());
    auto services = Key::open(Hive::LocalMachine, kServicesKey, Access::Read);
    if (!services)
        return base::fail(asServiceError(services.error()));
    // The key's own spelling of the name, whatever case the caller used.
    auto names = services->subKeyNames();
    if (!names)
        return base::fail(names.error());
    // Both sides are folded before comparing, and the result carries the stored name, not the
    // caller's.
    const std::string folded = registry::foldName(name);
    for (const std::string& stored : *names) {
        if (registry::foldName(stored) != folded)
            continue;
        auto key = services->openSubKey(stored, Access::Read);
        if (!key)
            return base::fail(asServiceError(key.error()));
        return configFrom(*key, stored);
    }
    return base::fail(ErrorCode::ServiceDoesNotExist);
}

base::Status createConfig(const ServiceConfig& config)
{
    if (base::Status valid = validateName(config.name); !valid)
        return valid;
    for (const std::string& dependency : config.dependencies) {
        if (base::Status valid = validateName(dependency); !valid)
            return valid;
    }
    if (base::Status valid = validateAccount(config.account); !valid)
        return valid;
    if (base::Status valid = validateEnvironment(config.environment); !valid)
        return valid;
    // Every check of the fields comes before this one, and both come before the first change to
    // the registry.
    if (!mayAdminister())
        return base::fail(ErrorCode::AccessDenied);
    registry::Disposition disposition {};
    auto key = Key::create(Hive::LocalMachine, keyPath(config.name), Access::All, &disposition);
    if (!key)
        return base::fail(key.error());
    // create also opens a key that is already there, so only the disposition tells the cases
    // apart. Returning here leaves the existing definition unwritten and out of reach of the
    // clean-up below.
    if (disposition == registry::Disposition::OpenedExistingKey)
        return base::fail(ErrorCode::ServiceExists);
    // Stops at the first write that fails and keeps its error, which is returned after the
    // clean-up.
    auto written = [&]() -> base::Status {
        if (auto s = key->setDword(kType, config.type); !s)
            return s;
        if (auto s = key->setDword(kStart, static_cast<uint32_t>(config.startType)); !s)
            return s;
        if (auto s = key->setDword(kErrorControl, kErrorControlNormal); !s)
            return s;
        if (auto s = key->setString(kImagePath, config.imagePath,
                                    config.expandImagePath ? ValueType::ExpandSz : ValueType::Sz);
            !s)
            return s;
        // Empty optional fields are left out altogether. On reading, a missing display name
        // becomes the service's name and the others come back empty.
        if (!config.displayName.empty()) {
            if (auto s = key->setString(kDisplayName, config.displayName); !s)
                return s;
        }
        if (!config.account.empty()) {
            if (auto s = key->setString(kObjectName, config.account); !s)
                return s;
        }
        if (!config.environment.empty()) {
            if (auto s = key->setMultiString(kEnvironment, config.environment); !s)
                return s;
        }
        if (!config.dependencies.empty())
            return key->setMultiString(kDependOnService, config.dependencies);
        return {};
    }();
    if (!written) {
        // No half-made definition stays behind.
        if (auto services = Key::open(Hive::LocalMachine, kServicesKey, Access::All))
            (void)services->deleteTree(config.name);
    }
    return written;
}

base::Status removeConfig(std::string_view name)
{
    // An unknown service is reported from here, before the services key is opened with full
    // access.
    auto config = readConfig(name);
    if (!config)
        return base::fail(config.error());
    auto services = Key::open(Hive::LocalMachine, kServicesKey, Access::All);
    if (!services)
        return base::fail(services.error());
    return services->deleteTree(config->name);
}

base::Result<std::vector<ServiceConfig>> allConfigs()
{
    std::vector<ServiceConfig> configs;
    auto services = Key::open(Hive::LocalMachine, kServicesKey, Access::Read);
    if (!services) {
        // No services key yet simply means no services, so the list is empty and not an error.
        if (asServiceError(services.error()) == ErrorCode::ServiceDoesNotExist)
            return configs;
        return base::fail(services.error());
    }
    auto names = services->subKeyNames();
    if (!names)
        return base::fail(names.error());
    for (const std::string& name : *names) {
        // Subkeys with an unusable name are passed over, as are those that cannot be opened, so
        // one bad entry does not hide the rest.
        if (!validateName(name))
            continue;
        if (auto key = services->openSubKey(name, Access::Read))
            configs.push_back(configFrom(*key, name));
    }
    return configs;
}

bool mayAdminister()
{
    // The one rule (root, the system root's owner or group) once the system root exists; before
    // that, whoever may create it is setting the system up.
    if (base::systemRootOwner(systemRoot()))
        return base::isAdministrator(base::processIdentity(), systemRoot());
    // Climbs to the nearest path that exists. If /var/lib/qlpc and /var/lib are missing but /var
    // is there, /var is the one tested.
    std::string probe = systemRoot();
    struct stat info {};
    while (stat(probe.c_str(), &info) != 0) {
        // Only a missing path lets the climb go on; any other failure, such as a directory that
        // may not be searched, means no.
        if (errno != ENOENT)
            return false;
        const size_t slash = probe.find_last_of('/');
        if (slash == std::string::npos)
            return false;
        std::string up = slash == 0 ? "/" : probe.substr(0, slash);
        // The parent of "/" is "/" again, so without this test the loop would never end.
        if (up == probe)
            return false;
        probe = up;
    }
    // Making an entry in a directory takes both write and search permission. AT_EACCESS asks for
    // the effective ids, where the default would be the real ones.
    return S_ISDIR(info.st_mode) && faccessat(AT_FDCWD, probe.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace platform::service
