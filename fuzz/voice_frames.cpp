// The voice frames both ways (requests, answers, events and wave audio): whatever a peer sends either decodes into a frame that encodes back
// to the same bytes or is refused; and the voice host takes any request and wave frames (and any order of
// them) from a session without failing, while its bus runs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/voice/VoiceFrames.h"
#include "sim/voicebus/VoiceHost.h"

using namespace platform::voice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> input(data, size);
    if (auto q = decodeRequest(input); q && encode(*q) != std::vector<uint8_t>(input.begin(), input.end()))
        std::abort();
    if (auto a = decodeAnswer(input); a && encode(*a) != std::vector<uint8_t>(input.begin(), input.end()))
        std::abort();
    if (auto e = decodeEvent(input); e && encode(*e) != std::vector<uint8_t>(input.begin(), input.end()))
        std::abort();
    if (auto w = decodeWave(input); w && encode(*w) != std::vector<uint8_t>(input.begin(), input.end()))
        std::abort();

    // Frames for the host: {u8 length, bytes} in turn.
    auto bus = std::make_shared<sim::voicebus::VoiceBus>();
    sim::voicebus::VoiceHost host(bus, 1);
    host.setForcedOnline(true);
    const uint32_t session = host.connect([](std::vector<uint8_t> frame) {
        if (!kindOf(frame))
            std::abort();
    }, true);
    size_t at = 0;
    while (at < input.size()) {
        const size_t length = std::min<size_t>(input[at], input.size() - at - 1);
        host.receive(session, input.subspan(at + 1, length));
        host.tick();
        at += 1 + length;
    }
    host.disconnect(session);
    return 0;
}
