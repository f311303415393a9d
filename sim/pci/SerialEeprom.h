#pragma once

// The bridge's 256-byte serial EEPROM, read and written a dword at a time through the VPD
// registers of the configuration space. Its layout is the simulator's own (the system only
// reads and writes it as words):
//
//   offset  content
//   0x00    u16 vendor id, u16 device id (as configuration offset 0x00)
//   0x04    u32 revision and class
//   0x08    u16 subsystem vendor id, u16 subsystem id (as configuration offset 0x2C); a reload
//           (control register bit 29 rising) copies them into the configuration space
//   0x0C    u32 layout word "QE" + layout version
//   0x10    reserved for the bridge's local-bus set-up, up to the write-protect boundary
//   0x30    free (vital product data of the system's own)
//
// A dword is stored little-endian at its (dword-aligned) address, so the EEPROM's bytes line up
// with the configuration space's.

#include <array>
#include <cstdint>

namespace sim::pci {

namespace eeprom {
constexpr unsigned kSize = 256;
constexpr unsigned kIdsOffset = 0x00;
constexpr unsigned kClassOffset = 0x04;
constexpr unsigned kSubsystemOffset = 0x08;
constexpr unsigned kLayoutOffset = 0x0C;
constexpr unsigned kFreeOffset = 0x30;
constexpr uint32_t kLayoutWord = 0x51450001; // "QE", layout 1
// Where the bridge's write protection ends at power-on: everything the bridge loads itself.
constexpr uint16_t kDefaultProtectBoundary = kFreeOffset;
constexpr unsigned kAddressMask = kSize - 1;
constexpr unsigned kDwordMask = ~3u;
} // namespace eeprom

struct EepromIdentity {
    uint16_t vendorId = 0;
    uint16_t deviceId = 0;
    uint32_t revisionClass = 0;
    uint16_t subsystemVendorId = 0;
    uint16_t subsystemId = 0;
};

class SerialEeprom {
public:
    SerialEeprom() { m_bytes.fill(0xFF); }
    // The contents a board leaves the factory with.
    static SerialEeprom programmed(const EepromIdentity& identity);

    // Addresses wrap within the 256 bytes and are taken dword-aligned, as the VPD address is.
    uint32_t readDword(unsigned address) const;
    void writeDword(unsigned address, uint32_t value);

    uint16_t subsystemVendorId() const;
    uint16_t subsystemId() const;

    const std::array<uint8_t, eeprom::kSize>& bytes() const { return m_bytes; }

private:
    std::array<uint8_t, eeprom::kSize> m_bytes;
};

} // namespace sim::pci
