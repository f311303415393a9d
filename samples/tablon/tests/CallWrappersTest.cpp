// The wrappers' blocks from remembered values and the scripted API's outputs, through the binding
// by name of the API's shared build.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "api/qlpcapi.h"
#include "samples/tablon/CallWrappers.h"
#include "samples/tablon/NameTables.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace {

using namespace tablon;
using fakeapi::Answer;
using Lines = std::vector<std::string>;

class CallWrappersTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QLPC_LIB_DIR", FAKEAPI_LIB_DIR, 1); }
    void TearDown() override { ::unsetenv("QLPC_LIB_DIR"); }

    Lines take()
    {
        Lines out;
        out.swap(lines);
        return out;
    }

    fakeapi::Script script;
    MemoryValues values;
    Lines lines;
    std::vector<std::string> failures;
    std::optional<int> columns;
    NativeBinding binding{[this](const std::string& text) { failures.push_back(text); }};
    CallWrappers wrappers{binding, values,
                          [this](int16_t type, int16_t channel, const std::string& text) {
                              lines.push_back(logPrefix(type, channel) + text);
                          },
                          [this] { return columns; }};
};

TEST_F(CallWrappersTest, SysResetLogsItsBlockAndReturnsTheChannelCount)
{
    script.push("ql_sys_reset", Answer{QL_OK, {fakeapi::u32(0), fakeapi::u32(8)}});
    EXPECT_EQ(wrappers.sysReset(), 8);
    EXPECT_EQ(take(), (Lines{
                          "---Function start-----------------------------",
                          "---Function Result: SUCCESS!!!",
                          "---Function Call = RetVal = ql_sys_reset(QL_POLL, FileDesc, TotalChans)",
                          "---   Retval     = [ 101] - QL_OK",
                          "---   FileDesc   = [ 0]",
                          "---   TotalChans = [ 8]",
                          "---",
                          "---Function end-------------------------------",
                      }));
    EXPECT_EQ(script.callTexts(), Lines{"ql_sys_reset(80)"});
    EXPECT_TRUE(binding.isBound("_ql_sys_reset@12"));
    EXPECT_FALSE(binding.isBound("_ql_dial@8"));
}

TEST_F(CallWrappersTest, AChannelBlockCarriesTheChannelPrefixAndTheChanLineAfterTheRetvalLine)
{
    values.write("APIValues\\ChannelLevel\\ql_dial", "DialString 12", "4002");
    values.write("APIValues\\ChannelLevel\\ql_dial", "DialString 5", "999");
    script.push("ql_dial", QL_BAD_STATE);
    ASSERT_TRUE(wrappers.runChannel("ql_dial", 12));
    EXPECT_EQ(take(), (Lines{
                          "012Function start-----------------------------",
                          "012Function Result: ERROR!!!",
                          "012Function Call = RetVal = ql_dial(Chan, DialString)",
                          "012   Retval     = [ 112] - QL_BAD_STATE",
                          "012   Chan       = [ 12]",
                          "012   DialString = [4002]",
                          "012",
                          "012Function end-------------------------------",
                      }));
    EXPECT_EQ(script.callTexts(), Lines{"ql_dial(12, 4002)"});
}

