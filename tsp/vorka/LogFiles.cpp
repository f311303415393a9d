/*
 * Builds log paths under the install root, appends bytes to them and renders a rule table as text.
 * Callers hand the result of logPath straight to appendLog: an empty path stands for no log, and
 * appendLog returns on it. File errors are not reported, so a caller goes on as if the log were
 * written. No state is kept between calls; each append opens and closes its file.
 */
#include "tsp/vorka/LogFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vorka {

namespace {

constexpr const char* kInstallRootVariable = "QLPCPATH";
constexpr std::string_view kDefaultInstallRoot = "/opt/qlpc";
constexpr std::string_view kLogFolder = "/log/";
constexpr mode_t kLogMode = 0600;

// Indexed like a rule's selections, by field number less one, so the order here must follow Field.
const char* const kFieldRuleTitles[kFieldCount] = {
    "Calling Rule:\n", "Called Rule:\n", "Reason Rule:\n", "CallType Rule:\n"};

} // namespace

std::string installRoot()
{
    const char* root = std::getenv(kInstallRootVariable);
    return root && *root ? std::string(root) : std::string(kDefaultInstallRoot);
}

std::string logPath(std::string_view base, std::string_view suffix)
{
    // Backslashes separate too: the base "a\b/trace" with the suffix "3.LOG" gives
    // /opt/qlpc/log/trace3.LOG under the default root.
    const size_t slash = base.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? base : base.substr(slash + 1);
    if (name.empty())
        return {};
    std::string path = installRoot();
    path += kLogFolder;
    path += name;
    path += suffix;
    return path;
}

void appendLog(const std::string& path, std::string_view bytes)
{
    if (path.empty())
        return;
    // Non-blocking, so that a FIFO put in the log's place cannot stall a line thread.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          kLogMode);
    if (fd < 0)
        return;
    // The check is made on the open descriptor, so it speaks of the very file written to, whatever
    // the path names by then.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        size_t done = 0;
        // A short write goes on from where it stopped and an interrupted one is tried again; any
        // other error drops the rest.
        while (done < bytes.size()) {
            const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            done += static_cast<size_t>(written);
        }
    }
    ::close(fd);
}

std::string dumpText(const RuleTable& table)
{
    std::string text = "\n===  Begin Configuration ===\n";
    for (const Rule& rule : table.rules) {
        if (!rule.inUse)
            continue;
        text += "Regexp: " + rule.patternText + "\n";
        for (const Element& element : rule.elements) {
            if (element.isEnd())
                break;
            text += element.character;
            // Parses match on copies, so position and length here are still the zeros set by
            // compiling.
            text += "[min " + std::to_string(element.minimum) + " max " + std::to_string(element.maximum) +
                    " pos " + std::to_string(element.matchStart) + " len " +
                    std::to_string(element.matchLength) + "]\n";
        }
        for (size_t field = 0; field < kFieldCount; ++field) {
            text += kFieldRuleTitles[field];
            for (uint32_t number : rule.selections[field])
                text += std::to_string(number) + " ";
            text += "\n";
        }
        text += "Translations:\n";
        for (size_t i = 0; i < rule.translations.size(); ++i) {
            const Translation& translation = rule.translations[i];
            text += "tr[" + std::to_string(i) + "," + std::to_string(static_cast<int>(translation.field)) +
                    "]=" + translation.from + " to " + translation.to + "\n";
        }
        text += "\n";
    }
    text += "\n=== End of Configuration ===\n";
    return text;
}

} // namespace vorka
