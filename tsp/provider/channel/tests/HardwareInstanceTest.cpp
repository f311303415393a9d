#include <chrono>
#include <thread>

#include "tsp/provider/channel/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

using tests::support::tsdiPacket;

// Lets the open channels' threads run one idle pass of the test clock: they (and GlobalThread)
// are in their timed waits, the clock moves 200 ms, and they are back in them.
void idlePass(tests::support::TestClockScope& clock, size_t channels = 1)
{
    const size_t sleepers = channels + 1;
    ASSERT_TRUE(clock->waitForSleepers(sleepers));
    clock->advanceMs(channel::kIdlePassMs);
    ASSERT_TRUE(clock->waitForSleepers(sleepers));
}

TEST_F(ChannelTest, ASecondOpenOnlyCountsAndTheLastCloseStops)
{
    CHardwareInstance& channel = openChannel(1);
    EXPECT_EQ(channel.OpenDeviceInterface(), 1);
    EXPECT_EQ(channel.OpenCount(), 2);
    EXPECT_EQ(fake().count("TSDI_StartChannel"), 1u);
    EXPECT_EQ(fake().calls("TSDI_BlockEvents")[0].args, std::vector<uint32_t>{0});
    channel.CloseDeviceInterface();
    EXPECT_EQ(fake().count("TSDI_StopChannel"), 0u);
    EXPECT_TRUE(channel.IsOpen());
    channel.CloseDeviceInterface();
    EXPECT_EQ(fake().count("TSDI_StopChannel"), 1u);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(CHardwareInstance::LiveSessions(), 0u);
    // Opened again, it works again.
    EXPECT_EQ(channel.OpenDeviceInterface(), 1);
    ASSERT_TRUE(fake().inject(1, tsdiPacket(TSDI_CC_EVENT, TSDI_RINGER_ENABLE)));
    EXPECT_TRUE(line().waitFor("callControlEvent", 1));
}

TEST_F(ChannelTest, AStartFailureOrAMissingPipeFailsTheOpen)
{
    set = std::make_unique<CHardwareInstanceSet>();
    ASSERT_EQ(set->GetNumHardwareInstances(), 4);
    ASSERT_EQ(set->CreateHardwareInstances(), 4u);
    fake().setResult("TSDI_StartChannel", TSDI_FAILURE);
    EXPECT_EQ(set->At(0)->OpenDeviceInterface(), 0);
    EXPECT_TRUE(logged("TSDI_StartChannel channel 0 failure"));
    EXPECT_FALSE(set->At(0)->IsOpen());

    // Started, but hsk made no pipe: the open fails and gives the channel back.
    fake().setResult("TSDI_StartChannel", TSDI_SUCCESS);
    fake().setMakePipes(false);
    EXPECT_EQ(set->At(1)->OpenDeviceInterface(), 0);
    EXPECT_TRUE(logged("CHardwareInstance::OpenDeviceInterface CreateFile 1 channel 1 error ("));
    EXPECT_EQ(fake().count("TSDI_StopChannel"), 1u);
    EXPECT_FALSE(set->At(1)->IsOpen());
    EXPECT_EQ(CHardwareInstance::LiveSessions(), 0u);
}

TEST_F(ChannelTest, DspDigitStringsOfMoreThan32AreRefused)
{
    CHardwareInstance& channel = openChannel();
    EXPECT_EQ(channel.SendAsyncGenerateDigits(std::string(33, '5'), 0), 0);
    EXPECT_TRUE(logged("CHardwareInstance::SendAsyncGenerateDigits() channel: 0 Buffer too big"));
    EXPECT_EQ(channel.SendAsyncGenerateDigits(std::string(32, '7'), 0), 1);
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPDial", 1));
    EXPECT_EQ(fake().calls("TSDI_DSPDial")[0].text, std::string(32, '7'));
    EXPECT_TRUE(eventually([&] { return channel.DspDialInProgress(); }));
    EXPECT_TRUE(channel.RequestInProgress());
}

