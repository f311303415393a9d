// Ondara's window offscreen over the scripted native API, fake voice devices and a recorded wave
// side: the rows and controls after start, events reaching the list and the labels, a bearer
// played and stopped by its port's hook-on, a start whose route fails, no output device, and Done.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <map>

#include "platform/debugout/CapturedOutput.h"
#include "platform/ui/testing/Harness.h"
#include "samples/common/testing/FakeVoice.h"
#include "samples/ondara/MonitorTables.h"
#include "samples/ondara/OndaraDialog.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace ondara {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

// Sets up the dialog's surroundings in two steps: the constructor scripts the native API and names
// the wave-ins, then make() builds the dialog, so a test can change outputs or failing devices in
// between. The harness is declared first and the driver and dialog last, so the widgets are gone
// before the harness and the callbacks' data.
struct Window {
    GuiHarness harness;
    fakeapi::Script script;
    samples::testing::FakeVoice voice;
    platform::debugout::CapturedOutput debug;
    std::vector<std::string> outputs{"Wave File Sink", "Corvane Wave[pvxxB1C1]"};
    std::vector<std::array<int, 2>> transfers;
    int transferStops = 0;
    std::map<std::string, int> waveIns;
    std::unique_ptr<OndaraDialog> dialog;
    std::unique_ptr<WindowDriver> d;

    // Channel 1 is a KWX channel, channels 2 .. kwmr + 1 KWMR channels.
    explicit Window(int kwmr = 2)
    {
        // The boxes expected in these tests carry this title as their caption.
        platform::ui::setApplicationTitle("Ondara");
        script.setDefault("ql_sys_reset", {QL_OK, {{}, fakeapi::u32(static_cast<uint32_t>(kwmr + 1))}});
        // Answers are taken in channel order, so the KWX kind has to be queued first; row k then
        // holds channel k + 2.
        script.push("kwx_get_channel_info", {QL_OK, {fakeapi::u32(KWX_PRODUCT_KWX)}});
        for (int i = 0; i < kwmr; ++i)
            script.push("kwx_get_channel_info", {QL_OK, {fakeapi::u32(KWX_PRODUCT_KWMR)}});
        script.setDefault("ql_getxmitslot", {QL_OK, {fakeapi::u32(77)}});
        // Voice device i has wave-in 100 + i, two devices for each row.
        for (int i = 0; i < 2 * kRows; ++i)
            waveIns[waveInName(voiceDeviceName(i))] = 100 + i;
    }
    ~Window()
    {
        // Ends monitors left running by a test that stopped early. The dialog is null if make()
        // was never reached.
        if (dialog && dialog->monitor().monitorsLeft())
            dialog->monitor().Done();
    }

