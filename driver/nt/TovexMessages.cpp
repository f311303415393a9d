/*
 * Builds the driver's message catalogue from one table of codes and texts, and installs it for an
 * event-log source. The service's start-up reads the same entries and adds its own before
 * installing them, so a row added here reaches both.
 */
#include "driver/nt/TovexMessages.h"

#include "platform/eventlog/EventSource.h"

namespace driver::nt {

// %1 takes the entry's device name: the created code for \Device\Tovex-0 renders as "Device
// \Device\Tovex-0 created successfully." and a line end.
platform::eventlog::MessageCatalogue messageTable()
{
    using namespace messages;
    static const char* const kLineEnd = "\r\n";
    const std::pair<uint32_t, const char*> table[] = {
        {QLPC_DEVICE_CREATED, "Device %1 created successfully."},
        {QLPC_NO_MEMORY, "Not enough memory was available to allocate internal storage needed for the device."},
        {QLPC_PCI_RESOURCES, "Failed to assign PCI resources for the device."},
        {QLPC_KERNEL_INIT, "One or more KWX boards failed kernel initialization."},
        {QLPC_ASSIGN_IRQ, "Failed to assign IRQ to device."},
        {QLPC_CONNECT_IRQ, "Failed to connect IRQ to device."},
        {QLPC_ROM_RANGE, "Failed to assign ROM memory range to device."},
        {QLPC_RAM_RANGE, "Failed to assign RAM memory range to device."},
        {QLPC_CONTROLLER_RANGE, "Failed to assign PCI Controller memory range to device."},
        {QLPC_NO_DEVICES, "No KWX devices were found in the system."},
        {QLPC_COMMAND_NOT_TAKEN,
         "Channel %2 of %1 did not take a command; its commands fail until the board is reset."},
        {QLPC_FOREIGN_CHANNEL_CONTROL,
         "Channel %2 of %1: %3 came from process %4, which did not arm the channel (process %5 did)."},
        {QLPC_STALE_INIT_EVENT,
         "A start-up message of %1 (code %2) was posted before its reset and answers nothing; it was dropped."},
    };
    std::vector<platform::eventlog::MessageEntry> entries;
    // The line end is joined here, so a text in the table must not bring its own or it would end
    // with two.
    for (const auto& [id, text] : table)
        entries.push_back({id, std::string(text) + kLineEnd});
    return platform::eventlog::MessageCatalogue::fromTable(entries);
}

platform::base::Status installMessageTable(const std::string& source)
{
    return platform::eventlog::installSource(source, messageTable());
}

} // namespace driver::nt
