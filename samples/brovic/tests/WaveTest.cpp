// The wave classes over the in-memory wave devices: loading RIFF WAVE files, samples, create,
// playing (and a self-deleting wave's end), recording, and the archive form.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/ByteWriter.h"
#include "platform/debugout/CapturedOutput.h"
#include "platform/wave/FakeWave.h"
#include "platform/wave/Riff.h"
#include "samples/brovic/wave/CWave.h"
#include "samples/brovic/wave/CWavePlayer.h"
#include "samples/brovic/wave/CWaveRecorder.h"
#include "samples/brovic/wave/WaveTrace.h"
#include "samples/brovic/tests/WaveTestOwner.h"

namespace brovic {
namespace {

namespace wave = platform::wave;
using Bytes = std::vector<uint8_t>;

// A mono PCM fmt body. The fields take 16 bytes; a smaller size cuts them off, so 14 loses the
// bits field, and a larger one adds 0xEE bytes that would show up in the format if a loader read
// too far. At 22050 Hz and 16 bits the byte rate is 22050 * 16 / 8 = 44100. For 4 bits the block
// alignment would come out as 0, so 1 is written instead.
Bytes fmtBody(uint16_t bits = 8, size_t size = 16, uint32_t rate = 11025)
{
    platform::base::ByteWriter f;
    f.u16(wave::kFormatPcm).u16(1).u32(rate).u32(rate * bits / 8).u16(bits / 8 ? bits / 8 : 1).u16(bits);
    Bytes body = f.take();
    body.resize(size, 0xEE);
    return body;
}

// Wraps the chunks in a RIFF header whose size covers the form id and everything after it. A chunk
// of odd length gets a padding byte that the chunk's own size leaves out: a 3-byte body is written
// as size 3, three bytes and a zero, and the outer size counts all 12.
Bytes riff(uint32_t form, const std::vector<std::pair<uint32_t, Bytes>>& chunks)
{
    platform::base::ByteWriter inner;
    inner.u32(form);
    for (const auto& [id, body] : chunks) {
        inner.u32(id).u32(static_cast<uint32_t>(body.size())).bytes(body.data(), body.size());
        if (body.size() & 1)
            inner.u8(0);
    }
    Bytes body = inner.take();
    platform::base::ByteWriter out;
    out.u32(wave::kRiffId).u32(static_cast<uint32_t>(body.size())).bytes(body.data(), body.size());
    return out.take();
}

// Each byte is 7 more than the one before, modulo 256, so the pattern repeats after 256 bytes and
// a lost or repeated byte shows in a comparison.
Bytes ramp(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

// Block lengths in bytes, in list order, so that one comparison checks how a load or a recording
// was split up.
std::vector<uint32_t> blockSizes(const CWave& w)
{
    std::vector<uint32_t> sizes;
    for (const auto& block : w.blocks())
        sizes.push_back(block->size());
    return sizes;
}

// Runs each test on the in-memory devices, chosen through the environment. The tests play on
// devices 0 and 1 and record on device 0, so the configuration has to provide those.
class WaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QLPC_WAVE", "fake", 1);
        wave::fake::configure({2, 1});
    }
    void TearDown() override
    {
        // The environment outlives the test, so what SetUp changed is put back for later tests in
        // the same process.
        wave::fake::configure({1, 1});
        ::unsetenv("QLPC_WAVE");
    }

    bool load(CWave& w, const Bytes& bytes)
    {
        // The reader lives for this one call; the loaded blocks hold copies of their bytes and
        // need neither it nor the input afterwards.
        auto reader = wave::RiffReader::overMemory(bytes);
        return w.loadFromStream(reader);
    }

