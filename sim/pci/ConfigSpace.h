#pragma once

// The 256-byte configuration space of a simulated PCI function: the standard header (only the
// command register, the interrupt line and the base address registers are writable; BARs keep
// their size alignment so sizing by writing all ones works) and the VPD capability at 0x4C
// through which the serial EEPROM is read and written.
//
// A VPD operation starts when the host writes the address word at 0x4E: flag (bit 15) set asks
// for a write of the data dword at 0x50, flag clear for a read into it. The configuration space
// only records the request; whoever owns the timing finishes it with completeVpd().
//
// Not thread-safe: the board's register lock guards it.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/kernel/PciBus.h"
#include "sim/pci/SerialEeprom.h"

namespace sim::pci {

namespace config {
constexpr unsigned kCapabilitiesPointer = 0x34;
constexpr uint16_t kStatusCapabilityList = 0x0010;
constexpr unsigned kVpdCapability = 0x4C;
constexpr unsigned kVpdNext = 0x4D;
constexpr unsigned kVpdAddress = 0x4E;
constexpr unsigned kVpdData = 0x50;
constexpr uint8_t kVpdCapabilityId = 0x03;
constexpr uint16_t kVpdFlag = 0x8000;
constexpr uint16_t kVpdAddressMask = 0x7FFF;
constexpr uint8_t kInterruptPinA = 1;
constexpr uint32_t kBarIoSpace = 0x1;
} // namespace config

struct BarDefinition {
    bool present = false;
    bool io = false;
    uint32_t address = 0;
    uint32_t size = 0; // a power of two
};

struct ConfigIdentity {
    uint16_t vendorId = 0;
    uint16_t deviceId = 0;
    uint32_t revisionClass = 0;
    uint16_t subsystemVendorId = 0;
    uint16_t subsystemId = 0;
    uint8_t interruptLine = 0;
    std::array<BarDefinition, platform::kernel::pci::kBarCount> bars{};
};

struct VpdRequest {
    bool write = false;
    uint16_t address = 0;
};

class ConfigSpace {
public:
    explicit ConfigSpace(const ConfigIdentity& identity);

    // Width 1, 2 or 4 with the offset aligned to it and below 256; anything else reads as all
    // ones and writes nothing, as a master abort would.
    uint32_t read(unsigned offset, unsigned width) const;
    // Gives the VPD operation the write started, if it started one.
    std::optional<VpdRequest> write(unsigned offset, unsigned width, uint32_t value);

    // Ends a VPD operation: a read loads the EEPROM dword and sets the flag; a write stores the
    // data dword unless the address lies below the write-protect boundary, and clears the flag.
    void completeVpd(const VpdRequest& request, SerialEeprom& rom, uint16_t protectBoundary);

    void setSubsystemIds(uint16_t vendorId, uint16_t subsystemId);

    uint16_t word(unsigned offset) const;
    uint32_t dword(unsigned offset) const;

private:
    void store(unsigned offset, unsigned width, uint32_t value);
    void writeByte(unsigned offset, uint8_t value);

    std::array<uint8_t, platform::kernel::pci::kConfigSpaceSize> m_bytes{};
    std::array<uint8_t, platform::kernel::pci::kConfigSpaceSize> m_writable{};
    std::array<BarDefinition, platform::kernel::pci::kBarCount> m_bars{};
};

bool validConfigAccess(unsigned offset, unsigned width);

} // namespace sim::pci
