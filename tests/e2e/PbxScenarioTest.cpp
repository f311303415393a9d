// Every PBX family's scenario files (tsp/provider/pbx/<family>/tests/scenarios/*.scn), each run
// at the levels its file names: level A in this process over hsk's fake and the simulated PBX,
// level B through qlpc, hsk and tapisrv. A family adds files; nothing here names one. The program
// is built twice: over the provider's test variant (the runs of `provider generic`, and the files
// that do not parse) and over the product's line classes (`provider product`).

#include <cctype>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "sim/control/ControlServer.h"
#include "tests/e2e/DaemonRig.h"
#include "tests/support/tsp/scenario/InProcessRig.h"
#include "tests/support/tsp/scenario/Runner.h"
#include "tests/support/tsp/scenario/Scenario.h"

namespace tests::e2e {
namespace {

namespace fs = std::filesystem;
using namespace tests::support::scenario;
namespace scenario = tests::support::scenario;

std::vector<fs::path> scenarioFiles()
{
    std::vector<fs::path> out;
    const fs::path families = fs::path(QLPC_SOURCE_DIR) / "tsp" / "provider" / "pbx";
    std::error_code ec;
    for (const auto& family : fs::directory_iterator(families, ec)) {
        const fs::path folder = family.path() / "tests" / "scenarios";
        if (!fs::is_directory(folder, ec))
            continue;
        for (const auto& file : fs::directory_iterator(folder, ec))
            if (file.path().extension() == ".scn")
                out.push_back(file.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// "frame/incoming/own": the family folder, the file and the run.
std::string testName(const fs::path& file, const std::string& run)
{
    const std::string family = file.parent_path().parent_path().parent_path().filename().string();
    std::string name = family + "/" + file.stem().string();
    if (!run.empty())
        name += "/" + run;
    // ctest hands the name to --gtest_filter, where '-' starts the excluded patterns and '*', '?',
    // ':' are pattern characters: a file named "mwi-silent" would run "mwi" in its place.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '.')
            c = '_';
    return name;
}

class ScenarioRun : public ::testing::Test {
public:
    ScenarioRun(scenario::Run run, Level level, std::string folder)
        : m_run(std::move(run)), m_level(level), m_folder(std::move(folder))
    {
    }
    void TestBody() override
    {
        std::unique_ptr<Rig> rig;
        if (m_level == Level::A)
            rig = std::make_unique<InProcessRig>();
        else
            rig = std::make_unique<DaemonRig>();
        ASSERT_TRUE(rig) << "no rig for this level";
        const RunOutcome outcome = runScenario(m_run, *rig, m_folder);
        if (outcome.kind == RunOutcome::Kind::Skipped)
            GTEST_SKIP() << outcome.message;
        if (outcome.kind == RunOutcome::Kind::Failed)
            ADD_FAILURE() << outcome.message;
    }

private:
    scenario::Run m_run;
    Level m_level;
    std::string m_folder;
};

class BrokenFile : public ::testing::Test {
public:
    explicit BrokenFile(std::string message) : m_message(std::move(message)) {}
    void TestBody() override { FAIL() << m_message; }

private:
    std::string m_message;
};

struct Registrar {
    Registrar()
    {
        for (const fs::path& file : scenarioFiles()) {
            const ParsedScenario parsed = loadScenario(file.string());
            if (parsed.error && std::string(QLPC_SCENARIO_PROVIDER) == "generic") {
                const std::string message =
                    file.string() + ":" + std::to_string(parsed.error->line) + ": " + parsed.error->message;
                ::testing::RegisterTest("PbxScenarioFile", testName(file, "").c_str(), nullptr, nullptr,
                                        __FILE__, __LINE__, [message]() -> ::testing::Test* {
                                            return new BrokenFile(message);
                                        });
                continue;
            }
            if (parsed.error)
                continue;
            for (const scenario::Run& run : parsed.runs) {
                // This program links one provider at level A: the runs of the other are the other
                // program's (level B too, so that each run is registered once).
                if (run.provider != QLPC_SCENARIO_PROVIDER)
                    continue;
                const std::string folder = file.parent_path().string();
                if (run.levelA)
                    ::testing::RegisterTest("PbxScenarioA", testName(file, run.name).c_str(), nullptr, nullptr,
                                            __FILE__, __LINE__, [run, folder]() -> ::testing::Test* {
                                                return new ScenarioRun(run, Level::A, folder);
                                            });
                if (run.levelB)
                    ::testing::RegisterTest("PbxScenarioB", testName(file, run.name).c_str(), nullptr, nullptr,
                                            __FILE__, __LINE__, [run, folder]() -> ::testing::Test* {
                                                return new ScenarioRun(run, Level::B, folder);
                                            });
            }
        }
    }
};
const Registrar g_registrar;

// Level A's `pbx` lines reach the rig's machine in this process: the PBX's verbs act on it and
// read it back, no control socket is opened for them, and the verbs of the machine's own boards
// answer NotReady (the lines' sets are the rig's, read by `expect pbx`).
TEST(InProcessRigPbx, CommandsReachTheRigsMachineAndTheBoardVerbsAnswerNotReady)
{
    const ParsedScenario parsed = parseScenario("family Lucen74\nlevel A\nlines 3\n", "inline.scn");
    ASSERT_FALSE(parsed.error);
    ASSERT_EQ(parsed.runs.size(), 1u);
    InProcessRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(parsed.runs[0], QLPC_SOURCE_DIR, error)) << error;
    std::string out, errors;
    ASSERT_EQ(rig.pbx({"ring", "0", "3", "--from", "5551234"}, out, errors), 0) << errors;
    EXPECT_NE(out.find("call "), std::string::npos) << out;
    ASSERT_EQ(rig.pbx({"calls", "0", "3"}, out, errors), 0) << errors;
    EXPECT_NE(out.find("5551234"), std::string::npos) << out;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(sim::control::controlSocketPath(), ec)) << sim::control::controlSocketPath();

    const std::string notReady = platform::base::systemMessage(platform::base::ErrorCode::NotReady);
    const std::vector<std::vector<std::string>> boardVerbs = {
        {"set", "0", "3"},
        {"phone", "0", "3", "press", "5"},
        {"event", "0", "3", "0x100"},
        {"inject", "0", "3", "any", "no-answer"},
    };
    for (const auto& arguments : boardVerbs) {
        errors.clear();
        EXPECT_EQ(rig.pbx(arguments, out, errors), 1) << arguments[0];
        EXPECT_NE(errors.find("qlpcsim: " + arguments[0] + ": " + notReady), std::string::npos)
            << arguments[0] << ": " << errors;
    }
    EXPECT_EQ(rig.pbx({"nosuchverb"}, out, errors), 2);
    EXPECT_NE(errors.find("usage"), std::string::npos) << errors;
    rig.stop();
}

} // namespace
} // namespace tests::e2e
