// kwx_boot_client: the multi-process tests' client of the device-interface library. Each run is
// one process with its own library instance (the library keeps its board table for the life of
// the process), so a test can drive several of them against one driver service. Commands (BOARD
// is a logical id), one result line each:
//   configure ROOT PBX SPEED [ROLM]
//                               the configuration key with QLPCPATH = ROOT, the system record
//                               (Rolm model ROLM, default 0), and the first enumeration:
//                               "board ID TEXT ports N kind K"
//   boot [--logic F] [--app F] [--rolm-model N] [BOARD]
//                               reset with self-test, logic image, application start (with Rolm
//                               model N in place of the record's):
//                               "board TEXT reset R logic L ports MASK run A state S"
//   reset BOARD                 "reset R code C data D"
//   wait-event BOARD PORT MS    "ready", then "result R code C data D"
//   cancel BOARD PORT           "result R"
//   start-service               KWX_StartService: "result R"
//   system                      the stored system record: "system pbx P text T bus-type B
//                               bus-speed S pcm C reference R abort A auto M"
//   devices                     the enumeration, a line per board: "device ID TEXT ports N
//                               timing T termination B present P"
//   owner CHANNEL               KWX_ConfigGetChannelOwner: "owner BOARD PORT" or "owner none R"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ntif/KWXNTIF.h"
#include "platform/registry/Key.h"

namespace {

constexpr int kExitGood = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
constexpr const char* kInstallRootValue = "QLPCPATH";
// The system record's PBX types by their "PBX Type" texts (the store keeps the type's own text).
struct PbxType {
    const char* text;
    uint32_t type;
};
constexpr PbxType kPbxTypes[] = {{"ATT", 1}, {"NT_M1", 2}, {"ROLM", 4}, {"OPTISET", 5}, {"LUC8400", 6},
                                 {"MITEL", 7}, {"NEC", 8}};
constexpr uint32_t kPbxAtt = 1;

uint32_t pbxTypeOf(const std::string& text)
{
    for (const PbxType& row : kPbxTypes)
        if (text == row.text)
            return row.type;
    return kPbxAtt;
}
constexpr uint32_t kBusTypeScbus = 1;
constexpr uint32_t kNoReferenceMaster = 0;
constexpr unsigned kRolmModelShift = 16;

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

uint32_t number(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 0)); }

std::string installRoot()
{
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kConfigurationKey);
    if (key) {
        if (auto value = key->readString(kInstallRootValue))
            return *value;
    }
    const char* fromEnvironment = std::getenv("QLPCPATH");
    return fromEnvironment ? fromEnvironment : "/opt/qlpc";
}

int configure(const std::string& root, const std::string& pbxText, uint32_t busSpeed, uint32_t rolmModel)
{
    auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kConfigurationKey);
    if (!key || !key->setString(kInstallRootValue, root)) {
        say("configuration key not written");
        return kExitFailed;
    }
    KWX_SystemConfig record{};
    (void)KWX_ConfigGetSystem(&record);
    record.pbxType = pbxTypeOf(pbxText);
    record.busType = kBusTypeScbus;
    record.busSpeed = busSpeed;
    record.pcmTranslation = 0;
    std::snprintf(record.pbxTypeText, sizeof record.pbxTypeText, "%s", pbxText.c_str());
    record.referenceMaster = kNoReferenceMaster;
    record.abortLoadOnError = 0;
    record.autoMasterAssign = 1;
    record.rolmModel = rolmModel;
    const uint32_t stored = KWX_ConfigSetSystem(&record);
    if (stored != KWX_SUCCESS) {
        say("system record refused " + std::to_string(stored));
        return kExitFailed;
    }
    const uint32_t count = KWX_ConfigGetNumDevices();
    for (uint32_t id = 0; id < count; ++id) {
        const uint32_t serial = KWXIF_GetUniqueIdentifier(id);
        uint32_t kind = 0;
        (void)KWXIF_GetProductId(serial, &kind);
        say("board " + std::to_string(id) + " " + KWX_SerialNumberToString(serial) + " ports "
            + std::to_string(KWXIF_GetNumChannels(serial)) + " kind " + hex(kind));
    }
    return count ? kExitGood : kExitFailed;
}

struct BootFiles {
    std::string logic; // empty: the board kind's image under the PBX type's folder
    std::string application;
    // The Rolm model the application starts with in place of the system record's (which stores
    // models 1-3 only): 0 starts a Rolm board whose switch is not known.
    std::optional<uint32_t> rolmModel;
};

bool bootBoard(uint32_t serial, const BootFiles& files)
{
    const std::string root = installRoot();
    KWX_SystemConfig record{};
    (void)KWX_ConfigGetSystem(&record);
    uint32_t kind = 0;
    (void)KWXIF_GetProductId(serial, &kind);
    const std::string logic = !files.logic.empty() ? files.logic
                              : root + "/pbx/" + record.pbxTypeText + "/bin/"
                                    + (kind == KWX_KIND_KWMR ? "kwmrnxs.dat" : "qlnxs.dat");
    const std::string application = !files.application.empty() ? files.application : root + "/bin/qlpcbase.bin";

    uint32_t code = 0, data = 0, ports = 0, state = KWXIF_STATE_UNKNOWN, substate = 0;
    const uint32_t reset = KWXIF_Reset(serial, KWXIF_RESET_SELF_TEST, &code, &data);
    // The logic image comes before the start, so the application starts with its port mask set.
    const uint32_t loaded = reset == KWXIF_SUCCESS ? KWXIF_LoadFpgas(serial, logic.c_str(), &ports) : KWXIF_REQUEST_FAILED;
    const uint32_t run = loaded == KWXIF_SUCCESS
                             ? KWXIF_RunApplication(serial, application.c_str(),
                                                   record.pbxType | (files.rolmModel.value_or(record.rolmModel) << kRolmModelShift))
                             : KWXIF_REQUEST_FAILED;
    (void)KWXIF_GetStatus(serial, &state, &substate);
    say(std::string("board ") + KWX_SerialNumberToString(serial) + " reset " + std::to_string(reset) + " code "
        + hex(code) + " logic " + std::to_string(loaded) + " ports " + hex(ports) + " run " + std::to_string(run)
        + " state " + std::to_string(state));
    return run == KWXIF_SUCCESS && state == KWXIF_STATE_RUNNING;
}

