// The logic image reader, fed whatever the host copied into the FPGA region.
#include <cstddef>
#include <cstdint>

#include "sim/images/LogicImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (auto kind : {sim::images::BoardKind::Kwx, sim::images::BoardKind::Kwmr}) {
        const auto info = sim::images::readLogicImage({data, size}, kind);
        if (info.ok() && info.bodyLength + sim::images::logic::kHeaderSize != size)
            __builtin_trap();
    }
    return 0;
}