TEST_F(ChannelTest, ASyncPacketWaitsForTheHookStateOfAPendingOnHook)
{
    CHardwareInstance& channel = openChannel();
    // As the line's on-hook request: the mark, then the hook change.
    channel.SetRequestInProgress(true);
    ASSERT_EQ(TSDI_SetHookState(0, TSDI_ONHOOK), TSDI_SUCCESS);
    ASSERT_EQ(channel.SendSetParm(10, 7), 1);
    idlePass(clock);
    idlePass(clock);
    EXPECT_EQ(fake().count("TSDI_SetParm"), 0u);

    ASSERT_EQ(fake().deliverAnswers(0), 1u);
    ASSERT_TRUE(fake().waitForCalls("TSDI_SetParm", 1));
    EXPECT_EQ(fake().calls("TSDI_SetParm")[0].args, (std::vector<uint32_t>{10, 7}));
    const auto hook = line().calls("callControlEvent");
    ASSERT_EQ(hook.size(), 1u);
    EXPECT_EQ(hook[0].record[0], static_cast<uint32_t>(TSDI_HOOKSTATE));
    EXPECT_EQ(hook[0].record[1], 1u);
    EXPECT_EQ(hook[0].count, 1u);
}

// The new string cancels the running one and starts once the cancelled dial reports, with its
// own timings set right before it.
TEST_F(ChannelTest, ANewDtmfStringCancelsTheRunningOneAndStartsAfterItsCompletion)
{
    CHardwareInstance& channel = openChannel();
    ASSERT_EQ(channel.SendAsyncGenerateDigits("123", 0, DigitTimings{10, 5}), 1);
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPDial", 1));
    ASSERT_EQ(channel.SendAsyncGenerateDigits("456", 0, DigitTimings{7, 3}), 1);
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPDial", 2));
    EXPECT_EQ(fake().calls("TSDI_DSPDial")[1].args, std::vector<uint32_t>{0}); // the cancel
    idlePass(clock);
    EXPECT_EQ(fake().count("TSDI_DSPDial"), 2u);

    fake().setAnswers(false);
    ASSERT_EQ(fake().deliverAnswers(0), 2u);
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPDial", 3));
    const auto calls = fake().calls();
    ASSERT_GE(calls.size(), 3u);
    size_t dial = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].name == "TSDI_DSPDial" && calls[i].text == "456")
            dial = i;
    ASSERT_LT(dial, calls.size());
    ASSERT_GE(dial, 2u);
    EXPECT_EQ(calls[dial - 2].name, "TSDI_SetParm");
    EXPECT_EQ(calls[dial - 2].args, (std::vector<uint32_t>{channel::kParmDigitDuration, 7}));
    EXPECT_EQ(calls[dial - 1].name, "TSDI_SetParm");
    EXPECT_EQ(calls[dial - 1].args, (std::vector<uint32_t>{channel::kParmDialSpeed, 3}));
}

TEST_F(ChannelTest, BeepsStopARunningBeepAndQueueBehindIt)
{
    CHardwareInstance& channel = openChannel();
    ASSERT_EQ(channel.SendAsyncGenerateBeep(50), 1);
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPGenerateBeep", 1));
    ASSERT_EQ(channel.SendAsyncGenerateBeep(80), 1);
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPGenerateBeep", 2));
    EXPECT_EQ(fake().calls("TSDI_DSPGenerateBeep")[1].args, std::vector<uint32_t>{0});
    fake().setAnswers(false);
    ASSERT_EQ(fake().deliverAnswers(0), 2u);
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPGenerateBeep", 3));
    EXPECT_EQ(fake().calls("TSDI_DSPGenerateBeep")[2].args, std::vector<uint32_t>{80});
}

