#pragma once

// The version resource of a program or library: the block that every built file carries in its
// ".qlpc_version" section (see cmake/VersionBlock.cpp.in), read from the file without running
// it, and queried by the paths a version resource has ("\StringFileInfo\040904B0\FileVersion").
//
// Block layout: the magic text "QLPC-VERSION-BLOCK-1" with its zero, then key/value pairs of
// zero-terminated texts, then one empty key. "\FileVersion" and "\ProductVersion" hold the
// fixed numbers "a.b.c.d"; "\StringFileInfo\<language><codepage>\<Name>" the string tables.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::base {

// The fixed file information, as the system's tools show it: each version as two 32-bit words,
// MS = major << 16 | minor, LS = build << 16 | revision.
struct FixedFileVersion {
    uint32_t fileVersionMS = 0;
    uint32_t fileVersionLS = 0;
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
};

// One string table's language and code page, as "\VarFileInfo\Translation" lists them.
struct Translation {
    uint16_t language = 0;
    uint16_t codePage = 0;
};

class QLPC_EXPORT VersionInfo {
public:
    static constexpr std::string_view kMagic{"QLPC-VERSION-BLOCK-1\0", 21};
    static constexpr std::string_view kSectionName = ".qlpc_version";
    static constexpr std::string_view kFileVersionKey = "\\FileVersion";
    static constexpr std::string_view kProductVersionKey = "\\ProductVersion";
    static constexpr std::string_view kStringTablePrefix = "\\StringFileInfo\\";
    static constexpr std::string_view kDefaultStringTable = "040904B0";

    // Reads the block of a built file. A missing file gives FileNotFound, an unreadable one
    // AccessDenied (or the error of the failed call), a file with no block
    // ResourceTypeNotFound, a block that is cut short or malformed InvalidData.
    static Result<VersionInfo> readFile(const std::string& path);

    // Finds the block in the bytes of a file: through the ELF64 section headers when they
    // describe the section, otherwise by scanning for the magic text.
    static Result<VersionInfo> fromFileBytes(std::span<const uint8_t> bytes);

    // Parses a block that starts with the magic text (bytes after its end are ignored).
    static Result<VersionInfo> parseBlock(std::span<const uint8_t> bytes);

    // The value at a version-resource path, compared without regard to case, as VerQueryValue
    // answers it; nullopt when the block has no such value.
    std::optional<std::string> query(std::string_view path) const;

    // A value of the default string table ("\StringFileInfo\040904B0\<name>").
    std::optional<std::string> stringValue(std::string_view name) const;

    // The fixed numbers; nullopt when the block has no valid "\FileVersion".
    std::optional<FixedFileVersion> fixedVersion() const;

    // The string tables present, in the order the block lists them.
    std::vector<Translation> translations() const;

    const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }

    // Parses "a.b.c.d" (missing trailing parts are 0) into MS/LS words; false when a part is not
    // a number below 65536 or there are more than four.
    static bool parseVersionNumbers(std::string_view text, uint32_t& ms, uint32_t& ls);

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

} // namespace platform::base
