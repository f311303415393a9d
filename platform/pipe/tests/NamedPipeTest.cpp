// Message-mode pipes between two ends of one process: boundaries, short reads, peeking, the
// results of each state, busy and not-found clients, disconnect and listening again.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "platform/base/Event.h"
#include "platform/base/Wait.h"
#include "platform/pipe/PipeName.h"
#include "platform/pipe/tests/PipeTestSupport.h"

using platform::base::ErrorCode;
using namespace platform::pipe;
using pipetest::bytes;
using pipetest::text;

namespace {

// Bounds the wait for a client's arrival, so a connect that never completes fails the test after
// ten seconds instead of hanging it.
constexpr uint32_t kRealWaitMs = 10'000; // only reached when something is broken

// Each test gets a fresh fixture object and keeps its pipe ends in locals, so the same pipe name
// can be used again by the next test.
class NamedPipeTest : public pipetest::PipeFixture {};

TEST_F(NamedPipeTest, MessagesKeepTheirBoundariesBothWays)
{
    auto server = makeServer();
    auto client = makeClient();
    ASSERT_TRUE(server && client);
    const std::string big(1000, 'x');
    // A failed write counts as 0, which matches none of the sizes because no message here is
    // empty.
    for (const std::string& message : {std::string("a"), big, std::string("hello")})
        ASSERT_EQ(server->write(bytes(message)).valueOr(0), message.size());
    // All three messages are already queued, 1 + 1000 + 5 = 1006 bytes, and each read has room for
    // 2048. Only the message boundary can end a read here; a plain byte stream could hand over
    // everything at once.
    EXPECT_EQ(readText(*client, 2048), "a");
    EXPECT_EQ(readText(*client, 2048), big);
    EXPECT_EQ(readText(*client, 2048), "hello");

    ASSERT_TRUE(client->write(bytes("up")).ok());
    ASSERT_TRUE(client->write(bytes("stream")).ok());
    EXPECT_EQ(readText(*server), "up");
    EXPECT_EQ(readText(*server), "stream");
}

TEST_F(NamedPipeTest, AShortReadGivesMoreDataAndTheRestOfTheMessageStaysReadable)
{
    auto server = makeServer();
    auto client = makeClient();
    ASSERT_TRUE(server && client);
    ASSERT_TRUE(server->write(bytes("0123456789")).ok());
    ASSERT_TRUE(server->write(bytes("next")).ok());

    std::vector<uint8_t> four(4);
    auto first = client->read(four);
    // MoreData is reported as an error although the buffer has been filled, so a caller must use
    // the bytes and read on. The result carries no count in this case; the whole buffer is taken
    // as valid.
    EXPECT_EQ(first.error(), ErrorCode::MoreData);
    EXPECT_EQ(platform::base::lastError(), static_cast<uint32_t>(ErrorCode::MoreData));
    EXPECT_EQ(text(four, 4), "0123");

    auto peeked = client->peek();
    ASSERT_TRUE(peeked.ok());
    // Four of the ten bytes are gone, which leaves 6 of this message; the 4 bytes of the next one
    // bring the total to 10.
    EXPECT_EQ(peeked->messageBytesLeft, 6u);
    EXPECT_EQ(peeked->bytesAvailable, 10u); // the rest and the next message

    EXPECT_EQ(client->read(four).error(), ErrorCode::MoreData);
    EXPECT_EQ(text(four, 4), "4567");
    // The last two bytes fit, so this read succeeds and gives a count. Only that many bytes of the
    // buffer belong to it.
    auto last = client->read(four);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(text(four, *last), "89");
    // The next message is whole, not run together with the rest of the first.
    EXPECT_EQ(readText(*client), "next");
}

TEST_F(NamedPipeTest, PeekShowsTheWaitingMessageWithoutTakingIt)
{
    auto server = makeServer();
    auto client = makeClient();
    ASSERT_TRUE(server && client);
    // An empty but connected pipe is no error for peek: it returns at once with zero counts.
    auto empty = client->peek();
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->bytesAvailable, 0u);
    EXPECT_EQ(empty->messageBytesLeft, 0u);

