#pragma once

// The application firmware file as the download reads it: records {u32 load address, u32
// length, length bytes}, ended by a record of length 0 whose address is the entry point. The
// file is outside input: every length is checked before anything is read for it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ntif {

// The largest piece of firmware one request carries.
constexpr uint32_t kFirmwareChunkBytes = 8192;
constexpr size_t kApplicationRecordHead = 8;

class ApplicationImageReader {
public:
    // Reads up to `count` bytes into `buffer`; the bytes read (0 at the end or on an error).
    using Source = std::function<size_t(uint8_t* buffer, size_t count)>;

    enum class Step : uint8_t {
        Record,  // `address()` and `data()` hold the next record to load
        End,     // the closing record: `address()` is the entry point
        Fault,   // a short head or data, or a length over kFirmwareChunkBytes
    };

    explicit ApplicationImageReader(Source source) : m_source(std::move(source)) {}

    Step next();
    uint32_t address() const { return m_address; }
    const std::vector<uint8_t>& data() const { return m_data; }

private:
    bool readExactly(uint8_t* buffer, size_t count);

    Source m_source;
    uint32_t m_address = 0;
    std::vector<uint8_t> m_data;
};

} // namespace ntif
