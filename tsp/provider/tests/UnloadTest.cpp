// The provider library leaves nothing behind when it is unloaded: tapisrv loads it, and unloads
// it at its stop, so whatever only the library pointed to is lost for good. Checked with the
// leak sanitizer's count, in a program of its own so that nothing else of a test is counted.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/tapi/Constants.h"
#include "platform/tapi/Types.h"
#include "tests/support/Exports.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

TEST(ProviderUnload, TheTraceTableAndTheSoundProbeGoWithTheLibrary)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak count needs the address sanitizer's build";
#else
    // What the program itself holds at this point is not the provider's.
    ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0);
    const std::string path = tests::support::libraryPath("libQLTSP32.so");
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // The first call builds the provider object and its trace table, as tapisrv's negotiation does.
    using Negotiate = LONG (*)(DWORD, DWORD, DWORD, LPDWORD);
    auto negotiate = reinterpret_cast<Negotiate>(::dlsym(library, "TSPI_lineNegotiateTSPIVersion"));
    ASSERT_NE(negotiate, nullptr);
    DWORD version = 0;
    EXPECT_EQ(negotiate(INITIALIZE_NEGOTIATION, TSPI_VERSION,
                        TSPI_VERSION, &version),
              0);
    // A line's wave devices are looked up through the sound card's probe, from the provider's own
    // copy of the wave library.
    if (void* wave = ::dlopen("libplatform_wave.so", RTLD_NOW | RTLD_NOLOAD)) {
        using Count = unsigned (*)();
        if (auto count = reinterpret_cast<Count>(::dlsym(wave, "_ZN8platform4wave13inDeviceCountEv")))
            (void)count();
        ::dlclose(wave);
    }
    ASSERT_EQ(::dlclose(library), 0);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the provider's objects outlived its library";
#endif
}

} // namespace
