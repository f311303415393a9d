#include <gtest/gtest.h>

#include <fstream>

#include "platform/eventlog/MessageCatalogue.h"
#include "tests/support/TempRoots.h"

namespace platform::eventlog {
namespace {

using base::ErrorCode;

TEST(MessageCatalogue, ParsesTheDriverTableWithSeverityAndFacility)
{
    const char* text = "; qlpc's message table\r\n"
                       "MessageIdTypedef=NTSTATUS\r\n"
                       "MessageId=0x0001\r\n"
                       "Severity=Informational\r\n"
                       "Facility=7\r\n"
                       "SymbolicName=QLPC_DEVICE_CREATED\r\n"
                       "Language=English\r\n"
                       "Device %1 created successfully.\r\n"
                       ".\r\n"
                       "MessageId=\r\n"
                       "Severity=Error\r\n"
                       "Language=English\r\n"
                       "Not enough memory was available to allocate internal storage needed for the device.\r\n"
                       ".\r\n"
                       "MessageId=0xA\n"
                       "No KWX devices were found in the system.\n"
                       ".\n";
    auto catalogue = MessageCatalogue::parse(text);
    ASSERT_TRUE(catalogue.ok());
    ASSERT_EQ(catalogue->size(), 3u);
    ASSERT_NE(catalogue->find(0x40070001), nullptr);
    EXPECT_EQ(*catalogue->find(0x40070001), "Device %1 created successfully.\r\n");
    ASSERT_NE(catalogue->find(0xC0070002), nullptr);
    // Severity and facility carry over to the next message, as the message compiler has it.
    ASSERT_NE(catalogue->find(0xC007000A), nullptr);
    EXPECT_EQ(*catalogue->find(0xC007000A), "No KWX devices were found in the system.\r\n");
}

TEST(MessageCatalogue, PlainIdentifiersMultiLineAndEmptyTexts)
{
    const char* text = "\xEF\xBB\xBFMessageId=4117\n"
                       "Failed to download lca image.\n"
                       "\n"
                       "  indented line kept as written\n"
                       ".\n"
                       "MessageId=0xC0070003\n"
                       "Failed to assign PCI resources for the device.\n"
                       ".\n"
                       "MessageId=4118\n"
                       ".\n";
    auto catalogue = MessageCatalogue::parse(text);
    ASSERT_TRUE(catalogue.ok());
    EXPECT_EQ(*catalogue->find(4117), "Failed to download lca image.\r\n\r\n  indented line kept as written\r\n");
    EXPECT_NE(catalogue->find(0xC0070003), nullptr);
    EXPECT_EQ(*catalogue->find(4118), "");
    EXPECT_EQ(catalogue->find(4119), nullptr);
}

TEST(MessageCatalogue, RejectsMalformedFilesAtTheFaultyLine)
{
    struct Case {
        const char* name;
        const char* text;
        size_t line;
    };
    const Case cases[] = {
        {"text before any MessageId", "Hello\n.\n", 1},
        {"unterminated text", "MessageId=1\nHello\n", 2},
        {"header without text", "MessageId=1\n", 1},
        {"bad number", "MessageId=12z\nx\n.\n", 1},
        {"number beyond 32 bits", "MessageId=0x100000000\nx\n.\n", 1},
        {"duplicate identifier", "MessageId=1\na\n.\nMessageId=1\nb\n.\n", 6},
        {"empty MessageId with no previous", "MessageId=\nx\n.\n", 1},
        {"bad severity", "Severity=Fatal\n", 1},
        {"facility too large", "Facility=0x1000\n", 1},
        {"full identifier with severity", "MessageId=0xC0070002\nSeverity=Error\nx\n.\n", 3},
        {"two identifiers for one text", "MessageId=1\nMessageId=2\nx\n.\n", 2},
    };
    for (const auto& c : cases) {
        size_t line = 0;
        auto catalogue = MessageCatalogue::parse(c.text, &line);
        EXPECT_EQ(catalogue.error(), ErrorCode::InvalidData) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
    }
}

TEST(MessageCatalogue, LoadsFilesAndReportsFileErrors)
{
    tests::support::TempRoots roots;
    std::string path = roots.base() + "/qlpcload.mc";
    std::ofstream(path) << "MessageId=4110\n%1\n.\n";
    auto loaded = MessageCatalogue::load(path);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded->find(4110), "%1\r\n");

    EXPECT_EQ(MessageCatalogue::load(roots.base() + "/missing.mc").error(), ErrorCode::FileNotFound);
    EXPECT_EQ(MessageCatalogue::load(roots.base()).error(), ErrorCode::InvalidData); // a folder
}

TEST(MessageCatalogue, CompiledInTableKeepsTextsAsGiven)
{
    auto catalogue = MessageCatalogue::fromTable({{4096, "%1"}, {4097, "first"}, {4097, "second"}});
    EXPECT_EQ(*catalogue.find(4096), "%1");
    EXPECT_EQ(*catalogue.find(4097), "second");
    EXPECT_EQ(catalogue.entries().size(), 2u);
}

} // namespace
} // namespace platform::eventlog
