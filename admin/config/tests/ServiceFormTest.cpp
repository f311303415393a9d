// The configuration manager's window over the scripted library: the service panel and its
// commands, the Start command with the unsaved-changes question, the progress window and the
// event-viewer question, the Stop command on its worker, and the print commands.

#include "admin/config/AllForm.h"
#include "admin/config/Dialogs.h"

#include "admin/common/testing/FakeKwxDevice.h"
#include "platform/registry/Key.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/testing/Harness.h"
#include "tests/support/TempRoots.h"

#include <QAction>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace admin::config;
using admin::testing::FakeBoard;
using admin::testing::FakeKwxDevice;
using admin::testing::FakeService;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;
namespace ui = platform::ui;

namespace {

constexpr const char* kKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
const QColor kGreen(0, 128, 0);

// Sets the state alone. How a start or stop goes on from there keeps the defaults of FakeService,
// which a test can still change on the returned copy.
FakeService serviceIn(FakeService::State state)
{
    FakeService s;
    s.state = state;
    return s;
}

// The window runs on a scripted device, and time passes only when a test fires a ticker. The usual
// course is to script the service with setService(), open the window, fire the poll once so that
// the window sees the service, and then give a command. A change in the fake shows in the window
// only after the next poll.
class ServiceFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kKey);
        ASSERT_TRUE(key.ok());
        // The event viewer is looked for under this root, in bin/eventvwr.
        ASSERT_TRUE(key->setString("QLPCPATH", roots.installRoot()).ok());
        ASSERT_TRUE(key->setString("SDK", "4.2.0.0").ok());
        // These three answers replace lookups on the real machine, so the tests do not depend on
        // installed files or on the user who runs them. A test that needs another answer must set
        // it before open().
        environment.fileVersion = [](const std::string&) { return std::nullopt; };
        environment.providerLibrary = [] { return std::string(); };
        environment.isAdministrator = [] { return true; };
        FakeBoard b;
        b.serial = 0x22C00065u;
        b.ports = 4;
        // Ports count from 0 and the mapped values from 1: port 0 gets 1 and port 3 gets 4.
        for (uint32_t p = 0; p < 4; ++p)
            b.map[p] = p + 1;
        fake.addBoard(b);
    }
    // Manual ticks are switched on before show(), so no poll can slip in before the test's first
    // one. The caller owns the window, which uses the fixture's fake and harness and so must be
    // gone before them; a local variable in the test body sees to that.
    std::unique_ptr<AllForm> open()
    {
        auto form = std::make_unique<AllForm>(fake, harness.services(), environment);
        form->setManualTicks(true);
        form->show();
        return form;
    }
    QAction* action(QWidget* window, const char* name) { return window->findChild<QAction*>(name); }
    // The four service commands: Start Service, &Start, Stop Service, S&top.
    std::vector<bool> commands(AllForm& form)
    {
        WindowDriver d(&form);
        return {d.enabled("Start Service"), action(&form, "Start")->isEnabled(), d.enabled("Stop Service"),
                action(&form, "Stop")->isEnabled()};
    }
    // Polls and ticks the progress window until it closes; the bar's positions after each tick.
    static std::vector<int> runProgress(AllForm& form, WindowDriver& dialog, bool tickFirst = false)
    {
        // The cast gives null if another dialog came up. That is recorded with ADD_FAILURE,
        // because a fatal ASSERT cannot be used in a function that returns a value.
        auto* progress = qobject_cast<ServiceStartForm*>(dialog.window());
        std::vector<int> positions;
        if (!progress) {
            ADD_FAILURE() << "not the progress window";
            return positions;
        }
        EXPECT_FALSE(progress->ticker().enabled());
        // The limit of 1000 rounds turns a window that never closes into a failed check below
        // instead of a test that hangs.
        for (int i = 0; i < 1000 && progress->isVisible(); ++i) {
            // With tickFirst the poll is left out in the first round only, so the progress
            // window's first tick meets the status that was read before the start.
            if (!tickFirst || i > 0)
                form.pollTicker().fireForTest();
            progress->ticker().fireForTest();
            // The tick that closes the window adds no position, so the list holds just the ticks
            // that the window survived.
            if (progress->isVisible())
                positions.push_back(progress->position());
        }
        EXPECT_FALSE(progress->isVisible());
        return positions;
    }

    tests::support::TempRoots roots;
    GuiHarness harness;
    FakeKwxDevice fake;
    Environment environment;
};

