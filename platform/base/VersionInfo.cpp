#include "platform/base/VersionInfo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/base/ByteReader.h"

namespace platform::base {

namespace {

// The parts of the ELF64 header and section headers the reader needs.
namespace elf {
constexpr uint8_t kMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr size_t kClassOffset = 4;
constexpr size_t kDataOffset = 5;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kDataLittleEndian = 1;
constexpr size_t kSectionTableOffsetField = 0x28;
constexpr size_t kSectionEntrySizeField = 0x3A;
constexpr size_t kSectionHeaderSize = 64;
constexpr uint16_t kExtendedIndex = 0xFFFF; // SHN_XINDEX: the real index is in section 0
constexpr uint32_t kNoBits = 8;             // SHT_NOBITS: the section has no bytes in the file

struct Section {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

constexpr size_t kNameField = 0;
constexpr size_t kTypeField = 4;
constexpr size_t kOffsetField = 24;
constexpr size_t kSizeField = 32;
constexpr size_t kLinkField = 40;
} // namespace elf

constexpr unsigned kVersionParts = 4;
constexpr unsigned kMaxVersionPart = 0xFFFF;
constexpr unsigned kHalfWordShift = 16;
constexpr size_t kTranslationDigits = 8;
constexpr size_t kLanguageDigits = 4;
constexpr int kHexBase = 16;

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The first occurrence of the magic text at or after `from`, or npos.
size_t findMagic(std::span<const uint8_t> bytes, size_t from)
{
    const std::string_view haystack(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return haystack.find(VersionInfo::kMagic, from);
}

bool readSection(std::span<const uint8_t> file, uint64_t tableOffset, uint16_t entrySize,
                 uint64_t index, elf::Section& out)
{
    // The caller has checked that the whole table lies within the file.
    ByteReader header = ByteReader(file).sub(static_cast<size_t>(tableOffset + index * entrySize), entrySize);
    header.seek(elf::kNameField);
    out.name = header.u32();
    header.seek(elf::kTypeField);
    out.type = header.u32();
    header.seek(elf::kOffsetField);
    out.offset = header.u64();
    header.seek(elf::kSizeField);
    out.size = header.u64();
    header.seek(elf::kLinkField);
    out.link = header.u32();
    return header.ok();
}

// The bytes of the version section located through the ELF64 section headers; empty when the
// file is not such an ELF file or the headers do not lead to the section.
std::span<const uint8_t> elfVersionSection(std::span<const uint8_t> file)
{
    ByteReader reader(file);
    const auto ident = reader.bytes(sizeof(elf::kMagic));
    if (!reader.ok() || !std::equal(ident.begin(), ident.end(), std::begin(elf::kMagic)))
        return {};
    reader.seek(elf::kClassOffset);
    const uint8_t fileClass = reader.u8();
    reader.seek(elf::kDataOffset);
    const uint8_t data = reader.u8();
    if (fileClass != elf::kClass64 || data != elf::kDataLittleEndian)
        return {};
    reader.seek(elf::kSectionTableOffsetField);
    const uint64_t tableOffset = reader.u64();
    reader.seek(elf::kSectionEntrySizeField);
    const uint16_t entrySize = reader.u16();
    uint64_t count = reader.u16();
    uint64_t namesIndex = reader.u16();
    if (!reader.ok() || entrySize < elf::kSectionHeaderSize || tableOffset == 0 ||
        tableOffset > file.size())
        return {};

    const uint64_t room = (file.size() - tableOffset) / entrySize;
    if (room == 0)
        return {};
    elf::Section first;
    if (!readSection(file, tableOffset, entrySize, 0, first))
        return {};
    // Extended numbering: more sections than a 16-bit field holds.
    if (count == 0)
        count = first.size;
    if (namesIndex == elf::kExtendedIndex)
        namesIndex = first.link;
    if (count > room || namesIndex >= count)
        return {};

    elf::Section names;
    if (!readSection(file, tableOffset, entrySize, namesIndex, names) || names.type == elf::kNoBits ||
        !rangeFits(names.offset, names.size, file.size()))
        return {};
    const std::string_view nameTable(reinterpret_cast<const char*>(file.data() + names.offset),
                                     static_cast<size_t>(names.size));

    for (uint64_t i = 0; i < count; ++i) {
        elf::Section section;
        if (!readSection(file, tableOffset, entrySize, i, section))
            return {};
        if (section.name >= nameTable.size())
            continue;
        const std::string_view rest = nameTable.substr(section.name);
        const std::string_view name = rest.substr(0, rest.find('\0'));
        if (name != VersionInfo::kSectionName || section.type == elf::kNoBits)
            continue;
        if (!rangeFits(section.offset, section.size, file.size()))
            return {};
        return file.subspan(static_cast<size_t>(section.offset), static_cast<size_t>(section.size));
    }
    return {};
}

// Reads a zero-terminated text at `position`; false when the bytes end before its zero.
bool readTerminated(std::span<const uint8_t> bytes, size_t& position, std::string& out)
{
    const auto* start = bytes.data() + position;
    const void* zero = std::memchr(start, 0, bytes.size() - position);
    if (!zero)
        return false;
    const auto length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
    out.assign(reinterpret_cast<const char*>(start), length);
    position += length + 1;
    return true;
}

bool parseHex(std::string_view text, uint16_t& out)
{
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, out, kHexBase);
    return error == std::errc() && at == end;
}

// Parses every block starting at an occurrence of the magic text from `from` on, preferring one
// with valid fixed numbers: the magic text may also appear elsewhere in a file (in the reader's
// own constants), where what follows is not a block.
Result<VersionInfo> scanForBlock(std::span<const uint8_t> bytes)
{
    std::optional<VersionInfo> fallback;
    ErrorCode firstError = ErrorCode::ResourceTypeNotFound;
    for (size_t at = findMagic(bytes, 0); at != std::string_view::npos; at = findMagic(bytes, at + 1)) {
        auto parsed = VersionInfo::parseBlock(bytes.subspan(at));
        if (!parsed.ok()) {
            if (firstError == ErrorCode::ResourceTypeNotFound)
                firstError = parsed.error();
            continue;
        }
        if (parsed->fixedVersion())
            return parsed;
        if (!fallback)
            fallback = std::move(parsed.value());
    }
    if (fallback)
        return std::move(*fallback);
    return fail(firstError);
}

} // namespace

Result<VersionInfo> VersionInfo::parseBlock(std::span<const uint8_t> bytes)
{
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kMagic.size()));
    if (head != kMagic)
        return fail(ErrorCode::ResourceTypeNotFound);
    VersionInfo info;
    size_t position = kMagic.size();
    for (;;) {
        std::string key;
        if (!readTerminated(bytes, position, key))
            return fail(ErrorCode::InvalidData);
        if (key.empty())
            return info;
        std::string value;
        if (!readTerminated(bytes, position, value))
            return fail(ErrorCode::InvalidData);
        info.m_entries.emplace_back(std::move(key), std::move(value));
    }
}