    ASSERT_TRUE(server->write(bytes("abc")).ok());
    ASSERT_TRUE(server->write(bytes("defgh")).ok());
    std::vector<uint8_t> two(2);
    auto peeked = client->peek(two);
    ASSERT_TRUE(peeked.ok());
    // The message still counts as 3 bytes although two were copied out, because a peek consumes
    // nothing. The total is 3 + 5 = 8.
    EXPECT_EQ(peeked->messageBytesLeft, 3u);
    EXPECT_EQ(peeked->bytesAvailable, 8u);
    EXPECT_EQ(peeked->bytesRead, 2u);
    EXPECT_EQ(text(two, 2), "ab");
    EXPECT_EQ(readText(*client), "abc");
    EXPECT_EQ(readText(*client), "defgh");
}

TEST_F(NamedPipeTest, WritesFailUntilAClientIsThereAndAfterItLeft)
{
    auto server = makeServer();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->write(bytes("early")).error(), ErrorCode::PipeListening);
    EXPECT_EQ(platform::base::lastError(), static_cast<uint32_t>(ErrorCode::PipeListening));
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(server->read(buffer).error(), ErrorCode::PipeListening);

    // A client that opens without the server asking connects the pipe all the same.
    auto client = makeClient();
    ASSERT_TRUE(client);
    EXPECT_EQ(server->state(), PipeState::Connected);
    EXPECT_TRUE(server->write(bytes("now")).ok());
    ASSERT_TRUE(client->write(bytes("bye")).ok());
    // The client closes while its message is still unread, which sets up the two different answers
    // below: writing fails at once, reading only after the queue is drained.
    client->close();

    EXPECT_EQ(server->write(bytes("late")).error(), ErrorCode::BrokenPipe);
    // What the client wrote before it left is still read, then the pipe is broken.
    EXPECT_EQ(readText(*server), "bye");
    EXPECT_EQ(server->read(buffer).error(), ErrorCode::BrokenPipe);
    // The state is checked after the draining read, when nothing is left to deliver.
    EXPECT_EQ(server->state(), PipeState::Broken);
}

TEST_F(NamedPipeTest, DisconnectBreaksTheClientBothWaysAndTheServerListensAgain)
{
    auto server = makeServer();
    auto first = makeClient();
    ASSERT_TRUE(server && first);
    ASSERT_TRUE(server->disconnect().ok());

    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(first->read(buffer).error(), ErrorCode::BrokenPipe);
    EXPECT_EQ(first->write(bytes("x")).error(), ErrorCode::BrokenPipe);
    // The two ends see a disconnect differently: the client's pipe is broken, while the server,
    // which ended the connection itself, is merely not connected.
    EXPECT_EQ(server->write(bytes("x")).error(), ErrorCode::PipeNotConnected);
    EXPECT_EQ(server->read(buffer).error(), ErrorCode::PipeNotConnected);
    // Until the server listens again the one instance is not free.
    EXPECT_EQ(PipeClient::open(kName).error(), ErrorCode::PipeBusy);

    auto connected = platform::base::Event::create(platform::base::ResetMode::Manual, false);
    ASSERT_TRUE(connected.ok());
    Overlapped overlapped(*connected);
    // IoPending is the normal answer when no client is waiting. The event is signalled once one
    // arrives, and only then is the result read.
    EXPECT_EQ(server->connect(overlapped).error(), ErrorCode::IoPending);
    auto second = makeClient();
    ASSERT_TRUE(second);
    EXPECT_TRUE(platform::base::waitOne(*connected, kRealWaitMs).signalled());
    EXPECT_TRUE(overlapped.result().ok());
    ASSERT_TRUE(server->write(bytes("again")).ok());
    EXPECT_EQ(readText(*second), "again");
}

TEST_F(NamedPipeTest, ClientsFindNoServerOrABusyInstance)
{
    EXPECT_EQ(PipeClient::open(kName).error(), ErrorCode::FileNotFound);
    EXPECT_EQ(platform::base::lastError(), static_cast<uint32_t>(ErrorCode::FileNotFound));

    auto server = makeServer();
    auto first = makeClient();
    ASSERT_TRUE(server && first);
    EXPECT_EQ(PipeClient::open(kName).error(), ErrorCode::PipeBusy);
    EXPECT_EQ(platform::base::lastError(), static_cast<uint32_t>(ErrorCode::PipeBusy));

    // A client that left leaves a broken instance: still busy, and no listening on it until
    // the server has disconnected it.
    first->close();
    EXPECT_EQ(PipeClient::open(kName).error(), ErrorCode::PipeBusy);
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(server->read(buffer).error(), ErrorCode::BrokenPipe);
    Overlapped overlapped;
    // NoData means this connect failed at once and was never pending, so the same Overlapped can
    // be passed again after the disconnect.
    EXPECT_EQ(server->connect(overlapped).error(), ErrorCode::NoData);
    ASSERT_TRUE(server->disconnect().ok());
    EXPECT_EQ(server->connect(overlapped).error(), ErrorCode::IoPending);
    EXPECT_TRUE(makeClient());

    server->close();
    EXPECT_EQ(PipeClient::open(kName).error(), ErrorCode::FileNotFound);
}

