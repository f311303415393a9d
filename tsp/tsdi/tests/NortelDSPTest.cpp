// The signal-detection pipe of a kind-2 channel, with this test as the outside process.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pipe/PipeClient.h"
#include "platform/pipe/PipeName.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"
#include "tsp/tsdi/NortelDSP.h"

namespace tsp::tsdi {
namespace {

using tests::support::waitUntil;

// The line number differs from the channel number 0 on purpose: the pipe is named after the line,
// while the traces name the channel.
constexpr uint32_t kLine = 7;

// Collects what the DSP hands to its callbacks. They run while the test polls, so packets and
// traces are touched under `lock`; `blocked` is atomic because the blocked query reads it without
// that lock.
struct Recorder {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::string> traces;
    std::atomic<bool> blocked{false};

    // The returned callback holds a pointer to this recorder, so the recorder must outlive the DSP
    // that uses it. The bytes are copied out, and 0 reports success to the DSP.
    DSP::SendPipe sendPipe()
    {
        return [this](const Packet& p) {
            std::lock_guard g(lock);
            packets.emplace_back(p.bytes().begin(), p.bytes().end());
            return 0u;
        };
    }
    NortelDSP::Hooks hooks()
    {
        return {[this](const std::string& t) {
            std::lock_guard g(lock);
            traces.push_back(t);
        }};
    }
    // Compares the whole text, not a part of it. Traces are never removed, so a match may stem
    // from an earlier step of the test.
    bool traced(const std::string& text)
    {
        std::lock_guard g(lock);
        for (const auto& t : traces)
            if (t == text)
                return true;
        return false;
    }
    size_t packetCount()
    {
        std::lock_guard g(lock);
        return packets.size();
    }
};

class NortelPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        make();
        ASSERT_FALSE(dsp->startFailed());
    }

    // The new DSP is built before the assignment destroys an old one. A test that has one already
    // must reset it first, or two would claim the same pipe name for a moment.
    void make(NortelDSP::PipeGroup group = {})
    {
        dsp = std::make_unique<NortelDSP>(0, kLine, rec.sendPipe(), rec.hooks(), group);
        dsp->setBlockedQuery([this] { return rec.blocked.load(); });
    }

    // Opening the pipe does not mean that the DSP's thread has noticed the client, and requests
    // made before that are dropped; hence the wait for the trace. It suits a first connection
    // only, since the trace of an earlier client would satisfy it at once.
    std::shared_ptr<platform::pipe::PipeClient> connectClient()
    {
        auto client = platform::pipe::PipeClient::open(NortelDSP::pipeName(kLine));
        if (!client.ok())
            return nullptr;
        const bool seen = waitUntil([&] { return rec.traced("NortelDSPThread(): The client connected on channel: 0"); });
        return seen ? *client : nullptr;
    }

    // Returns one message cut to its real length, or an empty vector when the read fails, so a
    // failure shows up as a mismatch in the caller's comparison.
    std::vector<uint8_t> readRequest(platform::pipe::PipeClient& client)
    {
        std::vector<uint8_t> bytes(16);
        auto got = client.read(bytes);
        if (!got.ok())
            return {};
        bytes.resize(*got);
        return bytes;
    }

    // Members are destroyed in reverse order: the DSP goes first, while the recorder behind its
    // callbacks and the temporary roots still exist.
    tests::support::TempRoots roots;
    Recorder rec;
    std::unique_ptr<NortelDSP> dsp;
};

