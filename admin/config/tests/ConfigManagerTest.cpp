// The configuration manager's logic over the scripted library: loading and the row texts, the
// version texts, the system settings with saving and undo, the close question, the device
// dialog's rules, re-ordering, removal and the default channel mapping.

#include "admin/config/ConfigManager.h"

#include "admin/common/testing/FakeKwxDevice.h"
#include "platform/registry/Key.h"
#include "platform/ui/testing/Recording.h"
#include "tests/support/TempRoots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

using namespace admin::config;
using admin::testing::FakeBoard;
using admin::testing::FakeKwxDevice;
namespace ui = platform::ui;

namespace {

constexpr const char* kKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";

// "QL" and the number, as the boards' serial texts read.
constexpr uint32_t ql(uint32_t n) { return 0x22C00000u | n; }

// The fields not set here keep the fake's defaults, the version words among them, and the channel
// map is not filled. A timing of 0 is Slave, 1 is Master and 2 is Armed.
FakeBoard board(uint32_t serial, uint32_t ports, uint32_t timing = 0, bool present = true)
{
    FakeBoard b;
    b.serial = serial;
    b.ports = ports;
    b.timing = timing;
    b.present = present;
    return b;
}

// A test first arranges the fake library, the registry values and the environment, then calls
// make(), which loads a manager from them. What is changed afterwards shows only after another
// load.
class ConfigManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kKey);
        ASSERT_TRUE(key.ok());
        // The install root from which the manager builds the paths it asks versions for. No file
        // has to exist there, because the version lookup below is replaced.
        ASSERT_TRUE(key->setString("QLPCPATH", "/inst").ok());
        ASSERT_TRUE(key->setString("SDK", "4.2.0.0").ok());
        // Notes each path in the order asked and answers from the table; a path not in the table
        // has no version. A test can so check both the text shown and which files were tried.
        environment.fileVersion = [this](const std::string& path) -> std::optional<std::string> {
            asked.push_back(path);
            const auto found = versions.find(path);
            return found == versions.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        // An empty path stands for no provider found, which gives "Not Installed".
        environment.providerLibrary = [] { return std::string(); };
        // Fixed, so that the results do not depend on the account that runs the tests.
        environment.isAdministrator = [] { return true; };
    }
    // Each call replaces the manager, dropping its unsaved edits and leaving earlier references to
    // it dangling. The load's result is ignored here because some tests load with no boards at
    // all; those that care check deviceCount().
    ConfigManager& make()
    {
        manager = std::make_unique<ConfigManager>(fake, services(), environment);
        (void)manager->initSystem();
        return *manager;
    }
    ui::Services services() { return ui::Services{messages, files, print, processes, help}; }
    // The default mapping over the boards as they stand.
    void numberChannels()
    {
        // The counter runs on across the boards: boards with 2 and 1 ports get channels 1, 2 and
        // 3. Entries past a board's last port are 0 and use up no number.
        uint32_t next = 1;
        for (size_t i = 0; i < fake.boardCount(); ++i)
            fake.updateBoard(static_cast<uint32_t>(i), [&](FakeBoard& b) {
                for (uint32_t p = 0; p < KWX_MAX_PORTS; ++p)
                    b.map[p] = p < b.ports ? next++ : 0;
            });
    }
    // Keeps only the calls that write or remove, in the order made, so that the reads of a load do
    // not disturb a comparison. Clear the calls first to see those of one action.
    std::vector<std::string> setCalls() const
    {
        std::vector<std::string> sets;
        for (const std::string& call : fake.calls())
            if (call.rfind("KWX_ConfigSet", 0) == 0 || call.rfind("KWX_ConfigRemove", 0) == 0)
                sets.push_back(call);
        return sets;
    }

    tests::support::TempRoots roots;
    FakeKwxDevice fake;
    ui::testing::ScriptedMessages messages;
    ui::testing::ScriptedFiles files;
    ui::testing::ScriptedPrint print;
    ui::testing::RecordingProcesses processes;
    ui::testing::RecordingHelp help;
    Environment environment;
    std::map<std::string, std::string> versions;
    std::vector<std::string> asked;
    // Declared last so that it is destroyed first, while the fake and the scripted services it
    // works with still exist.
    std::unique_ptr<ConfigManager> manager;
};

