/*
 * Checks the text that goes into and comes out of qlpcreg, without opening a registry. Argument
 * lists go through parseCommandLine, and the resulting command or refusal is compared with what is
 * expected. Data bytes are tested by way of a whole set command, so type names and data conversion
 * are covered together. The last test runs the other way, from stored bytes to the line valueLine
 * prints.
 */
#include <gtest/gtest.h>

#include "platform/registry/qlpcreg/CommandLine.h"
#include "platform/registry/qlpcreg/ExportText.h"

using namespace platform::registry;
using namespace platform::registry::qlpcreg;

namespace {

// Takes a vector by value so that a test can pass a braced list. The views in it must outlive the
// call, as string literals do.
ParseResult parse(std::vector<std::string_view> args)
{
    return parseCommandLine(args);
}

TEST(CommandLineTest, CommandsAndHives)
{
    auto query = parse({"query", "HKLM\\SOFTWARE\\KWX", "PBX Type"});
    ASSERT_TRUE(query.command) << query.message;
    EXPECT_EQ(query.command->verb, Verb::Query);
    EXPECT_EQ(query.command->hive, Hive::LocalMachine);
    EXPECT_EQ(query.command->key, "SOFTWARE\\KWX");
    EXPECT_EQ(query.command->value, "PBX Type");

    auto user = parse({"--user", "delete", "Software\\Tablon"});
    ASSERT_TRUE(user.command);
    EXPECT_EQ(user.command->hive, Hive::CurrentUser);
    // No value name means the key itself is to be deleted; the "" case below is a present but
    // empty name, the default value.
    EXPECT_FALSE(user.command->value);

    // A hive's name alone, in any case, leaves an empty key: the hive's root.
    auto named = parse({"export", "hkey_current_user"});
    ASSERT_TRUE(named.command);
    EXPECT_EQ(named.command->hive, Hive::CurrentUser);
    EXPECT_EQ(named.command->key, "");

    auto secret = parse({"--protected", "set", "SOFTWARE\\KWX", "RawAccessCode", "dword", "7"});
    ASSERT_TRUE(secret.command) << secret.message;
    EXPECT_EQ(secret.command->hive, Hive::Protected);
    EXPECT_EQ(secret.command->key, "SOFTWARE\\KWX");

    auto defaultValue = parse({"delete", "K", ""});
    ASSERT_TRUE(defaultValue.command);
    EXPECT_EQ(defaultValue.command->value, "");

    // Covers missing and surplus arguments, unknown options, verbs and types, and a hive's name or
    // a second option that contradicts the first.
    for (const auto& refused : std::vector<std::vector<std::string_view>>{
             {},
             {"--user"},
             {"--verbose", "query", "K"},
             {"frobnicate", "K"},
             {"query"},
             {"query", "K", "v", "extra"},
             {"delete-tree", "K", "v"},
             {"set", "K", "v"},
             {"set", "K", "v", "qword", "1"},
             {"--user", "query", "HKLM\\K"},
             {"--protected", "query", "HKLM\\K"},
             {"--protected", "--user", "query", "K"},
         }) {
        EXPECT_FALSE(parse(refused).command) << (refused.empty() ? "(none)" : refused[0]);
    }
    // The temporary string lives to the end of the full expression, so the view of it is valid
    // throughout the parse.
    EXPECT_FALSE(parse({"query", std::string(256, 'k')}).command);
}

TEST(CommandLineTest, DataOfEachType)
{
    struct Case {
        std::vector<std::string_view> args; // type, then data
        bool ok;
        std::vector<uint8_t> bytes;
    };
    // Holds the edges of each type: 4294967296 is one more than a DWORD can hold, and the lone 7
    // in "7,08:0A" is not a byte pair. In the source \\0 is the two characters \0, not a zero
    // byte; "\\0\\0" holds only empty texts, which are dropped, so just the closing zero remains.
    const std::vector<Case> cases = {
        {{"sz", "ATT"}, true, {'A', 'T', 'T', 0}},
        {{"REG_SZ", ""}, true, {0}},
        {{"expand_sz", "%X%"}, true, {'%', 'X', '%', 0}},
        {{"sz", "a", "b"}, false, {}},
        {{"dword", "10"}, true, {10, 0, 0, 0}},
        {{"dword", "0xFFFFFFFF"}, true, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{"DWORD", "0x12345678"}, true, {0x78, 0x56, 0x34, 0x12}},
        {{"dword", "4294967296"}, false, {}},
        {{"dword", "0x"}, false, {}},
        {{"dword", "-1"}, false, {}},
        {{"dword", "12a"}, false, {}},
        {{"dword"}, false, {}},
        {{"binary"}, true, {}},
        {{"binary", "00ff", "7,08:0A"}, false, {}},
        {{"binary", "00ff", "07,08:0a"}, true, {0, 0xFF, 7, 8, 10}},
        {{"binary", "0"}, false, {}},
        {{"binary", "zz"}, false, {}},
        {{"multi_sz", "a\\0bc", "d"}, true, {'a', 0, 'b', 'c', 0, 'd', 0, 0}},
        {{"multi_sz"}, true, {0}},
        {{"multi_sz", "\\0\\0"}, true, {0}},
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> args = {"set", "K", "v"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto parsed = parse(args);
        // Must stop the test on a mismatch, since the command is dereferenced next.
        ASSERT_EQ(parsed.command.has_value(), c.ok) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        if (c.ok)
            EXPECT_EQ(parsed.command->data, c.bytes) << c.args[0];
        else
            EXPECT_FALSE(parsed.message.empty());
    }
}

TEST(CommandLineTest, ValueLinesAreExact)
{
    struct Case {
        ValueEntry value;
        const char* line;
    };
    // Pairs each short form with data it cannot show: a text without its zero or with one inside,
    // a DWORD of one byte, and a multi-text lacking its closing zero all become hex with the type
    // number.
    const std::vector<Case> cases = {
        {{"PBX Type", ValueType::Sz, {'N', 'E', 'C', 0}}, "\"PBX Type\"=\"NEC\""},
        {{"Quote", ValueType::Sz, {'a', '"', '\\', '\n', 0}}, "\"Quote\"=\"a\\\"\\\\\\x0a\""},
        {{"Raw", ValueType::Sz, {'N', 'E', 'C'}}, "\"Raw\"=hex(1):4e,45,43"},
        {{"Inner", ValueType::Sz, {'a', 0, 'b', 0}}, "\"Inner\"=hex(1):61,00,62,00"},
        {{"", ValueType::ExpandSz, {'%', 0}}, "@=expand_sz:\"%\""},
        {{"Bus", ValueType::Dword, {1, 0, 0, 0x80}}, "\"Bus\"=dword:80000001"},
        {{"Short", ValueType::Dword, {1}}, "\"Short\"=hex(4):01"},
        {{"Bin", ValueType::Binary, {}}, "\"Bin\"=hex:"},
        {{"Multi", ValueType::MultiSz, {'a', 0, 'b', 0, 0}}, "\"Multi\"=multi_sz:\"a\",\"b\""},
        {{"Empty", ValueType::MultiSz, {0}}, "\"Empty\"=multi_sz:"},
        {{"Odd", ValueType::MultiSz, {'a', 0}}, "\"Odd\"=hex(7):61,00"},
        {{"Type", static_cast<ValueType>(11), {2}}, "\"Type\"=hex(11):02"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueLine(c.value), c.line);
}

} // namespace
