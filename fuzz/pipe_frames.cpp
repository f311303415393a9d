// The pipe layer's input from the other end of a socket: the server's answer frame, then
// messages of any size read back through buffers of any size. Whatever arrives, a message read in
// parts (MoreData, then the rest) must come out as it went in, and nothing may be read past.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/pipe/Connection.h"
#include "platform/pipe/Handshake.h"

using platform::base::ErrorCode;
using platform::pipe::detail::Blocking;
using platform::pipe::detail::Connection;

namespace {
// Messages in flight per socket pair stay within the default queue of a seqpacket socket.
constexpr size_t kMaxMessages = 8;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> input(data, size);
    if (input.empty())
        return 0;
    const size_t frameSize = input[0] % (platform::pipe::kHandshakeSize + 2);
    input = input.subspan(1);
    if (frameSize > input.size())
        return 0;
    (void)platform::pipe::parseHandshake(input.first(frameSize));
    input = input.subspan(frameSize);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    Connection reader(fds[0]);
    // Each message: its length byte, the read buffer's size byte, then its bytes.
    for (size_t sent = 0; sent < kMaxMessages && input.size() >= 2; ++sent) {
        const size_t length = input[0];
        const size_t room = input[1];
        input = input.subspan(2);
        if (length == 0 || length > input.size())
            break;
        auto message = input.first(length);
        input = input.subspan(length);
        if (::send(fds[1], message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(length))
            break;
        std::vector<uint8_t> out;
        std::vector<uint8_t> buffer(room);
        for (;;) {
            auto got = reader.read(buffer, Blocking::No);
            if (got.wouldBlock || got.bytes > buffer.size())
                std::abort();
            out.insert(out.end(), buffer.begin(), buffer.begin() + got.bytes);
            if (got.error != ErrorCode::MoreData)
                break;
            if (room == 0)
                buffer.resize(1);
        }
        if (std::vector<uint8_t>(message.begin(), message.end()) != out)
            std::abort();
    }
    ::close(fds[1]);
    return 0;
}
