#pragma once

// A piece of a sound: its bytes, their size and the number of samples they hold; and the list of
// pieces in playing order, which owns them.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

namespace brovic {

class CWaveBlock {
public:
    static constexpr const char* kClassName = "CWaveBlock";

    // Empty: no data.
    CWaveBlock() = default;
    // A data area of `size` bytes (check hasData(): the memory may not be had) and 0 samples.
    explicit CWaveBlock(uint32_t size);
    // Over existing data, which the block then owns (neither data nor size may be empty).
    CWaveBlock(std::unique_ptr<uint8_t[]> data, uint32_t size, uint32_t samples);

    bool hasData() const { return m_data != nullptr; }
    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    uint32_t size() const { return m_size; }
    uint32_t samples() const { return m_samples; }
    void setSamples(uint32_t samples) { m_samples = samples; }

    // The archive form: u32 samples, u32 bytes, then the bytes when there are any.
    void serialize(platform::base::ByteWriter& out) const;
    // False (the block left empty) when the record does not fit the bytes left.
    bool deserialize(platform::base::ByteReader& in);

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_size = 0;
    uint32_t m_samples = 0;
};

class CWaveBlockList {
public:
    static constexpr const char* kClassName = "CWaveBlockList";

    bool empty() const { return m_blocks.empty(); }
    size_t size() const { return m_blocks.size(); }
    CWaveBlock& at(size_t index) { return *m_blocks[index]; }
    const CWaveBlock& at(size_t index) const { return *m_blocks[index]; }
    CWaveBlock& append(std::unique_ptr<CWaveBlock> block);
    // Deletes every block.
    void removeAll() { m_blocks.clear(); }

    auto begin() const { return m_blocks.begin(); }
    auto end() const { return m_blocks.end(); }

    // u32 count, then each block's form.
    void serialize(platform::base::ByteWriter& out) const;
    // False when a count or a block does not fit the bytes left (the blocks read so far stay).
    bool deserialize(platform::base::ByteReader& in);

private:
    std::vector<std::unique_ptr<CWaveBlock>> m_blocks;
};

} // namespace brovic
