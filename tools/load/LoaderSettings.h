#pragma once

// What the loader reads from the registry at start: the install root and "AbortLoadOnError"
// from the configuration key, and the voice software's folders from the system environment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tools::load {

inline constexpr std::string_view kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
inline constexpr std::string_view kInstallRootValue = "QLPCPATH";
inline constexpr std::string_view kAbortLoadOnErrorValue = "AbortLoadOnError";
inline constexpr std::string_view kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr std::string_view kVoiceConfigValue = "CVCFGPATH";
inline constexpr std::string_view kVoiceProgramsValue = "PXNSDKDIR";
inline constexpr std::string_view kDefaultInstallRoot = "/opt/qlpc";

struct LoaderSettings {
    std::string installRoot{kDefaultInstallRoot};
    bool abortLoadOnError = false;
    std::optional<std::string> voiceConfigFolder;   // CVCFGPATH
    std::optional<std::string> voiceProgramsFolder; // PXNSDKDIR
};

LoaderSettings readLoaderSettings();

} // namespace tools::load