    // As a member of the fixture it outlives the waves a test body declares, whose destructors
    // still use their owner.
    testing::WaveTestOwner owner;
};

TEST_F(WaveTest, LoadsWaveFilesAndRefusesWhatIsNotOne)
{
    // Long enough for two full pieces of 8192 bytes and a rest of 3616.
    const Bytes audio = ramp(20000);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* trace; // null: loads
        std::vector<uint32_t> blocks;
    } cases[] = {
        {"plain", riff(wave::kWaveForm, {{wave::kFmtId, fmtBody()}, {wave::kDataId, audio}}), nullptr,
         {8192, 8192, 3616}},
        {"not RIFF", Bytes(64, 'x'), "Not a RIFF or WAVE file", {}},
        {"another form", riff(wave::fourcc('A', 'V', 'I', ' '), {{wave::kFmtId, fmtBody()}, {wave::kDataId, audio}}),
         "Not a RIFF or WAVE file", {}},
        {"no fmt", riff(wave::kWaveForm, {{wave::kDataId, audio}}), "No fmt chunk in file", {}},
        {"14-byte fmt", riff(wave::kWaveForm, {{wave::kFmtId, fmtBody(8, 14)}, {wave::kDataId, audio}}),
         "Failed to read fmt chunk", {}},
        {"4 bits", riff(wave::kWaveForm, {{wave::kFmtId, fmtBody(4)}, {wave::kDataId, audio}}),
         "Invalid sample size: 4", {}},
        {"no data", riff(wave::kWaveForm, {{wave::kFmtId, fmtBody()}}), "No data chunk in file", {}},
        {"18-byte fmt", riff(wave::kWaveForm, {{wave::kFmtId, fmtBody(16, 18)}, {wave::kDataId, ramp(100)}}), nullptr,
         {100}},
        {"40-byte fmt", riff(wave::kWaveForm, {{wave::kFmtId, fmtBody(16, 40)}, {wave::kDataId, ramp(10)}}), nullptr,
         {10}},
        {"empty data", riff(wave::kWaveForm, {{wave::kFmtId, fmtBody()}, {wave::kDataId, {}}}), nullptr, {}},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a message from one cannot satisfy the next. A load that
        // succeeds must trace nothing.
        platform::debugout::CapturedOutput trace;
        CWave w(owner.owner());
        w.create(10); // a load starts from an empty list
        EXPECT_EQ(load(w, c.bytes), c.trace == nullptr) << c.what;
        EXPECT_EQ(trace.joined(), c.trace ? c.trace : "") << c.what;
        // The refused cases expect an empty list although create put a block there: loading clears
        // the list before its first check.
        EXPECT_EQ(blockSizes(w), c.blocks) << c.what;
    }

    // The format is the fmt chunk's first 16 bytes, whatever follows them; samples by its size.
    CWave w(owner.owner());
    // Equality with a plain PCM format shows that none of the 24 filler bytes reached it. The 10
    // data bytes are 5 samples of 2 bytes.
    ASSERT_TRUE(load(w, riff(wave::kWaveForm, {{wave::kFmtId, fmtBody(16, 40, 22050)}, {wave::kDataId, ramp(10)}})));
    EXPECT_EQ(w.format(), wave::pcmFormat(22050, 16));
    EXPECT_EQ(w.numSamples(), 5u);
    // Loading again into the same wave replaces format and blocks, so the count is now by single
    // bytes.
    ASSERT_TRUE(load(w, riff(wave::kWaveForm, {{wave::kFmtId, fmtBody()}, {wave::kDataId, audio}})));
    EXPECT_EQ(w.numSamples(), 20000u);
    // The second block has to carry on at the byte where the first one ended.
    EXPECT_EQ(w.blocks().at(1).data()[0], audio[8192]);
}

TEST_F(WaveTest, AShortReadOfTheDataKeepsTheBlocksReadSoFar)
{
    // The file shrinks under the reader after it was opened: the data chunk's read comes short.
    const Bytes file = riff(wave::kWaveForm, {{wave::kFmtId, fmtBody()}, {wave::kDataId, ramp(20000)}});
    const std::string path = ::testing::TempDir() + "/short.wav";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    // Opened while the file is whole, so the reader starts from a file that matches its chunk
    // sizes.
    auto reader = wave::RiffReader::overDescriptor(fd);
    ASSERT_TRUE(reader.ok());
    // The headers take 44 bytes, so 15000 of the 20000 data bytes remain: the first piece of 8192
    // is complete, and the second finds 6808.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(file.size() - 5000)), 0);

    platform::debugout::CapturedOutput trace;
    CWave w(owner.owner());
    EXPECT_FALSE(w.loadFromStream(reader.value()));
    EXPECT_EQ(trace.joined(), "Failed to read data chunk");
    // The piece that came short is dropped entirely, not kept as a smaller block.
    EXPECT_EQ(blockSizes(w), (std::vector<uint32_t>{8192}));
    ::close(fd);
    std::filesystem::remove(path);
}

