// The binding of the native routines by name, the value tables and the text rules of the log.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <type_traits>

#include "api/detect/QlinQLDetect.h"
#include "api/qlpcapi.h"
#include "samples/tablon/NameTables.h"
#include "samples/tablon/NativeBinding.h"
#include "samples/tablon/SystemObject.h"
#include "samples/tablon/Values.h"
#include "tests/support/fakeapi/FakeApi.h"
#include "tests/support/fakeapi/FakeQlinQLDetect.h"

namespace {

using namespace tablon;

template<typename>
struct ArgumentBytes;
template<typename R, typename... A>
struct ArgumentBytes<R(A...)> {
    static constexpr int value = 4 * static_cast<int>(sizeof...(A));
};

#define ROUTINE(name) {"_" #name, ArgumentBytes<decltype(::name)>::value}

TEST(NativeBindingTest, EveryDeclarationPassesFourBytesAnArgumentOfItsRoutine)
{
    const std::map<std::string, int> prototypes{
        ROUTINE(ql_sys_reset), ROUTINE(ql_sys_release), ROUTINE(ql_set_interdigit_char),
        ROUTINE(ql_set_interdigit_delay), ROUTINE(ql_get_drv_stat), ROUTINE(ql_get_drv_ver),
        ROUTINE(ql_get_int_vec), ROUTINE(ql_get_switch_info), ROUTINE(ql_get_ver_info), ROUTINE(ql_getctinfo),
        ROUTINE(ql_get_err_str), ROUTINE(ql_get_err_mnemonic), ROUTINE(ql_get_evt_str), ROUTINE(ql_abort_xfer),
        ROUTINE(ql_chan_release), ROUTINE(ql_close_chan), ROUTINE(ql_complete_xfer), ROUTINE(ql_init_chan),
        ROUTINE(ql_dial), ROUTINE(ql_drop_call), ROUTINE(ql_get_carrier_state), ROUTINE(ql_get_line_state),
        ROUTINE(ql_get_pbx_type), ROUTINE(ql_set_channel), ROUTINE(ql_set_cpid_parms),
        ROUTINE(ql_set_detect_mask), ROUTINE(ql_get_cpid), ROUTINE(ql_get_cpid_ex), ROUTINE(ql_get_display),
        ROUTINE(ql_get_display_ex), ROUTINE(ql_get_event), ROUTINE(ql_get_light), ROUTINE(ql_getxmitslot),
        ROUTINE(ql_listen), ROUTINE(ql_unlisten), ROUTINE(ql_mwi), ROUTINE(ql_press_key),
        ROUTINE(ql_set_key_state), ROUTINE(ql_set_line_state), ROUTINE(ql_set_ring_delay),
        ROUTINE(ql_wait_display), ROUTINE(ql_xfer), ROUTINE(ql_send_response), ROUTINE(ql_set_key),
        ROUTINE(ql_set_parm), ROUTINE(ql_get_raw_evt_str), ROUTINE(ql_get_ringer_state),
        ROUTINE(ql_get_voice_state), ROUTINE(ql_scbus_config), ROUTINE(ql_seize_line),
        ROUTINE(ql_set_trace_mask), ROUTINE(ql_setxmitslot), ROUTINE(IntegrationDetect),
    };
    int called = 0;
    for (const auto& routine : kRoutines) {
        auto name = "_" + exportName(routine.decorated);
        ASSERT_TRUE(prototypes.count(name)) << routine.decorated;
        EXPECT_EQ(routine.argumentBytes, prototypes.at(name)) << routine.decorated;
        if (routine.called) {
            ++called;
            EXPECT_EQ(routine.decorated, name + "@" + std::to_string(routine.argumentBytes));
        }
    }
    EXPECT_EQ(called, 44);  // the wrappers' 43 and detection
    EXPECT_EQ(exportName("_ql_dial@8"), "ql_dial");
}

class BoundTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QLPC_LIB_DIR", FAKEAPI_LIB_DIR, 1); }
    void TearDown() override { ::unsetenv("QLPC_LIB_DIR"); }
    std::vector<std::string> failures;
};

TEST_F(BoundTest, RoutinesAreBoundAtTheirFirstCallAndDetectionFillsTheSystemObject)
{
    fakeapi::DetectScript detect;
    NativeBinding binding([this](const std::string& text) { failures.push_back(text); });
    EXPECT_EQ(binding.boundCount(), 0u);
    std::vector<std::string> messages;
    SystemObject system(binding, [&](const std::string& text) { messages.push_back(text); });
    EXPECT_TRUE(system.detected());
    EXPECT_EQ(detect.calls(), 1u);
    EXPECT_EQ(binding.boundCount(), 1u);
    EXPECT_TRUE(binding.isBound("_IntegrationDetect@4"));
    EXPECT_FALSE(binding.isBound("_ql_dial@8"));
    EXPECT_EQ(system.DetectedFamilyString(), "KWX Integration Board");
    EXPECT_EQ(system.DetectedIntegrationString(), "Lucent 4 Wire Integration");
    EXPECT_EQ(system.DetectedPhoneString(), "Lucent 7434 Phone Set");
    EXPECT_FALSE(system.Started());
    EXPECT_TRUE(failures.empty()) << failures.front();

    int changes = 0;
    system.SystemStateChanged = [&] { ++changes; };
    system.ChangeSystemState(1);
    EXPECT_TRUE(system.Started());
    system.ChangeSystemState(2);
    EXPECT_TRUE(system.Started());
    EXPECT_EQ(messages, std::vector<std::string>{"Unkown system state!"});
    system.ChangeSystemState(0);
    EXPECT_FALSE(system.Started());
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(versionSuffix(4, 2, 0), "  [V4.2.0]");
}

