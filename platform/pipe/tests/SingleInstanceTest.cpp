// Single-instance locks within one process: held, refused while held, free once released.

#include <gtest/gtest.h>

#include "platform/pipe/SingleInstance.h"
#include "tests/support/TempRoots.h"

using platform::base::ErrorCode;
using platform::pipe::SingleInstance;

namespace {

TEST(SingleInstanceTest, OneHolderAtATimeUntilReleased)
{
    tests::support::TempRoots roots;
    auto first = SingleInstance::acquire("DualStartPrevent");
    ASSERT_TRUE(first.ok()) << static_cast<unsigned>(first.error());
    // Even the holder's own process is refused a second hold, as a second copy would be.
    EXPECT_EQ(SingleInstance::acquire("DualStartPrevent").error(), ErrorCode::AlreadyExists);
    EXPECT_EQ(platform::base::lastError(), static_cast<uint32_t>(ErrorCode::AlreadyExists));
    EXPECT_TRUE(SingleInstance::acquire("OtherProgram").ok());

    SingleInstance moved = std::move(*first);
    EXPECT_FALSE(first->held());
    EXPECT_EQ(SingleInstance::acquire("DualStartPrevent").error(), ErrorCode::AlreadyExists);
    moved.release();
    EXPECT_TRUE(SingleInstance::acquire("DualStartPrevent").ok());
}

TEST(SingleInstanceTest, RefusesNamesThatAreNotOneFileName)
{
    tests::support::TempRoots roots;
    for (const char* name : {"", ".", "..", "a/b", "a\\b"})
        EXPECT_EQ(SingleInstance::acquire(name).error(), ErrorCode::InvalidName) << name;
}

} // namespace
