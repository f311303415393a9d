#pragma once

// The message table of the `qlpc` driver (facility 7): the codes its error-log entries carry and
// the texts the event viewer shows for them, installed as the event-log catalogue of the
// driver's source.

#include <cstdint>
#include <string>

#include "driver/core/CoreMessages.h"
#include "platform/base/Result.h"
#include "platform/eventlog/MessageCatalogue.h"

namespace driver::nt {

namespace messages {
constexpr uint32_t QLPC_DEVICE_CREATED = 0x40070001;
constexpr uint32_t QLPC_NO_MEMORY = 0xC0070002;
constexpr uint32_t QLPC_PCI_RESOURCES = 0xC0070003;
constexpr uint32_t QLPC_KERNEL_INIT = 0xC0070004;
constexpr uint32_t QLPC_ASSIGN_IRQ = 0xC0070005;
constexpr uint32_t QLPC_CONNECT_IRQ = 0xC0070006;
constexpr uint32_t QLPC_ROM_RANGE = 0xC0070007;
constexpr uint32_t QLPC_RAM_RANGE = 0xC0070008;
constexpr uint32_t QLPC_CONTROLLER_RANGE = 0xC0070009;
constexpr uint32_t QLPC_NO_DEVICES = 0xC007000A;
constexpr uint32_t QLPC_COMMAND_NOT_TAKEN = core::kMessageCommandNotTaken;
constexpr uint32_t QLPC_FOREIGN_CHANNEL_CONTROL = core::kMessageForeignChannelControl;
constexpr uint32_t QLPC_STALE_INIT_EVENT = core::kMessageStaleInitEvent;
} // namespace messages

// Every entry the driver posts carries this in its unique-value field.
constexpr uint32_t kErrorLogUniqueValue = 1;

// The table as compiled: each text ends with CR LF.
platform::eventlog::MessageCatalogue messageTable();
// Installs the table as the catalogue of the event-log source `source` (the driver's name).
platform::base::Status installMessageTable(const std::string& source);

} // namespace driver::nt