TEST_F(WaveTest, LoadingAFileAsksForItAndShowsWhyItFailed)
{
    // Answers at once and keeps the texts, so the test can check which boxes came up and in what
    // order.
    struct Boxes final : platform::ui::MessageService {
        int show(platform::ui::Owner, const std::string& text, const std::string&, platform::ui::Icon,
                 platform::ui::Buttons) override
        {
            texts.push_back(text);
            return platform::ui::Answer::Ok;
        }
        std::vector<std::string> texts;
    } boxes;
    // Plays the user in the file dialog: answer is the path chosen, and no value means the dialog
    // was cancelled. The requests are kept to check what was asked and how often.
    struct Files final : platform::ui::FileDialogService {
        std::optional<std::string> open(platform::ui::Owner, const platform::ui::FileRequest& request) override
        {
            requests.push_back(request);
            return answer;
        }
        std::optional<std::string> save(platform::ui::Owner, const platform::ui::FileRequest&) override
        {
            return std::nullopt;
        }
        std::optional<std::string> answer;
        std::vector<platform::ui::FileRequest> requests;
    } files;
    const WaveUi ui{&boxes, &files, nullptr};

    const std::string good = ::testing::TempDir() + "/good.wav";
    const std::string bad = ::testing::TempDir() + "/bad.wav";
    const Bytes file = riff(wave::kWaveForm, {{wave::kFmtId, fmtBody()}, {wave::kDataId, ramp(300)}});
    for (const auto& [path, bytes] : {std::pair{good, file}, std::pair{bad, Bytes(10, 'x')}}) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    CWave w(owner.owner());
    files.answer = std::nullopt; // cancelled
    EXPECT_FALSE(w.load("", ui));
    // The empty path is what brings up the dialog.
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].filter, "Wave files (*.WAV)|*.WAV|All files (*.*)|*.*||");
    EXPECT_TRUE(files.requests[0].mustExist);
    // Cancelling makes the load fail, but silently.
    EXPECT_TRUE(boxes.texts.empty());

    files.answer = good;
    EXPECT_TRUE(w.load("", ui));
    EXPECT_EQ(w.numSamples(), 300u);
    // This path cannot be opened at all, while the next file opens and then turns out not to be
    // RIFF; the two failures have different texts.
    EXPECT_FALSE(w.load(::testing::TempDir() + "/missing.wav", ui));
    EXPECT_FALSE(w.load(bad, ui));
    // Exactly two boxes, so the good load showed none.
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Failed to open file", "Failed to load file"}));
    EXPECT_EQ(files.requests.size(), 2u); // a path given asks nothing
    std::filesystem::remove(good);
    std::filesystem::remove(bad);
}

TEST_F(WaveTest, SamplesAndCreate)
{
    CWave w(owner.owner());
    // Three bytes of 8-bit sound, which is unsigned with silence at 0x80. Samples come back on the
    // 16-bit scale: 0xFF gives (255 - 128) * 256 = 32512 and 0x00 gives -128 * 256 = -32768.
    ASSERT_TRUE(load(w, riff(wave::kWaveForm, {{wave::kFmtId, fmtBody()}, {wave::kDataId, {0x80, 0xFF, 0x00}}})));
    EXPECT_EQ(w.sample(0), 0);
    EXPECT_EQ(w.sample(1), 32512);
    EXPECT_EQ(w.sample(2), -32768);
    // A position past the end reads as silence.
    EXPECT_EQ(w.sample(3), 0);
    // 16-bit samples are signed and little-endian: 34 12 is 0x1234, and 00 80 is the lowest value.
    ASSERT_TRUE(load(w, riff(wave::kWaveForm, {{wave::kFmtId, fmtBody(16)}, {wave::kDataId, {0x34, 0x12, 0x00, 0x80}}})));
    EXPECT_EQ(w.sample(0), 0x1234);
    EXPECT_EQ(w.sample(1), -32768);

    w.setFormat(wave::pcmFormat(22050, 16));
    // create takes rate and sample size from the format set before: 1000 samples of 2 bytes make
    // one block of 2000 bytes.
    ASSERT_TRUE(w.create(1000));
    EXPECT_EQ(w.format().blockAlign, 2);
    EXPECT_EQ(w.format().avgBytesPerSec, 44100u);
    EXPECT_EQ(blockSizes(w), (std::vector<uint32_t>{2000}));
    EXPECT_EQ(w.numSamples(), 1000u);
    // No samples is a valid request: it succeeds and drops the block from the call before.
    ASSERT_TRUE(w.create(0));
    EXPECT_TRUE(w.blocks().empty());

    // Each entry breaks a single rule, the rate in the first and the sample size in the second, so
    // the trace shows which check refused it.
    struct Refused {
        uint32_t rate;
        uint16_t bits;
        const char* trace;
    } refused[] = {{8000, 8, "Invalid sample rate: 8000"}, {11025, 12, "Invalid sample size: 12"}};
    for (const Refused& r : refused) {
        platform::debugout::CapturedOutput trace;
        w.setFormat(wave::pcmFormat(r.rate, r.bits));
        EXPECT_FALSE(w.create(10));
        EXPECT_EQ(trace.joined(), r.trace);
    }
    // A code without a text of its own falls back to the general one.
    EXPECT_STREQ(waveErrorText(wave::kStillPlaying), "Unknown error");
    EXPECT_STREQ(waveErrorText(wave::kBadFormat), "No wave device supports format");
}

