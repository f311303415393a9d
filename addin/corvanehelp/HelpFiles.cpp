/*
 * Finds the master help file for a lookup. chooseHelpFile tries the install folder that corvaneDir
 * reads from the registry, and turns to the folder named by the help profile only for a file the
 * first one lacks. profileFolder reads a bounded part of the profile, and profileString searches
 * it line by line. The choice reaches the disk only through the functions in HelpSources, so a
 * caller can supply others.
 */
#include "addin/corvanehelp/HelpFiles.h"

#include <sys/stat.h>

#include <fstream>

#include "platform/base/Administrator.h"
#include "platform/registry/Key.h"

namespace corvanehelp {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// At most `limit` bytes, cut before a UTF-8 continuation byte.
std::string bounded(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    // The text is longer than the limit here, so text[cut] exists. With 258 one-byte characters
    // and one two-byte character, byte 259 is a continuation byte; the cut moves to 258 and the
    // whole character is dropped.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut));
}

} // namespace

std::optional<std::string> profileString(std::string_view profile, std::string_view section, std::string_view key)
{
    bool inSection = false;
    while (!profile.empty()) {
        const size_t end = profile.find('\n');
        std::string_view line = trimmed(profile.substr(0, end));
        // The last line may have no newline: npos + 1 would wrap to zero, remove nothing and keep
        // the loop from ending.
        profile.remove_prefix(end == std::string_view::npos ? profile.size() : end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // Each header line decides anew, so a header of another name, or one without its ']',
            // ends the section.
            inSection = close != std::string_view::npos && sameName(trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || !sameName(trimmed(line.substr(0, equals)), key))
            continue;
        // The first match wins. An empty value comes back as an empty string, not as none, so the
        // default folder does not replace it.
        return bounded(trimmed(line.substr(equals + 1)), kMaxProfileFolder);
    }
    return std::nullopt;
}

std::string profileFolderFromText(std::string_view profile)
{
    return profileString(profile, kProfileSection, kProfileKey).value_or(kDefaultProfileFolder);
}

std::string profileFolder()
{
    const std::string path = platform::base::systemRootPath() + "/" + kProfileFile;
    std::string text;
    if (fileExists(path)) {
        std::ifstream in(path, std::ios::binary);
        text.resize(kMaxProfileBytes);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // Cut to what was really read, or the zero bytes from the first resize would be parsed as
        // part of the profile.
        text.resize(static_cast<size_t>(in.gcount()));
    }
    return profileFolderFromText(text);
}

std::optional<std::string> corvaneDir()
{
    using platform::registry::Access;
    using platform::registry::Hive;
    using platform::registry::Key;
    auto key = Key::open(Hive::LocalMachine, kConfigurationKey, Access::Read);
    if (!key)
        return std::nullopt;
    auto value = key->readString(kCorvaneDirValue);
    if (!value)
        return std::nullopt;
    return *value;
}

bool fileExists(const std::string& path)
{
    // A relative path would depend on the current directory, and stat would stop at an embedded
    // zero byte and so test a shorter path than the one given.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

HelpChoice chooseHelpFile(const HelpSources& sources, bool viewerAvailable)
{
    HelpChoice choice;
    if (!sources.corvaneDir) {
        choice.missing = std::string("no value \"") + kCorvaneDirValue + "\" in HKEY_LOCAL_MACHINE\\" + kConfigurationKey;
        return choice;
    }
    const std::string folder = *sources.corvaneDir + kHelpSubfolder;
    std::string compiled = folder + kCompiledHelp;
    std::string html = folder + kHtmlHelp;
    bool haveCompiled = sources.exists(compiled);
    bool haveHtml = sources.exists(html);
    std::optional<std::string> profile;
    if (!haveCompiled) {
        profile = sources.profileFolder();
        compiled = *profile + kCompiledHelp;
        haveCompiled = sources.exists(compiled);
    }
    if (!haveHtml) {
        if (!profile)
            profile = sources.profileFolder();
        html = *profile + kHtmlHelp;
        haveHtml = sources.exists(html);
    }
    if (!haveCompiled && !haveHtml) {
        choice.missing = std::string("neither ") + kCompiledHelp + " nor " + kHtmlHelp + " in \"" + folder +
                         "\" or \"" + profile.value_or("") + "\"";
        return choice;
    }
    // Kind goes before folder: a compiled file found only in the profile's folder is taken ahead
    // of an HTML file in the install folder, as long as the viewer is available.
    if (viewerAvailable && haveCompiled)
        return {HelpKind::Compiled, compiled, {}};
    if (haveHtml)
        return {HelpKind::Html, html, {}};
    choice.missing = std::string("the help viewer is not available for \"") + compiled + "\" and there is no " + kHtmlHelp;
    return choice;
}

} // namespace corvanehelp
