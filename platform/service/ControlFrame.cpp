/*
 * Builds and checks the frames of a service's control socket and carries out the client's side of
 * one exchange. Each frame is a run of 32-bit words that starts with its magic number, and the
 * encoders and decoders depend on the same order of fields. sendControl connects, sends one
 * request, waits for the reply and returns either the status in it or an error.
 */
#include "platform/service/ControlFrame.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/service/StatusFile.h"

namespace platform::service {

using base::ErrorCode;

namespace {

// The system's SCM waits this long for a handler before it gives up on a control.
constexpr int kControlReplyTimeoutMs = 30'000;

// Seven words, in the order decodeControlReply reads them. With the magic and the error before
// them a reply is 8 + 28 = 36 bytes.
void writeStatus(base::ByteWriter& out, const ServiceStatus& s)
{
    out.u32(s.serviceType)
        .u32(static_cast<uint32_t>(s.currentState))
        .u32(s.controlsAccepted)
        .u32(s.win32ExitCode)
        .u32(s.serviceSpecificExitCode)
        .u32(s.checkPoint)
        .u32(s.waitHint);
}

} // namespace

std::vector<uint8_t> encodeControlRequest(uint32_t control)
{
    base::ByteWriter out(kControlRequestBytes);
    out.u32(kControlRequestMagic).u32(control);
    return out.take();
}

base::Result<uint32_t> decodeControlRequest(std::span<const uint8_t> frame)
{
    base::ByteReader in(frame);
    const uint32_t magic = in.u32();
    const uint32_t control = in.u32();
    if (!in.ok() || !in.atEnd() || magic != kControlRequestMagic)
        return base::fail(ErrorCode::InvalidData);
    return control;
}

std::vector<uint8_t> encodeControlReply(const ControlReply& reply)
{
    base::ByteWriter out(kControlReplyBytes);
    out.u32(kControlReplyMagic).u32(static_cast<uint32_t>(reply.error));
    writeStatus(out, reply.status);
    return out.take();
}

base::Result<ControlReply> decodeControlReply(std::span<const uint8_t> frame)
{
    base::ByteReader in(frame);
    ControlReply reply;
    const uint32_t magic = in.u32();
    reply.error = static_cast<ErrorCode>(in.u32());
    ServiceStatus& s = reply.status;
    s.serviceType = in.u32();
    // Kept as a plain number until its range is checked, so a state outside the known ones never
    // becomes a ServiceState.
    const uint32_t state = in.u32();
    s.controlsAccepted = in.u32();
    s.win32ExitCode = in.u32();
    s.serviceSpecificExitCode = in.u32();
    s.checkPoint = in.u32();
    s.waitHint = in.u32();
    if (!in.ok() || !in.atEnd() || magic != kControlReplyMagic || state < kFirstState || state > kLastState)
        return base::fail(ErrorCode::InvalidData);
    s.currentState = static_cast<ServiceState>(state);
    return reply;
}

base::Result<ServiceStatus> sendControl(std::string_view name, uint32_t control)
{
    const std::string path = controlSocketPath(name);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, as the terminating zero needs a byte: with Linux's 108 bytes
    // the longest path is 107.
    if (path.size() >= sizeof address.sun_path)
        return base::fail(ErrorCode::InvalidName);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return base::fail(base::errorFromErrno(errno));
    // The exchange runs in a lambda so that each early return still reaches the one close below.
    auto result = [&]() -> base::Result<ServiceStatus> {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EACCES || errno == EPERM)
                return base::fail(ErrorCode::AccessDenied);
            return base::fail(ErrorCode::ServiceCannotAcceptCtrl);
        }
        const std::vector<uint8_t> request = encodeControlRequest(control);
        // MSG_NOSIGNAL turns a dispatcher that has gone away into an error here; otherwise SIGPIPE
        // could end the caller.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return base::fail(ErrorCode::ServiceCannotAcceptCtrl);
        pollfd ready{fd, POLLIN, 0};
        int polled;
        // A signal does not count as an answer: the wait starts again with the full time.
        while ((polled = poll(&ready, 1, kControlReplyTimeoutMs)) < 0 && errno == EINTR) {
        }
        if (polled == 0)
            return base::fail(ErrorCode::ServiceRequestTimeout);
        // One byte more than a reply, so an overlong frame arrives as 37 bytes and is rejected,
        // not cut down to a valid-looking 36.
        uint8_t frame[kControlReplyBytes + 1];
        const ssize_t got = recv(fd, frame, sizeof frame, 0);
        if (got <= 0)
            return base::fail(ErrorCode::ServiceCannotAcceptCtrl);
        auto reply = decodeControlReply(std::span<const uint8_t>(frame, static_cast<size_t>(got)));
        if (!reply)
            return base::fail(reply.error());
        // The service's own refusal becomes the error of this call, and the status sent with it is
        // dropped.
        if (reply->error != ErrorCode::Success)
            return base::fail(reply->error);
        return reply->status;
    }();
    ::close(fd);
    return result;
}

} // namespace platform::service