// The lines between the call line and the empty line of each block, for a table of calls.
TEST_F(CallWrappersTest, ValueLinesOfTheBlocks)
{
    struct Case {
        const char* api;
        bool board;
        Lines body;  // from the call line to the last value line
    };
    const std::string chan = "   Chan       = [ 3]";
    script.push("ql_get_drv_ver", Answer{QL_OK, {fakeapi::u32(4), fakeapi::u32(2)}});
    QL_SWITCH_INFO switchInfo{1, 0xFFFF, 51};
    script.push("ql_get_switch_info", Answer{QL_OK, {fakeapi::bytesOf(switchInfo)}});
    script.push("ql_get_pbx_type", Answer{QL_OK, {fakeapi::u32(1)}});
    script.push("ql_get_carrier_state", Answer{QL_OK, {fakeapi::u32(1)}});
    script.push("ql_get_line_state", Answer{QL_OK, {fakeapi::Bytes{1}}});
    script.push("ql_get_light", Answer{QL_OK, {fakeapi::u32('F')}});
    script.push("ql_set_line_state", 999);
    values.write("APIValues\\ChannelLevel\\ql_set_detect_mask", "DetectMaskDec 3", "1");
    values.write("APIValues\\ChannelLevel\\ql_set_detect_mask", "DetectMaskHex 3", "1");
    values.write("APIValues\\ChannelLevel\\ql_set_line_state", "LineState 3", "1");
    values.write("APIValues\\BoardLevel\\ql_get_err_str", "ReturnCode", "999");

    const Case cases[] = {
        {"ql_get_drv_ver", true,
         {"Function Call = RetVal = ql_get_drv_ver(VerMajor, VerMinor)", "   Retval     = [ 101] - QL_OK",
          "   VerMajor   = [ 4]", "   VerMinor   = [ 2]"}},
        {"ql_get_switch_info", true,
         {"Function Call  = RetVal = ql_get_switch_info(BoardNumber, SwitchInfo)",
          "   Retval      = [ 101] - QL_OK", "   BoardNumber = [ 0]", "   SwitchInfo members",
          "   .IntType    = [ 1] - Lucent 4 Wire", "   .PhoneType  = [ 51] - Lucent 7434/7405",
          "   .SwitchType = [-1] - Unknown"}},
        {"ql_get_err_str", true,
         {"Function Call = ErrString = ql_get_err_str(ReturnCode)",
          "   ErrString  = [" + std::string(ql_get_err_str(999)) + "]"}},
        {"ql_get_pbx_type", false,
         {"Function Call = RetVal = ql_get_pbx_type(Chan, PbxType)", "   Retval     = [ 101] - QL_OK", chan,
          "   PbxType    = [ 1] - QP_ATT"}},
        {"ql_get_carrier_state", false,
         {"Function Call   = RetVal = ql_get_carrier_state(Chan, CarrierState)",
          "   Retval       = [ 101] - QL_OK", "   Chan         = [ 3]", "   CarrierSatet = [ 1] - QP_CARRIER"}},
        {"ql_get_line_state", false,
         {"Function Call = RetVal = ql_get_line_state(Chan, LineState)", "   Retval     = [ 101] - QL_OK", chan,
          "   LineState  = [1] - QL_ONHK"}},
        {"ql_set_detect_mask", false,
         {"Function Call    = RetVal = ql_set_detect_mask(Chan, DetectionMask, Appearance)",
          "   Retval        = [ 101] - QL_OK", "   Chan          = [ 3]", "   DetectionMask = [1] -  1",
          "   Appearance    = [ 0]"}},
        {"ql_get_light", false,
         {"Function Call = RetVal = ql_get_light(Chan, Light, Key, LightState)", "   Retval     = [ 101] - QL_OK",
          chan, "   Key        = [ 46]", "   Light      = [ 0] - RED_LITE", "   LightState = [F] - QL_LT_FLASH"}},
        {"ql_set_line_state", false,
         {"Function Call = RetVal = ql_set_line_state(Chan, Appearance, State)",
          "   Retval     = [ 999] - Unkown return code!", chan, "   Appearance = [ 0]",
          "   State      = [ 1] - QL_ONHK"}},
        {"ql_wait_display", false,
         {"Function Call     = RetVal = ql_wait_display(Chan, DsplayPage, DisplayTimeout, FcnTimeout)",
          "   Retval         = [ 101] - QL_OK", "   Chan           = [ 3]", "   DisplayPage    = [ 0]",
          "   DisplayTimeout = [ 2000]", "   FcnTimeout     = [ 3000]"}},
        {"ql_getxmitslot", false,
         {"Function Call  = RetVal = ql_getxmitslot(Chan, TimeSlotInfo, 0)", "   Retval      = [ 101] - QL_OK",
          "   Chan        = [ 3]", "   BearrerChan = [ 0]", "   TimeSlotInfo members",
          "   .sc_numts        = [ 1]", "   .ptr_sc_tsarrayp = [ 0]"}},
        {"ql_xfer", false,
         {"Function Call = RetVal = ql_xfer(Chan, Extension, XferType, Appearance)",
          "   Retval     = [ 101] - QL_OK", chan, "   Extension  = [ 555]", "   XferType   = [ 1] - QL_UNSUPER",
          "   Appearance = [ 0]"}},
        {"ql_mwi", false,
         {"Function Call = RetVal = ql_mwi(Chan, MwiState, Extension, App)", "   Retval     = [ 101] - QL_OK",
          chan, "   MwiState   = [ 49] - QL_MWI_LITE_ON", "   Extension  = [555]", "   Appearance = [ 0]"}},
    };
    for (const auto& c : cases) {
        bool known = c.board ? wrappers.runBoard(c.api) : wrappers.runChannel(c.api, 3);
        ASSERT_TRUE(known) << c.api;
        Lines got = take();
        const std::string prefix = c.board ? "---" : "003";
        ASSERT_GE(got.size(), 5u) << c.api;
        EXPECT_EQ(got.front(), prefix + "Function start-----------------------------") << c.api;
        EXPECT_EQ(got.back(), prefix + "Function end-------------------------------") << c.api;
        EXPECT_EQ(got[got.size() - 2], prefix) << c.api;
        Lines body;
        for (size_t i = 2; i + 2 < got.size(); ++i)
            body.push_back(got[i].substr(prefix.size()));
        EXPECT_EQ(body, c.body) << c.api;
        // The text routines report success whatever the code.
        EXPECT_EQ(got[1], prefix + (std::string(c.api) == "ql_set_line_state" ? "Function Result: ERROR!!!"
                                                                                 : "Function Result: SUCCESS!!!"))
            << c.api;
    }
    EXPECT_FALSE(wrappers.runChannel("ql_no_such_call", 3));
    EXPECT_FALSE(wrappers.runBoard("ql_dial"));
    EXPECT_TRUE(failures.empty());
}