TEST_F(ServiceFormTest, RunningThenStopped)
{
    fake.setService(serviceIn(FakeService::State::Running));
    auto form = open();
    WindowDriver d(form.get());
    // The fake is already running, but no poll has been made: until the first one the window shows
    // Stopped and offers no command at all.
    EXPECT_EQ(d.text("Service Status"), "Stopped");
    EXPECT_EQ(commands(*form), (std::vector<bool>{false, false, false, false}));
    form->pollTicker().fireForTest();
    EXPECT_EQ(d.text("Service Status"), "Running");
    EXPECT_EQ(d.foreground("Service Status"), kGreen);
    EXPECT_EQ(commands(*form), (std::vector<bool>{false, false, true, true}));
    harness.screenshot(form.get(), "running");

    d.click("Stop Service");
    // The stop runs on a worker, so the test waits for it to end. The fake's state can be checked
    // at once, but the window needs one more poll to show it.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !form->servicePanel().stopping(); }));
    EXPECT_EQ(fake.service().state, FakeService::State::Stopped);
    form->pollTicker().fireForTest();
    EXPECT_EQ(d.text("Service Status"), "Stopped");
    EXPECT_EQ(d.foreground("Service Status"), QColor(Qt::red));
    EXPECT_EQ(commands(*form), (std::vector<bool>{true, true, false, false}));

    // The menu's Stop is the same command.
    fake.setService(serviceIn(FakeService::State::Running));
    // The poll makes the window see the running service again; without it Stop would still be
    // disabled from the part above.
    form->pollTicker().fireForTest();
    ASSERT_TRUE(d.trigger("&Service/S&top"));
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !form->servicePanel().stopping(); }));
    EXPECT_EQ(fake.service().state, FakeService::State::Stopped);
}

TEST_F(ServiceFormTest, AWindowOfAUserNeverOffersTheCommands)
{
    environment.isAdministrator = [] { return false; };
    auto form = open();
    WindowDriver d(form.get());
    // In an administrator's window Stopped would offer Start and Running would offer Stop. The
    // status text after the loop shows that the polls did reach the window and that only the
    // commands were held back.
    for (auto state : {FakeService::State::Stopped, FakeService::State::Running, FakeService::State::StopPending}) {
        fake.setService(serviceIn(state));
        form->pollTicker().fireForTest();
        EXPECT_EQ(commands(*form), (std::vector<bool>{false, false, false, false}));
    }
    EXPECT_EQ(d.text("Service Status"), "Stop Pending");
}

TEST_F(ServiceFormTest, NoServiceManagerEndsThePoll)
{
    fake.setService(serviceIn(FakeService::State::Unavailable));
    // Built by hand because open() would switch to manual ticks, and this test needs the real
    // ticker to make the first poll and then be turned off.
    auto form = std::make_unique<AllForm>(fake, harness.services(), environment);
    form->show();
    WindowDriver d(form.get());
    // The real ticker: the first poll comes by itself.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text("Service Status") == "No Service Manager"; }));
    EXPECT_EQ(d.foreground("Service Status"), QColor(Qt::red));
    EXPECT_FALSE(form->pollTicker().enabled());
    EXPECT_EQ(commands(*form), (std::vector<bool>{false, false, false, false}));
}

