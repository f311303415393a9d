#pragma once

// Level B: the driver service `qlpc` in a temporary system root with board 0 a KWX board of the
// family's PBX type, configured and booted with the voice software running, and `tapisrv` with
// the provider list (the test provider first, the provider's test variant second: line base 2);
// the lines opened by this process's TAPI client as owner for interactive voice. `pbx` lines run
// qlpcsim's commands over the service's control socket; traces come from the debug-output reader.
// Real time throughout.

#include <memory>

#include "tests/support/tsp/scenario/Rig.h"

namespace tests::e2e {

class DaemonRig final : public support::scenario::Rig {
public:
    DaemonRig();
    ~DaemonRig() override;

    support::scenario::Level level() const override { return support::scenario::Level::B; }
    bool start(const support::scenario::Run& run, const std::string& scenarioFolder, std::string& error) override;
    void stop() override;
    int pbx(const std::vector<std::string>& arguments, std::string& output, std::string& errors) override;
    void pump(uint32_t ms) override;
    std::vector<support::scenario::TapiEvent> tapiEvents() override;
    std::vector<std::string> traces() override;
    std::optional<std::map<std::string, std::string>> callInfo(uint64_t call) override;
    std::optional<std::map<std::string, std::string>> lineStatus(uint32_t line) override;
    std::optional<support::scenario::TapiAnswer> request(const std::string& function,
                                                          const std::vector<std::string>& arguments,
                                                          const std::vector<uint64_t>& calls, uint32_t line,
                                                          std::string& error) override;
    bool stationText(const std::vector<std::string>& station, std::string& text, std::string& error) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tests::e2e
