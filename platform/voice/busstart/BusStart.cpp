/*
 * Starts the voice bus by running one external program per parsed configuration line, one after
 * another, and handing each the next free range of slots. Settings are read first and passed in.
 * For each line the code resolves the program's path, clears an old result file, calls the runner
 * and reads the result file's last line. The default runner spawns a process with an extended
 * library path and waits for it to end. A failing program is recorded and the remaining ones still
 * run.
 */
#include "platform/voice/busstart/BusStart.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/registry/Key.h"

extern char** environ;

namespace platform::voice {

namespace {

constexpr std::string_view kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
constexpr std::string_view kInstallRootValue = "QLPCPATH";
constexpr const char* kInstallRootVariable = "QLPCPATH";
constexpr std::string_view kDefaultInstallRoot = "/opt/qlpc";
constexpr std::string_view kLibraryFolder = "/lib";
constexpr std::string_view kProgramSuffix = ".exe";
constexpr std::string_view kResultSuffix = ".result";
constexpr std::string_view kLibraryPathVariable = "LD_LIBRARY_PATH";
constexpr int kNotStarted = -1;

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string withSlashes(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Tries the registry, then the environment variable, then the built-in folder; an empty value
// counts as unset in both lookups.
std::string installRoot()
{
    if (auto key = registry::Key::open(registry::Hive::LocalMachine, kConfigurationKey)) {
        if (auto root = key->readString(kInstallRootValue); root && !root->empty())
            return *root;
    }
    if (const char* root = std::getenv(kInstallRootVariable); root && *root)
        return root;
    return std::string(kDefaultInstallRoot);
}

// Blank lines are passed over, so "a", "b" and an empty line give "b". A file that cannot be
// opened yields no lines and gives an empty string.
std::string lastLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line, last;
    while (std::getline(file, line)) {
        if (!line.empty())
            last = line;
    }
    return last;
}

} // namespace

base::Result<BusStartSettings> readBusStartSettings()
{
    auto key = registry::Key::open(registry::Hive::LocalMachine, kEnvironmentKey);
    if (!key)
        return base::fail(base::ErrorCode::EnvVarNotFound);
    auto config = key->readString(kConfigFolderValue);
    auto programs = key->readString(kProgramFolderValue);
    if (!config || config->empty() || !programs || programs->empty())
        return base::fail(base::ErrorCode::EnvVarNotFound);
    BusStartSettings settings;
    settings.configFolder = *config;
    settings.programFolder = *programs;
    settings.libraryFolder = installRoot() + std::string(kLibraryFolder);
    return settings;
}

std::string resolveProgram(const std::string& programFolder, const std::string& program)
{
    std::string path = withSlashes(program);
    if (path.empty() || path.front() != '/')
        path = programFolder + "/" + path;
    if (exists(path))
        return path;
    // Reached only when the full name was not found. The suffix is compared in lower case, so
    // /srv/bin/X.EXE becomes /srv/bin/X, which is returned without checking that it exists.
    if (path.size() > kProgramSuffix.size()) {
        std::string suffix = path.substr(path.size() - kProgramSuffix.size());
        for (char& c : suffix)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (suffix == kProgramSuffix)
            return path.substr(0, path.size() - kProgramSuffix.size());
    }
    return path;
}

int runProgram(const ProgramRun& run)
{
    std::vector<std::string> environment;
    std::string libraryPath = run.libraryFolder;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        const std::string prefix = std::string(kLibraryPathVariable) + "=";
        if (text.substr(0, prefix.size()) == prefix) {
            // The library folder stays ahead of an inherited path: /opt/qlpc/lib and an inherited
            // /a give /opt/qlpc/lib:/a. The old entry itself is not copied.
            libraryPath += ":" + std::string(text.substr(prefix.size()));
            continue;
        }
        environment.emplace_back(text);
    }
    environment.push_back(std::string(kLibraryPathVariable) + "=" + libraryPath);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(run.path.c_str()));
    for (const std::string& argument : run.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Pointers are taken only once the environment list is complete, since a later push_back could
    // move the strings they point into.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawn(&pid, run.path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return kNotStarted;
    int status = 0;
    // A signal can interrupt the wait, so EINTR means wait again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return kNotStarted;
    }
    // A program ended by a signal has no exit code and gives the same -1 as one that was not
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : kNotStarted;
}

base::Result<BusStartOutcome> startBus(const BusStartSettings& settings, const ProgramRunner& runner)
{
    std::ifstream file(settings.configFolder + "/" + std::string(kBusConfigName), std::ios::binary);
    if (!file)
        return base::fail(base::ErrorCode::FileNotFound);
    std::ostringstream text;
    text << file.rdbuf();
    const BusConfig config = parseBusConfig(text.str());

    BusStartOutcome outcome;
    outcome.badLines = config.badLines;
    uint32_t next = 0;
    for (const BusLine& line : config.lines) {
        ProgramResult result;
        result.line = line;
        result.firstSlot = next;
        ProgramRun run;
        run.path = resolveProgram(settings.programFolder, line.program);
        run.libraryFolder = settings.libraryFolder;
        run.arguments = line.arguments;
        // Named after the program as configured, not as resolved: bin\x.exe gives x.exe.result
        // even when the file run is x. Deleting it before the run keeps an earlier result from
        // being taken for this one.
        const std::string resultFile =
            settings.configFolder + "/" + baseName(withSlashes(line.program)) + std::string(kResultSuffix);
        ::unlink(resultFile.c_str());
        for (std::string argument : {std::string("-b"), std::to_string(next), std::string("-c"),
                                     std::to_string(line.slots), std::string("-e"), resultFile})
            run.arguments.push_back(std::move(argument));
        result.exitCode = runner(run);
        result.resultLine = lastLine(resultFile);
        ::unlink(resultFile.c_str());
        // The range is used up whatever the exit code. Lines of 4 and 2 slots start at 0 and 4,
        // and the total is 6.
        next += line.slots;
        outcome.programs.push_back(std::move(result));
    }
    outcome.totalSlots = next;
    return outcome;
}

} // namespace platform::voice
