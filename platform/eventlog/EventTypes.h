#pragma once

// What one entry of the system event log holds, for writers and readers alike.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"

namespace platform::eventlog {

// The entry types of the event log, with the values the Windows event log gives them, so code
// that passes a type number straight through keeps working.
enum class EventType : uint16_t {
    Success = 0x0000,
    Error = 0x0001,
    Warning = 0x0002,
    Information = 0x0004,
    AuditSuccess = 0x0008,
    AuditFailure = 0x0010,
};

// Whether `value` is one of the types above.
QLPC_EXPORT bool isEventType(uint32_t value);

// The type's name as the viewer shows it ("Error", "Warning", "Information", "Audit Success",
// "Audit Failure"; a success entry reads "Information", as it does in the system's viewer).
QLPC_EXPORT std::string_view eventTypeName(EventType type);

// Who wrote an entry: an ordinary program through an event source, or a driver through the
// kernel's error log (those carry a final status and a unique value, and dump data as data).
enum class RecordKind : uint8_t {
    Application = 0,
    Driver = 1,
};

// The low half of an event identifier: the number the viewer shows. A message identifier of a
// driver's message table (severity, facility, code) is shown by its code alone.
constexpr uint16_t kDisplayIdMask = 0xFFFF;

struct EventRecord {
    uint64_t recordNumber = 0;  // grows with every entry written; never reused
    int64_t timeWritten = 0;    // seconds since 1970-01-01 UTC
    std::string source;
    EventType type = EventType::Information;
    uint16_t category = 0;
    uint32_t eventId = 0;       // full 32-bit message identifier
    std::vector<std::string> strings;
    std::vector<uint8_t> data;  // raw data; a driver entry's dump data
    uint32_t processId = 0;
    RecordKind kind = RecordKind::Application;
    uint32_t finalStatus = 0;   // driver entries only
    uint32_t uniqueValue = 0;   // driver entries only

    uint16_t displayId() const { return static_cast<uint16_t>(eventId & kDisplayIdMask); }
};

// Limits of what one report may carry (as the system's event log enforces them).
constexpr size_t kMaxStrings = 256;
constexpr size_t kMaxStringBytes = 32 * 1024;
constexpr size_t kMaxDataBytes = 60 * 1024;
constexpr size_t kMaxSourceBytes = 256;
// What one entry may count against the log's size limit in all (recordBytes()): a small part of
// the default limit, so that one entry cannot push out the whole log.
constexpr size_t kMaxRecordBytes = 64 * 1024;

} // namespace platform::eventlog
