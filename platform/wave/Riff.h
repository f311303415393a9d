#pragma once

// RIFF files: a reader that descends into chunks and ascends out of them over a descriptor or
// memory, and the writer of a plain WAVE file. Every chunk size is checked against the chunk (or
// file) that holds it before it is used; nothing is read outside the source.

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/wave/Wave.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform::wave {

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kRiffId = fourcc('R', 'I', 'F', 'F');
constexpr uint32_t kListId = fourcc('L', 'I', 'S', 'T');
constexpr uint32_t kWaveForm = fourcc('W', 'A', 'V', 'E');
constexpr uint32_t kFmtId = fourcc('f', 'm', 't', ' ');
constexpr uint32_t kDataId = fourcc('d', 'a', 't', 'a');

class QLPC_EXPORT RiffReader {
public:
    struct Chunk {
        uint32_t id = 0;
        uint32_t size = 0;       // of the data, the form type included for RIFF and LIST
        uint32_t form = 0;       // RIFF and LIST only
        uint64_t dataOffset = 0; // first byte after the header (after the form type for RIFF/LIST)
    };
    enum class Find {
        Next,  // the chunk at the current position
        Chunk, // the first chunk with the given id
        Riff,  // the first RIFF chunk of the given form
        List,  // the first LIST chunk of the given form
    };

    // Over bytes that outlive the reader.
    static RiffReader overMemory(std::span<const uint8_t> bytes);
    // Over an open descriptor (regular file: its size now; read with pread, position own).
    static base::Result<RiffReader> overDescriptor(int fd);

    // Descends into a chunk from the current position, inside `parent` when given (else the
    // whole source). False (position unchanged) when none is found or a size does not fit.
    bool descend(Chunk& chunk, const Chunk* parent, Find find, uint32_t id = 0);
    // Moves past the end of `chunk` (and its pad byte).
    bool ascend(const Chunk& chunk);
    // Reads up to `size` bytes at the current position; answers the bytes read.
    size_t read(void* buffer, size_t size);
    bool seek(uint64_t position);
    uint64_t position() const { return m_position; }
    uint64_t size() const { return m_size; }

private:
    RiffReader() = default;
    size_t readAt(uint64_t offset, void* buffer, size_t size) const;

    const uint8_t* m_memory = nullptr;
    int m_fd = -1;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};

// The format of a "fmt " chunk (the reader positioned at its data). A chunk under 16 bytes, one
// that does not fit, or fewer than 8 bits per sample are refused (InvalidData).
QLPC_EXPORT base::Result<WaveFormat> readWaveFormat(RiffReader& reader, const RiffReader::Chunk& fmt);

// A WAVE file's fixed 44 bytes for `dataBytes` of audio.
QLPC_EXPORT std::vector<uint8_t> waveFileHeader(const WaveFormat& format, uint32_t dataBytes);

// Writes a WAVE file to a descriptor: the header at open, then the audio, then the sizes.
class QLPC_EXPORT WaveFileWriter {
public:
    WaveFileWriter(int fd, const WaveFormat& format);
    bool begin();
    bool append(const uint8_t* data, size_t size);
    // Writes the final sizes (and the pad byte of an odd data chunk).
    bool finish();
    uint64_t dataBytes() const { return m_dataBytes; }

private:
    int m_fd;
    WaveFormat m_format;
    uint64_t m_dataBytes = 0;
};

} // namespace platform::wave