Result<VersionInfo> VersionInfo::fromFileBytes(std::span<const uint8_t> bytes)
{
    const auto section = elfVersionSection(bytes);
    if (!section.empty()) {
        // The section may carry alignment padding before the block.
        const size_t at = findMagic(section, 0);
        if (at != std::string_view::npos) {
            auto parsed = parseBlock(section.subspan(at));
            if (parsed.ok())
                return parsed;
        }
    }
    return scanForBlock(bytes);
}

Result<VersionInfo> VersionInfo::readFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errorFromErrno(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const ErrorCode error = errorFromErrno(errno);
        ::close(fd);
        return fail(error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(ErrorCode::AccessDenied);
    }
    const auto size = static_cast<size_t>(status.st_size);
    if (size == 0) {
        ::close(fd);
        return fail(ErrorCode::ResourceTypeNotFound);
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const ErrorCode mapError = mapped == MAP_FAILED ? errorFromErrno(errno) : ErrorCode::Success;
    ::close(fd);
    if (mapped == MAP_FAILED)
        return fail(mapError);
    auto result = fromFileBytes(std::span<const uint8_t>(static_cast<const uint8_t*>(mapped), size));
    ::munmap(mapped, size);
    return result;
}

std::optional<std::string> VersionInfo::query(std::string_view path) const
{
    for (const auto& [key, value] : m_entries) {
        if (equalsIgnoreCase(key, path))
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> VersionInfo::stringValue(std::string_view name) const
{
    std::string path(kStringTablePrefix);
    path += kDefaultStringTable;
    path += '\\';
    path += name;
    return query(path);
}

bool VersionInfo::parseVersionNumbers(std::string_view text, uint32_t& ms, uint32_t& ls)
{
    uint32_t parts[kVersionParts] = {};
    unsigned count = 0;
    size_t position = 0;
    for (;;) {
        if (count == kVersionParts)
            return false;
        const size_t dot = text.find('.', position);
        const std::string_view part = text.substr(position, dot == std::string_view::npos ? std::string_view::npos : dot - position);
        unsigned value = 0;
        const auto [at, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || at != part.data() + part.size() || value > kMaxVersionPart)
            return false;
        parts[count++] = value;
        if (dot == std::string_view::npos)
            break;
        position = dot + 1;
    }
    ms = parts[0] << kHalfWordShift | parts[1];
    ls = parts[2] << kHalfWordShift | parts[3];
    return true;
}

std::optional<FixedFileVersion> VersionInfo::fixedVersion() const
{
    FixedFileVersion fixed;
    const auto file = query(kFileVersionKey);
    if (!file || !parseVersionNumbers(*file, fixed.fileVersionMS, fixed.fileVersionLS))
        return std::nullopt;
    const auto product = query(kProductVersionKey);
    if (!product || !parseVersionNumbers(*product, fixed.productVersionMS, fixed.productVersionLS)) {
        fixed.productVersionMS = fixed.fileVersionMS;
        fixed.productVersionLS = fixed.fileVersionLS;
    }
    return fixed;
}

std::vector<Translation> VersionInfo::translations() const
{
    std::vector<Translation> out;
    for (const auto& entry : m_entries) {
        const std::string_view key = entry.first;
        if (!startsWithIgnoreCase(key, kStringTablePrefix))
            continue;
        const std::string_view rest = key.substr(kStringTablePrefix.size());
        if (rest.size() <= kTranslationDigits || rest[kTranslationDigits] != '\\')
            continue;
        Translation translation;
        if (!parseHex(rest.substr(0, kLanguageDigits), translation.language) ||
            !parseHex(rest.substr(kLanguageDigits, kTranslationDigits - kLanguageDigits), translation.codePage))
            continue;
        const bool known = std::any_of(out.begin(), out.end(), [&](const Translation& t) {
            return t.language == translation.language && t.codePage == translation.codePage;
        });
        if (!known)
            out.push_back(translation);
    }
    return out;
}

} // namespace platform::base
