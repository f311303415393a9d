// The monitor without widgets, over the scripted native API, fake voice devices and a recorded
// wave side, on the test clock: the ports found and routed, the checks of a channel's kind and of
// each route step, the monitors' lines and labels, playing and stopping, and the stop steps.

#include "samples/ondara/Monitor.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <thread>

#include "platform/debugout/CapturedOutput.h"
#include "platform/ui/Post.h"
#include "samples/common/testing/FakeVoice.h"
#include "samples/ondara/MonitorTables.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace ondara {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// Stands in for real message boxes: each call is kept in order in shown and answered with Ok at
// once, so a box raised during start() cannot hold the test up.
struct RecordedBoxes : ui::MessageService {
    std::vector<ui::MessageBox> shown;
    int show(ui::Owner, const std::string& text, const std::string& caption, ui::Icon icon,
             ui::Buttons buttons) override
    {
        // The call passes the text before the caption, while the recorded box holds the caption
        // first; the comparisons in the tests use the recorded order.
        shown.push_back({caption, text, icon, buttons});
        return ui::Answer::Ok;
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds a Monitor whose surroundings a test can script and read back. The monitors run beside the
// test and post their screen changes, which take effect when serve() runs them on the test's side.
// The monitor member is declared last and so destroyed first, while the script, voice devices and
// boxes it uses still exist.
struct Rig {
    tests::support::TestClockScope clock;
    fakeapi::Script script;
    samples::testing::FakeVoice voice;
    RecordedBoxes boxes;
    ui::ManualPost posted;
    platform::debugout::CapturedOutput debug;
    // The timeout of each wait the monitor asked for, in order; start() adds one for each port
    // monitor it starts.
    std::vector<std::chrono::milliseconds> waits;
    // While set, a wait moves the test clock on, so monitors waiting for an event time out.
    bool driveClock = true;
    // Wave-in numbers by device name: voice device i gets 100 + i, so a number in an assertion
    // tells the device, 103 being pvxxB1C4. Erasing an entry makes that device's wave side
    // missing.
    std::map<std::string, int> waveIns;
    std::vector<std::string> outputs{"Wave File Sink", "Corvane Wave[pvxxB1C1]"};
    // Each transfer asked for, as wave-in number, output index, buffer count and buffer size.
    std::vector<std::array<int, 4>> transfers;
    // What the transfer callback returns; 0 plays a transfer that did not start.
    int transferAnswer = 1;
    int transferStops = 0;
    std::unique_ptr<Monitor> monitor;

    // `products`: the product id of channels 1, 2, ...
    explicit Rig(const std::vector<uint32_t>& products)
    {
        // The second output of the reset is the channel count, here one for each entry in
        // products; an empty list gives a system with no channels.
        script.setDefault("ql_sys_reset", {QL_OK, {{}, fakeapi::u32(static_cast<uint32_t>(products.size()))}});
        // Queued answers are used up one for each call, so the order of products is the order in
        // which start() asks the channels for their kind.
        for (uint32_t product : products)
            script.push("kwx_get_channel_info", {QL_OK, {fakeapi::u32(product)}});
        script.setDefault("ql_getxmitslot", {QL_OK, {fakeapi::u32(77)}});
        // A port needs two voice devices, one for each bearer, so a full set of rows takes 2 *
        // kRows of them.
        for (int i = 0; i < 2 * kRows; ++i)
            waveIns[waveInName(voiceDeviceName(i))] = 100 + i;
        // These callbacks hold the address of this Rig, so it must stay where it was built and
        // must not be copied or moved.
        monitor = std::make_unique<Monitor>(Monitor::Environment{
            voice.calls(), boxes, posted.post(),
            [this](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
                // The timeout is noted but not obeyed: serve() gives up by its own limit in real
                // time, since the test clock moves just when a test moves it.
                waits.push_back(timeout);
                return serve(done);
            },
            AudioCalls{[this](const std::string& name) {
                           const auto found = waveIns.find(name);
                           return found == waveIns.end() ? -1 : found->second;
                       },
                       [this] { return outputs; },
                       [this](int in, int out, uint32_t count, uint32_t size) {
                           transfers.push_back({in, out, int(count), int(size)});
                           return transferAnswer;
                       },
                       [this] { ++transferStops; }}});
    }
    ~Rig()
    {
        // Reached with monitors still running when a failed ASSERT leaves a test early; they have
        // to end here, before the members they use are destroyed.
        if (monitor && monitor->monitorsLeft())
            done();
    }

    // Runs what the monitors post until `condition` holds (10 s of real time at most).
    bool serve(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            // Posted work runs before the condition is looked at, so a condition on the screen
            // sees the latest changes. The condition in turn comes before the deadline, so one met
            // in the last pass still counts.
            posted.run();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Each pass moves test time by 50 ms for about 1 ms of real sleep: a monitor's event
            // wait of one second is over after 20 passes.
            if (driveClock)
                clock->advanceMs(50);
            std::this_thread::sleep_for(1ms);
        }
    }
    // Waits for the total number of listed lines since the start, not for that many new ones; more
    // lines than asked for also satisfy it.
    bool lines(size_t count)
    {
        return serve([&] { return monitor->screen().events.size() >= count; });
    }
    void done()
    {
        // Done() waits for the monitors, and one that sits in an event wait comes back once the
        // test clock moves, so a test that had stopped the clock needs it running again here.
        driveClock = true;
        monitor->Done();
    }
    std::vector<std::string> calls(const std::string& function) const
    {
        std::vector<std::string> texts;
        for (const auto& call : script.callsOf(function))
            texts.push_back(call.text());
        return texts;
    }
    size_t voiceLog(const std::string& prefix) const
    {
        // Searching backwards from position 0 can match at the start of the line alone, so this
        // counts lines that begin with the prefix; each comparison adds 0 or 1.
        size_t n = 0;
        for (const auto& line : voice.log)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
};

constexpr uint32_t kKwx = KWX_PRODUCT_KWX;
constexpr uint32_t kKwmr = KWX_PRODUCT_KWMR;

TEST(MonitorTest, StartRoutesBothBearersOfEveryKwmrPortAndDoneEndsEveryMonitorBeforeTheRelease)
{
    // A KWX channel, then four KWMR channels: n = 4, so row 0's SET bearer is device 4, pvxxB2C1.
    Rig rig({kKwx, kKwmr, kKwmr, kKwmr, kKwmr});
    ASSERT_TRUE(rig.monitor->start());
    EXPECT_TRUE(rig.boxes.shown.empty());
    ASSERT_EQ(rig.monitor->portCount(), 4);
    // With n ports, row k takes voice device k for the PBX bearer and device n + k for the SET
    // bearer. Row 2 of these four has wave-ins 102 and 106.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(rig.monitor->port(k).channel, k + 2);
        EXPECT_EQ(rig.monitor->port(k).pbxWaveIn, 100 + k);
        EXPECT_EQ(rig.monitor->port(k).setWaveIn, 100 + 4 + k);
        EXPECT_EQ(rig.monitor->port(k).routed, 1);
        EXPECT_EQ(rig.monitor->screen().hook[size_t(k)], "On");
        EXPECT_EQ(rig.monitor->screen().voice[size_t(k)], "Inactive");
    }
    EXPECT_EQ(rig.monitor->port(4).channel, -1);
    EXPECT_EQ(rig.monitor->screen().hook[4], "Off"); // as the resource has it
    EXPECT_EQ(rig.voice.log[0], "pv_open pvxxB1C1 0");
    // A route leaves three log lines, its open, listen and close, so index 3 is the open of the
    // second route. Rows are routed one by one, PBX before SET.
    EXPECT_EQ(rig.voice.log[3], "pv_open pvxxB2C1 0");
    EXPECT_EQ(rig.voiceLog("pv_open"), 8u);
    EXPECT_EQ(rig.voiceLog("pv_close"), 8u);
    EXPECT_EQ(rig.voiceLog("pv_listen"), 8u);
    const auto slots = rig.calls("ql_getxmitslot");
    ASSERT_EQ(slots.size(), 8u);
    // The last argument tells the bearers apart: 0 for PBX, 3 for SET.
    EXPECT_EQ(slots[0], "ql_getxmitslot(2, 1, 0)");
    EXPECT_EQ(slots[1], "ql_getxmitslot(2, 1, 3)");
    EXPECT_EQ(rig.calls("ql_set_detect_mask").front(), "ql_set_detect_mask(2, 2047, 0)");
    // Both of the first two mask calls belong to channel 2, because start() waits for a row's
    // monitor before it goes on to the next row.
    EXPECT_EQ(rig.calls("ql_set_detect_mask")[1], "ql_set_detect_mask(2, 3, 65535)");
    EXPECT_EQ(rig.monitor->monitorsLeft(), 4u);
    EXPECT_EQ(rig.monitor->screen().outputs, rig.outputs);
    EXPECT_EQ(rig.monitor->screen().output, 0);
    EXPECT_TRUE(rig.monitor->screen().startEnabled);
    EXPECT_FALSE(rig.monitor->screen().stopEnabled);
    EXPECT_EQ(rig.waits, std::vector<std::chrono::milliseconds>(4, kStartWait));

    rig.done();
    EXPECT_EQ(rig.monitor->monitorsLeft(), 0u);
    const std::string traced = rig.debug.joined();
    for (int channel = 2; channel <= 5; ++channel) {
        EXPECT_TRUE(contains(traced, "callControlMain: port monitor " + std::to_string(channel) + " started\n"));
        EXPECT_TRUE(contains(traced, "callControlMain: port monitor " + std::to_string(channel) + " ended\n"));
    }
    const auto all = rig.script.callTexts();
    ASSERT_FALSE(all.empty());
    // The release has to be the last native call: a monitor still running after it would go on
    // using channels of a released system.
    EXPECT_EQ(all.back(), "ql_sys_release()");
    EXPECT_EQ(rig.script.count("ql_sys_release"), 1u);
}

TEST(MonitorTest, OnlyTheFirstSixteenKwmrChannelsAreMonitored)
{
    Rig rig(std::vector<uint32_t>(20, kKwmr));
    ASSERT_TRUE(rig.monitor->start());
    EXPECT_EQ(rig.monitor->portCount(), 16);
    EXPECT_EQ(rig.monitor->port(15).channel, 16);
    // The search stops once sixteen ports are found, so channels 17 to 20 are not even asked for
    // their kind and four queued answers stay unused.
    EXPECT_EQ(rig.script.count("kwx_get_channel_info"), 16u);
    EXPECT_EQ(rig.voice.log[3], "pv_open pvxxB5C1 0"); // row 0's SET bearer: device 16
    rig.done();
}

TEST(MonitorTest, NoSystemShowsItsBoxAndLeavesStartDisabled)
{
    Rig rig({});
    // Changing the script after the Rig is built is early enough, because the reset is called in
    // start() and not when the monitor is constructed.
    rig.script.setDefault("ql_sys_reset", QL_NO_BOARD);
    // A missing system is no failed start: the result is true, so the window can still open, with
    // Start disabled.
    ASSERT_TRUE(rig.monitor->start());
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0], (ui::MessageBox{"KWMR", "Did not detect any devices", ui::Icon::Error, ui::Buttons::Ok}));
    EXPECT_TRUE(contains(rig.debug.joined(), "StartQLSystem: ql_sys_reset failed\n"));
    EXPECT_EQ(rig.monitor->portCount(), 0);
    EXPECT_FALSE(rig.monitor->screen().startEnabled);
    rig.done();
}

