// Frames both ways: whatever a client sends reaches the host's request parser (a host with the
// test provider loaded, one session), and every frame the host sends back is parsed as the
// client parses answers and messages; the input is also parsed as a message directly.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/base/DynamicLibrary.h"
#include "platform/registry/Key.h"
#include "platform/tapi/Protocol.h"
#include "platform/tapi/host/Host.h"

using namespace platform::tapi;

namespace {

struct Fixture {
    Fixture()
    {
        const std::string root = std::filesystem::temp_directory_path() / ("fuzz-tapi-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root + "/sys");
        std::filesystem::create_directories(root + "/run");
        ::setenv("QLPC_SYSROOT", (root + "/sys").c_str(), 1);
        ::setenv("QLPC_RUNDIR", (root + "/run").c_str(), 1);
        ::setenv("QLPC_USERROOT", (root + "/user").c_str(), 1);
        if (auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                       "Software\\Telephony\\Providers")) {
            (void)key->setDword("NumProviders", 1);
            (void)key->setDword("ProviderID0", 1);
            (void)key->setString("ProviderFilename0", "TESTTSP.TSP");
        }
        // An input may remove the provider: the library stays mapped all the same, as the
        // fuzzer keeps counting its coverage.
        keep = platform::base::DynamicLibrary::load("TESTTSP.TSP").value();
        host = Host::start();
        Peer peer;
        peer.privileged = true;
        session = host->connect(peer, [](std::vector<uint8_t> frame) {
            if (auto answer = protocol::answerHead(frame)) {
                protocol::FrameReader reader(answer->body);
                while (reader.ok())
                    (void)reader.blob();
            }
            (void)protocol::decodeMessage(frame);
        });
    }
    platform::base::DynamicLibrary keep;
    std::shared_ptr<Host> host;
    uint64_t session = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    std::span<const uint8_t> frame(data, size);
    fixture.host->handle(fixture.session, frame);
    (void)protocol::decodeMessage(frame);
    (void)protocol::frameHead(frame);
    return 0;
}
