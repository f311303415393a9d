// In-process servers: identifiers, registration through regsvr (by an administrator and refused
// to anyone else), the class lookup over untrusted store texts, and making objects.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/base/DynamicLibrary.h"
#include "platform/registry/Key.h"
#include "platform/ui/com/Activation.h"
#include "platform/ui/com/Guid.h"
#include "platform/ui/com/Registration.h"
#include "platform/ui/com/tests/TestServer.h"
#include "tests/support/Exports.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace platform::ui::com::tests {
namespace {

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;
namespace support = ::tests::support;

std::string serverPath() { return support::libraryPath("libcom_test_server.so"); }

// Runs the command as a process of its own. The options carry the environment and, where a test
// needs it, the user and groups it runs under.
support::RunResult regsvr(const std::vector<std::string>& args, const support::SpawnOptions& options = {})
{
    return support::run(support::program("regsvr"), args, options);
}

// A key that cannot be opened for any reason counts as absent here.
bool classKeyExists(const std::string& path)
{
    return Key::open(Hive::LocalMachine, std::string(kClassesKey) + "\\" + path, Access::Read).ok();
}

// An empty value name reads the key's default value. The two markers let a failed comparison show
// whether the key or just the value was missing.
std::string defaultText(const std::string& path, const std::string& value = "")
{
    auto key = Key::open(Hive::LocalMachine, std::string(kClassesKey) + "\\" + path, Access::Read);
    if (!key)
        return "<no key>";
    return key->readString(value).valueOr("<no value>");
}

// A class store of the test's own texts.
class MemoryStore : public ClassStore {
public:
    // Keyed by key path and value name; an empty name stands for the default value.
    std::map<std::pair<std::string, std::string>, std::string> texts;
    // The match is exact, case included, unlike a registry lookup. A test therefore finds an entry
    // only when the code under test asks for precisely that spelling.
    std::optional<std::string> text(const std::string& key, const std::string& value) const override
    {
        auto found = texts.find({key, value});
        if (found == texts.end())
            return std::nullopt;
        return found->second;
    }
};

TEST(GuidTest, OnlyTheBracedFormIsAnIdentifier)
{
    // Each refused row breaks one rule: no braces, one digit too few or too many, a dash at 25
    // where 24 is required, a letter past F, a blank in place of a dash, round brackets, and a
    // sign that a number parser might accept.
    const struct {
        const char* text;
        const char* canonical; // null: not an identifier
    } cases[] = {
        {"{3f9d2b70-1c4e-4a55-8b0d-6e2f71a9c310}", "{3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C310}"},
        {"{3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C310}", "{3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C310}"},
        {"3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C310", nullptr},
        {"{3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C31}", nullptr},
        {"{3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C3100}", nullptr},
        {"{3F9D2B70-1C4E-4A55-8B0D6-E2F71A9C310}", nullptr},
        {"{3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C31G}", nullptr},
        {"{3F9D2B70 1C4E-4A55-8B0D-6E2F71A9C310}", nullptr},
        {"(3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C310)", nullptr},
        {"{+F9D2B70-1C4E-4A55-8B0D-6E2F71A9C310}", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // Names the row in the message when a check inside the loop fails.
        SCOPED_TRACE(c.text);
        const auto got = canonicalGuid(c.text);
        if (c.canonical) {
            // Has to end the test on failure, because the next line dereferences the optional.
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.canonical);
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
    EXPECT_TRUE(sameGuid("{3f9d2b70-1c4e-4a55-8b0d-6e2f71a9c310}", kCounterClsid));
    EXPECT_FALSE(sameGuid("{3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C311}", kCounterClsid));
    // Two equal texts are still not the same identifier when neither is one.
    EXPECT_FALSE(sameGuid("x", "x"));
}

TEST(RegistrationTest, RegsvrWritesTheServersKeysAndRemovesEveryOne)
{
    // regsvr writes in a child process while the checks below read in this one, so both have to
    // look at the same registry roots; the child is given them through its environment.
    support::TempRoots roots;
    support::SpawnOptions options;
    options.environment = roots.environment();
    const auto done = regsvr({serverPath()}, options);
    ASSERT_EQ(done.code, 0) << done.output;
    EXPECT_NE(done.output.find("DllRegisterServer in " + serverPath() + " succeeded."), std::string::npos);

    const std::string classKey = std::string("CLSID\\") + kCounterClsid;
    EXPECT_EQ(defaultText("Qlpc.TestCounter\\CLSID"), kCounterClsid);
    EXPECT_EQ(defaultText(classKey), "TestCounter");
    // regsvr loads an existing file by its absolute, normalised path, so this comparison relies on
    // serverPath() already having that form.
    EXPECT_EQ(defaultText(classKey + "\\InprocServer32"), serverPath());
    EXPECT_EQ(defaultText(classKey + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(defaultText(classKey + "\\ProgID"), "Qlpc.TestCounter");

    // The same keys as the registry command shows them.
    const auto shown = support::run(support::program("qlpcreg"),
                                    {"query", "HKLM\\SOFTWARE\\Classes\\" + classKey + "\\InprocServer32"}, options);
    ASSERT_EQ(shown.code, 0) << shown.output;
    // The command prints a key's default value under the name @.
    EXPECT_NE(shown.output.find("@=\"" + serverPath() + "\""), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("\"ThreadingModel\"=\"Both\""), std::string::npos) << shown.output;

    const auto removed = regsvr({"-u", serverPath()}, options);
    ASSERT_EQ(removed.code, 0) << removed.output;
    // The keys written for a class lie below its ProgID or its CLSID key, so the absence of these
    // two covers the subkeys as well.
    EXPECT_FALSE(classKeyExists("Qlpc.TestCounter"));
    EXPECT_FALSE(classKeyExists(classKey));
    // Removing what is not there is no error.
    EXPECT_EQ(regsvr({"-u", serverPath()}, options).code, 0);
}

TEST(RegistrationTest, AUserWhoIsNoAdministratorIsRefusedAndNothingIsWritten)
{
    const auto user = support::unprivilegedUser();
    // Without a second user to switch to, the refusal cannot be provoked, so the test is skipped
    // and not failed.
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    support::TempRoots roots;
    const gid_t admins = support::spareGroup();
    ASSERT_EQ(chown(roots.sysRoot().c_str(), 0, admins), 0);
    // The machine's store exists, as on an installed system, and every user may read it.
    ASSERT_TRUE(Key::create(Hive::LocalMachine, "SOFTWARE", Access::All).ok());
    roots.shareWith(admins);

    support::SpawnOptions options;
    options.environment = roots.environment();
    // No extra groups are set for this first run. The later run changes nothing but the group
    // list, so the different outcome comes from membership alone.
    options.uid = user->uid;
    options.gid = user->gid;
    const auto refused = regsvr({serverPath()}, options);
    EXPECT_EQ(refused.code, 1) << refused.output;
    // Access denied is system error 5, and as a result code it carries 0x8007 in its upper half.
    // regsvr prints the code in this form.
    EXPECT_NE(refused.output.find("0x80070005"), std::string::npos) << refused.output;
    // The set-up made SOFTWARE but not Classes below it. Registration opens the store for writing
    // before its first key, so a refusal there must leave Classes uncreated.
    EXPECT_FALSE(classKeyExists(""));
    EXPECT_FALSE(classKeyExists("Qlpc.TestCounter"));

    // A member of the administrators' group may.
    options.groups = {admins};
    const auto done = regsvr({serverPath()}, options);
    EXPECT_EQ(done.code, 0) << done.output;
    EXPECT_EQ(defaultText("Qlpc.TestCounter\\CLSID"), kCounterClsid);
}

TEST(RegistrationTest, RegsvrRefusesWhatIsNoServerAndAWrongCommandLine)
{
    support::TempRoots roots;
    support::SpawnOptions options;
    options.environment = roots.environment();
    // Code 2 is for a command line refused before any library is loaded: no name, a second name,
    // an unknown option. Code 1 is for a library that was tried: one that does not exist, where
    // the loader's own message must reach the output, and one that loads but lacks the entry
    // point. The last row shows that -u looks for the other export.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{}, 2, "usage: regsvr [-u] LIBRARY"},
        {{"a", "b"}, 2, "usage"},
        {{"-x", "a"}, 2, "usage"},
        {{roots.base() + "/missing.so"}, 1, "cannot open shared object file"},
        {{support::libraryPath("libplatform_base.so")}, 1, "is not an in-process server"},
        {{"-u", support::libraryPath("libplatform_base.so")}, 1, "DllUnregisterServer entry point was not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const auto got = regsvr(c.args, options);
        // A mismatch is recorded without ending the loop, so the remaining rows still run.
        EXPECT_EQ(got.code, c.code) << got.output;
        EXPECT_NE(got.output.find(c.says), std::string::npos) << got.output;
    }
    // None of the refused runs may have created the store.
    EXPECT_FALSE(classKeyExists(""));
}

// Gives each test the test server already registered in a store of its own. GoogleTest builds a
// new fixture object for every test, so keys added by one test are not seen by the next.
class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        support::SpawnOptions options;
        options.environment = roots.environment();
        const auto done = regsvr({serverPath()}, options);
        // A fatal failure here keeps GoogleTest from running the test body, which would otherwise
        // report lookups against an empty store.
        ASSERT_EQ(done.code, 0) << done.output;
    }

    // A registration of another class whose server is `path`.
    void registerOther(const std::string& clsid, const std::string& progId, const std::string& path)
    {
        // Writes through the registry directly and not through registerServer, whose checks would
        // refuse the malformed identifier and the relative path that the failure cases need.
        auto classes = Key::create(Hive::LocalMachine, kClassesKey, Access::All);
        ASSERT_TRUE(classes.ok());
        ASSERT_TRUE(classes->createSubKey(progId + "\\CLSID")->setString("", clsid).ok());
        ASSERT_TRUE(classes->createSubKey("CLSID\\" + clsid + "\\InprocServer32")->setString("", path).ok());
    }

    // A member and not a local of SetUp, because the roots have to outlast the whole test body.
    support::TempRoots roots;
};

TEST_F(ActivationTest, AnObjectByProgIdOrIdentifierAndTheServersCountOfLiveObjects)
{
    // Loading the same file twice in one process yields one instance of the library, so the count
    // asked for here is the one that createInstance's objects change.
    auto server = platform::base::DynamicLibrary::load(serverPath());
    ASSERT_TRUE(server.ok());
    auto canUnload = server->function<CanUnloadNowFunction>("DllCanUnloadNow");
    ASSERT_TRUE(canUnload.ok());
    // Nothing has been made yet, so the count is 0 and the answer is kOk.
    EXPECT_EQ(canUnload.value()(), kOk);

    auto counter = createInstance<Counter>(kCounterProgId);
    ASSERT_TRUE(counter.ok()) << counter.text();
    EXPECT_EQ(counter.value()->increment(), 1);
    EXPECT_EQ(counter.value()->increment(), 2);
    // The same class by its identifier, in lower case, to show that a name may take either form
    // and that case does not matter.
    auto second = createInstance<Counter>("{3f9d2b70-1c4e-4a55-8b0d-6e2f71a9c310}");
    ASSERT_TRUE(second.ok()) << second.text();
    // Starts again at 1 although the first object stands at 2: each object has a count of its own.
    EXPECT_EQ(second.value()->increment(), 1);
    EXPECT_EQ(canUnload.value()(), kFalse);
    second.value()->release();
    // One of the two objects is gone, but the first still holds the server.
    EXPECT_EQ(canUnload.value()(), kFalse);
    counter.value()->release();
    // Reaching zero also shows that making the objects left no factory reference or lock behind,
    // since those are counted too.
    EXPECT_EQ(canUnload.value()(), kOk);

    // The ProgID was registered as "Qlpc.TestCounter"; the lookup has to find it in another case
    // and still return the canonical identifier.
    auto found = findServer("qlpc.testcounter");
    ASSERT_TRUE(found.ok()) << found.text();
    EXPECT_EQ(found->clsid, kCounterClsid);
    EXPECT_EQ(found->threadingModel, "Both");
}

TEST_F(ActivationTest, EachFailureHasItsCodeAndText)
{
    const std::string baseLibrary = support::libraryPath("libplatform_base.so");
    registerOther("{00000000-0000-0000-0000-00000000A001}", "Qlpc.Missing", roots.base() + "/gone/libGone.so");
    registerOther("{00000000-0000-0000-0000-00000000A002}", "Qlpc.NoServer", baseLibrary);
    // The file name is that of the real server, so the refusal comes from the path being relative
    // and not from the library.
    registerOther("{00000000-0000-0000-0000-00000000A003}", "Qlpc.Relative", "libcom_test_server.so");
    registerOther("{00000000-0000-0000-0000-00000000A004}", "Qlpc.Folder", roots.base());
    // The server's path is written below this malformed identifier too, so a lookup that used the
    // text as a key name unchecked would find a working library.
    registerOther("not an identifier", "Qlpc.BadId", serverPath());
    // The library is a real server, but it is registered under an identifier it does not serve, so
    // the failure has to come from the server and not from the store.
    registerOther("{00000000-0000-0000-0000-00000000A005}", "Qlpc.OtherClass", serverPath());

    // The codes follow the stage that fails: the lookup gives kClassNotRegistered, loading
    // kDllNotFound, a missing export kErrorInDll, an unknown class kClassNotAvailable, and an
    // unknown interface kNoInterface. In the last row the class itself is fine, and just the
    // requested interface is wrong.
    const struct {
        const char* name;
        std::string_view iid;
        HResult code;
        std::string says;
    } cases[] = {
        {"Qlpc.Nothing", Counter::kIid, kClassNotRegistered, "Qlpc.Nothing: class not registered"},
        {"{00000000-0000-0000-0000-0000000000FF}", Counter::kIid, kClassNotRegistered, "class not registered"},
        {"Qlpc.Missing", Counter::kIid, kDllNotFound, "libGone.so: cannot open shared object file"},
        {"Qlpc.NoServer", Counter::kIid, kErrorInDll, baseLibrary + ": not an in-process server"},
        {"Qlpc.Relative", Counter::kIid, kClassNotRegistered, "class not registered"},
        {"Qlpc.Folder", Counter::kIid, kClassNotRegistered, "class not registered"},
        {"Qlpc.BadId", Counter::kIid, kClassNotRegistered, "class not registered"},
        {"Qlpc.OtherClass", Counter::kIid, kClassNotAvailable, "the server has no such class"},
        {"CLSID\\{00000000-0000-0000-0000-00000000A001}", Counter::kIid, kClassNotRegistered, "class not registered"},
        {"", Counter::kIid, kClassNotRegistered, "class not registered"},
        {kCounterProgId, ClassFactory::kIid, kNoInterface, "no such interface"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = createInstance(c.name, c.iid);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.code(), c.code);
        EXPECT_NE(made.text().find(c.says), std::string::npos) << made.text();
    }
    // Nothing of the failures is left alive in the server.
    auto server = platform::base::DynamicLibrary::load(serverPath());
    ASSERT_TRUE(server.ok());
    // The row that asks for a missing interface gets as far as the server, so whatever was made on
    // the way has to be released again for the count to be 0.
    EXPECT_EQ(server->function<CanUnloadNowFunction>("DllCanUnloadNow").value()(), kOk);
}

TEST(ClassStoreTest, TheLookupUsesOnlyAnIdentifierAndAnAbsolutePathOfAFile)
{
    MemoryStore store;
    // The identifier is stored in lower case while the keys below use upper case. As this store
    // matches exactly, the lookup succeeds only if it canonicalises the text before building the
    // next key.
    store.texts[{"A.B\\CLSID", ""}] = "{00000000-0000-0000-0000-00000000b001}";
    store.texts[{"CLSID\\{00000000-0000-0000-0000-00000000B001}\\InprocServer32", ""}] = "/no/such/libX.so";
    store.texts[{"CLSID\\{00000000-0000-0000-0000-00000000B001}\\InprocServer32", "ThreadingModel"}] = "Apartment";
    auto found = findServer("A.B", store);
    ASSERT_TRUE(found.ok()) << found.text();
    EXPECT_EQ(found->clsid, "{00000000-0000-0000-0000-00000000B001}");
    // The file does not exist, yet the lookup accepts it: a missing library is left for loading to
    // report, as with Qlpc.Missing above.
    EXPECT_EQ(found->libraryPath, "/no/such/libX.so");

    // An empty text, a relative path, a device and a directory. The last two exist but are not
    // regular files, which sets them apart from the missing file accepted above.
    for (const char* path : {"", "relative/libX.so", "/dev/null", "/"}) {
        store.texts[{"CLSID\\{00000000-0000-0000-0000-00000000B001}\\InprocServer32", ""}] = path;
        EXPECT_EQ(findServer("A.B", store).code(), kClassNotRegistered) << path;
    }
    // The explicit length keeps the null character in the text. Without it the string would end at
    // "/a", which looks like the absolute path of a missing file and would not test the embedded
    // null.
    store.texts[{"CLSID\\{00000000-0000-0000-0000-00000000B001}\\InprocServer32", ""}] = std::string("/a\0b", 4);
    EXPECT_EQ(findServer("A.B", store).code(), kClassNotRegistered);
    // A name that is not a ProgID never becomes a key path.
    for (const char* name : {"A.B\\CLSID", "..", "1A", "A B", "A.B\\..\\C"})
        EXPECT_EQ(findServer(name, store).code(), kClassNotRegistered) << name;
}

TEST(ComExportsTest, TheLibraryExportsOnlyItsNamespace)
{
    const auto found =
        support::exportedSymbols(support::libraryPath("libplatform_ui_com.so"), support::SymbolForm::Untagged);
    // Both loops below dereference the set, so the test has to stop here if the symbols could not
    // be read.
    ASSERT_TRUE(found.has_value());
    // The second form lets through symbols the compiler makes for the namespace's types, such as
    // "vtable for platform::ui::com::...", whose names do not begin with the namespace.
    for (const auto& name : *found)
        EXPECT_TRUE(name.rfind("platform::ui::com::", 0) == 0 || name.find(" for platform::ui::com::") != std::string::npos)
            << name;
    // The loop above would also pass on an empty set; these names prove that the public functions
    // are really exported.
    for (const char* wanted : {"platform::ui::com::createInstance", "platform::ui::com::registerServer",
                               "platform::ui::com::canonicalGuid", "platform::ui::com::findServer"})
        EXPECT_TRUE(found->count(wanted)) << wanted;
}

} // namespace
} // namespace platform::ui::com::tests