TEST_F(BoundTest, AMissingLibraryIsReportedWithTheLoadersTextAndBindsNothing)
{
    auto empty = std::filesystem::temp_directory_path() / ("tablon-empty-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    ::setenv("QLPC_LIB_DIR", empty.c_str(), 1);
    NativeBinding binding([this](const std::string& text) { failures.push_back(text); });
    SystemObject system(binding, nullptr);
    EXPECT_FALSE(system.detected());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("Cannot load qlinqldetect.dll: ", 0), 0u) << failures[0];
    EXPECT_GT(failures[0].size(), std::string("Cannot load qlinqldetect.dll: ").size());
    std::filesystem::remove_all(empty);
}

TEST_F(BoundTest, AnEntryTheLibraryLacksIsReportedByItsDeclaredName)
{
    NativeBinding binding([this](const std::string& text) { failures.push_back(text); });
    EXPECT_EQ(binding.entry("_ql_no_such_routine@4"), nullptr);
    EXPECT_EQ(failures, std::vector<std::string>{"Cannot find the entry point _ql_no_such_routine@4 in qlpcapi.dll."});
}

TEST(NameTablesTest, NamesAndTheTextsForValuesOutsideEachTable)
{
    struct Case {
        std::string got;
        std::string expected;
    };
    const Case cases[] = {
        {ReturnCodeName(101), "QL_OK"},
        {ReturnCodeName(137), "QL_BAD_VALUE"},
        {ReturnCodeName(100), "Unkown return code!"},
        {ReturnCodeName(138), "Unkown return code!"},
        {ReturnCodeName(33), "Unkown return code!"},
        {EventCodeName(0), "EMPTY..."},
        {EventCodeName(43), "QL_DIAL_VOICE_BOARD_OK"},
        {EventCodeName(47), "QL_RB_CHANGE"},
        {EventCodeName(55), "QL_WAIT_DISP_TIMEOUT"},
        {EventCodeName(56), "Unknown event number!"},
        {PbxTypeName(7), "QP_NEC"},
        {PbxTypeName(0), "Unknown PBX type!"},
        {CarrierStateName(0), "QP_NO_CARRIER"},
        {CarrierStateName(2), "Unknown carrier state!"},
        {ChannelStateName(1), "QL_ENABLE"},
        {MwiStateName('1'), "QL_MWI_LITE_ON"},
        {MwiStateName('0'), "QL_MWI_LITE_OFF"},
        {MwiStateName(0), "Unknown MWI state!"},
        {HookStateName(1), "QL_ONHK"},
        {LineStateName(0), "QL_OFFHK"},
        {LineStateName(-1), "Unknown line state!"},
        {TransferTypeName(0), "QL_SUPER"},
        {LightPositionName(1), "GREEN_LITE"},
        {LightStateName('S'), "QL_LT_STEADY"},
        {LightStateName('s'), "Unknown light state!"},
        {LightStateName('S' + 256), "Unknown light state!"},
        {IntegrationTypeName(6), "Hicom Optiset"},
        {IntegrationTypeName(0), "Unknown integ value"},
        {SwitchPhoneTypeName(51), "Lucent 7434/7405"},
        {SwitchPhoneTypeName(2), "Unknown phone value"},
        {SwitchTypeName(-1), "Unknown"},
        {SwitchTypeName(0), "Unknown PBX value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(ValuesTest, NumbersFormsAndTexts)
{
    struct Case {
        const char* text;
        int64_t value;
        bool whole;
    };
    const Case cases[] = {
        {"12", 12, true}, {"  -7 ", -7, true}, {"+3", 3, true}, {"", 0, false}, {" ", 0, false},
        {"12.6", 0, false}, {"1e3", 0, false}, {"word", 0, false}, {"-", 0, false}, {"0x10", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readNumber(c.text), c.value) << c.text;
        EXPECT_EQ(isWholeNumber(c.text), c.whole) << c.text;
    }
    EXPECT_EQ(readInt16("65537"), 1);       // cut to the routine's width
    EXPECT_EQ(readInt16("65535"), -1);
    EXPECT_EQ(readInt32("4294967297"), 1);
    EXPECT_EQ(padded(101), " 101");
    EXPECT_EQ(padded(-1), "-1");
    EXPECT_EQ(plain(8), "8");
    EXPECT_EQ(character('A'), "A");
    EXPECT_EQ(StripNulls(std::string("a\0b\0\0c", 6)), "abc");
    EXPECT_EQ(CopyCString("text\0rest"), "text");
    EXPECT_EQ(CopyCString(nullptr), "");
    EXPECT_EQ(trimBlanks("  a b  "), "a b");
}

} // namespace
