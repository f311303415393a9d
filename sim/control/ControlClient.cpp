#include "sim/control/ControlClient.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim::control {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::base::ErrorCode;
using platform::base::fail;
using platform::base::Result;
using platform::base::Status;

namespace {
Status statusOf(const Result<std::vector<uint8_t>>& result)
{
    if (!result)
        return fail(result.error());
    return {};
}
} // namespace

ControlClient::~ControlClient()
{
    if (m_fd >= 0)
        close(m_fd);
}

ControlClient::ControlClient(ControlClient&& other) noexcept
    : m_fd(other.m_fd), m_inProcess(std::move(other.m_inProcess)), m_nextId(other.m_nextId)
{
    other.m_fd = -1;
    other.m_inProcess = nullptr;
}

ControlClient ControlClient::inProcess(InProcessHandler handler)
{
    ControlClient client(-1);
    client.m_inProcess = std::move(handler);
    return client;
}

Result<std::vector<uint8_t>> ControlClient::callInProcess(const ControlRequest& request)
{
    // Both ways through the frames, as the socket's peers see them.
    const auto received = decodeRequest(encodeRequest(request));
    if (!received)
        return fail(ErrorCode::InvalidData);
    const auto answer = decodeAnswer(encodeAnswer(m_inProcess(*received)));
    if (!answer || answer->id != request.id || answer->verb != request.verb)
        return fail(ErrorCode::InvalidData);
    if (answer->error != 0)
        return fail(static_cast<ErrorCode>(answer->error));
    return std::move(answer->body);
}

Result<ControlClient> ControlClient::connect(const std::string& path, std::chrono::milliseconds timeout)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return fail(ErrorCode::InvalidName);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(ErrorCode::GenFailure);
    // The socket's send time-out bounds the connect (a full backlog of a stopped service) and
    // every send; its receive time-out bounds the wait for each answer.
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(std::max(timeout, milliseconds(1))).count();
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(micros / 1'000'000);
    limit.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0
        || setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        close(fd);
        return fail(ErrorCode::GenFailure);
    }
    int connected = -1;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        const int error = errno;
        close(fd);
        if (error == EACCES)
            return fail(ErrorCode::AccessDenied);
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS)
            return fail(ErrorCode::Timeout);
        return fail(ErrorCode::FileNotFound);
    }
    return ControlClient(fd);
}

