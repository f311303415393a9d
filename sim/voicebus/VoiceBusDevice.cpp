/*
 * Decodes a board's voice-bus commands, checks them against its ports and bearers, and turns them
 * into calls on the bus. handle() picks the decoder, and the bus's own result code is passed back
 * for set-up, transmit and listen. Slots and settings live in the bus, so a set-up accepted from
 * one board changes what all boards sharing that bus see.
 */
#include "sim/voicebus/VoiceBusDevice.h"

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

namespace sim::voicebus {

using platform::base::ByteReader;
using platform::base::ByteWriter;

namespace {

// A request shorter than its layout reads as zeros past its end, as the board's buffer holds.
std::vector<uint8_t> padded(std::span<const uint8_t> data, size_t size)
{
    std::vector<uint8_t> bytes(data.begin(), data.end());
    if (bytes.size() < size)
        bytes.resize(size, 0);
    return bytes;
}

constexpr size_t kSlotRequestSize = 12;
constexpr uint32_t kOneSlot = 1;

} // namespace

// Without a bus the board gets one of its own, so m_bus is not null afterwards.
VoiceBusDevice::VoiceBusDevice(std::shared_ptr<VoiceBus> bus, const DeviceConfig& config)
    : m_bus(bus ? std::move(bus) : std::make_shared<VoiceBus>()), m_config(config)
{
}

bool VoiceBusDevice::bearerValid(uint16_t bearer) const
{
    return bearer == kBearerTowardPbx || (m_config.twoBearers && bearer == kBearerTowardSet);
}

void VoiceBusDevice::reset()
{
    // The bus settings and the recorded set-up words survive a reset.
    m_bus->releaseDevice(m_config.device);
}

BusAnswer VoiceBusDevice::handle(uint16_t code, std::span<const uint8_t> data)
{
    switch (code) {
    case command::kSetUp:
        return setUp(data);
    case command::kDeviceInfo:
        return deviceInfo();
    case command::kSetTransmit:
    case command::kGetTransmit:
    case command::kListen:
    case command::kUnlisten:
        return slotCommand(code, data);
    default:
        return {kNotImplemented, {}};
    }
}

BusAnswer VoiceBusDevice::setUp(std::span<const uint8_t> data)
{
    // An empty request reads as seven zeros and is refused for its bus type, since 0 is neither
    // known type.
    const std::vector<uint8_t> bytes = padded(data, kSetUpWords * sizeof(uint16_t));
    ByteReader reader(bytes);
    std::array<uint16_t, kSetUpWords> words{};
    for (uint16_t& word : words)
        word = reader.u16();
    BusSettings settings;
    settings.busType = words[kBusTypeWord];
    settings.clockSpeed = words[kSpeedWord];
    settings.translation = words[kTranslationWord];
    const uint16_t code = m_bus->configure(settings);
    // Recorded after the bus accepts them, so a refused set-up leaves the earlier words in place.
    if (code == result::kOk)
        m_setUpWords = words;
    return {code, {}};
}

BusAnswer VoiceBusDevice::deviceInfo() const
{
    const BusSettings settings = m_bus->settings();
    ByteWriter writer(kDeviceInfoSize);
    writer.u32(m_config.productId)
        .u8(kDeviceFamily)
        .u8(kDeviceMode)
        .u8(kNetworkDigitalSet)
        .u8(static_cast<uint8_t>(settings.busType))
        .u8(static_cast<uint8_t>(settings.translation));
    // The fields above take 4 + 5 = 9 bytes, so 7 zeros complete the 16-byte record.
    writer.zeros(kDeviceInfoSize - writer.size());
    return {result::kOk, writer.take()};
}

BusAnswer VoiceBusDevice::slotCommand(uint16_t code, std::span<const uint8_t> data)
{
    const std::vector<uint8_t> bytes = padded(data, kSlotRequestSize);
    ByteReader reader(bytes);
    const uint16_t port = reader.u16();
    const uint16_t bearer = reader.u16();
    const uint32_t count = reader.u32();
    const uint32_t slot = reader.u32();
    if (port >= m_config.ports)
        return {result::kInvalidChannel, {}};
    if (!bearerValid(bearer))
        return {result::kInvalidBearer, {}};
    const Endpoint self = endpoint(port, bearer);

    // Get transmit and unlisten are answered before the count check because their requests end
    // after the bearer; padding makes their count 0, which that check would refuse.
    if (code == command::kGetTransmit) {
        const std::optional<uint32_t> held = m_bus->transmitSlot(self);
        if (!held)
            return {result::kNotTransmitting, {}};
        ByteWriter writer;
        writer.u32(kOneSlot).u32(*held);
        return {result::kOk, writer.take()};
    }
    if (code == command::kUnlisten) {
        m_bus->unlisten(self);
        return {result::kOk, {}};
    }
    if (count != kOneSlot)
        return {result::kInvalidSlotCount, {}};
    if (code == command::kSetTransmit)
        return {m_bus->setTransmit(self, slot), {}};
    return {m_bus->listen(self, slot), {}};
}

} // namespace sim::voicebus
