/*
 * Records a channel's number and board-memory area, and passes a file's cleanup on to every
 * request queue of the channel, leaving the event rings alone.
 */
#include "driver/core/Channel.h"

namespace driver::core {

void ChannelProto::Initialize(uint32_t number, uint32_t area)
{
    m_number = number;
    m_area = area;
}

void Channel::CleanUp(platform::kernel::FileObject* file)
{
    m_command.cleanUp(file);
    m_event.cleanUp(file);
    m_play.cleanUp(file);
    m_record.cleanUp(file);
}

void BoardChannel::CleanUp(platform::kernel::FileObject* file)
{
    m_command.cleanUp(file);
    m_event.cleanUp(file);
    m_trace.cleanUp(file);
}

} // namespace driver::core
