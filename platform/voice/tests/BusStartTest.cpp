#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/registry/Key.h"
#include "platform/voice/busstart/BusStart.h"
#include "tests/support/TempRoots.h"

using namespace platform::voice;

namespace {

TEST(BusConfig, LinesAreReadByTheirFields)
{
    const auto line = parseBusLine("  32\tscqlpc.exe -a 0 -f 1\r");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->slots, 32u);
    EXPECT_EQ(line->program, "scqlpc.exe");
    EXPECT_EQ(line->arguments, (std::vector<std::string>{"-a", "0", "-f", "1"}));
    EXPECT_EQ(parseBusLine("0 idle")->arguments.size(), 0u);
    for (const char* unread : {"", "   ", "# 4 x", "32", "x2 prog", "-1 prog", "65536 prog", "99999999999999 prog"})
        EXPECT_FALSE(parseBusLine(unread).has_value()) << unread;

    const BusConfig config = parseBusConfig("# voice bus\n8 a\n\nbad\n4 b -x");
    ASSERT_EQ(config.lines.size(), 2u);
    EXPECT_EQ(config.lines[1].program, "b");
    EXPECT_EQ(config.badLines, (std::vector<size_t>{4}));
}

class BusStartTest : public ::testing::Test {
protected:
    BusStartTest()
    {
        settings.configFolder = roots.base() + "/cv";
        settings.programFolder = roots.base() + "/sdk";
        settings.libraryFolder = roots.installRoot() + "/lib";
        std::filesystem::create_directories(settings.configFolder);
        std::filesystem::create_directories(settings.programFolder);
    }
    void writeConfig(const std::string& text) const
    {
        std::ofstream(settings.configFolder + "/sctscfg") << text;
    }

    tests::support::TempRoots roots;
    BusStartSettings settings;
};

TEST_F(BusStartTest, EachLineGetsTheNextRangeOfSlots)
{
    writeConfig("24 pvxfax -x 1\n32 scqlpc.exe -a 0 -f 1\n");
    std::ofstream(settings.programFolder + "/scqlpc") << "";
    std::vector<ProgramRun> runs;
    auto outcome = startBus(settings, [&](const ProgramRun& run) {
        runs.push_back(run);
        return static_cast<int>(runs.size()) - 1;
    });
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->totalSlots, 56u);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].path, settings.programFolder + "/pvxfax");
    EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"-x", "1", "-b", "0", "-c", "24", "-e",
                                                            settings.configFolder + "/pvxfax.result"}));
    // "scqlpc.exe" is the program scqlpc; its ten arguments.
    EXPECT_EQ(runs[1].path, settings.programFolder + "/scqlpc");
    EXPECT_EQ(runs[1].arguments, (std::vector<std::string>{"-a", "0", "-f", "1", "-b", "24", "-c", "32", "-e",
                                                            settings.configFolder + "/scqlpc.exe.result"}));
    EXPECT_EQ(runs[1].libraryFolder, roots.installRoot() + "/lib");
    EXPECT_EQ(outcome->programs[1].firstSlot, 24u);
    EXPECT_EQ(outcome->programs[1].exitCode, 1);
}

TEST_F(BusStartTest, RunsTheProgramAndReadsItsResultLine)
{
    const std::string program = settings.programFolder + "/echoer";
    std::ofstream(program) << "#!/bin/sh\n"
                              "while [ $# -gt 1 ]; do [ \"$1\" = -e ] && out=$2; shift; done\n"
                              "echo \"first line\" >> \"$out\"\n"
                              "echo \"libs $LD_LIBRARY_PATH\" >> \"$out\"\n"
                              "exit 3\n";
    ::chmod(program.c_str(), 0755);
    writeConfig("4 echoer.EXE\n");
    auto outcome = startBus(settings);
    ASSERT_TRUE(outcome.ok());
    ASSERT_EQ(outcome->programs.size(), 1u);
    EXPECT_EQ(outcome->programs[0].exitCode, 3);
    EXPECT_EQ(outcome->programs[0].resultLine.rfind("libs " + settings.libraryFolder, 0), 0u)
        << outcome->programs[0].resultLine;
    EXPECT_FALSE(std::filesystem::exists(settings.configFolder + "/echoer.EXE.result"));
}

TEST_F(BusStartTest, SettingsComeFromTheSystemEnvironment)
{
    EXPECT_FALSE(readBusStartSettings().ok());
    auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kEnvironmentKey).value();
    ASSERT_TRUE(key.setString("CVCFGPATH", "/cv").ok());
    EXPECT_FALSE(readBusStartSettings().ok());
    ASSERT_TRUE(key.setString("PXNSDKDIR", "/sdk").ok());
    auto read = readBusStartSettings();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->configFolder, "/cv");
    EXPECT_EQ(read->programFolder, "/sdk");
    EXPECT_EQ(read->libraryFolder, roots.installRoot() + "/lib");
    EXPECT_EQ(startBus(*read).error(), platform::base::ErrorCode::FileNotFound);
}

} // namespace
