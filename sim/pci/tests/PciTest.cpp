/*
 * Checks the PCI simulation through its public interface: the configuration header and BAR sizing,
 * the VPD handshake with the EEPROM, and the ordering and notifications of the bus. The first two
 * tests each build their own ConfigSpace from identity(), so nothing carries over between them.
 * The VPD test plays both the host, which writes the address word, and the owner of the timing,
 * which calls completeVpd(). The bus test needs no more than a location from its functions.
 */
#include <gtest/gtest.h>

#include "sim/pci/ConfigSpace.h"
#include "sim/pci/SerialEeprom.h"
#include "sim/pci/SimBus.h"

using namespace sim::pci;
namespace kpci = platform::kernel::pci;

namespace {

// The subsystem id (0x3100) differs from the device id (0x3000), so mixing up the two fields would
// fail a check. BARs 0 and 2 are memory, BAR 1 is I/O and the others stay absent, which gives the
// sizing test both a present and an absent BAR.
ConfigIdentity identity()
{
    ConfigIdentity id;
    id.vendorId = 0x10B5;
    id.deviceId = 0x3000;
    id.revisionClass = 0x07800001;
    id.subsystemVendorId = 0x10B5;
    id.subsystemId = 0x3100;
    id.interruptLine = 17;
    id.bars[0] = {true, false, 0xE0000000u, 256};
    id.bars[1] = {true, true, 0x1000u, 256};
    id.bars[2] = {true, false, 0xE0800000u, 0x400000};
    return id;
}

// Carries a fixed location and gives inert answers to everything else; SimBus asks a function for
// its location() alone.
class FakeFunction final : public platform::kernel::PciFunction {
public:
    explicit FakeFunction(platform::kernel::PciLocation at) : m_at(at) {}
    platform::kernel::PciLocation location() const override { return m_at; }
    uint32_t readConfig(unsigned, unsigned) override { return 0; }
    void writeConfig(unsigned, unsigned, uint32_t) override {}
    std::vector<platform::kernel::PciResource> resources() override { return {}; }
    std::unique_ptr<platform::kernel::MappedRange> map(const platform::kernel::PciResource&) override
    {
        return nullptr;
    }
    bool interruptAsserted() override { return false; }
    void setInterruptListener(std::function<void()>) override {}

private:
    platform::kernel::PciLocation m_at;
};

} // namespace