TEST(MonitorTest, AChannelWhoseKindCannotBeReadShowsItsBoxAndIsClosedAgain)
{
    // answer is the expected result; infos and closes are the expected numbers of kind queries and
    // channel closes. A channel that did not open is neither queried nor closed, one whose query
    // failed is still closed, and a failed close does not change the kind already read.
    struct Case {
        const char* failing;
        const char* box;
        const char* line;
        bool answer;
        size_t infos, closes;
    };
    for (const Case c : {Case{"ql_init_chan", "ql_init_chan(7) Failed", "IsChannelKWMR: ql_init_chan failed\n", false, 0, 0},
                         Case{"kwx_get_channel_info", "ql_get_channel_info(7) Failed",
                              "IsChannelKWMR: ql_get_channel_info failed\n", false, 1, 1},
                         Case{"ql_close_chan", "ql_close_chan(7) Failed", "IsChannelKWMR: ql_close_chan failed\n", true, 1, 1}}) {
        SCOPED_TRACE(c.failing);
        Rig rig({});
        rig.script.push(c.failing, QL_BD_FAIL);
        // Queued behind the failure: in the query case the failing answer is taken first and this
        // one stays unused, while in the close case it is what makes the answer true.
        rig.script.push("kwx_get_channel_info", {QL_OK, {fakeapi::u32(kKwmr)}});
        EXPECT_EQ(rig.monitor->IsChannelKWMR(7), c.answer);
        ASSERT_EQ(rig.boxes.shown.size(), 1u);
        EXPECT_EQ(rig.boxes.shown[0], (ui::MessageBox{"KWMR", c.box, ui::Icon::Error, ui::Buttons::Ok}));
        EXPECT_TRUE(contains(rig.debug.joined(), c.line));
        EXPECT_EQ(rig.script.count("kwx_get_channel_info"), c.infos);
        EXPECT_EQ(rig.script.count("ql_close_chan"), c.closes);
    }
    Rig kwx({});
    kwx.script.push("kwx_get_channel_info", {QL_OK, {fakeapi::u32(kKwx)}});
    EXPECT_FALSE(kwx.monitor->IsChannelKWMR(1));
    EXPECT_TRUE(kwx.boxes.shown.empty()); // a KWX channel is skipped without a word
}

