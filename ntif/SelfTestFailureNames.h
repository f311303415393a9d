#pragma once

// The names of the boot code's self-test failure codes (the first data word of the board's
// answer to a reset with self-test). A header of its own, so that the library's event-log
// texts and the maintenance console name a failure alike without a further export.

#include <cstdint>
#include <string_view>

namespace ntif {

struct SelfTestFailureName {
    uint32_t code;
    std::string_view name;
};

inline constexpr SelfTestFailureName kSelfTestFailureNames[] = {
    {256, "General MPC860 cache failure"},
    {257, "Unexpected value read during MPC860 cache test"},
    {512, "General DRAM failure"},
    {513, "Unexpected value read durning DRAM address lines test"},
    {514, "Unexpected value read during DRAM multiple size test"},
    {515, "Unexpected value read during DRAM data lines test"},
    {516, "Unexpected value read during DRAM memory cell test"},
    {768, "General flash EPROM failure"},
    {771, "Checksum failed - EPROM Boot Code Block"},
    {1024, "General PCI chip failure"},
    {1025, "Failed to write PCI controller mailbox"},
    {1026, "Failed to write PCI controller mailbox"},
    {1027, "Failed to verify PCI controller mailbox"},
    {1031, "PCI controller Vendor ID read failed"},
    {1032, "PCI controller Vendor ID verification failed"},
    {1280, "General MPC860 chip failure"},
    {1281, "Unexpected value read during MPC860 register test"},
    {1536, "General CT812 chip failure"},
    {1540, "Failed to reset the CT812 hardware"},
    {1543, "Timeout waiting for the CT812 chip to clear its interrupt"},
    {1547, "Failed to raise CT812 chip interrupt"},
    {1556, "Pattern read from timeslot does not match the one expected"},
    {1792, "General LCA chip failure"},
    {2048, "General CPLD chip failure"},
    {2051, "CPLD verification failure"},
};

// The name of any code the table does not hold.
inline constexpr std::string_view kGeneralSelfTestFailure = "General failure";

constexpr std::string_view selfTestFailureName(uint32_t code)
{
    for (const SelfTestFailureName& entry : kSelfTestFailureNames)
        if (entry.code == code)
            return entry.name;
    return kGeneralSelfTestFailure;
}

} // namespace ntif
