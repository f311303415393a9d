#pragma once

// One board's side of the voice bus: the board firmware's voice-bus commands (61-66), each port's
// bearer channels, and the device information the board reports. A KWX port has one bearer
// (0, its voice path); a KWMR port has two: 0 toward the PBX and 3 toward the phone set.
//
// Command layouts (all little-endian; the answer overwrites the request from offset 0):
//   61 set-up       {u16 words[7]}: the loader sends timing, speed, translation, 1, 0, bus type,
//                   termination; the native API's bus call sends a, b, c, d, 0, 1, 0. Only words
//                   1 (speed), 2 (translation) and 5 (bus type) are checked, because they stand at
//                   the same place in both orders; all seven are recorded. Answer: none.
//   62 set transmit {u16 port, u16 bearer, u32 count, u32 slot}           answer: none
//   63 device info  16 bytes: {u32 product id, u8 family, u8 mode, u8 network type, u8 bus mode,
//                   u8 bus encoding, zeros}
//   64 get transmit {u16 port, u16 bearer}      answer: {u32 count (1), u32 slot}
//   65 listen       {u16 port, u16 bearer, u32 count, u32 slot}           answer: none
//   66 unlisten     {u16 port, u16 bearer}                                answer: none
// Checks in this order: the port (308), the bearer (309), the count (310), the slot (311);
// a talker on the slot already (312); a listen to, or a read of, a slot nobody transmits on (316).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/voicebus/VoiceBus.h"

namespace sim::voicebus {

namespace command {
constexpr uint16_t kSetUp = 61;
constexpr uint16_t kSetTransmit = 62;
constexpr uint16_t kDeviceInfo = 63;
constexpr uint16_t kGetTransmit = 64;
constexpr uint16_t kListen = 65;
constexpr uint16_t kUnlisten = 66;
} // namespace command

// An unknown voice-bus command: "not implemented", as the board answers any command it lacks.
constexpr uint16_t kNotImplemented = 121;

constexpr uint16_t kBearerTowardPbx = 0;
constexpr uint16_t kBearerTowardSet = 3;
constexpr unsigned kSetUpWords = 7;
constexpr unsigned kSpeedWord = 1;
constexpr unsigned kTranslationWord = 2;
constexpr unsigned kBusTypeWord = 5;
constexpr size_t kDeviceInfoSize = 16;

// The device-information record's constant fields (the board is one family of station
// interfaces, in its normal mode, on a digital-set network).
constexpr uint8_t kDeviceFamily = 1;
constexpr uint8_t kDeviceMode = 0;
constexpr uint8_t kNetworkDigitalSet = 1;

struct DeviceConfig {
    uint32_t device = 0;     // the endpoint id on the bus
    uint32_t productId = 0;  // 0x3000 KWX, 0x3100 KWMR
    unsigned ports = 16;
    bool twoBearers = false; // KWMR
};

struct BusAnswer {
    uint16_t result = result::kOk;
    std::vector<uint8_t> data;
};

class VoiceBusDevice {
public:
    VoiceBusDevice(std::shared_ptr<VoiceBus> bus, const DeviceConfig& config);

    BusAnswer handle(uint16_t code, std::span<const uint8_t> data);

    const DeviceConfig& config() const { return m_config; }
    VoiceBus& bus() { return *m_bus; }
    // The seven words of the last accepted set-up command.
    std::array<uint16_t, kSetUpWords> setUpWords() const { return m_setUpWords; }
    bool bearerValid(uint16_t bearer) const;
    Endpoint endpoint(uint16_t port, uint16_t bearer) const { return {m_config.device, port, bearer}; }
    // A reset of the board: its slots and listeners leave the bus.
    void reset();

private:
    BusAnswer setUp(std::span<const uint8_t> data);
    BusAnswer deviceInfo() const;
    BusAnswer slotCommand(uint16_t code, std::span<const uint8_t> data);

    const std::shared_ptr<VoiceBus> m_bus;
    const DeviceConfig m_config;
    std::array<uint16_t, kSetUpWords> m_setUpWords{};
};

} // namespace sim::voicebus
