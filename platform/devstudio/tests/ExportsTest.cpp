// What the object model's and the viewer's libraries export: their own namespaces only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Exports.h"

namespace {

// Type information and vtables are listed with leading words before the namespace, so each form
// needs a prefix of its own. "vtable for platform::devstudio::ApplicationEvents" passes by the
// last one, while a name starting with "std::" passes none.
bool ownName(const std::string& name)
{
    for (const char* prefix : {"platform::devstudio::", "typeinfo for platform::devstudio::",
                               "typeinfo name for platform::devstudio::", "vtable for platform::devstudio::"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(DevstudioExportsTest, EachLibraryExportsOnlyItsNamespace)
{
    const struct {
        const char* library;
        std::vector<std::string> required;
    } cases[] = {
        {"libplatform_devstudio.so",
         {"platform::devstudio::SelectionRules::wordRight", "platform::devstudio::listAddIns",
          "platform::devstudio::commandField", "vtable for platform::devstudio::ApplicationEvents"}},
        {"libplatform_devstudio_help.so",
         {"platform::devstudio::help::viewerAvailable", "platform::devstudio::help::QtHelpViewer::keywordLookup",
          "platform::devstudio::help::HelpBrowser::staticMetaObject"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        const auto found =
            tests::support::exportedSymbols(tests::support::libraryPath(c.library), tests::support::SymbolForm::Untagged);
        // Without a symbol list there is nothing to compare, so the test ends here and a library
        // later in the table is not checked.
        ASSERT_TRUE(found.has_value());
        for (const auto& name : *found)
            EXPECT_TRUE(ownName(name)) << name;
        // The loop above would also pass for a library that exports nothing; the required names
        // rule that out.
        for (const auto& name : c.required)
            EXPECT_TRUE(found->count(name)) << name;
    }
}

} // namespace
