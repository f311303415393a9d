// The configuration manager's service control and report on the real library, against the
// driver service with the demo's two boards and the board-load service defined from the
// services table: the panel follows the service, Stop and Start (with the unsaved-changes
// question and the progress window), a load that fails and the event viewer's question, a
// system without the service, and the demo's report printed to a PDF file.

#include "admin/config/AllForm.h"
#include "admin/config/Dialogs.h"

#include "platform/registry/Key.h"
#include "platform/service/ServiceManager.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/testing/Harness.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Process.h"
#include "tests/support/boot/KwxSystem.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

using namespace admin::config;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;
namespace ui = platform::ui;
namespace support = tests::support;

namespace {

// ServiceE2eTest writes the SDK value under this key while the window is open, so a window that
// shows the new value must have read the registry again.
constexpr const char* kKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
// One line for each simulated board. The last three digits of the serials come back in the printed
// report: 583008357 is 583008256 + 101 and 583008458 is 583008256 + 202, so a serial changed here
// must be changed in the report test too.
constexpr const char* kMachine = "board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n";
// A load of both boards, or its failure, in a loaded machine.
constexpr auto kLoadTime = std::chrono::seconds(90);
const QColor kGreen(0, 128, 0);

// Each test gets its own driver daemon, an installed system under temporary roots and a configured
// demo. The load service is not part of the fixture: a test that needs it calls
// installLoadService() itself, and one test relies on its absence.
class ServiceE2eTest : public ::testing::Test {
protected:
    // The steps build on each other: the daemon runs before anything is installed, and the demo
    // can be configured only once the software is there. A failed ASSERT leaves SetUp at once and
    // the test body is skipped, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(daemon.start());
        ASSERT_TRUE(system.installImages());
        ASSERT_TRUE(system.installVoiceSoftware());
        ASSERT_TRUE(system.installPrograms({"qlpcload", "qlpc", "qlpc_wdm", "eventvwr"}));
        const auto configured = support::run(support::program("qlpcdemo"), {"configure", roots().installRoot()},
                                             system.clientOptions());
        ASSERT_EQ(configured.code, 0) << configured.output;
        libraries = roots().base() + "/providers";
        std::filesystem::create_directories(libraries);
        // Set in this process because the library under test runs in it. setenv copies the text,
        // so the variable does not depend on the lifetime of the string.
        ASSERT_EQ(::setenv("QLPC_LIB_DIR", libraries.c_str(), 1), 0);
    }
    // The result of the stop is dropped because the service may not be installed or may already be
    // stopped. It runs while the daemon member is still alive, and the variable is removed so that
    // the next test does not inherit a path into these roots.
    void TearDown() override
    {
        (void)support::run(support::program("qlpcsc"), {"stop", "qlpcload"}, system.clientOptions());
        ::unsetenv("QLPC_LIB_DIR");
    }
    const support::TempRoots& roots() const { return daemon.roots(); }
    // Opens the key and does not create it, so it is of use only after the installation in SetUp
    // has written the configuration.
    static platform::registry::Key key()
    {
        return platform::registry::Key::open(platform::registry::Hive::LocalMachine, kKey,
                                             platform::registry::Access::All)
            .value();
    }
    // Asks the service manager directly, without the window or the library, as an independent
    // check of what the window shows. A manager or service that cannot be opened, or a failed
    // query, also counts as Stopped, so Running is the answer that proves the service was reached.
    platform::service::ServiceState serviceState()
    {
        auto manager = platform::service::ServiceManager::open();
        if (!manager.ok())
            return platform::service::ServiceState::Stopped;
        auto service = manager->openService("qlpcload", platform::service::serviceAccess::All);
        if (!service.ok())
            return platform::service::ServiceState::Stopped;
        auto status = service->queryStatus();
        return status.ok() ? status->currentState : platform::service::ServiceState::Stopped;
    }
    // The order is Start button, Start menu item, Stop button, Stop menu item. A running service
    // therefore gives {false, false, true, true} and a stopped one {true, true, false, false}.
    static std::vector<bool> commands(AllForm& form)
    {
        WindowDriver d(&form);
        return {d.enabled("Start Service"), form.findChild<QAction*>("Start")->isEnabled(), d.enabled("Stop Service"),
                form.findChild<QAction*>("Stop")->isEnabled()};
    }
    std::string eventLog()
    {
        return support::run(support::program("eventvwr"), {"--list"}, system.clientOptions()).output;
    }

    // Must stay above the system member, which is built from the daemon's roots. Members are
    // destroyed in reverse order, so the daemon also outlives the system.
    tests::e2e::DaemonHarness daemon{kMachine};
    support::KwxSystem system{daemon.roots()};
    std::string libraries;
};

