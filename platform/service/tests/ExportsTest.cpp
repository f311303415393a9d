// The library exports its platform::service interface and nothing else.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Exports.h"

namespace {

TEST(ExportsTest, OnlyTheServiceInterfaceIsExported)
{
    // With parameter lists, so a private type in a signature shows too.
    const auto exported = tests::support::exportedSymbols(tests::support::libraryPath("libplatform_service.so"),
                                                          tests::support::SymbolForm::Signature);
    ASSERT_TRUE(exported.has_value());
    for (const std::string& symbol : *exported) {
        EXPECT_EQ(symbol.rfind("platform::service::", 0), 0u) << symbol;
        // The status files and the launcher stay private.
        EXPECT_EQ(symbol.find("StatusFile"), std::string::npos) << symbol;
        EXPECT_EQ(symbol.find("launchDetached"), std::string::npos) << symbol;
    }
    EXPECT_GT(exported->size(), 0u);
}

} // namespace
