// The library exports its writer, reader and catalogue interfaces and nothing else: the SQLite
// helpers underneath stay private.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Exports.h"

namespace {

TEST(EventLogExports, OnlyTheEventLogInterfaceIsExported)
{
    // With parameter lists, so a detail type in a signature shows too.
    const auto exported = tests::support::exportedSymbols(tests::support::libraryPath("libplatform_eventlog.so"),
                                                          tests::support::SymbolForm::Signature);
    ASSERT_TRUE(exported.has_value());
    bool sawReader = false;
    for (const std::string& symbol : *exported) {
        EXPECT_EQ(symbol.rfind("platform::eventlog::", 0), 0u) << symbol;
        EXPECT_EQ(symbol.find("eventlog::detail"), std::string::npos) << symbol;
        sawReader = sawReader || symbol.rfind("platform::eventlog::EventReader::render", 0) == 0;
    }
    EXPECT_GT(exported->size(), 0u);
    EXPECT_TRUE(sawReader);
}

} // namespace
