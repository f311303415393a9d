/*
 * Drives wave devices end to end against the in-memory fake, which puts timing under the test's
 * control: hold() keeps blocks queued, feed() supplies what is recorded and takePlayed() returns
 * what was played. The FakeDevices fixture selects the fake before a test and drops the device
 * list after it. Buffers go through open, prepare, write or addBuffer, and close, in that order,
 * while a Recorder collects the messages from the wave system's thread under its lock for the
 * test's thread to count or wait on.
 */
#include "platform/wave/FakeWave.h"
#include "platform/wave/Wave.h"
#include "platform/wave/WaveNotifier.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform::wave;

namespace {

// Messages a device sent, in order, with the thread each ran on.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<Message, WaveHeader*>> messages;
    std::vector<std::thread::id> threads;

    Notify notify()
    {
        Notify n;
        // Captures this, so the Recorder has to stay in place until the device is closed.
        n.function = [this](Message m, WaveHeader* h) {
            std::lock_guard guard(lock);
            messages.emplace_back(m, h);
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
        };
        return n;
    }
    size_t count(Message m)
    {
        std::lock_guard guard(lock);
        size_t n = 0;
        for (auto& [message, header] : messages)
            n += message == m;
        return n;
    }
    bool waitFor(Message m, size_t n)
    {
        std::unique_lock guard(lock);
        // The predicate runs with the lock held, so it counts by itself; count() would lock the
        // same non-recursive mutex again. The total includes messages from before the call, and a
        // timeout returns false.
        return changed.wait_for(guard, std::chrono::seconds(10), [&] {
            size_t c = 0;
            for (auto& [message, header] : messages)
                c += message == m;
            return c >= n;
        });
    }
};

class FakeDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QLPC_WAVE", "fake", 1);
        fake::configure({2, 1});
    }
    void TearDown() override
    {
        ::unsetenv("QLPC_WAVE");
        // The list built under QLPC_WAVE=fake would otherwise outlive the variable and reach the
        // next user of the devices.
        rescanDevices();
    }
    const WaveFormat pcm16 = pcmFormat(8000, 16);
};

// header.data points into bytes, and devices report a buffer by its header's address, so a Buffer
// must not be copied or moved while queued.
struct Buffer {
    std::vector<uint8_t> bytes;
    WaveHeader header;
    explicit Buffer(size_t size, uint8_t fill = 0) : bytes(size, fill)
    {
        header.data = bytes.data();
        header.bufferLength = static_cast<uint32_t>(size);
    }
};

} // namespace

