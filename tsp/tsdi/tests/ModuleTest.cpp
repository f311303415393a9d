/*
 * Drives the module's exports against a scripted native API and checks three things together: the
 * return code, the native calls that were or were not made, and the exact trace text. SystemStart
 * and TraceLines are aliases of one fixture, so their tests differ in theme and not in set-up. A
 * test scripts `api`, starts the system, starts a channel if it needs one, and then calls exports.
 * Trace checks need tracing switched on first, and a capture cleared just before the call makes
 * the expected lines exact.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/base/DosDevices.h"
#include "tsp/tsdi/tests/HskFixture.h"

using namespace tsp::tsdi;
using namespace tsp::tsdi::testing;

using SystemStart = HskFixture;

TEST_F(SystemStart, ReportsTheChannelsAndTheDspKind)
{
    uint32_t dsp = 0;
    // The 24 comes from the scripted board's default channelCount.
    EXPECT_EQ(startSystem(&dsp), 24);
    EXPECT_EQ(dsp, uint32_t{TSDI_DSP_CORVANE});
    // The reset is counted in sysResets but not put in the call log, so the switch query for board
    // 0 is the first logged call.
    EXPECT_EQ(api->calls().front(), "ql_get_switch_info 0");

    tsdi_channel_info_tag info;
    // The 0xAA fill makes the zero check on the reserved bytes meaningful: they can be zero
    // afterwards only if GetChanInfo wrote them.
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(module->GetChanInfo(3, &info), 0u);
    EXPECT_EQ(info.dwChannelIndex, 3u);
    EXPECT_EQ(info.dwChannelID, 3u);
    for (uint8_t byte : info.reserved)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(info.szIntegration[0], u'L');
}

TEST_F(SystemStart, WithScbus1DefinedTheDspIsTheOutsideProcess)
{
    // The device has to exist before startSystem, because the DSP kind is reported by the start
    // itself. Without this definition the same start reports TSDI_DSP_CORVANE, as the test above
    // shows.
    ASSERT_TRUE(platform::base::defineDosDevice("SCBUS1", "\\Device\\Scbus1").ok());
    uint32_t dsp = 0;
    startSystem(&dsp);
    EXPECT_EQ(dsp, uint32_t{TSDI_DSP_NORTEL});
}

TEST_F(SystemStart, ASecondStartIsRefusedAndChangesNothing)
{
    startSystem();
    // Had the second start read the board again, the count would turn from 24 to 8. The 99 in
    // `count` shows in the same way that a refused start leaves the caller's count alone.
    api->channelCount = 8;
    api->switchInfo = {7, 0xFFFF, 301};
    uint16_t count = 99;
    uint32_t dsp = 99;
    traceEverything();
    EXPECT_EQ(module->StartSystem(&count, &dsp), 1u);
    EXPECT_EQ(count, 99);
    // One reset in total means the refusal comes before the board is touched; a second reset would
    // disturb the running channels.
    EXPECT_EQ(api->sysResets.load(), 1);
    EXPECT_EQ(module->channelCount(), 24);
    EXPECT_TRUE(traced("V *T * Hsk:     ENG TSDI_StartSystem() system already started"));
}

TEST_F(SystemStart, StartStopStartAndEachStopReleasesOnce)
{
    startSystem();
    // Channel 0 is left running on purpose, so that StopSystem has a started channel to deal with.
    // The later StartChannel(0) succeeds only if that stop dropped it.
    EXPECT_EQ(module->StartChannel(0), 0u);
    EXPECT_EQ(module->StopSystem(), 0u);
    EXPECT_EQ(api->sysReleases.load(), 1);
    // Stopping a stopped system is a success (0), not an error, but it must not reach
    // ql_sys_release again.
    EXPECT_EQ(module->StopSystem(), 0u);
    EXPECT_EQ(api->sysReleases.load(), 1) << "a second stop releases nothing";
    EXPECT_EQ(startSystem(), 24);
    EXPECT_EQ(module->StartChannel(0), 0u) << "the channel of the first run is gone";
    EXPECT_EQ(module->StopSystem(), 0u);
    EXPECT_EQ(api->sysReleases.load(), 2);
}

TEST_F(SystemStart, AFailureAfterTheResetGivesTheNativeSystemBackOnce)
{
    traceEverything();
    // The reset succeeds and the next native call fails, which is the point where the start
    // already owns the native system. The scripted error text is "error" plus the result number,
    // hence "error 104" in the trace.
    api->failures["ql_get_switch_info"] = QL_BD_FAIL;
    uint16_t count = 0;
    uint32_t dsp = 0;
    EXPECT_EQ(module->StartSystem(&count, &dsp), 1u);
    // No StopSystem has run yet, so this one release was made by the failing start. The stop
    // further down then finds nothing to give back and the count stays at 1.
    EXPECT_EQ(api->sysReleases.load(), 1);
    EXPECT_TRUE(traced("CHANNEL::Initialize() ql_get_switch_info() failure: error 104"));
    EXPECT_TRUE(traced("TSDI_StartSystem() CHANNEL::Initialize() failure"));
    EXPECT_FALSE(module->started());
    EXPECT_EQ(module->StopSystem(), 0u);
    EXPECT_EQ(api->sysReleases.load(), 1);

    api->failures.clear();
    // Here each native call succeeds and the value itself is refused: switch 8 is not a known
    // integration. The reset had worked, so this failure also releases, taking the count from 1 to
    // 2.
    api->switchInfo = {8, 0xFFFF, 51};
    EXPECT_EQ(module->StartSystem(&count, &dsp), 1u);
    EXPECT_EQ(api->sysReleases.load(), 2);
    EXPECT_TRUE(traced("CHANNEL::Initialize() unrecognized integration: 8"));

    // With the reset itself failing there is nothing to hand back, so neither the failed start nor
    // the stop after it may raise the count above 2.
    api->failures["ql_sys_reset"] = QL_NO_DRVR;
    EXPECT_EQ(module->StartSystem(&count, &dsp), 1u);
    EXPECT_EQ(module->channelCount(), 0);
    EXPECT_EQ(module->StopSystem(), 0u);
    EXPECT_EQ(api->sysReleases.load(), 2) << "a reset that failed is not released";
}

TEST_F(SystemStart, NullArgumentsAreRefused)
{
    traceEverything();
    uint16_t count = 0;
    uint32_t dsp = 0;
    EXPECT_EQ(module->StartSystem(nullptr, &dsp), 1u);
    EXPECT_EQ(module->StartSystem(&count, nullptr), 1u);
    // Both pointers are checked before the native reset, so a bad call has no side effect to undo.
    EXPECT_EQ(api->sysResets.load(), 0);
    EXPECT_TRUE(traced("TSDI_StartSystem() pNumOfChannels is NULL"));
    EXPECT_TRUE(traced("TSDI_StartSystem() lpdwDSP is NULL"));
    // Both starts were refused, so the system is still down and the line base cannot be set.
    EXPECT_EQ(module->SetLineBaseID(5), 1u);
    EXPECT_TRUE(traced("TSDI_SetLineBaseID() system not started"));
}

// Every per-channel export: the common frame.
TEST_F(HskFixture, CommonFrameOfThePerChannelExports)
{
    uint32_t slot = 0;
    uint32_t value = 0;
    char buffer[200];
    tsdi_tone_info_tag tone{};
    tsdi_beep_info_tag beep{};
    struct Export {
        const char* name;
        std::function<uint32_t(uint32_t)> call;
    };
    // Each entry leaves the channel as the one open argument and fixes the rest, so the same table
    // can be run in each system state. The lambdas capture the locals above by reference and must
    // not outlive this test.
    const std::vector<Export> exports = {
        {"TSDI_BlockEvents", [&](uint32_t c) { return module->BlockEvents(c, 0); }},
        {"TSDI_PressButton", [&](uint32_t c) { return module->PressButton(c, 1); }},
        {"TSDI_PressSoftKeyButton", [&](uint32_t c) { return module->PressSoftKeyButton(c, 1, 1); }},
        {"TSDI_SetHookState", [&](uint32_t c) { return module->SetHookState(c, 0); }},
        {"TSDI_Query", [&](uint32_t c) { return module->Query(c, 1, nullptr); }},
        {"TSDI_Dial", [&](uint32_t c) { return module->Dial(c, "1"); }},
        {"TSDI_GetDisplay", [&](uint32_t c) { return module->GetDisplay(c, buffer, sizeof buffer); }},
        {"TSDI_SetMessageWaiting", [&](uint32_t c) { return module->SetMessageWaiting(c, 1, u"1", 1); }},
        {"TSDI_ConfigTimeslot", [&](uint32_t c) { return module->ConfigTimeslot(c, 5, &slot); }},
        {"TSDI_SetParm", [&](uint32_t c) { return module->SetParm(c, 2, &value); }},
        {"TSDI_DSPDial", [&](uint32_t c) { return module->DSPDial(c, nullptr); }},
        {"TSDI_DSPCpDetectEnable", [&](uint32_t c) { return module->DSPCpDetectEnable(c, 0, 0); }},
        {"TSDI_DSPSetTone", [&](uint32_t c) { return module->DSPSetTone(c, 1, &tone); }},
        {"TSDI_DSPSetBeep", [&](uint32_t c) { return module->DSPSetBeep(c, &beep); }},
        {"TSDI_DSPGenerateTone", [&](uint32_t c) { return module->DSPGenerateTone(c, 1, 1); }},
        {"TSDI_DSPGenerateBeep", [&](uint32_t c) { return module->DSPGenerateBeep(c, 0); }},
    };
    traceEverything();
    for (const Export& e : exports)
        EXPECT_EQ(e.call(0), 1u) << e.name << " before the system start";

    startSystem();
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        // Clearing per export keeps a line left by an earlier call from satisfying the check.
        capture->clear();
        // With 24 channels the valid numbers are 0 to 23, so 24 is the first one out of range.
        // Channel 2 is in range but was not started, which gives a different message.
        EXPECT_EQ(e.call(24), 1u);
        EXPECT_TRUE(traced(std::string(e.name) + "() invalid channel: 24"));
        EXPECT_EQ(e.call(2), 1u);
        EXPECT_TRUE(traced(std::string(e.name) + "() channel: 2 failure: channel not started"));
    }
    module->StopSystem();
    for (const Export& e : exports) {
        capture->clear();
        EXPECT_EQ(e.call(2), 1u);
        // Channel 2 is not started now either, yet the text names the system: that check takes
        // precedence over the channel's own state.
        EXPECT_TRUE(traced(std::string(e.name) + "() channel: 2 failure: system not started")) << e.name;
    }
}

TEST_F(HskFixture, NullArgumentsByName)
{
    startSystem();
    // The channel must be running, or the per-channel exports would fail with "channel not
    // started" before looking at their pointers.
    ASSERT_EQ(module->StartChannel(0), 0u);
    traceEverything();
    struct Case {
        const char* text;
        std::function<uint32_t()> call;
    };
    const std::vector<Case> cases = {
        {"TSDI_GetChanInfo() pchan_info is NULL", [&] { return module->GetChanInfo(0, nullptr); }},
        {"TSDI_Dial() pDialStr is NULL", [&] { return module->Dial(0, nullptr); }},
        {"TSDI_GetDisplay() buffer is NULL", [&] { return module->GetDisplay(0, nullptr, 50); }},
        {"TSDI_SetMessageWaiting() ext is NULL", [&] { return module->SetMessageWaiting(0, 1, nullptr, 1); }},
        {"TSDI_ConfigTimeslot() dwTimeSlot is NULL", [&] { return module->ConfigTimeslot(0, 1, nullptr); }},
        {"TSDI_SetParm() dwValue is NULL", [&] { return module->SetParm(0, 2, nullptr); }},
        {"TSDI_DSPSetTone() pToneInfo is NULL", [&] { return module->DSPSetTone(0, 1, nullptr); }},
        {"TSDI_DSPSetBeep() pBeepInfo is NULL", [&] { return module->DSPSetBeep(0, nullptr); }},
        {"TSDI_SetDebugState() values is NULL", [&] { return module->SetDebugState(nullptr, 1); }},
        {"TSDI_SetDebugStateEx() masks is NULL", [&] { return module->SetDebugStateEx(nullptr, 1); }},
    };
    // Starting the system and the channel made native calls of its own. Dropping them here lets
    // the emptiness check below speak for the refused calls alone.
    api->clearCalls();
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 1u) << c.text;
        EXPECT_TRUE(traced(c.text)) << c.text;
    }
    EXPECT_TRUE(api->calls().empty()) << "no native call for a refused argument";
    EXPECT_EQ(module->DSPDial(0, nullptr), 0u) << "a null string cancels the DSP's digits";
    EXPECT_THAT(dspLog->all(), ::testing::Contains("dial NULL"));
}

using TraceLines = HskFixture;

TEST_F(TraceLines, OutputOffWritesNothingWhateverTheMasks)
{
    traceEverything();
    // Output is turned off after traceEverything, so the masks are in place and just the output
    // switch holds the lines back.
    module->trace().switches().ModifyTSPOutput(0);
    startSystem();
    ASSERT_EQ(module->StartChannel(0), 0u);
    module->Dial(0, "123");
    module->StopSystem();
    EXPECT_TRUE(lines().empty());

    // Every word 0 through the one-by-one form turns output off too.
    std::array<int32_t, 96> zeros{};
    EXPECT_EQ(module->SetDebugState(zeros.data(), 0), 0u);
    EXPECT_EQ(module->trace().switches().Output(), 0u);
}

TEST_F(TraceLines, PrefixesRequestLinesAndTheLastChannel)
{
    // With 120 channels both 95 and 96 are valid channel numbers, so the silence of 96 at the end
    // comes from the trace switches and not from the range check.
    api->channelCount = 120;
    startSystem();
    // The second number in the prefix is line base plus channel: 10 + 3 gives T13 for channel 3,
    // and 10 + 95 gives T105 for channel 95.
    ASSERT_EQ(module->SetLineBaseID(10), 0u);
    ASSERT_EQ(module->StartChannel(3), 0u);

    traceEverything(1);
    capture->clear();
    module->DSPGenerateBeep(3, 7);
    EXPECT_THAT(lines(), ::testing::ElementsAre("V03T13 Hsk:     ENG TSDI_DSPGenerateBeep() channel: 3 dwDuration: 0x7\n"));

    // Mask 1 gave the "ENG" entry line with raw arguments; mask 64 replaces it with the request
    // line that spells out the values by name.
    traceEverything(64);
    capture->clear();
    module->DSPGenerateBeep(3, 7);
    module->DSPGenerateTone(3, 1, 15);
    // Two bits are set in each argument and the line joins four names. Both arguments zero reads
    // as a cancel, and bits without a name fall back to the raw hexadecimal values.
    module->DSPCpDetectEnable(3, 0x10002, 0x5);
    module->DSPCpDetectEnable(3, 0, 0);
    module->DSPCpDetectEnable(3, 0x20000, 0x10);
    // The slot number is printed for the SET request and left out for the UNSET one, although both
    // calls pass the pointer.
    uint32_t slot = 9;
    module->ConfigTimeslot(3, TSDI_SET_XMIT, &slot);
    module->ConfigTimeslot(3, TSDI_UNSET_RCV, &slot);
    module->SetMessageWaiting(3, 2, u"4001", 1);
    module->DSPDial(3, "12#");
    EXPECT_THAT(lines(), ::testing::ElementsAre("V03T13 Hsk:     TSDI_DSPGenerateBeep 7\n",
        "V03T13 Hsk:     TSDI_DSPGenerateTone TSDI_DTMF_TYPE,TSDI_DTMF_S\n",
        "V03T13 Hsk:     TSDI_DSPCpDetectEnable TSDI_DTMF_TONE_ENABLE|TSDI_SILENCE_ENABLE|TSDI_BUSY_TONE_ENABLE|"
        "TSDI_DIAL_TONE_3_ENABLE\n",
        "V03T13 Hsk:     TSDI_DSPCpDetectEnable TSDI_CANCEL_DETECTION\n",
        "V03T13 Hsk:     TSDI_DSPCpDetectEnable Undefined TSDI request for dwFrequencies=20000, dwTones=10\n",
        "V03T13 Hsk:     TSDI_CONFIGTIMESLOT TSDI_SET_XMIT, TS=9\n",
        "V03T13 Hsk:     TSDI_CONFIGTIMESLOT TSDI_UNSET_RCV\n",
        "V03T13 Hsk:     TSDI_SetMessageWaiting TSDI_MWI_ON, Ext=4001\n",
        "V03T13 Hsk:     TSDI_DSPDial 12#\n"));

    // Index 95 can be switched; 96 and above are never on.
    traceEverything();
    capture->clear();
    module->PressButton(95, 1);
    module->PressButton(96, 1);
    EXPECT_THAT(lines(), ::testing::ElementsAre(
        "V95T105 Hsk:     ENG TSDI_PressButton() channel: 95 failure: channel not started\n"));
}

TEST_F(TraceLines, ALongDialStringGivesOneLineCutAt512)
{
    startSystem();
    ASSERT_EQ(module->StartChannel(0), 0u);
    traceEverything();
    capture->clear();
    // 600 digits exceed both limits at once: the trace line is cut to 512 characters with its
    // newline included, and the dial itself is refused with 1.
    const std::string digits(600, '5');
    EXPECT_EQ(module->Dial(0, digits.c_str()), 1u);
    std::vector<std::string> dialLines;
    for (const auto& line : lines())
        if (line.find("TSDI_Dial()") != std::string::npos)
            dialLines.push_back(line);
    ASSERT_EQ(dialLines.size(), 1u);
    EXPECT_EQ(dialLines[0].size(), 512u);
    EXPECT_EQ(dialLines[0].back(), '\n');
    EXPECT_TRUE(traced("CHANNEL::dial() channel: 0 dial string length > MAX_DIALSTRING_LEN"));
}

TEST_F(TraceLines, SetDebugStateOneByOneTracesTheHolds)
{
    std::array<int32_t, 96> values{};
    values[4] = 1;
    EXPECT_EQ(module->SetDebugState(values.data(), 1), 0u);
    EXPECT_EQ(module->trace().switches().Output(), 1u);
    EXPECT_EQ(module->trace().switches().OutputOnChannel(4, 1), 1u);
    EXPECT_TRUE(lines().empty()) << "output comes on only after the last word";

    // Output is on by now, so this repeat traces its own switch changes: 97 groups of four lines,
    // 388 in all, which is one group more than the 96 words.
    EXPECT_EQ(module->SetDebugState(values.data(), 1), 0u);
    const auto written = lines();
    ASSERT_EQ(written.size(), 97u * 4);
    EXPECT_EQ(written.front(), "V *T * Hsk:     ENG CDebugChannels::ModifyChannelOutput before WaitForSingleObject m_MutexHandle\n");
}
