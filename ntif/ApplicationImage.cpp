/*
 * Steps through the firmware file one record per next() call, pulling bytes from the source in as
 * many pieces as it takes.
 */
#include "ntif/ApplicationImage.h"

#include <array>

#include "platform/base/ByteReader.h"

namespace ntif {

bool ApplicationImageReader::readExactly(uint8_t* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const size_t got = m_source(buffer + done, count - done);
        // A count above what was asked for would make the next subtraction wrap and the reads run
        // past the buffer.
        if (got == 0 || got > count - done)
            return false;
        done += got;
    }
    return true;
}

// After a Fault, address() may already belong to the failed record while data() is old or half
// filled.
ApplicationImageReader::Step ApplicationImageReader::next()
{
    std::array<uint8_t, kApplicationRecordHead> head{};
    if (!readExactly(head.data(), head.size()))
        return Step::Fault;
    platform::base::ByteReader in(head);
    m_address = in.u32();
    const uint32_t length = in.u32();
    if (length == 0) {
        m_data.clear();
        return Step::End;
    }
    if (length > kFirmwareChunkBytes)
        return Step::Fault;
    m_data.resize(length);
    if (!readExactly(m_data.data(), length))
        return Step::Fault;
    return Step::Record;
}

} // namespace ntif
