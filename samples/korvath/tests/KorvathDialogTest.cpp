// Korvath's window offscreen over the scripted native API and fake voice calls: the lists and the
// status at start, Do It's refusals, a route and an unroute, a device that cannot be opened, and
// no board.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QRadioButton>

#include <algorithm>

#include "platform/ui/testing/Harness.h"
#include "samples/korvath/Binding.h"
#include "samples/korvath/KorvathDialog.h"
#include "samples/common/testing/FakeVoice.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace korvath {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

// The order of the members matters: the dialog uses the harness's services and the voice table,
// and the driver points at the dialog. Destruction runs in reverse, so the driver and the dialog
// go before what they use.
struct Window {
    GuiHarness harness;
    fakeapi::Script script;
    samples::testing::FakeVoice voice;
    VoiceCalls table = voice.calls();
    // The dialog supplies its own message function, and the binding joins it to the fake voice
    // table. Router messages therefore appear as boxes that the harness can expect.
    KorvathDialog dialog{harness.services(), [this](std::function<void(const std::string&)> message) {
                             return routerCalls(table, std::move(message));
                         }};
    WindowDriver d{&dialog};

    // The dialog is already built when this body runs. The answers only have to be in place before
    // start(), which resets the system, so a test can still replace them after making a Window.
    Window(unsigned channels = 24)
    {
        // The expected boxes carry this title, while the dialog's own window title is a different
        // text.
        platform::ui::setApplicationTitle("Korvath");
        script.setDefault("ql_sys_reset", {QL_OK, {{}, fakeapi::u32(channels)}});
        script.setDefault("ql_getxmitslot", {QL_OK, {fakeapi::u32(77)}});
    }

    // A list that is not found gives no entries, so a wrong id shows up as a failed comparison and
    // not as a null access.
    QStringList entries(int list) const
    {
        QStringList texts;
        if (auto* view = d.find<QListWidget>(list))
            for (int row = 0; row < view->count(); ++row)
                texts << view->item(row)->text();
        return texts;
    }
    // indexOf gives -1 for an absent text, which the assertion catches before a row is selected. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void select(int list, const QString& text)
    {
        const int row = static_cast<int>(entries(list).indexOf(text));
        ASSERT_GE(row, 0) << text.toStdString();
        d.selectRows(list, {row});
    }
    std::vector<std::string> nativeCalls(const std::string& function) const
    {
        std::vector<std::string> texts;
        for (const auto& call : script.callsOf(function))
            texts.push_back(call.text());
        return texts;
    }
};

