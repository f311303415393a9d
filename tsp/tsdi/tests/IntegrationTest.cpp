#include "tsp/tsdi/Integration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/Utf.h"

using namespace tsp::tsdi;

namespace {

std::string text(const char16_t* field, size_t size)
{
    return platform::base::utf16ToUtf8(platform::base::boundedText(field, size));
}

} // namespace

TEST(Integration, EachSwitchInformationRowGivesItsTemplateAndGeometry)
{
    struct Row {
        QL_SWITCH_INFO info;
        const char* integration;
        const char* phone;
        const char* switchName;
        uint8_t rows;
        uint8_t lastColumn;
        uint32_t rawMask;
    };
    const Row rows[] = {
        {{1, 0xFFFF, 51}, "Lucen74", "7434D", "Lucent Definity G3 Series", 1, 39, 0x2BFF},
        {{2, 1, 1}, "RLM8000", "400", "Rolm 8000 Series", 2, 29, 0x2BFF},
        {{2, 2, 1}, "RLM8000", "400", "Rolm 9751 Series (9005 and earlier)", 2, 29, 0x2BFF},
        {{2, 3, 1}, "RLM8000", "400", "Rolm 9751 Series (9006 and later)", 2, 29, 0x2BFF},
        {{3, 0xFFFF, 101}, "NorM1", "2616", "Nortel Meridian-1 PBX", 2, 23, 0x2FFF},
        {{4, 0xFFFF, 151}, "MitelSX", "Superset 430", "Mitel SX-2000S", 4, 39, 0x3BFF},
        {{5, 0xFFFF, 201}, "Lucen84", "8434", "Lucent Definity G3 Series", 2, 39, 0x0BFF},
        {{6, 0xFFFF, 251}, "Optiset", "Advance Plus", "Siemems Hicom 300 E", 2, 23, 0x2BFF},
        {{7, 0xFFFF, 301}, "NEC", "Dterm Series III", "NEC NEAX2400", 2, 19, 0x2BFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.integration);
        const IntegrationChoice choice = chooseIntegration(row.info);
        ASSERT_TRUE(choice.ok) << choice.message;
        EXPECT_TRUE(choice.message.empty());
        EXPECT_EQ(choice.integration, row.info.integration_type);
        EXPECT_EQ(text(choice.info.szIntegration, 52), row.integration);
        EXPECT_EQ(text(choice.info.szPhoneName, 51), row.phone);
        EXPECT_EQ(text(choice.info.szSwitchName, 51), row.switchName);
        EXPECT_EQ(choice.displayRows, row.rows);
        EXPECT_EQ(choice.lastColumn, row.lastColumn);
        EXPECT_EQ(choice.rawDetectMask, row.rawMask);
        EXPECT_EQ(choice.startParameter, 500u);
    }
}

TEST(Integration, LucentTemplateBytes)
{
    const IntegrationChoice choice = chooseIntegration({1, 0xFFFF, 51});
    ASSERT_TRUE(choice.ok);
    uint8_t bytes[sizeof(tsdi_channel_info_tag)];
    std::memcpy(bytes, &choice.info, sizeof bytes);
    uint8_t golden[324] = {};
    auto put = [&](size_t offset, const char* ascii) {
        for (size_t i = 0; ascii[i]; ++i)
            golden[offset + 2 * i] = static_cast<uint8_t>(ascii[i]);
    };
    put(16, "Lucent Definity G3 Series");
    put(118, "7434D");
    put(220, "Lucen74");
    EXPECT_EQ(std::memcmp(bytes, golden, sizeof golden), 0);
}

TEST(Integration, RolmWithAnUnknownModelStartsAndSaysSo)
{
    const IntegrationChoice choice = chooseIntegration({2, 0xFFFF, 1});
    ASSERT_TRUE(choice.ok);
    EXPECT_EQ(text(choice.info.szSwitchName, 51), "Unknown Rolm Switch");
    EXPECT_EQ(choice.message, "CHANNEL::Initialize() Siemens switch type not yet determined");
}

TEST(Integration, FailuresNameTheFamily)
{
    struct Case {
        QL_SWITCH_INFO info;
        const char* message;
    };
    const Case cases[] = {
        {{0, 0xFFFF, 51}, "CHANNEL::Initialize() unrecognized integration: 0"},
        {{8, 0xFFFF, 51}, "CHANNEL::Initialize() unrecognized integration: 8"},
        {{1, 0xFFFF, 52}, "CHANNEL::Initialize() Lucent unrecognized phone type: 52"},
        {{1, 1, 51}, "CHANNEL::Initialize() Lucent unrecognized switch type: 1"},
        {{2, 0xFFFF, 51}, "CHANNEL::Initialize() Siemens unrecognized phone type: 51"},
        {{2, 4, 1}, "CHANNEL::Initialize() Siemens unrecognized switch type: 4"},
        {{2, 0, 1}, "CHANNEL::Initialize() Siemens unrecognized switch type: 0"},
        {{3, 0xFFFF, 1}, "CHANNEL::Initialize() Nortel unrecognized phone type: 1"},
        {{3, 2, 101}, "CHANNEL::Initialize() Nortel unrecognized switch type: 2"},
        {{4, 0xFFFF, 1}, "CHANNEL::Initialize() Mitel unrecognized phone type: 1"},
        {{4, 1, 151}, "CHANNEL::Initialize() Mitel unrecognized switch type: 1"},
        {{5, 0xFFFF, 51}, "CHANNEL::Initialize() Lucent 8400 unrecognized phone type: 51"},
        {{5, 3, 201}, "CHANNEL::Initialize() Lucent unrecognized switch type: 3"},
        {{6, 0xFFFF, 1}, "CHANNEL::Initialize() Optiset unrecognized phone type: 1"},
        {{6, 1, 251}, "CHANNEL::Initialize() Optiset unrecognized switch type: 1"},
        {{7, 0xFFFF, 1}, "CHANNEL::Initialize() NEC unrecognized phone type: 1"},
        {{7, 0, 301}, "CHANNEL::Initialize() NEC unrecognized switch type: 0"},
    };
    for (const Case& c : cases) {
        const IntegrationChoice choice = chooseIntegration(c.info);
        EXPECT_FALSE(choice.ok) << c.message;
        EXPECT_EQ(choice.message, c.message);
    }
}