TEST(MonitorTest, EveryFailingRouteStepIsTracedAndLeavesTheDeviceAndTheChannelClosed)
{
    const std::string slotError = std::string("RouteSCBus: 5: ql_getxmitslot ERROR: ") + ql_get_err_str(QL_BD_FAIL) + "\n";
    // inits, closes and voiceCloses show how far the route came. The voice device is opened first,
    // then the channel, then the slot is read, the channel closed and the device set to listen;
    // whatever was opened before the failing step is closed again. A failed channel close is
    // traced, yet the route still counts as made.
    struct Case {
        const char* name;
        std::function<void(Rig&)> fail;
        std::string line;
        int answer;
        size_t inits, closes, voiceCloses;
    };
    const Case cases[] = {
        {"pv_open", [](Rig& r) { r.voice.failingOpens = {"pvxxB1C3"}; }, "RouteSCBus::getRouteInfo: failed pv_open\n", 0,
         0, 0, 0},
        {"ql_init_chan", [](Rig& r) { r.script.push("ql_init_chan", QL_BD_FAIL); }, "RouteSCBus: ql_init_chan failed\n",
         0, 1, 0, 1},
        {"ql_getxmitslot", [](Rig& r) { r.script.push("ql_getxmitslot", QL_BD_FAIL); }, slotError, 0, 1, 1, 1},
        {"ql_close_chan", [](Rig& r) { r.script.push("ql_close_chan", QL_BD_FAIL); }, "RouteSCBus: ql_close_chan failed\n",
         1, 1, 1, 1},
        {"pv_listen", [](Rig& r) { r.voice.failListen = true; },
         "routeChannel: pvxxB1C3: Cannot pv_listen 77 ERROR: refused\n", 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Rig for each case, so the call counts start at zero and a queued failure cannot
        // reach the next case.
        Rig rig({});
        c.fail(rig);
        EXPECT_EQ(rig.monitor->RouteSCBus("pvxxB1C3", 5, kSetBearer), c.answer);
        // Compares the entire trace, so a second message for the same failure would also fail the
        // test.
        EXPECT_EQ(rig.debug.joined(), c.line);
        EXPECT_EQ(rig.script.count("ql_init_chan"), c.inits);
        EXPECT_EQ(rig.script.count("ql_close_chan"), c.closes);
        EXPECT_EQ(rig.voiceLog("pv_close"), c.voiceCloses);
        // RouteSCBus itself shows no box; the one about a failed route comes from start().
        EXPECT_TRUE(rig.boxes.shown.empty());
    }
}

TEST(MonitorTest, AFailedRouteAtStartEndsTheMonitorsStartedSoFarAndReleasesTheSystem)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> fail;
        const char* box;
    };
    // With two ports, row 1 uses device 1, pvxxB1C2, for PBX and device 2 + 1 = 3, pvxxB1C4, for
    // SET. The port in the box is the channel number: channel 1 is KWX, so row 1 is channel 3. A
    // bearer without a wave-in counts as a failed route too.
    const Case cases[] = {
        {"SET bearer of row 1 not routed", [](Rig& r) { r.voice.failingOpens = {"pvxxB1C4"}; },
         "SCBus Route Failed: check driver status.\nDevice: pvxxB1C4  Port: 3  BearerChan: Set"},
        {"no wave-in for the PBX bearer of row 1", [](Rig& r) { r.waveIns.erase("Corvane Wave[pvxxB1C2]"); },
         "SCBus Route Failed: check driver status.\nDevice: pvxxB1C2  Port: 3  BearerChan: PBX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({kKwx, kKwmr, kKwmr});
        c.fail(rig);
        EXPECT_FALSE(rig.monitor->start());
        ASSERT_EQ(rig.boxes.shown.size(), 1u);
        EXPECT_EQ(rig.boxes.shown[0], (ui::MessageBox{"", c.box, ui::Icon::None, ui::Buttons::Ok}));
        EXPECT_EQ(rig.monitor->monitorsLeft(), 0u);
        const std::string traced = rig.debug.joined();
        // Row 0 was already routed and its monitor running when row 1 failed, so that monitor has
        // to end before the system is released.
        EXPECT_TRUE(contains(traced, "callControlMain: port monitor 2 ended\n"));
        EXPECT_FALSE(contains(traced, "port monitor 3 started"));
        EXPECT_EQ(rig.script.callTexts().back(), "ql_sys_release()");
    }
}