// Each case is one board at index 0, and the whole row is compared, so a text that slips into the
// wrong column is caught.
TEST_F(ConfigManagerTest, RowTexts)
{
    struct Case {
        const char* what;
        FakeBoard board;
        std::vector<std::string> row; // from "Type" on
    };
    // The words are not in column order. BootMod is word 3 and BaseSys word 5, in decimal; LCA is
    // word 4 and CPLD word 0, in hex. NIM joins word 2 and word 1, so 1 and 2 give "12".
    auto withVersion = [](uint32_t kind, std::array<uint32_t, 6> words, uint32_t ports = 16) {
        FakeBoard b = board(ql(101), ports);
        b.kind = kind;
        b.versionWords = words;
        return b;
    };
    // Present, but without an answer about its versions: the dashes are the same as for an absent
    // board, yet no message is due.
    FakeBoard silent = board(ql(101), 16);
    silent.versionAnswers = false;
    FakeBoard absent = board(ql(101), 8, 0, false);
    FakeBoard terminated = board(ql(101), 8, 2);
    terminated.termination = 1;
    // Large words are not cut: 0x30001 reads 196609 and 0x90001 keeps its five digits. Only the
    // NIM words are masked, to four bits each, so 0x21 and 0x14 give "14". A board that claims 20
    // ports shows the 16 a map can hold, and one without ports shows a dash.
    const Case cases[] = {
        {"KWX board", withVersion(KWX_KIND_KWX, {0x0A, 2, 1, 7, 0x1F, 300}),
         {"KWX", "1-16", "Slave", "Disabled", "7", "300", "1F", "0A", "12"}},
        {"KWMR board", withVersion(KWX_KIND_KWMR, {0x10004, 6, 1, 0x30001, 0x90001, 4}, 8),
         {"KWMR", "1-8", "Slave", "Disabled", "196609", "4", "90001", "10004", "16"}},
        {"an unknown kind is a KWX board", withVersion(0x1234, {0, 0, 0, 0, 0, 0}),
         {"KWX", "1-16", "Slave", "Disabled", "0", "0", "00", "00", "00"}},
        {"each NIM nibble is four bits", withVersion(KWX_KIND_KWX, {1, 0x14, 0x21, 1, 1, 1}),
         {"KWX", "1-16", "Slave", "Disabled", "1", "1", "01", "01", "14"}},
        {"no version answer", silent, {"KWX", "1-16", "Slave", "Disabled", "-", "-", "-", "-", "-"}},
        {"not present", absent, {"KWX", "1-8", "Slave", "Disabled", "-", "-", "-", "-", "-"}},
        {"no ports", withVersion(KWX_KIND_KWX, {1, 4, 1, 1, 1, 1}, 0),
         {"KWX", "-", "Slave", "Disabled", "1", "1", "01", "01", "14"}},
        {"a board reporting more ports than a map holds", withVersion(KWX_KIND_KWX, {1, 4, 1, 1, 1, 1}, 20),
         {"KWX", "1-16", "Slave", "Disabled", "1", "1", "01", "01", "14"}},
        {"Armed and terminated", terminated, {"KWX", "1-8", "Armed", "Enabled", "4", "6", "05", "01", "32"}},
    };
    for (const Case& c : cases) {
        // A fake of its own for each case, since the row read is always the one at index 0.
        FakeKwxDevice one;
        FakeBoard b = c.board;
        // The limit is the size of the map and not the port count, which keeps the case with 20
        // ports inside the array.
        for (uint32_t p = 0; p < KWX_MAX_PORTS; ++p)
            b.map[p] = p < b.ports ? p + 1 : 0;
        one.addBoard(b);
        // Only an absent board brings up the notice on loading, so only that case scripts an
        // answer.
        if (!b.present)
            messages.expect("General Message ", ui::Answer::Ok);
        ConfigManager m(one, services(), environment);
        ASSERT_EQ(m.initSystem(), 1) << c.what;
        // The index and the serial are the same for every case and so are left out of the table.
        std::vector<std::string> expected{"0", "QL000101"};
        expected.insert(expected.end(), c.row.begin(), c.row.end());
        EXPECT_EQ(m.rowTexts(0), expected) << c.what;
        EXPECT_EQ(m.device(0).present, b.present) << c.what;
    }
}

