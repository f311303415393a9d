// Raw mode opens once per process with the installation's access code and never closes again;
// the test shuts it first (a test-only reset), so it runs again under --gtest_repeat.

#include <gmock/gmock.h>

#include "api/RawMode.h"
#include "api/tests/ApiFixture.h"

namespace api::tests {
namespace {

using ::testing::ElementsAreArray;

class RawModeTest : public ApiTest {};

TEST_F(RawModeTest, RawCallsOpenOnlyAfterTheAccessCode)
{
    RawMode::relockForTests();
    startAndOpen(5);
    USHORT_T a = 0;
    USHORT_T b = 0;
    USHORT_T c = 0;
    uint32_t value = 9;

    // Locked.
    EXPECT_EQ(ql_press_key_raw(5, 3, 1), QL_NOTIMP);
    EXPECT_EQ(ql_get_ringer_state(5, &a, &b, &c), QL_NOTIMP);
    EXPECT_EQ(ql_set_parm(5, 200, &value), QL_OK);
    EXPECT_TRUE(fake().commands().empty());
    EXPECT_STREQ(ql_get_raw_evt_str(400), "0x190 is an unexpected Quillan-PC event code");

    uint32_t wrong = 1234567;
    EXPECT_EQ(ql_set_parm(5, 0xFFFF, &wrong), QL_BAD_VALUE);
    EXPECT_EQ(ql_press_key_raw(5, 3, 1), QL_NOTIMP);
    // The refusal is logged at the system level, and the code is never written.
    EXPECT_THAT(debugLines(), ::testing::Contains("sys    ql_set_parm QL_BAD_VALUE"));
    for (const std::string& line : debugLines())
        EXPECT_EQ(line.find("1234567"), std::string::npos) << line;

    // A setting of another type opens nothing, not even for the shipped code; the log says so
    // without the value.
    auto secrets = platform::registry::Key::create(platform::registry::Hive::Protected,
                                                   "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration");
    ASSERT_TRUE(secrets.ok());
    ASSERT_TRUE(secrets->setString("RawAccessCode", "7654321").ok());
    uint32_t shippedCode = 4193520;
    EXPECT_EQ(ql_set_parm(5, 0xFFFF, &shippedCode), QL_BAD_VALUE);
    EXPECT_THAT(logFile(), ::testing::HasSubstr("\"RawAccessCode\" is not a DWORD"));
    EXPECT_EQ(logFile().find("7654321"), std::string::npos);

    // The installation's code, not the shipped one, opens it.
    ASSERT_TRUE(secrets->setDword("RawAccessCode", 7654321).ok());
    // Where every user reads it, the code counts for nothing.
    ASSERT_TRUE(m_key.setDword("RawAccessCode", 1234567).ok());
    EXPECT_EQ(ql_set_parm(5, 0xFFFF, &wrong), QL_BAD_VALUE);
    uint32_t shipped = 4193520;
    EXPECT_EQ(ql_set_parm(5, 0xFFFF, &shipped), QL_BAD_VALUE);
    uint32_t code = 7654321;
    ASSERT_EQ(ql_set_parm(5, 0xFFFF, &code), QL_OK);

    EXPECT_STREQ(ql_get_raw_evt_str(400), "OSTREL_LAMP_OFF");
    EXPECT_STREQ(ql_get_raw_evt_str(427), "OSTREL_SK_TRANSCONF");
    EXPECT_STREQ(ql_get_raw_evt_str(428), "0x1ac is an unexpected Quillan-PC event code");

    fake().clearCommands();
    ASSERT_EQ(ql_press_key_raw(5, 3, 1), QL_OK);
    ASSERT_EQ(ql_set_parm(5, 201, &value), QL_OK);
    ASSERT_EQ(ql_set_detect_mask_raw(5, 0x1001), QL_OK);
    ASSERT_EQ(ql_press_soft_key_raw(5, 1, 2, 3), QL_OK);
    auto sent = fake().commands();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].code, 82u);
    EXPECT_THAT(sent[0].data, ElementsAreArray({3, 1, 0, 0}));
    EXPECT_EQ(sent[1].code, 75u);
    EXPECT_THAT(sent[1].data, ElementsAreArray({1, 0, 201, 0, 0, 0, 0, 0, 9, 0, 0, 0}));
    EXPECT_EQ(sent[2].code, 83u);
    EXPECT_THAT(sent[2].data, ElementsAreArray({0x01, 0x10, 0, 0}));
    EXPECT_EQ(sent[3].code, 87u);
    EXPECT_THAT(sent[3].data, ElementsAreArray({1, 2, 3, 0, 0, 0}));

    fake().setResponder([](const SentCommand&, std::span<uint8_t> data, uint32_t& status) {
        const uint8_t answer[] = {1, 0, 2, 0, 3, 0};
        std::copy(std::begin(answer), std::end(answer), data.begin());
        status = QL_OK;
        return KWXIF_SUCCESS;
    });
    ASSERT_EQ(ql_get_voice_state(5, &a, &b, &c), QL_OK);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    ASSERT_EQ(ql_get_disp_sk(5, 4, &a, &b), QL_OK);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    USHORT_T lamp = 0;
    ASSERT_EQ(ql_get_light_raw(5, 0x10, 0x01, &lamp), QL_OK);
    EXPECT_EQ(lamp, 1);
    EXPECT_EQ(ql_get_ringer_state(5, &a, nullptr, &c), QL_BAD_PARM);
    EXPECT_EQ(ql_press_key_raw(6, 1, 1), QL_CHAN_NOT_READY);
}

} // namespace
} // namespace api::tests
