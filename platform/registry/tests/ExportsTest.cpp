// The library exports its Key interface and nothing else: the store underneath stays private.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Exports.h"

namespace {

TEST(ExportsTest, OnlyTheRegistryInterfaceIsExported)
{
    const auto exported = tests::support::exportedSymbols(tests::support::libraryPath("libplatform_registry.so"),
                                                          tests::support::SymbolForm::Signature);
    ASSERT_TRUE(exported.has_value());
    for (const std::string& symbol : *exported) {
        EXPECT_EQ(symbol.rfind("platform::registry::", 0), 0u) << symbol;
        EXPECT_NE(symbol.rfind("platform::registry::Store", 0), 0u) << symbol;
    }
    EXPECT_GT(exported->size(), 0u);
}

} // namespace
