#include "tools/load/BoardFacade.h"

#include <chrono>
#include <thread>

#include "platform/pipe/SingleInstance.h"

namespace tools::load {

namespace {

// A whole load of one board (flash, logic and application) takes seconds; a loader that waits
// longer than this for another one is told so rather than held without end.
constexpr auto kHoldWait = std::chrono::seconds(120);
constexpr auto kHoldRetry = std::chrono::milliseconds(50);

class KwxBoardFacade final : public BoardFacade {
public:
    uint32_t getNumDevices() override { return KWXIF_GetNumDevices(); }
    uint32_t getUniqueIdentifier(uint32_t logicalId) override { return KWXIF_GetUniqueIdentifier(logicalId); }
    uint32_t getNumChannels(uint32_t serial) override { return KWXIF_GetNumChannels(serial); }
    uint32_t getProductId(uint32_t serial, uint32_t* kind) override { return KWXIF_GetProductId(serial, kind); }
    uint32_t getDeviceIndex(uint32_t serial) override { return KWXIF_GetDeviceIndex(serial); }

    uint32_t configGetSystem(KWX_SystemConfig* config) override { return KWX_ConfigGetSystem(config); }
    uint32_t configGetDevId(uint32_t serial) override { return KWX_ConfigGetDevId(serial); }
    uint32_t configGetDevCfg(uint32_t logicalId, KWX_DevConfig* config) override
    {
        return KWX_ConfigGetDevCfg(logicalId, config);
    }
    uint32_t configGetDevStatus(uint32_t logicalId, KWX_DevStatus* status) override
    {
        return KWX_ConfigGetDevStatus(logicalId, status);
    }

    uint32_t getStartupResults(uint32_t serial, uint32_t* passed, uint32_t* code, uint32_t* data) override
    {
        return KWXIF_GetStartupResults(serial, passed, code, data);
    }
    uint32_t getStatus(uint32_t serial, uint32_t* state, uint32_t* substate) override
    {
        return KWXIF_GetStatus(serial, state, substate);
    }
    uint32_t reset(uint32_t serial, uint32_t mode, uint32_t* code, uint32_t* data) override
    {
        return KWXIF_Reset(serial, mode, code, data);
    }
    std::shared_ptr<void> holdBoard(uint32_t serial) override
    {
        // One lock per board under the run root, freed by the kernel however its holder ends.
        const std::string name = "qlpcload-" + serialText(serial);
        const auto deadline = std::chrono::steady_clock::now() + kHoldWait;
        for (;;) {
            auto held = platform::pipe::SingleInstance::acquire(name);
            if (held)
                return std::make_shared<platform::pipe::SingleInstance>(std::move(*held));
            if (held.error() != platform::base::ErrorCode::AlreadyExists || std::chrono::steady_clock::now() > deadline)
                return nullptr;
            std::this_thread::sleep_for(kHoldRetry);
        }
    }
    uint32_t writeBootCode(uint32_t serial, const std::string& file) override
    {
        return KWXIF_WriteBootCode(serial, file.c_str());
    }
    uint32_t loadFpgas(uint32_t serial, const std::string& file, uint32_t* answer) override
    {
        return KWXIF_LoadFpgas(serial, file.c_str(), answer);
    }
    uint32_t runApplication(uint32_t serial, const std::string& file, uint32_t parameter) override
    {
        return KWXIF_RunApplication(serial, file.c_str(), parameter);
    }
    uint32_t sendCommandV(uint32_t serial, uint32_t command, void* data, uint32_t* length, uint32_t timeoutMs,
                          uint32_t* status) override
    {
        return KWXIF_SendCommandV(serial, command, data, length, timeoutMs, status);
    }

    void reportEvent(int kind, uint32_t eventId, const std::string& text) override
    {
        // The text is already formatted: hand it over as an argument, never as a format.
        (void)KWXIF_ReportEvent(kind, eventId, "%s", text.c_str());
    }
    std::string serialText(uint32_t serial) override
    {
        const char* text = KWX_SerialNumberToString(serial);
        return text ? std::string(text) : std::string();
    }
};

} // namespace

std::unique_ptr<BoardFacade> kwxBoardFacade()
{
    return std::make_unique<KwxBoardFacade>();
}

} // namespace tools::load
