#pragma once

// The reader of one channel's event pipe, as the service provider's channel thread reads it: the
// client end of "\\.\pipe\evtpipe" + channel and the events "dataAvailEvt" + channel and
// "dataReadEvt" + channel, opened by name in this process (hsk's process). Each next() waits for
// data-available, peeks, reads one message and sets data-read after every attempt.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Event.h"
#include "platform/pipe/PipeClient.h"

namespace tests::support {

class EventPipeReader {
public:
    // Null when the pipe or an event cannot be opened.
    static std::unique_ptr<EventPipeReader> open(uint32_t channel);

    // The next packet's bytes, or nullopt when none came within `timeoutMs` (of the current
    // clock) or the read failed.
    std::optional<std::vector<uint8_t>> next(uint32_t timeoutMs);

    // Ends the client end (the writer then sees a broken pipe).
    void close();

private:
    EventPipeReader() = default;

    std::shared_ptr<platform::pipe::PipeClient> m_pipe;
    std::shared_ptr<platform::base::Event> m_dataAvailable;
    std::shared_ptr<platform::base::Event> m_dataRead;
};

} // namespace tests::support
