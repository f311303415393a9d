#include "tsp/provider/TSP.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/base/Format.h"
#include "platform/base/Utf.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/LineClasses.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"
#include "tsp/vorka/Vorka.h"

namespace tsp::provider {

namespace base = platform::base;

// --- The library's one provider object -------------------------------------------------------

namespace {

struct ProviderModule {
    std::once_flag initOnce;
    CTSP provider;
};

// Holds the module until the library unloads. What the provider's destructor uses (the trace
// switch table) is built before the holder, so it is still there when the holder goes.
struct ModuleHolder {
    ModuleHolder() { (void)DebugChannels(); }
    std::mutex lock;
    std::unique_ptr<ProviderModule> module;
};

ModuleHolder& Holder()
{
    static ModuleHolder holder;
    return holder;
}

} // namespace

CTSP& TheProvider()
{
    ModuleHolder& holder = Holder();
    ProviderModule* module = nullptr;
    {
        std::lock_guard lock(holder.lock);
        if (!holder.module)
            holder.module = std::make_unique<ProviderModule>();
        module = holder.module.get();
    }
    std::call_once(module->initOnce, [module] { module->provider.InitInstance(); });
    return module->provider;
}

void ResetProviderForTests()
{
    ModuleHolder& holder = Holder();
    std::lock_guard lock(holder.lock);
    holder.module.reset();
}

// --- CTSP ------------------------------------------------------------------------------------

CTSP::CTSP() : CTSProvider(kProviderName, TSPI_VERSION, 1, true)
{
    SetUIDllName(kUIDllName);
}

CTSP::~CTSP()
{
    // Unloaded without providerShutdown: the lines go before the channels they use, then the
    // channels are closed and the device interface stopped.
    if (GetLineDeviceCount() > 0 || m_hardware.size() > 0 || !m_systemStopped) {
        CloseChannels();
        CTSProvider::DeleteDevices();
        m_hardware.DeleteHardwareInstances();
    }
}

bool CTSP::InitInstance()
{
    TraceLog(kNoChannel, "CTSP::InitInstance");
    SetRegistryKeyPath(LoadStringResource(IDS_REGISTRY_BASE));
    m_numHardwareInstances = GetNumHardwareInstances();
    TraceLog(kNoChannel, "CTSP::InitInstance - instances: %ld", m_numHardwareInstances);
    SetNumLines(m_numHardwareInstances);
    SetNumPhones(0);
    return true;
}

uint16_t CTSP::GetNumHardwareInstances()
{
    const uint16_t count = m_hardware.GetNumHardwareInstances();
    m_systemStopped = false;
    return count;
}

uint32_t CTSP::CreateHardwareInstances()
{
    return m_hardware.CreateHardwareInstances();
}

void CTSP::DeleteHardwareInstances()
{
    m_hardware.DeleteHardwareInstances();
    m_systemStopped = true;
}

void CTSP::CloseChannels()
{
    // A channel's thread calls into its line until the channel is closed: lines left open by TAPI
    // lose their channels before the lines are deleted.
    for (size_t i = 0; i < m_hardware.size(); ++i)
        m_hardware.At(i)->ForceClose();
}

CLineDevice* CTSP::GetLine(size_t index) const
{
    return static_cast<CLineDevice*>(static_cast<CTSPLineDevice*>(GetLineDevice(index)));
}

int CTSP::InitializeDevices()
{
    std::lock_guard lock(m_providerMutex);
    TraceLog(kNoChannel, "CTSP::InitializeDevices");
    if (m_initCount++ != 0) {
        TraceLog(kNoChannel, "Already Initialized");
        return 1;
    }
    // The channels were given back with the device interface at the last 1-to-0 step.
    if (m_systemStopped) {
        m_numHardwareInstances = GetNumHardwareInstances();
        SetNumLines(m_numHardwareInstances);
    }
    (void)TSDI_SetLineBaseID(GetLineDeviceIDBase());
    SetTraceFirstLineID(GetLineDeviceIDBase());

    const char* root = std::getenv("QLPCPATH");
    m_installRoot = root && *root ? root : kDefaultInstallRoot;

    CTSProvider::InitializeDevices();
    if (CreateHardwareInstances() == 0)
        return 1;
    CreateLineDevices();
    return 1;
}

void CTSP::CreateLineDevices()
{
    bool mitelRulesRead = false;
    for (uint32_t index = 0; index < m_hardware.ChannelCount(); ++index) {
        CHardwareInstance* channel = m_hardware.ForChannel(index);
        if (!channel)
            continue;
        const std::u16string name = base::formatText(u"Quillan 2000 (%X)", channel->ChannelID() & 0xFFFF);
        TraceLog(kNoChannel, "Create Line Device: |%s| |%s| |%s| |%s|", name, channel->SwitchName(),
                 channel->PhoneName(), channel->IntegrationName());
        const LineClassEntry* entry = FindLineClass(channel->IntegrationName());
        // The Mitel display rules serve every line of the provider: read once, at the first Mitel
        // channel made (its class may still be missing from the table).
        if (!mitelRulesRead && channel->IntegrationName() == kMitelIntegration) {
            mitelRulesRead = true;
            const std::string path = m_installRoot + kMitelRuleFile;
            const int16_t status = VORKA_read_config(path.c_str(), kMitelRuleChannel);
            TraceLog(kNoChannel, "VORKA_read_config returns 0x%lx", static_cast<int32_t>(status));
        }
        if (!entry || !entry->factory) {
            TraceLog(kNoChannel, "No line class for |%s|", channel->IntegrationName());
            continue;
        }
        std::unique_ptr<CLineDevice> line = entry->factory(channel, name, std::make_unique<VPhone>());
        if (!line)
            continue;
        line->SetPermanentLineID(channel->ChannelID() + kPermanentLineIDBase);
        CLineDevice* raw = line.get();
        AddLineDevice(std::move(line));
        raw->SetSwitchType(channel->SwitchName(), channel->PhoneName());
        raw->Init(channel->SwitchName(), channel->PhoneName());
        // LINEDEVCAPS SwitchInfo: the switch of the channel's PBX.
        if (raw->GetSwitchInfo().empty())
            raw->SetSwitchInfo(channel->SwitchName());
    }
}

void CTSP::DeleteDevices()
{
    std::lock_guard lock(m_providerMutex);
    TraceLog(kNoChannel, "Enter CTSP::DeleteDevices");
    // A shutdown without an initialisation leaves the count at 0.
    if (m_initCount == 0)
        return;
    if (--m_initCount != 0)
        return;
    TraceLog(kNoChannel, "Deleting TSP objects.");
    CloseChannels();
    CTSProvider::DeleteDevices();
    DeleteHardwareInstances();
}

LONG CTSP::TSP_providerConfig(HWND owner, DWORD permanentProviderID)
{
    std::lock_guard lock(m_providerMutex);
    TraceLog(kNoChannel, "TSP_providerConfig NumLines: %ld", GetNumLines());
    if (GetNumLines() != 1)
        return 0;
    SetPermanentProviderID(permanentProviderID);
    InitializeDevices();
    if (CTSPDevice* line = GetLineDevice(0))
        (void)static_cast<CTSPLineDevice*>(line)->TSP_lineConfigDialog(owner, nullptr);
    DeleteDevices();
    return 0;
}

} // namespace tsp::provider
