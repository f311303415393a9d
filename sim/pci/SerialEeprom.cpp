/*
 * Keeps the EEPROM as a flat byte array and converts dwords to and from little-endian by shifting,
 * so the result does not depend on the byte order of the host. programmed() writes four identity
 * dwords over the 0xFF fill of the constructor. The subsystem getters split one of those dwords
 * back into its halves.
 */
#include "sim/pci/SerialEeprom.h"

namespace sim::pci {

namespace {
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kHalfShift = 16;
constexpr uint32_t kHalfMask = 0xFFFF;
} // namespace

SerialEeprom SerialEeprom::programmed(const EepromIdentity& identity)
{
    SerialEeprom rom;
    rom.writeDword(eeprom::kIdsOffset, uint32_t(identity.deviceId) << kHalfShift | identity.vendorId);
    rom.writeDword(eeprom::kClassOffset, identity.revisionClass);
    rom.writeDword(eeprom::kSubsystemOffset,
                   uint32_t(identity.subsystemId) << kHalfShift | identity.subsystemVendorId);
    rom.writeDword(eeprom::kLayoutOffset, eeprom::kLayoutWord);
    return rom;
}

uint32_t SerialEeprom::readDword(unsigned address) const
{
    // The address wraps and is then aligned: 0x10A becomes 0x0A, then 0x08. The highest result is
    // 0xFC, so at + 3 stays inside the array.
    const unsigned at = address & eeprom::kAddressMask & eeprom::kDwordMask;
    uint32_t value = 0;
    for (unsigned i = 0; i < sizeof(uint32_t); ++i)
        value |= uint32_t(m_bytes[at + i]) << (kBitsPerByte * i);
    return value;
}

void SerialEeprom::writeDword(unsigned address, uint32_t value)
{
    const unsigned at = address & eeprom::kAddressMask & eeprom::kDwordMask;
    for (unsigned i = 0; i < sizeof(uint32_t); ++i)
        m_bytes[at + i] = static_cast<uint8_t>(value >> (kBitsPerByte * i));
}

uint16_t SerialEeprom::subsystemVendorId() const
{
    return static_cast<uint16_t>(readDword(eeprom::kSubsystemOffset) & kHalfMask);
}

uint16_t SerialEeprom::subsystemId() const
{
    return static_cast<uint16_t>(readDword(eeprom::kSubsystemOffset) >> kHalfShift);
}

} // namespace sim::pci