TEST_F(ChannelTest, UnchangedMasksQueueNothing)
{
    CHardwareInstance& channel = openChannel();
    line().frequencyMask = 3;
    line().toneMask = 0x30;
    ASSERT_EQ(channel.SendSetToneMonitoring(), 1);
    ASSERT_TRUE(line().waitFor("callProgDetectEnable", 1));
    ASSERT_EQ(channel.SendSetToneMonitoring(), 1);
    line().toneMask = 0x10;
    ASSERT_EQ(channel.SendSetToneMonitoring(), 1);
    ASSERT_TRUE(line().waitFor("callProgDetectEnable", 2));
    idlePass(clock);
    const auto sent = line().calls("callProgDetectEnable");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].record[1], 0x30u);
    EXPECT_EQ(sent[1].record[1], 0x10u);
}

TEST_F(ChannelTest, ANortelChannelTicksWithCode275OnEachIdlePassOthersDoNot)
{
    fake().setIntegration(2, u"NorM1");
    openChannel(0);
    CHardwareInstance& nortel = openChannel(2);
    ASSERT_TRUE(nortel.IsNortelM1());
    for (int pass = 0; pass < 50 && line(1).count("onLineEvent") < 2; ++pass)
        idlePass(clock, 2);
    ASSERT_TRUE(line(1).waitFor("onLineEvent", 2));
    for (const auto& event : line(1).calls("onLineEvent")) {
        EXPECT_EQ(event.record[0], channel::kNortelTickCode);
        EXPECT_EQ(event.count, 0u);
    }
    EXPECT_EQ(line(0).count("onLineEvent"), 0u);
    EXPECT_GE(line(0).count("periodicWork"), 2u);

    // A board event on the Nortel line reaches the line through the sync queue.
    ASSERT_TRUE(fake().inject(2, tsdiPacket(TSDI_CC_EVENT, TSDI_DISPLAY_TEXT, {1, 2})));
    ASSERT_TRUE(line(1).waitFor("callControlEvent", 1));
    ASSERT_TRUE(line(1).waitFor("onLineEvent", 3));
    EXPECT_EQ(line(1).calls("onLineEvent")[2].record, (ChannelRecord{TSDI_DISPLAY_TEXT, 1, 2, 0, 0, 0, 0}));
}

TEST_F(ChannelTest, IdlePassesLeaveALineWithNothingDueAloneButEventsAndWakesStillReachIt)
{
    fake().setIntegration(2, u"NorM1");
    CHardwareInstance& channel = openChannel(0);
    openChannel(2);
    line(0).workDue = false;
    line(1).workDue = false;
    for (int pass = 0; pass < 50 && line(1).count("onLineEvent") < 2; ++pass)
        idlePass(clock, 2);
    // The Nortel tick comes with every pass all the same; neither line's periodic work runs.
    ASSERT_TRUE(line(1).waitFor("onLineEvent", 2));
    EXPECT_EQ(line(0).count("periodicWork"), 0u);
    EXPECT_EQ(line(1).count("periodicWork"), 0u);

    // A board event and a wake are followed by the periodic work whatever the line says.
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_RINGER_ENABLE)));
    ASSERT_TRUE(line(0).waitFor("periodicWork", 1));
    channel.WakePeriodicWork();
    ASSERT_TRUE(line(0).waitFor("periodicWork", 2));
    line(0).workDue = true;
    idlePass(clock, 2);
    ASSERT_TRUE(line(0).waitFor("periodicWork", 3));
}

// On the real clock a channel whose line has nothing due waits on its events alone (no idle
// pass wakes it); what gives the line work from another thread takes it out of that wait.
TEST_F(ChannelTest, OnTheRealClockALineWithNothingDueWaitsUntilItsWorkResumesThePasses)
{
    const auto testClock = platform::base::installClock(nullptr);
    CHardwareInstance& channel = openChannel(0);
    line(0).workDue = false;
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_RINGER_ENABLE)));
    ASSERT_TRUE(line(0).waitFor("periodicWork", 1));
    channel.WakePeriodicWork();
    ASSERT_TRUE(line(0).waitFor("periodicWork", 2));

    line(0).workDue = true;
    channel.ResumeIdlePasses();
    ASSERT_TRUE(line(0).waitFor("periodicWork", 4));

    // A line attached while the thread waits on its events is asked at once.
    line(0).workDue = false;
    tests::support::RecordingLineSide other(&channel);
    channel.SetLineSide(&other);
    ASSERT_TRUE(other.waitFor("periodicWork", 2));
    channel.SetLineSide(&line(0));

    // The kill event is among the events: the close is at once.
    line(0).workDue = false;
    channel.CloseDeviceInterface();
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_FALSE(logged("CHardwareInstance::CloseDeviceInterface 1 WaitForSingleObject()"));
    set.reset();
    EXPECT_EQ(CHardwareInstance::LiveSessions(), 0u);
    platform::base::installClock(testClock);
}