TEST_F(WaveTest, PlaysEveryBlockInOrderAndTheSelfDeletingWaveGoesAfterItsLastBlock)
{
    const Bytes audio = ramp(20000);
    // Nobody deletes this wave here: it frees itself, and the pointer is good only until the
    // posted work has run.
    auto* w = new CWave(owner.owner(), true);
    ASSERT_TRUE(load(*w, riff(wave::kWaveForm, {{wave::kFmtId, fmtBody()}, {wave::kDataId, audio}})));
    // Held before play starts, so no block can finish before the counts below are taken.
    wave::fake::hold(1, true);
    ASSERT_TRUE(w->play(std::make_unique<CWavePlayer>(owner.owner(), 1)));
    EXPECT_EQ(w->blocksInPlay(), 3);
    EXPECT_EQ(w->references(), 1); // the player's
    wave::fake::hold(1, false);

    // The last block's message closes the player and drops the wave's last reference; the wave
    // goes once that message has returned, not inside it.
    // Only the windows' messages run here, not the posted work, so the wave is still there.
    for (int i = 0; i < 500 && w->blocksInPlay() > 0; ++i)
        owner.dispatchReady(20);
    // The loop gives up after 500 waits of up to 20 ms, about 10 seconds, so a missing message
    // fails here instead of hanging the test.
    ASSERT_EQ(w->blocksInPlay(), 0);
    EXPECT_EQ(owner.owner().liveWaves(), 1u);
    EXPECT_GT(owner.posted(), 0u);
    // Still allowed, because the deletion is waiting among the posted work; after runPosted the
    // pointer must not be used.
    EXPECT_FALSE(w->player()->isOpen());
    owner.runPosted();
    EXPECT_EQ(owner.owner().liveWaves(), 0u);
    // The device got the same bytes in the same order, which proves the sequence of the three
    // blocks.
    EXPECT_EQ(wave::fake::takePlayed(1), audio);
}

TEST_F(WaveTest, PlayingTellsTheTargetAndAWaveWithoutBlocksIsNotPlayed)
{
    struct Target final : CWaveNotify {
        void endPlayback(CWave&) override { ++ended; }
        int ended = 0;
    } target;
    CWave w(owner.owner());
    EXPECT_FALSE(w.play(nullptr, &target)); // no blocks
    ASSERT_TRUE(w.create(500));
    // Without a player the wave makes one of its own for the mapper.
    ASSERT_TRUE(w.play(nullptr, &target)); // the wave mapper: device 0
    ASSERT_TRUE(owner.pumpUntil([&] { return target.ended == 1; }));
    // A new wave is 8-bit, so 500 samples are 500 bytes.
    EXPECT_EQ(wave::fake::takePlayed(0).size(), 500u);

    // A self-deleting wave whose play fails goes at once.
    auto* empty = new CWave(owner.owner(), true);
    // The reference play holds for itself is the last one when playing fails, and no device
    // message is running, so the wave is deleted before play returns. That is why nothing is
    // pumped before the next check.
    EXPECT_FALSE(empty->play());
    EXPECT_EQ(owner.owner().liveWaves(), 0u);

    // Stopping returns the queued blocks; a wave deleted while it plays stops first.
    wave::fake::hold(0, true);
    // Reuses the player left from the first play; the hold keeps the block queued until stop.
    ASSERT_TRUE(w.play(nullptr, &target));
    w.stop();
    // The returned blocks are reported by window messages, so the count falls only while the owner
    // is pumped.
    ASSERT_TRUE(owner.pumpUntil([&] { return w.blocksInPlay() == 0; }));
    EXPECT_EQ(target.ended, 1); // stop forgot the target
    auto* playing = new CWave(owner.owner(), true);
    ASSERT_TRUE(playing->create(100));
    ASSERT_TRUE(playing->play());
    // Deletes the wave with its block still held by the device; the destructor has to stop
    // playback and take the wave off the owner's list by itself.
    delete playing;
    EXPECT_EQ(owner.owner().liveWaves(), 0u);
    wave::fake::hold(0, false);
}