TEST_F(ServiceFormTest, StartWithUnsavedChanges)
{
    FakeService pending;
    // The start stays pending over several polls, so the progress window is open long enough to be
    // looked at.
    pending.startPolls = 3;
    fake.setService(pending);
    auto form = open();
    WindowDriver d(form.get());
    form->pollTicker().fireForTest();
    d.choose("Voice Bus Speed", "8.192 MHz");
    ASSERT_TRUE(form->manager().unsaved());

    // Cancel: nothing saved, nothing started.
    fake.clearCalls();
    harness.onNextModal("Unsaved Changes", [](WindowDriver& dialog) { dialog.click("Cancel"); });
    d.click("Start Service");
    EXPECT_TRUE(harness.waitForModals());
    // rfind with position 0 looks only at the beginning of the text, so this refuses each call
    // whose name starts with KWX_ConfigSet, whatever follows.
    for (const std::string& call : fake.calls())
        EXPECT_TRUE(call.rfind("KWX_ConfigSet", 0) != 0 && call != "KWX_StartService()") << call;
    EXPECT_TRUE(form->manager().unsaved());
    EXPECT_EQ(fake.service().state, FakeService::State::Stopped);

    // Yes: saved, started, the progress window until running, then everything reloaded.
    harness.onNextModal("Unsaved Changes", [](WindowDriver& dialog) { dialog.click("Yes"); });
    // Runs while the progress window is open. Here d still drives the main window behind it and
    // dialog drives the progress window. A failed ASSERT leaves only this handler, not the test.
    harness.onNextModal(ServiceStartForm::kCaption, [&](WindowDriver& dialog) {
        auto* progress = qobject_cast<ServiceStartForm*>(dialog.window());
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->pos(), form->pos() + QPoint(72, 94));
        EXPECT_EQ(dialog.find<QProgressBar>("Progress")->maximum(), 65);
        // The save comes before the start, so the notice is already in the main window. It must be
        // gone once the service runs, as the empty Message below checks.
        EXPECT_EQ(d.text("Message").toStdString(), ConfigManager::kRestartNotice);
        // Escape does not end the wait.
        dialog.key(progress, Qt::Key_Escape);
        EXPECT_TRUE(progress->isVisible());
        (void)runProgress(*form, dialog);
    });
    // The cancelled start used the button and this one uses the menu, so both ways are seen to ask
    // the question.
    ASSERT_TRUE(d.trigger("&Service/&Start"));
    EXPECT_TRUE(harness.waitForModals());
    EXPECT_EQ(fake.system().busSpeed, 2u);
    EXPECT_FALSE(form->manager().unsaved());
    EXPECT_EQ(d.text("Service Status"), "Running");
    EXPECT_EQ(d.text("Message"), "");
    EXPECT_EQ(commands(*form), (std::vector<bool>{false, false, true, true}));
    const auto calls = fake.calls();
    // The search for the reload begins at the start call, since the window had also read the
    // devices when it opened and that earlier call must not count.
    const auto started = std::find(calls.begin(), calls.end(), "KWX_StartService()");
    ASSERT_NE(started, calls.end());
    EXPECT_NE(std::find(started, calls.end(), "KWX_ConfigGetNumDevices()"), calls.end()) << "reloaded after the start";
}

TEST_F(ServiceFormTest, ALongStartCyclesTheBar)
{
    FakeService pending;
    // More than the 65 steps of the bar, so the wait lasts past one full turn.
    pending.startPolls = 70;
    fake.setService(pending);
    auto form = open();
    WindowDriver d(form.get());
    form->pollTicker().fireForTest();
    std::vector<int> positions;
    harness.onNextModal(ServiceStartForm::kCaption,
                        [&](WindowDriver& dialog) { positions = runProgress(*form, dialog); });
    d.click("Start Service");
    EXPECT_TRUE(harness.waitForModals());
    ASSERT_GE(positions.size(), 66u);
    // The position after tick i + 1 is i + 1: index 0 holds 1 and index 63 holds 64. The 65th tick
    // goes back to 0 instead of showing 65, and the 66th gives 1, which is why at least 66
    // positions are needed.
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(positions[i], static_cast<int>(i + 1));
    EXPECT_EQ(positions[64], 0) << "back to the start at 65";
    EXPECT_EQ(positions[65], 1);
    EXPECT_EQ(d.text("Service Status"), "Running");
}

