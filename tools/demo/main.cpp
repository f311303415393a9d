// qlpcdemo: the demo's helper. `configure ROOT` does what the installer and the configuration
// manager do on a new system: the install root and the software's version ("SDK") in the
// configuration key, the system record, the first enumeration
// (which adds every board found), the KWMR boards moved after the KWX ones and the channels
// numbered in that order. `show` prints what a person wants to see of the running system: each
// board's serial text, kind, state, configuration block and firmware versions, and each
// channel's voice-bus time slots; or that the driver service is not running.

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "api/qlpcapi.h"
#include "ntif/KWXNTIF.h"
#include "platform/device/Transport.h"
#include "platform/registry/Key.h"
#include "platform/service/ServiceManager.h"
#include "sim/board/BoardLayout.h"

namespace {

constexpr int kExitGood = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kDriverService = "qlpc";
constexpr const char* kFirstDevice = "\\\\.\\Tovex-0";
constexpr const char* kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
constexpr const char* kInstallRootValue = "QLPCPATH";
// The installed software's version, which the configuration manager shows as the SDK's.
constexpr const char* kSdkValue = "SDK";
constexpr const char* kPbxText = "ATT";
constexpr uint32_t kPbxAtt = 1;
constexpr uint32_t kBusTypeScbus = 1;
constexpr uint32_t kBusSpeed4096 = 1;
constexpr int32_t kFirstBoardIsMaster = 0;
constexpr uint32_t kTimingMaster = 1;
constexpr uint32_t kTimingSlave = 0;
constexpr uint32_t kBusTerminationOn = 1;
// The bearer every channel transmits its voice on, and the one a KWMR channel adds.
constexpr USHORT_T kVoiceBearer = 0;
constexpr USHORT_T kSecondBearer = 3;

const char* kindName(uint32_t kind)
{
    switch (kind) {
    case KWX_KIND_KWX: return "KWX";
    case KWX_KIND_KWMR: return "KWMR";
    }
    return "unknown";
}

const char* stateName(uint32_t state)
{
    switch (state) {
    case KWXIF_STATE_BOOT_FAILED: return "boot failed";
    case KWXIF_STATE_STARTING: return "starting";
    case KWXIF_STATE_BOOTED: return "booted";
    case KWXIF_STATE_RUNNING: return "running";
    }
    return "unknown";
}

uint32_t kindOf(uint32_t serial)
{
    uint32_t kind = 0;
    return KWXIF_GetProductId(serial, &kind) == KWXIF_SUCCESS ? kind : 0;
}

int configure(const std::string& root)
{
    auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kConfigurationKey);
    if (!key || !key->setString(kInstallRootValue, root) || !key->setString(kSdkValue, QLPC_SDK_VERSION)) {
        std::fprintf(stderr, "qlpcdemo: cannot write the configuration key\n");
        return kExitFailed;
    }
    KWX_SystemConfig record{};
    (void)KWX_ConfigGetSystem(&record);
    record.pbxType = kPbxAtt;
    record.busType = kBusTypeScbus;
    record.busSpeed = kBusSpeed4096;
    record.pcmTranslation = 0;
    std::snprintf(record.pbxTypeText, sizeof record.pbxTypeText, "%s", kPbxText);
    record.referenceMaster = kFirstBoardIsMaster;
    record.abortLoadOnError = 0;
    record.autoMasterAssign = 1;
    record.rolmModel = 0;
    if (const uint32_t stored = KWX_ConfigSetSystem(&record); stored != KWX_SUCCESS) {
        std::fprintf(stderr, "qlpcdemo: the system record was refused (%u)\n", stored);
        return kExitFailed;
    }