TEST(MonitorTest, AMonitorThatCannotOpenItsChannelEndsAndIsReportedAsNotStarted)
{
    Rig rig({kKwmr});
    // The kind check and the two routes open the channel; the monitor's own open fails.
    for (int i = 0; i < 3; ++i)
        rig.script.push("ql_init_chan", QL_OK);
    // The fourth open is the monitor's own. If start() opened the channel more or fewer times
    // before it, this failure would hit another step and the three successes above would need to
    // change.
    rig.script.push("ql_init_chan", QL_BD_FAIL);
    ASSERT_TRUE(rig.monitor->start());
    EXPECT_EQ(rig.waits, std::vector<std::chrono::milliseconds>{kStartWait});
    const std::string traced = rig.debug.joined();
    EXPECT_TRUE(contains(traced, "\ncallControlMain return: chan 1 start failed\n"));
    EXPECT_TRUE(contains(traced, "monitors 0 failed to start\n"));
    // The monitor gives up before it sets any event mask.
    EXPECT_EQ(rig.script.count("ql_set_detect_mask"), 0u);
    rig.done();
}

TEST(MonitorTest, EventsChangeTheirRowsLabelsAndAreListedInOrder)
{
    Rig rig({kKwmr, kKwmr});
    ASSERT_TRUE(rig.monitor->start());
    struct Case {
        uint16_t code;
        const char* hook;
        const char* voice;
    };
    // The cases build on one another: an event that touches one label leaves the other as the
    // previous case set it. QL_DIAL_OK sets voice to Active but keeps the hook, QL_DROP_OK resets
    // both, and the ring and the unknown 0x99 change neither, so the order of the table matters.
    const Case cases[] = {
        {QL_OFF_HK_STATE, "Off", "Inactive"}, {QL_DIAL_OK, "Off", "Active"},       {QL_DROP_OK, "On", "Inactive"},
        {KWX_PHONE_HOOK_OFF, "Off", "Inactive"}, {KWX_VOICE_ACTIVE, "Off", "Active"}, {QL_RING_DETECTED, "Off", "Active"},
        {KWX_VOICE_INACTIVE, "Off", "Inactive"}, {KWX_PHONE_HOOK_ON, "On", "Inactive"}, {QL_OFF_HK_STATE, "Off", "Inactive"},
        {QL_ON_HK_STATE, "On", "Inactive"},    {QL_DIAL_OK, "On", "Active"},         {QL_DIAL_FAIL, "On", "Inactive"},
        {0x99, "On", "Inactive"},
    };
    size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        rig.script.pushEvent(2, c.code, 0);
        // The labels are read as soon as the line is listed, so they must change no later than the
        // line appears.
        ASSERT_TRUE(rig.lines(++count));
        EXPECT_EQ(rig.monitor->screen().events.back(), eventLine(c.code, 2));
        EXPECT_EQ(rig.monitor->screen().hook[1], c.hook);
        EXPECT_EQ(rig.monitor->screen().voice[1], c.voice);
        EXPECT_EQ(rig.monitor->screen().hook[0], "On"); // the other row stays
    }
    EXPECT_EQ(rig.monitor->screen().events.back(), "Unhandled event: chan = 2  event 99");
    const std::string traced = rig.debug.joined();
    EXPECT_TRUE(contains(traced, "\nKWX_VOICE_ACTIVE event: chan = 2"));
    rig.done();
}