// The two tickers are independent, so the progress window may tick before the next poll. The
// status it then finds is the old one, from before the start, and it must not take that for a
// start that has ended.
TEST_F(ServiceFormTest, TheProgressWindowTickingBeforeThePollSeesTheStartedService)
{
    FakeService pending;
    pending.startPolls = 3;
    fake.setService(pending);
    auto form = open();
    WindowDriver d(form.get());
    form->pollTicker().fireForTest();
    ASSERT_EQ(form->servicePanel().lastStatus(), 0);
    std::vector<int> positions;
    harness.onNextModal(ServiceStartForm::kCaption,
                        [&](WindowDriver& dialog) { positions = runProgress(*form, dialog, true); });
    d.click("Start Service");
    EXPECT_TRUE(harness.waitForModals());
    // A position is recorded only if the window is still open after the tick, so a first entry of
    // 1 shows that it stayed open on the old status.
    ASSERT_FALSE(positions.empty()) << "the window closed on the status read before the start";
    EXPECT_EQ(positions[0], 1);
    EXPECT_EQ(d.text("Service Status"), "Running");
}

TEST_F(ServiceFormTest, AFailedStartOffersTheEventViewer)
{
    const std::string viewer = roots.installRoot() + "/bin/eventvwr";
    // The file has to exist for the window to choose the installed viewer; once it is removed at
    // the end of the test, the plain name is used.
    std::filesystem::create_directories(roots.installRoot() + "/bin");
    std::ofstream(viewer) << "#!/bin/sh\n";
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);

    FakeService failing;
    failing.startPolls = 1;
    // The pending start ends without the service running, which is what brings up the question.
    failing.startEndsRunning = false;
    // One whole failed start. The service is scripted anew each time and polled so that Start is
    // enabled, and the messages are registered in the order they appear: first the question, then
    // the optional second message. The calls share one harness, so its counts grow from call to
    // call.
    auto startOnce = [&](AllForm& form, int answer, std::optional<std::string> then = std::nullopt) {
        fake.setService(failing);
        form.pollTicker().fireForTest();
        harness.messages.expect("Service Error", answer,
                                std::string("Service start failure. Open Event Viewer for failure details?"));
        if (then)
            harness.messages.expect("Service Error", ui::Answer::Ok, then);
        harness.onNextModal(ServiceStartForm::kCaption,
                            [&](WindowDriver& dialog) { (void)runProgress(form, dialog); });
        WindowDriver(&form).click("Start Service");
        EXPECT_TRUE(harness.waitForModals());
    };
    auto form = open();
    startOnce(*form, ui::Answer::No);
    // Checked before the Yes round, so the single process found after that round can only come
    // from the answer Yes.
    EXPECT_TRUE(harness.processes.started().empty());
    startOnce(*form, ui::Answer::Yes);
    ASSERT_EQ(harness.processes.started().size(), 1u);
    EXPECT_TRUE(harness.processes.started()[0].detached);
    EXPECT_EQ(harness.processes.started()[0].program, viewer);
    EXPECT_TRUE(harness.processes.started()[0].arguments.empty());
    const auto shown = harness.messages.shown();
    // One question for each of the two starts, and no further message when the viewer starts as it
    // should.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].icon, ui::Icon::Error);
    EXPECT_EQ(shown[1].buttons, ui::Buttons::YesNo);

    // A viewer that cannot be started says so.
    harness.processes.setDetachedResult(platform::base::ErrorCode::FileNotFound);
    startOnce(*form, ui::Answer::Yes,
              std::string("The event viewer could not be started: The system cannot find the file specified."));
    EXPECT_EQ(harness.messages.shown().back().icon, ui::Icon::Error);

    // Without an installed viewer, the one on the PATH.
    std::filesystem::remove(viewer);
    // The viewer was removed while the window was open, so the path is looked up at the time of
    // the call and not kept from the opening.
    EXPECT_EQ(form->eventViewer(), "eventvwr");
}