TEST_F(ConfigManagerTest, AtMostThirtyTwoDevicesAndAFailedReadLeavesAnEmptyRecord)
{
    for (uint32_t i = 0; i < 33; ++i)
        fake.addBoard(board(ql(i + 1), 1));
    // One more than the limit. The table ends at index 31, which holds the 32nd board, and the
    // 33rd is dropped.
    fake.setReportedDeviceCount(33);
    EXPECT_EQ(make().deviceCount(), 32);
    EXPECT_EQ(manager->rowTexts(31)[1], "QL000032");

    // A count the boards do not fill: the records of the calls that failed are empty.
    FakeKwxDevice few;
    // This board is Master and terminated on purpose: should the record after it pick up anything
    // left over from this one, its row would not read "Slave" and "Disabled".
    FakeBoard one = board(ql(1), 4, timing::kMaster);
    one.termination = 1;
    few.addBoard(one);
    // The library reports two devices but can describe only one, so the calls for index 1 fail.
    few.setReportedDeviceCount(2);
    messages.expect("General Message ", ui::Answer::Ok);
    ConfigManager m(few, services(), environment);
    // The failed device still counts and keeps its row; as it is not present, it also brings up
    // the notice.
    ASSERT_EQ(m.initSystem(), 2);
    EXPECT_FALSE(m.device(1).present);
    EXPECT_EQ(m.device(1).serial, 0u);
    const auto row = m.rowTexts(1);
    // The comparison starts at the channels column, leaving out the index, the serial and the
    // type.
    EXPECT_EQ(std::vector<std::string>(row.begin() + 3, row.end()),
              (std::vector<std::string>{"-", "Slave", "Disabled", "-", "-", "-", "-", "-"}));
}

TEST_F(ConfigManagerTest, SwitchTexts)
{
    // Each pair is the PBX type and the Rolm model. The model matters for type 4 only, where 0
    // reads the same as 3. Types outside the table, such as 3 and 9, are "Unknown ", with the
    // space.
    const std::pair<std::pair<uint32_t, uint32_t>, std::string> cases[] = {
        {{1, 0}, "Lucent 7400 "},  {{2, 0}, "Nortel M-1 "}, {{4, 1}, "Rolm 8000"},   {{4, 2}, "Rolm 9751"},
        {{4, 3}, "Rolm 9006"},     {{4, 0}, "Rolm 9006"},   {{5, 0}, "Hicom Optiset "}, {{6, 0}, "Lucent 8400 "},
        {{7, 0}, "Mitel SX "},     {{8, 0}, "NEC "},        {{3, 0}, "Unknown "},    {{9, 2}, "Unknown "},
    };
    for (const auto& [pbx, text] : cases) {
        KWX_SystemConfig record = fake.system();
        record.pbxType = pbx.first;
        record.rolmModel = pbx.second;
        // Has to be stored before make(), as the text is formed while loading.
        fake.setSystem(record);
        EXPECT_EQ(make().versions().switchText, text) << pbx.first << "/" << pbx.second;
    }
}

TEST_F(ConfigManagerTest, VersionTexts)
{
    // Nothing installed: the driver is asked for under both names.
    make();
    EXPECT_EQ(manager->versions().sdk, "4.2.0.0");
    EXPECT_EQ(manager->versions().loader, "Unknown");
    EXPECT_EQ(manager->versions().driver, "Unknown");
    EXPECT_EQ(manager->versions().tsp, "Not Installed");
    // The second driver name is tried because the first gave no version. The provider is not in
    // the list: with an empty path there is nothing to ask.
    EXPECT_EQ(asked, (std::vector<std::string>{"/inst/bin/qlpcload", "/inst/bin/qlpc", "/inst/bin/qlpc_wdm"}));
    // Built from the "QLPCPATH" value, as the program paths are.
    EXPECT_EQ(manager->helpFile(), "/inst/docs/KWXCONFIGHELPFILE.hlp");

    // Only the Plug and Play driver has a version; the provider's library is asked by its path.
    versions["/inst/bin/qlpc_wdm"] = "4.2.0.1";
    versions["/inst/bin/qlpcload"] = "4.2.0.2";
    versions["/lib/libQLTSP32.so"] = "1.0.0.0";
    environment.providerLibrary = [] { return std::string("/lib/libQLTSP32.so"); };
    // The list grows with each load, so it is emptied to make front() mean the first question of
    // the next one.
    asked.clear();
    make();
    EXPECT_EQ(manager->versions().driver, "4.2.0.1");
    EXPECT_EQ(manager->versions().loader, "4.2.0.2");
    EXPECT_EQ(manager->versions().tsp, "1.0.0.0");
    EXPECT_EQ(asked.front(), "/lib/libQLTSP32.so");

    // The PCI-scan driver's version comes first.
    versions["/inst/bin/qlpc"] = "4.2.0.3";
    EXPECT_EQ(make().versions().driver, "4.2.0.3");

    // No "SDK" and no "QLPCPATH" in the key: the variable's root.
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kKey,
                                             platform::registry::Access::All);
    // The two values have different substitutes: a missing "SDK" reads "Unknown", while a missing
    // "QLPCPATH" falls back to the install root that the test's roots provide.
    ASSERT_TRUE(key->deleteValue("SDK").ok());
    ASSERT_TRUE(key->deleteValue("QLPCPATH").ok());
    make();
    EXPECT_EQ(manager->versions().sdk, "Unknown");
    EXPECT_EQ(manager->installRoot(), roots.installRoot());
}

