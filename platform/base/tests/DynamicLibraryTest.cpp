/*
 * Checks how DynamicLibrary turns a requested library name into a file, loads it, hands out its
 * symbols and reports failure. Bare names go through resolve, which looks in libraryFolder and
 * gives an empty string when nothing fits, while a full path is loaded unchanged. The tests lean
 * on a plugin built beside the platform library and on the QLPC_BUILD_LIB variable naming that
 * folder. Failures come back as an ErrorCode, with the detail kept in lastLoadError.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/DynamicLibrary.h"
#include "tests/support/TempRoots.h"

using namespace platform::base;

TEST(DynamicLibrary, LoadsBySystemNameFromTheLibraryFolder)
{
    // Letter case and a .dll or .TSP suffix, or none, must make no difference: all seven spellings
    // have to reach the same libQlpcTestPlugin.so.
    for (const char* name : {"QlpcTestPlugin.dll", "QlpcTestPlugin.DLL", "QlpcTestPlugin", "QlpcTestPlugin.TSP",
                             "QLPCTESTPLUGIN.DLL", "qlpctestplugin.tsp", "qlpctestplugin"}) {
        auto library = DynamicLibrary::load(name);
        ASSERT_TRUE(library.ok()) << name << ": " << DynamicLibrary::lastLoadError();
        EXPECT_EQ(library->path(), DynamicLibrary::libraryFolder() + "/libQlpcTestPlugin.so");
        auto answer = library->function<int(int)>("QlpcTestPluginAnswer");
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(answer.value()(1), 43);
    }
}

TEST(DynamicLibrary, LoadsAPathAsItIs)
{
    const std::string path = DynamicLibrary::libraryFolder() + "/libQlpcTestPlugin.so";
    auto library = DynamicLibrary::load(path);
    ASSERT_TRUE(library.ok()) << DynamicLibrary::lastLoadError();
    auto name = library->function<const char*()>("QlpcTestPluginName");
    ASSERT_TRUE(name.ok());
    EXPECT_STREQ(name.value()(), "QlpcTestPlugin");
    // The object outlives its library: after unload it can still be asked for a symbol and answers
    // InvalidHandle.
    library->unload();
    EXPECT_FALSE(library->isLoaded());
    EXPECT_EQ(library->symbol("QlpcTestPluginName").error(), ErrorCode::InvalidHandle);
}

TEST(DynamicLibrary, FolderIsTheOneOfThePlatformLibrary)
{
    const char* built = std::getenv("QLPC_BUILD_LIB");
    // Must be an ASSERT, because building a std::string from a null pointer below is undefined.
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(DynamicLibrary::resolve("QlpcTestPlugin.dll"), std::string(built) + "/libQlpcTestPlugin.so");
    // A name with a directory part is not looked up in the folder, and neither is one with an .exe
    // suffix or a mere prefix of the real name.
    EXPECT_EQ(DynamicLibrary::resolve("./QlpcTestPlugin.dll"), "");
    EXPECT_EQ(DynamicLibrary::resolve("QlpcTestPlugin.tsp"), std::string(built) + "/libQlpcTestPlugin.so");
    EXPECT_EQ(DynamicLibrary::resolve("qlpctestplugin.DLL"), std::string(built) + "/libQlpcTestPlugin.so");
    EXPECT_EQ(DynamicLibrary::resolve("QlpcTestPlugin.exe"), "");
    EXPECT_EQ(DynamicLibrary::resolve("QlpcTestPlug.dll"), "");
}

TEST(DynamicLibrary, LibDirOverrideComesFirst)
{
    tests::support::TempRoots roots;
    const std::string folder = roots.base() + "/override";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(DynamicLibrary::libraryFolder() + "/libQlpcTestPlugin.so",
                               folder + "/libQlpcTestPlugin.so");
    ASSERT_EQ(::setenv("QLPC_LIB_DIR", folder.c_str(), 1), 0);
    EXPECT_EQ(DynamicLibrary::libraryFolder(), folder);
    // Nothing between setenv and unsetenv can leave the test early, so the override never leaks
    // into later tests.
    auto library = DynamicLibrary::load("QlpcTestPlugin.dll");
    ::unsetenv("QLPC_LIB_DIR");
    ASSERT_TRUE(library.ok()) << DynamicLibrary::lastLoadError();
    EXPECT_EQ(library->path(), folder + "/libQlpcTestPlugin.so");
}

TEST(DynamicLibrary, MissingLibraryAndSymbol)
{
    auto missing = DynamicLibrary::load("NoSuchLibrary.dll");
    EXPECT_EQ(missing.error(), ErrorCode::ModNotFound);
    // The text names the mapped file, libNoSuchLibrary.so, not the name that was asked for.
    EXPECT_NE(DynamicLibrary::lastLoadError().find("libNoSuchLibrary.so"), std::string::npos)
        << DynamicLibrary::lastLoadError();
    EXPECT_EQ(DynamicLibrary::load("").error(), ErrorCode::ModNotFound);

    auto library = DynamicLibrary::load("QlpcTestPlugin.dll");
    ASSERT_TRUE(library.ok());
    EXPECT_EQ(library->symbol("NoSuchProcedure").error(), ErrorCode::ProcNotFound);
    EXPECT_NE(DynamicLibrary::lastLoadError().find("NoSuchProcedure"), std::string::npos);

    // Moving hands over the loaded library: the source stays a valid object but counts as
    // unloaded.
    DynamicLibrary moved = std::move(library.value());
    EXPECT_TRUE(moved.isLoaded());
    EXPECT_FALSE(library->isLoaded());
    EXPECT_TRUE(moved.symbol("QlpcTestPluginAnswer").ok());
}
