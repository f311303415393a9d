// The library exports its one function under its plain name and nothing else.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(ExportsTest, OnlyIntegrationDetectIsExported)
{
    const char* lib = std::getenv("QLPC_BUILD_LIB");
    ASSERT_NE(lib, nullptr);
    const std::string command = std::string("nm -D --defined-only ") + lib + "/libQlinQLDetect.so";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> exported;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string symbol(line);
        // "<address> <kind> <name>"
        const size_t name = symbol.find(' ', symbol.find(' ') + 1);
        ASSERT_NE(name, std::string::npos) << symbol;
        symbol = symbol.substr(name + 1);
        while (!symbol.empty() && (symbol.back() == '\n' || symbol.back() == '@'))
            symbol.pop_back();
        exported.push_back(symbol);
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(exported, std::vector<std::string>{"IntegrationDetect"});
}

} // namespace
