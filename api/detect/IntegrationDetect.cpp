// IntegrationDetect: the family from which vendor keys exist, then the integration and the phone
// set from where that family keeps them.

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "api/detect/IntegrationTable.h"
#include "api/detect/QlinQLDetect.h"
#include "platform/registry/Key.h"

namespace api::detect {

namespace {

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

// Each family's installation adds one level of the vendor's tree: the first product none, the
// second the vendor key, the KWX boards its "KWX" subkey with the configuration below it.
constexpr std::string_view kVendorKey = "Software\\Tessaro Labs, Inc.";
constexpr std::string_view kKwxKey = "Software\\Tessaro Labs, Inc.\\KWX";
constexpr std::string_view kConfigurationKey = "Software\\Tessaro Labs, Inc.\\KWX\\Configuration";
constexpr std::string_view kPbxTypeValue = "PBX Type";
constexpr const char* kArgumentsVariable = "QLPCARGS";

// Only whether the keys exist matters, so they are opened for reading: an open for writing is
// refused to every user outside the administrators, who would then be told they run the oldest
// family whatever is installed.
bool keyExists(std::string_view path)
{
    return Key::open(Hive::LocalMachine, path, Access::Read).ok();
}

uint32_t detectFamily()
{
    if (!keyExists(kVendorKey))
        return QL_FAMILY_QUILLAN_PC;
    if (!keyExists(kKwxKey))
        return QL_FAMILY_QUILLAN_2000;
    return QL_FAMILY_KWX;
}

void copyText(char (&field)[QL_INTEGRATION_TEXT_SIZE], std::string_view text)
{
    const size_t length = text.size() < QL_INTEGRATION_TEXT_SIZE ? text.size() : QL_INTEGRATION_TEXT_SIZE - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

struct Lookup {
    int result = QL_DETECT_NO_PBX;
    std::optional<Integration> integration;
};

// An unknown or missing "PBX Type" is reported as no PBX, although the device-interface library
// reading the same value runs the boards as a Meridian (NT_M1) integration in that case. The two
// readers therefore disagree about such an installation; this one keeps to what it can prove, so
// that an installer is never told a switch is configured when nobody chose one. A program that
// must agree with the running boards asks the device-interface library instead. Its PBX numbers
// differ from the integration numbers here as well (ATT is 1 in both, the others not).
Lookup lookupKwx()
{
    auto configuration = Key::open(Hive::LocalMachine, kConfigurationKey, Access::Read);
    if (!configuration)
        return {QL_DETECT_NO_CONFIGURATION, std::nullopt};
    auto pbxType = configuration->readString(kPbxTypeValue);
    if (!pbxType)
        return {};
    auto integration = integrationFromPbxType(*pbxType);
    if (!integration)
        return {};
    return {QL_DETECT_FOUND, integration};
}

Lookup lookupArguments()
{
    // Read at every call: the loader's switches may change between two calls of one process.
    const char* arguments = std::getenv(kArgumentsVariable);
    if (!arguments)
        return {};
    auto integration = integrationFromArguments(arguments);
    if (!integration)
        return {};
    return {QL_DETECT_FOUND, integration};
}

int detect(QL_INTEGRATION_INFO& info)
{
    info.FamilyType = detectFamily();
    copyText(info.FamilyString, familyText(info.FamilyType));

    const Lookup found = info.FamilyType == QL_FAMILY_KWX ? lookupKwx() : lookupArguments();
    if (found.integration) {
        info.IntegrationType = found.integration->integrationType;
        copyText(info.IntegrationString, found.integration->integrationText);
        info.PhoneType = found.integration->phoneType;
        copyText(info.PhoneString, found.integration->phoneText);
    }
    return found.result;
}

} // namespace

} // namespace api::detect

extern "C" int IntegrationDetect(QL_INTEGRATION_INFO* info)
{
    // A missing record leaves nothing to fill, so nothing can be reported found.
    if (!info)
        return QL_DETECT_NO_PBX;
    std::memset(info, 0, sizeof *info);
    try {
        return api::detect::detect(*info);
    } catch (...) {
        // Out of memory while reading the store: report nothing rather than half a record.
        std::memset(info, 0, sizeof *info);
        return QL_DETECT_NO_PBX;
    }
}
