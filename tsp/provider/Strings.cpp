// The provider's string resources: the registry names and default texts its classes load by
// number.

#include "tsp/provider/framework/Helpers.h"

namespace tsp::provider {

std::string LoadStringResource(uint32_t id)
{
    switch (id) {
    case IDS_REGISTRY_BASE: return "Software\\Tessaro Labs, Inc.\\Telephony\\Provider";
    case IDS_LINE_DEVICE: return "LineDevice";
    case IDS_LINE_NAME: return "LineName";
    case IDS_DEFAULT_STATION: return "100";
    case IDS_KEYPAD: return "Keypad";
    case IDS_PHONE_DEVICE: return "PhoneDevice";
    case IDS_DEVICE_CONFIGURATION: return "DeviceConfiguration";
    case IDS_COMPANY_VERSION: return "Company/Version";
    case IDS_PHONE_NAME: return "PhoneName";
    default: return {};
    }
}

} // namespace tsp::provider
