/*
 * Walks RIFF data through one bounds-checked positional read and writes WAVE files whose sizes are
 * known only at the end. On the reading side, descend() parses headers with readAt() and moves
 * m_position to the data of the chunk it finds; read() takes bytes from there, and ascend() jumps
 * past the chunk to its next sibling. On the writing side the order is begin(), append() as often
 * as needed, then finish(), which rewrites the header that begin() left with zero sizes. Failures
 * come back as false, a short count or an error result.
 */
#include "platform/wave/Riff.h"

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace platform::wave {

namespace {
constexpr uint64_t kHeaderBytes = 8;
constexpr uint32_t kMaxChunkSize = std::numeric_limits<uint32_t>::max();

// Built byte by byte, so neither host byte order nor alignment matters; fourcc() packs ids the
// same way, which lets the two be compared directly.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

RiffReader RiffReader::overMemory(std::span<const uint8_t> bytes)
{
    RiffReader reader;
    reader.m_memory = bytes.data();
    reader.m_size = bytes.size();
    return reader;
}

// Only a regular file will do, since st_size has to bound every read and pread needs an offset to
// work from. The reader does not close the descriptor.
base::Result<RiffReader> RiffReader::overDescriptor(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return base::fail(base::errorFromErrno(errno));
    if (!S_ISREG(info.st_mode))
        return base::fail(base::ErrorCode::InvalidParameter);
    RiffReader reader;
    reader.m_fd = fd;
    reader.m_size = static_cast<uint64_t>(info.st_size);
    return reader;
}

// Both sources are read through here, and m_position stays as it is. The request is cut to what is
// left: 20 bytes asked at offset 90 of a 100-byte source give 10.
size_t RiffReader::readAt(uint64_t offset, void* buffer, size_t size) const
{
    if (offset >= m_size)
        return 0;
    const uint64_t left = m_size - offset;
    if (size > left)
        size = static_cast<size_t>(left);
    if (m_memory) {
        std::memcpy(buffer, m_memory + offset, size);
        return size;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_fd, static_cast<uint8_t*>(buffer) + done, size - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // An error, or a file that has shrunk since its size was taken, ends the read with a short
        // count, so callers compare the count with what they need.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t RiffReader::read(void* buffer, size_t size)
{
    const size_t got = readAt(m_position, buffer, size);
    m_position += got;
    return got;
}

// The end itself is a valid position; reading there gives 0 bytes.
bool RiffReader::seek(uint64_t position)
{
    if (position > m_size)
        return false;
    m_position = position;
    return true;
}

// Steps from sibling to sibling without entering containers it does not match. Only a match writes
// `chunk` and m_position, so a failed search can be followed by another from the same place.
bool RiffReader::descend(Chunk& chunk, const Chunk* parent, Find find, uint32_t id)
{
    // A container's size counts its form type but dataOffset lies after it, so the 4 bytes come
    // off first: dataOffset 12 and size 136 end at 12 - 4 + 136 = 144.
    const uint64_t end = parent ? parent->dataOffset - (parent->form ? 4 : 0) + parent->size : m_size;
    if (end > m_size)
        return false;
    // A position before the parent's data, say still at its header, is moved up so that the parent
    // is not taken for its own child.
    uint64_t at = m_position;
    if (parent && at < parent->dataOffset)
        at = parent->dataOffset;
    while (at + kHeaderBytes <= end) {
        uint8_t head[12];
        if (readAt(at, head, kHeaderBytes) != kHeaderBytes)
            return false;
        Chunk found;
        found.id = le32(head);
        found.size = le32(head + 4);
        found.dataOffset = at + kHeaderBytes;
        // The loop condition keeps dataOffset at or below `end`, so this subtraction cannot wrap.
        if (found.size > end - found.dataOffset)
            return false; // does not fit its container
        const bool container = found.id == kRiffId || found.id == kListId;
        if (container) {
            if (found.size < 4 || readAt(found.dataOffset, head + 8, 4) != 4)
                return false;
            found.form = le32(head + 8);
            // Only dataOffset moves past the form type; size still includes it, as the step to the
            // next sibling and ascend() both expect.
            found.dataOffset += 4;
        }
        bool match = false;
        switch (find) {
        case Find::Next: match = true; break;
        case Find::Chunk: match = found.id == id; break;
        case Find::Riff: match = found.id == kRiffId && found.form == id; break;
        case Find::List: match = found.id == kListId && found.form == id; break;
        }
        if (match) {
            chunk = found;
            m_position = found.dataOffset;
            return true;
        }
        if (find == Find::Next)
            return false;
        // Skip the chunk and its pad byte.
        at += kHeaderBytes + found.size + (found.size & 1u);
    }
    return false;
}

bool RiffReader::ascend(const Chunk& chunk)
{
    // Back to where the counted data begins, form type included. A 5-byte chunk at offset 44 ends
    // at 49 and its pad byte makes that 50, or 49 if the file stops there.
    const uint64_t start = chunk.dataOffset - (chunk.form ? 4 : 0);
    uint64_t after = start + chunk.size + (chunk.size & 1u);
    if (after > m_size)
        after = m_size; // a missing pad byte at the end of the file
    m_position = after;
    return true;
}

// Only the fixed leading fields are read; whatever a longer chunk holds after them is ignored. The
// reader is left just behind those fields, so ascend() on the chunk is what reaches the next one.
base::Result<WaveFormat> readWaveFormat(RiffReader& reader, const RiffReader::Chunk& fmt)
{
    if (fmt.size < kWaveFormatBytes)
        return base::fail(base::ErrorCode::InvalidData);
    uint8_t bytes[kWaveFormatBytes];
    if (!reader.seek(fmt.dataOffset) || reader.read(bytes, sizeof bytes) != sizeof bytes)
        return base::fail(base::ErrorCode::InvalidData);
    base::ByteReader in(std::span<const uint8_t>(bytes, sizeof bytes));
    WaveFormat format;
    format.formatTag = in.u16();
    format.channels = in.u16();
    format.samplesPerSec = in.u32();
    format.avgBytesPerSec = in.u32();
    format.blockAlign = in.u16();
    format.bitsPerSample = in.u16();
    if (format.bitsPerSample < 8)
        return base::fail(base::ErrorCode::InvalidData);
    return format;
}

std::vector<uint8_t> waveFileHeader(const WaveFormat& format, uint32_t dataBytes)
{
    base::ByteWriter out;
    // The pad byte counts in the RIFF size but not in the data size: 5 bytes of audio give 4 + 8 +
    // 16 + 8 + 6 = 42 for RIFF and 5 for data.
    const uint32_t padded = dataBytes + (dataBytes & 1u);
    out.u32(kRiffId);
    out.u32(4 + 8 + static_cast<uint32_t>(kWaveFormatBytes) + 8 + padded);
    out.u32(kWaveForm);
    out.u32(kFmtId);
    out.u32(static_cast<uint32_t>(kWaveFormatBytes));
    out.u16(format.formatTag);
    out.u16(format.channels);
    out.u32(format.samplesPerSec);
    out.u32(format.avgBytesPerSec);
    out.u16(format.blockAlign);
    out.u16(format.bitsPerSample);
    out.u32(kDataId);
    out.u32(dataBytes);
    return out.take();
}

namespace {
// Loops because one call may write only part of the block. With `at` null it writes at the
// descriptor's own position; otherwise it writes at *at, advances it and leaves the descriptor's
// position alone.
bool writeAll(int fd, const uint8_t* data, size_t size, off_t* at)
{
    while (size > 0) {
        const ssize_t put = at ? ::pwrite(fd, data, size, *at) : ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<size_t>(put);
        if (at)
            *at += put;
    }
    return true;
}
} // namespace

WaveFileWriter::WaveFileWriter(int fd, const WaveFormat& format) : m_fd(fd), m_format(format) {}

bool WaveFileWriter::begin()
{
    const auto header = waveFileHeader(m_format, 0);
    return writeAll(m_fd, header.data(), header.size(), nullptr);
}

bool WaveFileWriter::append(const uint8_t* data, size_t size)
{
    // The margin leaves room for the 36 header bytes that the RIFF size also counts and for the
    // pad byte, so neither sum in waveFileHeader() wraps and the cast in finish() loses nothing.
    if (m_dataBytes + size > kMaxChunkSize - 64)
        return false; // a WAVE file cannot say more
    if (!writeAll(m_fd, data, size, nullptr))
        return false;
    m_dataBytes += size;
    return true;
}

bool WaveFileWriter::finish()
{
    // The pad has to go out before the header is rewritten, as it belongs right after the audio.
    // It is not added to m_dataBytes, so finish() should run once, after the last append().
    if (m_dataBytes & 1u) {
        const uint8_t pad = 0;
        if (!writeAll(m_fd, &pad, 1, nullptr))
            return false;
    }
    const auto header = waveFileHeader(m_format, static_cast<uint32_t>(m_dataBytes));
    // Offset 0 of the descriptor, so the file must have been started there by begin().
    off_t at = 0;
    return writeAll(m_fd, header.data(), header.size(), &at);
}

} // namespace platform::wave