// The service is started through the library before the window exists, so the first part checks
// that a window opened on a running service finds that out by polling.
TEST_F(ServiceE2eTest, TheServiceStoppedAndStartedFromTheWindow)
{
    const auto installed = system.installLoadService();
    ASSERT_EQ(installed.code, 0) << installed.output;
    admin::LibraryKwxDevice device;
    ASSERT_EQ(device.KWX_StartService(), KWX_SUCCESS);
    // A successful KWX_StartService() is not taken as a finished load. The state is polled until
    // the service runs, and the event log is added to the failure text if it never does.
    ASSERT_TRUE(support::waitUntil([&] { return serviceState() == platform::service::ServiceState::Running; },
                                   kLoadTime))
        << eventLog();

    GuiHarness harness;
    AllForm form(device, harness.services());
    form.show();
    WindowDriver d(&form);

    // 1. Running, then stopped from the window.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text("Service Status") == "Running"; }));
    EXPECT_EQ(d.foreground("Service Status"), kGreen);
    EXPECT_EQ(commands(form), (std::vector<bool>{false, false, true, true}));
    harness.screenshot(&form, "1-running");
    d.click("Stop Service");
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text("Service Status") == "Stopped"; }, kLoadTime));
    EXPECT_EQ(d.foreground("Service Status"), QColor(Qt::red));
    EXPECT_EQ(serviceState(), platform::service::ServiceState::Stopped);
    // Waited for and not read at once, because the commands stay off while the stop call is still
    // on its way, even if the status text has already changed.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return commands(form) == std::vector<bool>{true, true, false, false}; }));
    harness.screenshot(&form, "1-stopped");

    // 2. An edit pending: Cancel saves and starts nothing; Yes saves, starts and reloads.
    d.choose("Voice Bus Speed", "8.192 MHz");
    // Written behind the window's back, after it has loaded its values. The window can show this
    // text later only if the start makes it read everything again.
    ASSERT_TRUE(key().setString("SDK", "4.2.0.99-e2e").ok());
    // The answer is registered before the click, since the click is what opens the question.
    harness.onNextModal("Unsaved Changes", [](WindowDriver& dialog) { dialog.click("Cancel"); });
    d.click("Start Service");
    EXPECT_TRUE(harness.waitForModals());
    EXPECT_EQ(serviceState(), platform::service::ServiceState::Stopped);
    // The value is 1 before the edit and becomes 2 once 8.192 MHz is saved. The spaces around the
    // text keep a longer number such as 12 from matching.
    EXPECT_NE(system.client({"system"}).output.find(" bus-speed 1 "), std::string::npos) << "nothing saved";

    harness.onNextModal("Unsaved Changes", [](WindowDriver& dialog) { dialog.click("Yes"); });
    // The second dialog to expect, after the question. Its handler does nothing because the
    // progress window closes by itself when the start ends, which may take as long as a real load.
    harness.onNextModal(ServiceStartForm::kCaption, [](WindowDriver&) {}, kLoadTime);
    d.click("Start Service");
    EXPECT_TRUE(harness.waitForModals());
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text("Service Status") == "Running"; }, kLoadTime));
    EXPECT_EQ(serviceState(), platform::service::ServiceState::Running);
    EXPECT_EQ(d.text("Message"), "");
    EXPECT_EQ(d.text("SDK"), "4.2.0.99-e2e") << "reloaded after the start";
    EXPECT_EQ(d.text("Voice Bus Speed"), "8.192 MHz");
    EXPECT_FALSE(form.manager().unsaved());
    EXPECT_NE(system.client({"system"}).output.find(" bus-speed 2 "), std::string::npos);
    harness.screenshot(&form, "2-restarted");
}

TEST_F(ServiceE2eTest, AFailedLoadOffersTheEventViewer)
{
    const auto installed = system.installLoadService();
    ASSERT_EQ(installed.code, 0) << installed.output;
    admin::LibraryKwxDevice device;
    GuiHarness harness;
    AllForm form(device, harness.services());
    form.show();
    WindowDriver d(&form);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.enabled("Start Service"); }));

    // Saved before the start for two reasons: the load runs outside this window and cannot see an
    // unsaved box, and a pending edit would bring up the unsaved-changes question, for which no
    // answer is registered here.
    d.setChecked("Abort Load On Error", true);
    ASSERT_TRUE(d.trigger("&File/&Save"));
    // The fault stays on board 0 until it is cleared further down, so both rounds of the loop fail
    // in the same way.
    ASSERT_EQ(daemon.qlpcsim({"fault", "0", "start-failure=0x80000006"}), 0);

    const std::string viewer = roots().installRoot() + "/bin/eventvwr";
    // Yes must come first: it starts the viewer once, and the count of one after the No round then
    // proves that No started nothing more.
    for (int answer : {ui::Answer::Yes, ui::Answer::No}) {
        SCOPED_TRACE(answer == ui::Answer::Yes ? "Yes" : "No");
        harness.messages.expect("Service Error", answer,
                                std::string("Service start failure. Open Event Viewer for failure details?"));
        harness.onNextModal(ServiceStartForm::kCaption, [](WindowDriver&) {}, kLoadTime);
        // In the second round the window must first have noticed that the failed service is
        // stopped again, or the click would meet a disabled button.
        ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.enabled("Start Service"); }, kLoadTime));
        d.click("Start Service");
        EXPECT_TRUE(harness.waitForModals());
        harness.messages.verify();
        const auto shown = harness.messages.shown();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().icon, ui::Icon::Error);
        EXPECT_EQ(shown.back().buttons, ui::Buttons::YesNo);
        ASSERT_EQ(harness.processes.started().size(), 1u);
        EXPECT_EQ(harness.processes.started()[0].program, viewer);
        EXPECT_TRUE(harness.processes.started()[0].arguments.empty());
    }
    // Read after both failed starts. The entries must come from the load service as well as from
    // the service manager, and the two spaces before each number are part of the match.
    const std::string log = eventLog();
    for (const char* entry : {"qlpcload  4113", "qlpcload  4097", "Service Control Manager  7024"})
        EXPECT_NE(log.find(entry), std::string::npos) << entry << " in\n" << log;
    harness.screenshot(&form, "3-failed");

    // With the fault gone the same window must be able to start the service. No message is
    // expected this time, only the progress window.
    ASSERT_EQ(daemon.qlpcsim({"fault", "0", "clear"}), 0);
    harness.onNextModal(ServiceStartForm::kCaption, [](WindowDriver&) {}, kLoadTime);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.enabled("Start Service"); }, kLoadTime));
    d.click("Start Service");
    EXPECT_TRUE(harness.waitForModals());
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text("Service Status") == "Running"; }, kLoadTime))
        << eventLog();
}

