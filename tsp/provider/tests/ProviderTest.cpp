/*
 * Tests the provider object itself: its dialog data requests, its start and shutdown, its install
 * check and a few text helpers. A dialog request is a fixed-size block that carries the code and
 * arguments in and the answer out, so the tests build one, send it and read the same bytes again.
 * What a request stores is also checked directly in the registry, apart from the provider's own
 * reading. The dialog tests use the running provider of the shared fixture, while the init and
 * install tests create their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/registry/Key.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

namespace registry = platform::registry;
using namespace dialogdata;

// The key of provider ID 3, the ID under which the shared fixture's provider runs.
constexpr const char* kProviderKey = "Software\\Tessaro Labs, Inc.\\Telephony\\Provider3";

// The request block as raw bytes, with fields addressed by byte offset. It starts out zeroed, so a
// field that is still zero after a refused call was not filled in.
struct Block {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0);

    void word(size_t offset, DWORD value) { std::memcpy(bytes.data() + offset, &value, 4); }
    DWORD word(size_t offset) const
    {
        DWORD v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
    // Writes UTF-16 text at a byte offset, two bytes per character. Nothing cuts the text to its
    // field, and the terminator can be left out; one test below depends on both to send an
    // overlong name.
    void text(size_t offset, std::u16string_view t, bool terminate = true)
    {
        // A default string_view has a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!t.empty())
            std::memcpy(bytes.data() + offset, t.data(), t.size() * 2);
        if (terminate)
            bytes[offset + 2 * t.size()] = bytes[offset + 2 * t.size() + 1] = 0;
    }
    std::u16string text(size_t offset) const
    {
        std::u16string t;
        // Builds each character from its low and high byte and stops at the first zero character,
        // or at the end of the block if there is none.
        for (size_t i = offset; i + 1 < bytes.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
            if (!c)
                break;
            t.push_back(c);
        }
        return t;
    }
};

// Builds a block with every input field set, whatever the code needs. Tests put a recognisable
// number in the value field to see whether the answer replaces it.
Block request(DWORD code, std::u16string_view name = {}, std::u16string_view value = {}, DWORD number = 0)
{
    Block b;
    b.word(kRequest, code);
    b.text(kValueName, name);
    b.text(kString, value);
    b.word(kValue, number);
    return b;
}

class GenericDialogDataTest : public ProviderTest {
protected:
    // Sends the whole block with its true size; the answer overwrites b, so a test that compares
    // must keep a copy.
    LONG send(Block& b, DWORD type, DWORD_PTR id = 0)
    {
        return provider->TSP_providerGenericDialogData(id, type, b.bytes.data(), static_cast<DWORD>(b.bytes.size()));
    }
};

TEST_F(GenericDialogDataTest, ProviderIdBeforeAndAfterInit)
{
    Block b = request(GETPROVIDERID);
    ASSERT_EQ(send(b, OBJECT_PROVIDER), 0);
    EXPECT_EQ(b.word(kProviderID), 3u);
    EXPECT_EQ(b.word(kLineBase), 0u);
    EXPECT_EQ(b.word(kNumLines), 3u);
    EXPECT_EQ(b.word(kNumPhones), 1u);

    // After shutdown the same request is refused and the provider ID in the block stays zero.
    // Profile reads are refused in the same way.
    provider->TSP_providerShutdown(TSPI_VERSION, 3);
    Block before = request(GETPROVIDERID);
    EXPECT_EQ(send(before, OBJECT_PROVIDER), LINEERR_INVALDEVICEHANDLE);
    EXPECT_EQ(before.word(kProviderID), 0u);
    Block get = request(GETPROFILEDWORD, u"X");
    EXPECT_EQ(send(get, OBJECT_PROVIDER), LINEERR_INVALDEVICEHANDLE);
}

// Writes and reads a number and a text for a line, a phone and the provider, and checks that each
// object type uses its own registry key.
TEST_F(GenericDialogDataTest, ProfileValuesByObjectType)
{
    struct Target {
        DWORD type;
        DWORD_PTR id;
        std::string key;
    } const targets[] = {
        {OBJECT_LINE, 1, std::string(kProviderKey) + "\\LineDevice1"},
        {OBJECT_PHONE, 0, std::string(kProviderKey) + "\\PhoneDevice0"},
        {OBJECT_PROVIDER, 0, kProviderKey},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.type);
        Block put = request(PUTPROFILEDWORD, u"Number", {}, 0x1234);
        ASSERT_EQ(send(put, t.type, t.id), 0);
        Block putText = request(PUTPROFILESTRING, u"Name", u"Quillan");
        ASSERT_EQ(send(putText, t.type, t.id), 0);
        // Opens the key independently of the provider, so a write to the wrong place cannot be
        // hidden by a read from the same wrong place.
        auto key = registry::Key::open(registry::Hive::LocalMachine, t.key);
        ASSERT_TRUE(key.ok());
        EXPECT_EQ(key->readDword("Number").valueOr(0), 0x1234u);
        EXPECT_EQ(key->readString("Name").valueOr(""), "Quillan");

        Block get = request(GETPROFILEDWORD, u"Number");
        ASSERT_EQ(send(get, t.type, t.id), 0);
        EXPECT_EQ(get.word(kValue), 0x1234u);
        Block getText = request(GETPROFILESTRING, u"Name");
        ASSERT_EQ(send(getText, t.type, t.id), 0);
        EXPECT_EQ(getText.text(kString), u"Quillan");
        // A value that does not exist is no error: the call succeeds and replaces the 99 with 0.
        Block missing = request(GETPROFILEDWORD, u"Missing", {}, 99);
        ASSERT_EQ(send(missing, t.type, t.id), 0);
        EXPECT_EQ(missing.word(kValue), 0u);
    }

    // A device past the list, and a phone where there is none.
    Block bad = request(GETPROFILEDWORD, u"Number");
    EXPECT_EQ(send(bad, OBJECT_LINE, 3), LINEERR_BADDEVICEID);
    EXPECT_EQ(send(bad, OBJECT_PHONE, 1), LINEERR_BADDEVICEID);
    EXPECT_EQ(send(bad, OBJECT_LINE, (DWORD_PTR{1} << 32) | 1), LINEERR_BADDEVICEID);
    // Another object type changes nothing.
    Block other = request(GETPROFILEDWORD, u"Number", {}, 55);
    EXPECT_EQ(send(other, 9), 0);
    EXPECT_EQ(other.word(kValue), 55u);
}

TEST_F(GenericDialogDataTest, TextsAreCutToFiftyCharacters)
{
    auto key = registry::Key::open(registry::Hive::LocalMachine, kProviderKey, registry::Access::All);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setString("Long", std::string(70, 'L')).ok());
    // The string field already holds a text, so the check below also shows that the answer
    // replaces it completely.
    Block get = request(GETPROFILESTRING, u"Long", u"previous text");
    ASSERT_EQ(send(get, OBJECT_PROVIDER), 0);
    EXPECT_EQ(get.text(kString), std::u16string(50, u'L'));
    // word() reads four bytes, but the terminator is one 16-bit character, so the upper half is
    // masked off.
    EXPECT_EQ(get.word(kStringTerminator) & 0xFFFF, 0u);

    // An unterminated name is read to 50 characters and no further.
    ASSERT_TRUE(key->setDword(std::string(50, 'N'), 0x77).ok());
    Block unterminated = request(GETPROFILEDWORD);
    // The stored name has 50 characters and the request 51 without a terminator. Reading one
    // character too many would look for another name and answer 0 instead of 0x77.
    unterminated.text(kValueName, std::u16string(51, u'N'), false);
    ASSERT_EQ(send(unterminated, OBJECT_PROVIDER), 0);
    EXPECT_EQ(unterminated.word(kValue), 0x77u);
}

TEST_F(GenericDialogDataTest, UnknownCodesShortBlocksAndUnprivilegedChanges)
{
    Block unknown = request(9);
    EXPECT_EQ(send(unknown, OBJECT_PROVIDER), LINEERR_OPERATIONUNAVAIL);

    // A short block is refused before anything is read or written.
    std::vector<uint8_t> shortBlock(kSize - 1, 0);
    shortBlock[kRequest] = GETPROVIDERID;
    EXPECT_EQ(provider->TSP_providerGenericDialogData(0, OBJECT_PROVIDER, shortBlock.data(), kSize - 1),
              LINEERR_INVALPARAM);
    // The expected block holds the request code and zeros, just as it was sent, so the refused
    // call must not have changed a byte.
    EXPECT_EQ(shortBlock, std::vector<uint8_t>(kSize - 1, 0) = [&] {
        std::vector<uint8_t> v(kSize - 1, 0);
        v[kRequest] = GETPROVIDERID;
        return v;
    }());
    EXPECT_EQ(provider->TSP_providerGenericDialogData(0, OBJECT_PROVIDER, nullptr, kSize), LINEERR_INVALPARAM);

    provider->setPrivileged(false);
    auto key = registry::Key::open(registry::Hive::LocalMachine, kProviderKey);
    ASSERT_TRUE(key.ok());
    // These are the five codes that change something. Each must fail without privilege and leave
    // the block as it was.
    for (DWORD code : {PROVIDERCONFIG, PROVIDERINSTALL, PROVIDERREMOVE, PUTPROFILEDWORD, PUTPROFILESTRING}) {
        Block b = request(code, u"Value", u"text", 5);
        const Block sent = b;
        EXPECT_EQ(send(b, OBJECT_PROVIDER), LINEERR_OPERATIONFAILED) << code;
        EXPECT_EQ(b.bytes, sent.bytes) << code;
    }
    // The refusals must also have had no effect: no value was written, no configuration was
    // stored, and the provider key was not removed.
    EXPECT_FALSE(key->readDword("Value").ok());
    EXPECT_FALSE(key->readDword("NumLines").ok());
    EXPECT_TRUE(registry::Key::open(registry::Hive::LocalMachine, kProviderKey).ok());
    // Reading stays open to everyone.
    Block get = request(GETPROFILEDWORD, u"Value");
    EXPECT_EQ(send(get, OBJECT_PROVIDER), 0);
}

TEST_F(GenericDialogDataTest, ConfigureWritesTheProviderValuesAndRemoveDeletesTheKeys)
{
    Block config = request(PROVIDERCONFIG);
    ASSERT_EQ(send(config, OBJECT_PROVIDER, 3), 0);
    auto key = registry::Key::open(registry::Hive::LocalMachine, kProviderKey);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->readDword("NumLines").valueOr(0), 3u);
    EXPECT_EQ(key->readString("ProviderName").valueOr(""), "Quillan 2000 TSP");

    // Gives two lines a subkey of their own, so that removal has to delete a key that has
    // children.
    ASSERT_TRUE(line(0).WriteRegistryDword("DeviceConfiguration", 1));
    ASSERT_TRUE(line(2).WriteRegistryDword("DeviceConfiguration", 1));
    Block remove = request(PROVIDERREMOVE);
    ASSERT_EQ(send(remove, OBJECT_PROVIDER, 3), 0);
    EXPECT_FALSE(registry::Key::open(registry::Hive::LocalMachine, kProviderKey).ok());
    // The provider must also let go of the handle it held on the deleted key.
    EXPECT_FALSE(provider->IsProviderKeyOpen());
    // The parent keys stay.
    EXPECT_TRUE(registry::Key::open(registry::Hive::LocalMachine, "Software\\Tessaro Labs, Inc.\\Telephony").ok());
}

TEST_F(GenericDialogDataTest, RemovingAnotherProviderIDLeavesTheOpenKeyAndItsDevices)
{
    constexpr const char* kOtherKey = "Software\\Tessaro Labs, Inc.\\Telephony\\Provider7";
    ASSERT_TRUE(line(1).WriteRegistryDword("DeviceConfiguration", 5));
    {
        // The inner scope closes this handle before the removal below, so the key is not held open
        // by the test.
        auto other = registry::Key::create(registry::Hive::LocalMachine,
                                           std::string(kOtherKey) + "\\LineDevice0", registry::Access::All);
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(other->setDword("DeviceConfiguration", 9).ok());
    }

    Block remove = request(PROVIDERREMOVE);
    // The ID argument picks the provider to remove. Here it is 7 while the running provider is 3,
    // so the provider's own open key must not be touched.
    ASSERT_EQ(send(remove, OBJECT_PROVIDER, 7), 0);
    EXPECT_FALSE(registry::Key::open(registry::Hive::LocalMachine, kOtherKey).ok());
    // Provider 3's key stays open, and its devices keep their configuration.
    EXPECT_TRUE(provider->IsProviderKeyOpen());
    auto device = registry::Key::open(registry::Hive::LocalMachine, std::string(kProviderKey) + "\\LineDevice1");
    ASSERT_TRUE(device.ok());
    EXPECT_EQ(device->readDword("DeviceConfiguration").valueOr(0), 5u);
    Block get = request(GETPROVIDERID);
    EXPECT_EQ(send(get, OBJECT_PROVIDER), 0);
}

// Starts no provider, unlike the shared fixture, because these tests choose the line count and the
// init arguments themselves.
class ProviderInitTest : public ::testing::Test {
protected:
    void SetUp() override { resetTraceSwitches(); }
    tests::support::TempRoots roots;
    tests::support::TapiRecorder tapi;
};

TEST_F(ProviderInitTest, VersionAndCounts)
{
    // A provider with two lines and no phones. Init must be given exactly these counts, so 3 lines
    // or 1 phone is refused below.
    tests::support::FrameworkProvider provider(2);
    DWORD options = 7;
    EXPECT_EQ(provider.TSP_providerInit(0x00010004, 3, 0, 0, 2, 0, tapi.completion(), &options),
              LINEERR_INCOMPATIBLEAPIVERSION);
    EXPECT_EQ(provider.TSP_providerInit(TSPI_VERSION, 3, 0, 0, 3, 0, tapi.completion(), &options),
              LINEERR_OPERATIONFAILED);
    EXPECT_EQ(provider.TSP_providerInit(TSPI_VERSION, 3, 0, 0, 2, 1, tapi.completion(), &options),
              LINEERR_OPERATIONFAILED);
    // After three refused calls the options word is untouched and no device exists; the successful
    // call then sets it to 0.
    EXPECT_EQ(options, 7u);
    EXPECT_EQ(provider.GetLineDeviceCount(), 0u);
    // With a line base of 10 the two lines get the IDs 10 and 11. The lookups below try 9 and 12,
    // the neighbours on either side.
    ASSERT_EQ(provider.TSP_providerInit(TSPI_VERSION, 4, 10, 20, 2, 0, tapi.completion(), &options), 0);
    EXPECT_EQ(options, 0u);
    EXPECT_EQ(provider.GetLineDeviceCount(), 2u);
    EXPECT_TRUE(registry::Key::open(registry::Hive::LocalMachine,
                                    "Software\\Tessaro Labs, Inc.\\Telephony\\Provider4").ok());
    EXPECT_EQ(provider.GetLineDeviceByID(9), nullptr);
    EXPECT_EQ(provider.GetLineDeviceByID(11), provider.GetLineDevice(1));
    EXPECT_EQ(provider.GetLineDeviceByID(12), nullptr);
    EXPECT_EQ(provider.line(1).GetLineDeviceID(), 11u);
    DWORD lines = 0, phones = 9;
    EXPECT_EQ(provider.TSP_providerEnumDevices(4, &lines, &phones, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(phones, 0u);
    EXPECT_EQ(provider.TSP_providerShutdown(TSPI_VERSION, 4), 0);
    EXPECT_EQ(provider.GetLineDeviceCount(), 0u);
}

// The provider list of the telephony server, as lineGetProviderListW reads it from the registry.
void writeProviderList(const std::vector<std::string>& files)
{
    auto key = registry::Key::create(registry::Hive::LocalMachine, "Software\\Telephony\\Providers");
    ASSERT_TRUE(key.ok());
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(key->setDword("ProviderID" + std::to_string(i), static_cast<DWORD>(i + 1)).ok());
        ASSERT_TRUE(key->setString("ProviderFilename" + std::to_string(i), files[i]).ok());
    }
    ASSERT_TRUE(key->setDword("NumProviders", static_cast<DWORD>(files.size())).ok());
}

TEST_F(ProviderInitTest, InstallRefusesASecondInstance)
{
    tests::support::FrameworkProvider provider(1);
    writeProviderList({"TESTTSP.TSP"});
    EXPECT_EQ(provider.TSP_providerInstall(nullptr, 2), 0);
    // The provider's file is now in the list, in lower case, and this entry makes the second
    // install fail. Another provider's file alone did not.
    writeProviderList({"TESTTSP.TSP", "qltsp32.tsp"});
    EXPECT_EQ(provider.TSP_providerInstall(nullptr, 2), LINEERR_NOMULTIPLEINSTANCE);
}

// The name is what follows the last separator of either kind, so "a/b\c.tsp" gives "c.tsp" and a
// path ending in a separator gives an empty name. Upper and lower case are kept.
TEST(ProviderFileName, EitherSeparator)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"QLTSP32.TSP", u"QLTSP32.TSP"},
        {u"C:\\WINNT\\system32\\qltsp32.tsp", u"qltsp32.tsp"},
        {u"/opt/qlpc/lib/QLTSP32.TSP", u"QLTSP32.TSP"},
        {u"a/b\\c.tsp", u"c.tsp"},
        {u"dir\\", u""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(ProviderFileName(path), name);
}

TEST(ProviderHelpers, DialableTextsAndEightBitCopies)
{
    EXPECT_TRUE(IsDialableString(u"0123456789*#"));
    EXPECT_TRUE(IsDialableString(u""));
    EXPECT_FALSE(IsDialableString(u"555-1234"));
    // Room for three characters and the terminator, so the D of the input is dropped and 3 is
    // returned.
    char out[4];
    EXPECT_EQ(WideToNarrow(out, sizeof out, u"A\u0142CD"), 3u);
    // Narrowing keeps the low byte of each character, so U+0142 becomes 0x42, the letter B. The
    // literal is split because C is a hex digit and would otherwise be read as part of the escape.
    EXPECT_STREQ(out, "A\x42" "C");
    // The byte 0xE9 must become U+00E9; widening it as a signed char would give 0xFFE9.
    EXPECT_EQ(NarrowToWide("\xE9x"), std::u16string(u"\u00E9x"));
}

} // namespace
} // namespace tsp::provider::testing
