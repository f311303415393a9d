#pragma once

// A connection to the driver service's simulator-control socket: one request at a time, each
// answered before the next is sent.

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "sim/control/ControlFrames.h"
#include "sim/control/ControlServer.h"
#include "sim/control/PhoneFrames.h"

namespace sim::control {

// How long a request waits for the service to take it and to answer, unless the caller says.
constexpr std::chrono::milliseconds kDefaultControlTimeout{10'000};

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(ControlClient&& other) noexcept;
    ControlClient& operator=(ControlClient&&) = delete;
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // FileNotFound when no service listens there, AccessDenied when the socket refuses us, Timeout
    // when the service does not take the connection within `timeout` (it is stopped or hung).
    static platform::base::Result<ControlClient> connect(const std::string& path = controlSocketPath(),
                                                         std::chrono::milliseconds timeout = kDefaultControlTimeout);

    // A client of a server in this process: each request is framed as on the socket, handed to
    // `handler` (a ControlServer's handle()) on the caller's thread, and its framed answer read
    // back. No socket, so nobody else can reach the machine through it.
    using InProcessHandler = std::function<ControlAnswer(const ControlRequest&)>;
    static ControlClient inProcess(InProcessHandler handler);

    // The answer's body; the verb's own error when it failed, BrokenPipe when the service went,
    // Timeout when it did not answer within the connection's time-out (the connection is then
    // closed: a late answer must not be taken for the next request's).
    platform::base::Result<std::vector<uint8_t>> call(uint16_t verb, std::span<const uint8_t> body = {});

    // The machine's verbs.
    platform::base::Result<std::vector<BoardInfo>> list();
    platform::base::Status add(const std::string& spec);
    platform::base::Status remove(unsigned slot);
    platform::base::Status setPostResult(unsigned slot, uint32_t code, uint32_t data);
    platform::base::Status setFaults(unsigned slot, const board::FaultInjection& faults);
    platform::base::Status postEvent(unsigned slot, uint16_t port, uint16_t code, std::span<const uint8_t> data = {});

    // The emulated sets' and the PBX's verbs (PhoneFrames.h).
    platform::base::Result<SetState> setState(const SetAddress& address);
    platform::base::Status phoneSide(const SetAddress& address, PhoneAction action, uint16_t button = 0);
    platform::base::Status commandFault(unsigned slot, const FaultRule& rule);
    platform::base::Result<uint64_t> ring(const StationAddress& station, const std::string& calling,
                                          const std::string& name = {}, bool withheld = false);
    platform::base::Status farParty(const StationAddress& station, FarAction action);
    // The far party of that number among the station's calls hangs up.
    platform::base::Status farHangUp(const StationAddress& station, const std::string& party);
    // The far party sends keys, or a tone (f2 0: one frequency; off 0: steady).
    platform::base::Status farDigits(const StationAddress& station, const std::string& digits);
    platform::base::Status farTone(const StationAddress& station, uint32_t f1, uint32_t f2, uint32_t onMs, uint32_t offMs);
    // The keys the PBX heard from the station (and forgets them with `clear`).
    platform::base::Result<std::string> heard(const StationAddress& station, bool clear);
    // One port, or every port of the board when `port` is empty.
    platform::base::Status carrier(unsigned slot, std::optional<uint16_t> port, bool present);
    platform::base::Status messageWaiting(const StationAddress& station, bool on);
    platform::base::Status programStation(const SetAddress& address, const std::string& extension,
                                          const std::string& name = {});
    platform::base::Result<BusState> voiceBus(const SetAddress& address);
    platform::base::Result<uint64_t> ring(const RingRequest& request);
    platform::base::Status forceDisplay(const SetAddress& address, uint8_t row, const std::string& text);
    platform::base::Status forceLamp(const SetAddress& address, uint16_t id, uint8_t mode);
    // Every station's legs, or one station's.
    platform::base::Result<std::vector<CallRecord>> calls(const std::optional<StationAddress>& station = std::nullopt);
    // Replaces the PBX's programming with a [pbx] section's text.
    platform::base::Status loadProgramming(const std::string& text);
    platform::base::Status setFarParty(const std::string& number, const std::string& name, bool trunk,
                                       uint8_t behaviour);
    platform::base::Status removeFarParty(const std::string& number);
    // Milliseconds: reaction, per digit, far answer, interdigit.
    platform::base::Status setTiming(uint32_t reactionMs, uint32_t digitMs, uint32_t answerMs, uint32_t interdigitMs);

private:
    explicit ControlClient(int fd) : m_fd(fd) {}
    platform::base::Result<std::vector<uint8_t>> callInProcess(const ControlRequest& request);
    int m_fd = -1;
    InProcessHandler m_inProcess;
    uint32_t m_nextId = 1;
};

} // namespace sim::control
