#pragma once

// Level A: the provider's test variant linked into the test over FakeTsdi in its PBX mode
// (PbxTsdi), driven through ProviderHarness as tapisrv drives it (line base 5). Its channels are
// board 0's ports 0-15 of the simulated PBX (stations 4000-4015), held by a machine without
// boards; `pbx` lines run qlpcsim's commands through a client of that machine's control server
// in this process (no socket). The verbs of the machine's own boards (`set`, `phone`, `event`,
// `inject`) answer NotReady there: the lines' sets are the rig's (`expect pbx` reads them). TAPI
// requests run on a worker of the rig, as tapisrv's pool runs them.
//
// Time is a test clock: every wait, sleep and timer of the provider, the PBX's reactions (its
// time line is PbxTsdi's agenda) and the DSP cues run on it. pump() moves it on in steps of 10 ms,
// each once the rig has settled: nothing due on PbxTsdi's agenda, every packet written read, and
// every channel thread, the provider's global thread and the worker (while a request runs) in a
// timed wait. The provider starts, opens and stops on the worker too, so a wait there lets the
// clock move.

#include <cstddef>
#include <cstdint>
#include <functional>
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
    int64_t nowMs() override;
    uint32_t pollMs() const override { return kStepMs; }

    static constexpr uint32_t kStepMs = 10;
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
    // Runs `job` on the worker, moving the clock on while it waits on it.
    void onWorker(const std::function<void()>& job);
    // Waits (in real time, bounded) until the rig has settled; false when it did not.
    bool settle();
    void step();
    std::optional<TapiAnswer> requestNow(const std::string& function, const std::vector<std::string>& arguments,
                                         const std::vector<uint64_t>& calls, std::string& error);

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
// ROLM line reads its switch variant's file (the 8000 series' when the run names no variant).
std::string rulesPathFor(const std::string& family, const std::string& model, int variant = -1);
// The rule file a family ships (in its folder of the source tree, the scenario folder's
// grandparent, or that folder's rules/, under the name it is installed by); "" when it ships none.
std::string shippedRulesFor(const std::string& scenarioFolder, const std::string& family, const std::string& model,
                            int variant = -1);

// The ROLM switch variant of a run: the Rolm model the board reports (1-3: switch 1-3, variant
// 0-2; 0 for none, the switch unknown) and the switch name its channels carry (none: the family's).
constexpr uint16_t kRolmModelNone = 0;
inline uint16_t rolmModelOf(int variant)
{
    return variant >= 0 && variant <= 2 ? static_cast<uint16_t>(variant + 1) : kRolmModelNone;
}
const char16_t* rolmSwitchName(int variant);

} // namespace tests::support::scenario
