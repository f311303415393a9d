#include "sim/pci/ConfigSpace.h"

#include "platform/base/ByteReader.h"

namespace sim::pci {

namespace kpci = platform::kernel::pci;

namespace {
constexpr unsigned kBitsPerByte = 8;
constexpr uint8_t kAllBits = 0xFF;
constexpr unsigned kCommandSize = 2;
constexpr unsigned kBarSize = 4;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
} // namespace

bool validConfigAccess(unsigned offset, unsigned width)
{
    return (width == 1 || width == 2 || width == 4) && offset % width == 0
           && platform::base::rangeFits(offset, width, kpci::kConfigSpaceSize);
}

ConfigSpace::ConfigSpace(const ConfigIdentity& identity) : m_bars(identity.bars)
{
    store(kpci::kVendorId, 2, identity.vendorId);
    store(kpci::kDeviceId, 2, identity.deviceId);
    store(kpci::kStatus, 2, config::kStatusCapabilityList);
    store(kpci::kRevisionClass, 4, identity.revisionClass);
    for (unsigned bar = 0; bar < kpci::kBarCount; ++bar) {
        const BarDefinition& definition = m_bars[bar];
        if (definition.present)
            store(kpci::kBar0 + bar * kBarSize, kBarSize,
                  definition.address | (definition.io ? config::kBarIoSpace : 0));
    }
    setSubsystemIds(identity.subsystemVendorId, identity.subsystemId);
    store(config::kCapabilitiesPointer, 1, config::kVpdCapability);
    store(kpci::kInterruptLine, 1, identity.interruptLine);
    store(kpci::kInterruptPin, 1, config::kInterruptPinA);
    store(config::kVpdCapability, 1, config::kVpdCapabilityId);
    store(config::kVpdNext, 1, 0);

    for (unsigned i = 0; i < kCommandSize; ++i)
        m_writable[kpci::kCommand + i] = kAllBits;
    m_writable[kpci::kInterruptLine] = kAllBits;
    for (unsigned i = 0; i < sizeof(uint16_t); ++i)
        m_writable[config::kVpdAddress + i] = kAllBits;
    for (unsigned i = 0; i < sizeof(uint32_t); ++i)
        m_writable[config::kVpdData + i] = kAllBits;
}

void ConfigSpace::store(unsigned offset, unsigned width, uint32_t value)
{
    for (unsigned i = 0; i < width; ++i)
        m_bytes[offset + i] = static_cast<uint8_t>(value >> (kBitsPerByte * i));
}

uint32_t ConfigSpace::read(unsigned offset, unsigned width) const
{
    if (!validConfigAccess(offset, width))
        return kAllOnes;
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= uint32_t(m_bytes[offset + i]) << (kBitsPerByte * i);
    return value;
}

uint16_t ConfigSpace::word(unsigned offset) const { return static_cast<uint16_t>(read(offset, 2)); }
uint32_t ConfigSpace::dword(unsigned offset) const { return read(offset, 4); }

void ConfigSpace::writeByte(unsigned offset, uint8_t value)
{
    const unsigned barEnd = kpci::kBar0 + kpci::kBarCount * kBarSize;
    if (offset >= kpci::kBar0 && offset < barEnd) {
        const BarDefinition& bar = m_bars[(offset - kpci::kBar0) / kBarSize];
        if (!bar.present)
            return;
        // The low bits of a BAR are hard-wired: zero below its size, plus the space bit.
        const unsigned byteIndex = (offset - kpci::kBar0) % kBarSize;
        const uint32_t fixedMask = (bar.size - 1) | config::kBarIoSpace;
        const auto fixedByte = static_cast<uint8_t>(fixedMask >> (kBitsPerByte * byteIndex));
        const auto flagsByte = static_cast<uint8_t>((bar.io ? config::kBarIoSpace : 0)
                                                    >> (kBitsPerByte * byteIndex));
        m_bytes[offset] = static_cast<uint8_t>((value & ~fixedByte) | flagsByte);
        return;
    }
    m_bytes[offset] = static_cast<uint8_t>((m_bytes[offset] & ~m_writable[offset]) | (value & m_writable[offset]));
}

std::optional<VpdRequest> ConfigSpace::write(unsigned offset, unsigned width, uint32_t value)
{
    if (!validConfigAccess(offset, width))
        return std::nullopt;
    for (unsigned i = 0; i < width; ++i)
        writeByte(offset + i, static_cast<uint8_t>(value >> (kBitsPerByte * i)));
    const bool touchesVpdAddress = offset <= config::kVpdAddress + 1 && offset + width > config::kVpdAddress;
    if (!touchesVpdAddress)
        return std::nullopt;
    const uint16_t addressWord = word(config::kVpdAddress);
    return VpdRequest{(addressWord & config::kVpdFlag) != 0,
                      static_cast<uint16_t>(addressWord & config::kVpdAddressMask)};
}

void ConfigSpace::completeVpd(const VpdRequest& request, SerialEeprom& rom, uint16_t protectBoundary)
{
    if (request.write) {
        if (request.address >= protectBoundary)
            rom.writeDword(request.address, dword(config::kVpdData));
        store(config::kVpdAddress, 2, request.address);
    } else {
        store(config::kVpdData, 4, rom.readDword(request.address));
        store(config::kVpdAddress, 2, request.address | config::kVpdFlag);
    }
}

void ConfigSpace::setSubsystemIds(uint16_t vendorId, uint16_t subsystemId)
{
    store(kpci::kSubsystemVendorId, 2, vendorId);
    store(kpci::kSubsystemId, 2, subsystemId);
}

} // namespace sim::pci
