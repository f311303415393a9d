// libtapi32 exports the client functions and nothing else; the test provider its entry points.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Exports.h"

namespace {

TEST(TapiExports, TheClientLibraryExportsItsCFunctionsOnly)
{
    const auto exported = tests::support::exportedSymbols(tests::support::libraryPath("libtapi32.so"), false);
    ASSERT_TRUE(exported.has_value());
    for (const std::string& symbol : *exported)
        EXPECT_TRUE(symbol.rfind("line", 0) == 0 || symbol.rfind("tapi", 0) == 0) << symbol;
    for (const char* name : {"lineInitialize", "lineGetDevCaps", "lineMakeCall", "lineDevSpecific",
                             "lineGetProviderListW", "lineConfigDialog", "lineAddProvider", "lineSetupTransfer",
                             "lineGatherDigits", "tapiCallbackFd", "tapiDispatchCallbacks", "tapiUseCallbackThread",
                             "tapiCallerPrivileged"})
        EXPECT_TRUE(exported->count(name)) << name;
}

TEST(TapiExports, TheTestProviderExportsTspiAndItsControl)
{
    const auto exported = tests::support::exportedSymbols(tests::support::libraryPath("libTESTTSP.so"), false);
    ASSERT_TRUE(exported.has_value());
    for (const std::string& symbol : *exported)
        EXPECT_TRUE(symbol.rfind("TSPI_", 0) == 0 || symbol == "TestTsp_control") << symbol;
    EXPECT_TRUE(exported->count("TSPI_providerInit"));
}

} // namespace