TEST_F(FakeDevices, EveryResultFromItsCause)
{
    Recorder rec;
    std::unique_ptr<WaveOut> out;
    EXPECT_EQ(openOut(out, 7, pcm16, rec.notify()), kBadDeviceId);
    WaveFormat odd = pcm16;
    // Rate and byte rate change together (96000 * 2 = 192000), so the format stays consistent and
    // the refusal is for the rate; the next case breaks consistency instead, as 16-bit mono needs
    // a blockAlign of 2.
    odd.samplesPerSec = 96000;
    odd.avgBytesPerSec = 192000;
    EXPECT_EQ(openOut(out, 0, odd, rec.notify()), kBadFormat);
    WaveFormat inconsistent = pcm16;
    inconsistent.blockAlign = 3;
    EXPECT_EQ(queryOut(0, inconsistent), kBadFormat);
    EXPECT_EQ(queryOut(0, pcm16), kNoError);

    ASSERT_EQ(openOut(out, 0, pcm16, rec.notify()), kNoError);
    std::unique_ptr<WaveOut> second;
    EXPECT_EQ(openOut(second, 0, pcm16, rec.notify()), kAllocated);
    EXPECT_EQ(openOut(second, kWaveMapper, pcm16, rec.notify()), kAllocated) << "the mapper is device 0";

    Buffer a(160);
    EXPECT_EQ(out->write(a.header), kUnprepared);
    // Claims 64 MiB over a 160-byte vector; prepare has to refuse by the length alone, since
    // reading the data would overrun it.
    WaveHeader huge{a.bytes.data(), 64u << 20};
    EXPECT_EQ(out->prepare(huge), kNoMemory);

    // Held, the block cannot finish, so the kStillPlaying results below do not race with playback.
    fake::hold(0, true);
    ASSERT_EQ(out->prepare(a.header), kNoError);
    ASSERT_EQ(out->write(a.header), kNoError);
    EXPECT_EQ(out->write(a.header), kStillPlaying) << "already queued";
    EXPECT_EQ(out->unprepare(a.header), kStillPlaying);
    EXPECT_EQ(out->close(), kStillPlaying);
    fake::hold(0, false);
    ASSERT_TRUE(rec.waitFor(Message::OutDone, 1));
    EXPECT_EQ(out->unprepare(a.header), kNoError);
    EXPECT_EQ(out->close(), kNoError);
    // The WaveOut object survives close(), but its calls now answer kInvalidHandle; what was
    // played can still be fetched from the fake.
    EXPECT_EQ(out->write(a.header), kInvalidHandle);
    EXPECT_EQ(out->close(), kInvalidHandle);
    EXPECT_EQ(fake::takePlayed(0).size(), 160u);

    // Closing from inside its own notification is refused, not a deadlock.
    std::unique_ptr<WaveOut> busy;
    MmResult fromCallback = kNoError;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    WaveOut* self = nullptr;
    Notify n;
    // OutOpen can arrive while self is still null, so all but OutDone is ignored; self is set
    // before the write that causes OutDone.
    n.function = [&](Message message, WaveHeader*) {
        if (message != Message::OutDone)
            return;
        std::lock_guard g(m);
        fromCallback = self->close();
        done = true;
        cv.notify_all();
    };
    ASSERT_EQ(openOut(busy, 1, pcm16, n), kNoError);
    self = busy.get();
    Buffer b(16);
    ASSERT_EQ(busy->prepare(b.header), kNoError);
    ASSERT_EQ(busy->write(b.header), kNoError);
    {
        std::unique_lock g(m);
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(10), [&] { return done; }));
    }
    EXPECT_EQ(fromCallback, kHandleBusy);
    EXPECT_EQ(busy->close(), kNoError);

    EXPECT_STREQ(resultText(kBadFormat), "No wave device supports format");
    EXPECT_STREQ(resultText(kHandleBusy), "Device in use by another thread");
    EXPECT_STREQ(resultText(99), "Unknown error");
}

