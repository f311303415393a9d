// Any event type, call-status data and attributes through the voice events' rules, and through a
// kind-1 DSP's event thread over a fake voice board: every packet is a class-2 packet of 4 bytes
// with a known code.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tsp/tsdi/CorvaneDSP.h"
#include "tsp/tsdi/DspEvents.h"
#include "tsp/tsdi/Packet.h"
#include "tsp/tsdi/tests/FakeVoice.h"
#include "tsp/tsdi/tsdi.h"

namespace {

// Little-endian. Going through int32_t keeps the sign where long is 64 bits: FF FF FF FF reads as
// -1, not 4294967295.
long readLong(const uint8_t* p)
{
    return static_cast<long>(static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24)));
}

void checkCode(uint8_t code)
{
    if (code < TSDI_CALLP_BUSY || code > TSDI_PAGER_TONE)
        abort();
}

// An empty result is allowed: the rule made no packet. Otherwise the code and its one data byte
// are built into a packet and parsed back, so both directions are checked.
void check(const std::optional<tsp::tsdi::DspPacket>& p)
{
    if (!p)
        return;
    const tsp::tsdi::Packet packet(TSDI_DSP_EVENT, (*p)[0], {(*p)[1]});
    auto parsed = tsp::tsdi::Packet::parse(packet.bytes());
    if (!parsed || parsed->klass() != TSDI_DSP_EVENT || parsed->length() != 4)
        abort();
    checkCode((*p)[0]);
}

// One DSP for the whole run; the marker after each input is a silence-on status.
struct Channel {
    std::shared_ptr<tsp::tsdi::testing::FakeVoice> voice = std::make_shared<tsp::tsdi::testing::FakeVoice>();
    // Atomic because the packet callback raises it on the event thread while throughTheThread
    // polls it.
    std::atomic<uint64_t> markers{0};
    std::unique_ptr<tsp::tsdi::CorvaneDSP> dsp;

    Channel()
    {
        tsp::tsdi::CorvaneDSP::Context context;
        context.integration = 2;
        context.voice = voice;
        dsp = std::make_unique<tsp::tsdi::CorvaneDSP>(std::move(context), [this](const tsp::tsdi::Packet& p) {
            if (p.klass() != TSDI_DSP_EVENT || p.length() != 4)
                abort();
            checkCode(p.code());
            // A silence packet with data 32 is what tells throughTheThread that it can stop
            // waiting.
            if (p.code() == TSDI_SILENCE && p.data()[0] == 32)
                markers.fetch_add(1);
            return 0u;
        });
        (void)dsp->CpDetectEnable(0x1FFFF, 0xF);
    }
};

// Injects the event, then a status marker behind it, and waits for the marker count to rise. Needs
// a size of at least 30, since size - 30 would wrap below that.
void throughTheThread(const uint8_t* data, size_t size, const tsp::tsdi::CpResult& r)
{
    static Channel* channel = new Channel();
    static const long kTypes[] = {PVEV_DIGITS, PVEV_ANALYSIS, PVEV_CALLSTATUS, PVEV_ERROR, PVEV_TONE, 0};
    // The 0 entry stands for a raw type: data[0] of 4 picks PVEV_TONE, while 5 or 11 takes the
    // type from bytes 2 to 5.
    const long type = kTypes[data[0] % 6] ? kTypes[data[0] % 6] : readLong(data + 2);
    const size_t length = std::min<size_t>(size - 30, 8);
    std::vector<uint8_t> bytes(data + 30, data + 30 + length);
    tsp::tsdi::testing::FakeVoice::Attributes a{r.termination, r.connectType, r.toneId, r.error,
                                               r.frequency1, r.frequency2, r.termination};
    const int device = channel->dsp->device();
    // The stop event would end the thread: every other event goes through.
    if (type == PVEV_CALLSTATUS && bytes.size() >= 2 && bytes[0] == 100 && bytes[1] == 0)
        bytes[0] = 101;
    // Read before injecting; a marker counted earlier than this read would be missed, and the wait
    // could run its full 5 seconds.
    const uint64_t before = channel->markers.load();
    channel->voice->inject(device, type, std::move(bytes), a);
    channel->voice->injectStatus(device, 2, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (channel->markers.load() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    channel->voice->clearCalls();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two single bytes and seven 4-byte values make 30; what follows is event data for
    // throughTheThread.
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
    // Only the low three bits choose, also for negative types: 10 gives case 2, and -1 gives 7,
    // which takes the default as 4 to 6 do.
    switch (type & 7) {
    case 0: check(tsp::tsdi::digitsPlayedPacket(flags & 1, flags & 2)); break;
    case 1: check(tsp::tsdi::tonePlayedPacket(r.termination)); break;
    case 2: check(tsp::tsdi::toneOnPacket(static_cast<int>(r.toneId), integration).packet); break;
    case 3: {
        // Any pair of frequencies must map to a value from 27 to 31.
        const uint8_t sit = tsp::tsdi::sitData(r.frequency1, r.frequency2);
        if (sit < 27 || sit > 31)
            abort();
        break;
    }
    default: check(tsp::tsdi::callProgressPacket(r, flags & 1, flags & 2, flags & 4).packet); break;
    }
    throughTheThread(data, size, r);
    return 0;
}
