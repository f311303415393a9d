// Brovic's window in the test process against tapisrv with the test provider: the line
// functions bound by name from the build's library folder, the messages heard through the
// client library's descriptor on the window's thread.

#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/testing/Harness.h"
#include "samples/brovic/BrovicDialog.h"
#include "tests/support/tapi/TapiServer.h"

namespace brovic {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;
using tests::support::TapiServer;

// Counts the lines of the provider's record that equal `call` in full. The added newline rejects
// longer lines, and the look at the character before rejects a match inside a line: for
// "TSPI_lineClose 0", neither "TSPI_lineClose 01" nor "x TSPI_lineClose 0" counts. A last line
// without its newline is not counted either.
size_t providerSaw(const TapiServer& server, const std::string& call)
{
    const std::string all = server.testTsp("seen");
    size_t count = 0;
    for (size_t at = all.find(call + "\n"); at != std::string::npos; at = all.find(call + "\n", at + 1))
        if (at == 0 || all[at - 1] == '\n')
            ++count;
    return count;
}

TEST(BrovicE2eTest, CallsOnATestLineThroughTapisrv)
{
    TapiServer server;
    ASSERT_TRUE(server.start());
    // The provider has to be added before dialog.start(), because the start reads the list of
    // lines that is checked below.
    const auto added = server.tapicfg({"add", "TESTTSP.TSP"});
    ASSERT_EQ(added.code, 0) << added.output;

    GuiHarness harness;
    BrovicDialog dialog(harness.services(), bindTapi32());
    ASSERT_TRUE(dialog.start());
    dialog.show();
    WindowDriver d(&dialog);

    // Start: the lines in device order, the first selected, "100", Play Wave off, no MWI buttons.
    EXPECT_EQ(d.text(BrovicDialog::kNumber), "100");
    // Both names come from the provider, so this also shows that the bound library reached the
    // service.
    EXPECT_EQ(dialog.client().view().names, (std::vector<std::string>{"Test Line 0", "Test Line 1"}));
    EXPECT_FALSE(d.enabled(BrovicDialog::kPlayWave));
    EXPECT_FALSE(d.visible(BrovicDialog::kSetMwi));
    EXPECT_FALSE(d.visible(BrovicDialog::kClearMwi));
    EXPECT_FALSE(d.enabled(BrovicDialog::kDial));
    harness.screenshot(&dialog, "start");

    d.click(BrovicDialog::kOpen);
    EXPECT_EQ(d.text(BrovicDialog::kOpen), "Close Line");
    EXPECT_FALSE(d.enabled(BrovicDialog::kLines));
    EXPECT_TRUE(d.enabled(BrovicDialog::kPlayWave));
    EXPECT_EQ(dialog.client().waveOutDevice(), 40);
    EXPECT_EQ(providerSaw(server, "TSPI_lineOpen 0"), 1u);

    // An outbound call: its states through the descriptor, the called number, the features.
    d.click(BrovicDialog::kDial);
    // The click only starts the call. Its states come later as messages, which the window receives
    // while waitUntil runs the event loop, so a direct comparison here would be too early.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text(BrovicDialog::kState) == "Connected"; }))
        << d.text(BrovicDialog::kState).toStdString();
    EXPECT_TRUE(d.enabled(BrovicDialog::kDrop));
    EXPECT_TRUE(d.enabled(BrovicDialog::kHold));
    EXPECT_EQ(d.text(BrovicDialog::kHold), "&Hold");
    EXPECT_TRUE(d.enabled(BrovicDialog::kTransfer));
    EXPECT_FALSE(d.enabled(BrovicDialog::kAnswer));
    harness.screenshot(&dialog, "connected");

    d.click(BrovicDialog::kDrop);
    // A current call of 0 means that the window has let its call go, and the texts checked next
    // belong to that state.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return dialog.client().currentCall() == 0; }));
    EXPECT_EQ(d.text(BrovicDialog::kState), "Idle");
    EXPECT_EQ(d.text(BrovicDialog::kCallId), "Unknown");
    // Polled, because the provider runs behind the service and may record the close after the
    // window has already gone idle.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return providerSaw(server, "TSPI_lineCloseCall 0") == 1; }));

    // An inbound call becomes current and may be answered.
    ASSERT_EQ(server.testTsp("inbound 0 200"), "ok");
    // Nothing was clicked for this state: it follows from the provider's inbound call alone, while
    // the line is open.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text(BrovicDialog::kState) == "Offering"; }));
    EXPECT_TRUE(d.enabled(BrovicDialog::kAnswer));
    harness.screenshot(&dialog, "offering");
    d.click(BrovicDialog::kAnswer);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text(BrovicDialog::kState) == "Connected"; }))
        << d.text(BrovicDialog::kState).toStdString();
    d.click(BrovicDialog::kDrop);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return dialog.client().currentCall() == 0; }));

    // Close Line, then the close box: the line closed, TAPI shut down.
    d.click(BrovicDialog::kOpen);
    EXPECT_EQ(d.text(BrovicDialog::kOpen), "Open Line");
    EXPECT_TRUE(d.enabled(BrovicDialog::kLines));
    EXPECT_FALSE(d.enabled(BrovicDialog::kPlayWave));
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return providerSaw(server, "TSPI_lineClose 0") == 1; }));
    // QDialog also goes through reject() when its close box is used. The application handle must
    // be 0 afterwards, which is how the shutdown shows here.
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.client().application(), 0u);
}

