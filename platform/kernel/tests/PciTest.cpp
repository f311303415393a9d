// PCI scan and configuration access over a bus of the test's own.

#include <gtest/gtest.h>

#include <map>

#include "platform/kernel/Faults.h"
#include "platform/kernel/Pci.h"

using namespace platform::kernel;

namespace {

constexpr uint16_t kVendor = 0x10B5;
constexpr uint16_t kDevice = 0x3000;
constexpr uint16_t kOtherDevice = 0x9054;

// Configuration space is kept as 32-bit words keyed by their aligned offset; a word nothing has
// set reads as 0.
class FakeFunction : public PciFunction {
public:
    FakeFunction(uint8_t slot, uint16_t vendor, uint16_t device) : m_slot(slot)
    {
        // Vendor in the low half, device in the high half: 0x10B5 and 0x3000 give 0x300010B5. The
        // cast comes before the shift because a uint16_t promotes to int, which 0x9054 << 16 would
        // overflow.
        m_config[pci::kVendorId] = vendor | (uint32_t{device} << 16);
    }
    PciLocation location() const override { return {0, m_slot, 0}; }
    uint32_t readConfig(unsigned offset, unsigned width) override
    {
        // Picks the bytes asked for out of the word that contains them. Two bytes at offset 2 mean
        // shift 16 and mask 0xFFFF, so 0x300010B5 yields 0x3000. Width 4 has its own mask, as
        // shifting 1u by 32 is undefined.
        const uint32_t word = m_config[offset & ~3u];
        const unsigned shift = (offset & 3u) * 8;
        const uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (width * 8)) - 1;
        return (word >> shift) & mask;
    }
    void writeConfig(unsigned offset, unsigned width, uint32_t value) override
    {
        writes.push_back({offset, width});
        if (width == 4)
            m_config[offset] = value;
    }
    std::vector<PciResource> resources() override
    {
        // The order counts: the tests use index 0 as a memory range and index 3 as the interrupt,
        // and expect the second memory range to carry bar 2.
        return {{ResourceKind::Memory, 0, 0x1000, 256}, {ResourceKind::Port, 1, 0x300, 16},
                {ResourceKind::Memory, 2, 0x400000, 0x400000}, {ResourceKind::Interrupt, 0, 0, 0, 11, true, true}};
    }
    std::unique_ptr<MappedRange> map(const PciResource&) override { return nullptr; }
    bool interruptAsserted() override { return false; }
    void setInterruptListener(std::function<void()>) override {}

    std::vector<std::pair<unsigned, unsigned>> writes;

private:
    uint8_t m_slot;
    std::map<unsigned, uint32_t> m_config;
};

class FakeBus : public PciBus {
public:
    std::vector<std::shared_ptr<PciFunction>> list;
    std::vector<std::shared_ptr<PciFunction>> functions() override { return list; }
    void setHotPlugListener(HotPlugListener) override {}
};

class PciTest : public ::testing::Test {
protected:
    // The faults live outside the fixture, so one left armed could strike in a later test.
    void TearDown() override { faults().resetAll(); }
};

TEST_F(PciTest, FindNextWalksMatchingFunctionsInBusOrder)
{
    FakeBus bus;
    // Slot 1 has another device ID and slot 3 another vendor, so the matches are slots 2 and 4.
    bus.list = {std::make_shared<FakeFunction>(1, kVendor, kOtherDevice), std::make_shared<FakeFunction>(2, kVendor, kDevice),
                std::make_shared<FakeFunction>(3, 0x8086, kDevice), std::make_shared<FakeFunction>(4, kVendor, kDevice)};
    PciScanner scanner(bus);
    auto first = scanner.findNext(kVendor, kDevice, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->location().device, 2);
    auto second = scanner.findNext(kVendor, kDevice, first.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->location().device, 4);
    EXPECT_FALSE(scanner.findNext(kVendor, kDevice, second.get()));

    faults().pciFind.failNext();
    EXPECT_FALSE(scanner.findNext(kVendor, kDevice, nullptr));
    EXPECT_TRUE(scanner.findNext(kVendor, kDevice, nullptr));
}

TEST_F(PciTest, ConfigAccessChecksWidthAlignmentAndRange)
{
    auto function = std::make_shared<FakeFunction>(1, kVendor, kDevice);
    PciConfig config(function);
    uint16_t word = 0;
    EXPECT_EQ(config.read16(pci::kDeviceId, word), STATUS_SUCCESS);
    EXPECT_EQ(word, kDevice);
    uint32_t dword = 0;
    // The last word that fits: 0xFC + 4 is 0x100, the first offset refused below.
    EXPECT_EQ(config.read32(0xFC, dword), STATUS_SUCCESS);
    EXPECT_EQ(config.read32(0x100, dword), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(config.read32(0x02, dword), STATUS_INVALID_PARAMETER);
    // Aligned for two bytes, but offset plus width wraps to 0 in 32 bits, so a bounds check on
    // that sum alone would let it through.
    EXPECT_EQ(config.write16(0xFFFF'FFFEu, 0), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(function->writes.empty());

    PciHeader header{};
    EXPECT_EQ(config.readHeader(header), STATUS_SUCCESS);
    EXPECT_EQ(header[0], kVendor & 0xFF);
    EXPECT_EQ(header[3], kDevice >> 8);
    faults().pciConfig.failNext();
    EXPECT_EQ(config.readHeader(header), STATUS_UNSUCCESSFUL);
}

TEST_F(PciTest, ResourcesAssignOnceAndMapFailureIsReported)
{
    auto function = std::make_shared<FakeFunction>(1, kVendor, kDevice);
    PciConfig config(function);
    std::vector<PciResource> list;
    // A failed assign must not keep the claim, or the second attempt would be refused.
    faults().pciAssign.failNext();
    EXPECT_EQ(config.assign(list), STATUS_INSUFFICIENT_RESOURCES);
    ASSERT_EQ(config.assign(list), STATUS_SUCCESS);
    ASSERT_NE(PciConfig::nth(list, ResourceKind::Memory, 1), nullptr);
    // The index counts within the kind, so the port range in between is skipped.
    EXPECT_EQ(PciConfig::nth(list, ResourceKind::Memory, 1)->bar, 2u);
    EXPECT_EQ(PciConfig::nth(list, ResourceKind::Memory, 2), nullptr);

    PciConfig rival(function);
    std::vector<PciResource> other;
    // The claim belongs to the function and not to one PciConfig, so a second one is refused until
    // the first releases it.
    EXPECT_EQ(rival.assign(other), STATUS_DEVICE_BUSY);
    config.release();
    EXPECT_EQ(rival.assign(other), STATUS_SUCCESS);
    rival.release();

    std::unique_ptr<MappedRange> range;
    EXPECT_EQ(config.map(list[0], range), STATUS_INSUFFICIENT_RESOURCES); // the function maps nothing
    EXPECT_EQ(config.map(list[3], range), STATUS_INVALID_PARAMETER);
}

} // namespace
