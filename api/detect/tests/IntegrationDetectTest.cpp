// IntegrationDetect against registries laid out as each board family's installation leaves them.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "api/detect/QlinQLDetect.h"
#include "platform/registry/Key.h"
#include "tests/support/Privilege.h"
#include "tests/support/TempRoots.h"

namespace {

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

constexpr std::string_view kVendorKey = "SOFTWARE\\Tessaro Labs, Inc.";
constexpr std::string_view kKwxKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX";
constexpr std::string_view kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";

static_assert(sizeof(QL_INTEGRATION_INFO) == 168);
static_assert(offsetof(QL_INTEGRATION_INFO, FamilyType) == 0);
static_assert(offsetof(QL_INTEGRATION_INFO, FamilyString) == 4);
static_assert(offsetof(QL_INTEGRATION_INFO, IntegrationType) == 56);
static_assert(offsetof(QL_INTEGRATION_INFO, IntegrationString) == 60);
static_assert(offsetof(QL_INTEGRATION_INFO, PhoneType) == 112);
static_assert(offsetof(QL_INTEGRATION_INFO, PhoneString) == 116);

enum class Family { QuillanPc, Quillan2000, Kwx };

class IntegrationDetectTest : public testing::Test {
protected:
    IntegrationDetectTest()
    {
        if (const char* arguments = std::getenv("QLPCARGS"))
            m_savedArguments = arguments;
        unsetenv("QLPCARGS");
    }
    ~IntegrationDetectTest() override
    {
        if (m_savedArguments)
            setenv("QLPCARGS", m_savedArguments->c_str(), 1);
        else
            unsetenv("QLPCARGS");
    }

    // The keys each family's installation creates; the KWX family's configuration key with it.
    void install(Family family)
    {
        if (family == Family::Quillan2000) {
            ASSERT_TRUE(Key::create(Hive::LocalMachine, kVendorKey).ok());
        }
        if (family == Family::Kwx) {
            ASSERT_TRUE(Key::create(Hive::LocalMachine, kConfigurationKey).ok());
        }
    }

    void setPbx(std::string_view type, std::string_view model = {})
    {
        auto key = Key::open(Hive::LocalMachine, kConfigurationKey, Access::All);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setString("PBX Type", type).ok());
        ASSERT_TRUE(key->setString("PBX Model", model).ok());
    }

    static void setArguments(const char* arguments)
    {
        if (arguments)
            setenv("QLPCARGS", arguments, 1);
        else
            unsetenv("QLPCARGS");
    }

    // Detects into a record full of garbage, so a field left unwritten shows.
    static QL_INTEGRATION_INFO detect(int& result)
    {
        QL_INTEGRATION_INFO info;
        std::memset(&info, 0xA5, sizeof info);
        result = IntegrationDetect(&info);
        return info;
    }

    tests::support::TempRoots roots;

private:
    std::optional<std::string> m_savedArguments;
};

// A text field holds its text, then zeros to the end of the field.
void expectText(const char (&field)[QL_INTEGRATION_TEXT_SIZE], std::string_view text)
{
    ASSERT_LT(text.size(), sizeof field);
    EXPECT_EQ(std::string_view(field, text.size()), text);
    for (size_t i = text.size(); i < sizeof field; ++i)
        ASSERT_EQ(field[i], '\0') << "byte " << i << " after \"" << text << "\"";
}

void expectNoIntegration(const QL_INTEGRATION_INFO& info)
{
    EXPECT_EQ(info.IntegrationType, 0u);
    expectText(info.IntegrationString, "");
    EXPECT_EQ(info.PhoneType, 0u);
    expectText(info.PhoneString, "");
}

struct ConfiguredRow {
    const char* pbxType;
    const char* pbxModel;
    uint32_t integration;
    const char* integrationText;
    const char* phoneText;
};

