#pragma once

// Level A: the provider's test variant linked into the test over FakeTsdi in its PBX mode
// (PbxTsdi), driven through ProviderHarness as tapisrv drives it (line base 5). Its channels are
// board 0's ports 0-15 of the simulated PBX (stations 4000-4015), held by a machine without
// boards; `pbx` lines run qlpcsim's commands over that machine's control socket in the run's
// temporary roots. TAPI requests run on a worker of the rig, as tapisrv's pool runs them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/tsp/scenario/Rig.h"

namespace tests::support::scenario {

class InProcessRig final : public Rig {
public:
    InProcessRig();
    ~InProcessRig() override;

    Level level() const override { return Level::A; }
    bool start(const Run& run, const std::string& scenarioFolder, std::string& error) override;
    void stop() override;
    int pbx(const std::vector<std::string>& arguments, std::string& output, std::string& errors) override;
    void pump(uint32_t ms) override;
    std::vector<TapiEvent> tapiEvents() override;
    std::vector<std::string> traces() override;
    std::vector<TsdiRequest> tsdiRequests() override;
    std::optional<std::map<std::string, std::string>> callInfo(uint64_t call) override;
    std::optional<std::map<std::string, std::string>> lineStatus(uint32_t line) override;
    std::optional<TapiAnswer> request(const std::string& function, const std::vector<std::string>& arguments,
                                      const std::vector<uint64_t>& calls, uint32_t line, std::string& error) override;
    bool tsdiFault(const std::vector<std::string>& words, std::string& error) override;
    bool stationText(const std::vector<std::string>& station, std::string& text, std::string& error) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The 8-bit message-waiting record of lineDevSpecific (120 bytes): request 0x00080001, the state,
// the extension at 24 (at most 31 characters).
constexpr uint32_t kMwiRequest = 0x00080001;
constexpr size_t kMwiNarrowSize = 120;
constexpr size_t kMwiExtensionOffset = 24;
constexpr size_t kMwiNarrowChars = 31;
std::vector<uint8_t> mwiRecord(const std::string& extension, bool on);

// Where a run's rule file goes under the install root for a family ("" when it reads none): the
// ROLM line reads its switch variant's file, and the rigs' channels report the 8000 series.
std::string rulesPathFor(const std::string& family, const std::string& model);
// The rule file a family ships (in its folder of the source tree, the scenario folder's
// grandparent, or that folder's rules/, under the name it is installed by); "" when it ships none.
std::string shippedRulesFor(const std::string& scenarioFolder, const std::string& family, const std::string& model);

} // namespace tests::support::scenario