TEST_F(WaveTest, RecordsBlockByBlockUntilStopped)
{
    struct Target final : CWaveNotify {
        void newData(CWave&, CWaveBlock& block) override { samples.push_back(block.samples()); }
        std::vector<uint32_t> samples;
    } target;
    CWave w(owner.owner());
    w.setFormat(wave::pcmFormat(11025, 16));
    // 2500 bytes are 1250 samples of 16 bits: two full buffers of 1000 bytes and a third with 500.
    wave::fake::feed(0, ramp(2500));
    ASSERT_TRUE(w.record(std::make_unique<CWaveRecorder>(owner.owner(), 0), 1000, &target));
    // Waiting for two blocks alone is not enough: the device must also have taken in the rest, or
    // close would find less than 500 bytes in the third buffer.
    ASSERT_TRUE(owner.pumpUntil([&] { return target.samples.size() == 2 && wave::fake::unrecorded(0) == 0; }));
    w.recorder()->close(); // what the third buffer holds still comes to the wave
    EXPECT_EQ(target.samples, (std::vector<uint32_t>{500, 500, 250}));
    // The last block holds the 500 bytes recorded, not its buffer's 1000.
    EXPECT_EQ(blockSizes(w), (std::vector<uint32_t>{1000, 1000, 500}));
    // The third block starts at byte 2000 of the input, whose value is 2000 * 7 mod 256 = 176.
    EXPECT_EQ(w.blocks().at(2).data()[0], ramp(2500)[2000]);

    // Recording into an open recorder needs a format it takes.
    w.recorder()->reset();
    platform::debugout::CapturedOutput trace;
    CWave odd(owner.owner());
    odd.setFormat(wave::WaveFormat{wave::kFormatPcm, 1, 12345, 12345, 1, 8});
    // Opens the device with this wave's 11025 Hz, 16-bit format, which the next call then
    // conflicts with.
    ASSERT_TRUE(w.recorder()->record(w, 100));
    EXPECT_FALSE(w.recorder()->record(odd, 100));
    // The capture covers both calls, so the accepted one must have traced nothing.
    EXPECT_EQ(trace.joined(), "Input device is already open and doesn't support format");
}

TEST_F(WaveTest, TheArchiveFormRoundTrips)
{
    CWave w(owner.owner());
    // 9000 bytes load as blocks of 8192 and 808.
    ASSERT_TRUE(load(w, riff(wave::kWaveForm, {{wave::kFmtId, fmtBody(16)}, {wave::kDataId, ramp(9000)}})));
    w.blocks().append(std::make_unique<CWaveBlock>()); // an empty block writes no data
    platform::base::ByteWriter out;
    w.serialize(out);
    const Bytes bytes = out.take();
    // Schema, 16 format bytes and the block count, then 8 bytes ahead of each block's data; the
    // empty block is those 8 bytes alone.
    ASSERT_EQ(bytes.size(), 4 + 16 + 4 + (8 + 8192) + (8 + 808) + 8);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0, 0, 0, 0})); // schema 0

    CWave back(owner.owner());
    platform::base::ByteReader in(bytes);
    ASSERT_TRUE(back.deserialize(in));
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(back.format(), w.format());
    EXPECT_EQ(blockSizes(back), (std::vector<uint32_t>{8192, 808, 0}));
    // 4096 + 404 + 0 samples, as the sample counts are restored along with the bytes.
    EXPECT_EQ(back.numSamples(), 4500u);
    EXPECT_EQ(Bytes(back.blocks().at(1).data(), back.blocks().at(1).data() + 808),
              Bytes(w.blocks().at(1).data(), w.blocks().at(1).data() + 808));

    // Damaged copies of the good archive. The cut removes the empty block's 8 bytes and the last
    // data byte before them. The count is at offset 20, after schema and format, and 3 becomes
    // 0x7F0000FF with no block following.
    struct Bad {
        const char* what;
        Bytes bytes;
    } bad[] = {
        {"cut", Bytes(bytes.begin(), bytes.end() - 9)},
        {"schema 1", [&] { Bytes b = bytes; b[0] = 1; return b; }()},
        {"count past the bytes", [&] { Bytes b(bytes.begin(), bytes.begin() + 24); b[20] = 0xFF; b[23] = 0x7F; return b; }()},
    };
    for (const Bad& b : bad) {
        CWave r(owner.owner());
        platform::base::ByteReader badIn(b.bytes);
        EXPECT_FALSE(r.deserialize(badIn)) << b.what;
    }
}

} // namespace
} // namespace brovic
