// The main of every unit and end-to-end test program.

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // A root that cannot be created: a test that forgets TempRoots fails here rather than
    // writing into the machine's own system root.
    for (const char* name : {"QLPC_SYSROOT", "QLPC_RUNDIR", "QLPC_USERROOT", "QLPCPATH"})
        setenv(name, QLPC_UNSET_ROOT, 1);
    setenv("QLPC_BUILD_BIN", QLPC_BUILD_BIN, 0);
    setenv("QLPC_BUILD_LIB", QLPC_BUILD_LIB, 0);
    setenv("QLPC_SOURCE_DIR", QLPC_SOURCE_DIR, 0);
    unsetenv("QLPC_DEBUG_CHANNEL");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
