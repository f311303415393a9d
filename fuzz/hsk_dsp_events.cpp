// Any event type, call-status data and attributes through the voice events' rules: every packet
// is a class-2 packet of 4 bytes with a known code.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "tsp/tsdi/DspEvents.h"
#include "tsp/tsdi/Packet.h"
#include "tsp/tsdi/tsdi.h"

namespace {

long readLong(const uint8_t* p)
{
    return static_cast<long>(static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24)));
}

void check(const std::optional<tsp::tsdi::DspPacket>& p)
{
    if (!p)
        return;
    const tsp::tsdi::Packet packet(TSDI_DSP_EVENT, (*p)[0], {(*p)[1]});
    auto parsed = tsp::tsdi::Packet::parse(packet.bytes());
    if (!parsed || parsed->klass() != TSDI_DSP_EVENT || parsed->length() != 4)
        abort();
    if ((*p)[0] < TSDI_CALLP_BUSY || (*p)[0] > TSDI_PAGER_TONE)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 30)
        return 0;
    const uint8_t flags = data[0];
    const uint16_t integration = data[1] % 8;
    const long type = readLong(data + 2);
    tsp::tsdi::CpResult r;
    r.termination = readLong(data + 6);
    r.connectType = readLong(data + 10);
    r.toneId = readLong(data + 14);
    r.error = readLong(data + 18);
    r.frequency1 = readLong(data + 22);
    r.frequency2 = readLong(data + 26);
    switch (type & 7) {
    case 0: check(tsp::tsdi::digitsPlayedPacket(flags & 1, flags & 2)); break;
    case 1: check(tsp::tsdi::tonePlayedPacket(r.termination)); break;
    case 2: check(tsp::tsdi::toneOnPacket(static_cast<int>(r.toneId), integration).packet); break;
    case 3: {
        const uint8_t sit = tsp::tsdi::sitData(r.frequency1, r.frequency2);
        if (sit < 27 || sit > 31)
            abort();
        break;
    }
    default: check(tsp::tsdi::callProgressPacket(r, flags & 1, flags & 2, flags & 4).packet); break;
    }
    return 0;
}