// The service provider is the library folder's libQLTSP32.so, whatever folder that is.
TEST_F(ConfigManagerTest, TheProviderIsLookedForInTheLibraryFolder)
{
    const std::string folder = roots.base() + "/lib";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::setenv("QLPC_LIB_DIR", folder.c_str(), 1), 0);
    // Puts the real lookups in place of the fixture's stubs, after the variable has been set. Only
    // the administrator check stays fixed.
    environment = Environment::system();
    environment.isAdministrator = [] { return true; };
    // The folder exists but is still empty.
    EXPECT_EQ(make().versions().tsp, "Not Installed");

    // Any built library has a version block: one stands in for the provider.
    std::filesystem::copy_file(std::string(std::getenv("QLPC_BUILD_LIB")) + "/libKWXNTIF.so",
                               folder + "/libQLTSP32.so");
    // Asserted before it is dereferenced below. The expected text comes from the copied file, so
    // no version is written into the test.
    const auto expected = readFileVersion(folder + "/libQLTSP32.so");
    ASSERT_TRUE(expected);
    // The environment is the same object as before the copy. That the file is found now shows that
    // the folder is searched at each load and not once when the environment is made.
    EXPECT_EQ(make().versions().tsp, *expected);
    ::unsetenv("QLPC_LIB_DIR");
}

TEST_F(ConfigManagerTest, AMissingKeyEmptiesTheTableAndKeepsTheTexts)
{
    fake.addBoard(board(ql(1), 8));
    ASSERT_EQ(make().deviceCount(), 1);
    // A copy, not a reference, because the second load could change the manager's own texts.
    const VersionTexts before = manager->versions();
    auto root = platform::registry::Key::open(platform::registry::Hive::LocalMachine, "SOFTWARE\\Tessaro Labs, Inc.\\KWX",
                                              platform::registry::Access::All);
    ASSERT_TRUE(root->deleteTree("Configuration").ok());
    // Loads the same manager again instead of calling make(): the texts that must survive are held
    // in the object, and a new one would have none to keep.
    EXPECT_EQ(manager->initSystem(), 0);
    EXPECT_EQ(manager->deviceCount(), 0);
    EXPECT_EQ(manager->versions().sdk, before.sdk);
    EXPECT_EQ(manager->versions().switchText, before.switchText);
    // Nothing walks the emptied entries: a save writes the system record only.
    fake.clearCalls();
    EXPECT_TRUE(manager->save());
    // The fake still has its board, so a save that went by the library rather than by the emptied
    // table would write more than this one call.
    EXPECT_EQ(setCalls().size(), 1u);
}