TEST_F(NortelPipe, RequestsBeforeAClientAreDroppedThenSentInOrder)
{
    EXPECT_EQ(dsp->CpDetectEnable(0x4, 0x2), 0u);
    // Waiting for the drop matters: if the client connected while the request was still queued, it
    // could be sent and the reads below would be off by one. The call itself had reported success,
    // so dropping is not visible to its caller.
    ASSERT_TRUE(waitUntil([&] { return rec.traced("NortelDSPThread(): Dumping request on channel: 0"); }));

    auto client = connectClient();
    ASSERT_TRUE(client);
    // Two requests queued at once both go out, in order.
    uint32_t time = 300;
    // The 300 set here reaches the wire times ten: B8 0B, low byte first, is 0x0BB8 = 3000. It
    // travels with the 0x4004 request, while the 0x3 request carries zeros in that place.
    ASSERT_EQ(dsp->setParm(11, &time), 0u);
    EXPECT_EQ(dsp->CpDetectEnable(0x3, 0), 0u);
    EXPECT_EQ(dsp->CpDetectEnable(0x4004, 0), 0u);
    EXPECT_EQ(readRequest(*client), (std::vector<uint8_t>{1, 6, 0x00, 0x80, 0, 0}));
    EXPECT_EQ(readRequest(*client), (std::vector<uint8_t>{1, 6, 0x12, 0x00, 0xB8, 0x0B}));
    // Nothing was kept from before the client came.
    std::array<uint8_t, 8> more{};
    // Both expected requests have been read by now, so any byte still available would be a
    // leftover of the dropped one.
    auto peek = client->peek(more);
    ASSERT_TRUE(peek.ok());
    EXPECT_EQ(peek->bytesAvailable, 0u);
    EXPECT_EQ(dsp->CpDetectEnable(0x20000, 0), 1u);
    EXPECT_EQ(dsp->CpDetectEnable(0, 16), 1u);
}

TEST_F(NortelPipe, EventsBecomePacketsUnlessTheChannelIsBlocked)
{
    auto client = connectClient();
    ASSERT_TRUE(client);
    // The event's last two bytes are translated and the first two kept: 2, 4, 16, 2 becomes the
    // packet 2, 4, 2, 0.
    const uint8_t connect[4] = {2, 4, 16, 2};
    ASSERT_TRUE(client->write(connect).ok());
    ASSERT_TRUE(waitUntil([&] { return rec.packetCount() == 1; }));
    {
        // The lock is held for this block only. The DSP's callbacks need it to deliver, and
        // packetCount() inside the next waitUntil would lock it a second time.
        std::lock_guard g(rec.lock);
        EXPECT_EQ(rec.packets[0], (std::vector<uint8_t>{2, 4, 2, 0}));
    }
    // A time-out after a ringback + connect request is the call-progress time-out.
    EXPECT_EQ(dsp->CpDetectEnable(0x4, 0x2), 0u);
    // Reading the request proves that it went out before the time-out is written, and the meaning
    // of a time-out depends on the request before it.
    EXPECT_EQ(readRequest(*client).size(), 6u);
    const uint8_t timeout[4] = {2, 4, 0, 0};
    ASSERT_TRUE(client->write(timeout).ok());
    ASSERT_TRUE(waitUntil([&] { return rec.packetCount() == 2; }));
    {
        std::lock_guard g(rec.lock);
        EXPECT_EQ(rec.packets[1], (std::vector<uint8_t>{2, 4, 7, 4}));
    }
    // A message of another length is traced and the next one is still read.
    const uint8_t longer[6] = {2, 4, 24, 3, 0, 0};
    ASSERT_TRUE(client->write(longer).ok());
    const uint8_t ringback[4] = {2, 4, 41, 5};
    ASSERT_TRUE(client->write(ringback).ok());
    ASSERT_TRUE(waitUntil([&] { return rec.packetCount() == 3; }));
    {
        std::lock_guard g(rec.lock);
        EXPECT_EQ(rec.packets[2], (std::vector<uint8_t>{2, 4, 11, 0}));
        // Searched by hand under the lock already held; traced() would lock again and wants the
        // full text.
        bool lengthTraced = false;
        for (const auto& t : rec.traces)
            lengthTraced = lengthTraced || t.find("cbBytesRead") != std::string::npos;
        EXPECT_TRUE(lengthTraced);
    }
    // A blocked channel drops what comes: the messages are read (the disconnect after them is
    // seen) and nothing is sent.
    rec.blocked = true;
    const uint8_t busy[4] = {2, 4, 32, 4};
    ASSERT_TRUE(client->write(busy).ok());
    ASSERT_TRUE(client->write(ringback).ok());
    client->close();
    // The disconnect is seen after both messages have been read, so the count checked next is
    // final and not merely early.
    ASSERT_TRUE(waitUntil([&] { return rec.traced("CompletedReadRoutine(): channel: 0 Client disconnected"); }));
    EXPECT_EQ(rec.packetCount(), 3u);
}

