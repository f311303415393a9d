#pragma once

// The DSP layer of the loaded library: kind 2 serves the signal-detection pipe of each channel;
// kind 1 binds the voice-board software, keeps the voice boards and gives each channel its voice
// device.

#include <functional>
#include <memory>

#include "tsp/tsdi/CorvaneDSP.h"
#include "tsp/tsdi/Dsp.h"
#include "tsp/tsdi/NativeApi.h"
#include "tsp/tsdi/Trace.h"
#include "tsp/tsdi/VoiceBinding.h"

namespace tsp::tsdi {

class SystemDsp final : public DspSystem {
public:
    // `trace` gives the module's trace (its line base names the pipes); `native` is the line
    // channels' side of the voice-bus routes.
    SystemDsp(std::function<Trace&()> trace, std::shared_ptr<NativeApi> native,
              std::shared_ptr<VoiceBinding> binding = std::make_shared<VoiceBinding>());

    Binding bind() override;
    void unbind() override;
    bool initialize(uint16_t channels) override;
    bool shutdown() override;

    DspFactory factory();

private:
    const std::function<Trace&()> m_trace;
    const std::shared_ptr<NativeApi> m_native;
    const std::shared_ptr<VoiceBinding> m_binding;
    const std::shared_ptr<CorvaneBoards> m_boards;
};

} // namespace tsp::tsdi