TEST_F(ConfigManagerTest, SystemSettingsAreShownAndSaved)
{
    fake.addBoard(board(ql(1), 2, timing::kMaster));
    fake.addBoard(board(ql(2), 1));
    // Ports 2 and 1 give channels 1 and 2 on the first board and 3 on the second, the numbers
    // expected in the map calls below.
    numberChannels();
    KWX_SystemConfig record = fake.system();
    record.busType = 7;  // not H100: SCBus, saved 1
    record.busSpeed = 5; // not a speed: the first, saved 0
    record.referenceMaster = 1;
    record.autoMasterAssign = 1;
    record.pbxType = 4;
    record.rolmModel = 2;
    fake.setSystem(record);
    make();
    EXPECT_EQ(manager->busType(), kBusTypeScbus);
    EXPECT_EQ(manager->busSpeed(), 0u);
    EXPECT_TRUE(manager->autoMasterSelect());
    EXPECT_FALSE(manager->pcmTranslation());
    // The Master at index 0 is not offered. The selection is a position in this list, where 0 is
    // "None", so position 1 is device 1 here.
    EXPECT_EQ(manager->referenceItems(), (std::vector<std::string>{"None", "1"}));
    EXPECT_EQ(manager->referenceSelection(), 1);
    EXPECT_FALSE(manager->unsaved());

    fake.clearCalls();
    // Saves with no edit pending: save() writes everything regardless of unsaved(), and the notice
    // about restarting is set all the same.
    ASSERT_TRUE(manager->save());
    EXPECT_FALSE(manager->unsaved());
    EXPECT_TRUE(manager->restartNotice());
    const std::vector<std::string> first = setCalls();
    // The system record goes first, then for each board its settings followed by one map call for
    // each port it has. In the first call the stored bus type 7 has become 1 and the speed 5 has
    // become 0.
    EXPECT_EQ(first, (std::vector<std::string>{"KWX_ConfigSetSystem(4, 1, 0, 0)", "KWX_ConfigSetDevCfg(0, 1, 0)",
                                               "KWX_ConfigSetChannelMap(0, 0, 1)", "KWX_ConfigSetChannelMap(0, 1, 2)",
                                               "KWX_ConfigSetDevCfg(1, 0, 0)", "KWX_ConfigSetChannelMap(1, 0, 3)"}));
    // Saving again without an edit writes the same.
    fake.clearCalls();
    ASSERT_TRUE(manager->save());
    EXPECT_EQ(setCalls(), first);

    // The argument is a position in the list, not the stored value: position 1 is H100, which is
    // stored as 2. For the speeds the two numbers agree.
    manager->chooseBusType(1);
    EXPECT_TRUE(manager->unsaved());
    manager->chooseBusSpeed(2);
    manager->setPcmTranslation(true);
    manager->setAbortLoadOnError(true);
    manager->setAutoMasterSelect(false);
    // Position 0 is "None" and is stored as -1.
    manager->chooseReference(0);
    ASSERT_TRUE(manager->save());
    const KWX_SystemConfig saved = fake.system();
    EXPECT_EQ(saved.busType, 2u);
    EXPECT_EQ(saved.busSpeed, 2u);
    EXPECT_EQ(saved.pcmTranslation, 1u);
    EXPECT_EQ(saved.abortLoadOnError, 1u);
    EXPECT_EQ(saved.autoMasterAssign, 0u);
    EXPECT_EQ(saved.referenceMaster, -1);
    // The PBX is shown, not edited.
    EXPECT_EQ(saved.pbxType, 4u);
    EXPECT_EQ(saved.rolmModel, 2u);
    EXPECT_STREQ(saved.pbxTypeText, "ATT");
}

TEST_F(ConfigManagerTest, TheReferenceListOffersSlavesOnlyAndANonOfferedStoredValueIsNone)
{
    fake.addBoard(board(ql(1), 1, timing::kMaster));
    KWX_SystemConfig record = fake.system();
    record.referenceMaster = 0; // the Master itself, as the demo stores it
    fake.setSystem(record);
    make();
    EXPECT_EQ(manager->referenceItems(), (std::vector<std::string>{"None"}));
    EXPECT_EQ(manager->referenceMaster(), -1);
    ASSERT_TRUE(manager->save());
    // Saving replaces the stored 0 with none, since the manager keeps what it shows and not what
    // it could not offer.
    EXPECT_EQ(fake.system().referenceMaster, -1);

    fake.addBoard(board(ql(2), 1, timing::kArmed));
    fake.addBoard(board(ql(3), 1));
    make();
    // An Armed device is not offered either. The list now skips indexes 0 and 1, so position 1
    // stands for device 2 and the two numbers must not be confused.
    EXPECT_EQ(manager->referenceItems(), (std::vector<std::string>{"None", "2"}));
    manager->chooseReference(1);
    EXPECT_EQ(manager->referenceMaster(), 2);
    EXPECT_EQ(manager->referenceSelection(), 1);
    manager->chooseReference(7); // beyond the items: none
    EXPECT_EQ(manager->referenceMaster(), -1);
}