TEST_F(CallWrappersTest, GetEventListsTheSeriesUnderTheLastResult)
{
    script.pushEvent(2, QL_RING_DETECTED, 0);
    script.pushEvent(2, QL_OFF_HK, 7);
    script.pushEvent(2, QL_DIAL_OK, 0);
    script.setDefault("ql_get_event", QL_QUEUE_EMPTY);
    wrappers.runChannel("ql_get_event", 2);
    EXPECT_EQ(take(), (Lines{
                          "002Function start-----------------------------",
                          "002Function Call = RetVal = ql_get_event(Chan,EventCode, EventData, Timeout)",
                          "002   Retval     = [ 128] - QL_QUEUE_EMPTY",
                          "002   EventCode  = [ 28] - QL_RING_DETECTED",
                          "002   EventData  = [ 0]",
                          "002   EventCode  = [ 27] - QL_OFF_HK",
                          "002   EventData  = [ 7]",
                          "002   EventCode  = [ 29] - QL_DIAL_OK",
                          "002   EventData  = [ 0]",
                          // the fake writes nothing on an empty queue: the last values stay
                          "002   EventCode  = [ 29] - QL_DIAL_OK",
                          "002   EventData  = [ 0]",
                          "002",
                          "002Function end-------------------------------",
                      }));
    EXPECT_EQ(script.count("ql_get_event"), 4u);
}

TEST_F(CallWrappersTest, GetEventOnAnEmptyQueueListsOnePairThenTheEnd)
{
    script.setDefault("ql_get_event", QL_QUEUE_EMPTY);
    wrappers.runChannel("ql_get_event", 7);
    EXPECT_EQ(take(), (Lines{
                          "007Function start-----------------------------",
                          "007Function Call = RetVal = ql_get_event(Chan,EventCode, EventData, Timeout)",
                          "007   Retval     = [ 128] - QL_QUEUE_EMPTY",
                          "007   EventCode  = [ 0] - EMPTY...",
                          "007   EventData  = [ 0]",
                          "007",
                          "007Function end-------------------------------",
                      }));
    EXPECT_EQ(script.callTexts(), Lines{"ql_get_event(7, 1000)"});
}

