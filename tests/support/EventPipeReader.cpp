#include "tests/support/EventPipeReader.h"

#include "platform/base/Wait.h"

namespace tests::support {

std::unique_ptr<EventPipeReader> EventPipeReader::open(uint32_t channel)
{
    const std::string index = std::to_string(channel);
    auto pipe = platform::pipe::PipeClient::open("\\\\.\\pipe\\evtpipe" + index, platform::pipe::PipeAccess::Read);
    auto available = platform::base::Event::open("dataAvailEvt" + index);
    auto read = platform::base::Event::open("dataReadEvt" + index);
    if (!pipe.ok() || !available.ok() || !read.ok())
        return nullptr;
    std::unique_ptr<EventPipeReader> reader(new EventPipeReader);
    reader->m_pipe = *pipe;
    reader->m_dataAvailable = *available;
    reader->m_dataRead = *read;
    return reader;
}

std::optional<std::vector<uint8_t>> EventPipeReader::next(uint32_t timeoutMs)
{
    if (!platform::base::waitOne(*m_dataAvailable, timeoutMs).signalled())
        return std::nullopt;
    std::optional<std::vector<uint8_t>> packet;
    auto peeked = m_pipe->peek();
    if (peeked.ok() && peeked->messageBytesLeft > 0) {
        std::vector<uint8_t> bytes(peeked->messageBytesLeft);
        auto read = m_pipe->read(bytes);
        if (read.ok()) {
            bytes.resize(*read);
            packet = std::move(bytes);
        }
    }
    // Acknowledged whether or not the read worked, so the writers never stall on this reader.
    m_dataRead->set();
    return packet;
}

void EventPipeReader::close()
{
    if (m_pipe)
        m_pipe->close();
}

} // namespace tests::support