TEST_F(ConfigManagerTest, AFailedSaveIsShownAndKeepsTheEdits)
{
    fake.addBoard(board(ql(1), 2));
    fake.addBoard(board(ql(2), 2));
    numberChannels();
    make();
    manager->setPcmTranslation(true);
    // The fake matches on the beginning of the call, so the settings of board 1 fail and those of
    // board 0 go through.
    fake.failCalls("KWX_ConfigSetDevCfg(1", KWX_WRITE_FAILED);
    // The message names the failed call and its board along with the library's result, so the user
    // can tell which part is not stored.
    messages.expect("KWX/KWMR Configuration", ui::Answer::Ok,
                    std::string("The configuration was not saved completely:\n")
                        + admin::resultText("KWX_ConfigSetDevCfg (board 1)", KWX_WRITE_FAILED));
    EXPECT_FALSE(manager->save());
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].icon, ui::Icon::Error);
    // The edits stay marked as unsaved so that the save can be tried again, and the restart notice
    // is held back because the save as a whole did not succeed.
    EXPECT_TRUE(manager->unsaved());
    EXPECT_FALSE(manager->restartNotice());
    // The rest was written all the same.
    EXPECT_EQ(fake.system().pcmTranslation, 1u);
    EXPECT_EQ(fake.board(1).map[1], 4u);
}

TEST_F(ConfigManagerTest, UndoReloadsAndTheCloseQuestion)
{
    fake.addBoard(board(ql(1), 2));
    make();
    manager->chooseBusSpeed(2);
    manager->undo();
    // Back to 1, the speed the fake holds.
    EXPECT_EQ(manager->busSpeed(), 1u);
    EXPECT_FALSE(manager->unsaved());

    // Nothing to save: no question.
    EXPECT_TRUE(manager->closeQuery([] {
        ADD_FAILURE() << "asked";
        return ui::Answer::Yes;
    }));
    struct Case {
        int answer;
        bool closes;
        uint32_t storedSpeed;
    };
    // The answer 0 is treated like Cancel: anything but Yes or No keeps the window. Yes has to be
    // last, as it stores speed 2 and the cases before it expect the store to hold 1.
    for (const Case c : {Case{ui::Answer::Cancel, false, 1}, Case{0, false, 1}, Case{ui::Answer::No, true, 1},
                         Case{ui::Answer::Yes, true, 2}}) {
        // Each case gets a new manager with exactly one pending edit.
        make().chooseBusSpeed(2);
        int asks = 0;
        EXPECT_EQ(manager->closeQuery([&] {
            ++asks;
            return c.answer;
        }),
                  c.closes)
            << c.answer;
        EXPECT_EQ(asks, 1);
        EXPECT_EQ(fake.system().busSpeed, c.storedSpeed) << c.answer;
        // Only a save clears the mark. After No the window may close, yet the edit is still
        // counted as unsaved.
        EXPECT_EQ(manager->unsaved(), c.answer != ui::Answer::Yes) << c.answer;
    }

    // Yes with a save that fails: the failure is shown and the window stays.
    fake.setStoreWritesFail(true);
    // A different speed from the one stored by the Yes above, so that there is something to save.
    make().chooseBusSpeed(0);
    messages.expect("KWX/KWMR Configuration", ui::Answer::Ok);
    EXPECT_FALSE(manager->closeQuery([] { return ui::Answer::Yes; }));
    EXPECT_TRUE(manager->unsaved());
}

TEST_F(ConfigManagerTest, MasterAndArmedAreEachHeldByOneDevice)
{
    fake.addBoard(board(ql(1), 1, timing::kMaster));
    fake.addBoard(board(ql(2), 1));
    fake.addBoard(board(ql(3), 1));
    make();
    // The arguments are the device's index, the index wanted, the timing and the termination. With
    // both indexes equal nothing moves, and the settings are written at once, without a call to
    // save().
    manager->applyDeviceDialog(1, 1, timing::kMaster, false);
    EXPECT_EQ(fake.board(0).timing, timing::kSlave);
    EXPECT_EQ(fake.board(1).timing, timing::kMaster);
    // Armed is held apart from Master: taking one leaves the holder of the other alone.
    manager->applyDeviceDialog(2, 2, timing::kArmed, true);
    EXPECT_EQ(fake.board(1).timing, timing::kMaster);
    EXPECT_EQ(fake.board(2).timing, timing::kArmed);
    EXPECT_EQ(fake.board(2).termination, 1u);
    // Device 0 takes Armed from device 2, which falls back to Slave, while device 1 remains Master
    // throughout.
    manager->applyDeviceDialog(0, 0, timing::kArmed, false);
    EXPECT_EQ(fake.board(2).timing, timing::kSlave);
    EXPECT_EQ(fake.board(0).timing, timing::kArmed);
    EXPECT_FALSE(manager->unsaved());

    // Nothing changed in the dialog: nothing is written.
    fake.clearCalls();
    // Device 2 was made a Slave by the step before and has been terminated since its own dialog,
    // so these values are exactly what it already has.
    manager->applyDeviceDialog(2, 2, timing::kSlave, true);
    EXPECT_TRUE(setCalls().empty());
}