TEST(KorvathDialogTest, StartFillsBothListsSortedAndTheStatusIsReady)
{
    Window w;
    w.dialog.start();
    w.dialog.show();
    EXPECT_EQ(w.dialog.windowTitle(), "KWX(tm) / KWMR(tm) Korvath");
    EXPECT_TRUE(w.dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Each of the two lists resets the system for itself, so one start makes two calls.
    EXPECT_EQ(w.nativeCalls("ql_sys_reset"), (std::vector<std::string>{"ql_sys_reset(80)", "ql_sys_reset(80)"}));

    QStringList expected;
    // Without regard to case, "l" comes before "p" and "p" before "q". A plain byte order would
    // put the capital "QL" entries first.
    for (int b = 1; b <= 4; ++b)
        for (int c = 1; c <= 4; ++c)
            expected << QStringLiteral("lsiB%1C%2").arg(b).arg(c);
    for (int b = 1; b <= 4; ++b)
        for (int c = 1; c <= 4; ++c)
            expected << QStringLiteral("pvxxB%1C%2").arg(b).arg(c);
    QStringList channels;
    for (int n = 1; n <= 24; ++n)
        channels << QStringLiteral("QL Chan %1").arg(n);
    // A plain sort is enough here, because the channel texts share the prefix "QL Chan " and
    // differ only in digits.
    std::sort(channels.begin(), channels.end());  // "1", "10" .. "19", "2", "20" ..
    expected << channels;
    EXPECT_EQ(w.entries(KorvathDialog::kFrom), expected);
    EXPECT_EQ(w.entries(KorvathDialog::kTo), expected);
    EXPECT_EQ(w.d.text(KorvathDialog::kStatus), "Ready");
    for (int id : {KorvathDialog::kRouteFull, KorvathDialog::kRouteHalf, KorvathDialog::kUnrouteFull,
                   KorvathDialog::kUnrouteHalf})
        EXPECT_FALSE(w.d.find<QRadioButton>(id)->isChecked());
    w.harness.screenshot(&w.dialog, "start");
}

// Each step supplies one missing part, so each refusal has a single cause: no selection, then only
// the first list's, then both but no route type.
TEST(KorvathDialogTest, DoItRefusesAMissingSelectionThenAMissingRouteType)
{
    Window w;
    w.dialog.start();
    w.dialog.show();
    // The box is raised during the click, so the expected answer has to be queued before it.
    w.harness.messages.expect("Korvath", platform::ui::Answer::Ok, "Invalid Selection");
    w.d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(w.d.text(KorvathDialog::kStatus), "Bad selection");

    w.select(KorvathDialog::kFrom, "QL Chan 3");
    w.harness.messages.expect("Korvath", platform::ui::Answer::Ok, "Invalid Selection");
    w.d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(w.d.text(KorvathDialog::kStatus), "Bad selection");

    w.select(KorvathDialog::kTo, "pvxxB1C2");
    w.harness.messages.expect("Korvath", platform::ui::Answer::Ok, "Bad route type");
    w.d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(w.d.text(KorvathDialog::kStatus), "Bad route type");
    w.harness.messages.verify();
    // Checked after all three refusals: Do It validates everything before it opens a voice device
    // or a channel.
    EXPECT_TRUE(w.voice.log.empty());
    EXPECT_TRUE(w.nativeCalls("ql_init_chan").empty());
}

TEST(KorvathDialogTest, RoutesHalfThenFullDuplexAndUnroutes)
{
    Window w;
    w.dialog.start();
    w.dialog.show();
    w.select(KorvathDialog::kFrom, "QL Chan 3");
    w.select(KorvathDialog::kTo, "pvxxB1C2");
    w.d.click(KorvathDialog::kRouteHalf);
    w.d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(w.d.text(KorvathDialog::kStatus), "nr_korvath(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_HALFDUP) - OK");
    // In half duplex the voice device hears channel 3's slot 77, and the channel itself listens to
    // nothing.
    EXPECT_EQ(w.voice.log, (std::vector<std::string>{"pv_open pvxxB1C2 0", "pv_listen 41 77"}));
    EXPECT_TRUE(w.nativeCalls("ql_listen").empty());
    w.harness.screenshot(&w.dialog, "half-duplex");

    // Clearing the log lets later checks see only their own Do It, and the device opened next has
    // handle 41 again.
    w.voice.log.clear();
    w.d.click(KorvathDialog::kRouteFull);
    w.d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(w.d.text(KorvathDialog::kStatus), "nr_korvath(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_FULLDUP) - OK");
    // The native script is not cleared, but the half duplex route made no ql_listen, so this
    // single call belongs to the full duplex route.
    EXPECT_EQ(w.nativeCalls("ql_listen"), std::vector<std::string>{"ql_listen(3, 1:1041, 0)"});

    w.voice.log.clear();
    w.d.click(KorvathDialog::kUnrouteFull);
    w.d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(w.d.text(KorvathDialog::kStatus), "nr_scunroute(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_FULLDUP) - OK");
    // The device is opened again even to unroute it, because the handle is needed to stop it
    // listening.
    EXPECT_EQ(w.voice.log, (std::vector<std::string>{"pv_open pvxxB1C2 0", "pv_unlisten 41"}));
    EXPECT_EQ(w.nativeCalls("ql_unlisten"), std::vector<std::string>{"ql_unlisten(3, 0)"});
    // Each Do It opens the channel again.
    EXPECT_EQ(w.nativeCalls("ql_init_chan").size(), 3u);
}

TEST(KorvathDialogTest, ADeviceThatCannotBeOpenedIsShownAsBoxAndStatus)
{
    Window w;
    // The name is matched when Do It opens the device, so filling the lists is not affected.
    w.voice.failingOpens = {"pvxxB1C2"};
    w.dialog.start();
    w.dialog.show();
    w.select(KorvathDialog::kFrom, "QL Chan 3");
    w.select(KorvathDialog::kTo, "pvxxB1C2");
    w.d.click(KorvathDialog::kRouteHalf);
    w.harness.messages.expect("Korvath", platform::ui::Answer::Ok, "Could not open device - pvxxB1C2");
    w.d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(w.d.text(KorvathDialog::kStatus), "Could not open device - pvxxB1C2");
    w.harness.messages.verify();
}

TEST(KorvathDialogTest, WithoutABoardEachListSaysSoAndHoldsTheDevicesOnly)
{
    Window w;
    // Replaces the constructor's answer of 24 channels before start() asks for it.
    w.script.setDefault("ql_sys_reset", QL_NO_BOARD);
    // Two boxes are queued because each list reports the failed reset on its own.
    w.harness.messages.expect("Korvath", platform::ui::Answer::Ok, "Could not start QL board.");
    w.harness.messages.expect("Korvath", platform::ui::Answer::Ok, "Could not start QL board.");
    w.dialog.start();
    w.harness.messages.verify();
    EXPECT_EQ(w.entries(KorvathDialog::kFrom).size(), 32);
    EXPECT_EQ(w.entries(KorvathDialog::kTo).size(), 32);
    // A failed start is told only through the boxes; the status still reads as it does with a
    // board.
    EXPECT_EQ(w.d.text(KorvathDialog::kStatus), "Ready");
}

} // namespace
} // namespace korvath