TEST_F(NortelPipe, AProcessThatLeavesCanConnectAgain)
{
    auto client = connectClient();
    ASSERT_TRUE(client);
    client->close();
    client.reset();
    ASSERT_TRUE(waitUntil([&] { return rec.traced("CompletedReadRoutine(): channel: 0 Client disconnected"); }));
    // A request while nobody listens is dropped.
    EXPECT_EQ(dsp->CpDetectEnable(0x1, 0), 0u);
    ASSERT_TRUE(waitUntil([&] { return rec.traced("NortelDSPThread(): Dumping request on channel: 0"); }));

    std::shared_ptr<platform::pipe::PipeClient> again;
    // The DSP needs a moment before it takes the next client, so the open is retried until it
    // works.
    ASSERT_TRUE(waitUntil([&] {
        auto c = platform::pipe::PipeClient::open(NortelDSP::pipeName(kLine));
        if (c.ok())
            again = *c;
        return c.ok();
    }));
    // The first client left the same trace, so two of them are needed to know that this client was
    // noticed.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard g(rec.lock);
        size_t n = 0;
        for (const auto& t : rec.traces)
            n += t == "NortelDSPThread(): The client connected on channel: 0";
        return n == 2;
    }));
    EXPECT_EQ(dsp->CpDetectEnable(0x1, 0), 0u);
    EXPECT_EQ(readRequest(*again), (std::vector<uint8_t>{1, 6, 0x04, 0, 0, 0}));
    const uint8_t sit[4] = {2, 4, 58, 7};
    ASSERT_TRUE(again->write(sit).ok());
    ASSERT_TRUE(waitUntil([&] { return rec.packetCount() == 1; }));
    // The stop ends the thread with the client still there.
    dsp.reset();
}

TEST_F(NortelPipe, OtherParametersAndRequests)
{
    uint32_t v = 3;
    EXPECT_EQ(dsp->setParm(1, &v), 0u);
    EXPECT_EQ(dsp->setParm(8, &v), 0u);
    // A null value is accepted for parameter 11, while parameter 4 is refused by its number even
    // with a valid pointer.
    EXPECT_EQ(dsp->setParm(11, nullptr), 0u);
    EXPECT_EQ(dsp->setParm(4, &v), 1u);
    EXPECT_TRUE(rec.traced("NortelDSP::setParm() channel: 0 invalid parm: 4"));
    // This kind of DSP answers differently by request, with no client connected: dial and SetTone
    // report 1, the beep and generate calls report 0.
    EXPECT_EQ(dsp->dial("1"), 1u);
    EXPECT_EQ(dsp->SetTone(1, nullptr), 1u);
    EXPECT_EQ(dsp->SetBeep(nullptr), 0u);
    EXPECT_EQ(dsp->GenerateTone(1, 1), 0u);
    EXPECT_EQ(dsp->GenerateBeep(100), 0u);
}

TEST_F(NortelPipe, AnUnknownGroupFailsThePipe)
{
    dsp.reset();
    make({std::nullopt, "no-such-group"});
    // The constructor does not throw for a group it cannot find; the failure is read from
    // startFailed(), and no pipe is left to open.
    EXPECT_TRUE(dsp->startFailed());
    EXPECT_TRUE(rec.traced("NortelDSP::NortelDSP() CreateNamedPipe() channel: 0 unknown group: no-such-group"));
    EXPECT_FALSE(platform::pipe::PipeClient::open(NortelDSP::pipeName(kLine)).ok());
}

TEST_F(NortelPipe, OnlyTheConfiguredGroupMayConnect)
{
    const auto user = tests::support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    dsp.reset();
    const gid_t group = tests::support::spareGroup();
    roots.shareWith(group);
    make({group, {}});
    ASSERT_FALSE(dsp->startFailed());
    auto path = platform::pipe::pipeSocketPath(NortelDSP::pipeName(kLine));
    ASSERT_TRUE(path.ok());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy leaves out the terminator and relies on a zero byte
    // remaining in the cleared address.
    ASSERT_LT(path->size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path->c_str(), path->size());
    // Only the socket's own checks: socket() and connect() are safe in the forked child.
    auto tryConnect = [&address] {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        // 2 keeps "no socket at all" apart from 1, "connect refused", so a child that could not
        // even try does not pass for a refused one.
        if (fd < 0)
            return 2;
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
        return rc == 0 ? 0 : 1;
    };
    // The same user is tried twice and just the extra group differs, so the change from 1 to 0 is
    // due to membership.
    EXPECT_EQ(tests::support::runAs(*user, {}, tryConnect), 1);
    EXPECT_EQ(tests::support::runAs(*user, {group}, tryConnect), 0);
}

} // namespace
} // namespace tsp::tsdi
