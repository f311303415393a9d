// qlpcsim: inspects and drives the simulated machine of a running driver service through its
// simulator-control socket.

#include <cstdio>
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
    }
    return kExitUsage;
}
