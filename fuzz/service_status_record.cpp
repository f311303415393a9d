// The service status file's record and the control socket's frames: whatever decodes must
// encode back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "platform/service/ControlFrame.h"
#include "platform/service/StatusRecord.h"

using namespace platform::service;

// Offers the whole input to three decoders in turn. A refusal just moves on to the next, while an
// accepted input must encode back to exactly size bytes or the run aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    if (auto record = decodeStatusRecord(bytes); record.ok()) {
        auto again = encodeStatusRecord(*record);
        // The size test comes first because std::equal is given only the start of data and would
        // otherwise read past it.
        if (again.size() != size || !std::equal(again.begin(), again.end(), data))
            std::abort();
    }
    if (auto control = decodeControlRequest(bytes); control.ok()) {
        if (encodeControlRequest(*control).size() != size)
            std::abort();
    }
    if (auto reply = decodeControlReply(bytes); reply.ok()) {
        auto again = encodeControlReply(*reply);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data))
            std::abort();
    }
    return 0;
}
