// The library exports its one function under its plain name and nothing else.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/Exports.h"

namespace {

TEST(ExportsTest, OnlyIntegrationDetectIsExported)
{
    const auto exported = tests::support::exportedSymbols(tests::support::libraryPath("libQlinQLDetect.so"), false);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(*exported, std::set<std::string>{"IntegrationDetect"});
}

} // namespace