// On the real clock a NorM1 channel never waits on its events alone: its line's tick (code 275)
// is due every 200 ms whatever the line has to do, while the channel beside it sleeps.
TEST_F(ChannelTest, OnTheRealClockANortelChannelWithNothingDueStillTicksEvery200Ms)
{
    const auto testClock = platform::base::installClock(nullptr);
    fake().setIntegration(2, u"NorM1");
    openChannel(0, false);
    CHardwareInstance& nortel = openChannel(2, false);
    ASSERT_TRUE(nortel.IsNortelM1());
    ASSERT_TRUE(line(1).waitFor("onLineEvent", 3));
    for (const auto& event : line(1).calls("onLineEvent")) {
        EXPECT_EQ(event.record[0], channel::kNortelTickCode);
        EXPECT_EQ(event.count, 0u);
    }
    EXPECT_EQ(line(0).count("onLineEvent"), 0u);
    set.reset();
    platform::base::installClock(testClock);
}

TEST_F(ChannelTest, ALampDuringTheSelectedCallsMessageWaitingNeverReachesTheLine)
{
    openChannel();
    line().mwiInProgress = true;
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_LAMP_RAW, {5, 1})));
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_RINGER_ENABLE)));
    ASSERT_TRUE(line().waitFor("onLineEvent", 1));
    const auto events = line().calls("onLineEvent");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record[0], static_cast<uint32_t>(TSDI_RINGER_ENABLE));
    EXPECT_TRUE(logged("TSDI_LAMP_RAW - OnLineEvent skip due to MWI in progress"));
    EXPECT_EQ(line().count("callControlEvent"), 2u);
}

