// The library exports its platform::service interface and nothing else.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(ExportsTest, OnlyTheServiceInterfaceIsExported)
{
    const char* lib = std::getenv("QLPC_BUILD_LIB");
    ASSERT_NE(lib, nullptr);
    const std::string command = std::string("nm -D --defined-only -C ") + lib + "/libplatform_service.so";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096];
    int exported = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string symbol(line);
        const size_t name = symbol.find(' ', symbol.find(' ') + 1);
        ASSERT_NE(name, std::string::npos) << symbol;
        symbol = symbol.substr(name + 1);
        EXPECT_EQ(symbol.rfind("platform::service::", 0), 0u) << symbol;
        // The status files and the launcher stay private.
        EXPECT_EQ(symbol.find("StatusFile"), std::string::npos) << symbol;
        EXPECT_EQ(symbol.find("launchDetached"), std::string::npos) << symbol;
        ++exported;
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_GT(exported, 0);
}

} // namespace
