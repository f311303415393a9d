/*
 * Builds small RIFF images in memory and loads them back, to pin down which files RiffReader and
 * readWaveFormat accept and at which step the others fail. chunk(), fmtBody() and riff() assemble
 * the bytes, load() walks them as form, format and data, and the tests compare its failure text,
 * format and piece sizes. The last test does the same with a header from waveFileHeader.
 */
#include "platform/wave/Riff.h"

#include "platform/base/ByteWriter.h"

#include <gtest/gtest.h>

using namespace platform::wave;

namespace {

// The size field counts the body without its pad byte: a 3-byte body says 3 but takes 8 + 3 + 1 =
// 12 bytes.
void chunk(platform::base::ByteWriter& out, uint32_t id, const std::vector<uint8_t>& body)
{
    out.u32(id).u32(static_cast<uint32_t>(body.size()));
    for (uint8_t b : body)
        out.u8(b);
    if (body.size() & 1)
        out.u8(0);
}

// The defaults give a valid 8-bit mono format. With bits = 4 the block alignment becomes 4 / 8 =
// 0, and size = 14 cuts off the bits field.
std::vector<uint8_t> fmtBody(uint16_t bits = 8, size_t size = 16)
{
    platform::base::ByteWriter f;
    f.u16(1).u16(1).u32(11025).u32(11025 * bits / 8).u16(bits / 8).u16(bits);
    auto body = f.take();
    body.resize(size);
    return body;
}

std::vector<uint8_t> riff(uint32_t form, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& chunks)
{
    platform::base::ByteWriter inner;
    inner.u32(form);
    for (auto& [id, body] : chunks)
        chunk(inner, id, body);
    auto body = inner.take();
    platform::base::ByteWriter out;
    out.u32(kRiffId).u32(static_cast<uint32_t>(body.size()));
    for (uint8_t b : body)
        out.u8(b);
    return out.take();
}

// The load of a WAVE file as the programs do it: the format, then the data in pieces of 8192.
struct Loaded {
    // Null means loaded; the comma returns in load() set this and hand back the rest as far as it
    // got.
    const char* failure = nullptr;
    WaveFormat format;
    std::vector<size_t> pieces;
};

Loaded load(std::span<const uint8_t> bytes)
{
    Loaded loaded;
    auto reader = RiffReader::overMemory(bytes);
    RiffReader::Chunk wave, fmt, data;
    if (!reader.descend(wave, nullptr, RiffReader::Find::Riff, kWaveForm))
        return loaded.failure = "Not a RIFF or WAVE file", loaded;
    if (!reader.descend(fmt, &wave, RiffReader::Find::Chunk, kFmtId))
        return loaded.failure = "No fmt chunk in file", loaded;
    auto format = readWaveFormat(reader, fmt);
    if (!format.ok())
        return loaded.failure = "Failed to read fmt chunk", loaded;
    // Leaves the fmt chunk, so the search for data goes on from the chunk after it.
    reader.ascend(fmt);
    if (!reader.descend(data, &wave, RiffReader::Find::Chunk, kDataId))
        return loaded.failure = "No data chunk in file", loaded;
    loaded.format = format.value();
    std::vector<uint8_t> piece(8192);
    for (uint32_t left = data.size; left > 0;) {
        const size_t want = std::min<size_t>(left, piece.size());
        if (reader.read(piece.data(), want) != want)
            return loaded.failure = "Failed to read data chunk", loaded;
        loaded.pieces.push_back(want);
        left -= static_cast<uint32_t>(want);
    }
    return loaded;
}

} // namespace

TEST(RiffTest, LoadsAndRefusesAsTheProgramsNeed)
{
    const std::vector<uint8_t> audio(20000, 0x80);
    // LIST and fact are there to be skipped, and fact's odd 3 bytes also need the pad byte stepped
    // over to find data.
    auto good = riff(kWaveForm, {{fourcc('L', 'I', 'S', 'T'), {'I', 'N', 'F', 'O'}}, {kFmtId, fmtBody()},
                                 {fourcc('f', 'a', 'c', 't'), {1, 2, 3}}, {kDataId, audio}});
    Loaded l = load(good);
    ASSERT_EQ(l.failure, nullptr);
    EXPECT_EQ(l.format.samplesPerSec, 11025u);
    EXPECT_EQ(l.pieces, (std::vector<size_t>{8192, 8192, 3616}));

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* failure;
    } cases[] = {
        {"another form", riff(fourcc('A', 'V', 'I', ' '), {{kFmtId, fmtBody()}, {kDataId, audio}}),
         "Not a RIFF or WAVE file"},
        {"no fmt", riff(kWaveForm, {{kDataId, audio}}), "No fmt chunk in file"},
        {"short fmt", riff(kWaveForm, {{kFmtId, fmtBody(8, 14)}, {kDataId, audio}}), "Failed to read fmt chunk"},
        {"4-bit samples", riff(kWaveForm, {{kFmtId, fmtBody(4)}, {kDataId, audio}}), "Failed to read fmt chunk"},
        {"no data", riff(kWaveForm, {{kFmtId, fmtBody()}}), "No data chunk in file"},
        {"empty", {}, "Not a RIFF or WAVE file"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(load(c.bytes).failure, c.failure) << c.what;

    // A size that does not fit its container is never followed: truncating the file or
    // inflating the data chunk's size finds no data chunk, and inflating RIFF's finds no file.
    auto truncated = good;
    truncated.resize(truncated.size() - 100);
    EXPECT_STREQ(load(truncated).failure, "Not a RIFF or WAVE file");
    auto inflated = good;
    // The size field is the 4 bytes before the body, which is even and so has no pad byte after
    // it. Setting its third byte turns 20000 (0x4E20) into 0x7F4E20, far beyond the RIFF chunk.
    const size_t dataSizeAt = inflated.size() - audio.size() - 4;
    inflated[dataSizeAt + 2] = 0x7F;
    EXPECT_STREQ(load(inflated).failure, "No data chunk in file");
}

TEST(RiffTest, WriterAndReaderAgree)
{
    const WaveFormat format = pcmFormat(8000, 16);
    auto header = waveFileHeader(format, 6);
    // 12 bytes of RIFF header and form, 24 of fmt chunk and 8 of data header; the 6 bytes appended
    // must match the count given, or the sizes would not fit.
    ASSERT_EQ(header.size(), 44u);
    for (uint8_t b : {1, 2, 3, 4, 5, 6})
        header.push_back(b);
    Loaded l = load(header);
    ASSERT_EQ(l.failure, nullptr);
    EXPECT_EQ(l.format, format);
    EXPECT_EQ(l.pieces, (std::vector<size_t>{6}));
}
