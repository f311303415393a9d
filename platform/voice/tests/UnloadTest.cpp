// The voice libraries loaded at run time and given back, as a service provider binds them for a
// system's run and unbinds them at its stop. The library under them holds the process's voice
// client, whose connection reader runs that library's code to the process's end: it must stay
// mapped when its last user is unloaded.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/base/DynamicLibrary.h"

namespace {

using platform::base::DynamicLibrary;

bool connectionLibraryLoaded()
{
    void* handle = ::dlopen("libplatform_voice.so", RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

TEST(VoiceLibraryUnload, TheConnectionLibraryStaysOnceTheVoiceLibrariesAreUnloaded)
{
    ASSERT_FALSE(connectionLibraryLoaded()) << "this program must not link the voice libraries";
    for (int round = 0; round < 2; ++round) {
        {
            auto voice = DynamicLibrary::load("LIBPVXMT.DLL");
            ASSERT_TRUE(voice.ok());
            auto events = DynamicLibrary::load("LIBSKQMT.DLL");
            ASSERT_TRUE(events.ok());
            EXPECT_TRUE(connectionLibraryLoaded());
        }
        EXPECT_TRUE(connectionLibraryLoaded()) << "round " << round;
    }
}

} // namespace
