// What the two UI libraries export: their own namespace and nothing else (no third-party or
// inline template code leaks into their interface).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Exports.h"

namespace {

// The prefix has to stand at the very start of the name. A library template that merely takes one
// of our types, such as std::vector<platform::ui::Icon>, therefore does not count as our own.
bool ownName(const std::string& name)
{
    for (const char* prefix : {"platform::ui::", "typeinfo for platform::ui::", "typeinfo name for platform::ui::",
                               "vtable for platform::ui::"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(UiExportsTest, EachLibraryExportsOnlyItsNamespace)
{
    const struct {
        const char* library;
        // Names that must be present. Without them, a library that exports nothing at all would
        // pass the check on foreign names.
        std::vector<std::string> required;
    } cases[] = {
        {"libplatform_ui_core.so",
         {"platform::ui::qtFilter", "platform::ui::isAdministrator", "platform::ui::startDetachedProcess",
          "platform::ui::StringTable::text", "platform::ui::ManualPost::run", "vtable for platform::ui::MessageService"}},
        {"libplatform_ui.so",
         {"platform::ui::Application::notify", "platform::ui::Dialog::command", "platform::ui::DialogData::fromControls",
          "platform::ui::waitWhilePumping", "platform::ui::UiPost::post", "platform::ui::QtMessages::show",
          "platform::ui::Form::staticMetaObject", "vtable for platform::ui::ReportList"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        const auto found =
            tests::support::exportedSymbols(tests::support::libraryPath(c.library), tests::support::SymbolForm::Untagged);
        // Stops the test when there is no symbol list, because the loops below read through the
        // optional.
        ASSERT_TRUE(found.has_value());
        for (const auto& name : *found)
            EXPECT_TRUE(ownName(name)) << name;
        // Looked up as whole names, not prefixes, so an entry here must match the listed form
        // exactly, without an argument list.
        for (const auto& name : c.required)
            EXPECT_TRUE(found->count(name)) << name;
    }
}

} // namespace
