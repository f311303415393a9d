// The configuration functions over the lines' records: TSP_GetNumLineDevices,
// TSP_GetLineConfig, TSP_SetLineConfig, GetCfgFromRegistry, PutCfgIntoRegistry, DestroyCfg.

#include "tsp/ui/config/Registry.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ByteReader.h"
#include "platform/base/Utf.h"
#include "platform/registry/Key.h"
#include "tsp/ui/QLTSPUI.h"
#include "tsp/ui/app/Library.h"

namespace tsp::ui::config {

using namespace provider::devconfig;
using platform::base::ErrorCode;
using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

// Little-endian read that answers 0 when the four bytes do not all lie inside the span, so a size
// read from a truncated record counts as 0 and never reads past the end. Bytes 2C 01 00 00 give
// 300.
uint32_t wordAt(std::span<const uint8_t> bytes, size_t offset)
{
    if (!platform::base::rangeFits(offset, 4, bytes.size()))
        return 0;
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

// Writes least significant byte first, the order wordAt reads. There is no bounds check: the
// caller must know that offset + 4 lies within the vector, as readRecord does once the header size
// is proved.
void setWordAt(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

std::optional<uint32_t> permanentProviderId()
{
    auto key = Key::open(Hive::LocalMachine, kTelephonyKey, Access::Read);
    if (!key)
        return std::nullopt;
    auto id = key->readDword(kProviderIdValue);
    if (!id)
        return std::nullopt;
    return *id;
}

std::optional<std::vector<uint8_t>> readRecord(std::string_view lineKeyPath)
{
    if (lineKeyPath.empty())
        return std::nullopt;
    auto key = Key::open(Hive::LocalMachine, lineKeyPath, Access::Read);
    if (!key)
        return std::nullopt;
    auto value = key->readBinary(kValueName);
    if (!value)
        return std::nullopt;
    std::vector<uint8_t> record = std::move(*value);
    // The header test comes first so that the size words exist, and the 32-bit bound keeps the
    // cast below exact. Surplus bytes are accepted: a 300-byte value declaring 280 passes, one
    // declaring 320 is refused.
    if (record.size() < kHeaderSize || record.size() > UINT32_MAX || record.size() < wordAt(record, kTotalSize))
        return std::nullopt;
    // Whatever was stored in this word is replaced by the length really read, so it describes the
    // buffer now held.
    setWordAt(record, kAllocatedSize, static_cast<uint32_t>(record.size()));
    return record;
}

ErrorCode writeRecord(std::string_view lineKeyPath, std::span<const uint8_t> bytes)
{
    if (lineKeyPath.empty())
        return ErrorCode::InvalidParameter;
    auto key = Key::create(Hive::LocalMachine, lineKeyPath, Access::All);
    if (!key)
        return key.error();
    auto written = key->setBinary(kValueName, bytes);
    // The error of a successful write is ErrorCode::Success, which PutCfgIntoRegistry compares
    // against.
    return written.error();
}

std::span<const uint8_t> storedPart(std::span<const uint8_t> record)
{
    // The declared size is cut to what is held, then raised to at least the header. With 400 bytes
    // held, a declared 300 gives 300 and a declared 900 gives 400; a declared 0 gives kHeaderSize
    // bytes.
    const size_t total = std::min<size_t>(wordAt(record, kTotalSize), record.size());
    return record.first(std::max<size_t>(total, std::min<size_t>(kHeaderSize, record.size())));
}

// The text must end in a null character, since the view measures it. Null becomes an empty path,
// which readRecord and writeRecord refuse.
std::string keyPathOf(const char16_t* keyPath)
{
    if (!keyPath)
        return {};
    return platform::base::utf16ToUtf8(std::u16string_view(keyPath));
}

// The last path part must start with "LineDevice" in any letter case and have at least one
// character after it; what follows is not checked to be a number. "A\Provider2\linedevice0" gives
// "A\Provider2", while "A\LineDevice" gives none.
std::optional<std::string> providerKeyOf(std::string_view lineKeyPath)
{
    const auto slash = lineKeyPath.rfind('\\');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view last = lineKeyPath.substr(slash + 1);
    if (last.size() <= kLineDevice.size())
        return std::nullopt;
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (size_t i = 0; i < kLineDevice.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(last[i])) != std::tolower(static_cast<unsigned char>(kLineDevice[i])))
            return std::nullopt;
    return std::string(lineKeyPath.substr(0, slash));
}

std::optional<uint32_t> storedVersionWord(std::string_view lineKeyPath)
{
    // The installed provider is consulted just when the path does not have the shape of a line
    // key. A well-shaped path whose provider key is missing gives none, without falling back.
    std::optional<std::string> provider = providerKeyOf(lineKeyPath);
    if (!provider) {
        auto id = permanentProviderId();
        if (!id)
            return std::nullopt;
        provider = providerKeyPath(*id);
    }
    auto key = Key::open(Hive::LocalMachine, *provider, Access::Read);
    if (!key)
        return std::nullopt;
    auto word = key->readDword(kVersionValueName);
    if (!word)
        return std::nullopt;
    return *word;
}

uint32_t kindOfWord(uint32_t word)
{
    return (word & kExtensionBit) ? kDspKindOutside : kDspKindVoiceBoards;
}

bool soundRecord(std::span<const uint8_t> record)
{
    // Checked before the words are used, because wordAt would answer 0 for a missing field and
    // hide a short record.
    if (record.size() < kHeaderSize || record.size() < wordAt(record, kTotalSize))
        return false;
    const uint32_t word = wordAt(record, kVersion);
    if (word != kVersion1 && word != kVersionCompany1 && word != kVersionCompany2)
        return false;
    // The trial runs on a temporary configuration, so the shared working one stays untouched and
    // its lock is not needed. Verify runs only after ReadStored has accepted the bytes.
    provider::CDevConfig check(0, kindOfWord(word), word);
    return check.ReadStored(record) && check.Verify();
}

} // namespace tsp::ui::config

using namespace tsp::ui;
using namespace tsp::ui::config;
using namespace tsp::provider::devconfig;

namespace {

// Codes shared by the two line functions below; one code can stand for several causes.
// kNoProvider, for instance, is also the answer when the body throws.
constexpr LONG kBadArgument = -1;
constexpr LONG kTooSmall = -2;
constexpr LONG kNoSuchLine = -3;
constexpr LONG kNoValue = -4;
constexpr LONG kNoProvider = -5;

} // namespace

extern "C" {

DWORD TSP_GetNumLineDevices()
{
    return guardedExport<DWORD>(0, [&]() -> DWORD {
        return Library::instance().lineCount();
    });
}

// On entry *length is the buffer's capacity, on success the bytes copied. Every failure leaves it
// and the buffer as they were.
LONG TSP_GetLineConfig(DWORD line, void* buffer, DWORD* length)
{
    return guardedExport<LONG>(kNoProvider, [&]() -> LONG {
        Library& library = Library::instance();
        if (!buffer || !length)
            return kBadArgument;
        if (line >= library.lineCount())
            return kNoSuchLine;
        const auto id = permanentProviderId();
        if (!id)
            return kNoProvider;
        auto key = Key::open(Hive::LocalMachine, lineKeyPath(*id, line), Access::Read);
        if (!key)
            return kBadArgument;
        auto info = key->valueInfo(kValueName);
        if (!info)
            return kNoValue;
        if (*length < info->size)
            return kTooSmall;
        auto value = key->readBinary(kValueName);
        // The size is tested again because the value may have been replaced by a longer one
        // between the size query and this read; the copy below relies on it.
        if (!value || value->size() > *length)
            return kNoProvider;
        std::memcpy(buffer, value->data(), value->size());
        *length = static_cast<DWORD>(value->size());
        return 0;
    });
}

// Every check comes before the first registry write, so a refused record or line changes nothing
// stored.
LONG TSP_SetLineConfig(DWORD line, const void* record, DWORD length)
{
    return guardedExport<LONG>(kNoProvider, [&]() -> LONG {
        Library& library = Library::instance();
        if (!record)
            return kBadArgument;
        const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(record), length);
        if (!soundRecord(bytes))
            return kBadArgument;
        // soundRecord has proved these bytes exist. The top byte is widened before its shift,
        // since a value of 128 or more shifted by 24 would not fit a signed int.
        const uint32_t word = bytes[kVersion] | bytes[kVersion + 1] << 8 | bytes[kVersion + 2] << 16 |
                              static_cast<uint32_t>(bytes[kVersion + 3]) << 24;
        if (line >= library.lineCount())
            return kNoSuchLine;
        const auto id = permanentProviderId();
        if (!id)
            return kNoProvider;
        // A record of the other kind than the provider's would break every line of it.
        if (auto stored = storedVersionWord(providerKeyPath(*id) + "\\LineDevice0");
            stored && kindOfWord(*stored) != kindOfWord(word))
            return kBadArgument;
        // Both keys are obtained before either value is written, so failing to get the line key
        // leaves the provider's version word alone.
        auto providerKey = Key::create(Hive::LocalMachine, providerKeyPath(*id), Access::All);
        if (!providerKey)
            return kNoValue;
        auto lineKey = Key::create(Hive::LocalMachine, lineKeyPath(*id, line), Access::All);
        if (!lineKey)
            return kNoValue;
        // This word sits in the provider key, so it applies to all lines of the provider and not
        // just the one being set.
        if (!providerKey->setDword(kVersionValueName, word))
            return kNoProvider;
        if (!lineKey->setBinary(kValueName, bytes))
            return kNoProvider;
        return 0;
    });
}

// The returned record stays owned by the library until DestroyCfg is called with the same pointer.
// A failed read returns null before the working configuration's kind and flags are touched.
tspconfig_tag* GetCfgFromRegistry(const char16_t* keyPath)
{
    return guardedExport<tspconfig_tag*>(nullptr, [&]() -> tspconfig_tag* {
        Library& library = Library::instance();
        library.ensureLoaded();
        auto record = readRecord(keyPathOf(keyPath));
        if (!record)
            return nullptr;
        // Taken before the record is moved into handOut below; readRecord has already guaranteed a
        // full header.
        const uint32_t word = (*record)[kVersion] | (*record)[kVersion + 1] << 8 | (*record)[kVersion + 2] << 16 |
                              static_cast<uint32_t>((*record)[kVersion + 3]) << 24;
        library.takeVersionWord(word);
        return static_cast<tspconfig_tag*>(library.handOut(std::move(*record)));
    });
}

int PutCfgIntoRegistry(const char16_t* keyPath, const tspconfig_tag* record, DWORD length)
{
    return guardedExport<int>(0, [&]() -> int {
        Library::instance().ensureLoaded();
        const std::string path = keyPathOf(keyPath);
        if (path.empty() || !record)
            return 0;
        // A record this library holds is written at most as far as it is held.
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(record), length);
        Library& library = Library::instance();
        // Held through the write, so a thread that takes the same lock cannot change the working
        // configuration while its bytes are being stored.
        std::lock_guard guard(library.lock());
        // For a handed-out record of 400 bytes, a length of 1000 writes 400 and a length of 100
        // writes 100. The working configuration's block is bounded the same way; for any other
        // pointer the caller's length is used as given.
        if (auto* held = library.handedOut(record))
            bytes = bytes.first(std::min<size_t>(length, held->size()));
        else if (library.config().HasBlock() && library.config().Block().data() == reinterpret_cast<const uint8_t*>(record))
            bytes = bytes.first(std::min<size_t>(length, library.config().Block().size()));
        return writeRecord(path, bytes) == ErrorCode::Success ? 1 : 0;
    });
}

// Written with its own try block because guardedExport needs a fallback value, which a void
// function has not. A pointer the library does not know is ignored.
void DestroyCfg(tspconfig_tag* record)
{
    try {
        (void)Library::instance().release(record);
    } catch (...) {
    }
}

} // extern "C"
