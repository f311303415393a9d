// The table of API tests over the scripted native API: each test's call and its arguments, the
// lines of a success and of a failure, the records read by field, and the parameter rows.

#include <gtest/gtest.h>

#include <cstring>

#include "samples/sondrel/ApiTests.h"
#include "samples/sondrel/Parameters.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace sondrel {
namespace {

using fakeapi::Answer;
using fakeapi::Script;

std::vector<std::string> runInteractive(const std::string& name, Defaults& defaults,
                                        const std::function<void(ParamTable&)>& edit = {})
{
    const ApiTest* test = findTest(name);
    EXPECT_NE(test, nullptr) << name;
    if (!test)
        return {};
    ParamTable table = test->table(defaults);
    if (edit)
        edit(table);
    return test->run(test->arguments(table), Mode::Interactive).lines();
}

void setRow(ParamTable& table, const std::string& name, uint32_t number, const std::string& text = {})
{
    for (auto& row : table) {
        if (row.name != name)
            continue;
        if (row.kind == ParamKind::Text)
            *row.text = text;
        else
            row.number = number;
        return;
    }
    ADD_FAILURE() << "no row " << name;
}

TEST(ApiTestsTest, TheTableListsTheFiftyFourCallsWithTheirPrototypes)
{
    const auto tests = apiTests();
    ASSERT_EQ(tests.size(), 54u);
    EXPECT_STREQ(tests.front().name, "ql_abort_xfer");
    EXPECT_STREQ(tests.back().name, "kwx_get_voice_state");
    EXPECT_STREQ(tests[5].prototype, "QL_RETURN_STATUS_T ql_dial (UINT_T channel, char* dial_str)");
    EXPECT_STREQ(tests[51].prototype,
                 "QL_RETURN_STATUS_T kwx_get_device_info  (UINT_T board,   KWX_DEVICE_INFO *info)");
    // The five without parameters.
    std::vector<std::string> bare;
    for (const auto& test : tests)
        if (test.parameters.empty())
            bare.push_back(test.name);
    EXPECT_EQ(bare, (std::vector<std::string>{"ql_get_drv_stat", "ql_get_drv_ver", "ql_get_int_vec", "ql_sys_release",
                                              "ql_sys_reset"}));
}

// Every test's call with the defaults' values cut to 16 bits where the call takes them so.
TEST(ApiTestsTest, EachTestMakesItsCallWithItsRowsArguments)
{
    Defaults defaults;
    const std::pair<const char*, uint32_t> values[] = {{"Channel", 0x10002}, {"Appearance", 0x10003},
                                                       {"DisplayNum", 0x10001}, {"Light", 0x10005},
                                                       {"Button", 0x10006}, {"Board", 0x10001}, {"Key", 0x1000B}};
    for (auto& row : defaults.table())
        for (const auto& [name, value] : values)
            if (row.name == name)
                row.number = value;
    *defaults.dialString() = "4002";

    const std::map<std::string, std::string> expected = {
        {"ql_abort_xfer", "ql_abort_xfer(2)"},
        {"ql_call_out", "ql_call_out(2, 4002, 3)"},
        {"ql_chan_release", "ql_chan_release(2)"},
        {"ql_close_chan", "ql_close_chan(2)"},
        {"ql_complete_xfer", "ql_complete_xfer(2)"},
        {"ql_dial", "ql_dial(2, 4002)"},
        {"ql_drop_call", "ql_drop_call(2, 3)"},
        {"ql_getctinfo", "ql_getctinfo(1)"},
        {"ql_get_carrier_state", "ql_get_carrier_state(2)"},
        {"ql_get_cpid", "ql_get_cpid(2, 3)"},
        {"ql_get_cpid_ex", "ql_get_cpid_ex(2, 3)"},
        {"ql_get_display", "ql_get_display(2, 1)"},
        {"ql_get_display_ex", "ql_get_display_ex(2, 1)"},
        {"ql_get_drv_stat", "ql_get_drv_stat()"},
        {"ql_get_drv_ver", "ql_get_drv_ver()"},
        {"ql_get_event", "ql_get_event(2, 1000)"},
        {"ql_get_int_vec", "ql_get_int_vec()"},
        {"ql_get_light", "ql_get_light(2, 5, 6)"},
        {"ql_get_line_state", "ql_get_line_state(2)"},
        {"ql_get_phone_info", "ql_get_phone_info(2)"},
        {"ql_get_pbx_type", "ql_get_pbx_type(2)"},
        {"ql_get_switch_info", "ql_get_switch_info(1)"},
        {"ql_get_ver_info", "ql_get_ver_info(1)"},
        {"ql_getxmitslot", "ql_getxmitslot(2, 1, 0)"},
        {"ql_hold", "ql_hold(2, 3)"},
        {"ql_init_chan", "ql_init_chan(2)"},
        {"ql_listen", "ql_listen(2, 1:0, 0)"},
        {"ql_mwi", "ql_mwi(2, 0, 4002, 3)"},
        {"ql_park", "ql_park(2, 3)"},
        {"ql_press_key", "ql_press_key(2, 11)"},
        {"ql_seize_line", "ql_seize_line(2, 3)"},
        {"ql_set_channel", "ql_set_channel(2, 0)"},
        {"ql_set_cpid_parms", "ql_set_cpid_parms(2, 0, 20, 0, 000, *3, #3)"},
        {"ql_set_detect_mask", "ql_set_detect_mask(2, 0, 3)"},
        {"ql_set_interdigit_char", "ql_set_interdigit_char(1, ,)"},
        {"ql_set_interdigit_delay", "ql_set_interdigit_delay(1, 50)"},
        {"ql_set_key", "ql_set_key(2, 11)"},
        {"ql_set_key_state", "ql_set_key_state(2, 11, 0)"},
        {"ql_set_line_state", "ql_set_line_state(2, 3, 0)"},
        {"ql_set_parm", "ql_set_parm(0, 0, 0)"},
        {"ql_set_ring_delay", "ql_set_ring_delay(2, 0)"},
        {"ql_setxmitslot", "ql_setxmitslot(2, 1:0, 0)"},
        {"ql_sys_release", "ql_sys_release()"},
        {"ql_sys_reset", "ql_sys_reset(80)"},
        {"ql_unlisten", "ql_unlisten(2, 0)"},
        {"ql_wait_display", "ql_wait_display(2, 1, 0, 0)"},
        {"ql_xfer", "ql_xfer(2, 4002, 1, 3)"},
        {"kwx_get_channel_info", "kwx_get_channel_info(2)"},
        {"kwx_get_device_info", "kwx_get_device_info(1)"},
        {"kwx_get_phone_state", "kwx_get_phone_state(2)"},
        {"kwx_get_voice_state", "kwx_get_voice_state(2)"},
    };
    const std::set<std::string> lookups = {"ql_get_err_mnemonic", "ql_get_err_str", "ql_get_evt_str"};
    for (const auto& test : apiTests()) {
        Script script;
        script.setDefault("ql_get_event", QL_QUEUE_EMPTY);
        (void)runInteractive(test.name, defaults);
        const auto calls = script.callTexts();
        if (lookups.count(test.name)) {
            EXPECT_TRUE(calls.empty()) << test.name;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << test.name;
        EXPECT_EQ(calls[0], expected.at(test.name));
    }
    // A channel typed for a test does not change the default.
    EXPECT_EQ(defaults.number("Channel"), 0x10002u);
}

// Every test's lines for a code other than 101: the mnemonic alone; the text look-ups their line.
TEST(ApiTestsTest, AFailedCallLogsItsMnemonicOnlyAndTheLookUpsTheirLineAlways)
{
    Defaults defaults;
    for (const auto& test : apiTests()) {
        Script script;
        for (const auto& other : apiTests())
            script.setDefault(other.name, QL_FAIL);
        const auto lines = runInteractive(test.name, defaults);
        const std::string name = test.name;
        if (name == "ql_get_err_mnemonic")
            EXPECT_EQ(lines, std::vector<std::string>{"-->0x0 0x0 is an unexpected Quillan-PC return code"});
        else if (name == "ql_get_err_str")
            EXPECT_EQ(lines, std::vector<std::string>{"-->0x0 0x0 is an unexpected Quillan-PC return code"});
        else if (name == "ql_get_evt_str")
            EXPECT_EQ(lines, std::vector<std::string>{"-->0x0 0x0 is an unexpected Quillan-PC event code"});
        else
            EXPECT_EQ(lines, std::vector<std::string>{"-->QL_FAIL"}) << name;
    }
}

TEST(ApiTestsTest, SuccessfulCallsLogTheirRecordsByField)
{
    Defaults defaults;
    Script script;

    // Texts that fill their fields are printed up to the field's end.
    QL_CPID cpid;
    std::memset(&cpid, 'A', sizeof cpid);
    std::memcpy(cpid.calling_number, "5551234", 8);
    cpid.reason = 'D';
    script.push("ql_get_cpid", Answer{QL_OK, {fakeapi::bytesOf(cpid)}});
    EXPECT_EQ(runInteractive("ql_get_cpid", defaults),
              (std::vector<std::string>{"-->QL_OK", "-->called id         " + std::string(24, 'A'),
                                        "-->calling id        5551234", "-->reason            D"}));

    // ql_get_display: each row's first 39 characters; ql_get_display_ex: up to 40.
    QL_DISPLAY display{};
    display.cursor_column = 5;
    display.cursor_row = 1;
    display.last_char = 'x';
    std::memset(display.row[0], 'Q', QL_DISPLAY_COLUMNS);
    std::memcpy(display.row[1], "EXT 4001", 8);
    script.push("ql_get_display", Answer{QL_OK, {fakeapi::bytesOf(display)}});
    EXPECT_EQ(runInteractive("ql_get_display", defaults),
              (std::vector<std::string>{"-->QL_OK", "-->cur_col         5", "-->cur_row         1",
                                        "-->last_disp_char  x", "-->|" + std::string(39, 'Q') + "|", "-->|EXT 4001|"}));
    QL_DISPLAY_EX ex;
    std::memset(&ex, 'R', sizeof ex);
    ex.current_column = 7;
    ex.current_row = 2;
    ex.last_char = 'z';
    script.push("ql_get_display_ex", Answer{QL_OK, {fakeapi::bytesOf(ex)}});
    const auto exLines = runInteractive("ql_get_display_ex", defaults);
    ASSERT_EQ(exLines.size(), 8u);
    EXPECT_EQ(exLines[1], "-->cur_col         7");
    EXPECT_EQ(exLines[2], "-->cur_row         2");
    EXPECT_EQ(exLines[3], "-->last_disp_char  z");
    EXPECT_EQ(exLines[4], "-->|" + std::string(40, 'R') + "|");

    // Light states, PBX and set names, and the unknown ones.
    const std::pair<uint16_t, const char*> lights[] = {{'B', "-->Blink"}, {'F', "-->Flash"}, {'O', "-->Off"},
                                                       {'S', "-->Steady"}, {'W', "-->Wink"}, {'X', "-->Unknown"}};
    for (const auto& [state, name] : lights) {
        script.push("ql_get_light", Answer{QL_OK, {fakeapi::u16(state)}});
        EXPECT_EQ(runInteractive("ql_get_light", defaults), (std::vector<std::string>{"-->QL_OK", name}));
    }
    script.push("ql_get_switch_info", Answer{QL_OK, {fakeapi::bytesOf(QL_SWITCH_INFO{1, 0xFFFF, 51})}});
    EXPECT_EQ(runInteractive("ql_get_switch_info", defaults),
              (std::vector<std::string>{"-->QL_OK", "-->Lucent 7400", "-->Unknown 65535", "-->Lucent 7434"}));
    script.push("ql_get_switch_info", Answer{QL_OK, {fakeapi::bytesOf(QL_SWITCH_INFO{9, 2, 7})}});
    EXPECT_EQ(runInteractive("ql_get_switch_info", defaults),
              (std::vector<std::string>{"-->QL_OK", "-->Unknown 9", "-->Rolm 9751", "-->Unknown 7"}));
    script.push("ql_get_pbx_type", Answer{QL_OK, {fakeapi::u32(0x10006)}});
    EXPECT_EQ(runInteractive("ql_get_pbx_type", defaults), (std::vector<std::string>{"-->QL_OK", "-->Hicom Optiset"}));
    script.push("ql_get_pbx_type", Answer{QL_OK, {fakeapi::u32(9)}});
    EXPECT_EQ(runInteractive("ql_get_pbx_type", defaults), (std::vector<std::string>{"-->QL_OK", "-->Unknown"}));

    script.push("kwx_get_channel_info", Answer{QL_OK, {fakeapi::u32(KWX_PRODUCT_KWMR)}});
    EXPECT_EQ(runInteractive("kwx_get_channel_info", defaults), (std::vector<std::string>{"-->QL_OK", "-->KWMR"}));
    script.push("ql_getxmitslot", Answer{QL_OK, {fakeapi::u32(17)}});
    EXPECT_EQ(runInteractive("ql_getxmitslot", defaults),
              (std::vector<std::string>{"-->QL_OK", "   Timeslot: 17"}));
    script.push("ql_sys_reset", Answer{QL_OK, {{}, fakeapi::u32(24)}});
    EXPECT_EQ(runInteractive("ql_sys_reset", defaults), (std::vector<std::string>{"-->QL_OK", "-->NumChannels 24"}));
    script.pushEvent(1, QL_RING_DETECTED, 7);
    EXPECT_EQ(runInteractive("ql_get_event", defaults),
              (std::vector<std::string>{"-->QL_OK", "  0x001C 0x0007 QL_RING_DETECTED"}));

    QL_FW_INFO fw{};
    fw.boot_version = 3;
    std::memset(fw.basesys_version, 'V', sizeof fw.basesys_version); // no terminator in the field
    fw.lca_version = 4;
    script.push("ql_get_ver_info", Answer{QL_OK, {fakeapi::text("SDK 4.2"), fakeapi::text("Loader 1.0"),
                                                  fakeapi::bytesOf(fw)}});
    EXPECT_EQ(runInteractive("ql_get_ver_info", defaults),
              (std::vector<std::string>{"-->QL_OK", "-->sdk\t       SDK 4.2", "-->loader     Loader 1.0",
                                        "-->boot       3", "-->basesys    " + std::string(60, 'V'),
                                        "-->lca        4", "-->hst cpld   0", "-->brd cpld   0"}));
}

TEST(ApiTestsTest, TypedValuesReachTheCallsAsTheRowsSay)
{
    Defaults defaults;
    Script script;
    // ql_set_parm: parameter 100 passes the text, the others a hexadecimal number.
    (void)runInteractive("ql_set_parm", defaults, [](ParamTable& t) {
        setRow(t, "Parameter", 100);
        setRow(t, "Value", 0, ",");
    });
    (void)runInteractive("ql_set_parm", defaults, [](ParamTable& t) {
        setRow(t, "Parameter", 1);
        setRow(t, "Value", 0, "1f4");
    });
    (void)runInteractive("ql_set_parm", defaults, [](ParamTable& t) {
        setRow(t, "Parameter", 1);
        setRow(t, "Value", 0, "0x1F4");
    });
    // The cpid parameters' texts cut to their fields less one.
    (void)runInteractive("ql_set_cpid_parms", defaults, [](ParamTable& t) {
        setRow(t, "Parms.leading_dn", 0, std::string(20, '1'));
        setRow(t, "Parms.mwi_on", 0, std::string(20, '2'));
        setRow(t, "Parms.mwi_off", 0, std::string(20, '3'));
    });
    // The dial string row is the defaults' own buffer.
    (void)runInteractive("ql_dial", defaults, [](ParamTable& t) { setRow(t, "Dial String", 0, "4002"); });
    (void)runInteractive("ql_mwi", defaults, [](ParamTable& t) { setRow(t, "State", 0, "1x"); });
    EXPECT_EQ(script.callTexts(),
              (std::vector<std::string>{"ql_set_parm(0, 100, ,)", "ql_set_parm(0, 1, 500)", "ql_set_parm(0, 1, 500)",
                                        "ql_set_cpid_parms(1, 0, 20, 0, " + std::string(19, '1') + ", " +
                                            std::string(9, '2') + ", " + std::string(15, '3') + ")",
                                        "ql_dial(1, 4002)", "ql_mwi(1, 1, 4002, 0)"}));
    EXPECT_EQ(*defaults.dialString(), "4002");

    // The look-ups show the typed code and the text of its 16 bits.
    EXPECT_EQ(runInteractive("ql_get_err_mnemonic", defaults, [](ParamTable& t) { setRow(t, "ErrorCode", 101); }),
              std::vector<std::string>{"-->0x65 QL_OK"});
    EXPECT_EQ(runInteractive("ql_get_evt_str", defaults, [](ParamTable& t) { setRow(t, "EventCode", 28); }),
              std::vector<std::string>{"-->0x1C QL_RING_DETECTED"});
}

TEST(ParametersTest, NumbersTextsAndTheDialogsStores)
{
    const std::pair<const char*, uint32_t> numbers[] = {
        {"12", 12},          {"  7", 7},         {"-5", 0xFFFFFFFBu}, {"abc", 0},      {"", 0},
        {"12ab", 12},        {"+3", 0},          {"4294967295", 0xFFFFFFFFu},         {"99999999999", 0xFFFFFFFFu},
        {"-99999999999", 1}, {"- 4", 0}};
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(readNumberText(text), value) << text;
    EXPECT_EQ(showNumber(0xFFFFFFFBu), "-5");
    const std::pair<const char*, uint32_t> hex[] = {{"1f4", 500}, {"0x1F4", 500}, {"zz", 0}, {"0x", 0},
                                                    {"FFFFFFFFF", 0xFFFFFFFFu}, {" 10", 16}};
    for (const auto& [text, value] : hex)
        EXPECT_EQ(readHexText(text), value) << text;

    Defaults defaults;
    ParamTable& table = defaults.table();
    ParameterEditor editor(table);
    EXPECT_EQ(editor.names().front(), "Channel");
    EXPECT_EQ(editor.shown(), "1");
    // A selection change stores the edit into the row it leaves.
    editor.selectionChanged(1, "-5");
    EXPECT_EQ(table[0].number, 0xFFFFFFFBu);
    EXPECT_EQ(editor.shown(), "123");
    editor.selectionChanged(0, "4002");
    EXPECT_EQ(*defaults.dialString(), "4002");
    EXPECT_EQ(editor.shown(), "-5");
    // A double click only shows; "abc" is 0; the edit's 20 characters are the most kept.
    editor.doubleClicked(2);
    EXPECT_EQ(table[0].number, 0xFFFFFFFBu);
    editor.accept("abc");
    EXPECT_EQ(table[2].number, 0u);
    editor.selectionChanged(1, "");
    editor.accept(std::string(30, '9'));
    EXPECT_EQ(*defaults.dialString(), std::string(20, '9'));

    // The Info row shows 0 and keeps nothing typed.
    ParamTable withInfo = {ParamRow::numberRow("Channel", 1), ParamRow::infoRow()};
    ParameterEditor infoEditor(withInfo);
    infoEditor.selectionChanged(1, "3");
    EXPECT_EQ(infoEditor.shown(), "0");
    infoEditor.accept("77");
    EXPECT_EQ(withInfo[1].number, 0u);
    EXPECT_EQ(withInfo[0].number, 3u);
}

} // namespace
} // namespace sondrel
