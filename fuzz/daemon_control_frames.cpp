// The simulator-control frames as the service takes them: a request decoded and run against a
// machine of stepped boards (hot-plug included; the phone boards' and the PBX's verbs too), and
// the answer records a client decodes.

#include <cstdint>
#include <span>

#include "sim/control/ControlServer.h"
#include "sim/control/PhoneFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static sim::control::Machine machine(sim::board::RunMode::Stepped);
    static sim::control::ControlServer server(machine);
    const std::span<const uint8_t> bytes(data, size);
    if (auto request = sim::control::decodeRequest(bytes)) {
        const auto answer = server.handle(*request);
        (void)sim::control::decodeAnswer(sim::control::encodeAnswer(answer));
    }
    (void)sim::control::decodeAnswer(bytes);
    (void)sim::control::decodeBoardList(bytes);
    (void)sim::control::decodeSetState(bytes);
    (void)sim::control::decodeBusState(bytes);
    (void)sim::control::decodeRingRequest(bytes);
    (void)sim::control::decodeCallList(bytes);
    {
        platform::base::ByteReader in(bytes);
        sim::control::StationAddress station;
        sim::control::FaultRule rule;
        (void)sim::control::readStationAddress(in, station);
        (void)sim::control::readFaultRule(in, rule);
    }
    // Keep the machine small: a run of adds must not grow it without bound.
    if (machine.boards().size() > 4)
        for (const auto& info : machine.boards())
            (void)machine.removeBoard(info.spec.slot);
    return 0;
}
