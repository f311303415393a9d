// The add-in over the fake host: connections, the sinks, the word at the caret, the boxes and
// which help file a lookup opens.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/corvanehelp/AddIn.h"
#include "addin/corvanehelp/HelpFiles.h"
#include "addin/corvanehelp/Strings.h"
#include "platform/debugout/CapturedOutput.h"
#include "platform/devstudio/testing/FakeHost.h"
#include "platform/registry/Key.h"
#include "tests/support/Privilege.h"
#include "tests/support/TempRoots.h"

namespace corvanehelp {
namespace {

using platform::devstudio::testing::FakeApplication;
using platform::devstudio::testing::RecordingServices;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Belongs to the fixture and not to the viewer, because a Commands object owns its viewer and
// destroys it; the record can still be read afterwards.
struct ViewerLog {
    std::vector<std::string> lookups; // "<file>|<keyword>|<window>"
    std::vector<ds::ViewerWindow> closed;
    int closeAlls = 0;
};

class FakeViewer : public ds::HelpViewer {
public:
    explicit FakeViewer(ViewerLog& log) : m_log(log) {}
    ds::ViewerWindow keywordLookup(platform::ui::Owner, const std::string& file, const std::string& keyword,
                                   const ds::KeywordLink& link) override
    {
        m_log.lookups.push_back(file + "|" + keyword + "|" + link.window);
        // The first window is number 1, since Commands takes 0 to mean that no window is open.
        return ++m_next;
    }
    void close(ds::ViewerWindow window) override { m_log.closed.push_back(window); }
    void closeAll() override { ++m_log.closeAlls; }

private:
    ViewerLog& m_log;
    ds::ViewerWindow m_next = 0;
};

// Gives each test its own Library, fake host and record of viewer calls, so the availability flag
// and the object count start fresh. The viewer is available unless a test says otherwise.
class AddInTest : public ::testing::Test {
protected:
    AddInTest()
    {
        lib.viewerAvailable = true;
        lib.makeViewer = [this](platform::ui::Services&) { return std::make_unique<FakeViewer>(viewer); };
    }
    // The add-in's objects refer to lib, a member that is destroyed after this body, so they have
    // to go here. Disconnecting gives back the add-in's reference to Commands, releaseCommands the
    // host's, and the last call the test's own reference to the add-in.
    ~AddInTest() override
    {
        if (addIn) {
            addIn->onDisconnection();
            app.releaseCommands();
            addIn->release();
        }
    }

    // Returns what the add-in reported, not merely that the call was made. A second call uses the
    // same DSAddIn again, as a host does when it reconnects.
    bool connect(bool firstTime = true)
    {
        if (!addIn)
            addIn = new DSAddIn(lib);
        bool connected = false;
        // The cookie 7 is arbitrary; it comes back in the recorded calls, which shows that the
        // add-in passes it on.
        addIn->onConnection(&app, firstTime, 7, connected);
        return connected;
    }
    // Goes through the object the host was given in setAddInInfo, so a test has to connect before
    // it uses this.
    void runCommand() { ASSERT_EQ(app.commands->invoke(strings::kCommandMethod), com::kOk); }

    void setCorvaneDir(const std::string& folder)
    {
        using namespace platform::registry;
        auto key = Key::create(Hive::LocalMachine, kConfigurationKey, Access::All);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->setString(kCorvaneDirValue, folder));
    }
    static void touch(const std::string& path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "x";
    }
    std::string folderUnder(const std::string& base) const { return base + kHelpSubfolder; }