Result<std::vector<uint8_t>> ControlClient::call(uint16_t verb, std::span<const uint8_t> body)
{
    if (m_fd < 0 && !m_inProcess)
        return fail(ErrorCode::InvalidHandle);
    ControlRequest request;
    request.verb = verb;
    request.id = m_nextId++;
    request.body.assign(body.begin(), body.end());
    const auto message = encodeRequest(request);
    if (message.size() > kMaxControlMessage)
        return fail(ErrorCode::InvalidParameter);
    if (m_inProcess)
        return callInProcess(request);
    const auto timedOut = [this] {
        close(m_fd);
        m_fd = -1;
        return fail(ErrorCode::Timeout);
    };
    ssize_t sent = -1;
    do {
        sent = send(m_fd, message.data(), message.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return timedOut();
    if (sent != static_cast<ssize_t>(message.size()))
        return fail(ErrorCode::BrokenPipe);
    std::vector<uint8_t> buffer(kMaxControlMessage);
    ssize_t got = -1;
    do {
        got = recv(m_fd, buffer.data(), buffer.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return timedOut();
    if (got <= 0)
        return fail(ErrorCode::BrokenPipe);
    auto answer = decodeAnswer(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
    if (!answer || answer->id != request.id || answer->verb != verb)
        return fail(ErrorCode::InvalidData);
    if (answer->error != 0)
        return fail(static_cast<ErrorCode>(answer->error));
    return std::move(answer->body);
}

Result<std::vector<BoardInfo>> ControlClient::list()
{
    auto body = call(static_cast<uint16_t>(Verb::List));
    if (!body)
        return fail(body.error());
    auto boards = decodeBoardList(*body);
    if (!boards)
        return fail(ErrorCode::InvalidData);
    return std::move(*boards);
}

Status ControlClient::add(const std::string& spec)
{
    if (spec.size() > kMaxSpecText)
        return fail(ErrorCode::InvalidParameter);
    ByteWriter out;
    out.u16(static_cast<uint16_t>(spec.size())).bytes(spec.data(), spec.size());
    return statusOf(call(static_cast<uint16_t>(Verb::Add), out.bytes()));
}

Status ControlClient::remove(unsigned slot)
{
    ByteWriter out;
    out.u32(slot);
    return statusOf(call(static_cast<uint16_t>(Verb::Remove), out.bytes()));
}

Status ControlClient::setPostResult(unsigned slot, uint32_t code, uint32_t data)
{
    ByteWriter out;
    out.u32(slot).u32(code).u32(data);
    return statusOf(call(static_cast<uint16_t>(Verb::Post), out.bytes()));
}

Status ControlClient::setFaults(unsigned slot, const board::FaultInjection& faults)
{
    ByteWriter out;
    out.u32(slot);
    writeFaults(out, faults);
    return statusOf(call(static_cast<uint16_t>(Verb::Faults), out.bytes()));
}

Status ControlClient::postEvent(unsigned slot, uint16_t port, uint16_t code, std::span<const uint8_t> data)
{
    if (data.size() > kMaxEventData)
        return fail(ErrorCode::InvalidParameter);
    ByteWriter out;
    out.u32(slot).u16(port).u16(code).u16(static_cast<uint16_t>(data.size())).bytes(data);
    return statusOf(call(static_cast<uint16_t>(Verb::Event), out.bytes()));
}

Result<SetState> ControlClient::setState(const SetAddress& address)
{
    ByteWriter out;
    writeSetAddress(out, address);
    auto body = call(static_cast<uint16_t>(PhoneVerb::SetState), out.bytes());
    if (!body)
        return fail(body.error());
    auto state = decodeSetState(*body);
    if (!state)
        return fail(ErrorCode::InvalidData);
    return std::move(*state);
}

Status ControlClient::phoneSide(const SetAddress& address, PhoneAction action, uint16_t button)
{
    ByteWriter out;
    writeSetAddress(out, address);
    out.u8(static_cast<uint8_t>(action)).u16(button);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::PhoneSide), out.bytes()));
}

Status ControlClient::commandFault(unsigned slot, const FaultRule& rule)
{
    ByteWriter out;
    out.u32(slot);
    writeFaultRule(out, rule);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::CommandFault), out.bytes()));
}

Result<uint64_t> ControlClient::ring(const StationAddress& station, const std::string& calling,
                                     const std::string& name, bool withheld)
{
    RingRequest request;
    request.station = station;
    request.calling = calling;
    request.name = name;
    request.withheld = withheld;
    return ring(request);
}

Result<uint64_t> ControlClient::ring(const RingRequest& request)
{
    for (const std::string* text : {&request.calling, &request.name, &request.called, &request.redirect,
                                    &request.trunkGroup, &request.trunkMember, &request.huntGroup})
        if (text->size() > kMaxWireText)
            return fail(ErrorCode::InvalidParameter);
    auto body = call(static_cast<uint16_t>(PhoneVerb::Ring), encodeRingRequest(request));
    if (!body)
        return fail(body.error());
    ByteReader in(*body);
    const uint64_t id = in.u64();
    if (!in.ok() || !in.atEnd())
        return fail(ErrorCode::InvalidData);
    return id;
}

Status ControlClient::farParty(const StationAddress& station, FarAction action)
{
    ByteWriter out;
    writeStationAddress(out, station);
    out.u8(static_cast<uint8_t>(action));
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::FarParty), out.bytes()));
}

Status ControlClient::farHangUp(const StationAddress& station, const std::string& party)
{
    ByteWriter out;
    writeStationAddress(out, station);
    out.u8(static_cast<uint8_t>(FarAction::HangUp));
    writeText(out, party);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::FarParty), out.bytes()));
}

Status ControlClient::farDigits(const StationAddress& station, const std::string& digits)
{
    ByteWriter out;
    writeStationAddress(out, station);
    out.u8(static_cast<uint8_t>(FarAction::Digits));
    writeText(out, digits);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::FarParty), out.bytes()));
}

Status ControlClient::farTone(const StationAddress& station, uint32_t f1, uint32_t f2, uint32_t onMs, uint32_t offMs)
{
    ByteWriter out;
    writeStationAddress(out, station);
    out.u8(static_cast<uint8_t>(FarAction::Tone)).u32(f1).u32(f2).u32(onMs).u32(offMs);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::FarParty), out.bytes()));
}