TEST_F(IntegrationDetectTest, EachConfiguredPbxGivesItsIntegrationAndPhoneSet)
{
    install(Family::Kwx);
    // The model only refines a Rolm switch for the device-interface library; it picks no other row.
    const ConfiguredRow rows[] = {
        {"ATT", "", QL_INTEGRATION_ATT, "Lucent 4 Wire Integration", "Lucent 7434 Phone Set"},
        {"LUC8400", "", QL_INTEGRATION_LUC8400, "Lucent 2 Wire Integration", "Lucent 8434 Phone Set"},
        {"ROLM", "8000", QL_INTEGRATION_ROLM, "Rolm Integration", "Rolm RP400 Phone Set"},
        {"rolm", "9751", QL_INTEGRATION_ROLM, "Rolm Integration", "Rolm RP400 Phone Set"},
        {"Rolm", "9006", QL_INTEGRATION_ROLM, "Rolm Integration", "Rolm RP400 Phone Set"},
        {"OPTISET", "", QL_INTEGRATION_OPTISET, "Hicom Optiset Integration", "Optiset EAdvance Phone Set"},
        {"mitel", "", QL_INTEGRATION_MITEL, "Mitel Integration", "Mitel Superset 430 Phone Set"},
        {"NT_M1", "", QL_INTEGRATION_NT_M1, "Nortel Meridian Integration", "Nortel 2616 Phone Set"},
        {"nec", "", QL_INTEGRATION_NEC, "NEC Dterm Integration", "NEC Dterm Series III Phone Set"},
    };
    // The switches of the older families mean nothing once the configuration names the PBX.
    setArguments("/P=MITEL");
    for (const ConfiguredRow& row : rows) {
        SCOPED_TRACE(row.pbxType);
        setPbx(row.pbxType, row.pbxModel);
        int result = -1;
        const QL_INTEGRATION_INFO info = detect(result);
        EXPECT_EQ(result, QL_DETECT_FOUND);
        EXPECT_EQ(info.FamilyType, uint32_t{QL_FAMILY_KWX});
        expectText(info.FamilyString, "KWX Integration Board");
        EXPECT_EQ(info.IntegrationType, row.integration);
        expectText(info.IntegrationString, row.integrationText);
        EXPECT_EQ(info.PhoneType, row.integration);
        expectText(info.PhoneString, row.phoneText);
    }
}

