// The maintenance console on the real library against the driver service with the demo's two
// boards, loaded: start-up, self-test runs, a reload through the real loader, the memory command
// line, Save and Clear, stopping an endless run, a failing self-test, and Done during a run.

#include "admin/maint/MaintConsoleDialog.h"

#include "platform/registry/Key.h"
#include "platform/ui/testing/Harness.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Privilege.h"
#include "tests/support/boot/KwxSystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace admin::maint;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;
namespace registry = platform::registry;
namespace support = tests::support;

namespace {

constexpr auto kLong = std::chrono::seconds(60);

QStringList consoleLines(WindowDriver& d)
{
    QStringList lines = d.text(1000).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines after the last one that reads `line`.
QStringList linesAfter(WindowDriver& d, const QString& line)
{
    const QStringList all = consoleLines(d);
    const qsizetype at = all.lastIndexOf(line);
    return at < 0 ? QStringList{} : all.mid(at + 1);
}

std::string probe(const support::KwxSystem& system, const std::vector<std::string>& arguments)
{
    const auto result = support::run(support::program("kelmor_probe"), arguments, system.clientOptions());
    EXPECT_EQ(result.code, 0) << result.output;
    return result.output;
}

void setDebug(uint32_t value)
{
    auto key = registry::Key::create(registry::Hive::LocalMachine, kSettingsKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->setDword(kDebugValue, value).ok());
}

// Types a line with real keys and Enter; the lines the console wrote after it.
QStringList command(WindowDriver& d, const QString& line)
{
    d.type(1000, line);
    d.key(1000, Qt::Key_Return);
    return linesAfter(d, line);
}

} // namespace

TEST(MaintE2eTest, TheDemosBoards)
{
    tests::e2e::DaemonHarness daemon("board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n");
    ASSERT_TRUE(daemon.start());
    support::KwxSystem system(daemon.roots());
    ASSERT_TRUE(system.installImages());
    const auto configured = system.configure();
    ASSERT_EQ(configured.code, 0) << configured.output;
    const auto loaded = system.load();
    ASSERT_EQ(loaded.code, 0) << loaded.output;
    ASSERT_TRUE(system.installPrograms({"qlpcload"}));
    setDebug(1);

    GuiHarness harness;
    harness.processes.setRunForReal(true);
    admin::LibraryKwxDevice device;
    MaintConsoleDialog dialog(device, harness.services(), readSettings());
    dialog.show();
    WindowDriver d(&dialog);
    auto* boards = d.find<QComboBox>(1002);
    ASSERT_NE(boards, nullptr);

    // 1. Start-up.
    EXPECT_EQ(boards->itemText(0), "0-QL000101");
    EXPECT_EQ(boards->itemText(1), "1-QL000202");
    EXPECT_EQ(boards->itemText(2), "All Boards");
    EXPECT_EQ(d.text(1002), "0-QL000101");
    EXPECT_EQ(d.text(1011), "1");
    EXPECT_TRUE(d.find<QCheckBox>(1013)->isChecked());
    EXPECT_EQ(d.text(1008), QString::fromStdString(daemon.roots().installRoot() + "/bin/qlpcbase.bin"));
    EXPECT_EQ(consoleLines(d), (QStringList{"Board 0-QL000101 Status: Running", "Board 1-QL000202 Status: Running"}));
    EXPECT_EQ(dialog.focusWidget(), d.find(1010));
    harness.screenshot(&dialog, "1-start-up");

    // 2. Two iterations over both boards.
    d.choose(1002, "All Boards");
    d.choose(1011, "2");
    d.click(1003);
    EXPECT_EQ(d.text(1003), "Stop Post");
    harness.screenshot(&dialog, "2-running");
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !dialog.console().postRunning(); }, kLong));
    ASSERT_TRUE(WindowDriver::waitUntil(
        [&] { return consoleLines(d).back() == "Board 1-QL000202 Status: Boot Code"; }, kLong));
    EXPECT_EQ(d.text(1003), "Start Post");
    EXPECT_EQ(linesAfter(d, "Board 1-QL000202 Status: Running"),
              (QStringList{"Executing POST, Please Wait...", "ITERATION 1", "Board 0-QL000101 POST - Passed",
                           "Board 1-QL000202 POST - Passed", "ITERATION 2", "Board 0-QL000101 POST - Passed",
                           "Board 1-QL000202 POST - Passed", "POST Complete.", "Board 0-QL000101 Status: Boot Code",
                           "Board 1-QL000202 Status: Boot Code"}));
    EXPECT_EQ(probe(system, {"state", "0"}), "state 3\n");
    EXPECT_EQ(probe(system, {"state", "1"}), "state 3\n");
    harness.screenshot(&dialog, "2-post-complete");

    // 3. Reload board 0 through the loader; the board commands wait for it.
    d.choose(1002, "0-QL000101");
    d.click(1004);
    for (int id : {1003, 1004, 1010, 1007, 1002, 2})
        EXPECT_FALSE(d.enabled(id)) << id;
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text(1000).contains("Base System Downloader"); }, kLong));
    harness.screenshot(&dialog, "3-reloading");
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.enabled(1004); }, kLong));
    EXPECT_TRUE(d.text(1000).contains("Base System download completed successfully."));
    const QStringList all = consoleLines(d);
    qsizetype done = -1;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].contains("completed successfully"))
            done = i;
    ASSERT_GE(done, 0);
    const QStringList afterLoad = all.mid(done + 1);
    EXPECT_EQ(afterLoad.back(), "Board 1-QL000202 Status: Boot Code");
    EXPECT_TRUE(afterLoad.contains("Board 0-QL000101 Status: Running"));
    for (int id : {1003, 1010, 1007, 1002, 2})
        EXPECT_TRUE(d.enabled(id)) << id;
    harness.screenshot(&dialog, "3-reloaded");

    // 4. The command line on board 0.
    EXPECT_EQ(command(d, "&?"), (QStringList{"wd <address> <data>  - write long value to dram",
                                             "rd <address> <bytes> - read dram", "rf <address> <bytes> - read flash",
                                             "reset                - warm reset"}));
    EXPECT_EQ(command(d, "&wd 3F0000 12345678"), QStringList{"Wrote 0x12345678 to DRAM 0x003F0000"});
    EXPECT_EQ(command(d, "&rd 3f0000 6"),
              (QStringList{"Read 6 bytes starting at DRAM 0x003F0000", "0x003F0000:0x12345678"}));
    const QStringList flash = command(d, "&rf 20000 8");
    ASSERT_EQ(flash.size(), 3);
    EXPECT_EQ(flash[0], "Read 8 bytes starting at FLASH 0x00020000");
    EXPECT_EQ((flash[1] + "\n" + flash[2] + "\n").toStdString(), probe(system, {"flash", "0", "20000", "8"}));
    EXPECT_EQ(command(d, "&reset"), QStringList{"Board 0-QL000101 Reset Complete"});
    harness.screenshot(&dialog, "4-commands");
    EXPECT_EQ(command(d, "rd 0 4"), QStringList{});
    EXPECT_EQ(command(d, "&wd 3F0000"), (QStringList{"wd <address> <data>  - write long value to dram",
                                                      "rd <address> <bytes> - read dram",
                                                      "rf <address> <bytes> - read flash",
                                                      "reset                - warm reset"}));
    EXPECT_EQ(command(d, "&rd 3f0000 4"),
              (QStringList{"Read 4 bytes starting at DRAM 0x003F0000", "0x003F0000:0x12345678"}));
    d.choose(1002, "All Boards");
    EXPECT_EQ(command(d, "&rd 0 4"), QStringList{});
    d.choose(1002, "0-QL000101");
    setDebug(0);
    {
        // A console started with Debug 0 runs none of them.
        MaintConsoleDialog quiet(device, harness.services(), readSettings());
        quiet.show();
        WindowDriver q(&quiet);
        EXPECT_EQ(command(q, "&wd 3F0000 1"), QStringList{});
        EXPECT_EQ(command(q, "&?"), QStringList{});
        q.click(2);
    }
    EXPECT_EQ(command(d, "&rd 3f0000 4"),
              (QStringList{"Read 4 bytes starting at DRAM 0x003F0000", "0x003F0000:0x12345678"}));

    // 5. Save writes the lines in order; Clear empties the window.
    const std::string saved = daemon.roots().base() + "/log.txt";
    harness.files.expectSave(saved);
    d.click(1009);
    std::stringstream file;
    file << std::ifstream(saved).rdbuf();
    EXPECT_EQ(QString::fromStdString(file.str()), d.text(1000));
    d.click(1001);
    EXPECT_EQ(d.text(1000), "");

    // 6. An endless run, stopped: it ends after the board under test.
    d.choose(1011, "Infinite");
    d.click(1003);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text(1000).contains("POST - Passed"); }, kLong));
    d.click(1003);
    EXPECT_FALSE(dialog.console().postRunning());
    ASSERT_TRUE(WindowDriver::waitUntil(
        [&] { return consoleLines(d).back() == "Board 1-QL000202 Status: Boot Code"; }, kLong));
    EXPECT_EQ(d.text(1000).count("POST Complete."), 1);
    EXPECT_EQ(d.text(1003), "Start Post");
    harness.screenshot(&dialog, "6-stopped");

    // 7. A self-test that fails: named, and Stop On Failure does not end the run for it.
    ASSERT_EQ(daemon.qlpcsim({"fault", "0", "post=512:7"}), 0);
    d.click(1001);
    d.choose(1011, "1");
    d.click(1003);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !dialog.console().postRunning(); }, kLong));
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text(1000).contains("POST Complete."); }, kLong));
    const QStringList failed = consoleLines(d);
    ASSERT_GE(failed.size(), 6);
    EXPECT_EQ(failed.mid(0, 6), (QStringList{"Executing POST, Please Wait...", "ITERATION 1",
                                             "Board 0-QL000101 POST - Failed", "     Code: 0x200 Data: 0x7",
                                             "     General DRAM failure", "POST Complete."}));
    harness.screenshot(&dialog, "7-failed");
    ASSERT_EQ(daemon.qlpcsim({"fault", "0", "clear"}), 0);

    // 8. Done during a run: the dialog goes once the worker has ended, and Stop On Failure is
    // kept in a key made for it.
    {
        auto software = registry::Key::open(registry::Hive::LocalMachine, "SOFTWARE\\Tessaro Labs, Inc.\\KWX",
                                            registry::Access::All);
        ASSERT_TRUE(software);
        ASSERT_TRUE(software->deleteTree("Kelmor").ok());
    }
    d.setChecked(1013, false);
    d.choose(1011, "Infinite");
    d.click(1003);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return d.text(1000).contains("ITERATION 1"); }, kLong));
    d.click(2);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.console().postRunning());
    auto key = registry::Key::open(registry::Hive::LocalMachine, kSettingsKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readDword(kStopOnFailValue).valueOr(9), 0u);
}

