/*
 * Checks how version blocks are found in a file, parsed and queried. The tests read a library from
 * the build, and also assemble small blocks by hand so that they can cut or damage them at known
 * places. Two failures are kept apart throughout: bytes with no block give ResourceTypeNotFound,
 * while a block that starts properly but is broken gives InvalidData.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/ByteWriter.h"
#include "platform/base/VersionInfo.h"
#include "tests/support/TempRoots.h"

using namespace platform::base;

namespace {

// Lays out the magic, then each key and value with a zero after it, then one more zero that ends
// the list. The entry {"A", "1"} becomes the magic followed by A 0 1 0 0.
std::vector<uint8_t> block(std::initializer_list<std::pair<std::string, std::string>> entries)
{
    ByteWriter writer;
    writer.bytes(VersionInfo::kMagic.data(), VersionInfo::kMagic.size());
    for (const auto& [key, value] : entries) {
        writer.bytes(key.data(), key.size()).u8(0);
        writer.bytes(value.data(), value.size()).u8(0);
    }
    writer.u8(0);
    return writer.take();
}

std::string buildLib()
{
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    const char* dir = std::getenv("QLPC_BUILD_LIB");
    return dir ? dir : "";
}

} // namespace

TEST(VersionInfo, ReadsTheBlockOfABuiltLibrary)
{
    const auto info = VersionInfo::readFile(buildLib() + "/libplatform_base.so");
    ASSERT_TRUE(info.ok()) << static_cast<uint32_t>(info.error());
    EXPECT_EQ(info->stringValue("OriginalFilename"), "libplatform_base.so");
    EXPECT_EQ(info->stringValue("InternalName"), "platform_base");
    EXPECT_EQ(info->stringValue("FileDescription"), "Platform base services");
    EXPECT_EQ(info->stringValue("CompanyName"), QLPC_TEST_COMPANY);
    // The path is in lower case here and in mixed case below, since lookups must ignore case.
    EXPECT_EQ(info->query("\\stringfileinfo\\040904b0\\productname"), QLPC_TEST_PRODUCT);
    EXPECT_EQ(info->query("\\StringFileInfo\\040904B0\\FileVersion"), QLPC_TEST_FILE_VERSION);
    EXPECT_EQ(info->query("\\StringFileInfo\\040904B0\\NoSuchValue"), std::nullopt);

    uint32_t ms = 0, ls = 0;
    // The expected words are computed from the version text, so the test holds for whatever
    // version the build sets.
    ASSERT_TRUE(VersionInfo::parseVersionNumbers(QLPC_TEST_FILE_VERSION, ms, ls));
    const auto fixed = info->fixedVersion();
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->fileVersionMS, ms);
    EXPECT_EQ(fixed->fileVersionLS, ls);
    EXPECT_EQ(fixed->productVersionMS, ms);
    ASSERT_EQ(info->translations().size(), 1u);
    // The same two numbers, written in hex, form the 040904B0 part of the query paths above.
    EXPECT_EQ(info->translations()[0].language, 0x0409);
    EXPECT_EQ(info->translations()[0].codePage, 0x04B0);
}

TEST(VersionInfo, TheMagicTextAloneIsNoBlock)
{
    // This test program carries no block (it is not a qlpc_program), but the magic text among
    // its constants must not be taken for one.
    const auto self = VersionInfo::readFile("/proc/self/exe");
    // Passes if reading fails or if the result has no fixed version; either way the magic text was
    // not taken for a block.
    EXPECT_FALSE(self.ok() && self->fixedVersion());
}

TEST(VersionInfo, FixedNumbersSplitIntoWords)
{
    const auto info = VersionInfo::parseBlock(block({{"\\FileVersion", "4.2.17.3"}, {"\\ProductVersion", "5.1"}}));
    ASSERT_TRUE(info.ok());
    const auto fixed = info->fixedVersion();
    ASSERT_TRUE(fixed);
    // Each part fills 16 bits: 4 and 2 give 0x00040002, and 17 (0x11) and 3 give 0x00110003. Parts
    // left out, as in "5.1", count as zero.
    EXPECT_EQ(fixed->fileVersionMS, 0x00040002u);
    EXPECT_EQ(fixed->fileVersionLS, 0x00110003u);
    EXPECT_EQ(fixed->productVersionMS, 0x00050001u);
    EXPECT_EQ(fixed->productVersionLS, 0u);

    uint32_t ms = 0, ls = 0;
    // In turn: no text, an empty part, five parts, a part above 65535, letters, and a trailing
    // space.
    for (const char* bad : {"", "1..2", "1.2.3.4.5", "65536.0", "a.b", "1.2 "})
        EXPECT_FALSE(VersionInfo::parseVersionNumbers(bad, ms, ls)) << bad;
    EXPECT_TRUE(VersionInfo::parseVersionNumbers("65535.65535.65535.65535", ms, ls));
    EXPECT_EQ(ms, 0xFFFFFFFFu);
}

TEST(VersionInfo, CorruptBytesGiveDistinctErrors)
{
    auto good = block({{"\\FileVersion", "1.0.0.0"}, {"\\StringFileInfo\\040904B0\\ProductName", "P"}});
    EXPECT_TRUE(VersionInfo::parseBlock(good).ok());

    // Every cut inside the block is malformed, never a crash nor a partial success.
    for (size_t cut = VersionInfo::kMagic.size(); cut < good.size(); ++cut) {
        // The span views the first `cut` bytes without copying them. The last cut drops just the
        // closing zero, so even that byte is required.
        const auto parsed = VersionInfo::parseBlock(std::span<const uint8_t>(good.data(), cut));
        EXPECT_EQ(parsed.error(), ErrorCode::InvalidData) << cut;
    }
    // With any byte of the magic lacking there is no block to call corrupt, so the error differs
    // from the loop above.
    for (size_t cut = 0; cut < VersionInfo::kMagic.size(); ++cut) {
        const auto parsed = VersionInfo::parseBlock(std::span<const uint8_t>(good.data(), cut));
        EXPECT_EQ(parsed.error(), ErrorCode::ResourceTypeNotFound) << cut;
    }

    const std::string noise = "plain bytes without a block";
    EXPECT_EQ(VersionInfo::fromFileBytes({reinterpret_cast<const uint8_t*>(noise.data()), noise.size()}).error(),
              ErrorCode::ResourceTypeNotFound);

    // Found by scanning when the bytes are not ELF: after a corrupt first occurrence.
    ByteWriter file;
    // The real block starts one byte after the first magic, so a search that gave up at the first
    // failed parse would miss it.
    file.bytes("xy", 2).bytes(VersionInfo::kMagic.data(), VersionInfo::kMagic.size());
    file.u8('k'); // a key with no end, running into the real block's magic
    file.bytes(good);
    const auto scanned = VersionInfo::fromFileBytes(file.bytes());
    ASSERT_TRUE(scanned.ok());
    EXPECT_EQ(scanned->stringValue("productname"), "P");
}

TEST(VersionInfo, CorruptElfHeadersFallBackToScanning)
{
    const auto real = VersionInfo::readFile(buildLib() + "/libplatform_base.so");
    ASSERT_TRUE(real.ok());
    std::ifstream in(buildLib() + "/libplatform_base.so", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An ELF64 header is 64 bytes long and every patch below lies within it, so the copies stay in
    // bounds.
    ASSERT_GT(bytes.size(), 64u);

    // Positions in the ELF64 header. The index of the section that holds the names follows the
    // two-byte count, hence the `+ 2` below.
    constexpr size_t kSectionTableOffset = 0x28;
    constexpr size_t kSectionCount = 0x3C;
    // Values are little-endian bytes. The second one is 0x7FFFFFFFFFFFFFF0, close enough to the
    // signed 64-bit limit that adding a table size to it would overflow.
    const struct {
        size_t offset;
        std::vector<uint8_t> value;
    } corruptions[] = {
        {kSectionTableOffset, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, // table past the end
        {kSectionTableOffset, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {kSectionCount, {0xFF, 0xFF}},                                             // count too large
        {kSectionCount + 2, {0xFE, 0xFF}},                                         // names index out of range
        {4, {1}},                                                                  // 32-bit class
    };
    for (const auto& c : corruptions) {
        // A fresh copy each time, so that each corruption is tested alone.
        auto copy = bytes;
        std::copy(c.value.begin(), c.value.end(), copy.begin() + static_cast<std::ptrdiff_t>(c.offset));
        const auto info = VersionInfo::fromFileBytes(copy);
        ASSERT_TRUE(info.ok()) << c.offset;
        // Comparing all entries shows that the scan finds the same block as the undamaged file
        // gives.
        EXPECT_EQ(info->entries(), real->entries()) << c.offset;
    }
}

TEST(VersionInfo, FileErrors)
{
    tests::support::TempRoots roots;
    EXPECT_EQ(VersionInfo::readFile(roots.base() + "/missing.so").error(), ErrorCode::FileNotFound);
    // A folder exists but cannot be read as a file, which must not be reported as a missing one.
    EXPECT_EQ(VersionInfo::readFile(roots.base()).error(), ErrorCode::AccessDenied);
    const std::string empty = roots.base() + "/empty";
    // Opening the stream creates the file with no bytes in it, so the read itself works and only
    // the block is absent.
    std::ofstream(empty).close();
    EXPECT_EQ(VersionInfo::readFile(empty).error(), ErrorCode::ResourceTypeNotFound);
}