// What comes for a line in its open (the answers to the lamp queries the open makes, a ROLM set's
// channel information among them) reaches the line once it is open, in order, before anything
// later; for a line that is not open, nor in its open, it goes no further than the call-control
// handler; and an open that fails drops what was kept.
TEST_F(ChannelTest, EventsForALineInItsOpenReachItOnceItIsOpen)
{
    const ChannelRecord lamp{TSDI_LAMP_RAW, 2, 0x4A, 0, 0, 0, 0};
    const ChannelRecord info{TSDI_CHAN_INFO, 0x01, 0x02, 0x02, 0, 0, 0};
    const ChannelRecord status{TSDI_CALL_STATUS, 1, 0, 0, 0, 0, 0};
    const auto records = [](const tests::support::RecordingLineSide& side) {
        std::vector<ChannelRecord> out;
        for (const auto& call : side.calls("onLineEvent"))
            out.push_back(call.record);
        return out;
    };

    // Not open, not opening: dropped. Then in its open: kept, and handed over, before the event
    // that finds the line open.
    CHardwareInstance& channel = openChannel(0);
    line(0).open = false;
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_RINGER_ENABLE)));
    // The channel asks whether the line is in its open before it asks whether it is open.
    ASSERT_TRUE(line(0).waitFor("isOpen", 1));
    line(0).opening = true;
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_LAMP_RAW, {2, 0x4A})));
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_CHAN_INFO, {0x01, 0x02, 0x02})));
    ASSERT_TRUE(line(0).waitFor("callControlEvent", 3));
    line(0).block();
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_CALL_STATUS, {1})));
    ASSERT_TRUE(line(0).waitBlocked());
    line(0).open = true;
    line(0).opening = false;
    line(0).release();
    channel.LineOpenEnded();
    ASSERT_TRUE(line(0).waitFor("onLineEvent", 3));
    EXPECT_EQ(records(line(0)), (std::vector<ChannelRecord>{lamp, info, status}));

    // The open ends with nothing more from the board: the end of the open hands them over.
    CHardwareInstance& second = openChannel(1);
    line(1).open = false;
    line(1).opening = true;
    ASSERT_TRUE(fake().inject(1, tsdiPacket(TSDI_CC_EVENT, TSDI_CHAN_INFO, {0x01, 0x02, 0x02})));
    // The second look comes from the thread's next round, with the record kept.
    ASSERT_TRUE(line(1).waitFor("isOpen", 2));
    line(1).open = true;
    line(1).opening = false;
    second.LineOpenEnded();
    ASSERT_TRUE(line(1).waitFor("onLineEvent", 1));
    EXPECT_EQ(records(line(1)), (std::vector<ChannelRecord>{info}));

    // An open that fails: what was kept is dropped.
    CHardwareInstance& third = openChannel(2);
    line(2).open = false;
    line(2).opening = true;
    ASSERT_TRUE(fake().inject(2, tsdiPacket(TSDI_CC_EVENT, TSDI_LAMP_RAW, {2, 0x4A})));
    ASSERT_TRUE(line(2).waitFor("isOpen", 2));
    line(2).opening = false;
    third.LineOpenEnded();
    ASSERT_TRUE(line(2).waitFor("isOpen", 3));
    line(2).block();
    ASSERT_TRUE(fake().inject(2, tsdiPacket(TSDI_CC_EVENT, TSDI_CALL_STATUS, {1})));
    ASSERT_TRUE(line(2).waitBlocked());
    line(2).open = true;
    line(2).release();
    ASSERT_TRUE(line(2).waitFor("onLineEvent", 1));
    EXPECT_EQ(records(line(2)), (std::vector<ChannelRecord>{status}));
}

TEST_F(ChannelTest, SendersOnAClosedChannelReturnZero)
{
    set = std::make_unique<CHardwareInstanceSet>();
    ASSERT_EQ(set->GetNumHardwareInstances(), 4);
    ASSERT_EQ(set->CreateHardwareInstances(), 4u);
    CHardwareInstance& channel = *set->At(3);
    EXPECT_EQ(channel.SendSetToneMonitoring(), 0);
    EXPECT_EQ(channel.SendSetParm(4, 1), 0);
    EXPECT_EQ(channel.SendOnNewDisplayMsg(), 0);
    EXPECT_EQ(channel.SendOnLineEvent({1}, 0), 0);
    EXPECT_EQ(channel.SendSyncGenerateDigits("1"), 0);
    EXPECT_EQ(channel.SendSyncGenerateBeep(5), 0);
    EXPECT_EQ(channel.SendSyncCancelSilence(9), 0);
    EXPECT_EQ(channel.SendAsyncGenerateDigits("12", 0), 0);
    EXPECT_EQ(channel.SendAsyncGenerateBeep(5), 0);
    EXPECT_EQ(channel.SendAsyncGatherDigitsCancel(9), 0);
    EXPECT_TRUE(logged("CHardwareInstance::SendSyncRequestMsg() m_SyncRequestMutexHandle == 0 channel: 3"));
    EXPECT_TRUE(logged("CHardwareInstance::SendAsyncRequestMsg() m_AsyncRequestMutexHandle == 0 channel: 3"));
    EXPECT_TRUE(logged("CHardwareInstance::SendSetParm() channel: 3 error"));
}

