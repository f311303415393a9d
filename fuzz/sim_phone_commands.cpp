// The emulated sets' intake of the host's commands: a run of records (channel, kind, code, data)
// handed to the firmware as the frame would; every answer stays within its request's length and
// the sets never leave their geometry.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/board/FirmwareFrame.h"
#include "sim/phone/BoardFirmware.h"

namespace {

constexpr size_t kHead = 4; // channel, kind, code low, code high; then a length byte and the data
constexpr unsigned kChannelChoices = 18;
constexpr uint16_t kPbxChoices = 9;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace sim::phone;
    if (size < 1)
        return 0;
    auto firmware = std::make_shared<BoardFirmware>();
    sim::board::FirmwareFrame frame(firmware);
    firmware->started(frame, {0, static_cast<uint16_t>(data[0] % kPbxChoices), static_cast<uint16_t>(data[0] >> 4), 0});
    size_t at = 1;
    while (at + kHead + 1 <= size) {
        const unsigned channel = data[at] % kChannelChoices;
        const uint16_t kind = static_cast<uint16_t>(1 + (data[at + 1] & 1));
        const uint16_t code = static_cast<uint16_t>(data[at + 2] | data[at + 3] << 8);
        const size_t length = std::min<size_t>(data[at + kHead], size - at - kHead - 1);
        const std::span<const uint8_t> body(data + at + kHead + 1, length);
        const sim::board::Reply reply = channel >= kMaxPorts ? firmware->onBoardCommand(kind, code, body)
                                                             : firmware->onChannelCommand(channel, kind, code, body);
        if (reply && reply->data.size() > body.size())
            __builtin_trap();
        at += kHead + 1 + length;
    }
    for (unsigned port = 0; port < kMaxPorts; ++port) {
        const EmulatedSet set = firmware->set(port);
        for (const std::string& row : set.display().rows)
            if (row.size() != set.family().columns)
                __builtin_trap();
    }
    firmware->stopped();
    return 0;
}