Result<std::string> ControlClient::heard(const StationAddress& station, bool clear)
{
    ByteWriter out;
    writeStationAddress(out, station);
    auto body = call(static_cast<uint16_t>(clear ? PhoneVerb::ClearHeard : PhoneVerb::Heard), out.bytes());
    if (!body)
        return fail(body.error());
    ByteReader in(*body);
    std::string digits;
    if (!readText(in, digits) || !in.atEnd())
        return fail(ErrorCode::InvalidData);
    return digits;
}

Status ControlClient::carrier(unsigned slot, std::optional<uint16_t> port, bool present)
{
    ByteWriter out;
    out.u32(slot).u8(port ? 0 : 1).u16(port.value_or(0)).u8(present ? 1 : 0);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::Carrier), out.bytes()));
}

Status ControlClient::messageWaiting(const StationAddress& station, bool on)
{
    ByteWriter out;
    writeStationAddress(out, station);
    out.u8(on ? 1 : 0);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::MessageWaiting), out.bytes()));
}

Status ControlClient::programStation(const SetAddress& address, const std::string& extension, const std::string& name)
{
    if (extension.size() > kMaxWireText || name.size() > kMaxWireText)
        return fail(ErrorCode::InvalidParameter);
    ByteWriter out;
    writeSetAddress(out, address);
    writeText(out, extension);
    writeText(out, name);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::Program), out.bytes()));
}

Result<BusState> ControlClient::voiceBus(const SetAddress& address)
{
    ByteWriter out;
    writeSetAddress(out, address);
    auto body = call(static_cast<uint16_t>(PhoneVerb::VoiceBus), out.bytes());
    if (!body)
        return fail(body.error());
    auto state = decodeBusState(*body);
    if (!state)
        return fail(ErrorCode::InvalidData);
    return std::move(*state);
}

Status ControlClient::forceDisplay(const SetAddress& address, uint8_t row, const std::string& text)
{
    if (text.size() > kMaxWireText)
        return fail(ErrorCode::InvalidParameter);
    ByteWriter out;
    writeSetAddress(out, address);
    out.u8(row);
    writeText(out, text);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::Display), out.bytes()));
}

Status ControlClient::forceLamp(const SetAddress& address, uint16_t id, uint8_t mode)
{
    ByteWriter out;
    writeSetAddress(out, address);
    out.u16(id).u8(mode);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::Lamp), out.bytes()));
}

Result<std::vector<CallRecord>> ControlClient::calls(const std::optional<StationAddress>& station)
{
    ByteWriter out;
    out.u8(station ? 1 : 0);
    writeStationAddress(out, station.value_or(StationAddress{}));
    auto body = call(static_cast<uint16_t>(PhoneVerb::Calls), out.bytes());
    if (!body)
        return fail(body.error());
    auto list = decodeCallList(*body);
    if (!list)
        return fail(ErrorCode::InvalidData);
    return std::move(*list);
}

Status ControlClient::loadProgramming(const std::string& text)
{
    if (text.size() > kMaxProgrammingText)
        return fail(ErrorCode::InvalidParameter);
    ByteWriter out;
    out.u32(static_cast<uint32_t>(text.size())).bytes(text.data(), text.size());
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::LoadProgramming), out.bytes()));
}

Status ControlClient::setFarParty(const std::string& number, const std::string& name, bool trunk, uint8_t behaviour)
{
    if (number.size() > kMaxWireText || name.size() > kMaxWireText)
        return fail(ErrorCode::InvalidParameter);
    ByteWriter out;
    out.u8(static_cast<uint8_t>(DirectoryAction::Set));
    writeText(out, number);
    writeText(out, name);
    out.u8(trunk ? 1 : 0).u8(behaviour);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::Directory), out.bytes()));
}

Status ControlClient::removeFarParty(const std::string& number)
{
    if (number.size() > kMaxWireText)
        return fail(ErrorCode::InvalidParameter);
    ByteWriter out;
    out.u8(static_cast<uint8_t>(DirectoryAction::Remove));
    writeText(out, number);
    writeText(out, "");
    out.u8(0).u8(0);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::Directory), out.bytes()));
}

Status ControlClient::setTiming(uint32_t reactionMs, uint32_t digitMs, uint32_t answerMs, uint32_t interdigitMs)
{
    ByteWriter out;
    out.u32(reactionMs).u32(digitMs).u32(answerMs).u32(interdigitMs);
    return statusOf(call(static_cast<uint16_t>(PhoneVerb::Timing), out.bytes()));
}

} // namespace sim::control