TEST_F(ChannelTest, BrokenPacketsAreAcknowledgedAndTheNextGoodOneIsHandled)
{
    openChannel();
    const std::vector<std::vector<uint8_t>> broken = {
        {1, 7, 2, 0, 0, 0, 0}, // over 6 bytes
        {1, 5, 2},             // length byte past what was read
        {1, 2},                // shorter than a header
        {9, 3, 2},             // an unknown class
    };
    for (const auto& bytes : broken)
        ASSERT_TRUE(fake().inject(0, bytes));
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_DSP_EVENT, TSDI_DTMF, {'5'})));
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_RINGER_DISABLE)));
    ASSERT_TRUE(line().waitFor("callControlEvent", 1));
    const auto calls = line().calls();
    size_t dsp = 0, cc = 0;
    for (const auto& call : calls) {
        if (call.name == "dspEvent") {
            ++dsp;
            EXPECT_EQ(call.record, (ChannelRecord{TSDI_DTMF, '5', 0, 0, 0, 0, 0}));
            EXPECT_EQ(call.count, 1u);
        }
        if (call.name == "callControlEvent")
            ++cc;
    }
    EXPECT_EQ(dsp, 1u);
    EXPECT_EQ(cc, 1u);
    EXPECT_TRUE(logged("ChannelThread unknown event type channel 0"));
}

TEST_F(ChannelTest, ACloseGivesUpOnABlockedThreadAfter15SecondsAndTheThreadEndsAlone)
{
    CHardwareInstance& channel = openChannel();
    line().block();
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_RINGER_ENABLE)));
    ASSERT_TRUE(line().waitBlocked());
    std::thread closer([&] { channel.CloseDeviceInterface(); });
    ASSERT_TRUE(clock->waitForSleepers(2)); // the close and GlobalThread
    clock->advanceMs(channel::kThreadStopMs - 1);
    EXPECT_EQ(fake().count("TSDI_StopChannel"), 0u);
    clock->advanceMs(1);
    closer.join();
    EXPECT_EQ(fake().count("TSDI_StopChannel"), 1u);
    EXPECT_TRUE(logged("CHardwareInstance::CloseDeviceInterface 1 WaitForSingleObject() channel: 0 error"));
    EXPECT_FALSE(channel.IsOpen());

    line().release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (CHardwareInstance::LiveSessions() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(CHardwareInstance::LiveSessions(), 0u);
    // The call that was blocked finished; nothing after it touched the line.
    EXPECT_EQ(line().callsAfterRelease(), 1u);
}

TEST_F(ChannelTest, ShutdownClosesOpenChannelsFirst)
{
    openChannel(0);
    CHardwareInstance& second = openChannel(3);
    EXPECT_EQ(second.OpenDeviceInterface(), 1);
    set->DeleteHardwareInstances();
    EXPECT_EQ(fake().count("TSDI_StopChannel"), 2u);
    EXPECT_EQ(fake().count("TSDI_StopSystem"), 1u);
    EXPECT_EQ(CHardwareInstance::LiveSessions(), 0u);
    EXPECT_EQ(set->size(), 0u);
    EXPECT_TRUE(logged("CTSP::DeleteHardwareInstances normal GlobalThread termination"));
    // The system's stop comes last.
    EXPECT_EQ(fake().calls().back().name, "TSDI_StopSystem");
}

TEST_F(ChannelTest, CreationSkipsAChannelWhoseRecordFails)
{
    fake().dropChannelRecord(1);
    set = std::make_unique<CHardwareInstanceSet>();
    ASSERT_EQ(set->GetNumHardwareInstances(), 4);
    EXPECT_EQ(set->DspKind(), static_cast<uint32_t>(TSDI_DSP_CORVANE));
    EXPECT_EQ(set->CreateHardwareInstances(), 3u);
    EXPECT_EQ(set->ForChannel(1), nullptr);
    ASSERT_NE(set->ForChannel(2), nullptr);
    EXPECT_EQ(set->ForChannel(2)->ChannelID(), 0x102u);
    EXPECT_EQ(set->ForChannel(2)->SwitchName(), u"ATT");
    EXPECT_TRUE(logged("TSDI_GetChanInfo failure"));
    EXPECT_TRUE(logged("CTSP::CreateHardwareInstances created 3"));

    fake().setResult("TSDI_StartSystem", TSDI_FAILURE);
    CHardwareInstanceSet failed;
    EXPECT_EQ(failed.GetNumHardwareInstances(), 0);
    EXPECT_TRUE(logged("TSDI_StartSystem failure"));
}

