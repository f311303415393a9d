// The process's own library instance, made by the first export a process calls. Each case runs
// in a child process of its own (a death test re-running this binary), so that call really is the
// process's first.

#include <gtest/gtest.h>

#include <unistd.h>

#include "ntif/KWXNTIF.h"
#include "ntif/Library.h"
#include "tests/support/TempRoots.h"

namespace {

// The first KWX_ConfigGetNumDevices of a process makes the instance, which enumerates the boards:
// the call itself does not enumerate them a second time (every board-table message would be
// written twice). A later call enumerates again, once.
TEST(FirstUseTest, TheFirstDeviceCountOfAProcessEnumeratesOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tests::support::TempRoots roots;
            (void)KWX_ConfigGetNumDevices();
            const uint32_t first = ntif::Library::enumerationsForTests();
            (void)KWX_ConfigGetNumDevices();
            const uint32_t second = ntif::Library::enumerationsForTests() - first;
            _exit(first == 1 && second == 1 ? 0 : static_cast<int>(10 * first + second));
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
