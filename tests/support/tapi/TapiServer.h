#pragma once

// The telephony server of a test: temporary roots, the service "tapisrv" defined in them with
// the build's program (without the board-load dependency the system's table gives it, so the
// test provider runs without boards), started and stopped through the service manager, the
// provider list, tapicfg runs, and the test provider's control socket.
//
//   tests::support::TapiServer server;
//   server.addProviderToList(1, "TESTTSP.TSP");   // or: server.tapicfg({"add", "TESTTSP.TSP"})
//   ASSERT_TRUE(server.start());
//   server.testTsp("inbound 0 200");

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace tests::support {

class TapiServer {
public:
    TapiServer();
    // The server in roots the test already has (e.g. those of a running driver service).
    explicit TapiServer(TempRoots& roots);
    ~TapiServer(); // stops the service if it still runs

    // Writes the provider list entry i = the list's current count (before start).
    void addProviderToList(uint32_t id, const std::string& file);
    // Defines the service again with the account it is to run as ("user[:group]", before start).
    bool setAccount(const std::string& account);
    // The socket's group ("TapiGroup"), by name.
    void setSocketGroup(const std::string& group);

    // Starts the service and waits until it reports running; false when it stopped instead.
    bool start();
    bool stop();
    bool running() const;

    // Runs tapicfg with the roots of the test (and `options`' user and groups).
    RunResult tapicfg(const std::vector<std::string>& arguments, SpawnOptions options = {}) const;
    // One command to the test provider in the server; its answer ("" when it cannot be reached).
    std::string testTsp(const std::string& command) const;

    SpawnOptions clientOptions() const;
    const TempRoots& roots() const { return m_roots; }
    TempRoots& roots() { return m_roots; }

private:
    std::unique_ptr<TempRoots> m_own;
    TempRoots& m_roots;
    uint32_t m_listed = 0;
};

} // namespace tests::support
