#pragma once

// The end-to-end harness: a temporary system root with a simulator file, the service `qlpc`
// defined in it (the PCI-scan program or the Plug and Play one), started and stopped through
// the service manager as an administrator would, and the device clients of the test's own
// process.

#include <string>

#include "platform/service/ServiceManager.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace tests::e2e {

class DaemonHarness {
public:
    // Writes the simulator file and the service definition with `program` as its image.
    DaemonHarness(const std::string& simulatorFile, const std::string& program = "qlpc");
    ~DaemonHarness(); // stops the service if it still runs

    // Starts the service and waits until it reports running (false when it stopped instead).
    bool start();
    // Sends stop and waits until the service reads stopped.
    bool stop();
    platform::service::ServiceStatus status() const;
    // The id of the service's process (0 when it does not run).
    uint32_t processId() const;
    // Waits until the service reads `state`.
    bool waitFor(platform::service::ServiceState state);

    const support::TempRoots& roots() const { return m_roots; }
    support::TempRoots& roots() { return m_roots; } // e.g. to share them with another user
    support::SpawnOptions clientOptions() const;
    // Runs qlpcsim with the arguments; its exit code.
    int qlpcsim(const std::vector<std::string>& arguments) const;
    // The (unit, serial) lines of an e2e_client scan.
    std::string scan() const;

private:
    support::TempRoots m_roots;
};

} // namespace tests::e2e
