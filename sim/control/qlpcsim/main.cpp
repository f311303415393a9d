// qlpcsim: inspects and drives the simulated machine of a running driver service through its
// simulator-control socket.

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "sim/control/ControlClient.h"
#include "sim/control/qlpcsim/CommandLine.h"

using namespace sim::control;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;

const char* bootStateName(sim::board::BootState state)
{
    switch (state) {
    case sim::board::BootState::HeldInReset: return "reset";
    case sim::board::BootState::Booting: return "booting";
    case sim::board::BootState::Ready: return "ready";
    case sim::board::BootState::Failed: return "failed";
    case sim::board::BootState::Application: return "running";
    }
    return "unknown";
}

const char* lampModeName(uint8_t mode)
{
    static const char* const kNames[] = {"off", "on", "flash", "flutter", "wink", "flicker", "misc"};
    constexpr uint8_t kFirstMode = 1;
    return mode >= kFirstMode && mode < kFirstMode + std::size(kNames) ? kNames[mode - kFirstMode] : "?";
}

void printSet(unsigned slot, unsigned port, const SetState& state)
{
    const auto has = [&](uint8_t bit) { return (state.flags & bit) != 0; };
    std::printf("set %u %u %s %s carrier %s ringer %s (mode %u volume %u)\n", slot, port,
                has(setFlag::kRunning) ? "running" : "stopped", has(setFlag::kOffHook) ? "off-hook" : "on-hook",
                has(setFlag::kCarrier) ? "present" : "lost", has(setFlag::kRinging) ? "on" : "off", state.ringerMode,
                state.ringerVolume);
    std::printf("voice devices 0x%04x volume %u phone handset %s voice %s\n", state.voiceDevices, state.voiceVolume,
                has(setFlag::kHandsetOff) ? "off" : "on", has(setFlag::kPhoneVoice) ? "active" : "inactive");
    for (size_t row = 0; row < state.rows.size(); ++row)
        std::printf("display %zu \"%s\"\n", row, state.rows[row].c_str());
    std::printf("cursor %u %u\n", state.cursorRow, state.cursorColumn);
    if (!state.calling.empty() || !state.called.empty())
        std::printf("caller \"%s\" called \"%s\"\n", state.calling.c_str(), state.called.c_str());
    for (const LampState& lamp : state.lamps)
        std::printf("lamp 0x%04x %s\n", lamp.id, lampModeName(lamp.mode));
}

void printBus(unsigned slot, unsigned port, const BusState& state)
{
    std::printf("bus type %u speed %u translation %u\n", state.busType, state.clockSpeed, state.translation);
    for (const BearerState& bearer : state.bearers) {
        std::printf("port %u %u bearer %u", slot, port, bearer.bearer);
        if (bearer.transmitSlot)
            std::printf(" transmits %u", *bearer.transmitSlot);
        else
            std::printf(" transmits none");
        if (bearer.listensTo)
            std::printf(" listens %u", *bearer.listensTo);
        else
            std::printf(" listens none");
        std::printf("\n");
        for (const BusEndpoint& listener : bearer.listeners)
            std::printf("  listener device %u port %u bearer %u\n", listener.device, listener.port, listener.bearer);
    }
}

const char* legStateName(uint8_t state)
{
    static const char* const kNames[] = {"dialing", "ringback", "busy", "reorder", "ringing",
                                         "active", "held", "consult-held", "conference"};
    return state < std::size(kNames) ? kNames[state] : "?";
}

void printCalls(const std::vector<CallRecord>& calls)
{
    for (const CallRecord& call : calls) {
        std::printf("call %llu station %u %u ext \"%s\" %s", static_cast<unsigned long long>(call.id), call.slot,
                    call.port, call.extension.c_str(), legStateName(call.state));
        if (call.appearance != 0xFFFF)
            std::printf(" appearance %u", call.appearance);
        std::printf("%s%s far \"%s\" \"%s\"", (call.flags & callFlag::kOutgoing) ? " outgoing" : " incoming",
                    (call.flags & callFlag::kCurrent) ? " current" : "", call.farNumber.c_str(), call.farName.c_str());
        if (call.flags & callFlag::kPeer)
            std::printf(" peer %u %u", call.peerSlot, call.peerPort);
        std::printf("\n");
    }
}

// The text of a [pbx] section from a file, at most what the control socket carries.
bool readProgramming(const std::string& path, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    text.clear();
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= kMaxProgrammingText)
        text.append(buffer, got);
    const bool ok = !std::ferror(file) && text.size() <= kMaxProgrammingText;
    std::fclose(file);
    return ok;
}

