#pragma once

// Where the product's master help is: the folder under the product's install folder (the
// machine's "CORVANEDIR"), else the folder the help profile names.
//
//   HKEY_LOCAL_MACHINE "SOFTWARE\Corvane\Configuration" "CORVANEDIR"  + "/Doc/HlpFiles/"
//   "CRVHELP.INI" in the system root: section "CRVHELPPATH", key "PATH"; the text is used as it
//   is, so it needs its closing '/'.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanehelp {

inline constexpr const char* kConfigurationKey = "SOFTWARE\\Corvane\\Configuration";
inline constexpr const char* kCorvaneDirValue = "CORVANEDIR";
inline constexpr const char* kHelpSubfolder = "/Doc/HlpFiles/";
inline constexpr const char* kCompiledHelp = "MASTER.qch";
inline constexpr const char* kHtmlHelp = "MASTER.html";
inline constexpr const char* kProfileFile = "CRVHELP.INI";
inline constexpr const char* kProfileSection = "CRVHELPPATH";
inline constexpr const char* kProfileKey = "PATH";
inline constexpr const char* kDefaultProfileFolder = "/opt/corvane/Doc/HlpFiles/";
// The longest folder text the profile gives.
inline constexpr size_t kMaxProfileFolder = 259;
// A profile larger than this is not read past it.
inline constexpr size_t kMaxProfileBytes = 64 * 1024;

// The key's value in the section of a profile's text (names without regard to case, blanks
// around the value removed, at most kMaxProfileFolder bytes, never inside a UTF-8 sequence);
// none when the section or the key is not there.
std::optional<std::string> profileString(std::string_view profile, std::string_view section, std::string_view key);

// The profile's folder, or the default one.
std::string profileFolderFromText(std::string_view profile);
// The same from "CRVHELP.INI" in $QLPC_SYSROOT.
std::string profileFolder();

// "CORVANEDIR", none when it cannot be read.
std::optional<std::string> corvaneDir();

// A regular file at exactly this absolute path.
bool fileExists(const std::string& path);

enum class HelpKind { None, Compiled, Html };

struct HelpChoice {
    HelpKind kind = HelpKind::None;
    std::string path;
    std::string missing; // for HelpKind::None: what was missing, for the debug output
};

struct HelpSources {
    std::optional<std::string> corvaneDir;
    std::function<std::string()> profileFolder;
    std::function<bool(const std::string&)> exists;
};

// Which file a lookup opens: each file in the install folder, else in the profile's folder;
// the compiled file when the viewer is available, else the HTML file; a compiled file alone
// without the viewer gives none.
HelpChoice chooseHelpFile(const HelpSources& sources, bool viewerAvailable);

} // namespace corvanehelp
