#include "tests/support/boot/KwxSystem.h"

#include "tests/support/ServiceTable.h"

#include <chrono>
#include <filesystem>

#include "platform/base/Error.h"
#include "platform/eventlog/EventReader.h"
#include "platform/service/ServiceManager.h"

namespace tests::support {

namespace {

namespace fs = std::filesystem;

constexpr const char* kEnvironmentKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

bool copy(const std::string& from, const std::string& to)
{
    std::error_code error;
    fs::create_directories(fs::path(to).parent_path(), error);
    return !error && fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

constexpr const char* kVoiceBoardsService = "PvxBoards";
constexpr const char* kVoiceBusService = "PvxBus";
// PvxBus starts the board-load service first, which loads every board; its wait hint is two
// minutes, and the start is bounded by it.
constexpr auto kVoiceStartDeadline = std::chrono::seconds(120);
constexpr auto kVoiceStopDeadline = std::chrono::seconds(15);

using platform::service::ServiceState;

// Starts `name` through the service manager and waits until it leaves start pending; empty
// when it runs, else what went wrong.
std::string startService(const char* name)
{
    auto manager = platform::service::ServiceManager::open(platform::service::managerAccess::All);
    if (!manager)
        return "the service manager does not open";
    auto service = manager->openService(name, platform::service::serviceAccess::All);
    if (!service)
        return std::string("no service ") + name;
    const auto state = [&] {
        auto status = service->queryStatus();
        return status ? status->currentState : ServiceState::Stopped;
    };
    if (state() != ServiceState::Running)
        if (auto started = service->start(); !started)
            return std::string(name) + " does not start: " + platform::base::systemMessage(uint32_t(started.error()));
    (void)waitUntil([&] { return state() != ServiceState::StartPending; }, kVoiceStartDeadline);
    return state() == ServiceState::Running ? std::string() : std::string(name) + " is not running";
}

bool stopService(const char* name)
{
    auto manager = platform::service::ServiceManager::open(platform::service::managerAccess::All);
    if (!manager)
        return false;
    auto service = manager->openService(name, platform::service::serviceAccess::All);
    if (!service)
        return true; // never defined: nothing runs
    const auto state = [&] {
        auto status = service->queryStatus();
        return status ? status->currentState : ServiceState::Stopped;
    };
    if (state() == ServiceState::Stopped)
        return true;
    (void)service->control(platform::service::Control::Stop);
    return waitUntil([&] { return state() == ServiceState::Stopped; }, kVoiceStopDeadline);
}

// The bus start-up's entries of PvxBus in the event log, oldest first, one line each
// ("PROGRAM SLOTS exit CODE: RESULT"); `failed` when any is an error or there is none.
std::string busStartLines(bool& failed)
{
    failed = true;
    auto reader = platform::eventlog::EventReader::open();
    if (!reader)
        return "the event log does not open\n";
    platform::eventlog::ReadOptions options;
    options.order = platform::eventlog::ReadOrder::OldestFirst;
    options.source = kVoiceBusService;
    auto records = reader->read(options);
    if (!records)
        return "the event log does not read\n";
    std::string lines;
    bool anyProgram = false, anyError = false;
    for (const auto& record : *records) {
        anyError = anyError || record.type == platform::eventlog::EventType::Error;
        if (record.strings.size() == 4) {
            anyProgram = true;
            lines += record.strings[0] + " " + record.strings[1] + " exit " + record.strings[2] + ": " + record.strings[3]
                     + "\n";
        } else {
            lines += reader->render(record) + "\n";
        }
    }
    failed = anyError || !anyProgram;
    return lines;
}

// The folder of the built programs' libraries: beside bin/.
std::string buildLibraryFolder() { return fs::path(program("qlpcload")).parent_path().parent_path() / "lib"; }

} // namespace

KwxSystem::KwxSystem(const TempRoots& roots) : m_roots(roots) {}

SpawnOptions KwxSystem::clientOptions() const
{
    SpawnOptions options;
    options.environment = m_roots.environment();
    return options;
}

bool KwxSystem::writeImage(const std::vector<std::string>& arguments) const
{
    if (arguments.size() >= 2) {
        // qlpcimage writes into existing folders only: `all` into its folder, the others beside their file.
        std::error_code error;
        fs::create_directories(arguments[0] == "all" ? fs::path(arguments[1]) : fs::path(arguments[1]).parent_path(), error);
    }
    return run(program("qlpcimage"), arguments, clientOptions()).code == 0;
}

std::string KwxSystem::logicImage(bool kwmr, const std::string& pbxText) const
{
    return m_roots.installRoot() + "/pbx/" + pbxText + "/bin/" + (kwmr ? "kwmrnxs.dat" : "qlnxs.dat");
}

std::string KwxSystem::applicationImage() const { return m_roots.installRoot() + "/bin/qlpcbase.bin"; }

bool KwxSystem::installImages(const std::string& pbxText) const
{
    const std::string written = m_roots.base() + "/images";
    if (!writeImage({"all", written}))
        return false;
    const std::string bin = m_roots.installRoot() + "/bin/";
    return copy(written + "/bootcode.bin", bin + "bootcode.bin") && copy(written + "/qlpcbase.bin", applicationImage())
           && copy(written + "/qlnxs.dat", logicImage(false, pbxText))
           && copy(written + "/kwmrnxs.dat", logicImage(true, pbxText));
}

std::string KwxSystem::voiceConfigFolder() const { return m_roots.base() + "/voice/cfg"; }
std::string KwxSystem::voiceProgramsFolder() const { return m_roots.base() + "/voice/bin"; }

bool KwxSystem::installVoiceSoftware() const
{
    std::error_code error;
    fs::create_directories(voiceConfigFolder(), error);
    fs::create_directories(voiceProgramsFolder(), error);
    fs::create_directories(m_roots.installRoot() + "/bin", error);
    if (error)
        return false;
    // The loader copies scqlpc out of the install root; the copy finds its libraries through
    // the install root's lib/, which the bus start-up puts on the library path.
    const std::string scqlpc = m_roots.installRoot() + "/bin/scqlpc";
    const std::string lib = m_roots.installRoot() + "/lib";
    fs::remove(scqlpc, error);
    fs::remove(lib, error);
    fs::create_symlink(program("scqlpc"), scqlpc, error);
    if (error)
        return false;
    fs::create_directory_symlink(buildLibraryFolder(), lib, error);
    if (error)
        return false;
    const auto set = [&](const char* name, const std::string& value) {
        return run(program("qlpcreg"), {"set", kEnvironmentKey, name, "sz", value}, clientOptions()).code == 0;
    };
    return set("CVCFGPATH", voiceConfigFolder()) && set("PXNSDKDIR", voiceProgramsFolder());
}

bool KwxSystem::installPrograms(const std::vector<std::string>& names) const
{
    std::error_code error;
    const fs::path bin = fs::path(m_roots.installRoot()) / "bin";
    fs::create_directories(bin, error);
    if (error)
        return false;
    const fs::path lib = fs::path(m_roots.installRoot()) / "lib";
    if (!fs::exists(lib)) {
        fs::create_directory_symlink(buildLibraryFolder(), lib, error);
        if (error)
            return false;
    }
    for (const auto& name : names) {
        const fs::path link = bin / name;
        fs::remove(link, error);
        fs::create_symlink(program(name), link, error);
        if (error)
            return false;
    }
    return true;
}

RunResult KwxSystem::installLoadService() const
{
    return installService("qlpcload", {}, clientOptions());
}

RunResult KwxSystem::configure(const std::string& pbxText, uint32_t busSpeed, uint32_t rolmModel) const
{
    return client({"configure", m_roots.installRoot(), pbxText, std::to_string(busSpeed), std::to_string(rolmModel)});
}

RunResult KwxSystem::boot(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{"boot"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return client(command);
}

RunResult KwxSystem::client(const std::vector<std::string>& arguments) const
{
    return run(program("kwx_boot_client"), arguments, clientOptions());
}

RunResult KwxSystem::load(const std::vector<std::string>& arguments) const
{
    return run(program("qlpcload"), arguments, clientOptions());
}

RunResult KwxSystem::startBus() const { return run(program("pvxbusstart"), {}, clientOptions()); }

RunResult KwxSystem::installVoice() const
{
    if (!installVoiceSoftware())
        return {1, "the voice software's folders could not be set up\n"};
    for (const char* name : {"qlpcload", kVoiceBoardsService, kVoiceBusService}) {
        const RunResult installed = installService(name, {}, clientOptions());
        if (installed.code != 0)
            return {installed.code, std::string(name) + ": " + installed.output};
    }
    return startVoice();
}

RunResult KwxSystem::startVoice() const
{
    for (const char* name : {kVoiceBoardsService, kVoiceBusService})
        if (const std::string failure = startService(name); !failure.empty())
            return {1, failure + "\n"};
    bool failed = true;
    std::string lines = busStartLines(failed);
    return {failed ? 1 : 0, std::move(lines)};
}

RunResult KwxSystem::stopVoice() const
{
    const bool bus = stopService(kVoiceBusService);
    const bool boards = stopService(kVoiceBoardsService);
    return {bus && boards ? 0 : 1, bus && boards ? "" : "a voice service did not stop\n"};
}

} // namespace tests::support
