// The voice libraries over the voice host's socket, as a process outside the driver service uses
// them: callers read their own answers while the connection's reader takes what comes with
// nobody calling, and heard audio reaches its recorder on the reader thread.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"
#include "sim/voicebus/VoiceHost.h"
#include "sim/voicebus/VoiceServer.h"
#include "tests/support/Process.h"

namespace {

using namespace sim::voicebus;
using platform::voice::VoiceClient;

class VoiceSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/voice-socket-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        ::setenv("QLPC_RUNDIR", m_folder.c_str(), 1);
        host->setForcedOnline(true);
        server = std::make_unique<VoiceServer>(*host, VoiceServerOptions{m_folder + "/voice.sock", std::nullopt});
        ASSERT_TRUE(server->start().ok());
        VoiceClient::instance().installTransport(nullptr); // the socket, at the next call
    }
    void TearDown() override
    {
        stopTicking();
        VoiceClient::instance().installTransport(nullptr);
        server.reset();
        ::unlink((m_folder + "/voice.sock").c_str());
        ::rmdir(m_folder.c_str());
        ::unsetenv("QLPC_RUNDIR");
    }

    // The bus, ticking on a thread of its own as it does in the driver service.
    void startTicking()
    {
        m_ticker = std::thread([this] {
            while (!m_stopTicking) {
                host->tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void stopTicking()
    {
        m_stopTicking = true;
        if (m_ticker.joinable())
            m_ticker.join();
    }

    std::shared_ptr<VoiceBus> bus = std::make_shared<VoiceBus>();
    std::unique_ptr<VoiceHost> host = std::make_unique<VoiceHost>(bus, 4);
    std::unique_ptr<VoiceServer> server;

private:
    std::string m_folder;
    std::thread m_ticker;
    std::atomic<bool> m_stopTicking{false};
};

// Waits for an event of `type` on `dev`; -1 when none came in 10 s.
long waitFor(int dev, long type)
{
    long ev = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (kq_waitevtEx(&dev, 1, 1000, &ev) == 0 && kq_getevttype(ev) == type)
            return type;
    }
    return -1;
}

TEST_F(VoiceSocket, CallersReadTheirAnswersAndEventsComeWithNobodyCalling)
{
    int channels[4];
    for (int c = 0; c < 4; ++c) {
        channels[c] = pv_open(("pvxxB1C" + std::to_string(c + 1)).c_str(), 0);
        ASSERT_GE(channels[c], 0) << c;
    }
    startTicking();
    // Nobody calls while the digits play: their completion comes through the reader thread.
    ASSERT_EQ(pv_dial(channels[0], "12", nullptr, PV_ASYNC), 0);
    EXPECT_EQ(waitFor(channels[0], PVEV_DIGITS), PVEV_DIGITS);

    // Six callers at once, each answer its own; a seventh thread dials and takes each
    // completion, which arrives through whichever thread reads at the time.
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&, t] {
            const int dev = channels[1 + t % 3];
            uint32_t expected = 0;
            PV_TSINFO first{1, &expected};
            if (pv_getxmitslot(dev, &first) != 0) {
                ++wrong;
                return;
            }
            for (int i = 0; i < 300; ++i) {
                uint32_t slot = 0;
                PV_TSINFO info{1, &slot};
                if (pv_getxmitslot(dev, &info) != 0 || slot != expected)
                    ++wrong;
            }
        });
    }
    int completed = 0;
    std::thread dialer([&] {
        for (int i = 0; i < 5; ++i)
            if (pv_dial(channels[0], "3", nullptr, PV_ASYNC) == 0 && waitFor(channels[0], PVEV_DIGITS) == PVEV_DIGITS)
                ++completed;
    });
    for (auto& caller : callers)
        caller.join();
    dialer.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(completed, 5);
    // The slots of the three channels differ: no answer went to another caller.
    std::set<uint32_t> slots;
    for (int c = 1; c < 4; ++c) {
        uint32_t slot = 0;
        PV_TSINFO info{1, &slot};
        ASSERT_EQ(pv_getxmitslot(channels[c], &info), 0);
        slots.insert(slot);
    }
    EXPECT_EQ(slots.size(), 3u);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(pv_close(channels[c]), 0);
}

// A recording handle's audio goes to its recorder on the connection's reader thread, never on a
// caller's, while callers keep reading the socket.
TEST_F(VoiceSocket, HeardAudioReachesItsRecorderOnTheReaderThread)
{
    using platform::voice::Op;
    using platform::voice::Request;
    auto& client = VoiceClient::instance();
    const int talker = pv_open("pvxxB1C1", 0), listener = pv_open("pvxxB1C2", 0);
    ASSERT_GE(talker, 0);
    ASSERT_GE(listener, 0);
    uint32_t slot = 0;
    PV_TSINFO info{1, &slot};
    ASSERT_EQ(pv_getxmitslot(talker, &info), 0);
    ASSERT_EQ(pv_listen(listener, &info), 0);
    std::mutex lock;
    std::set<std::thread::id> recorders;
    size_t heard = 0;
    client.setRecorder(listener, [&](std::span<const uint8_t> samples) {
        std::lock_guard guard(lock);
        recorders.insert(std::this_thread::get_id());
        heard += samples.size();
    });
    Request record;
    record.op = Op::WaveRecord;
    record.handle = listener;
    record.a = 1;
    ASSERT_EQ(client.call(record).value, 0);
    startTicking();
    std::set<std::thread::id> callerIds;
    std::vector<std::thread> callers;
    std::mutex idsLock;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            {
                std::lock_guard guard(idsLock);
                callerIds.insert(std::this_thread::get_id());
            }
            for (int i = 0; i < 400; ++i) {
                uint32_t s = 0;
                PV_TSINFO mine{1, &s};
                (void)pv_getxmitslot(talker, &mine);
            }
        });
    }
    for (auto& caller : callers)
        caller.join();
    callerIds.insert(std::this_thread::get_id());
    EXPECT_TRUE(tests::support::waitUntil([&] {
        std::lock_guard guard(lock);
        return heard >= 8000;
    }));
    record.a = 0;
    ASSERT_EQ(client.call(record).value, 0);
    client.setRecorder(listener, {});
    std::lock_guard guard(lock);
    ASSERT_FALSE(recorders.empty());
    for (const auto& id : recorders)
        EXPECT_FALSE(callerIds.count(id)) << "a recorder ran on a caller's thread";
}

} // namespace
