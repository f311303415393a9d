// regsvr on the built libTastel.so: what an administrator's registration writes, as the registry
// command shows it, the refusal of a user who is not one, and the removal of every key.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "samples/tastel/TastelIds.h"
#include "tests/support/Exports.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace tastel::tests {
namespace {

namespace support = ::tests::support;

// Registration is tested from outside: regsvr and the registry command run as separate processes
// that share one temporary root through their environment, so the tests see only what was really
// stored. The first test registers, compares the printed keys and unregisters. The second does the
// same steps as an ordinary user and checks that the store does not change.
const std::string kClasses = "HKLM\\SOFTWARE\\Classes\\";
// How the registry command names the keys it shows.
const std::string kShown = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\";

std::string library() { return support::libraryPath("libTastel.so"); }

// A key that does not exist gives an exit code other than 0, and the tests use that to prove
// absence. An empty key asks for the Classes key itself.
support::RunResult query(const support::TempRoots& roots, const std::string& key)
{
    return support::run(support::program("qlpcreg"), {"query", kClasses + key}, {roots.environment()});
}

TEST(TastelRegistrationTest, AnAdministratorRegistersTheControlAndRemovesItAgain)
{
    support::TempRoots roots;
    const auto done = support::run(support::program("regsvr"), {library()}, {roots.environment()});
    ASSERT_EQ(done.code, 0) << done.output;
    EXPECT_NE(done.output.find("DllRegisterServer in " + library() + " succeeded."), std::string::npos);

    const std::string clsid = std::string("CLSID\\") + ids::kKeypadClsid;
    const std::string typeLib = std::string("TypeLib\\") + ids::kLibid;
    // Each case lists lines that must appear in the output for its key. Further lines are allowed,
    // so a new value does not break the test.
    const struct {
        std::string key;
        std::vector<std::string> lines;
    } cases[] = {
        {"Tastel.Keypad\\CLSID", {std::string("@=\"") + ids::kKeypadClsid + "\""}},
        {clsid,
         {"@=\"Keypad\"", "[" + kShown + clsid + "\\InprocServer32]", "[" + kShown + clsid + "\\Control]",
          "[" + kShown + clsid + "\\TypeLib]", "[" + kShown + clsid + "\\Version]"}},
        {clsid + "\\InprocServer32", {"@=\"" + library() + "\"", "\"ThreadingModel\"=\"Apartment\""}},
        {clsid + "\\ProgID", {"@=\"Tastel.Keypad\""}},
        {clsid + "\\TypeLib", {std::string("@=\"") + ids::kLibid + "\""}},
        {clsid + "\\Version", {"@=\"1.0\""}},
        {typeLib + "\\1.0", {"@=\"Tastel\"", "[" + kShown + typeLib + "\\1.0\\409]"}},
        {typeLib + "\\1.0\\409", {"@=\"" + library() + "\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto shown = query(roots, c.key);
        ASSERT_EQ(shown.code, 0) << shown.output;
        // The line end is part of the search, so a longer path or value that merely starts with
        // the expected text does not match.
        for (const std::string& line : c.lines)
            EXPECT_NE(shown.output.find(line + "\n"), std::string::npos) << line << " in\n" << shown.output;
    }

    const auto removed = support::run(support::program("regsvr"), {"-u", library()}, {roots.environment()});
    ASSERT_EQ(removed.code, 0) << removed.output;
    // Asking for the top key of each branch is enough, because subkeys cannot remain once their
    // parent is gone.
    for (const std::string& key : {std::string("Tastel.Keypad"), clsid, typeLib})
        EXPECT_NE(query(roots, key).code, 0) << key;
}

TEST(TastelRegistrationTest, AUserWhoIsNoAdministratorIsRefusedAndNothingIsWritten)
{
    const auto user = support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    support::TempRoots roots;
    const gid_t admins = support::spareGroup();
    // Changing the owner and running a process as another user both need root, hence the skip
    // above.
    ASSERT_EQ(chown(roots.sysRoot().c_str(), 0, admins), 0);
    roots.shareWith(admins);
    // The machine's store exists, as on an installed system.
    ASSERT_EQ(support::run(support::program("qlpcreg"), {"set", "HKLM\\SOFTWARE\\Quillan", "x", "sz", "y"},
                           {roots.environment()})
                  .code,
              0);

    support::SpawnOptions options;
    // The root is the same as in the administrator's runs and only the user and group differ, so
    // the refusal can come only from who is asking.
    options.environment = roots.environment();
    options.uid = user->uid;
    options.gid = user->gid;
    const auto refused = support::run(support::program("regsvr"), {library()}, options);
    EXPECT_EQ(refused.code, 1) << refused.output;
    EXPECT_NE(refused.output.find("DllRegisterServer in " + library() + " failed."), std::string::npos)
        << refused.output;
    // The store itself was created above, so a failing query means that the key is missing, not
    // that there is nothing to read.
    EXPECT_NE(query(roots, "").code, 0) << "SOFTWARE\\Classes was written";
    // Nor may such a user remove an administrator's registration.
    ASSERT_EQ(support::run(support::program("regsvr"), {library()}, {roots.environment()}).code, 0);
    const auto unregister = support::run(support::program("regsvr"), {"-u", library()}, options);
    EXPECT_EQ(unregister.code, 1) << unregister.output;
    // The administrator's key must still be there after the refused removal.
    EXPECT_EQ(query(roots, "Tastel.Keypad\\CLSID").code, 0);
}

} // namespace
} // namespace tastel::tests
