// libqlpcapi.so exports exactly the interface's 82 plain names, which are the import numbering's
// names and ql_write_display; the product-log library exports its own namespace only.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/Ordinals.h"
#include "tests/support/Exports.h"

namespace api::tests {
namespace {

// Without parameter lists or ABI tags when demangled.
std::optional<std::set<std::string>> exportedNames(const std::string& library, bool demangle)
{
    return ::tests::support::exportedSymbols(::tests::support::libraryPath(library),
                                             demangle ? ::tests::support::SymbolForm::Untagged
                                                      : ::tests::support::SymbolForm::Linked);
}

TEST(ApiExports, ExactlyTheNumberedNamesAndQlWriteDisplay)
{
    std::set<std::string> expected;
    for (const Ordinal& ordinal : kOrdinals)
        expected.emplace(ordinal.name);
    expected.emplace(kUnnumberedExport);
    ASSERT_EQ(expected.size(), 82u);
    const auto exported = exportedNames("libqlpcapi.so", false);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(*exported, expected);
}

TEST(ApiExports, TheImportNumberingFollowsItsRule)
{
    // 1 to 77: the ql_ names in ASCII order; 78 to 80 unassigned; 81 to 84 the kwx_ names.
    std::vector<std::string> ql;
    std::vector<std::string> kwx;
    for (const Ordinal& ordinal : kOrdinals) {
        if (ordinal.number <= 77) {
            EXPECT_EQ(ordinal.number, ql.size() + 1);
            ql.emplace_back(ordinal.name);
        } else {
            EXPECT_EQ(ordinal.number, 81 + kwx.size());
            kwx.emplace_back(ordinal.name);
        }
    }
    EXPECT_EQ(ql.size(), 77u);
    EXPECT_TRUE(std::is_sorted(ql.begin(), ql.end()));
    EXPECT_TRUE(std::is_sorted(kwx.begin(), kwx.end()));
    EXPECT_EQ(std::find(ql.begin(), ql.end(), kUnnumberedExport), ql.end());
    EXPECT_EQ(ql[18], "ql_get_event");
    EXPECT_EQ(ql[71], "ql_sys_reset");
}

TEST(ApiExports, TheProductLogLibraryExportsItsNamespace)
{
    const auto exported = exportedNames("libqlpcproductlog.so", true);
    ASSERT_TRUE(exported.has_value());
    EXPECT_FALSE(exported->empty());
    for (const std::string& name : *exported)
        EXPECT_EQ(name.rfind("api::productlog::", 0), 0u) << name;
}

} // namespace
} // namespace api::tests
