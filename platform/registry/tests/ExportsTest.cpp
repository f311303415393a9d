// The library exports its Key interface and nothing else: the store underneath stays private.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(ExportsTest, OnlyTheRegistryInterfaceIsExported)
{
    const char* lib = std::getenv("QLPC_BUILD_LIB");
    ASSERT_NE(lib, nullptr);
    const std::string command = std::string("nm -D --defined-only -C ") + lib + "/libplatform_registry.so";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096];
    int exported = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string symbol(line);
        // "<address> <kind> <name>"
        const size_t name = symbol.find(' ', symbol.find(' ') + 1);
        ASSERT_NE(name, std::string::npos) << symbol;
        symbol = symbol.substr(name + 1);
        EXPECT_EQ(symbol.rfind("platform::registry::", 0), 0u) << symbol;
        EXPECT_NE(symbol.rfind("platform::registry::Store", 0), 0u) << symbol;
        ++exported;
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_GT(exported, 0);
}

} // namespace