    // The first enumeration adds every board found to the configuration.
    const uint32_t count = KWX_ConfigGetNumDevices();
    if (count == 0) {
        std::fprintf(stderr, "qlpcdemo: no board found\n");
        return kExitFailed;
    }
    std::vector<uint32_t> kwx, kwmr;
    for (uint32_t id = 0; id < count; ++id) {
        const uint32_t serial = KWXIF_GetUniqueIdentifier(id);
        (kindOf(serial) == KWX_KIND_KWMR ? kwmr : kwx).push_back(serial);
    }
    std::vector<uint32_t> order = kwx;
    order.insert(order.end(), kwmr.begin(), kwmr.end());
    uint32_t channel = 1;
    for (uint32_t id = 0; id < order.size(); ++id) {
        const uint32_t serial = order[id];
        (void)KWX_ConfigSetDevId(serial, id);
        const KWX_DevConfig config{id == 0 ? kTimingMaster : kTimingSlave, kBusTerminationOn};
        (void)KWX_ConfigSetDevCfg(id, &config);
        const uint32_t ports = KWXIF_GetNumChannels(serial);
        const uint32_t first = channel;
        for (uint32_t port = 0; port < ports && port < KWX_MAX_PORTS; ++port)
            (void)KWX_ConfigSetChannelMap(id, port, channel++);
        std::printf("  board %u: %s %s, channels %u-%u\n", id, KWX_SerialNumberToString(serial),
                    kindName(kindOf(serial)), first, channel - 1);
    }
    return kExitGood;
}

// The words of the configuration block that KWX_DevVersion carries (words 1 to 6), named as the
// board's block layout names them.
const char* configWordName(size_t item)
{
    using sim::board::ConfigWord;
    switch (static_cast<ConfigWord>(item + 1)) {
    case ConfigWord::Channels: return "channels";
    case ConfigWord::Cpld: return "CPLD";
    case ConfigWord::NimLow: return "NIM low";
    case ConfigWord::NimHigh: return "NIM high";
    case ConfigWord::BootMod: return "boot module";
    case ConfigWord::Lca: return "logic";
    case ConfigWord::BaseSys: return "base system";
    case ConfigWord::HardwareRevision: return "hardware revision";
    }
    return "?";
}

bool driverServiceRuns()
{
    using namespace platform::service;
    auto manager = ServiceManager::open(managerAccess::Connect);
    if (!manager)
        return false;
    auto service = manager->openService(kDriverService, serviceAccess::QueryStatus);
    if (!service)
        return false;
    auto status = service->queryStatus();
    return status && status->currentState == ServiceState::Running;
}

// Whether the driver service answers an open of its first board device: a service stopped by a
// signal still holds its sockets, and every library call would wait out its own time-out in turn.
// False only for a time-out (no board device at all is for the library to report).
bool driverServiceAnswers()
{
    const auto transport = platform::device::defaultTransport();
    auto handle = transport->open(kFirstDevice);
    if (!handle)
        return handle.error() != platform::base::ErrorCode::Timeout;
    (void)transport->close(*handle);
    return true;
}