// The driver refuses the board-changing requests to a user who is not an administrator; the
// console shows the refusals as its lines and adds no check of its own. Keeping Stop On Failure
// in the machine-wide registry fails for that user, silently.
TEST(MaintE2eTest, AnUnprivilegedUserSeesTheRefusals)
{
    const auto user = support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    // A named group that is neither root's nor this process's: the service's device group.
    std::optional<std::pair<std::string, gid_t>> devices;
    ::setgrent();
    while (const group* entry = ::getgrent()) {
        if (entry->gr_gid != 0 && entry->gr_gid != ::getegid()) {
            devices.emplace(entry->gr_name, entry->gr_gid);
            break;
        }
    }
    ::endgrent();
    if (!devices)
        GTEST_SKIP() << "needs a named group other than root's in the group database";

    tests::e2e::DaemonHarness daemon("board slot=0 serial=QL000042 kind=kwx\n");
    {
        auto parameters = registry::Key::create(registry::Hive::LocalMachine,
                                                "System\\CurrentControlSet\\Services\\qlpc\\Parameters");
        ASSERT_TRUE(parameters);
        ASSERT_TRUE(parameters->setString("DeviceGroup", devices->first).ok());
    }
    // The administrators are the system root's group: a spare one the user is not in.
    const gid_t admins = support::spareGroup();
    daemon.roots().shareWith(admins);
    ASSERT_TRUE(daemon.start());
    support::KwxSystem system(daemon.roots());
    ASSERT_TRUE(system.installImages());
    const auto configured = system.configure();
    ASSERT_EQ(configured.code, 0) << configured.output;

    auto options = system.clientOptions();
    options.uid = user->uid;
    options.gid = support::spareGroup() + 1;
    options.groups = {devices->second};
    const auto console = support::run(support::program("kelmor_probe"),
                                      {"console", "0", "&wd 0 1", "&reset", "&rd 0 4"}, options, kLong);
    ASSERT_EQ(console.code, 0) << console.output;
    // The board opens for the user (its state reads), so the refusals are the driver's.
    for (const char* line : {"Board 0-QL000042 Status: ", "Board 0-QL000042 POST - Failed to Run\n", "POST Complete.\n",
                             "&wd 0 1\nFailed to write 0x1 to DRAM 0x00000000\n",
                             "&reset\nBoard 0-QL000042 Reset Failed\n"})
        EXPECT_NE(console.output.find(line), std::string::npos) << line << "\n" << console.output;
    EXPECT_EQ(console.output.find("can not be found"), std::string::npos) << console.output;
    EXPECT_FALSE(registry::Key::open(registry::Hive::LocalMachine, kSettingsKey));

    // The same console as root runs them.
    const auto root = support::run(support::program("kelmor_probe"), {"console", "0", "&wd 0 1"},
                                   system.clientOptions(), kLong);
    ASSERT_EQ(root.code, 0) << root.output;
    EXPECT_NE(root.output.find("Board 0-QL000042 POST - Passed\n"), std::string::npos) << root.output;
    EXPECT_NE(root.output.find("Wrote 0x1 to DRAM 0x00000000\n"), std::string::npos) << root.output;
}