TEST_F(ConfigManagerTest, TheDeviceDialog)
{
    fake.addBoard(board(ql(202), 8, timing::kArmed));
    make();
    DeviceDialogState state = manager->deviceDialog(0);
    EXPECT_EQ(state.caption, "Device Configuration - QL000202");
    EXPECT_EQ(state.indexItems, (std::vector<std::string>{"0"}));
    // With a single device there is no other place to move to, so the index is shown but cannot be
    // changed.
    EXPECT_FALSE(state.indexEnabled);
    EXPECT_EQ(state.timing, timing::kArmed);

    fake.addBoard(board(ql(101), 8));
    make();
    state = manager->deviceDialog(1);
    EXPECT_EQ(state.indexItems, (std::vector<std::string>{"0", "1"}));
    EXPECT_TRUE(state.indexEnabled);
    EXPECT_EQ(state.index, 1);

    messages.expect("Device Re-order", ui::Answer::No,
                    std::string("Changing this value will re-order the devices in the system. Continue?"));
    // This only asks and reports the answer; the move itself is made through applyDeviceDialog().
    EXPECT_FALSE(manager->confirmReorder());
    messages.expect("Device Re-order", ui::Answer::Yes);
    EXPECT_TRUE(manager->confirmReorder());
    // The earlier box is the one looked at: it must offer Yes and No, without a Cancel.
    EXPECT_EQ(messages.shown()[0].buttons, ui::Buttons::YesNo);
}

TEST_F(ConfigManagerTest, TheDefaultMappingNumbersEveryPortInDeviceOrder)
{
    fake.addBoard(board(ql(1), 8));
    fake.addBoard(board(ql(2), 8));
    make();
    // The boards start without channels. The count runs on from one board to the next, so port 0
    // of the second gets 0 + 9 = 9, and the entries past each board's eight ports become 0.
    manager->defaultMapping();
    for (uint32_t p = 0; p < KWX_MAX_PORTS; ++p) {
        EXPECT_EQ(manager->device(0).map[p], p < 8 ? p + 1 : 0u) << p;
        EXPECT_EQ(manager->device(1).map[p], p < 8 ? p + 9 : 0u) << p;
    }
}

TEST_F(ConfigManagerTest, MovingTheLastOfThreeToTheFrontRenumbersAndKeepsTheReference)
{
    // Three different port counts, so that each range tells which board it belongs to. Before the
    // move they are 1-4, 5-6 and 7-14.
    fake.addBoard(board(ql(1), 4, timing::kMaster));
    fake.addBoard(board(ql(2), 2));
    fake.addBoard(board(ql(3), 8));
    numberChannels();
    KWX_SystemConfig record = fake.system();
    record.referenceMaster = 1;
    fake.setSystem(record);
    make();
    manager->setAbortLoadOnError(true); // a pending edit goes with the move
    // The last board goes to the front and the other two each move back one place, keeping their
    // order between them.
    manager->applyDeviceDialog(2, 0, timing::kSlave, false);
    EXPECT_EQ(manager->rowTexts(0)[1], "QL000003");
    EXPECT_EQ(manager->rowTexts(0)[3], "1-8");
    EXPECT_EQ(manager->rowTexts(1)[1], "QL000001");
    EXPECT_EQ(manager->rowTexts(1)[3], "9-12");
    EXPECT_EQ(manager->rowTexts(2)[1], "QL000002");
    EXPECT_EQ(manager->rowTexts(2)[3], "13-14");
    // The new numbering has reached the library as well: QL000002 has two ports, 13 and 14, and
    // this is its second.
    EXPECT_EQ(fake.board(2).map[1], 14u);
    // The reference master is still QL000002, now at 2.
    EXPECT_EQ(fake.system().referenceMaster, 2);
    EXPECT_EQ(manager->referenceMaster(), 2);
    EXPECT_EQ(fake.system().abortLoadOnError, 1u);
    EXPECT_FALSE(manager->unsaved());

    // A move the library refuses is shown; the list is what the store holds.
    fake.failCalls("KWX_ConfigSetDevId", KWX_WRITE_FAILED);
    messages.expect("KWX/KWMR Configuration", ui::Answer::Ok,
                    std::string("The configuration was not saved completely:\n")
                        + admin::resultText("KWX_ConfigSetDevId (QL000002)", KWX_WRITE_FAILED));
    // QL000002 is at index 2 after the first move, which is why the message names it. With its
    // move refused, QL000003 must still be in front.
    manager->applyDeviceDialog(2, 0, timing::kSlave, false);
    EXPECT_EQ(manager->rowTexts(0)[1], "QL000003");
}