TEST_F(ChannelTest, DisplayAndServiceComeFromHskAndTheLine)
{
    CHardwareInstance& channel = openChannel();
    fake().setDisplay(0, "5551234");
    std::string text;
    EXPECT_EQ(channel.GetDisplay(text), 1);
    EXPECT_EQ(text, "5551234");
    channel.SetDialBuffer("12");
    EXPECT_EQ(channel.GetDisplay(text), 0);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(channel.IsDialComplete());
    channel.ClearDialBuffer();
    EXPECT_TRUE(channel.IsDialComplete());
    EXPECT_EQ(channel.IsLineInService(), 1);
    line().inService = false;
    EXPECT_EQ(channel.IsLineInService(), 0);

    // A carrier query answers on the asking thread, through the pipe.
    ASSERT_EQ(TSDI_Query(0, TSDI_QUERY_CARRIER, nullptr), TSDI_SUCCESS);
    ASSERT_TRUE(line().waitFor("callControlEvent", 1));
    EXPECT_EQ(line().calls("callControlEvent")[0].record, (ChannelRecord{TSDI_CARRIER_LINE, 1, 0, 0, 0, 0, 0}));
}

TEST_F(ChannelTest, GatherCancelAndSilenceCancelReachTheLineWithTheCall)
{
    CHardwareInstance& channel = openChannel();
    ASSERT_EQ(channel.SendAsyncGatherDigitsCancel(0x1234), 1);
    ASSERT_EQ(channel.SendSyncCancelSilence(0x4321), 1);
    ASSERT_EQ(channel.SendSyncCancelSilence(0), 1);
    ASSERT_EQ(channel.SendOnNewDisplayMsg(), 1);
    ASSERT_TRUE(line().waitFor("newDisplay", 1));
    ASSERT_TRUE(line().waitFor("cancelDigitGathering", 1));
    EXPECT_EQ(line().calls("cancelDigitGathering")[0].record[0], 0x1234u);
    const auto cancels = line().calls("cancelMonitorTone");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].record[0], 0x4321u);
}

// Armed on the channel thread when silence starts, the timer's routine runs in the thread's
// wait once the tone's duration has passed: the line reports it and the masks are sent again.
TEST_F(ChannelTest, TheSilenceTimerReportsOnTheCallAfterItsDuration)
{
    set = std::make_unique<CHardwareInstanceSet>();
    ASSERT_EQ(set->GetNumHardwareInstances(), 4);
    ASSERT_EQ(set->CreateHardwareInstances(), 4u);
    CHardwareInstance& channel = *set->At(0);
    lines.push_back(std::make_unique<tests::support::RecordingLineSide>(&channel));
    line().frequencyMask = 9;
    line().onDspEvent = [&](const ChannelRecord& record) {
        if (record[0] == TSDI_SILENCE) {
            EXPECT_EQ(channel.ArmSilenceTimer(0x77, 500), 1);
        }
    };
    channel.SetLineSide(&line());
    ASSERT_EQ(channel.OpenDeviceInterface(), 1);
    ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_DSP_EVENT, TSDI_SILENCE, {1})));
    ASSERT_TRUE(line().waitFor("dspEvent", 1));
    idlePass(clock);
    EXPECT_EQ(line().count("silenceCompleted"), 0u);
    for (int pass = 0; pass < 5 && line().count("silenceCompleted") == 0; ++pass)
        idlePass(clock);
    ASSERT_TRUE(line().waitFor("silenceCompleted", 1));
    EXPECT_EQ(line().calls("silenceCompleted")[0].record[0], 0x77u);
    ASSERT_TRUE(line().waitFor("callProgDetectEnable", 1));
    EXPECT_EQ(line().calls("callProgDetectEnable")[0].record[0], 9u);
    EXPECT_TRUE(logged("CompletedSilenceRoutine"));
}

} // namespace
} // namespace tsp::provider::testing
