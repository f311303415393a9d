/*
 * Builds the path of the call log's file from the first environment variable that is set and not
 * empty, without creating the file or a folder.
 */
#include "samples/tablon/StoredValues.h"

#include <cstdlib>

namespace tablon {

std::string defaultLogFile()
{
    std::string root;
    if (const char* user = std::getenv("QLPC_USERROOT"); user && *user) {
        root = user;
    } else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        root = std::string(config) + "/qlpc";
    } else {
        const char* home = std::getenv("HOME");
        // With only HOME=/home/user set, the result is /home/user/.config/qlpc/Tablon/tablon.log;
        // without HOME, /tmp takes its place.
        root = std::string(home && *home ? home : "/tmp") + "/.config/qlpc";
    }
    return root + "/Tablon/tablon.log";
}

} // namespace tablon
