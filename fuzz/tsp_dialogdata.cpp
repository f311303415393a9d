// Generic dialog data blocks of any size, content, request code, object type and object ID
// against a three-line framework provider on a temporary registry (privileged or not).

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPLineDevice.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"

using namespace tsp::provider;

namespace {

class Line : public CTSPLineDevice {
public:
    Line() : CTSPLineDevice(u"line", std::make_unique<VPhone>(), 0) {}
};

class Provider : public CTSProvider {
public:
    Provider() : CTSProvider(u"Quillan 2000 TSP", TSPI_VERSION, 1, true) { SetNumLines(3); }
    int InitializeDevices() override
    {
        CTSProvider::InitializeDevices();
        for (int i = 0; i < 3; ++i) {
            auto line = std::make_unique<Line>();
            Line* raw = line.get();
            AddLineDevice(std::move(line));
            raw->SetSubKeyName(kLineDeviceKeyName, true);
        }
        return 1;
    }
    bool CallerPrivileged() const override { return privileged; }
    std::string GetAppName() const override { return "QLTSP32"; }
    bool privileged = false;
};

Provider& provider()
{
    static Provider* instance = [] {
        const std::string root =
            std::filesystem::temp_directory_path() / ("fuzz-tspgdd-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root + "/sys");
        std::filesystem::create_directories(root + "/run");
        ::setenv("QLPC_SYSROOT", (root + "/sys").c_str(), 1);
        ::setenv("QLPC_RUNDIR", (root + "/run").c_str(), 1);
        ::setenv("QLPC_USERROOT", (root + "/user").c_str(), 1);
        auto* p = new Provider;
        DWORD options = 0;
        p->TSP_providerInit(TSPI_VERSION, 3, 0, 0, 3, 0, nullptr, &options);
        return p;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    Provider& p = provider();
    // Remove and install would change the fixture for every later input; they get their own
    // unprivileged refusal here and a privileged run only for configure and the profile requests.
    p.privileged = (data[0] & 1) != 0;
    const DWORD type = data[0] >> 1;
    const DWORD_PTR id = data[1];
    const size_t length = size - 2;
    auto block = std::make_unique<uint8_t[]>(length);
    std::memcpy(block.get(), data + 2, length);
    if (length >= 92) {
        DWORD code;
        std::memcpy(&code, block.get() + 88, 4);
        if (p.privileged && (code == 3 || code == 4))
            return 0;
    }
    p.TSP_providerGenericDialogData(id, type, block.get(), static_cast<DWORD>(length));
    return 0;
}
