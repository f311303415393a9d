/*
 * Takes one add-in through the user's list, from empty to enabled, connected, enabled again and
 * disabled, and then tries two names that must be refused. Each step builds on what the one before
 * it stored, so their order matters.
 */
#include <gtest/gtest.h>

#include "platform/devstudio/AddInList.h"
#include "tests/support/TempRoots.h"

namespace platform::devstudio {
namespace {

TEST(AddInListTest, EnabledAndFirstConnection)
{
    tests::support::TempRoots roots;
    EXPECT_TRUE(listAddIns().empty());
    ASSERT_TRUE(enableAddIn("CorvaneHelp.DSAddIn.1", true));
    auto list = listAddIns();
    // A wrong size ends the test here, before list[0] is read.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].progId, "CorvaneHelp.DSAddIn.1");
    EXPECT_TRUE(list[0].enabled);
    EXPECT_FALSE(list[0].connectedBefore);

    ASSERT_TRUE(markConnected("CorvaneHelp.DSAddIn.1"));
    ASSERT_TRUE(enableAddIn("CorvaneHelp.DSAddIn.1", true)); // enabling again keeps "Connected"
    list = listAddIns();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].connectedBefore);

    ASSERT_TRUE(enableAddIn("CorvaneHelp.DSAddIn.1", false));
    EXPECT_FALSE(listAddIns()[0].enabled);
    // A name that could span keys is refused.
    EXPECT_FALSE(enableAddIn("Evil\\Key", true));
    EXPECT_FALSE(enableAddIn("", true));
}

} // namespace
} // namespace platform::devstudio
