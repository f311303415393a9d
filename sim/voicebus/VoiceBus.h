#pragma once

// The machine's voice bus: one set of bus settings and one table of time slots that every board
// (and later every voice board) on the bus shares. A talker is an endpoint (a device, one of its
// ports and a bearer channel of that port) that transmits on one slot; any endpoint may listen to
// a slot that somebody transmits on. Thread-safe: boards on their own time lines and the
// simulator-control socket use it at the same time.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sim::voicebus {

// The board's SCbus result codes, as the native API passes them on.
namespace result {
constexpr uint16_t kOk = 101;
constexpr uint16_t kInvalidClockMode = 303;   // the bus type word
constexpr uint16_t kInvalidClockSpeed = 304;
constexpr uint16_t kInvalidTranslation = 305; // PCM translation
constexpr uint16_t kInvalidChannel = 308;     // the port
constexpr uint16_t kInvalidBearer = 309;
constexpr uint16_t kInvalidSlotCount = 310;
constexpr uint16_t kInvalidSlot = 311;        // past the bus's slots
constexpr uint16_t kTransmitFailed = 312;     // the slot has another talker
constexpr uint16_t kNotTransmitting = 316;
} // namespace result

enum class BusType : uint16_t { ScBus = 1, H100 = 2 };

// Bus speeds 0-2 (2.048, 4.096, 8.192 MHz); the slot count grows with the speed as the slot
// assigner reckons it.
constexpr uint16_t kMaxClockSpeed = 2;
constexpr uint16_t kMaxTranslation = 1;
constexpr uint32_t kSlotsPerSpeedStep = 1024;

struct BusSettings {
    uint16_t busType = static_cast<uint16_t>(BusType::ScBus);
    uint16_t clockSpeed = 1;
    uint16_t translation = 0; // 0 mu-law, 1 A-law
    uint32_t slotCount() const { return kSlotsPerSpeedStep * (uint32_t(clockSpeed) + 1); }
    bool operator==(const BusSettings&) const = default;
};

struct Endpoint {
    uint32_t device = 0; // the board (or voice board) as the machine numbers it
    uint16_t port = 0;
    uint16_t bearer = 0;
    auto operator<=>(const Endpoint&) const = default;
};

class VoiceBus {
public:
    BusSettings settings() const;
    // Checks the three words the bus itself depends on (bus type, then speed, then translation)
    // and takes them only when all are in range.
    uint16_t configure(const BusSettings& settings);

    // Makes `talker` transmit on `slot`, giving up any slot it had.
    uint16_t setTransmit(const Endpoint& talker, uint32_t slot);
    std::optional<uint32_t> transmitSlot(const Endpoint& talker) const;
    // Who transmits on `slot`.
    std::optional<Endpoint> talkerOn(uint32_t slot) const;
    void clearTransmit(const Endpoint& talker);

    uint16_t listen(const Endpoint& listener, uint32_t slot);
    // Idempotent: an endpoint that listens to nothing is already where it should be.
    void unlisten(const Endpoint& listener);
    std::optional<uint32_t> listeningTo(const Endpoint& listener) const;
    std::vector<Endpoint> listenersOf(uint32_t slot) const;

    // Forgets every slot and listener of a device (a board reset).
    void releaseDevice(uint32_t device);

private:
    mutable std::mutex m_lock;
    BusSettings m_settings;
    std::map<Endpoint, uint32_t> m_transmit;
    std::map<uint32_t, Endpoint> m_talkers;
    std::map<Endpoint, uint32_t> m_listen;
};

} // namespace sim::voicebus
