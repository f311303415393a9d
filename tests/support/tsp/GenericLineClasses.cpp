// The line classes of the provider's test variant (libQLTSP32Generic.so and the unit tests that
// link the provider's code): the Lucent names give a test set line, so the provider is driven end
// to end without a PBX class. Every other name makes no line.

#include <memory>

#include "tsp/provider/LineClasses.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/LineDevice.h"

namespace tsp::provider {

namespace {

// A set with one call appearance and no keys of its own: what the provider's tests need of a
// line (open, close, caps, device classes, configuration) without a PBX's key and lamp layout.
class TestSetLine : public CLineDevice {
public:
    using CLineDevice::CLineDevice;

    int SetSwitchType(const std::u16string&, const std::u16string&) override { return 1; }
    int CreateAddresses() override
    {
        auto address = std::make_unique<CAddress>();
        address->Init(this, GetStation());
        AddAddress(std::move(address));
        return 1;
    }
    void OnLineEvent(const ChannelRecord&, uint32_t) override {}
    void OnNewDisplay() override {}
    LONG GetButtonID_TSP(DWORD) override { return -1; }
    LONG GetButtonKeyCode(DWORD) override { return -1; }
    LONG GetLampID_TSP(DWORD) override { return -1; }
    const char16_t* GetFeatureCodeDescription(DWORD) override { return nullptr; }
    const char16_t* GetDefaultFeatureCode(DWORD) override { return nullptr; }
    const char16_t* GetConfigurableButtonFeature(DWORD) override { return nullptr; }
    LONG GetAvailableAppearance(LONG, LONG) override { return -1; }
    void ReleaseFailedCall(CTSPCall*) override { requestOnHook(); }
    void RefreshCallInfo(CTSPCall*) override {}
    void processSeizeAddress(CAsyncRequest*) override {}
    void processReleaseAppearance(CAsyncRequest*) override {}
    void processMWI(CAsyncRequest*) override {}
};

std::unique_ptr<CLineDevice> makeTestSetLine(CHardwareInstance* channel, std::u16string name,
                                             std::unique_ptr<VPhone> phone)
{
    return std::make_unique<TestSetLine>(channel, std::move(name), std::move(phone));
}

constexpr LineClassEntry kLineClasses[] = {
    {u"Lucen74", "GenericSetLine", makeTestSetLine},
    {u"Lucen84", "GenericSetLine", makeTestSetLine},
};

} // namespace

std::span<const LineClassEntry> LineClassTable()
{
    return kLineClasses;
}

} // namespace tsp::provider