TEST_F(FakeDevices, ResetReturnsEveryQueuedBlock)
{
    Recorder rec;
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(openOut(out, 0, pcm16, rec.notify()), kNoError);
    // Nothing may play before the reset, or takePlayed() below would not be empty.
    fake::hold(0, true);
    Buffer blocks[3] = {Buffer(80), Buffer(80), Buffer(80)};
    for (auto& b : blocks) {
        ASSERT_EQ(out->prepare(b.header), kNoError);
        ASSERT_EQ(out->write(b.header), kNoError);
    }
    ASSERT_EQ(out->reset(), kNoError);
    // reset returns only once the blocks are back.
    EXPECT_EQ(rec.count(Message::OutDone), 3u);
    // The mask drops kHeaderPrepared: done must be set and in-queue cleared, whatever the prepared
    // flag says.
    for (auto& b : blocks)
        EXPECT_EQ(b.header.flags & (kHeaderDone | kHeaderInQueue), kHeaderDone);
    EXPECT_TRUE(fake::takePlayed(0).empty());
    EXPECT_EQ(out->close(), kNoError);

    std::unique_ptr<WaveIn> in;
    Recorder inRec;
    ASSERT_EQ(openIn(in, 0, companded(kFormatMuLaw), inRec.notify()), kNoError);
    Buffer r1(100), r2(100);
    for (Buffer* b : {&r1, &r2}) {
        ASSERT_EQ(in->prepare(b->header), kNoError);
        ASSERT_EQ(in->addBuffer(b->header), kNoError);
    }
    // 40 bytes for two 100-byte blocks: the first comes back with 40, the second with 0.
    std::vector<uint8_t> heard(40, 0x5A);
    fake::feed(0, heard);
    ASSERT_EQ(in->start(), kNoError);
    // Wait until the recorder took what was fed, then reset: a part-filled and an empty block.
    for (int i = 0; i < 5000 && fake::unrecorded(0) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(in->reset(), kNoError);
    EXPECT_EQ(inRec.count(Message::InData), 2u);
    EXPECT_EQ(r1.header.bytesRecorded, 40u);
    EXPECT_EQ(r2.header.bytesRecorded, 0u);
    EXPECT_EQ(r1.bytes[39], 0x5A);
    EXPECT_EQ(in->close(), kNoError);
}

TEST_F(FakeDevices, RecordsFullBlocksInOrder)
{
    Recorder rec;
    std::unique_ptr<WaveIn> in;
    ASSERT_EQ(openIn(in, 0, companded(kFormatMuLaw), rec.notify()), kNoError);
    Buffer a(64), b(64);
    for (Buffer* x : {&a, &b}) {
        ASSERT_EQ(in->prepare(x->header), kNoError);
        ASSERT_EQ(in->addBuffer(x->header), kNoError);
    }
    // Bytes count up from 0 to 127 over two 64-byte blocks, so a ends at 63 and b begins at 64; a
    // lost byte or swapped block would show.
    std::vector<uint8_t> audio(128);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<uint8_t>(i);
    fake::feed(0, audio);
    ASSERT_EQ(in->start(), kNoError);
    ASSERT_TRUE(rec.waitFor(Message::InData, 2));
    {
        // The scope frees the lock before close(), because the function needs it for any message
        // sent meanwhile.
        std::lock_guard g(rec.lock);
        ASSERT_EQ(rec.messages[0].first, Message::InOpen);
        EXPECT_EQ(rec.messages[1].second, &a.header);
        EXPECT_EQ(rec.messages[2].second, &b.header);
    }
    EXPECT_EQ(a.bytes[63], 63);
    EXPECT_EQ(b.bytes[0], 64);
    EXPECT_EQ(in->close(), kNoError);
}

TEST_F(FakeDevices, NotificationsRunOnTheRightThread)
{
    // A function runs on the wave system's thread, one thread for the device's life.
    Recorder rec;
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(openOut(out, 0, pcm16, rec.notify()), kNoError);
    Buffer a(32), b(32);
    for (Buffer* x : {&a, &b}) {
        ASSERT_EQ(out->prepare(x->header), kNoError);
        ASSERT_EQ(out->write(x->header), kNoError);
    }
    ASSERT_TRUE(rec.waitFor(Message::OutDone, 2));
    ASSERT_EQ(out->close(), kNoError);
    {
        std::lock_guard g(rec.lock);
        ASSERT_EQ(rec.messages.back().first, Message::OutClose);
        for (auto id : rec.threads) {
            EXPECT_NE(id, std::this_thread::get_id());
            EXPECT_EQ(id, rec.threads.front());
        }
    }

    // A notifier runs them on the thread that dispatches it, in order, while its descriptor says so.
    std::vector<Message> seen;
    std::vector<std::thread::id> where;
    // seen and where need no lock, as the handler runs inside dispatch() on this thread.
    auto notifier = std::make_shared<WaveNotifier>([&](Message m, WaveHeader*) {
        seen.push_back(m);
        where.push_back(std::this_thread::get_id());
    });
    Notify n;
    n.notifier = notifier;
    ASSERT_EQ(openOut(out, 0, pcm16, n), kNoError);
    Buffer c(32);
    ASSERT_EQ(out->prepare(c.header), kNoError);
    ASSERT_EQ(out->write(c.header), kNoError);
    pollfd p{notifier->pollFd(), POLLIN, 0};
    // The descriptor is readable from the open message on, so wait for the done one by the count.
    for (int i = 0; i < 2000 && notifier->pending() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // OutOpen and OutDone wait undelivered; close() then succeeds without a dispatch and adds
    // OutClose, which makes three.
    ASSERT_EQ(notifier->pending(), 2u);
    ASSERT_EQ(out->close(), kNoError);
    ASSERT_EQ(::poll(&p, 1, 0), 1);
    EXPECT_EQ(notifier->dispatch(), 3u);
    // A timeout of 0 only asks for the present state: with the queue drained, the descriptor is no
    // longer readable.
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    EXPECT_EQ(seen, (std::vector<Message>{Message::OutOpen, Message::OutDone, Message::OutClose}));
    for (auto id : where)
        EXPECT_EQ(id, std::this_thread::get_id());
}
