#pragma once

// The record a service's status file holds: the status last reported, who wrote it, the process
// it describes and the arguments the start handed to the service. Written by the process that
// starts the service (until the service's dispatcher takes over) and then by the service; read
// by every process that queries or controls it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/service/Types.h"

namespace platform::service {

enum class RecordWriter : uint16_t {
    Starter = 1, // the starting process: the service's program has not reached its dispatcher yet
    Service = 2, // the service's dispatcher
};

struct StatusRecord {
    RecordWriter writer = RecordWriter::Starter;
    ServiceStatus status;
    uint32_t processId = 0;    // the service's process
    uint32_t processGroup = 0; // the session the starter made for it; 0 while not yet known
    std::vector<std::string> startArguments;

    bool operator==(const StatusRecord&) const = default;
};

inline constexpr uint32_t kStatusRecordMagic = 0x53565351; // "QSVS"
inline constexpr uint16_t kStatusRecordVersion = 1;
// magic, version, writer, the seven status words, process, group, argument count.
inline constexpr size_t kStatusRecordFixedBytes = 4 + 2 + 2 + 7 * 4 + 4 + 4 + 4;
inline constexpr size_t kMaxStartArguments = 256;
inline constexpr size_t kMaxStartArgumentBytes = 32 * 1024;
inline constexpr size_t kMaxStatusFileBytes = kStatusRecordFixedBytes + kMaxStartArguments * 4 + kMaxStartArgumentBytes;

QLPC_EXPORT std::vector<uint8_t> encodeStatusRecord(const StatusRecord& record);
// InvalidData for anything that is not a whole record of this version with a known state.
QLPC_EXPORT base::Result<StatusRecord> decodeStatusRecord(std::span<const uint8_t> bytes);

} // namespace platform::service