// installLoadService() is left out on purpose. The window must then show the missing service, keep
// all four commands off and stop its poll ticker, since there is nothing to ask again.
TEST_F(ServiceE2eTest, WithoutTheServiceThereIsNoServiceManager)
{
    admin::LibraryKwxDevice device;
    GuiHarness harness;
    AllForm form(device, harness.services());
    form.show();
    WindowDriver d(&form);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text("Service Status") == "No Service Manager"; }));
    EXPECT_EQ(d.foreground("Service Status"), QColor(Qt::red));
    EXPECT_EQ(commands(form), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(form.pollTicker().enabled());
}

TEST_F(ServiceE2eTest, TheDemosReportPrintedToAPdfFile)
{
    const auto loaded = system.load();
    ASSERT_EQ(loaded.code, 0) << loaded.output;
    admin::LibraryKwxDevice device;
    GuiHarness harness;
    AllForm form(device, harness.services());
    // Set before show() so that the service poll does not run by itself during the printing.
    form.setManualTicks(true);
    form.show();
    WindowDriver d(&form);

    const std::string pdf = roots().base() + "/KWX Configuration.pdf";
    harness.print.setRealOutput(true);
    // The 99 is a high upper limit for the pages. The last page that the harness records is
    // compared below with the page count pdfinfo finds in the file itself.
    harness.print.expectChoice(ui::PrintChoice{1, 99, 1, false, "", pdf});
    d.click("Print Configuration");
    harness.print.verify();
    ASSERT_EQ(harness.print.ranges().size(), 1u);
    const int pages = harness.print.ranges()[0].last;
    ASSERT_GE(pages, 1);

    const auto info = support::run("/usr/bin/pdfinfo", {pdf});
    ASSERT_EQ(info.code, 0) << info.output;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(info.output, match, std::regex("Pages:\\s+(\\d+)"))) << info.output;
    EXPECT_EQ(std::stoi(match[1]), pages);

    const auto text = support::run("/usr/bin/pdftotext", {"-layout", pdf, "-"});
    ASSERT_EQ(text.code, 0) << text.output;
    // The layout option fills the gaps between columns with blanks. Runs of spaces and tabs become
    // one space, so "Bus Type:     SCBus" is found as "Bus Type: SCBus". Line breaks are kept, so
    // each expected text must stand on one line.
    const std::string collapsed = std::regex_replace(text.output, std::regex("[ \\t]+"), " ");
    // Channels run on from the first board to the second: port 16 of board 0 has channel 16, so
    // port 8 of board 1 has 16 + 8 = 24.
    for (const char* line :
         {"KWX Configuration -- Page 1", "System Configuration Information:", "Auto Master Select: Yes",
          "Bus Speed: 4.096 MHz", "Bus Type: SCBus", "PCM Translation: Off", "Reference Master: None",
          "Board 0-583008357 Configuration Information", "Master/Slave Selection: Master", "Bus Termination: On",
          "Port 16 Mapping Channel: 16", "Board 1-583008458 Configuration Information",
          "Port 8 Mapping Channel: 24"})
        EXPECT_NE(collapsed.find(line), std::string::npos) << line << " in\n" << collapsed;

    // Page 1 as a picture, beside the screenshots.
    const std::string picture = platform::ui::testing::screenshotPath("report-page-1");
    // An empty path means that no screenshots are wanted, and the picture is skipped.
    if (!picture.empty()) {
        std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
        // pdftoppm adds the extension itself, so the four characters of ".png" are cut off:
        // report-page-1.png is passed as report-page-1 and comes back under its full name.
        const std::string stem = picture.substr(0, picture.size() - 4);
        const auto png = support::run("/usr/bin/pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile",
                                                            pdf, stem});
        EXPECT_EQ(png.code, 0) << png.output;
        EXPECT_TRUE(std::filesystem::exists(picture));
    }
}

} // namespace