TEST(MonitorTest, AStableDisplayIsReadIntoTheRawDisplay)
{
    Rig rig({kKwmr});
    ASSERT_TRUE(rig.monitor->start());
    QL_DISPLAY display{};
    std::memset(display.row, ' ', sizeof display.row);
    std::memcpy(display.row[0], "CALL FROM 4002", 14);
    // A zero ends the row's text before the blanks that fill the buffer, so the two rows are
    // joined without padding: 14 characters, then 6.
    display.row[0][14] = 0;
    std::memcpy(display.row[1], "LINE 1", 6);
    display.row[1][6] = 0;
    // The answer is queued before the event, because the monitor may read the display as soon as
    // it gets the event.
    rig.script.push("ql_get_display", {QL_OK, {fakeapi::bytesOf(display)}});
    rig.script.pushEvent(1, QL_DISP_STABLE, 0);
    ASSERT_TRUE(rig.serve([&] { return !rig.monitor->screen().display.empty(); }));
    EXPECT_EQ(rig.monitor->screen().display, "CALL FROM 4002LINE 1");
    EXPECT_EQ(rig.monitor->screen().events.back(), "QL_DISP_STABLE event: chan = 1");
    EXPECT_EQ(rig.calls("ql_get_display"), std::vector<std::string>{"ql_get_display(1, 0)"});

    // A display that cannot be read leaves the text as it was.
    rig.script.push("ql_get_display", QL_BD_FAIL);
    rig.script.pushEvent(1, QL_DISP_STABLE, 0);
    ASSERT_TRUE(rig.lines(2));
    // The line can be listed before the display is read, so the second read is awaited separately.
    ASSERT_TRUE(rig.script.waitForCalls("ql_get_display", 2));
    rig.done();
    // Works off whatever was still posted after the monitor ended; a wrong update waiting in the
    // queue would show in the next check.
    rig.posted.run();
    EXPECT_EQ(rig.monitor->screen().display, "CALL FROM 4002LINE 1");
}

