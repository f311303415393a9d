#include <gtest/gtest.h>

#include "platform/eventlog/MessageFormat.h"

namespace platform::eventlog {
namespace {

TEST(MessageFormat, ExpandsInsertsAndEscapes)
{
    const std::vector<std::string> strings = {"one", "two", "%2 not again", "4", "5", "6", "7", "8", "9", "ten"};
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"Device %1 created successfully.", "Device one created successfully."},
        {"%2-%1", "two-one"},
        {"%3", "%2 not again"}, // inserted strings are not expanded again
        {"%10|%1 0", "ten|one 0"},
        {"%1!s! and %2!lu!", "one and two"},
        {"%1!unterminated", "one!unterminated"},
        {"%11 missing", "%11 missing"},
        {"%99 and %100", "%99 and ten0"},
        {"a%nb%rc%td%be", "a\r\nb\rc\td e"},
        {"100%% sure%. %!", "100% sure. !"},
        {"stop here%0 not this", "stop here"},
        {"trailing %", "trailing %"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatMessage(c.text, strings), c.expected) << c.text;
}

TEST(MessageFormat, MissingDescriptionNamesTheEventAndListsTheStrings)
{
    EXPECT_EQ(missingDescription(4110, "qlpcload", {"Board AB123456 not found.", "second"}),
              "The description for Event ID ( 4110 ) in Source ( qlpcload ) cannot be found. The local computer "
              "may not have the necessary registry information or message DLL files to display messages from a "
              "remote computer. The following information is part of the event: Board AB123456 not found., "
              "second.");
    auto noStrings = missingDescription(2, "qlpc", {});
    EXPECT_EQ(noStrings.find("following information"), std::string::npos);
    EXPECT_NE(noStrings.find("Event ID ( 2 ) in Source ( qlpc )"), std::string::npos);
}

TEST(MessageFormat, DisplayTextUsesLineFeedsAndDropsTrailingBreaks)
{
    EXPECT_EQ(displayText("a\r\nb\rc\nd\r\n\r\n"), "a\nb\nc\nd");
    EXPECT_EQ(displayText("\r\n"), "");
}

} // namespace
} // namespace platform::eventlog