TEST_F(ConfigManagerTest, OnlyADeviceNoLongerPresentIsRemoved)
{
    fake.addBoard(board(ql(1), 4));
    // The absent board sits in the middle, so that its removal has to shift the board behind it.
    fake.addBoard(board(ql(9), 8, 0, false));
    fake.addBoard(board(ql(2), 2));
    numberChannels();
    KWX_SystemConfig record = fake.system();
    // The reference is QL000002 at index 2, which must become 1 once the board before it is gone.
    record.referenceMaster = 2;
    fake.setSystem(record);
    messages.expect("General Message ", ui::Answer::Ok);
    make();
    ASSERT_EQ(messages.shown().size(), 1u);

    // Present: nothing, no question.
    manager->removeDevice(0);
    EXPECT_EQ(fake.boardCount(), 3u);
    // No to the question: nothing.
    messages.expect("Device Deletion", ui::Answer::No, std::string("Delete this device from the configuration?"));
    manager->removeDevice(1);
    EXPECT_EQ(fake.boardCount(), 3u);

    manager->chooseBusSpeed(2); // pending, written with the removal
    messages.expect("Device Deletion", ui::Answer::Yes);
    manager->removeDevice(1);
    ASSERT_EQ(fake.boardCount(), 2u);
    EXPECT_EQ(manager->deviceCount(), 2);
    EXPECT_EQ(manager->rowTexts(1)[1], "QL000002");
    // The channels close up: with the eight ports of the removed board gone, 13-14 becomes 5-6.
    EXPECT_EQ(manager->rowTexts(1)[3], "5-6");
    EXPECT_EQ(fake.system().referenceMaster, 1);
    EXPECT_EQ(fake.system().busSpeed, 2u);
    // The load after the removal found nothing missing: no further message.
    EXPECT_EQ(messages.shown().size(), 3u);
}

TEST_F(ConfigManagerTest, ARefusedRemovalIsShown)
{
    fake.addBoard(board(ql(1), 4));
    fake.addBoard(board(ql(9), 8, 0, false));
    // Only the removal itself fails; loading and the question work as usual.
    fake.failCalls("KWX_ConfigRemoveDevice", KWX_WRITE_FAILED);
    messages.expect("General Message ", ui::Answer::Ok);
    make();
    // The scripted answers follow the order of events: the question, then the failure, then the
    // missing-board notice as the list is loaded again.
    messages.expect("Device Deletion", ui::Answer::Yes);
    messages.expect("KWX/KWMR Configuration", ui::Answer::Ok,
                    std::string("The configuration was not saved completely:\n")
                        + admin::resultText("KWX_ConfigRemoveDevice (QL000009)", KWX_WRITE_FAILED));
    // The list is what the store holds: the board is still there, and still missing.
    messages.expect("General Message ", ui::Answer::Ok);
    manager->removeDevice(1);
    EXPECT_EQ(manager->deviceCount(), 2);
    // Makes sure that all the scripted messages were shown, the notice of the second load
    // included.
    messages.verify();
}

TEST_F(ConfigManagerTest, RemovingTheReferenceMasterLeavesNone)
{
    fake.addBoard(board(ql(1), 4, timing::kMaster));
    fake.addBoard(board(ql(9), 8, 0, false));
    KWX_SystemConfig record = fake.system();
    // The index of the absent board itself. Once it is removed there is no board to follow, so the
    // stored reference must become -1 and not go on naming an index nobody holds.
    record.referenceMaster = 1;
    fake.setSystem(record);
    messages.expect("General Message ", ui::Answer::Ok);
    make();
    messages.expect("Device Deletion", ui::Answer::Yes);
    manager->removeDevice(1);
    EXPECT_EQ(fake.system().referenceMaster, -1);
}

} // namespace