int show()
{
    // Nothing can be shown without the driver service; say so rather than print empty lists.
    if (!driverServiceRuns()) {
        std::printf("The driver service qlpc is not running (qlpcsc query qlpc; qlpcsc start qlpc starts it).\n");
        return kExitFailed;
    }
    if (!driverServiceAnswers()) {
        std::printf("The driver service qlpc does not answer (it runs, but its board device %s gave no answer in "
                    "time); qlpcsc query qlpc shows its process.\n",
                    kFirstDevice);
        return kExitFailed;
    }
    const uint32_t count = KWXIF_GetNumDevices();
    std::printf("Boards (%u):\n", count);
    for (uint32_t id = 0; id < count; ++id) {
        const uint32_t serial = KWXIF_GetUniqueIdentifier(id);
        uint32_t state = KWXIF_STATE_UNKNOWN, substate = 0, driver = 0;
        (void)KWXIF_GetStatus(serial, &state, &substate);
        (void)KWXIF_GetDriverVersion(serial, &driver);
        std::printf("  board %u  serial %s  kind %s  ports %u  state %s\n", id, KWX_SerialNumberToString(serial),
                    kindName(kindOf(serial)), KWXIF_GetNumChannels(serial), stateName(state));
        KWX_DevVersion version{};
        if (KWX_ConfigGetDevVersion(id, &version) == KWX_SUCCESS) {
            std::string words;
            for (size_t item = 0; item < std::size(version.items); ++item) {
                char word[64];
                std::snprintf(word, sizeof word, "%s%s 0x%X", item ? ", " : "", configWordName(item),
                              version.items[item]);
                words += word;
            }
            std::printf("           configuration block: %s\n", words.c_str());
        }
        std::printf("           driver version 0x%X\n", driver);
    }

    UINT_T unused = 0, channels = 0;
    if (const QL_RETURN_STATUS_T reset = ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels); reset != QL_OK) {
        std::printf("The native API did not start (%s): no firmware versions or time slots.\n",
                    ql_get_err_mnemonic(reset));
        return kExitFailed;
    }
    for (uint32_t id = 0; id < count; ++id) {
        char sdk[QL_SDK_VERSION_SIZE] = {};
        char loader[QL_LOADER_VERSION_SIZE] = {};
        QL_FW_INFO firmware{};
        const QL_RETURN_STATUS_T got = ql_get_ver_info(id, sdk, loader, &firmware);
        if (got != QL_OK) {
            std::printf("  board %u firmware: %s\n", id, ql_get_err_mnemonic(got));
            continue;
        }
        std::printf("  board %u firmware: boot code 0x%X, base system %.*s, logic %u, CPLD %u/%u\n", id,
                    firmware.boot_version, static_cast<int>(sizeof firmware.basesys_version),
                    firmware.basesys_version, firmware.lca_version, firmware.host_cpld_version,
                    firmware.board_cpld_version);
        std::printf("  board %u SDK %s, loader %s\n", id, sdk, loader);
    }
    std::printf("Channels (%u) and their transmit time slots (bearer %u: the PBX side; bearer %u: the set side of a "
                "KWMR port):\n",
                channels, kVoiceBearer, kSecondBearer);
    for (UINT_T channel = 1; channel <= channels; ++channel) {
        uint32_t owner = 0, port = 0;
        const bool owned = KWX_ConfigGetChannelOwner(channel, &owner, &port) == KWX_SUCCESS;
        const bool kwmr = owned && kindOf(KWXIF_GetUniqueIdentifier(owner)) == KWX_KIND_KWMR;
        std::string line = "  channel " + std::to_string(channel) + ":";
        if (owned)
            line += " board " + std::to_string(owner) + " (" + KWX_SerialNumberToString(KWXIF_GetUniqueIdentifier(owner))
                    + ") port " + std::to_string(port) + ",";
        // A channel answers only once it is opened.
        const QL_RETURN_STATUS_T opened = ql_init_chan(channel);
        if (opened != QL_OK) {
            std::printf("%s %s\n", line.c_str(), ql_get_err_mnemonic(opened));
            continue;
        }
        std::vector<USHORT_T> bearers{kVoiceBearer};
        if (kwmr)
            bearers.push_back(kSecondBearer);
        for (const USHORT_T bearer : bearers) {
            uint32_t slot = 0;
            QL_SC_TSINFO slots{1, &slot};
            const QL_RETURN_STATUS_T got = ql_getxmitslot(channel, &slots, bearer);
            line += " bearer " + std::to_string(bearer) + " "
                    + (got == QL_OK ? "slot " + std::to_string(slot) : std::string(ql_get_err_mnemonic(got)));
        }
        (void)ql_close_chan(channel);
        std::printf("%s\n", line.c_str());
    }
    (void)ql_sys_release();
    return kExitGood;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "configure") == 0)
        return configure(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "show") == 0)
        return show();
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    std::fprintf(help ? stdout : stderr, "usage: qlpcdemo configure INSTALL_ROOT | show\n");
    return help ? kExitGood : kExitUsage;
}
