// The library exports its writer, reader and catalogue interfaces and nothing else: the SQLite
// helpers underneath stay private.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(EventLogExports, OnlyTheEventLogInterfaceIsExported)
{
    const char* lib = std::getenv("QLPC_BUILD_LIB");
    ASSERT_NE(lib, nullptr);
    const std::string command = std::string("nm -D --defined-only -C ") + lib + "/libplatform_eventlog.so";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096];
    int exported = 0;
    bool sawReader = false;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string symbol(line);
        // "<address> <kind> <name>"
        const size_t name = symbol.find(' ', symbol.find(' ') + 1);
        ASSERT_NE(name, std::string::npos) << symbol;
        symbol = symbol.substr(name + 1);
        EXPECT_EQ(symbol.rfind("platform::eventlog::", 0), 0u) << symbol;
        EXPECT_EQ(symbol.find("eventlog::detail"), std::string::npos) << symbol;
        sawReader = sawReader || symbol.rfind("platform::eventlog::EventReader::render", 0) == 0;
        ++exported;
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_GT(exported, 0);
    EXPECT_TRUE(sawReader);
}

} // namespace
