// Korvath's window in the test process on the driver service with the demo's boards (a 16-port KWX
// board, an 8-port KWMR board, six voice boards) and the voice software running: the lists, a
// channel routed with a voice device half and full duplex and unrouted again as the bus shows it,
// an analog interface device routed to a channel, and the voice boards stopped.

#include <gtest/gtest.h>

#include <QListWidget>

#include <string>

#include "platform/ui/testing/Harness.h"
#include "samples/korvath/Binding.h"
#include "samples/korvath/KorvathDialog.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Process.h"
#include "tests/support/boot/KwxSystem.h"

namespace korvath {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;
using tests::support::program;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KorvathE2e, RoutesAndUnroutesOverTheVoiceBusOfTheDemosBoards)
{
    tests::e2e::DaemonHarness daemon("board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n");
    ASSERT_TRUE(daemon.start());
    tests::support::KwxSystem system(daemon.roots());
    ASSERT_TRUE(system.installImages());
    const auto configured = system.configure();
    ASSERT_EQ(configured.code, 0) << configured.output;
    const auto voice = system.installVoice();
    ASSERT_EQ(voice.code, 0) << voice.output;
    const auto bus = [&](const char* board, const char* port) {
        return tests::support::run(program("qlpcsim"), {"bus", board, port}, daemon.clientOptions()).output;
    };

    platform::ui::setApplicationTitle("Korvath");
    GuiHarness harness;
    VoiceLibraries libraries;
    ASSERT_EQ(libraries.boundCount(), 10);
    KorvathDialog dialog(harness.services(), [&](std::function<void(const std::string&)> message) {
        return routerCalls(libraries.calls(), std::move(message));
    });
    dialog.start();
    dialog.show();
    WindowDriver d(&dialog);
    harness.messages.verify(); // the system started: no box

    // 1. Both lists: the 16 analog and 16 voice devices, then the 24 channels sorted as text.
    const auto texts = [&](int list) {
        QStringList all;
        if (auto* view = d.find<QListWidget>(list))
            for (int row = 0; row < view->count(); ++row)
                all << view->item(row)->text();
        return all;
    };
    const QStringList entries = texts(KorvathDialog::kFrom);
    ASSERT_EQ(entries.size(), 16 + 16 + 24);
    EXPECT_EQ(entries.front(), "lsiB1C1");
    EXPECT_EQ(entries[15], "lsiB4C4");
    EXPECT_EQ(entries[16], "pvxxB1C1");
    EXPECT_EQ(entries[31], "pvxxB4C4");
    EXPECT_EQ(entries.mid(32, 4), (QStringList{"QL Chan 1", "QL Chan 10", "QL Chan 11", "QL Chan 12"}));
    EXPECT_EQ(entries.back(), "QL Chan 9");
    EXPECT_EQ(texts(KorvathDialog::kTo), entries);
    EXPECT_EQ(d.text(KorvathDialog::kStatus), "Ready");
    harness.screenshot(&dialog, "start");

    const auto select = [&](int list, const char* text) { d.selectRows(list, {int(entries.indexOf(text))}); };
    harness.messages.expect("Korvath", platform::ui::Answer::Ok, "Invalid Selection");
    select(KorvathDialog::kFrom, "QL Chan 3");
    d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(d.text(KorvathDialog::kStatus), "Bad selection");
    select(KorvathDialog::kTo, "pvxxB1C2");
    harness.messages.expect("Korvath", platform::ui::Answer::Ok, "Bad route type");
    d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(d.text(KorvathDialog::kStatus), "Bad route type");
    harness.messages.verify();

    // 2. Channel 3 (port 2 of the KWX board) to pvxxB1C2 (slot 1024 - 8 * 6 + 1).
    d.click(KorvathDialog::kRouteHalf);
    d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(d.text(KorvathDialog::kStatus), "nr_korvath(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_HALFDUP) - OK");
    EXPECT_TRUE(contains(bus("0", "2"), "bearer 0 transmits 2 listens none\n  listener pvxxB1C2\n")) << bus("0", "2");
    harness.screenshot(&dialog, "half-duplex");
    d.click(KorvathDialog::kRouteFull);
    d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(d.text(KorvathDialog::kStatus), "nr_korvath(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_FULLDUP) - OK");
    EXPECT_TRUE(contains(bus("0", "2"), "bearer 0 transmits 2 listens 977\n  listener pvxxB1C2\n")) << bus("0", "2");
    d.click(KorvathDialog::kUnrouteFull);
    d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(d.text(KorvathDialog::kStatus), "nr_scunroute(3,SC_QLPC,pvxxB1C2,SC_VOX,SC_FULLDUP) - OK");
    EXPECT_TRUE(contains(bus("0", "2"), "bearer 0 transmits 2 listens none\n")) << bus("0", "2");
    EXPECT_FALSE(contains(bus("0", "2"), "listener pvxxB1C2")) << bus("0", "2");

    // 3. The analog interface of pvxxB2C1 (slot 1024 - 4 * 6 + 4) to channel 5 (port 4).
    select(KorvathDialog::kFrom, "lsiB2C1");
    select(KorvathDialog::kTo, "QL Chan 5");
    d.click(KorvathDialog::kRouteHalf);
    d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(d.text(KorvathDialog::kStatus), "nr_korvath(pvxxB2C1,SC_LSI,5,SC_QLPC,SC_HALFDUP) - OK");
    EXPECT_TRUE(contains(bus("0", "4"), "bearer 0 transmits 4 listens 1004\n")) << bus("0", "4");
    harness.screenshot(&dialog, "analog");

    // 4. The voice boards stopped: the voice device cannot be opened.
    const auto halted = tests::support::run(program("Haltor"), {"1"}, system.clientOptions());
    ASSERT_EQ(halted.code, 0) << halted.output;
    select(KorvathDialog::kFrom, "QL Chan 3");
    select(KorvathDialog::kTo, "pvxxB1C2");
    harness.messages.expect("Korvath", platform::ui::Answer::Ok, "Could not open device - pvxxB1C2");
    d.click(KorvathDialog::kDoIt);
    EXPECT_EQ(d.text(KorvathDialog::kStatus), "Could not open device - pvxxB1C2");
    harness.messages.verify();
    harness.screenshot(&dialog, "no-voice-boards");
}

} // namespace
} // namespace korvath
