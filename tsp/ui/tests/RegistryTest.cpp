// The configuration functions over the registry.

#include <gtest/gtest.h>

#include "platform/registry/Key.h"
#include "tests/support/Privilege.h"
#include "tsp/ui/QLTSPUI.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/tests/Fixture.h"

namespace tsp::ui::testing {
namespace {

using platform::registry::Hive;
using platform::registry::Key;

class RegistryTest : public UiTest {};

// Copies the first size bytes at the record's address. Nothing here knows how long the record
// really is, so the caller must pass a size that is surely held; below, 4 is enough to look at the
// leading word.
std::vector<uint8_t> bytesOf(const tspconfig_tag* record, size_t size)
{
    const auto* at = reinterpret_cast<const uint8_t*>(record);
    return {at, at + size};
}

// Each step removes one obstacle and leaves the rest, so the next code shows which check comes
// next: null arguments (-1), line number (-3), provider (-5), line key (-1), value (-4), buffer
// size (-2), then 0. As -1 stands for two different failures, keep the steps in this order when
// adding one.
TEST_F(RegistryTest, GetLineConfigAnswersInTheOrderOfItsChecks)
{
    const std::vector<uint8_t> record = golden(1, 1);
    std::vector<uint8_t> buffer(1000, 0xEE);
    DWORD length = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(TSP_GetNumLineDevices(), 24u);
    EXPECT_EQ(TSP_GetLineConfig(0, nullptr, &length), -1);
    EXPECT_EQ(TSP_GetLineConfig(0, buffer.data(), nullptr), -1);
    // With 24 lines the valid numbers are 0 to 23, so 24 is the first one outside. No provider is
    // installed yet, so -3 instead of -5 shows that the range is checked first.
    EXPECT_EQ(TSP_GetLineConfig(24, buffer.data(), &length), -3);
    EXPECT_EQ(TSP_GetLineConfig(3, buffer.data(), &length), -5); // no provider installed
    installProvider(2, &record);
    EXPECT_EQ(TSP_GetLineConfig(3, buffer.data(), &length), -1); // no line key
    // The key is made without a value, which tells a missing value (-4) from a missing key (-1).
    ASSERT_TRUE(Key::create(Hive::LocalMachine, lineKey(3)).ok());
    EXPECT_EQ(TSP_GetLineConfig(3, buffer.data(), &length), -4); // no value
    store(3, record);
    // One byte too few for the record. The call leaves length as it was given, so a caller can't
    // learn the needed size from -2.
    length = static_cast<DWORD>(record.size() - 1);
    EXPECT_EQ(TSP_GetLineConfig(3, buffer.data(), &length), -2);
    EXPECT_EQ(length, record.size() - 1);
    length = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(TSP_GetLineConfig(3, buffer.data(), &length), 0);
    EXPECT_EQ(length, record.size());
    // The buffer is longer than the record, so just the record's bytes are compared.
    EXPECT_TRUE(std::equal(record.begin(), record.end(), buffer.begin()));
}

TEST_F(RegistryTest, AnUnprivilegedUserReadsTheLines)
{
    const auto who = tests::support::unprivilegedUser();
    if (!who)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(1, &record);
    // This has to come before runAs, since the reads inside run as the other user and need the
    // roots already shared.
    roots.shareWith(tests::support::spareGroup());
    // The body reports by number: 1 if TSP_GetLineConfig fails or gives the wrong length, 2 if
    // GetCfgFromRegistry returns null, 0 if both reads work.
    const int result = tests::support::runAs(*who, {}, [&] {
        std::vector<uint8_t> buffer(1000);
        DWORD length = 1000;
        if (TSP_GetLineConfig(0, buffer.data(), &length) != 0 || length != record.size())
            return 1;
        const std::u16string key = u"Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice0";
        tspconfig_tag* read = GetCfgFromRegistry(key.c_str());
        if (!read)
            return 2;
        DestroyCfg(read);
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(RegistryTest, SetLineConfigTakesOnlySoundRecordsOfTheProvidersKind)
{
    const std::vector<uint8_t> record = golden(1, 1);
    // 195 bytes is one less than the shortest record that is taken, 196.
    std::vector<uint8_t> shortened(record.begin(), record.begin() + 195);
    // From here each copy differs from the good record in one word, so a refusal can have just one
    // cause.
    std::vector<uint8_t> badWord = record;
    putWord(badWord, 12, 0x30003);
    std::vector<uint8_t> badSection = record;
    putWord(badSection, 36, 7);
    std::vector<uint8_t> entriesOutside = record;
    putWord(entriesOutside, 184, 40); // 40 buttons past the bytes held
    // The word at offset 8 is the declared size. It now says 500 while the vector keeps its old
    // length.
    std::vector<uint8_t> declaredLonger = record;
    putWord(declaredLonger, 8, 500);
    const std::vector<uint8_t> kind2 = golden(1, 2);

    EXPECT_EQ(TSP_SetLineConfig(0, nullptr, 404), -1);
    for (const auto* bad : {&shortened, &badWord, &badSection, &entriesOutside, &declaredLonger})
        EXPECT_EQ(TSP_SetLineConfig(0, bad->data(), static_cast<DWORD>(bad->size())), -1);
    EXPECT_EQ(TSP_SetLineConfig(24, record.data(), static_cast<DWORD>(record.size())), -3);
    EXPECT_EQ(TSP_SetLineConfig(0, record.data(), static_cast<DWORD>(record.size())), -5);

    installProvider(0, nullptr, 1);
    // A kind-2 record for a kind-1 provider would break its lines.
    EXPECT_EQ(TSP_SetLineConfig(0, kind2.data(), static_cast<DWORD>(kind2.size())), -1);
    // The refusal must come before anything is written for the line.
    EXPECT_TRUE(stored(0).empty());
    // A line key that does not exist yet is created.
    EXPECT_EQ(TSP_SetLineConfig(5, record.data(), static_cast<DWORD>(record.size())), 0);
    EXPECT_EQ(stored(5), record);
}

TEST_F(RegistryTest, GetCfgFromRegistryTakesRecordsThatHoldTheirDeclaredSize)
{
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(1, &record);
    const std::u16string key = u"Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice0";
    struct Case {
        size_t size;
        uint32_t declared;
        bool taken;
    };
    // Two rules meet here: at least 196 bytes, and no more declared than held. 195 declared in 195
    // fails the first, 300 declared in 196 fails the second, and 196 in 196 is the smallest that
    // passes.
    for (const Case& c : {Case{195, 195, false}, Case{196, 300, false}, Case{196, 196, true}, Case{404, 404, true}}) {
        std::vector<uint8_t> value(record.begin(), record.begin() + static_cast<ptrdiff_t>(c.size));
        putWord(value, 8, c.declared);
        // A marker that can't be mistaken for a size: if the read left the stored word alone, the
        // check below would see 0x12345 instead of 196 or 404.
        putWord(value, 0, 0x12345);
        store(0, value);
        tspconfig_tag* read = GetCfgFromRegistry(key.c_str());
        EXPECT_EQ(read != nullptr, c.taken) << c.size << " " << c.declared;
        if (read) {
            // Offset 0 is the bytes read.
            EXPECT_EQ(wordOf(bytesOf(read, 4), 0), c.size);
            DestroyCfg(read);
        }
    }
    EXPECT_EQ(GetCfgFromRegistry(nullptr), nullptr);
    EXPECT_EQ(GetCfgFromRegistry(u""), nullptr);
}

TEST_F(RegistryTest, PutAndDestroy)
{
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(1, &record);
    const std::u16string key = u"Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice7";
    tspconfig_tag* read =
        GetCfgFromRegistry(u"Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice0");
    ASSERT_NE(read, nullptr);
    // PutCfgIntoRegistry returns 0 for failure and nonzero for success, the reverse of the TSP_
    // functions above, where 0 is success.
    EXPECT_EQ(PutCfgIntoRegistry(nullptr, read, 404), 0);
    EXPECT_EQ(PutCfgIntoRegistry(u"", read, 404), 0);
    EXPECT_EQ(PutCfgIntoRegistry(key.c_str(), nullptr, 404), 0);
    // A record of ours is written at most as far as it is held.
    EXPECT_NE(PutCfgIntoRegistry(key.c_str(), read, 100000), 0);
    EXPECT_EQ(stored(7).size(), record.size());
    // Releasing: a foreign pointer and a second release do nothing (ASan would see a double free).
    uint8_t foreign[404] = {};
    DestroyCfg(reinterpret_cast<tspconfig_tag*>(foreign));
    DestroyCfg(read);
    DestroyCfg(read);
    DestroyCfg(nullptr);
}

} // namespace
} // namespace tsp::ui::testing
