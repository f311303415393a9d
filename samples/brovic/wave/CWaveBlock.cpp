/*
 * Writes and reads the archive form of a sound's blocks. The list puts down a count and lets each
 * block add its own record, and reading follows the same order; both check a count against the
 * bytes left before taking memory for it.
 */
#include "samples/brovic/wave/CWaveBlock.h"

#include <new>

namespace brovic {

namespace {
// The smallest archive form of a block: its two counts.
constexpr size_t kBlockHeaderBytes = 8;
} // namespace

// A size of 0 still takes one byte, so hasData() is false only when the memory could not be had.
// In that case the size drops to 0 too.
CWaveBlock::CWaveBlock(uint32_t size) : m_data(new (std::nothrow) uint8_t[size == 0 ? 1 : size]), m_size(size)
{
    if (!m_data)
        m_size = 0;
}

// The counts test m_data, not the moved-from parameter; this relies on m_data being declared
// before them. Null data gives a block of 0 bytes and 0 samples.
CWaveBlock::CWaveBlock(std::unique_ptr<uint8_t[]> data, uint32_t size, uint32_t samples)
    : m_data(std::move(data)), m_size(m_data ? size : 0), m_samples(m_data ? samples : 0)
{
}

void CWaveBlock::serialize(platform::base::ByteWriter& out) const
{
    out.u32(m_samples).u32(m_size);
    if (m_size != 0)
        out.bytes(m_data.get(), m_size);
}

bool CWaveBlock::deserialize(platform::base::ByteReader& in)
{
    m_data.reset();
    m_size = m_samples = 0;
    const uint32_t samples = in.u32();
    const uint32_t size = in.u32();
    if (!in.ok() || size > in.remaining())
        return false;
    if (size != 0) {
        m_data.reset(new (std::nothrow) uint8_t[size]);
        if (!m_data || !in.readInto(m_data.get(), size)) {
            m_data.reset();
            return false;
        }
    }
    // Set only once the bytes are in, so a failed read leaves both counts at 0.
    m_size = size;
    m_samples = samples;
    return true;
}

CWaveBlock& CWaveBlockList::append(std::unique_ptr<CWaveBlock> block)
{
    m_blocks.push_back(std::move(block));
    return *m_blocks.back();
}

void CWaveBlockList::serialize(platform::base::ByteWriter& out) const
{
    out.u32(static_cast<uint32_t>(m_blocks.size()));
    for (const auto& block : m_blocks)
        block->serialize(out);
}

bool CWaveBlockList::deserialize(platform::base::ByteReader& in)
{
    removeAll();
    const uint32_t count = in.u32();
    // Every block takes at least its two counts: a count beyond that cannot be in the bytes left.
    if (!in.ok() || count > in.remaining() / kBlockHeaderBytes)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto block = std::make_unique<CWaveBlock>();
        if (!block->deserialize(in))
            return false;
        append(std::move(block));
    }
    return true;
}

} // namespace brovic
