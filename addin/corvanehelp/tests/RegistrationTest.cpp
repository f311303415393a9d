// regsvr on the built libCorvaneHelp.so: the keys it writes, as the registry command shows them,
// their removal, and the library's exported set.

#include <gtest/gtest.h>

#include <string>

#include "addin/corvanehelp/Ids.h"
#include "tests/support/Exports.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace corvanehelp {
namespace {

namespace support = ::tests::support;

const std::string kClasses = "HKLM\\SOFTWARE\\Classes\\";

std::string library() { return support::libraryPath("libCorvaneHelp.so"); }

support::RunResult query(const support::TempRoots& roots, const std::string& key)
{
    return support::run(support::program("qlpcreg"), {"query", kClasses + key}, {roots.environment()});
}

TEST(CorvaneHelpRegistrationTest, RegistersTheAddInAndRemovesItAgain)
{
    support::TempRoots roots;
    const auto done = support::run(support::program("regsvr"), {library()}, {roots.environment()});
    ASSERT_EQ(done.code, 0) << done.output;
    EXPECT_NE(done.output.find("DllRegisterServer in " + library() + " succeeded."), std::string::npos);

    const std::string clsid = std::string("CLSID\\") + ids::kDSAddInClsid;
    const struct {
        std::string key;
        std::vector<std::string> lines;
    } cases[] = {
        {"CorvaneHelp.DSAddIn.1", {"@=\"CorvaneHelp\""}},
        {"CorvaneHelp.DSAddIn.1\\CLSID", {std::string("@=\"") + ids::kDSAddInClsid + "\""}},
        {clsid,
         {"@=\"CorvaneHelp\"",
          "\"Description\"=\"Adds commands to Developer Studio which perform Context-sensitive Help for Corvane\""}},
        {clsid + "\\InprocServer32", {"@=\"" + library() + "\"", "\"ThreadingModel\"=\"both\""}},
        {clsid + "\\ProgID", {"@=\"CorvaneHelp.DSAddIn.1\""}},
        {clsid + "\\VersionIndependentProgID", {"@=\"CORVANEHELP Developer Studio Add-in\""}},
        {std::string("TypeLib\\") + ids::kLibid + "\\1.0", {"@=\"CORVANEHELP Developer Studio Add-in\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto shown = query(roots, c.key);
        ASSERT_EQ(shown.code, 0) << shown.output;
        for (const std::string& line : c.lines)
            EXPECT_NE(shown.output.find(line + "\n"), std::string::npos) << line << " in\n" << shown.output;
    }

    const auto removed = support::run(support::program("regsvr"), {"-u", library()}, {roots.environment()});
    ASSERT_EQ(removed.code, 0) << removed.output;
    for (const std::string& key : {std::string("CorvaneHelp.DSAddIn.1"), clsid})
        EXPECT_NE(query(roots, key).code, 0) << key;
}

TEST(CorvaneHelpRegistrationTest, ExportsOnlyTheServerFunctions)
{
    const auto names = support::exportedSymbols(library(), false);
    ASSERT_TRUE(names);
    std::set<std::string> own;
    for (const std::string& name : *names)
        if (name.rfind("Dll", 0) == 0 || name.find("corvanehelp") != std::string::npos)
            own.insert(name);
    EXPECT_EQ(own, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                           "DllUnregisterServer"}));
}

} // namespace
} // namespace corvanehelp
