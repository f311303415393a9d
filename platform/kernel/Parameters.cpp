#include "platform/kernel/Parameters.h"

#include <cctype>

#include "platform/registry/Key.h"

namespace platform::kernel {

namespace {
constexpr std::string_view kMachineRoot = "\\registry\\machine\\";
constexpr std::string_view kParametersKey = "\\Parameters";
} // namespace

std::string machineKeyPath(std::string_view registryPath)
{
    if (registryPath.size() >= kMachineRoot.size()) {
        bool match = true;
        for (size_t i = 0; i < kMachineRoot.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(registryPath[i])) != kMachineRoot[i])
                match = false;
        if (match)
            return std::string(registryPath.substr(kMachineRoot.size()));
    }
    return std::string(registryPath);
}

uint32_t readParameterDword(std::string_view registryPath, std::string_view name)
{
    const std::string path = machineKeyPath(registryPath) + std::string(kParametersKey);
    auto key = registry::Key::open(registry::Hive::LocalMachine, path, registry::Access::Read);
    if (!key)
        return 0;
    auto value = key->readDword(name);
    return value ? *value : 0;
}

} // namespace platform::kernel
