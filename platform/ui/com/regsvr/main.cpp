// regsvr [-u] LIBRARY: has an in-process server library write its classes into the machine's
// class store (DllRegisterServer), or remove them (-u, DllUnregisterServer).
//
// Exit codes: 0 done, 1 refused (the library would not load, has no such export, or the export
// failed: a user who is not an administrator cannot write the store), 2 usage.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/DynamicLibrary.h"
#include "platform/base/Error.h"
#include "platform/ui/com/Object.h"

using platform::base::DynamicLibrary;
namespace com = platform::ui::com;

namespace {

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr uint32_t kFacilityMask = 0xFFFF0000u;
constexpr uint32_t kWin32Facility = 0x80070000u;

const char kUsage[] = "usage: regsvr [-u] LIBRARY\n"
                      "  registers the in-process server LIBRARY in the machine's class store;\n"
                      "  -u removes its registration\n";

// A file the user names by a path (relative or not) is loaded by its absolute path, so the
// registration records that; any other name goes to the library folder.
std::string libraryName(const std::string& argument)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(argument, error))
        return std::filesystem::absolute(argument, error).lexically_normal().string();
    return argument;
}

std::string resultText(com::HResult code)
{
    const uint32_t bits = static_cast<uint32_t>(code);
    if ((bits & kFacilityMask) == kWin32Facility)
        return platform::base::systemMessage(bits & 0xFFFFu);
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "-?") {
            std::fputs(kUsage, stdout);
            return kExitDone;
        }
        if (arg == "-u" || arg == "/u") {
            unregister = true;
            continue;
        }
        if (!library.empty() || (arg.size() > 1 && arg[0] == '-')) {
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
        library = arg;
    }
    if (library.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }

    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto loadedLibrary = DynamicLibrary::load(libraryName(library));
    if (!loadedLibrary) {
        std::fprintf(stderr, "regsvr: LoadLibrary(\"%s\") failed.\n%s\n", library.c_str(),
                     DynamicLibrary::lastLoadError().c_str());
        return kExitRefused;
    }
    // A server library stays loaded until the process ends, as in every host: what its start-up
    // made (Qt's resources, its class objects) is never torn down under it.
    (void)::dlopen(loadedLibrary->path().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    auto entry = loadedLibrary->function<com::RegisterServerFunction>(entryName);
    if (!entry) {
        std::fprintf(stderr, "regsvr: %s was loaded, but the %s entry point was not found.\n"
                             "%s is not an in-process server.\n",
                     library.c_str(), entryName, library.c_str());
        return kExitRefused;
    }
    const com::HResult result = entry.value()();
    if (!com::succeeded(result)) {
        const std::string text = resultText(result);
        std::fprintf(stderr, "regsvr: %s in %s failed.\nReturn code was: 0x%08X%s%s\n", entryName,
                     library.c_str(), static_cast<unsigned>(result), text.empty() ? "" : "\n", text.c_str());
        return kExitRefused;
    }
    std::printf("%s in %s succeeded.\n", entryName, library.c_str());
    return kExitDone;
}
