// The entry points of the provider's test variant linked into the test program, and the test-only
// way to give that provider a phone device: no part of the product makes one.

#include <memory>
#include <string>

#include "tests/support/tsp/ProviderHarness.h"
#include "tsp/provider/TSP.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/PhoneDevice.h"

namespace tests::support {

TspiFunctions linkedTspi()
{
    TspiFunctions fn;
#define TSPI_LINKED(name, parameters) fn.name = &::name;
    TSPI_FUNCTIONS(TSPI_LINKED)
#undef TSPI_LINKED
    return fn;
}

LONG addLinkedPhone(uint32_t channelIndex)
{
    using namespace tsp::provider;
    auto* provider = dynamic_cast<CTSP*>(CTSProvider::Instance());
    if (!provider)
        return -1;
    CHardwareInstance* channel = provider->HardwareInstances().ForChannel(channelIndex);
    if (!channel)
        return -1;
    const std::string index = std::to_string(provider->GetPhoneDeviceCount());
    auto phone = std::make_unique<CPhoneDevice>(channel, u"Quillan 2000 Phone (" + NarrowToWide(index) + u")",
                                                std::make_unique<VPhone>());
    CPhoneDevice* raw = phone.get();
    provider->AddPhoneDevice(std::move(phone));
    provider->SetNumPhones(static_cast<DWORD>(provider->GetPhoneDeviceCount()));
    raw->Init(channel->PhoneName());
    return static_cast<LONG>(provider->GetPhoneDeviceIDBase() + raw->GetDeviceIndex());
}

} // namespace tests::support