    void make()
    {
        AudioCalls audio{[this](const std::string& name) {
                             const auto found = waveIns.find(name);
                             // No wave-in of that name: start() then treats the bearer's route as
                             // failed.
                             return found == waveIns.end() ? -1 : found->second;
                         },
                         [this] { return outputs; },
                         [this](int in, int out, uint32_t, uint32_t) {
                             // Keeps the wave-in and the output index and drops the buffer count
                             // and size; the answer is fixed at 1, so a transfer asked for here
                             // does start.
                             transfers.push_back({in, out});
                             return 1;
                         },
                         [this] { ++transferStops; }};
        dialog = std::make_unique<OndaraDialog>(harness.services(), voice.calls(), std::move(audio));
        d = std::make_unique<WindowDriver>(dialog.get());
    }
    QRadioButton* radio(int selection) const { return d->find<QRadioButton>(OndaraDialog::radioId(selection)); }
    // Reads the lines from the list widget rather than from the monitor's screen, so the tests
    // check what the window really shows.
    QStringList events() const
    {
        QStringList lines;
        auto* list = d->find<QListWidget>(OndaraDialog::kEvents);
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
};

TEST(OndaraDialogTest, StartShowsEveryPortWithItsStateAndTheOutputDevices)
{
    Window w;
    w.make();
    ASSERT_TRUE(w.dialog->start());
    w.dialog->show();
    // Without an expected box beforehand, this checks that none was shown.
    w.harness.messages.verify(); // no box: the KWX channel is skipped without one
    EXPECT_EQ(w.dialog->windowTitle(), "KWMR(tm) Wave Test Application");
    EXPECT_EQ(w.dialog->shellSettings().versionLine, "Ondara Version 1.1.1");
    EXPECT_EQ(w.dialog->shellSettings().aboutEntry, "&About Ondara...");
    for (int k = 0; k < kRows; ++k) {
        SCOPED_TRACE(k);
        const bool used = k < 2;
        EXPECT_EQ(w.d->text(OndaraDialog::hookLabelId(k)), used ? "On" : "Off");
        EXPECT_EQ(w.d->text(OndaraDialog::voiceLabelId(k)), "Inactive");
        // Row k has radio 2 * k for PBX and 2 * k + 1 for SET; rows without a port keep both
        // disabled.
        EXPECT_EQ(w.d->enabled(OndaraDialog::radioId(2 * k)), used);
        EXPECT_EQ(w.d->enabled(OndaraDialog::radioId(2 * k + 1)), used);
    }
    EXPECT_TRUE(w.radio(0)->isChecked());
    auto* output = w.d->find<QComboBox>(OndaraDialog::kOutput);
    ASSERT_EQ(output->count(), 2);
    EXPECT_EQ(output->itemText(0), "Wave File Sink");
    EXPECT_EQ(output->currentIndex(), 0);
    EXPECT_TRUE(w.d->enabled(OndaraDialog::kStart));
    EXPECT_FALSE(w.d->enabled(OndaraDialog::kStop));
    w.harness.screenshot(w.dialog.get(), "start");

    // A port's events reach the list and its row's labels.
    w.script.pushEvent(3, KWX_PHONE_HOOK_OFF, 0);
    w.script.pushEvent(3, KWX_VOICE_ACTIVE, 0);
    // The monitors' changes reach the widgets through posted work, so the list has to be awaited.
    // Channel 3 is row 1, as channel 1 is the KWX one.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return w.events().size() == 2; }));
    EXPECT_EQ(w.events(), (QStringList{"KWX_PHONE_HOOK_OFF event: chan = 3", "KWX_VOICE_ACTIVE event: chan = 3"}));
    EXPECT_EQ(w.d->text(OndaraDialog::hookLabelId(1)), "Off");
    EXPECT_EQ(w.d->text(OndaraDialog::voiceLabelId(1)), "Active");
    EXPECT_EQ(w.d->text(OndaraDialog::hookLabelId(0)), "On");
    w.harness.screenshot(w.dialog.get(), "events");

    // Done: every monitor has ended before the release, and the dialog has finished with 1.
    w.d->click(OndaraDialog::kDone);
    // The click returns after Done has finished, so the result, the ended monitors and the release
    // can be checked without waiting.
    EXPECT_EQ(w.dialog->result(), 1);
    EXPECT_EQ(w.dialog->monitor().monitorsLeft(), 0u);
    const std::string traced = w.debug.joined();
    EXPECT_NE(traced.find("callControlMain: port monitor 2 ended\n"), std::string::npos);
    EXPECT_NE(traced.find("callControlMain: port monitor 3 ended\n"), std::string::npos);
    EXPECT_EQ(w.script.callTexts().back(), "ql_sys_release()");
}

TEST(OndaraDialogTest, ABearerPlaysUntilItsPortGoesOnHookAndTheRadiosFollowThePlayingOne)
{
    Window w;
    w.make();
    ASSERT_TRUE(w.dialog->start());
    w.dialog->show();
    w.d->click(OndaraDialog::radioId(3)); // row 1, SET
    w.d->choose(OndaraDialog::kOutput, "Corvane Wave[pvxxB1C1]");
    w.d->click(OndaraDialog::kStart);
    ASSERT_EQ(w.transfers.size(), 1u);
    // Of two ports, row 1's SET bearer is voice device 2 + 1, wave-in 103; the second number is
    // the index of the chosen output.
    EXPECT_EQ(w.transfers[0], (std::array<int, 2>{100 + 2 + 1, 1}));
    EXPECT_FALSE(w.d->enabled(OndaraDialog::kStart));
    EXPECT_TRUE(w.d->enabled(OndaraDialog::kStop));

    w.d->click(OndaraDialog::radioId(0));
    // The click did check radio 0 for a moment, so the window must set the radios back to the
    // bearer that is playing.
    EXPECT_TRUE(w.radio(3)->isChecked());
    EXPECT_FALSE(w.radio(0)->isChecked());
    w.harness.screenshot(w.dialog.get(), "playing");

    w.script.pushEvent(3, KWX_PHONE_HOOK_ON, 0);
    // The stop comes from the port's event and not from a click, so the buttons change some time
    // later.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return w.d->enabled(OndaraDialog::kStart); }));
    EXPECT_FALSE(w.d->enabled(OndaraDialog::kStop));
    EXPECT_EQ(w.transferStops, 1);
    EXPECT_EQ(w.d->text(OndaraDialog::hookLabelId(1)), "On");

    // Stopped, a new choice stands.
    w.d->click(OndaraDialog::radioId(0));
    EXPECT_TRUE(w.radio(0)->isChecked());
    w.d->click(OndaraDialog::kDone);
}

TEST(OndaraDialogTest, WithoutAnOutputDeviceStartAsksForOne)
{
    Window w;
    // Has to happen before make() and start(), which fill the box of output devices from this
    // list.
    w.outputs.clear();
    w.make();
    ASSERT_TRUE(w.dialog->start());
    w.dialog->show();
    EXPECT_EQ(w.d->find<QComboBox>(OndaraDialog::kOutput)->count(), 0);
    // Registered before the click, because the box is shown and answered while the click is
    // handled.
    w.harness.messages.expect("Ondara", platform::ui::Answer::Ok, "Please Specify Destination of Audio Output");
    w.d->click(OndaraDialog::kStart);
    w.harness.messages.verify();
    EXPECT_TRUE(w.transfers.empty());
    // The refused start left the buttons as if playing; Stop gives Start back although no transfer
    // ran.
    w.d->click(OndaraDialog::kStop);
    EXPECT_TRUE(w.d->enabled(OndaraDialog::kStart));
    w.d->click(OndaraDialog::kDone);
}

TEST(OndaraDialogTest, AFailedRouteEndsTheStartWithItsBoxAndTheRunEndsAtOnce)
{
    Window w;
    w.voice.failingOpens = {"pvxxB1C4"}; // the SET bearer of row 1 (n = 2: device 3)
    w.make();
    // Row 1 holds channel 3, hence the port number in the text; the box comes up inside start(),
    // so it is expected beforehand.
    w.harness.messages.expect("Ondara", platform::ui::Answer::Ok,
                              "SCBus Route Failed: check driver status.\nDevice: pvxxB1C4  Port: 3  BearerChan: Set");
    EXPECT_FALSE(w.dialog->start());
    w.harness.messages.verify();
    EXPECT_EQ(w.dialog->monitor().monitorsLeft(), 0u);
    EXPECT_EQ(w.script.callTexts().back(), "ql_sys_release()");
    // After a failed start exec() has to return at once with 0; if it entered the event loop,
    // nothing here would close the dialog and the test would hang.
    EXPECT_EQ(w.dialog->exec(), 0);
}

} // namespace
} // namespace ondara
