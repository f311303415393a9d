// Any bytes as the help add-in's profile "CRVHELP.INI": the folder it gives is the default or a
// piece of the input, at most 259 bytes, and nothing outside the input is read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "addin/corvanehelp/HelpFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so a read past it is caught.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string folder = corvanehelp::profileFolderFromText(input);
    if (folder.size() > corvanehelp::kMaxProfileFolder)
        std::abort();
    if (folder != corvanehelp::kDefaultProfileFolder && input.find(folder) == std::string::npos)
        std::abort();
    return 0;
}
