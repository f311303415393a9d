// The channel's event pipe: hsk's writers pace themselves against the provider's one reader with
// two named auto-reset events, one packet in flight at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/base/Event.h"
#include "platform/base/Mutex.h"
#include "platform/base/Wait.h"
#include "platform/pipe/tests/PipeTestSupport.h"

using platform::base::ErrorCode;
using platform::base::Event;
using platform::base::kInfinite;
using platform::base::ResetMode;
using namespace platform::pipe;

namespace {

constexpr int kChannel = 3;
constexpr int kPacketsPerWriter = 40;
constexpr size_t kPacketRoom = 6; // the largest event packet
constexpr uint8_t kDspEventClass = 2;
constexpr uint8_t kDspPacketLength = 4;

// The writer side of one channel, as sendPipe does it: the pipe mutex, then the data-read event,
// then the packet, then the data-available event.
class ChannelWriter {
public:
    ChannelWriter(std::shared_ptr<NamedPipe> pipe, std::shared_ptr<Event> dataAvail,
                  std::shared_ptr<Event> dataRead, std::shared_ptr<platform::base::Mutex> mutex)
        : m_pipe(std::move(pipe)), m_dataAvail(std::move(dataAvail)), m_dataRead(std::move(dataRead)),
          m_mutex(std::move(mutex))
    {
    }

    bool sendPipe(std::span<const uint8_t> packet)
    {
        if (!platform::base::waitOne(m_mutex, kInfinite).signalled())
            return false;
        bool sent = platform::base::waitOne(m_dataRead, kInfinite).signalled()
                    && m_pipe->write(packet.first(packet[1])).ok();
        m_dataAvail->set();
        return m_mutex->release().ok() && sent;
    }

private:
    std::shared_ptr<NamedPipe> m_pipe;
    std::shared_ptr<Event> m_dataAvail;
    std::shared_ptr<Event> m_dataRead;
    std::shared_ptr<platform::base::Mutex> m_mutex;
};

class EventPipeTest : public ::testing::Test {
protected:
    const std::string pipeName = "\\\\.\\pipe\\evtpipe" + std::to_string(kChannel);
    const std::string availName = "dataAvailEvt" + std::to_string(kChannel);
    const std::string readName = "dataReadEvt" + std::to_string(kChannel);
    tests::support::TempRoots roots;
};

TEST_F(EventPipeTest, WritersWaitForTheReaderBeforeEachPacket)
{
    // hsk's side: the outbound pipe and the two events, data-read starting signalled so the
    // first packet goes out at once.
    PipeOptions options;
    options.direction = PipeDirection::Outbound;
    options.outBufferSize = 1024;
    options.inBufferSize = 1024;
    options.defaultTimeoutMs = 1000;
    auto pipe = NamedPipe::create(pipeName, options);
    auto dataAvail = Event::create(ResetMode::Auto, false, availName);
    auto dataRead = Event::create(ResetMode::Auto, true, readName);
    auto mutex = platform::base::Mutex::create(false);
    ASSERT_TRUE(pipe.ok() && dataAvail.ok() && dataRead.ok() && mutex.ok());
    ChannelWriter writer(*pipe, *dataAvail, *dataRead, *mutex);

    // The provider's side opens the client end and the events by name.
    auto reader = PipeClient::open(pipeName, PipeAccess::Read);
    auto readerAvail = Event::open(availName);
    auto readerRead = Event::open(readName);
    ASSERT_TRUE(reader.ok() && readerAvail.ok() && readerRead.ok());

    // Two writers of the channel (the event thread and the DSP thread), each numbering its packets.
    std::atomic<int> failures{0};
    auto writeAll = [&](uint8_t code) {
        for (int i = 0; i < kPacketsPerWriter; ++i) {
            const uint8_t packet[kPacketRoom] = {kDspEventClass, kDspPacketLength, code, static_cast<uint8_t>(i)};
            if (!writer.sendPipe(packet))
                ++failures;
        }
    };
    std::thread eventThread(writeAll, 1);
    std::thread dspThread(writeAll, 2);

    int nextOf[3] = {0, 0, 0};
    int inFlightSeen = 0;
    for (int taken = 0; taken < 2 * kPacketsPerWriter; ++taken) {
        ASSERT_TRUE(platform::base::waitOne(*readerAvail, kInfinite).signalled());
        std::vector<uint8_t> packet(kPacketRoom);
        auto got = (*reader)->read(packet);
        ASSERT_TRUE(got.ok()) << static_cast<unsigned>(got.error());
        ASSERT_EQ(*got, kDspPacketLength);
        ASSERT_EQ(packet[1], kDspPacketLength);
        ASSERT_TRUE(packet[2] == 1 || packet[2] == 2);
        // Each writer's packets arrive whole and in its order.
        EXPECT_EQ(packet[3], nextOf[packet[2]]++);
        // No writer may have gone ahead while this packet was not yet taken.
        if ((*reader)->peek()->bytesAvailable != 0)
            ++inFlightSeen;
        (*readerRead)->set();
    }
    eventThread.join();
    dspThread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(inFlightSeen, 0);
    EXPECT_EQ(nextOf[1], kPacketsPerWriter);
    EXPECT_EQ(nextOf[2], kPacketsPerWriter);
}

TEST_F(EventPipeTest, WritesBeforeTheProviderOpensTheClientEndFail)
{
    PipeOptions options;
    options.direction = PipeDirection::Outbound;
    auto pipe = NamedPipe::create(pipeName, options);
    ASSERT_TRUE(pipe.ok());
    const uint8_t packet[] = {1, 3, 6};
    EXPECT_EQ((*pipe)->write(packet).error(), ErrorCode::PipeListening);
    auto reader = PipeClient::open(pipeName, PipeAccess::Read);
    ASSERT_TRUE(reader.ok());
    EXPECT_TRUE((*pipe)->write(packet).ok());
}

} // namespace
