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

SystemDsp::SystemDsp(std::function<Trace&()> trace, std::shared_ptr<NativeApi> native,
                     std::shared_ptr<VoiceBinding> binding)
    : m_trace(std::move(trace)), m_native(std::move(native)), m_binding(std::move(binding)),
      m_boards(std::make_shared<CorvaneBoards>(m_binding))
{
}

// The multithreaded libraries, without the version test or the event library's parameter.
constexpr uint32_t kBindFlags = 1;

DspSystem::Binding SystemDsp::bind()
{
    (void)m_binding->kq_libinit(kBindFlags);
    (void)m_binding->pv_libinit(kBindFlags);
    if (!m_binding->eventsBound())
        return Binding::NoEventLibrary;
    if (!m_binding->voiceBound())
        return Binding::NoVoiceLibrary;
    return Binding::Bound;
}

void SystemDsp::unbind()
{
    m_binding->kq_libuninit();
    m_binding->pv_libuninit();
}

bool SystemDsp::initialize(uint16_t channels)
{
    Trace& t = m_trace();
    return m_boards->Initialize(channels, [&t](const std::string& text) { t.line(Trace::kModule, "%s", text); });
}

bool SystemDsp::shutdown()
{
    Trace& t = m_trace();
    return m_boards->Shutdown([&t](const std::string& text) { t.line(Trace::kModule, "%s", text); });
}

DspFactory SystemDsp::factory()
{
    auto trace = m_trace;
    auto native = m_native;
    auto binding = m_binding;
    auto boards = m_boards;
    return [trace, native, binding, boards](uint32_t kind, uint16_t channel, uint16_t integration,
                                            DSP::SendPipe sendPipe) -> std::unique_ptr<DSP> {
        Trace& t = trace();
        auto line = [&t, channel](const std::string& text) { t.line(channel, "%s", text); };
        if (kind == TSDI_DSP_NORTEL) {
            NortelDSP::Hooks hooks{line};
            return std::make_unique<NortelDSP>(channel, t.lineBase() + channel, std::move(sendPipe), std::move(hooks),
                                               signalDetectionGroup());
        }
        if (kind != TSDI_DSP_CORVANE)
            return nullptr;
        CorvaneDSP::Context context;
        context.channel = channel;
        context.integration = integration;
        context.voice = binding;
        context.boards = boards;
        context.native = native;
        context.trace = line;
        return std::make_unique<CorvaneDSP>(std::move(context), std::move(sendPipe));
    };
}

} // namespace tsp::tsdi
