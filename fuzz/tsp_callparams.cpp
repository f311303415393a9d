// Any LINECALLPARAMS block an application hands to lineMakeCall and the transfer and conference
// functions: its size, offsets and content through the line's call-parameter check and through
// SendConfiguration(LINECALLPARAMS), which reads the rings, the dial parameters and the 12-byte
// device-specific part. The block is the input; TAPI guarantees it holds dwTotalSize bytes, so the
// claimed size is cut to the input's. hsk's functions are the fuzz targets' stubs.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;

namespace {

// A line with the hooks a configuration needs and nothing else.
class FuzzLine : public CLineDevice {
public:
    using CLineDevice::CLineDevice;
    int SetSwitchType(const std::u16string&, const std::u16string&) override { return 1; }
    int CreateAddresses() override { return 1; }
    void OnLineEvent(const ChannelRecord&, uint32_t) override {}
    void OnNewDisplay() override {}
    LONG GetButtonID_TSP(DWORD) override { return -1; }
    LONG GetButtonKeyCode(DWORD) override { return -1; }
    LONG GetLampID_TSP(DWORD) override { return -1; }
    const char16_t* GetFeatureCodeDescription(DWORD) override { return nullptr; }
    const char16_t* GetDefaultFeatureCode(DWORD) override { return nullptr; }
    const char16_t* GetConfigurableButtonFeature(DWORD) override { return nullptr; }
    LONG GetAvailableAppearance(LONG, LONG) override { return -1; }
    void ReleaseFailedCall(CTSPCall*) override {}
    void RefreshCallInfo(CTSPCall*) override {}
    void processSeizeAddress(CAsyncRequest*) override {}
    void processReleaseAppearance(CAsyncRequest*) override {}
    void processMWI(CAsyncRequest*) override {}
};

struct World {
    std::unique_ptr<CHardwareInstance> channels[2];
    std::unique_ptr<FuzzLine> lines[2];
    CTSPCall* call = nullptr;

    World()
    {
        // The in-memory wave devices: the line's device classes look at the device list.
        setenv("QLPC_WAVE", "fake", 1);
        const char16_t* integrations[2] = {u"Lucen74", u"NorM1"};
        for (int i = 0; i < 2; ++i) {
            tsdi_channel_info_tag record{};
            record.dwChannelIndex = static_cast<uint32_t>(i);
            std::u16string name = integrations[i];
            std::copy(name.begin(), name.end(), record.szIntegration);
            channels[i] = std::make_unique<CHardwareInstance>(record, TSDI_DSP_CORVANE);
            lines[i] = std::make_unique<FuzzLine>(channels[i].get(), u"fuzz", std::make_unique<VPhone>());
            lines[i]->Init(u"Lucent Definity G3 Series", u"7434D");
        }
        // Without a provider the configuration is the integration's default, held in memory.
        if (!lines[0]->GetConfig() || !lines[1]->GetConfig())
            abort();
        call = new CTSPCall(lines[0].get(), nullptr, 0, -1);
        lines[0]->AddCall(call);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 1)
        return 0;
    // Byte 0 chooses the line and whether a call is selected; the rest is the block.
    const uint8_t choice = data[0];
    ++data;
    --size;
    FuzzLine& line = *world.lines[choice & 1];
    if (&line == world.lines[0].get())
        line.SetSelectedCall((choice & 2) ? world.call : nullptr);

    // An aligned copy that holds at least the fixed part; the claimed size is what the input holds.
    std::vector<uint8_t> block(std::max(size, sizeof(LINECALLPARAMS)) + 16, 0);
    std::memcpy(block.data(), data, size);
    auto* params = reinterpret_cast<LINECALLPARAMS*>(block.data());
    if (params->dwTotalSize > size)
        params->dwTotalSize = static_cast<DWORD>(size);
    // The bytes past dwTotalSize must not matter: poison them.
    std::memset(block.data() + params->dwTotalSize, 0xA5, block.size() - params->dwTotalSize);

    if (line.SendConfiguration(params) != 1)
        abort();

    LINECALLPARAMS checked{};
    std::memcpy(&checked, params, std::min<size_t>(params->dwTotalSize, sizeof checked));
    const LONG result = line.CheckCallParams(checked);
    if (result == 0) {
        const LINEDEVCAPS& caps = line.GetDevCapsImage();
        if (checked.dwBearerMode & ~caps.dwBearerModes || checked.dwMediaMode & ~caps.dwMediaModes ||
            checked.dwAddressMode != LINEADDRESSMODE_ADDRESSID)
            abort();
        const LINEDIALPARAMS& d = checked.DialParams;
        if (d.dwDialPause < caps.MinDialParams.dwDialPause || d.dwDialPause > caps.MaxDialParams.dwDialPause)
            abort();
    }
    return 0;
}