TEST(MonitorTest, StartPlaysTheChosenBearerAndTheRowsHookOnOrVoiceEndStopsIt)
{
    Rig rig({kKwmr, kKwmr});
    ASSERT_TRUE(rig.monitor->start());
    // A selection is 2 * row + bearer, with 0 for PBX and 1 for SET. Of two ports, row 1's SET
    // bearer is device 2 + 1, hence wave-in 103 below.
    rig.monitor->selectBearer(3); // row 1, SET
    rig.monitor->selectOutput(1);
    rig.monitor->Start();
    ASSERT_EQ(rig.transfers.size(), 1u);
    EXPECT_EQ(rig.transfers[0], (std::array<int, 4>{100 + 2 + 1, 1, 10, 1024}));
    EXPECT_TRUE(rig.monitor->playing());
    EXPECT_FALSE(rig.monitor->screen().startEnabled);
    EXPECT_TRUE(rig.monitor->screen().stopEnabled);

    // A radio pressed while playing goes back to the bearer playing.
    rig.monitor->selectBearer(0);
    EXPECT_EQ(rig.monitor->screen().selection, 3);

    // The other row's hook-on and voice end: nothing stops.
    rig.script.pushEvent(1, KWX_PHONE_HOOK_ON, 0);
    rig.script.pushEvent(1, KWX_VOICE_INACTIVE, 0);
    ASSERT_TRUE(rig.lines(2));
    EXPECT_TRUE(rig.monitor->playing());
    EXPECT_EQ(rig.transferStops, 0);

    for (uint16_t code : {KWX_PHONE_HOOK_ON, KWX_VOICE_INACTIVE}) {
        SCOPED_TRACE(code);
        // In the first pass the transfer from above is still playing, so Start() is called on a
        // playing monitor; in the second it begins again after the stop.
        rig.monitor->Start();
        ASSERT_TRUE(rig.monitor->playing());
        const int stops = rig.transferStops;
        rig.script.pushEvent(2, code, 0);
        ASSERT_TRUE(rig.serve([&] { return !rig.monitor->playing(); }));
        EXPECT_EQ(rig.transferStops, stops + 1);
        EXPECT_TRUE(rig.monitor->screen().startEnabled);
        EXPECT_FALSE(rig.monitor->screen().stopEnabled);
    }
    // Not playing: the new selection stands; a row without a port cannot be chosen.
    rig.monitor->selectBearer(0);
    EXPECT_EQ(rig.monitor->screen().selection, 0);
    // Selection 4 would be row 2, but the two ports fill just rows 0 and 1.
    rig.monitor->selectBearer(4);
    EXPECT_EQ(rig.monitor->screen().selection, 0);
    rig.done();
}

