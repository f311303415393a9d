#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tsp/provider/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

template<typename T>
std::vector<uint8_t> record(DWORD total)
{
    std::vector<uint8_t> buffer(std::max<size_t>(total, 4), 0xAA);
    std::memcpy(buffer.data(), &total, 4);
    return buffer;
}

template<typename T>
T fixedOf(const std::vector<uint8_t>& buffer)
{
    T t{};
    std::memcpy(&t, buffer.data(), sizeof t);
    return t;
}

class AddressTest : public ProviderTest {};

TEST_F(AddressTest, ForwardEntriesGoAsOneItem)
{
    CAddress* address = line().addAddress(u"4001");
    address->SetMaxForwardEntries(2);
    tapi.clear();
    EXPECT_EQ(address->AddForwardEntry(LINEFORWARDMODE_UNCOND, u"", u"4002"), 1);
    EXPECT_EQ(address->AddForwardEntry(LINEFORWARDMODE_BUSY, u"55", u"4003"), 1);
    EXPECT_EQ(address->AddForwardEntry(LINEFORWARDMODE_NOANSW, u"", u"4004"), 0);
    EXPECT_EQ(tapi.events(LINE_ADDRESSSTATE).size(), 2u);
    // Two entries of 24 bytes and the texts "4002", "55", "4003" with terminators.
    const DWORD item = 2 * 24 + (5 + 3 + 5) * 2;

    auto small = record<LINEADDRESSSTATUS>(64);
    ASSERT_EQ(line().TSP_lineGetAddressStatus(0, reinterpret_cast<LPLINEADDRESSSTATUS>(small.data())), 0);
    auto s = fixedOf<LINEADDRESSSTATUS>(small);
    EXPECT_EQ(s.dwForwardNumEntries, 0u);
    EXPECT_EQ(s.dwForwardSize, 0u);
    EXPECT_EQ(s.dwForwardOffset, 0u);
    EXPECT_EQ(s.dwUsedSize, 64u);
    EXPECT_EQ(s.dwNeededSize, 64u + item);

    auto big = record<LINEADDRESSSTATUS>(64 + item);
    ASSERT_EQ(line().TSP_lineGetAddressStatus(0, reinterpret_cast<LPLINEADDRESSSTATUS>(big.data())), 0);
    s = fixedOf<LINEADDRESSSTATUS>(big);
    EXPECT_EQ(s.dwForwardNumEntries, 2u);
    EXPECT_EQ(s.dwForwardOffset, 64u);
    EXPECT_EQ(s.dwUsedSize, s.dwNeededSize);
    LINEFORWARD second{};
    std::memcpy(&second, big.data() + 64 + 24, sizeof second);
    EXPECT_EQ(second.dwForwardMode, LINEFORWARDMODE_BUSY);
    ASSERT_EQ(second.dwCallerAddressSize, 6u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(big.data() + second.dwCallerAddressOffset)), u"55");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(big.data() + second.dwDestAddressOffset)), u"4003");
}

TEST_F(AddressTest, CompletionSlots)
{
    CAddress* address = line().addAddress(u"4001");
    address->SetMaxCallCompletions(2);
    address->SetMaxCallCompletions(5); // sized once
    EXPECT_EQ(address->GetAddressCaps().dwMaxCallCompletions, 2u);
    EXPECT_EQ(address->TakeCompletionSlot(70), 0);
    EXPECT_EQ(address->TakeCompletionSlot(71), 1);
    EXPECT_EQ(address->TakeCompletionSlot(72), -1);
    address->FreeCompletionSlot(7); // past the table: nothing
    EXPECT_EQ(address->GetNumCompletionsInUse(), 2u);
    EXPECT_EQ(address->GetCompletionSlot(7), 0u);
    address->FreeCompletionSlot(0);
    EXPECT_EQ(address->GetCompletionSlot(0), 0u);
    EXPECT_EQ(address->TakeCompletionSlot(73), 0);
    EXPECT_EQ(line().GetNumCallCompletions(), 2u);
}

TEST_F(AddressTest, NumberInUsePostsItsState)
{
    CAddress* address = line().addAddress(u"4001");
    const struct {
        DWORD n;
        std::vector<DWORD> posted;
    } steps[] = {{1, {LINEADDRESSSTATE_INUSEONE}}, {1, {}}, {2, {LINEADDRESSSTATE_INUSEMANY}},
                 {3, {LINEADDRESSSTATE_INUSEMANY}}, {0, {LINEADDRESSSTATE_INUSEZERO}}};
    for (const auto& step : steps) {
        tapi.clear();
        address->SetNumInUse(step.n);
        std::vector<DWORD> posted;
        for (const auto& e : tapi.events(LINE_ADDRESSSTATE)) {
            EXPECT_EQ(e.p1, 0u);
            posted.push_back(static_cast<DWORD>(e.p2));
        }
        EXPECT_EQ(posted, step.posted) << step.n;
    }
}

TEST_F(AddressTest, AddressCapsFromThePresets)
{
    line().addAddress(u"4001");
    EXPECT_EQ(line().TSP_lineGetAddressCaps(1, TSPI_VERSION, 0, nullptr), LINEERR_INVALADDRESSID);
    EXPECT_EQ(line().TSP_lineGetAddressStatus(1, nullptr), LINEERR_INVALADDRESSID);
    line().DeviceClasses().AddDword(u"tapi/line", 0);
    auto buffer = record<LINEADDRESSCAPS>(512);
    ASSERT_EQ(line().TSP_lineGetAddressCaps(0, TSPI_VERSION, 0, reinterpret_cast<LPLINEADDRESSCAPS>(buffer.data())), 0);
    const auto caps = fixedOf<LINEADDRESSCAPS>(buffer);
    EXPECT_EQ(caps.dwCallInfoStates, 0x0A1F83FCu);
    EXPECT_EQ(caps.dwDisconnectModes, 0x1861u);
    EXPECT_EQ(caps.dwAvailableMediaModes, 62u);
    EXPECT_EQ(caps.dwAddressSize, 10u);
    EXPECT_EQ(caps.dwAddressOffset, 228u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + 228)), u"4001");
    EXPECT_EQ(caps.dwDeviceClassesSize, 22u);
    EXPECT_EQ(caps.dwUsedSize, 228u + 10u + 22u);
}

} // namespace
} // namespace tsp::provider::testing