int report(const platform::base::Status& status)
{
    if (status)
        return 0;
    std::fprintf(stderr, "qlpcsim: failed with error %u\n", static_cast<unsigned>(status.error()));
    return kExitFailed;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const tool::ParsedCommandLine parsed = tool::parseCommandLine(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "qlpcsim: %s\n%s", parsed.error.c_str(), tool::usage().c_str());
        return kExitUsage;
    }
    const tool::Options& options = *parsed.options;
    auto client = ControlClient::connect(options.socket.empty() ? controlSocketPath() : options.socket);
    if (!client)
        return report(platform::base::fail(client.error()));
    switch (options.command) {
    case tool::Command::List: {
        auto boards = client->list();
        if (!boards)
            return report(platform::base::fail(boards.error()));
        for (const BoardInfo& info : *boards)
            std::printf("slot %u serial 0x%08x kind %s channels %u state %s post 0x%08x frame %s\n", info.spec.slot,
                        info.serial, info.spec.kind == sim::images::BoardKind::Kwmr ? "kwmr" : "kwx",
                        info.spec.channels ? info.spec.channels : portsOf(info.spec.kind), bootStateName(info.bootState),
                        info.faults.postFailureCode, info.spec.frame.c_str());
        return 0;
    }
    case tool::Command::Add: return report(client->add(options.spec));
    case tool::Command::Remove: return report(client->remove(options.slot));
    case tool::Command::Post: return report(client->setPostResult(options.slot, options.code, options.data));
    case tool::Command::Fault: {
        auto boards = client->list();
        if (!boards)
            return report(platform::base::fail(boards.error()));
        for (const BoardInfo& info : *boards) {
            if (info.spec.slot != options.slot)
                continue;
            sim::board::FaultInjection faults = info.faults;
            std::string error;
            (void)tool::applyFaultSettings(options.settings, faults, error);
            return report(client->setFaults(options.slot, faults));
        }
        return report(platform::base::fail(platform::base::ErrorCode::FileNotFound));
    }
    case tool::Command::Event:
        return report(client->postEvent(options.slot, options.port, options.eventCode, options.bytes));
    case tool::Command::Set: {
        auto state = client->setState({options.slot, options.port});
        if (!state)
            return report(platform::base::fail(state.error()));
        printSet(options.slot, options.port, *state);
        return 0;
    }
    case tool::Command::Bus: {
        auto state = client->voiceBus({options.slot, options.port});
        if (!state)
            return report(platform::base::fail(state.error()));
        printBus(options.slot, options.port, *state);
        return 0;
    }
    case tool::Command::Phone:
        return report(client->phoneSide({options.slot, options.port}, options.phoneAction, options.button));
    case tool::Command::Inject: return report(client->commandFault(options.slot, options.rule));
    case tool::Command::Ring: {
        RingRequest request = options.ring;
        request.station = options.station;
        request.calling = options.calling;
        request.name = options.name;
        request.withheld = options.withheld;
        auto id = client->ring(request);
        if (!id)
            return report(platform::base::fail(id.error()));
        std::printf("call %llu\n", static_cast<unsigned long long>(*id));
        return 0;
    }
    case tool::Command::Far: return report(client->farParty(options.station, options.farAction));
    case tool::Command::Carrier: return report(client->carrier(options.slot, options.carrierPort, options.on));
    case tool::Command::MessageWaiting: return report(client->messageWaiting(options.station, options.on));
    case tool::Command::Station:
        return report(client->programStation({options.slot, options.port}, options.extension, options.name));
    case tool::Command::Display:
        return report(client->forceDisplay({options.slot, options.port}, options.row, options.text));
    case tool::Command::Lamp:
        return report(client->forceLamp({options.slot, options.port}, options.lampId, options.lampMode));
    case tool::Command::Calls: {
        auto calls = client->calls(options.oneStation ? std::optional<StationAddress>(options.station) : std::nullopt);
        if (!calls)
            return report(platform::base::fail(calls.error()));
        printCalls(*calls);
        return 0;
    }
    case tool::Command::Program: {
        std::string text;
        if (!readProgramming(options.file, text)) {
            std::fprintf(stderr, "qlpcsim: cannot read %s\n", options.file.c_str());
            return kExitFailed;
        }
        return report(client->loadProgramming(text));
    }
    case tool::Command::Directory:
        if (options.remove)
            return report(client->removeFarParty(options.number));
        return report(client->setFarParty(options.number, options.name, options.trunk, options.behaviour));
    case tool::Command::Timing:
        return report(client->setTiming(options.timing[0], options.timing[1], options.timing[2], options.timing[3]));
    }
    return kExitUsage;
}