int boot(const std::vector<std::string>& arguments)
{
    BootFiles files;
    std::vector<uint32_t> boards;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--logic" && i + 1 < arguments.size())
            files.logic = arguments[++i];
        else if (arguments[i] == "--app" && i + 1 < arguments.size())
            files.application = arguments[++i];
        else if (arguments[i] == "--rolm-model" && i + 1 < arguments.size())
            files.rolmModel = number(arguments[++i].c_str());
        else
            boards.push_back(number(arguments[i].c_str()));
    }
    if (boards.empty()) {
        for (uint32_t id = 0; id < KWXIF_GetNumDevices(); ++id)
            boards.push_back(id);
    }
    bool good = !boards.empty();
    for (uint32_t id : boards)
        good = bootBoard(KWXIF_GetUniqueIdentifier(id), files) && good;
    return good ? kExitGood : kExitFailed;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty())
        return kExitUsage;
    const std::string& command = args[0];
    if (command == "configure" && (args.size() == 4 || args.size() == 5))
        return configure(args[1], args[2], number(args[3].c_str()), args.size() == 5 ? number(args[4].c_str()) : 0);
    if (command == "boot")
        return boot({args.begin() + 1, args.end()});
    if (command == "reset" && args.size() == 2) {
        uint32_t code = 0, data = 0;
        const uint32_t result = KWXIF_Reset(KWXIF_GetUniqueIdentifier(number(args[1].c_str())), KWXIF_RESET_SELF_TEST, &code, &data);
        say("reset " + std::to_string(result) + " code " + hex(code) + " data " + hex(data));
        return result == KWXIF_SUCCESS ? kExitGood : kExitFailed;
    }
    if (command == "wait-event" && args.size() == 4) {
        const uint32_t serial = KWXIF_GetUniqueIdentifier(number(args[1].c_str()));
        // Opening the board is part of the first call: do it before saying the wait is about to start.
        (void)KWXIF_GetNumChannels(serial);
        say("ready");
        uint32_t code = 0, data = 0;
        const uint32_t result = KWXIF_GetEvent(serial, number(args[2].c_str()), &code, &data, number(args[3].c_str()));
        say("result " + std::to_string(result) + " code " + hex(code) + " data " + hex(data));
        return kExitGood;
    }
    if (command == "cancel" && args.size() == 3) {
        const uint32_t result = KWXIF_CancelGetEvent(KWXIF_GetUniqueIdentifier(number(args[1].c_str())), number(args[2].c_str()));
        say("result " + std::to_string(result));
        return result == KWXIF_SUCCESS ? kExitGood : kExitFailed;
    }
    if (command == "system" && args.size() == 1) {
        KWX_SystemConfig record{};
        (void)KWX_ConfigGetSystem(&record);
        say("system pbx " + std::to_string(record.pbxType) + " text "
            + std::string(record.pbxTypeText, strnlen(record.pbxTypeText, sizeof record.pbxTypeText)) + " bus-type "
            + std::to_string(record.busType) + " bus-speed " + std::to_string(record.busSpeed) + " pcm "
            + std::to_string(record.pcmTranslation) + " reference " + std::to_string(record.referenceMaster)
            + " abort " + std::to_string(record.abortLoadOnError) + " auto " + std::to_string(record.autoMasterAssign));
        return kExitGood;
    }
    if (command == "devices" && args.size() == 1) {
        const uint32_t count = KWX_ConfigGetNumDevices();
        for (uint32_t id = 0; id < count; ++id) {
            KWX_DevStatus status{};
            KWX_DevConfig config{};
            (void)KWX_ConfigGetDevStatus(id, &status);
            (void)KWX_ConfigGetDevCfg(id, &config);
            say("device " + std::to_string(id) + " " + KWX_SerialNumberToString(status.serialNumber) + " ports "
                + std::to_string(status.numberOfPorts) + " timing " + std::to_string(config.timing)
                + " termination " + std::to_string(config.busTermination) + " present "
                + std::to_string(status.present));
        }
        return kExitGood;
    }
    if (command == "owner" && args.size() == 2) {
        (void)KWX_ConfigGetNumDevices();
        uint32_t board = 0, port = 0;
        const uint32_t result = KWX_ConfigGetChannelOwner(number(args[1].c_str()), &board, &port);
        say(result == KWX_SUCCESS ? "owner " + std::to_string(board) + " " + std::to_string(port)
                                  : "owner none " + std::to_string(result));
        return kExitGood;
    }
    if (command == "start-service" && args.size() == 1) {
        const uint32_t result = KWX_StartService();
        say("result " + std::to_string(result));
        return result == KWX_SUCCESS ? kExitGood : kExitFailed;
    }
    return kExitUsage;
}
