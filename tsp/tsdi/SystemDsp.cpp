#include "tsp/tsdi/SystemDsp.h"

#include <grp.h>

#include <vector>

#include "api/productlog/ProductLog.h"
#include "platform/registry/Key.h"
#include "tsp/tsdi/NortelDSP.h"

namespace tsp::tsdi {

namespace {

constexpr std::string_view kSignalDetectionGroupValue = "SignalDetectionGroup";

// The group of the outside signal-detection process's account, as configured; none configured
// leaves the pipe to this process's own group.
NortelDSP::PipeGroup signalDetectionGroup()
{
    NortelDSP::PipeGroup group;
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, api::productlog::kConfigurationKey);
    if (!key.ok())
        return group;
    auto name = key->readString(kSignalDetectionGroupValue);
    if (!name.ok() || name->empty())
        return group;
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(name->c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        group.gid = found->gr_gid;
    else
        group.unknownName = *name;
    return group;
}

} // namespace

DspFactory systemDspFactory(std::function<Trace&()> trace)
{
    return [trace](uint32_t kind, uint16_t channel, DSP::SendPipe sendPipe) -> std::unique_ptr<DSP> {
        if (kind != TSDI_DSP_NORTEL)
            return nullptr;
        Trace& t = trace();
        NortelDSP::Hooks hooks{[&t, channel](const std::string& text) { t.line(channel, "%s", text); }};
        return std::make_unique<NortelDSP>(channel, t.lineBase() + channel, std::move(sendPipe), std::move(hooks),
                                           signalDetectionGroup());
    };
}

} // namespace tsp::tsdi