TEST(SimPci, ConfigHeaderAndReadOnlyFields)
{
    ConfigSpace space(identity());
    // The device id fills the upper half and the vendor id the lower: 0x3000 << 16 | 0x10B5.
    EXPECT_EQ(space.read(kpci::kVendorId, 4), 0x300010B5u);
    EXPECT_EQ(space.read(kpci::kSubsystemVendorId, 2), 0x10B5u);
    EXPECT_EQ(space.read(kpci::kSubsystemId, 2), 0x3100u);
    EXPECT_EQ(space.read(kpci::kInterruptLine, 1), 17u);
    EXPECT_EQ(space.read(kpci::kBar0 + 4, 4), 0x1001u); // I/O space bit
    EXPECT_EQ(space.read(config::kCapabilitiesPointer, 1), config::kVpdCapability);
    EXPECT_EQ(space.read(config::kVpdCapability, 1), config::kVpdCapabilityId);

    (void)space.write(kpci::kVendorId, 4, 0);
    (void)space.write(kpci::kSubsystemVendorId, 4, 0);
    EXPECT_EQ(space.read(kpci::kVendorId, 4), 0x300010B5u);
    EXPECT_EQ(space.read(kpci::kSubsystemId, 2), 0x3100u);
    (void)space.write(kpci::kCommand, 2, 0x0146);
    EXPECT_EQ(space.read(kpci::kCommand, 2), 0x0146u);

    // Sizing: all ones read back the size mask; an absent BAR stays 0.
    (void)space.write(kpci::kBar0 + 8, 4, 0xFFFFFFFFu);
    // A size of 0x400000 leaves the low 22 bits at zero: ~(0x400000 - 1) is 0xFFC00000.
    EXPECT_EQ(space.read(kpci::kBar0 + 8, 4), 0xFFC00000u);
    (void)space.write(kpci::kBar0 + 16, 4, 0xFFFFFFFFu);
    EXPECT_EQ(space.read(kpci::kBar0 + 16, 4), 0u);

    // Misaligned and out-of-range accesses act as a master abort.
    EXPECT_EQ(space.read(1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(space.read(256, 1), 0xFFFFFFFFu);
    EXPECT_EQ(space.read(0xFE, 4), 0xFFFFFFFFu);
}

TEST(SimPci, VpdReadWriteAndProtectBoundary)
{
    ConfigSpace space(identity());
    // The EEPROM gets subsystem id 0x3000 while the configuration space holds 0x3100, so the VPD
    // read below cannot be met from the subsystem registers.
    SerialEeprom rom = SerialEeprom::programmed({0x10B5, 0x3000, 0x07800001, 0x10B5, 0x3000});
    EXPECT_EQ(rom.readDword(eeprom::kSubsystemOffset), 0x300010B5u);
    EXPECT_EQ(rom.subsystemId(), 0x3000u);

    // Read: the flag is clear when asked and set once the data is in.
    const auto read = space.write(config::kVpdAddress, 2, eeprom::kSubsystemOffset);
    // Ends the test if no operation started, since the lines below dereference the optional.
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->write);
    EXPECT_EQ(space.read(config::kVpdAddress, 2) & config::kVpdFlag, 0u);
    space.completeVpd(*read, rom, eeprom::kDefaultProtectBoundary);
    EXPECT_EQ(space.read(config::kVpdAddress, 2), config::kVpdFlag | eeprom::kSubsystemOffset);
    EXPECT_EQ(space.read(config::kVpdData, 4), 0x300010B5u);

    // Write above the boundary lands; the flag clears.
    (void)space.write(config::kVpdData, 4, 0xCAFEF00Du);
    // The data dword has to be in place by the time the request is completed, and this address
    // write is what starts the operation.
    const auto above = space.write(config::kVpdAddress, 2, config::kVpdFlag | 0x40);
    ASSERT_TRUE(above && above->write);
    space.completeVpd(*above, rom, 0x30);
    EXPECT_EQ(rom.readDword(0x40), 0xCAFEF00Du);
    EXPECT_EQ(space.read(config::kVpdAddress, 2), 0x40u);

    // Below the boundary the write is dropped, with the flag still clearing.
    const auto below = space.write(config::kVpdAddress, 2, config::kVpdFlag | eeprom::kSubsystemOffset);
    space.completeVpd(*below, rom, 0x30);
    EXPECT_EQ(rom.subsystemId(), 0x3000u);
    EXPECT_EQ(space.read(config::kVpdAddress, 2) & config::kVpdFlag, 0u);
    // With the boundary at 0 everything is writable.
    space.completeVpd(*below, rom, 0);
    // Completing the same request again stores 0xCAFEF00D because the data register still holds it
    // from the first write.
    EXPECT_EQ(rom.readDword(eeprom::kSubsystemOffset), 0xCAFEF00Du);

    // Other writes do not start an operation.
    EXPECT_FALSE(space.write(config::kVpdData, 4, 1));
}

TEST(SimPci, BusKeepsScanOrderAndNotifiesHotPlug)
{
    SimBus bus;
    std::vector<std::string> seen;
    bus.setHotPlugListener({[&](auto f) { seen.push_back("add " + std::to_string(f->location().device)); },
                            [&](auto f) { seen.push_back("remove " + std::to_string(f->location().device)); }});
    // Device 5 is plugged in before device 2, so the order 2, 5 expected below can come from
    // sorting but not from insertion.
    EXPECT_TRUE(bus.add(std::make_shared<FakeFunction>(platform::kernel::PciLocation{0, 5, 0})));
    EXPECT_TRUE(bus.add(std::make_shared<FakeFunction>(platform::kernel::PciLocation{0, 2, 0})));
    EXPECT_TRUE(bus.add(std::make_shared<FakeFunction>(platform::kernel::PciLocation{1, 0, 0})));
    EXPECT_FALSE(bus.add(std::make_shared<FakeFunction>(platform::kernel::PciLocation{0, 2, 0})));
    const auto functions = bus.functions();
    ASSERT_EQ(functions.size(), 3u);
    EXPECT_EQ(functions[0]->location().device, 2);
    EXPECT_EQ(functions[1]->location().device, 5);
    EXPECT_EQ(functions[2]->location().bus, 1);
    EXPECT_TRUE(bus.remove({0, 5, 0}));
    EXPECT_FALSE(bus.remove({0, 5, 0}));
    EXPECT_EQ(bus.functions().size(), 2u);
    // The refused duplicate and the second removal leave no entry. "add 0" is the function on bus
    // 1, as the text records the device number alone.
    EXPECT_EQ(seen, (std::vector<std::string>{"add 5", "add 2", "add 0", "remove 5"}));
}
