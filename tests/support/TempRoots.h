#pragma once

// Temporary system, install, user and run roots for one test. The constructor makes them under a
// short folder in /tmp (socket paths under the run root stay far below 108 bytes) and points
// QLPC_SYSROOT, QLPCPATH, QLPC_USERROOT and QLPC_RUNDIR at them; the destructor restores the
// environment and removes the folder. Tests run with those variables set to a path that cannot
// be created, so a test that forgets its roots fails rather than touching the machine's own.

#include <map>
#include <string>

namespace tests::support {

class TempRoots {
public:
    TempRoots();
    ~TempRoots();
    TempRoots(const TempRoots&) = delete;
    TempRoots& operator=(const TempRoots&) = delete;

    const std::string& base() const { return m_base; }
    const std::string& sysRoot() const { return m_sysRoot; }
    const std::string& installRoot() const { return m_installRoot; }
    const std::string& userRoot() const { return m_userRoot; }
    const std::string& runDir() const { return m_runDir; }

    // The variables as a child process needs them.
    std::map<std::string, std::string> environment() const;

    // Opens the folders to other users, for tests that run a part as an unprivileged user:
    // every root becomes traversable, the system root group-writable by `adminGid` (the
    // administrators' group of that test) and the others world-writable.
    void shareWith(unsigned adminGid);

private:
    std::string m_base, m_sysRoot, m_installRoot, m_userRoot, m_runDir;
    std::map<std::string, std::string> m_saved;
    std::map<std::string, bool> m_wasSet;
};

} // namespace tests::support