    tests::support::TempRoots roots;
    Library lib;
    ViewerLog viewer;
    // Must stay above app: members are initialised in the order of their declaration, and the fake
    // application is built from these services.
    RecordingServices services;
    FakeApplication app{services.services()};
    DSAddIn* addIn = nullptr;
};

TEST_F(AddInTest, FirstConnectionAddsButtonAndKeyLaterOnlyTheCommand)
{
    ASSERT_TRUE(connect(true));
    const std::string command =
        "addCommand CorvaneHelpCommand\nCorvaneHelp Sample Command\nDisplays a message box\nCorvaneHelp Command"
        "|CorvaneHelpCommandMethod|0|7";
    // The prefix "add" matches the command, the button and the key binding but not the "advise"
    // calls, which are checked on their own below.
    EXPECT_THAT(app.callsStarting("add"),
                ElementsAre(command, "addCommandBarButton glyph CorvaneHelpCommand 7",
                            "addKeyBinding F1 CorvaneHelpCommand Text"));
    EXPECT_THAT(app.callsStarting("setAddInInfo"), ElementsAre("setAddInInfo 128 129 7"));
    EXPECT_THAT(app.resourceBitmap128, ::testing::HasSubstr("16 15"));
    EXPECT_EQ(app.sinks.size(), 1u);
    EXPECT_EQ(app.debuggerObject.sinks.size(), 1u);
    app.raiseEvents(); // every sink takes every event and does nothing

    // Both steps are needed before Commands is destroyed: the first drops the add-in's reference,
    // the second the host's. Only then does its destructor close the windows.
    addIn->onDisconnection();
    app.releaseCommands();
    EXPECT_TRUE(app.sinks.empty());
    EXPECT_TRUE(app.debuggerObject.sinks.empty());
    EXPECT_EQ(viewer.closeAlls, 1); // the Commands object went, and its viewer windows with it

    app.calls.clear();
    ASSERT_TRUE(connect(false));
    // With firstTime false the command is registered again, but neither the button nor the key is
    // added a second time.
    EXPECT_THAT(app.callsStarting("add"), ElementsAre(command));
    EXPECT_THAT(app.callsStarting("advise"), ElementsAre("advise 2"));
}

// The sinks are already advised when addCommand fails, so onConnection has to undo that itself
// before it reports failure.
TEST_F(AddInTest, RefusedCommandLeavesNothingAdvised)
{
    app.addCommandSucceeds = false;
    EXPECT_FALSE(connect(true));
    EXPECT_TRUE(app.sinks.empty());
    EXPECT_TRUE(app.debuggerObject.sinks.empty());
    EXPECT_THAT(app.callsStarting("addCommandBar"), IsEmpty());
    // What the host still holds from setAddInInfo is the last reference.
    app.releaseCommands();
    addIn->release();
    // Tells the fixture's destructor that the add-in is gone; it would otherwise use the deleted
    // object.
    addIn = nullptr;
    // Zero shows that both the DSAddIn and its Commands object were destroyed, as each holds one
    // count on the library while it lives.
    EXPECT_EQ(lib.count.value(), 0);
}

TEST_F(AddInTest, NoApplicationOrNoDebugger)
{
    addIn = new DSAddIn(lib);
    // Starts as true, so the check below proves that onConnection clears it even when it returns
    // early.
    bool connected = true;
    addIn->onConnection(nullptr, true, 1, connected);
    EXPECT_FALSE(connected);

    // Connects the add-in made above. A host without a debugger is no failure: the application's
    // sink is still advised and the debugger's is not made.
    app.hasDebugger = false;
    ASSERT_TRUE(connect());
    EXPECT_EQ(app.sinks.size(), 1u);
    EXPECT_TRUE(app.debuggerObject.sinks.empty());
}

// The flag that the box was shown is kept in the Library and not in the connection, so two
// connections over the same lib give one box.
TEST_F(AddInTest, ViewerUnavailableIsToldOnceAtTheFirstConnection)
{
    lib.viewerAvailable = false;
    ASSERT_TRUE(connect());
    addIn->onDisconnection();
    app.releaseCommands();
    ASSERT_TRUE(connect(false));
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Could not start the help viewer ");
    EXPECT_EQ(services.boxes[0].caption, "CorvaneHelp");
}

TEST_F(AddInTest, WordAtTheCaret)
{
    struct Case {
        const char* name;
        std::u16string text;
        // Character offsets into text. Equal values are a bare caret; different ones are a
        // selection made before the command runs.
        size_t anchor, active;
        std::string keyword;  // looked up, empty: none
        std::string selected; // left selected in the editor
    };
    // 'q' is at offset 6. A caret at 9 has '_' before it and steps back to the word's start; a
    // caret at 6 has a blank before it and stays there.
    const std::u16string line = u"  x = ql_dial(3, \"4001\");";
    // Two cases leave blanks for the code to handle in different ways: after a bare caret the
    // blanks behind the word are taken out of the selection, while a selection from 1 to 12 keeps
    // its blanks in the editor and loses them only in the keyword.
    const Case cases[] = {
        {"inside a word", line, 9, 9, "ql_dial", "ql_dial"},
        {"right after a blank", line, 6, 6, "ql_dial", "ql_dial"},
        {"at the text's start", u"ql_sys_reset(80, 0, &n);", 0, 0, "ql_sys_reset", "ql_sys_reset"},
        {"at the text's end", u"  ql_dial", 9, 9, "ql_dial", "ql_dial"},
        {"before a line end", u"ql_dial  \nnext", 7, 7, "ql_dial", "ql_dial"},
        {"the blanks after the word are not selected", u"a ql_dial  b", 4, 4, "ql_dial", "ql_dial"},
        {"a selection is trimmed", u"x  ql_dial  y", 1, 12, "ql_dial", "  ql_dial  "},
        {"an empty document", u"", 0, 0, "", ""},
    };
    setCorvaneDir(roots.installRoot());
    touch(folderUnder(roots.installRoot()) + kCompiledHelp);
    ASSERT_TRUE(connect());
    for (const Case& c : cases) {
        viewer.lookups.clear();
        auto& document = app.openText(c.text, c.anchor, c.active);
        runCommand();
        // Checked apart from the lookup because the editor's selection and the keyword can differ,
        // as they do when the user's own selection has blanks around it.
        EXPECT_EQ(document.textObject.selectionObject.selectedUtf8(), c.selected) << c.name;
        if (c.keyword.empty())
            EXPECT_THAT(viewer.lookups, IsEmpty()) << c.name;
        else
            EXPECT_THAT(viewer.lookups, ElementsAre(folderUnder(roots.installRoot()) + kCompiledHelp + "|" +
                                                    c.keyword + "|Main"))
                << c.name;
        // The depth is back at zero only if the disabling of modeless windows was matched by an
        // enabling, also when no keyword was found.
        EXPECT_EQ(app.modelessDepth, 0) << c.name;
    }
    // Covers the empty document too: finding no word there is not one of the failures that show a
    // box, so the command ends silently.
    EXPECT_THAT(services.boxes, IsEmpty());
}

TEST_F(AddInTest, BoxesWhenThereIsNoTextToTake)
{
    struct Case {
        const char* name;
        // Run after the connection and just before the command, so each case changes only what the
        // command meets.
        std::function<void(FakeApplication&)> script;
        const char* box;
    };
    // The second and third cases expect the same box, since a missing text document and a failed
    // selection both end in a null selection.
    const Case cases[] = {
        {"no document", [](FakeApplication& a) { a.document.reset(); }, strings::kNoDocument},
        {"not a text document", [](FakeApplication& a) { a.openText(u"ql_dial", 0, 7).hasText = false; },
         strings::kNoSelection},
        {"the selection fails", [](FakeApplication& a) { a.openText(u"ql_dial", 0, 7).textObject.selectionFails = true; },
         strings::kNoSelection},
        {"the text cannot be read",
         [](FakeApplication& a) { a.openText(u"ql_dial", 0, 7).textObject.selectionObject.textFails = true; },
         strings::kNoSelectedText},
    };
    setCorvaneDir(roots.installRoot());
    // The help file is there, so the absence of a lookup can only come from the missing keyword.
    touch(folderUnder(roots.installRoot()) + kCompiledHelp);
    ASSERT_TRUE(connect());
    for (const Case& c : cases) {
        services.boxes.clear();
        app.calls.clear();
        c.script(app);
        runCommand();
        ASSERT_EQ(services.boxes.size(), 1u) << c.name;
        EXPECT_EQ(services.boxes[0].text, c.box) << c.name;
        EXPECT_EQ(services.boxes[0].caption, "CorvaneHelp") << c.name;
        EXPECT_EQ(services.boxes[0].buttons, platform::ui::Buttons::Ok) << c.name;
        EXPECT_THAT(viewer.lookups, IsEmpty()) << c.name;
        // A box does not cut the command short: the modeless windows are disabled once and enabled
        // once, in that order, on the failing paths as well.
        EXPECT_THAT(app.callsStarting("enableModeless"), ElementsAre("enableModeless 0", "enableModeless 1")) << c.name;
    }
}

TEST_F(AddInTest, WhichFileIsOpened)
{
    struct Case {
        const char* name;
        bool corvaneDir;
        bool compiledThere, htmlThere, compiledInProfile, htmlInProfile;
        bool viewerAvailable;
        // Names the expected file by kind and folder. The compiled ones must appear in the
        // viewer's record and the HTML ones in the desktop's links.
        const char* opened; // "compiled", "compiled-profile", "html", "html-profile", "" none
    };
    // In the first case all four files exist and still none is opened: without the registry value
    // the profile's folder is not tried. In the case with no compiled file anywhere, the HTML page
    // is used although the viewer is available.
    const Case cases[] = {
        {"no value", false, true, true, true, true, true, ""},
        {"both in the folder", true, true, true, false, false, true, "compiled"},
        {"both in the folder, no viewer", true, true, true, false, false, false, "html"},
        {"only html there, none compiled anywhere", true, false, true, false, false, true, "html"},
        {"compiled only in the profile's folder", true, false, false, true, false, true, "compiled-profile"},
        {"html only in the profile's folder", true, false, false, false, true, true, "html-profile"},
        {"compiled alone without the viewer", true, true, false, false, false, false, ""},
        {"nothing anywhere", true, false, false, false, false, true, ""},
    };
    const std::string installFolder = folderUnder(roots.installRoot());
    const std::string profileFolder = roots.base() + "/profile help/";
    // Written with lower-case names, blanks around the value and CR LF line ends, so each case
    // that needs the profile also passes through the parser's trimming. The blank inside the
    // folder's name must survive it.
    std::ofstream(roots.sysRoot() + "/" + kProfileFile) << "[crvhelppath]\r\n path = " << profileFolder << "  \r\n";
    // One connection serves all the cases, because the registry, the profile and the files are
    // looked at each time the command runs.
    ASSERT_TRUE(connect());
    namespace fs = std::filesystem;
    for (const Case& c : cases) {
        // Both folders are emptied first, so that no file of an earlier case can be found in a
        // later one.
        fs::remove_all(installFolder);
        fs::remove_all(profileFolder);
        {
            using namespace platform::registry;
            auto key = Key::create(Hive::LocalMachine, kConfigurationKey, Access::All);
            ASSERT_TRUE(key);
            if (c.corvaneDir)
                ASSERT_TRUE(key->setString(kCorvaneDirValue, roots.installRoot()));
            else
                (void)key->deleteValue(kCorvaneDirValue);
        }
        if (c.compiledThere)
            touch(installFolder + kCompiledHelp);
        if (c.htmlThere)
            touch(installFolder + kHtmlHelp);
        if (c.compiledInProfile)
            touch(profileFolder + kCompiledHelp);
        if (c.htmlInProfile)
            touch(profileFolder + kHtmlHelp);
        // Commands refers to this Library and reads the flag at each lookup, so the change counts
        // without connecting again.
        lib.viewerAvailable = c.viewerAvailable;
        viewer.lookups.clear();
        services.helpLinks.clear();
        app.modelessDepth = 0;
        // Made inside the loop, so it holds the debug lines of this case alone.
        platform::debugout::CapturedOutput debug;
        app.openText(u"x = ql_dial(1);", 6, 6);
        runCommand();

        const std::string opened = c.opened;
        // Both lists are compared in each case, so an entry in the wrong one fails too; for an
        // empty expectation both stay empty.
        std::vector<std::string> lookups, links;
        if (opened == "compiled")
            lookups.push_back(installFolder + kCompiledHelp + "|ql_dial|Main");
        if (opened == "compiled-profile")
            lookups.push_back(profileFolder + kCompiledHelp + "|ql_dial|Main");
        if (opened == "html")
            links.push_back(installFolder + kHtmlHelp + "#ql_dial");
        if (opened == "html-profile")
            links.push_back(profileFolder + kHtmlHelp + "#ql_dial");
        EXPECT_EQ(viewer.lookups, lookups) << c.name;
        EXPECT_EQ(services.helpLinks, links) << c.name;
        EXPECT_EQ(app.modelessDepth, 0) << c.name;
        // Nothing shown: one debug line says why, and no box.
        if (opened.empty())
            EXPECT_THAT(debug.texts(), ElementsAre(::testing::StartsWith("CorvaneHelp: no help shown for \"ql_dial\"")))
                << c.name;
        else
            EXPECT_THAT(debug.texts(), IsEmpty()) << c.name;
        EXPECT_THAT(services.boxes, IsEmpty()) << c.name;
    }
}

// The fake numbers its windows from 1. The first lookup has nothing to close; the second must
// close window 1 before it opens its own.
TEST_F(AddInTest, ASecondLookupClosesTheFirstWindow)
{
    setCorvaneDir(roots.installRoot());
    touch(folderUnder(roots.installRoot()) + kCompiledHelp);
    ASSERT_TRUE(connect());
    app.openText(u"ql_dial(1); ql_sys_reset(80);", 2, 2);
    runCommand();
    EXPECT_THAT(viewer.closed, IsEmpty());
    // Offset 14 lies inside ql_sys_reset, which starts at 12, so the second lookup has another
    // keyword than the first.
    app.openText(u"ql_dial(1); ql_sys_reset(80);", 14, 14);
    runCommand();
    EXPECT_THAT(viewer.closed, ElementsAre(1u));
    ASSERT_EQ(viewer.lookups.size(), 2u);
    EXPECT_THAT(viewer.lookups[1], ::testing::HasSubstr("|ql_sys_reset|"));
}

TEST_F(AddInTest, LongInstallFolderIsNotCut)
{
    // A folder far beyond the old 259-character paths still names its own file.
    std::string deep = roots.installRoot();
    // Built from many short names because file systems commonly limit a single name to 255 bytes.
    // Each step adds 26 characters, so the loop ends with a length from 300 to 325, unless the
    // root was longer already.
    while (deep.size() < 300)
        deep += "/a-rather-long-folder-name";
    setCorvaneDir(deep);
    touch(folderUnder(deep) + kHtmlHelp);
    // Only the HTML page exists, and without the viewer the path goes to the desktop. The 259-byte
    // limit belongs to the profile's value and does not touch the registry's.
    lib.viewerAvailable = false;
    ASSERT_TRUE(connect());
    services.boxes.clear();
    app.openText(u"ql_dial", 3, 3);
    runCommand();
    EXPECT_THAT(services.helpLinks, ElementsAre(folderUnder(deep) + kHtmlHelp + "#ql_dial"));
}

TEST(HelpFilesTest, AUserWhoIsNoAdministratorReadsTheValueAndTheProfile)
{
    const auto user = tests::support::unprivilegedUser();
    // Without such a user the reads would prove nothing about rights, so the test is skipped
    // rather than passed.
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    tests::support::TempRoots roots;
    roots.shareWith(tests::support::spareGroup());
    {
        using namespace platform::registry;
        auto key = Key::create(Hive::LocalMachine, kConfigurationKey, Access::All);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->setString(kCorvaneDirValue, "/opt/product"));
    }
    // The chmod after this line makes the file readable for others, whatever umask the test runs
    // under.
    std::ofstream(roots.sysRoot() + "/" + kProfileFile) << "[CRVHELPPATH]\nPATH=/srv/help/\n";
    ::chmod((roots.sysRoot() + "/" + kProfileFile).c_str(), 0644);
    // The number tells which read failed: 1 is the registry value, 2 the profile's folder, and 0
    // means that both were right.
    const int result = tests::support::runAs(*user, {}, [] {
        if (corvaneDir() != std::optional<std::string>("/opt/product"))
            return 1;
        return profileFolder() == "/srv/help/" ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

TEST(HelpFilesTest, ProfileFolder)
{
    struct Case {
        const char* name;
        std::string profile;
        std::string folder;
    };
    const std::string longValue(400, 'd');
    // The default folder stands in when the section or the key is absent, but not for a key with
    // an empty value. A key above the first section header is passed over, even if the right
    // section follows.
    const Case cases[] = {
        {"empty", "", kDefaultProfileFolder},
        {"names without case, blanks trimmed", "[CrvHelpPath]\npath =  /h/ \n", "/h/"},
        {"another section", "[Other]\nPATH=/x/\n[CRVHELPPATH]\nPATH=/y/\n", "/y/"},
        {"first key wins", "[CRVHELPPATH]\nPATH=/a/\nPATH=/b/\n", "/a/"},
        {"no key", "[CRVHELPPATH]\nOTHER=/a/\n", kDefaultProfileFolder},
        {"key outside the section", "PATH=/a/\n[CRVHELPPATH]\n", kDefaultProfileFolder},
        {"empty value", "[CRVHELPPATH]\nPATH=\n", ""},
        {"CR LF lines, comment", "; note\r\n[CRVHELPPATH]\r\nPATH=/c/\r\n", "/c/"},
        {"at most 259 bytes", "[CRVHELPPATH]\nPATH=" + longValue, std::string(259, 'd')},
        {"not inside a UTF-8 sequence", "[CRVHELPPATH]\nPATH=" + std::string(258, 'e') + "\xC3\xA9", std::string(258, 'e')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profileFolderFromText(c.profile), c.folder) << c.name;
}

// The folder exists but is not a regular file, and the name in lower case shows that the path is
// compared as it is written. The relative name is refused before the disk is asked, wherever the
// test runs.
TEST(HelpFilesTest, FileExistsOnlyForARegularFileAtThatPath)
{
    tests::support::TempRoots roots;
    const std::string file = roots.base() + "/MASTER.qch";
    std::ofstream(file) << "x";
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(fileExists(roots.base()));                // a folder
    EXPECT_FALSE(fileExists(roots.base() + "/master.qch")); // another case
    EXPECT_FALSE(fileExists("MASTER.qch"));                 // relative
    EXPECT_FALSE(fileExists(""));
}

} // namespace
} // namespace corvanehelp