// The client library can be loaded here and only its lineInitialize has nobody to talk to. The
// next test fails a step earlier, at binding the function, and expects the same box.
TEST(BrovicE2eTest, WithoutTapisrvTheProgramSaysSoAndCloses)
{
    TapiServer server; // roots only: the service is not started
    GuiHarness harness;
    // Registered before start(), since the box is answered during that call.
    harness.messages.expect("TAPI Error", platform::ui::Answer::Ok, "TAPI Initialization Failed, Closing!");
    BrovicDialog dialog(harness.services(), bindTapi32());
    EXPECT_FALSE(dialog.start());
    harness.messages.verify();
}

// The service runs and has its provider, so the library folder is the only cause left for the
// failure.
TEST(BrovicE2eTest, WithoutTheClientLibraryTheProgramSaysSoAndCloses)
{
    TapiServer server;
    ASSERT_TRUE(server.start());
    ASSERT_EQ(server.tapicfg({"add", "TESTTSP.TSP"}).code, 0);
    // A library folder without libtapi32.so.
    const std::string folder = ::testing::TempDir() + "/brovic-no-tapi32-" + std::to_string(::getpid());
    // The process id in the name keeps test runs side by side from removing each other's folder.
    std::filesystem::create_directories(folder);
    const char* before = std::getenv("QLPC_LIB_DIR");
    // Copied now, because the setenv that follows may invalidate the text getenv points to.
    // Afterwards `before` serves only to tell whether the variable was set at all.
    const std::string saved = before ? before : "";
    ::setenv("QLPC_LIB_DIR", folder.c_str(), 1);
    {
        // The inner scope ends the dialog and its binding before the variable is put back. The
        // library is looked for at the first line function, inside start(), so the variable must
        // still name the empty folder then.
        GuiHarness harness;
        harness.messages.expect("TAPI Error", platform::ui::Answer::Ok, "TAPI Initialization Failed, Closing!");
        BrovicDialog dialog(harness.services(), bindTapi32());
        EXPECT_FALSE(dialog.start());
        harness.messages.verify();
        dialog.show();
        // After the failed start the window closes by itself once the event loop runs, and the
        // count below makes sure that no second box appears.
        EXPECT_TRUE(WindowDriver::waitUntil([&] { return !dialog.isVisible(); }));
        EXPECT_EQ(harness.messages.shown().size(), 1u);
    }
    // An unset variable and an empty one are different states, so one that was unset is removed
    // again and not set to an empty text.
    if (before)
        ::setenv("QLPC_LIB_DIR", saved.c_str(), 1);
    else
        ::unsetenv("QLPC_LIB_DIR");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace brovic
