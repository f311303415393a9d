/*
 * Checks which trace lines reach the debug output, and in what exact form, for given settings of
 * the provider's switch table. The fixture's tests set switches through DebugChannels(), log
 * through the trace functions and compare the captured lines as whole strings, so a change to a
 * prefix, a name or a cut length shows up here. The switch table and the first line ID are shared
 * by the whole process, which is why the fixture resets the switches around each test. The last
 * test needs no switches, since the name tables are plain lookups.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/tests/Fixture.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::testing {
namespace {

class TraceTest : public ::testing::Test {
protected:
    // Reset before as well as after, so that a test does not depend on what ran earlier in the
    // same process.
    void SetUp() override { resetTraceSwitches(); }
    void TearDown() override { resetTraceSwitches(); }

    std::vector<std::string> lines() const { return capture.texts(); }

    platform::debugout::CapturedOutput capture;
};

TEST_F(TraceTest, NothingIsWrittenOrFormattedUntilADebugRequestTurnsOutputOn)
{
    // The count belongs to the process and is not reset here, so the test compares two readings
    // instead of expecting zero.
    const uint64_t before = TraceFormatCount();
    for (int channel : {-1, 0, 5, 95})
        TraceLog(channel, "line %d", channel);
    DebugPrintTSP("TSPI_lineOpen %lX", 1);
    DiagTraceHookState(0, 1);
    DiagTraceDspEvent(0, 17, 0x35);
    EXPECT_TRUE(lines().empty());
    // With the output switch off the formatter is never entered.
    EXPECT_EQ(TraceFormatCount(), before);
}

TEST_F(TraceTest, ExtendedRequestOfZerosTurnsOutputOffPlainRequestOfZerosLeavesItOnWritingNothing)
{
    // Extended debug configuration: ModifyTSPOutput(1), then the 97 words as they are.
    DebugChannels().ModifyTSPOutput(1);
    // The 96 words are the channels and the last argument is the system word. With nothing on, the
    // master switch set just above reads 0 again.
    DebugChannels().ModifyOutput(std::vector<uint32_t>(96, 0), 0);
    EXPECT_EQ(DebugChannels().Output(), 0u);

    // Plain debug configuration: output on, each word all-or-nothing from its switch (all 0).
    DebugChannels().ModifyTSPOutput(1);
    // Index -1 is the system word, so the loop covers 97 words. The result 1 means the index was
    // accepted, not that the word is on.
    for (int channel = -1; channel < 96; ++channel)
        EXPECT_EQ(DebugChannels().ModifyChannelOutput(channel, 0), 1u);
    EXPECT_EQ(DebugChannels().Output(), 1u);
    // The master switch is on here, so these lines get past it and are held back by their own
    // words.
    TraceLog(kNoChannel, "system");
    TraceLog(3, "channel");
    DebugPrintTSP("entry");
    EXPECT_TRUE(lines().empty());
}

TEST_F(TraceTest, ChannelsAndPrefixes)
{
    DebugChannels().ModifyTSPOutput(1);
    EXPECT_EQ(DebugChannels().ModifyChannelOutput(95, 1), 1u);
    EXPECT_EQ(DebugChannels().ModifyChannelOutput(96, 1), 0u);
    EXPECT_EQ(DebugChannels().ModifyChannelOutput(-2, 1), 0u);
    // A word with every bit set includes bit 1, which general lines need.
    DebugChannels().ModifyChannelOutput(3, 0xFFFFFFFF);
    // The ID is added to the channel: 95 + 5 gives T100 and 3 + 5 gives T08, as the width of two
    // is a minimum.
    SetTraceFirstLineID(5);

    TraceLog(95, "last %d", 95);
    TraceLog(96, "never");
    TraceLog(-2, "never");
    TraceLog(3, "hello %s", "there");
    TraceLog(kNoChannel, "system off");
    EXPECT_EQ(lines(), (std::vector<std::string>{"V95T100 Quillan 2000 TSP: ENG last 95\n",
                                                 "V03T08 Quillan 2000 TSP: ENG hello there\n"}));

    capture.clear();
    DebugChannels().ModifyChannelOutput(kNoChannel, 1);
    // The table traces its own hold once the system word is on.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "V *T * Quillan 2000 TSP: ENG CDebugChannels::ModifyChannelOutput before ReleaseMutex m_MutexHandle\n",
                           "V *T * Quillan 2000 TSP: ENG CDebugChannels::ModifyChannelOutput after ReleaseMutex m_MutexHandle\n"}));
    capture.clear();
    TraceLog(kNoChannel, "system on");
    DebugPrintTSP("TSPI_lineClose %lX", 0x10);
    EXPECT_EQ(lines(), (std::vector<std::string>{"V *T * Quillan 2000 TSP: ENG system on\n",
                                                 "V +T + qltsp32: ENG TSPI_lineClose 10\n"}));
}

TEST_F(TraceTest, ALongLineIsCutToItsBuffer)
{
    DebugChannels().ModifyTSPOutput(1);
    DebugChannels().ModifyChannelOutput(0, 1);
    capture.clear();
    // The 22 characters of the application prefix count towards the 509, so 487 of the 800 x's are
    // left.
    TraceLog(0, "%s", std::string(800, 'x'));
    ASSERT_EQ(lines().size(), 1u);
    const std::string line = lines()[0];
    // "V00T00 " + at most 509 characters of the formatted line + newline.
    EXPECT_EQ(line.size(), 7u + 509u + 1u);
    EXPECT_EQ(line.rfind("V00T00 Quillan 2000 TSP: ENG xxx", 0), 0u);
    EXPECT_EQ(line.back(), '\n');
}

TEST_F(TraceTest, DiagnosticTracesFollowTheirOwnBits)
{
    DebugChannels().ModifyTSPOutput(1);
    // The word is 128 + 16 = 144. The display bit (4) is off, so the display trace below adds no
    // line.
    DebugChannels().ModifyChannelOutput(2, kTraceDsp | kTraceHookState);
    SetTraceFirstLineID(4);
    // Event 17 prints its data as a character: 0x35 is '5'.
    DiagTraceDspEvent(2, 17, 0x35);
    DiagTraceDspEvent(2, 1, 0);
    DiagTraceDspEvent(2, 40, 99);
    DiagTraceHookState(2, 0);
    DiagTraceHookState(2, 7);
    DiagTraceDisplay(2, u"not on");
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "V02T06 qltsp32: TSDI_DSP_EVENT TSDI_DTMF,Digit = 5\n",
                           "V02T06 qltsp32: TSDI_DSP_EVENT TSDI_CALLP_BUSY,-\n",
                           "V02T06 qltsp32: TSDI_DSP_EVENT Undefined TSDI tone 40,Undefined TSDI data 99\n",
                           "V02T06 qltsp32: HOOKSTATE OFFHOOK\n",
                           "V02T06 qltsp32: HOOKSTATE Invalid state\n",
                       }));
}

TEST(TraceNames, LampModesAndDspTables)
{
    // The names belong to single bits. 3 combines two of them and so falls to the invalid text.
    const std::pair<uint32_t, const char*> lamps[] = {
        {1, "DUMMY"}, {2, "OFF"},     {4, "STEADY"},        {8, "WINK"},
        {16, "FLASH"}, {32, "FLUTTER"}, {64, "BROKENFLUTTER"}, {128, "UNKNOWN"},
        {3, "Invalid flash rate 3"},
    };
    for (const auto& [mode, name] : lamps)
        EXPECT_EQ(LampModeName(mode), name) << mode;
    // 21 and 33 are the last entries of their tables; 0 and 34 lie just outside the named ranges.
    EXPECT_EQ(DspEventName(21), "TSDI_PAGER_TONE");
    EXPECT_EQ(DspEventName(0), "Undefined TSDI tone 0");
    EXPECT_EQ(DspDataName(33), "TSDI_SILENCE_OFF");
    EXPECT_EQ(DspDataName(34), "Undefined TSDI data 34");
}

} // namespace
} // namespace tsp::provider::testing