TEST_F(CallWrappersTest, DisplayRowsAreCutToTheSetsWidthAndShowNothingWithoutOne)
{
    QL_DISPLAY display{};
    display.cursor_column = 5;
    display.last_char = 'x';
    std::memset(display.row[0], 'A', sizeof display.row[0]);
    std::memset(display.row[1], 'B', sizeof display.row[1]);
    display.row[1][3] = '\0';
    script.setDefault("ql_get_display", Answer{QL_OK, {fakeapi::bytesOf(display)}});
    columns = 40;
    wrappers.runChannel("ql_get_display", 1);
    Lines got = take();
    ASSERT_EQ(got.size(), 14u);
    EXPECT_EQ(Lines(got.begin(), got.begin() + 5),
              (Lines{"001Function start-----------------------------", "001Function Result: SUCCESS!!!",
                     "001Function Call = RetVal = ql_get_display(Chan, Page, DisplayInfo)",
                     "001   Retval     = [ 101] - QL_OK", "001   Chan       = [ 1]"}));
    EXPECT_EQ(got[6], "001   DisplayData members");
    EXPECT_EQ(got[8], "001   .cur_row        = [0]");
    EXPECT_EQ(got[12], "001");
    EXPECT_EQ(got[13], "001Function end-------------------------------");
    EXPECT_EQ(got[5], "001   page       = [ 0]");
    EXPECT_EQ(got[7], "001   .cur_col        = [5]");
    EXPECT_EQ(got[9], "001   .last_disp_char = [x]");
    EXPECT_EQ(got[10], "001   .display( 0)    = [" + std::string(39, 'A') + "]");
    EXPECT_EQ(got[11], "001   .display( 1)    = [BBB" + std::string(1, '\0') + std::string(35, 'B') + "]");

    columns = std::nullopt;
    wrappers.runChannel("ql_get_display", 1);
    got = take();
    EXPECT_EQ(got[10], "001   .display( 0)    = []");

    QL_DISPLAY_EX ex{};
    for (auto& row : ex.row)
        std::memset(row, 'C', sizeof row);
    script.setDefault("ql_get_display_ex", Answer{QL_OK, {fakeapi::bytesOf(ex)}});
    columns = 24;
    wrappers.runChannel("ql_get_display_ex", 1);
    got = take();
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[2], "001Function Call = RetVal = ql_get_display_ex(Chan, Page, DisplayInfo)");
    EXPECT_EQ(got[14], "001");
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(got[10 + row], "001   .display( " + std::to_string(row) + ")    = [" + std::string(24, 'C') + "]");
}

TEST_F(CallWrappersTest, CallerIdRecordsByField)
{
    QL_CPID cpid{};
    std::memcpy(cpid.calling_number, "5551234", 7);
    std::memcpy(cpid.called_number, "  4002  ", 8);
    cpid.reason = 'D';
    script.push("ql_get_cpid", Answer{QL_OK, {fakeapi::bytesOf(cpid)}});
    wrappers.runChannel("ql_get_cpid", 2);
    Lines got = take();
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(Lines(got.begin(), got.begin() + 6),
              (Lines{"002Function start-----------------------------", "002Function Result: SUCCESS!!!",
                     "002Function Call = RetVal = ql_get_cpid(Chan, Appearance, CpidInfo)",
                     "002   Retval     = [ 101] - QL_OK", "002   Chan       = [ 2]", "002   Appearance = [ 0]"}));
    EXPECT_EQ(got[10], "002");
    EXPECT_EQ(got[11], "002Function end-------------------------------");
    EXPECT_EQ(got[6], "002   CpidInfo members");
    EXPECT_EQ(got[7], "002   .called_id  = [4002]");
    EXPECT_EQ(got[8], "002   .calling_id = [5551234]");
    EXPECT_EQ(got[9], "002   .reason     = [D]");

    values.write(std::string(kCpidParmsSection), "leading_dn", "9");
    values.write(std::string(kCpidParmsSection), "mwi_off", "12345678901234");
    wrappers.runChannel("ql_set_cpid_parms", 2);
    got = take();
    ASSERT_EQ(script.count("ql_set_cpid_parms"), 1u);
    ASSERT_EQ(got.size(), 14u);
    EXPECT_EQ(Lines(got.begin(), got.begin() + 5),
              (Lines{"002Function start-----------------------------", "002Function Result: SUCCESS!!!",
                     "002Function Call = RetVal = ql_set_cpid_parms(Chan, CpidParms)",
                     "002   Retval     = [ 101] - QL_OK", "002   Chan       = [ 2]"}));
    EXPECT_EQ(got[12], "002");
    EXPECT_EQ(got[13], "002Function end-------------------------------");
    EXPECT_EQ(got[5], "002   CpidParms members");
    EXPECT_EQ(got[6], "002   .aging         = [ 0]");
    EXPECT_EQ(got[7], "002   .max_exten_len = [ 20]");
    EXPECT_EQ(got[8], "002   .min_exten_len = [ 3]");
    EXPECT_EQ(got[9], "002   .leading_dn    = [9]");
    EXPECT_EQ(got[10], "002   .mwi_on        = []");
    EXPECT_EQ(got[11], "002   .mwi_off       = [1234567890]");
}

