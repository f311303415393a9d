#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/base/DosDevices.h"
#include "tests/support/TempRoots.h"

using namespace platform::base;
using ::testing::ElementsAre;

TEST(DosDevices, DefineQueryListRemove)
{
    tests::support::TempRoots roots;
    EXPECT_THAT(listDosDevices(), ElementsAre());
    EXPECT_EQ(queryDosDevice("Tovex-0").error(), ErrorCode::FileNotFound);

    ASSERT_TRUE(defineDosDevice("Tovex-0", "\\Device\\Tovex0").ok());
    ASSERT_TRUE(defineDosDevice("SCBUS1", "\\Device\\ScBus1").ok());
    EXPECT_EQ(queryDosDevice("Tovex-0").valueOr(""), "\\Device\\Tovex0");
    EXPECT_EQ(queryDosDevice("scbus1").valueOr(""), "\\Device\\ScBus1"); // names ignore case
    EXPECT_THAT(listDosDevices(), ElementsAre("SCBUS1", "Tovex-0"));

    // A redefinition in another case replaces the name and takes the new case.
    ASSERT_TRUE(defineDosDevice("tovex-0", "\\Device\\Tovex9").ok());
    EXPECT_EQ(queryDosDevice("TOVEX-0").valueOr(""), "\\Device\\Tovex9");
    EXPECT_THAT(listDosDevices(), ElementsAre("SCBUS1", "tovex-0"));

    EXPECT_TRUE(removeDosDevice("Tovex-0").ok());
    EXPECT_EQ(removeDosDevice("Tovex-0").error(), ErrorCode::FileNotFound);
    EXPECT_THAT(listDosDevices(), ElementsAre("SCBUS1"));

    struct stat status {};
    EXPECT_EQ(::lstat((roots.runDir() + "/dosdevices/SCBUS1").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST(DosDevices, RefusesNamesThatAreNotOneFileName)
{
    tests::support::TempRoots roots;
    for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                 std::string_view("a/b"), std::string_view("a\0b", 3),
                                 std::string_view(".new.1.2")})
        EXPECT_EQ(defineDosDevice(bad, "\\Device\\X").error(), ErrorCode::InvalidName);
    EXPECT_EQ(defineDosDevice(std::string(300, 'n'), "\\Device\\X").error(), ErrorCode::InvalidName);
    EXPECT_EQ(defineDosDevice("Ok", "").error(), ErrorCode::InvalidParameter);
    EXPECT_EQ(queryDosDevice("../etc").error(), ErrorCode::FileNotFound);
    EXPECT_THAT(listDosDevices(), ElementsAre());
}

TEST(DosDevices, UnusableRunRootFails)
{
    // The test environment's run root cannot be created.
    EXPECT_FALSE(defineDosDevice("Tovex-0", "\\Device\\Tovex0").ok());
    EXPECT_EQ(queryDosDevice("Tovex-0").error(), ErrorCode::FileNotFound);
    EXPECT_THAT(listDosDevices(), ElementsAre());
}