TEST_F(IntegrationDetectTest, AKwxSystemWithoutAKnownPbxReportsNone)
{
    install(Family::Kwx);
    struct Case {
        const char* name;
        void (*configure)(const Key&);
    };
    const Case cases[] = {
        {"unknown text", [](const Key& key) { ASSERT_TRUE(key.setString("PBX Type", "XYZ").ok()); }},
        {"prefix of a known text", [](const Key& key) { ASSERT_TRUE(key.setString("PBX Type", "AT").ok()); }},
        {"known text with more after it", [](const Key& key) { ASSERT_TRUE(key.setString("PBX Type", "ATT ").ok()); }},
        {"empty text", [](const Key& key) { ASSERT_TRUE(key.setString("PBX Type", "").ok()); }},
        {"not a text", [](const Key& key) { ASSERT_TRUE(key.setDword("PBX Type", 1).ok()); }},
        {"missing", [](const Key& key) { ASSERT_TRUE(key.deleteValue("PBX Type").ok()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = Key::open(Hive::LocalMachine, kConfigurationKey, Access::All);
        ASSERT_TRUE(key.ok());
        c.configure(*key);
        int result = -1;
        const QL_INTEGRATION_INFO info = detect(result);
        EXPECT_EQ(result, QL_DETECT_NO_PBX);
        EXPECT_EQ(info.FamilyType, uint32_t{QL_FAMILY_KWX});
        expectText(info.FamilyString, "KWX Integration Board");
        expectNoIntegration(info);
    }
}

TEST_F(IntegrationDetectTest, AKwxSystemWithoutItsConfigurationKeyCannotBeRead)
{
    ASSERT_TRUE(Key::create(Hive::LocalMachine, kKwxKey).ok());
    int result = -1;
    const QL_INTEGRATION_INFO info = detect(result);
    EXPECT_EQ(result, QL_DETECT_NO_CONFIGURATION);
    EXPECT_EQ(info.FamilyType, uint32_t{QL_FAMILY_KWX});
    expectText(info.FamilyString, "KWX Integration Board");
    expectNoIntegration(info);
}

struct SwitchRow {
    const char* arguments; // null: no variable
    uint32_t integration;  // 0: none found
};

TEST_F(IntegrationDetectTest, TheOlderFamiliesReadTheLoadersSwitches)
{
    const SwitchRow rows[] = {
        {"/b /p=mitel", QL_INTEGRATION_MITEL},
        {"/P=ROLM", QL_INTEGRATION_ROLM},
        {"/P=nt_m1 /x", QL_INTEGRATION_NT_M1},
        {"/P=LUC8400", QL_INTEGRATION_LUC8400},
        {"/P=ATT", QL_INTEGRATION_ATT},
        // The list's order decides between two switches, not their order on the line.
        {"/P=ATT /P=ROLM", QL_INTEGRATION_ROLM},
        {"/P=LUC8400/P=MITEL", QL_INTEGRATION_MITEL},
        // Contained anywhere, even run into other text.
        {"x/P=ATTENDANT", QL_INTEGRATION_ATT},
        // These families never had a switch for the later integrations.
        {"/P=OPTISET", 0},
        {"/P=NEC", 0},
        {"/P ROLM", 0},
        {"ROLM", 0},
        {"", 0},
        {nullptr, 0},
    };
    struct FamilyCase {
        Family family;
        uint32_t number;
        const char* text;
    };
    const FamilyCase families[] = {
        {Family::QuillanPc, QL_FAMILY_QUILLAN_PC, "Quillan PC"},
        {Family::Quillan2000, QL_FAMILY_QUILLAN_2000, "Quillan 2000"},
    };
    for (const FamilyCase& family : families) {
        install(family.family);
        for (const SwitchRow& row : rows) {
            SCOPED_TRACE(testing::Message() << family.text << " with " << (row.arguments ? row.arguments : "(unset)"));
            setArguments(row.arguments);
            int result = -1;
            const QL_INTEGRATION_INFO info = detect(result);
            EXPECT_EQ(info.FamilyType, family.number);
            expectText(info.FamilyString, family.text);
            if (row.integration == 0) {
                EXPECT_EQ(result, QL_DETECT_NO_PBX);
                expectNoIntegration(info);
                continue;
            }
            EXPECT_EQ(result, QL_DETECT_FOUND);
            EXPECT_EQ(info.IntegrationType, row.integration);
            EXPECT_EQ(info.PhoneType, row.integration);
        }
    }
}

TEST_F(IntegrationDetectTest, ASwitchFillsTheSameTextsAsTheConfiguration)
{
    setArguments("/P=MITEL");
    int result = -1;
    const QL_INTEGRATION_INFO info = detect(result);
    EXPECT_EQ(result, QL_DETECT_FOUND);
    EXPECT_EQ(info.FamilyType, uint32_t{QL_FAMILY_QUILLAN_PC});
    expectText(info.IntegrationString, "Mitel Integration");
    expectText(info.PhoneString, "Mitel Superset 430 Phone Set");
}

TEST_F(IntegrationDetectTest, TheRecordIsClearedBeforeAnythingIsFound)
{
    // Family 1 with no switches: only the family is written, everything else reads as zero bytes.
    int result = -1;
    const QL_INTEGRATION_INFO info = detect(result);
    EXPECT_EQ(result, QL_DETECT_NO_PBX);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    const uint8_t family[] = {0x01, 0x00, 0x00, 0x00, 'Q', 'u', 'i', 'l', 'l', 'a', 'n', ' ', 'P', 'C'};
    for (size_t i = 0; i < sizeof info; ++i)
        ASSERT_EQ(bytes[i], i < sizeof family ? family[i] : 0) << "byte " << i;
}

TEST_F(IntegrationDetectTest, ANullRecordIsRefused)
{
    EXPECT_EQ(IntegrationDetect(nullptr), QL_DETECT_NO_PBX);
}

TEST_F(IntegrationDetectTest, AUserWithoutAdministratorRightsSeesTheInstalledFamily)
{
    auto user = tests::support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    roots.shareWith(tests::support::spareGroup());
    install(Family::Kwx);
    setPbx("ATT");

    // The user may read the vendor keys but not open them for writing: the case where a writing
    // open would report the oldest family.
    const int writable = tests::support::runAs(*user, {}, [] {
        return Key::open(Hive::LocalMachine, kVendorKey, Access::All).ok() ? 1 : 0;
    });
    ASSERT_EQ(writable, 0);

    const int seen = tests::support::runAs(*user, {}, [] {
        QL_INTEGRATION_INFO info{};
        const int result = IntegrationDetect(&info);
        if (result != QL_DETECT_FOUND)
            return 100 + result;
        return static_cast<int>(info.FamilyType * 10 + info.IntegrationType);
    });
    EXPECT_EQ(seen, QL_FAMILY_KWX * 10 + QL_INTEGRATION_ATT);
}

} // namespace
