/*
 * Gives a test its own folder tree and points four environment variables at it, putting back the
 * previous values at the end. The environment belongs to the whole process, so code under test and
 * children that inherit it see the new roots. Scopes that overlap must therefore end in reverse
 * order, or an older value is restored too early.
 */
#include "tests/support/TempRoots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tests::support {

namespace {

// The order must match `values` in the constructor, which is paired with this array by index.
const char* const kVariables[] = {"QLPC_SYSROOT", "QLPCPATH", "QLPC_USERROOT", "QLPC_RUNDIR"};

void makeFolder(const std::string& path)
{
    std::filesystem::create_directories(path);
}

} // namespace

TempRoots::TempRoots()
{
    // Short on purpose: a socket path under the run root must stay well below 108 bytes.
    char pattern[] = "/tmp/qlXXXXXX";
    // mkdtemp() replaces the X's in place, so `pattern` holds the real path afterwards.
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary root");
    m_base = pattern;
    m_sysRoot = m_base + "/sys";
    m_installRoot = m_base + "/inst";
    m_userRoot = m_base + "/usr";
    m_runDir = m_base + "/run";
    for (const auto& folder : {m_sysRoot, m_installRoot, m_userRoot, m_runDir})
        makeFolder(folder);
    for (const auto& sub : {"bin", "lib", "pbx", "log"})
        makeFolder(m_installRoot + "/" + sub);

    const std::string values[] = {m_sysRoot, m_installRoot, m_userRoot, m_runDir};
    for (size_t i = 0; i < std::size(kVariables); ++i) {
        const char* old = std::getenv(kVariables[i]);
        // Unset and set to "" are different states; the flag lets the destructor call unsetenv()
        // for the first.
        m_wasSet[kVariables[i]] = old != nullptr;
        if (old)
            m_saved[kVariables[i]] = old;
        setenv(kVariables[i], values[i].c_str(), 1);
    }
}

TempRoots::~TempRoots()
{
    for (const char* name : kVariables) {
        if (m_wasSet[name])
            setenv(name, m_saved[name].c_str(), 1);
        else
            unsetenv(name);
    }
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_base, ignored);
}

std::map<std::string, std::string> TempRoots::environment() const
{
    return {
        {"QLPC_SYSROOT", m_sysRoot},
        {"QLPCPATH", m_installRoot},
        {"QLPC_USERROOT", m_userRoot},
        {"QLPC_RUNDIR", m_runDir},
    };
}

void TempRoots::shareWith(unsigned adminGid)
{
    // mkdtemp() creates the folder with mode 0700, so other users could not reach the roots inside
    // it.
    chmod(m_base.c_str(), 0755);
    // The mode is set after chown(), which may clear the set-group-ID bit. That bit makes new
    // entries inherit adminGid. Giving the folder to user 0 normally needs root.
    if (chown(m_sysRoot.c_str(), 0, adminGid) != 0 || chmod(m_sysRoot.c_str(), 02775) != 0)
        throw std::runtime_error("cannot share the system root");
    // The sticky bit lets users create entries here without removing those of others.
    for (const auto& folder : {m_installRoot, m_userRoot, m_runDir})
        chmod(folder.c_str(), 01777);
    for (const auto& sub : {"bin", "lib", "pbx", "log"})
        chmod((m_installRoot + "/" + sub).c_str(), 01777);
}

} // namespace tests::support
