// The RIFF reader over any bytes: a WAVE file's load (form, fmt, data in pieces), and a walk of
// every chunk at every depth. The reader must never read outside the buffer (ASan checks).
#include "platform/wave/Riff.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace platform::wave;

namespace {

void walk(RiffReader& reader, const RiffReader::Chunk* parent, int depth)
{
    RiffReader::Chunk chunk;
    for (int i = 0; i < 64 && reader.descend(chunk, parent, RiffReader::Find::Next); ++i) {
        if (chunk.form && depth < 8)
            walk(reader, &chunk, depth + 1);
        reader.ascend(chunk);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto reader = RiffReader::overMemory({data, size});
    RiffReader::Chunk wave, fmt, chunk;
    if (reader.descend(wave, nullptr, RiffReader::Find::Riff, kWaveForm)) {
        if (reader.descend(fmt, &wave, RiffReader::Find::Chunk, kFmtId)) {
            (void)readWaveFormat(reader, fmt);
            reader.ascend(fmt);
        }
        if (reader.descend(chunk, &wave, RiffReader::Find::Chunk, kDataId)) {
            std::vector<uint8_t> piece(8192);
            for (uint32_t left = chunk.size; left > 0;) {
                const size_t want = left < piece.size() ? left : piece.size();
                const size_t got = reader.read(piece.data(), want);
                if (got != want)
                    break;
                left -= static_cast<uint32_t>(got);
            }
        }
    }
    reader.seek(0);
    walk(reader, nullptr, 0);
    return 0;
}