TEST(MonitorTest, ATransferThatDoesNotStartSaysSoAndGivesTheButtonsBack)
{
    Rig rig({kKwmr});
    ASSERT_TRUE(rig.monitor->start());
    rig.transferAnswer = 0;
    rig.monitor->Start();
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].text, "Could not start the audio transfer.");
    EXPECT_EQ(rig.boxes.shown[0].caption, "");
    EXPECT_FALSE(rig.monitor->playing());
    EXPECT_TRUE(rig.monitor->screen().startEnabled);
    EXPECT_FALSE(rig.monitor->screen().stopEnabled);

    // No output device chosen: the box, and only Stop brings the buttons back.
    rig.monitor->selectOutput(-1);
    rig.monitor->Start();
    ASSERT_EQ(rig.boxes.shown.size(), 2u);
    EXPECT_EQ(rig.boxes.shown[1].text, "Please Specify Destination of Audio Output");
    // Still the one attempt from before: without an output device no transfer is asked for.
    EXPECT_EQ(rig.transfers.size(), 1u);
    EXPECT_FALSE(rig.monitor->screen().startEnabled);
    EXPECT_TRUE(rig.monitor->screen().stopEnabled);
    rig.monitor->Stop();
    EXPECT_TRUE(rig.monitor->screen().startEnabled);
    rig.done();
}

TEST(MonitorTest, AFailingEventWaitIsListedOnceASecondNotInALoop)
{
    Rig rig({kKwmr});
    // With the clock standing still, test time passes just where this test moves it, so the calls
    // of ql_get_event can be counted exactly.
    rig.driveClock = false;
    // As the default answer, this makes each event wait fail at once instead of lasting its time;
    // the pause has to come from the monitor itself.
    rig.script.setDefault("ql_get_event", QL_STOP);
    ASSERT_TRUE(rig.monitor->start());
    ASSERT_TRUE(rig.lines(1));
    EXPECT_EQ(rig.monitor->screen().events[0], "QL_STOP return: chan = 1");
    // The monitor waits out the rest of its second before it asks again.
    ASSERT_TRUE(rig.clock->waitForSleepers(1));
    EXPECT_EQ(rig.script.count("ql_get_event"), 1u);
    rig.clock->advanceMs(kEventWaitMs);
    ASSERT_TRUE(rig.script.waitForCalls("ql_get_event", 2));
    ASSERT_TRUE(rig.lines(2));
    EXPECT_EQ(rig.monitor->screen().events[1], "QL_STOP return: chan = 1");
    EXPECT_TRUE(contains(rig.debug.joined(), "\nQL_STOP return: chan = 1"));
    // Done ends the pause at once.
    rig.monitor->Done();
    // Done() was called directly, not through done(), which would start the clock again; the
    // monitor therefore left its pause without test time passing.
    EXPECT_EQ(rig.monitor->monitorsLeft(), 0u);
}

// Four channels to a board, both counted from 1: device i is board i / 4 + 1, channel i % 4 + 1.
// Device 31 gives 31 / 4 + 1 = 8 and 31 % 4 + 1 = 4.
TEST(MonitorTest, NamesOfTheVoiceDevicesAndTheirWaveIns)
{
    EXPECT_EQ(voiceDeviceName(0), "pvxxB1C1");
    EXPECT_EQ(voiceDeviceName(3), "pvxxB1C4");
    EXPECT_EQ(voiceDeviceName(4), "pvxxB2C1");
    EXPECT_EQ(voiceDeviceName(31), "pvxxB8C4");
    EXPECT_EQ(waveInName("pvxxB4C1"), "Corvane Wave[pvxxB4C1]");
}

} // namespace
} // namespace ondara