TEST_F(ServiceFormTest, TheWindowPaintsWhileAStopWaits)
{
    fake.setService(serviceIn(FakeService::State::Running));
    auto form = open();
    WindowDriver d(form.get());
    form->pollTicker().fireForTest();
    // Holds the worker inside the library call until release(), which gives the test a stop that
    // is on its way for as long as it needs.
    fake.block("KWX_StopService");
    d.click("Stop Service");
    // Makes sure that the worker has reached the call. Without this wait the checks below could
    // run before the stop has begun.
    ASSERT_TRUE(fake.waitBlocked("KWX_StopService", 1, std::chrono::seconds(5)));
    form->pollTicker().fireForTest();
    EXPECT_EQ(d.text("Service Status"), "Running");
    // The service still counts as running, yet Stop is off too, so a second stop cannot be given
    // while the first one waits.
    EXPECT_EQ(commands(*form), (std::vector<bool>{false, false, false, false}));
    form->repaint();
    harness.screenshot(form.get(), "stopping");
    fake.release("KWX_StopService");
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !form->servicePanel().stopping(); }));
    form->pollTicker().fireForTest();
    EXPECT_EQ(commands(*form), (std::vector<bool>{true, true, false, false}));

    // Closing the window waits for a stop on its way.
    fake.setService(serviceIn(FakeService::State::Running));
    form->pollTicker().fireForTest();
    fake.block("KWX_StopService");
    d.click("Stop Service");
    ASSERT_TRUE(fake.waitBlocked("KWX_StopService", 1, std::chrono::seconds(5)));
    // The timer belongs to this thread and can fire only if close() keeps handling events while it
    // waits. A close() that simply blocked would never see the release, and the test would hang.
    QTimer::singleShot(50, [&] { fake.release("KWX_StopService"); });
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->servicePanel().stopping());
}

TEST_F(ServiceFormTest, ARefusedStopIsShown)
{
    FakeService running = serviceIn(FakeService::State::Running);
    // The service keeps running and the library call reports failure, so the window has to tell
    // the user.
    running.stopSucceeds = false;
    fake.setService(running);
    auto form = open();
    WindowDriver d(form.get());
    form->pollTicker().fireForTest();
    // The blank at the end of the title is part of the expected text.
    harness.messages.expect("Info! ", ui::Answer::Ok, std::string("Service Could Not Be Stopped"));
    d.click("Stop Service");
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !form->servicePanel().stopping(); }));
    EXPECT_EQ(harness.messages.shown().size(), 1u);
}

TEST_F(ServiceFormTest, ThePrintCommands)
{
    auto form = open();
    WindowDriver d(form.get());
    EXPECT_FALSE(action(form.get(), "Print Preview")->isEnabled());

    harness.print.expectFont(ui::FontChoice{"Liberation Mono", 12, false, false});
    ASSERT_TRUE(d.trigger("&File/Printer Font..."));
    // Checked on the report itself: the chosen font is kept for later printing, and the canvas
    // further down must carry its family.
    EXPECT_EQ(form->report().font().points, 12);
    harness.print.expectSetup(true);
    ASSERT_TRUE(d.trigger("&File/P&rint Setup..."));

    // Asks for page 1 alone. Real output is not switched on here, so the test reads the page from
    // the harness's recorded canvas and not from a file.
    harness.print.expectChoice(ui::PrintChoice{1, 1, 1, false, "", "/tmp/unused.pdf"});
    d.click("Print Configuration");
    ASSERT_EQ(harness.print.canvases().size(), 1u);
    const auto& pages = harness.print.canvases()[0]->pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].at(0).text, "KWX Configuration -- Page 1");
    EXPECT_EQ(pages[0].at(1).text, "System Configuration Information:");
    // 17 pieces of text: the page heading and two blocks of eight. A line added to the report of a
    // system with one four-port board changes this number.
    EXPECT_EQ(pages[0].size(), 1u + 8u + 8u);
    EXPECT_EQ(harness.print.canvases()[0]->fonts().at(0).family, "Liberation Mono");

    // No choice stands for a cancelled print dialog. The count of canvases must stay at the one
    // from the earlier print.
    harness.print.expectChoice(std::nullopt);
    ASSERT_TRUE(d.trigger("&File/&Print..."));
    EXPECT_EQ(harness.print.canvases().size(), 1u);
    harness.print.verify();
}

} // namespace
