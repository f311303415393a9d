// The two outside texts this library reads: the loader's switches in QLPCARGS and the
// configuration's "PBX Type". Any text must give a known row or none.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/detect/IntegrationTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto found : {api::detect::integrationFromArguments(text), api::detect::integrationFromPbxType(text)}) {
        if (found && (found->integrationType == 0 || found->integrationText.empty()))
            std::abort();
    }
    return 0;
}