// The whole block of every wrapper the other tests do not hold line by line, from stored values
// and the scripted API's outputs: the call line, the Retval and Chan lines with their label
// widths, and the value lines in their padded, plain and character forms.
TEST_F(CallWrappersTest, TheGoldenBlockOfEveryOtherWrapper)
{
    struct Case {
        const char* api;
        bool board;
        Lines body;              // from the call line to the last value line, without the prefix
        const char* callText;    // what reached the API
    };
    const std::string ok = "   Retval     = [ 101] - QL_OK";
    const std::string ok2 = "   Retval      = [ 101] - QL_OK";
    const std::string chan = "   Chan       = [ 3]";
    const std::string chan2 = "   Chan        = [ 3]";

    script.push("ql_get_drv_stat", Answer{QL_OK, {fakeapi::u32(2)}});
    script.push("ql_get_int_vec", Answer{QL_OK, {fakeapi::u32(11)}});
    QL_FW_INFO fw{};
    fw.boot_version = 7;
    std::memcpy(fw.basesys_version, "BS\0 4.2", 7);
    fw.lca_version = 3;
    fw.host_cpld_version = 4;
    fw.board_cpld_version = 5;
    fakeapi::Bytes sdk = fakeapi::text("4.2.0");
    sdk.insert(sdk.begin() + 1, 0);  // a NUL inside: the buffer's non-zero bytes in order
    script.push("ql_get_ver_info", Answer{QL_OK, {sdk, fakeapi::text("1.3"), fakeapi::bytesOf(fw)}});
    QL_CT_DEVINFO ct{};
    ct.ct_prodid = 70000;
    ct.ct_devfamily = 1;
    ct.ct_devmode = 2;
    ct.ct_nettype = 3;
    ct.ct_busmode = 4;
    ct.ct_busencoding = 5;
    script.push("ql_getctinfo", Answer{QL_OK, {fakeapi::bytesOf(ct)}});
    QL_CPID_EX ex{};
    ex.call_type = 'E';
    std::memcpy(ex.int_called, "4002", 4);
    std::memcpy(ex.int_calling, "4003", 4);
    std::memcpy(ex.ext_called, "5551000", 7);
    std::memcpy(ex.ext_calling, "5551234", 7);
    std::memcpy(ex.trunk_group, "12", 2);
    std::memcpy(ex.trunk_member, "7", 1);
    ex.reason = 'B';
    script.push("ql_get_cpid_ex", Answer{QL_OK, {fakeapi::bytesOf(ex)}});
    // A failed call: the out-value it wrote is logged under ERROR!!!.
    script.push("ql_get_drv_stat", Answer{QL_NO_BOARD, {fakeapi::u32(5)}});

    const std::string board = "APIValues\\BoardLevel\\";
    const std::string channel = "APIValues\\ChannelLevel\\";
    values.write(board + "ql_interdigit_char", "BoardNumber", "1");
    values.write(board + "ql_interdigit_char", "InterdigitChar", "#*");
    values.write(board + "ql_get_ver_info", "BoardNumber", "65537");  // read at 16 bits
    values.write(board + "ql_getctinfo", "BoardNumber", "1");
    values.write(board + "ql_get_evt_str", "EventCode", "28");
    values.write(channel + "ql_drop_call", "Appearance 3", "2");
    values.write(channel + "ql_drop_call", "Appearance 4", "9");  // another channel's
    values.write(channel + "ql_set_channel", "ChanState 3", "0");
    values.write(channel + "ql_get_cpid_ex", "Appearance 3", "1");
    values.write(channel + "ql_setxmitslot", "TimeSlot 3", "17");
    values.write(channel + "ql_listen", "TimeSlot 3", "-4");
    values.write(channel + "ql_press_key", "Key 3", "12");
    values.write(channel + "ql_set_key_state", "Key 3", "31");
    values.write(channel + "ql_set_ring_delay", "Delay 3", "4");

    const std::string fwText = std::string("BS 4.2");
    const Case cases[] = {
        {"ql_sys_release", true, {"Function Call = RetVal = ql_sys_release()", ok}, "ql_sys_release()"},
        {"ql_set_interdigit_char", true,
         {"Function Call  = RetVal = ql_set_interdigit_char(BoardNumber, IDChar)", ok2, "   BoardNumber = [ 1]",
          "   IDChar      = [#]"},
         "ql_set_interdigit_char(1, #)"},
        {"ql_set_interdigit_delay", true,
         {"Function Call  = RetVal = ql_set_interdigit_delay(BoardNumber, IDDelay)", ok2, "   BoardNumber = [ 0]",
          "   IDDelay     = [ 2000]"},
         "ql_set_interdigit_delay(0, 2000)"},
        {"ql_get_drv_stat", true,
         {"Function Call  = RetVal = ql_get_drv_stat(TotalBoards)", ok2, "   TotalBoards = [ 2]"}, "ql_get_drv_stat()"},
        {"ql_get_int_vec", true, {"Function Call = RetVal = ql_get_int_vec(IntVec)", ok, "   IntVec     = [ 11]"},
         "ql_get_int_vec()"},
        {"ql_get_ver_info", true,
         {"Function Call  = RetVal = ql_get_ver_info(BoardNumber, VerSdk, VerLoader, FwInfo)", ok2,
          "   BoardNumber = [1]", "   VerSdk      = [4.2.0]", "   VerLoader   = [1.3]", "   FwInfo members",
          "   .boot_version       = [7]", "   .basesys_version    = [" + fwText + "]",
          "   .lca_version        = [ 3]", "   .host_cpld_version  = [ 4]", "   .board_cpld_version = [ 5]"},
         "ql_get_ver_info(1)"},
        {"ql_get_ctinfo", true,
         {"Function Call  = RetVal = ql_getctinfo(BoardNumber, CtDevInfo)", ok2, "   BoardNumber = [ 1]",
          "   CtDevInfo members", "   .ct_prodid      = [ 70000]", "   .ct_devfamily   = [ 1]",
          "   .ct_devmode     = [ 2]", "   .ct_nettype     = [ 3]", "   .ct_busmode     = [ 4]",
          "   .ct_busencoding = [ 5]"},
         "ql_getctinfo(1)"},
        {"ql_get_err_mnemonic", true,
         {"Function Call  = ErrMnemonic = ql_get_err_mnemonic(ReturnCode)",
          "   ErrMnemonic = [" + std::string(ql_get_err_mnemonic(101)) + "]"},
         nullptr},
        {"ql_get_evt_str", true,
         {"Function Call  = EventString = ql_get_evt_str(EventCode)",
          "   EventString = [" + std::string(ql_get_evt_str(28)) + "]"},
         nullptr},
        {"ql_abort_xfer", false, {"Function Call = RetVal = ql_abort_xfer(Chan)", ok, chan}, "ql_abort_xfer(3)"},
        {"ql_chan_release", false, {"Function Call = RetVal = ql_chan_release(Chan)", ok, chan}, "ql_chan_release(3)"},
        {"ql_close_chan", false, {"Function Call = RetVal = ql_close_chan(Chan)", ok, chan}, "ql_close_chan(3)"},
        {"ql_complete_xfer", false, {"Function Call = RetVal = ql_complete_xfer(Chan)", ok, chan},
         "ql_complete_xfer(3)"},
        {"ql_init_chan", false, {"Function Call = RetVal = ql_init_chan(Chan)", ok, chan}, "ql_init_chan(3)"},
        {"ql_drop_call", false,
         {"Function Call = RetVal = ql_drop_call(Chan, Appearance)", ok, chan, "   Appearance = [ 2]"},
         "ql_drop_call(3, 2)"},
        {"ql_set_channel", false,
         {"Function Call = RetVal = ql_set_channel(Chan, ChanState)", ok, chan, "   ChanState  = [ 0] - QL_DISABLE"},
         "ql_set_channel(3, 0)"},
        {"ql_get_cpid_ex", false,
         {"Function Call = RetVal = ql_get_cpid_ex(Chan, Appearance, CpidInfo)", ok, chan, "   Appearance = [ 1]",
          "   CpidInfoEx members", "   .call_type    = [E]",
          "   .icalled_id   = [" + std::string("4002", 4) + std::string(8, '\0') + "]",
          "   .icalling_id  = [" + std::string("4003", 4) + std::string(8, '\0') + "]",
          "   .ecalled_id   = [" + std::string("5551000", 7) + std::string(17, '\0') + "]",
          "   .ecalling_id  = [" + std::string("5551234", 7) + std::string(17, '\0') + "]",
          "   .trunk_grp    = [" + std::string("12", 2) + std::string(8, '\0') + "]",
          "   .trunk_member = [" + std::string("7", 1) + std::string(9, '\0') + "]", "   .reason       = [B]"},
         "ql_get_cpid_ex(3, 1)"},
        {"ql_setxmitslot", false,
         {"Function Call  = RetVal = ql_setxmitslot(Chan, TimeSlotInfo, 0)", ok2, chan2, "   BearrerChan = [ 0]",
          "   TimeSlotInfo members", "   .sc_numts        = [ 1]", "   .ptr_sc_tsarrayp = [ 17]"},
         "ql_setxmitslot(3, 1:17, 0)"},
        {"ql_listen", false,
         {"Function Call  = RetVal = ql_listen(Chan, TimeSlotInfo, 0)", ok2, chan2, "   BearrerChan = [ 0]",
          "   TimeSlotInfo members", "   .sc_numts        = [ 1]", "   .ptr_sc_tsarrayp = [-4]"},
         "ql_listen(3, 1:4294967292, 0)"},
        {"ql_unlisten", false,
         {"Function Call  = RetVal = ql_unlisten(Chan, 0)", ok2, chan2, "   BearrerChan = [ 0]"}, "ql_unlisten(3, 0)"},
        {"ql_press_key", false, {"Function Call = RetVal = ql_press_key(Chan, Key)", ok, chan, "   Key        = [ 12]"},
         "ql_press_key(3, 12)"},
        {"ql_set_key_state", false,
         {"Function Call = RetVal = ql_set_key_state(Chan, Key, Timeout)", ok, chan, "   Key        = [ 31]",
          "   Timeout    = [ 1000]"},
         "ql_set_key_state(3, 31, 1000)"},
        {"ql_set_ring_delay", false,
         {"Function Call = RetVal = ql_set_ring_delay(Chan, Delay)", ok, chan, "   Delay      = [ 4]"},
         "ql_set_ring_delay(3, 4)"},
    };
    for (const auto& c : cases) {
        const size_t callsBefore = script.calls().size();
        const bool known = c.board ? wrappers.runBoard(c.api) : wrappers.runChannel(c.api, 3);
        ASSERT_TRUE(known) << c.api;
        const Lines got = take();
        const std::string prefix = c.board ? "---" : "003";
        Lines expected{prefix + "Function start-----------------------------", prefix + "Function Result: SUCCESS!!!"};
        for (const std::string& line : c.body)
            expected.push_back(prefix + line);
        expected.push_back(prefix);
        expected.push_back(prefix + "Function end-------------------------------");
        EXPECT_EQ(got, expected) << c.api;
        if (c.callText) {
            const auto calls = script.calls();
            ASSERT_EQ(calls.size(), callsBefore + 1) << c.api;
            EXPECT_EQ(calls.back().text(), c.callText) << c.api;
        }
    }

    // The failed call: ERROR!!!, the code's name, and what the routine wrote.
    wrappers.runBoard("ql_get_drv_stat");
    EXPECT_EQ(take(), (Lines{
                          "---Function start-----------------------------",
                          "---Function Result: ERROR!!!",
                          "---Function Call  = RetVal = ql_get_drv_stat(TotalBoards)",
                          "---   Retval      = [ " + std::to_string(QL_NO_BOARD) + "] - " + ReturnCodeName(QL_NO_BOARD),
                          "---   TotalBoards = [ 5]",
                          "---",
                          "---Function end-------------------------------",
                      }));
    EXPECT_TRUE(failures.empty());
}

} // namespace
