/*
 * Plays 1600 bytes through the wave output of a machine without a sound card and checks that the
 * file left behind holds the same format and the same bytes. The audio goes out as two prepared
 * blocks, and a callback counts their completions for the waiting test thread. Only after the
 * device is closed and destroyed is the file opened and walked chunk by chunk.
 */
#include "platform/wave/Riff.h"
#include "platform/wave/Wave.h"
#include "platform/wave/WaveSink.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "tests/support/TempRoots.h"

using namespace platform::wave;

namespace {

// Names beginning with a dot are passed over, which covers the "." and ".." entries; a folder that
// can't be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(folder + "/" + e->d_name);
        ::closedir(dir);
    }
    return names;
}

} // namespace

TEST(SinkTest, WithoutACardTheSinkWritesWhatWasPlayedBitExact)
{
    tests::support::TempRoots roots;
    // The real device choice: a machine without a sound card gets the sink as out 0.
    ::unsetenv("QLPC_WAVE");
    rescanDevices();
    DeviceCaps caps;
    ASSERT_EQ(outCaps(0, caps), kNoError);
    if (caps.name != "Wave File Sink")
        GTEST_SKIP() << "this machine has a sound card: " << caps.name;

    // The callback holds these by reference, so they are declared before the device and outlive
    // it.
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    Notify n;
    n.function = [&](Message message, WaveHeader*) {
        std::lock_guard g(m);
        done += message == Message::OutDone;
        cv.notify_all();
    };
    const WaveFormat format = pcmFormat(8000, 16);
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(openOut(out, kWaveMapper, format, n), kNoError);
    std::vector<uint8_t> audio(1601);
    // The pattern repeats every 256 bytes, and 800 isn't a multiple of that: byte 0 is 0 while
    // byte 800 is 5600 mod 256 = 224, so swapped blocks would not compare equal.
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<uint8_t>(i * 7);
    audio.resize(1600); // 100 ms
    WaveHeader a{audio.data(), 800}, b{audio.data() + 800, 800};
    ASSERT_EQ(out->prepare(a), kNoError);
    ASSERT_EQ(out->prepare(b), kNoError);
    ASSERT_EQ(out->write(a), kNoError);
    ASSERT_EQ(out->write(b), kNoError);
    {
        std::unique_lock g(m);
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(10), [&] { return done == 2; }));
    }
    ASSERT_EQ(out->close(), kNoError);
    out.reset();

    const auto files = filesIn(sinkFolder());
    ASSERT_EQ(files.size(), 1u);
    const int fd = ::open(files[0].c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto reader = RiffReader::overDescriptor(fd);
    ASSERT_TRUE(reader.ok());
    RiffReader::Chunk wave, fmt, data;
    ASSERT_TRUE(reader->descend(wave, nullptr, RiffReader::Find::Riff, kWaveForm));
    ASSERT_TRUE(reader->descend(fmt, &wave, RiffReader::Find::Chunk, kFmtId));
    auto read = readWaveFormat(*reader, fmt);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), format);
    // Leaves the format chunk so that the search for the data chunk goes on among its siblings
    // inside the wave form.
    reader->ascend(fmt);
    ASSERT_TRUE(reader->descend(data, &wave, RiffReader::Find::Chunk, kDataId));
    std::vector<uint8_t> back(data.size);
    ASSERT_EQ(reader->read(back.data(), back.size()), back.size());
    EXPECT_EQ(back, audio);
    ::close(fd);
    rescanDevices();
}