TEST_F(NamedPipeTest, ALiveNameCannotBeCreatedTwice)
{
    auto server = makeServer();
    ASSERT_TRUE(server);
    EXPECT_EQ(NamedPipe::create(kName).error(), ErrorCode::PipeBusy);
    // Destroying the server gives up the name, just as an explicit close does.
    server.reset();
    EXPECT_TRUE(makeServer());
}

TEST_F(NamedPipeTest, ClosingTheServerBreaksItsClientAndRemovesTheName)
{
    auto server = makeServer();
    auto client = makeClient();
    ASSERT_TRUE(server && client);
    const std::string socketPath = pipeSocketPath(kName).valueOr("");
    struct stat info{};
    ASSERT_EQ(::stat(socketPath.c_str(), &info), 0);
    // The mask strips the file type bits from the mode. Owner and group may connect, others may
    // not.
    EXPECT_EQ(info.st_mode & 0777, 0660u);

    server->close();
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(client->read(buffer).error(), ErrorCode::BrokenPipe);
    // An orderly close removes the socket file, whereas a killed server leaves it behind for its
    // successor to replace.
    EXPECT_NE(::stat(socketPath.c_str(), &info), 0);
    // A closed end answers InvalidHandle, unlike a disconnected one, which answers
    // PipeNotConnected and can listen again.
    EXPECT_EQ(server->write(bytes("x")).error(), ErrorCode::InvalidHandle);
}

TEST_F(NamedPipeTest, ABlockedReaderIsWokenByTheOtherEndGoing)
{
    auto server = makeServer();
    auto client = makeClient();
    ASSERT_TRUE(server && client);
    // Written by the reader thread and read only after join, which orders the two accesses, so no
    // atomic is needed.
    ErrorCode seen = ErrorCode::Success;
    std::thread reader([&] {
        std::vector<uint8_t> buffer(8);
        seen = client->read(buffer).error();
    });
    // The disconnect may come before or after the thread has entered read; both orders end in
    // BrokenPipe.
    ASSERT_TRUE(server->disconnect().ok());
    reader.join();
    EXPECT_EQ(seen, ErrorCode::BrokenPipe);
}

TEST_F(NamedPipeTest, DirectionAndAccessLimitWhatEachEndMayDo)
{
    PipeOptions outbound;
    // The direction is named from the server's side: outbound means the server writes and the
    // client reads.
    outbound.direction = PipeDirection::Outbound;
    auto server = makeServer(outbound);
    auto client = makeClient(PipeAccess::Read);
    ASSERT_TRUE(server && client);
    std::vector<uint8_t> buffer(8);
    // Both ends are connected at this point, so the refusal comes from the direction and not from
    // the pipe's state.
    EXPECT_EQ(server->read(buffer).error(), ErrorCode::AccessDenied);
    EXPECT_EQ(client->write(bytes("x")).error(), ErrorCode::AccessDenied);
    EXPECT_TRUE(server->write(bytes("down")).ok());
    EXPECT_EQ(readText(*client), "down");
}

TEST_F(NamedPipeTest, AnEmptyWriteSendsNothingAndAnOversizedOneIsRefused)
{
    auto server = makeServer();
    auto client = makeClient();
    ASSERT_TRUE(server && client);
    // The fallback of 1 keeps a failed write from passing as a write of zero bytes.
    EXPECT_EQ(server->write({}).valueOr(1), 0u);
    EXPECT_EQ(client->peek()->bytesAvailable, 0u);
    // One byte over the limit: 65537 is refused, while the 65536 bytes below go through as a
    // single message.
    std::vector<uint8_t> huge(64 * 1024 + 1);
    EXPECT_EQ(server->write(huge).error(), ErrorCode::InvalidParameter);
    // The fill differs from the zeros the receiving buffer starts with, so the final comparison
    // shows that the bytes really arrived.
    std::vector<uint8_t> largest(64 * 1024, 0x5A);
    ASSERT_TRUE(server->write(largest).ok());
    std::vector<uint8_t> buffer(largest.size());
    EXPECT_EQ(client->read(buffer).valueOr(0), largest.size());
    EXPECT_EQ(buffer, largest);
}

} // namespace
