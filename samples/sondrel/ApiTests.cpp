#include "samples/sondrel/ApiTests.h"

#include <cstring>
#include <string_view>

#include "platform/base/Format.h"

namespace sondrel {

namespace {

using platform::base::formatText;

constexpr UINT_T kSystemMode = QL_SYSTEM_MODE;
constexpr LONG_T kEventWaitMs = 1000;
// ql_get_ver_info's two text buffers, as the test gives them.
constexpr size_t kVersionTextSize = 260;
// The display rows ql_get_display shows: the 40th byte of each row is the text's end.
constexpr size_t kDisplayShownColumns = QL_DISPLAY_COLUMNS - 1;

// Channels, boards, appearances, keys, display numbers and bearers go to the calls as 16 bits.
UINT_T low16(uint32_t value) { return value & 0xFFFFu; }

// A record's text up to its first zero or its field's end, whichever comes first.
std::string_view fieldText(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }
template<size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return fieldText(field, N);
}

std::string mnemonicLine(QL_RETURN_STATUS_T code) { return formatText("-->%s", ql_get_err_mnemonic(code)); }

// The usual outcome: the mnemonic, and the fields when the call succeeded.
template<typename Fields>
Outcome outcome(QL_RETURN_STATUS_T code, Fields fields)
{
    Outcome o;
    o.code = code;
    o.result.push_back(mnemonicLine(code));
    if (code == QL_OK)
        o.fields = fields();
    return o;
}

Outcome outcome(QL_RETURN_STATUS_T code)
{
    return outcome(code, [] { return std::vector<std::string>{}; });
}

// A text look-up: its one line, whatever the code.
Outcome lookup(uint32_t code, const char* text)
{
    Outcome o;
    o.fields.push_back(formatText("-->0x%lX %s", code, text));
    return o;
}

// A mutable copy of a text argument for the calls that take char*.
struct Text {
    explicit Text(const std::string& value) : buffer(value.begin(), value.end()) { buffer.push_back('\0'); }
    char* get() { return buffer.data(); }
    std::vector<char> buffer;
};

const char* productName(uint32_t id)
{
    switch (id) {
    case KWX_PRODUCT_KWX: return "-->KWX";
    case KWX_PRODUCT_KWMR: return "-->KWMR";
    default: return "-->Unknown";
    }
}

const char* lightName(uint32_t state)
{
    switch (state) {
    case 'B': return "-->Blink";
    case 'F': return "-->Flash";
    case 'O': return "-->Off";
    case 'S': return "-->Steady";
    case 'W': return "-->Wink";
    default: return "-->Unknown";
    }
}

const char* rolmModelName(uint32_t model)
{
    switch (model) {
    case 1: return "-->Rolm 8000";
    case 2: return "-->Rolm 9751";
    case 3: return "-->Rolm 9006";
    default: return nullptr;
    }
}

const char* setName(uint32_t set)
{
    switch (set) {
    case 51: return "-->Lucent 7434";
    case 1: return "-->RolmPhone 400";
    case 101: return "-->Nortel 2616";
    case 151: return "-->Mitel 430";
    case 201: return "-->Lucent 8434";
    case 251: return "-->Optiset Adv Plus";
    case 301: return "-->NEC Dterm";
    default: return nullptr;
    }
}

std::vector<std::string> displayHeader(unsigned column, unsigned row, char last)
{
    return {formatText("-->cur_col         %d", column), formatText("-->cur_row         %d", row),
            formatText("-->last_disp_char  %c", last)};
}

// --- the rows' parameters ------------------------------------------------------------------------

ParamSpec num(const char* name, uint32_t initial = 0) { return ParamSpec{ParamKind::Number, name, nullptr, initial}; }
ParamSpec def(const char* name, const char* fromDefault = nullptr)
{
    return ParamSpec{ParamKind::Number, name, fromDefault ? fromDefault : name};
}
ParamSpec text(const char* name, const char* initial) { return ParamSpec{ParamKind::Text, name, nullptr, 0, initial}; }
// A text row over the defaults' dial string.
ParamSpec dial(const char* name = "DialString") { return ParamSpec{ParamKind::Text, name, "DialString"}; }
ParamSpec info() { return ParamSpec{ParamKind::Number, "Info", nullptr, 0, "", true}; }

const ParamSpec kChannel = def("Channel");
const ParamSpec kAppearance = def("Appearance");
const ParamSpec kBoardNumber = def("Board Number", "Board");

uint32_t n(const Args& a, size_t i) { return i < a.size() ? a[i].number : 0; }
std::string t(const Args& a, size_t i) { return i < a.size() ? a[i].text : std::string(); }
char firstChar(const std::string& text) { return text.empty() ? '\0' : text[0]; }

// --- the calls -----------------------------------------------------------------------------------

Outcome channelOnly(QL_RETURN_STATUS_T (*call)(UINT_T), const Args& a) { return outcome(call(low16(n(a, 0)))); }
Outcome channelApp(QL_RETURN_STATUS_T (*call)(UINT_T, UINT_T), const Args& a)
{
    return outcome(call(low16(n(a, 0)), low16(n(a, 1))));
}

Outcome getCtInfo(const Args& a, Mode)
{
    QL_CT_DEVINFO ct{};
    return outcome(ql_getctinfo(low16(n(a, 0)), &ct), [&] {
        return std::vector<std::string>{
            formatText("-->ct_prodid      %ld", ct.ct_prodid),      formatText("-->ct_devfamily   %ld", ct.ct_devfamily),
            formatText("-->ct_devmode     %ld", ct.ct_devmode),     formatText("-->ct_nettype     %ld", ct.ct_nettype),
            formatText("-->ct_busmode     %ld", ct.ct_busmode),     formatText("-->ct_busencoding %ld", ct.ct_busencoding)};
    });
}

Outcome getCarrierState(const Args& a, Mode)
{
    UINT_T state = 0;
    return outcome(ql_get_carrier_state(low16(n(a, 0)), &state), [&] {
        return std::vector<std::string>{(state & 0xFFFFu) != 0 ? "-->Carrier" : "-->No Carrier"};
    });
}

// The record has no call type: the called and calling numbers and the reason.
Outcome getCpid(const Args& a, Mode)
{
    QL_CPID cpid{};
    return outcome(ql_get_cpid(low16(n(a, 0)), low16(n(a, 1)), &cpid), [&] {
        return std::vector<std::string>{formatText("-->called id         %s", fieldText(cpid.called_number)),
                                        formatText("-->calling id        %s", fieldText(cpid.calling_number)),
                                        formatText("-->reason            %c", cpid.reason)};
    });
}

Outcome getCpidEx(const Args& a, Mode)
{
    QL_CPID_EX cpid{};
    return outcome(ql_get_cpid_ex(low16(n(a, 0)), low16(n(a, 1)), &cpid), [&] {
        return std::vector<std::string>{formatText("-->call type           %c", cpid.call_type),
                                        formatText("-->internal called id  %s", fieldText(cpid.int_called)),
                                        formatText("-->internal calling id %s", fieldText(cpid.int_calling)),
                                        formatText("-->external called id  %s", fieldText(cpid.ext_called)),
                                        formatText("-->external calling id %s", fieldText(cpid.ext_calling)),
                                        formatText("-->trunk group\t\t\t%s", fieldText(cpid.trunk_group)),
                                        formatText("-->trunk member        %s", fieldText(cpid.trunk_member)),
                                        formatText("-->reason              %c", cpid.reason)};
    });
}

Outcome getDisplay(const Args& a, Mode)
{
    QL_DISPLAY display{};
    return outcome(ql_get_display(low16(n(a, 0)), low16(n(a, 1)), &display), [&] {
        auto lines = displayHeader(display.cursor_column, display.cursor_row, static_cast<char>(display.last_char));
        for (const auto& row : display.row)
            lines.push_back(formatText("-->|%s|", fieldText(row, kDisplayShownColumns)));
        return lines;
    });
}

Outcome getDisplayEx(const Args& a, Mode)
{
    QL_DISPLAY_EX display{};
    return outcome(ql_get_display_ex(low16(n(a, 0)), low16(n(a, 1)), &display), [&] {
        auto lines =
            displayHeader(display.current_column, display.current_row, static_cast<char>(display.last_char));
        for (const auto& row : display.row)
            lines.push_back(formatText("-->|%s|", fieldText(row, QL_DISPLAY_COLUMNS)));
        return lines;
    });
}

Outcome getDrvStat(const Args&, Mode)
{
    UINT_T boards = 0;
    return outcome(ql_get_drv_stat(&boards),
                   [&] { return std::vector<std::string>{formatText("-->NumBoards %d", boards)}; });
}

Outcome getDrvVer(const Args&, Mode)
{
    UINT_T major = 0, minor = 0;
    return outcome(ql_get_drv_ver(&major, &minor), [&] {
        return std::vector<std::string>{formatText("-->Major %d Minor %d", low16(major), low16(minor))};
    });
}

// The text look-ups print the code as the call took it in a macro (16 bits), as typed otherwise.
uint32_t shownCode(uint32_t code, Mode mode) { return mode == Mode::Macro ? low16(code) : code; }

Outcome getErrMnemonic(const Args& a, Mode mode)
{
    return lookup(shownCode(n(a, 0), mode), ql_get_err_mnemonic(static_cast<QL_RETURN_STATUS_T>(n(a, 0))));
}

Outcome getErrStr(const Args& a, Mode mode)
{
    return lookup(shownCode(n(a, 0), mode), ql_get_err_str(static_cast<QL_RETURN_STATUS_T>(n(a, 0))));
}

Outcome getEvtStr(const Args& a, Mode mode)
{
    return lookup(shownCode(n(a, 0), mode), ql_get_evt_str(static_cast<USHORT_T>(n(a, 0))));
}

Outcome getEvent(const Args& a, Mode)
{
    USHORT_T code = 0, datum = 0;
    const auto timeout = static_cast<LONG_T>(n(a, 1));
    return outcome(ql_get_event(low16(n(a, 0)), &code, &datum, timeout), [&] {
        return std::vector<std::string>{formatText("  0x%04X 0x%04X %s", code, datum, ql_get_evt_str(code))};
    });
}

Outcome getIntVec(const Args&, Mode)
{
    UINT_T vector = 0;
    return outcome(ql_get_int_vec(&vector), [&] { return std::vector<std::string>{formatText("-->Vector %d", vector)}; });
}

Outcome getLight(const Args& a, Mode)
{
    UINT_T state = 0;
    return outcome(ql_get_light(low16(n(a, 0)), low16(n(a, 1)), low16(n(a, 2)), &state),
                   [&] { return std::vector<std::string>{lightName(state)}; });
}

Outcome getLineState(const Args& a, Mode)
{
    unsigned char state = 0;
    return outcome(ql_get_line_state(low16(n(a, 0)), &state),
                   [&] { return std::vector<std::string>{formatText("-->%ld", state)}; });
}

// The set's dimensions in a record of the program's own: seven 16-bit numbers.
Outcome getPhoneInfo(const Args& a, Mode)
{
    QL_PHONE_INFO phone{};
    return outcome(ql_get_phone_info(low16(n(a, 0)), &phone), [&] {
        return std::vector<std::string>{formatText("-->num_apps           %d", phone.num_apps),
                                        formatText("-->num_app_lights     %d", phone.num_app_lights),
                                        formatText("-->num_blfs           %d", phone.num_blfs),
                                        formatText("-->mwi                %d", phone.mwi),
                                        formatText("-->num_disp_pages     %d", phone.num_disp_pages),
                                        formatText("-->num_rows           %d", phone.num_rows),
                                        formatText("-->num_cols           %d", phone.num_cols)};
    });
}

Outcome getPbxType(const Args& a, Mode)
{
    UINT_T type = 0;
    return outcome(ql_get_pbx_type(low16(n(a, 0)), &type), [&] {
        const char* name = pbxName(low16(type));
        return std::vector<std::string>{name ? name : "-->Unknown"};
    });
}

Outcome getSwitchInfo(const Args& a, Mode mode)
{
    QL_SWITCH_INFO sw{};
    return outcome(ql_get_switch_info(low16(n(a, 0)), &sw), [&] {
        std::vector<std::string> lines;
        const char* pbx = pbxName(sw.integration_type);
        const char* set = setName(sw.phone_set_code);
        if (mode == Mode::Macro) {
            lines.push_back(pbx ? pbx : "-->Unknown");
            lines.push_back(formatText("-->Switch Type    %d", sw.switch_type));
            lines.push_back(set ? std::string(set) : formatText("-->Unknown 0x%X", sw.phone_set_code));
            return lines;
        }
        const char* model = rolmModelName(sw.switch_type);
        lines.push_back(pbx ? std::string(pbx) : formatText("-->Unknown %d", sw.integration_type));
        lines.push_back(model ? std::string(model) : formatText("-->Unknown %d", sw.switch_type));
        lines.push_back(set ? std::string(set) : formatText("-->Unknown %d", sw.phone_set_code));
        return lines;
    });
}

Outcome getVerInfo(const Args& a, Mode)
{
    char sdk[kVersionTextSize] = {};
    char loader[kVersionTextSize] = {};
    QL_FW_INFO fw{};
    return outcome(ql_get_ver_info(low16(n(a, 0)), sdk, loader, &fw), [&] {
        return std::vector<std::string>{formatText("-->sdk\t       %s", fieldText(sdk)),
                                        formatText("-->loader     %s", fieldText(loader)),
                                        formatText("-->boot       %ld", fw.boot_version),
                                        formatText("-->basesys    %s", fieldText(fw.basesys_version)),
                                        formatText("-->lca        %ld", fw.lca_version),
                                        formatText("-->hst cpld   %ld", fw.host_cpld_version),
                                        formatText("-->brd cpld   %ld", fw.board_cpld_version)};
    });
}

// A slot record of one slot.
struct OneSlot {
    explicit OneSlot(uint32_t value) : slot(value) { info.sc_tsarrayp = &slot; }
    uint32_t slot;
    QL_SC_TSINFO info{1, nullptr};
};

Outcome getXmitSlot(const Args& a, Mode mode)
{
    OneSlot slots(0);
    return outcome(ql_getxmitslot(low16(n(a, 0)), &slots.info, static_cast<USHORT_T>(n(a, 1))), [&] {
        return std::vector<std::string>{
            formatText(mode == Mode::Macro ? "-->Timeslot %ld" : "   Timeslot: %ld", slots.slot)};
    });
}

Outcome listen(const Args& a, Mode)
{
    // An interactive run has no bearer row: bearer 0.
    OneSlot slots(n(a, 1));
    return outcome(ql_listen(low16(n(a, 0)), &slots.info, static_cast<USHORT_T>(low16(n(a, 2)))));
}

Outcome mwi(const Args& a, Mode)
{
    Text number(t(a, 2));
    return outcome(ql_mwi(low16(n(a, 0)), static_cast<unsigned char>(firstChar(t(a, 1))), number.get(), low16(n(a, 3))));
}

Outcome setCpidParms(const Args& a, Mode)
{
    QL_CPID_PARMS parms{};
    parms.aging = static_cast<uint16_t>(n(a, 1));
    parms.max_extn_len = static_cast<uint16_t>(n(a, 2));
    parms.min_extn_len = static_cast<uint16_t>(n(a, 3));
    const auto copy = [](char* field, size_t size, const std::string& value) {
        const std::string cut = cutToField(value, size);
        std::memcpy(field, cut.data(), cut.size());
        field[cut.size()] = '\0';
    };
    copy(parms.leading_dn, sizeof parms.leading_dn, t(a, 4));
    copy(parms.mwi_on, sizeof parms.mwi_on, t(a, 5));
    copy(parms.mwi_off, sizeof parms.mwi_off, t(a, 6));
    return outcome(ql_set_cpid_parms(low16(n(a, 0)), &parms));
}

Outcome setParm(const Args& a, Mode)
{
    const UINT_T device = low16(n(a, 0));
    const UINT_T parm = n(a, 1);
    // The interdigit character's data is the text itself; the other parameters take a number.
    if (parm == QL_PARM_INTERDIGIT_CHAR) {
        Text value(t(a, 2));
        return outcome(ql_set_parm(device, parm, value.get()));
    }
    uint32_t value = readHexText(t(a, 2));
    return outcome(ql_set_parm(device, parm, &value));
}

Outcome setXmitSlot(const Args& a, Mode)
{
    OneSlot slots(n(a, 1));
    return outcome(ql_setxmitslot(low16(n(a, 0)), &slots.info, static_cast<USHORT_T>(low16(n(a, 2)))));
}

Outcome sysReset(const Args&, Mode)
{
    UINT_T unused = 0, channels = 0;
    return outcome(ql_sys_reset(kSystemMode, &unused, &channels),
                   [&] { return std::vector<std::string>{formatText("-->NumChannels %d", channels)}; });
}

Outcome xfer(const Args& a, Mode)
{
    Text number(t(a, 1));
    return outcome(ql_xfer(low16(n(a, 0)), number.get(), static_cast<INT_T>(n(a, 2)), low16(n(a, 3))));
}

Outcome channelInfo(const Args& a, Mode)
{
    KWX_CHANNEL_INFO info{};
    return outcome(kwx_get_channel_info(low16(n(a, 0)), &info),
                   [&] { return std::vector<std::string>{productName(info.product_id)}; });
}

Outcome deviceInfo(const Args& a, Mode)
{
    KWX_DEVICE_INFO info{};
    return outcome(kwx_get_device_info(low16(n(a, 0)), &info),
                   [&] { return std::vector<std::string>{productName(info.product_id)}; });
}

Outcome phoneState(const Args& a, Mode)
{
    KWX_PHONE_STATE state{};
    return outcome(kwx_get_phone_state(low16(n(a, 0)), &state),
                   [&] { return std::vector<std::string>{state.hook_state != 0 ? "-->On Hook" : "-->Off Hook"}; });
}

Outcome voiceState(const Args& a, Mode)
{
    KWX_VOICE_STATE state{};
    return outcome(kwx_get_voice_state(low16(n(a, 0)), &state),
                   [&] { return std::vector<std::string>{state.voice_state != 0 ? "-->Voice On" : "-->Voice Off"}; });
}

std::vector<ApiTest> makeTests()
{
    using A = const Args&;
    return {
        {"ql_abort_xfer", "QL_RETURN_STATUS_T ql_abort_xfer (UINT_T channel)", {kChannel}, {},
         [](A a, Mode) { return channelOnly(ql_abort_xfer, a); }},
        {"ql_call_out", "QL_RETURN_STATUS_T ql_call_out (UINT_T channel, char* dial_str, UINT_T app)",
         {kChannel, dial(), kAppearance}, {},
         [](A a, Mode) {
             Text number(t(a, 1));
             return outcome(ql_call_out(low16(n(a, 0)), number.get(), low16(n(a, 2))));
         }},
        {"ql_chan_release", "QL_RETURN_STATUS_T ql_chan_release (UINT_T channel)", {kChannel}, {},
         [](A a, Mode) { return channelOnly(ql_chan_release, a); }},
        {"ql_close_chan", "QL_RETURN_STATUS_T ql_close_chan (UINT_T channel)", {kChannel}, {},
         [](A a, Mode) { return channelOnly(ql_close_chan, a); }},
        {"ql_complete_xfer", "QL_RETURN_STATUS_T ql_complete_xfer (UINT_T channel)", {kChannel}, {},
         [](A a, Mode) { return channelOnly(ql_complete_xfer, a); }},
        {"ql_dial", "QL_RETURN_STATUS_T ql_dial (UINT_T channel, char* dial_str)", {kChannel, dial("Dial String")}, {},
         [](A a, Mode) {
             Text number(t(a, 1));
             return outcome(ql_dial(low16(n(a, 0)), number.get()));
         }},
        {"ql_drop_call", "QL_RETURN_STATUS_T ql_drop_call (UINT_T channel, UINT_T app)", {kChannel, kAppearance}, {},
         [](A a, Mode) { return channelApp(ql_drop_call, a); }},
        {"ql_getctinfo", "QL_RETURN_STATUS_T ql_getctinfo (UINT_T board, QL_CT_DEVINFO* ct_devinfop)", {kBoardNumber},
         {}, getCtInfo},
        {"ql_get_carrier_state", "QL_RETURN_STATUS_T ql_get_carrier_state (UINT_T channel, UINT_T* pCarrierState)",
         {kChannel}, {}, getCarrierState},
        {"ql_get_cpid", "QL_RETURN_STATUS_T ql_get_cpid (UINT_T channel, UINT_T app, struct QL_CPID* pInfo)",
         {kChannel, kAppearance, info()}, {}, getCpid},
        {"ql_get_cpid_ex",
         "QL_RETURN_STATUS_T ql_get_cpid_ex (UINT_T channel, UINT_T app, struct QL_CPID_EX* info_ex)",
         {kChannel, kAppearance, info()}, {}, getCpidEx},
        {"ql_get_display",
         "QL_RETURN_STATUS_T ql_get_display (UINT_T channel, UINT_T disp_num, struct QL_DISPLAY* pDisplay)",
         {kChannel, def("DisplayNum"), info()}, {}, getDisplay},
        {"ql_get_display_ex",
         "QL_RETURN_STATUS_T ql_get_display_ex (UINT_T channel, UINT_T disp_num, struct QL_DISPLAY_EX* pDisplay)",
         {kChannel, def("DisplayNum"), info()}, {}, getDisplayEx},
        {"ql_get_drv_stat", "QL_RETURN_STATUS_T ql_get_drv_stat (UINT_T* pNumberOfBoards)", {}, {}, getDrvStat},
        {"ql_get_drv_ver", "QL_RETURN_STATUS_T ql_get_drv_ver (UINT_T* pMajor, UINT_T* pMinor)", {}, {}, getDrvVer},
        {"ql_get_err_mnemonic", "char* ql_get_err_mnemonic (QL_RETURN_STATUS_T error_code)", {num("ErrorCode")}, {},
         getErrMnemonic},
        {"ql_get_err_str", "char* ql_get_err_str (QL_RETURN_STATUS_T error_code)", {num("ErrorCode")}, {}, getErrStr},
        {"ql_get_event",
         "QL_RETURN_STATUS_T ql_get_event (UINT_T channel, USHORT_T* pEventCode, USHORT_T* pEventData, LONG_T "
         "timeout_milliseconds)",
         {kChannel}, {Arg{static_cast<uint32_t>(kEventWaitMs), {}}}, getEvent},
        {"ql_get_evt_str", "char* ql_get_evt_str (USHORT_T EventCode)", {num("EventCode")}, {}, getEvtStr},
        {"ql_get_int_vec", "QL_RETURN_STATUS_T ql_get_int_vec (UINT_T* pIntVect)", {}, {}, getIntVec},
        {"ql_get_light",
         "QL_RETURN_STATUS_T ql_get_light (UINT_T channel, UINT_T light, UINT_T button, UINT_T* pState)",
         {kChannel, def("Light"), def("Button")}, {}, getLight},
        {"ql_get_line_state", "QL_RETURN_STATUS_T ql_get_line_state (UINT_T channel, unsigned char* pState)",
         {kChannel}, {}, getLineState},
        {"ql_get_phone_info", "QL_RETURN_STATUS_T ql_get_phone_info (UINT_T channel, struct QL_PHONE_INFO* pInfo)",
         {kChannel, info()}, {}, getPhoneInfo},
        {"ql_get_pbx_type", "QL_RETURN_STATUS_T ql_get_pbx_type (UINT_T channel, UINT_T* pType)", {kChannel}, {},
         getPbxType},
        {"ql_get_switch_info", "QL_RETURN_STATUS_T ql_get_switch_info (UINT_T board, struct QL_SWITCH_INFO* pInfo)",
         {kBoardNumber, info()}, {}, getSwitchInfo},
        {"ql_get_ver_info",
         "QL_RETURN_STATUS_T ql_get_ver_info (UINT_T board, char* pSdkVer, char* pLoaderVer, struct QL_FW_INFO* "
         "pInfo)",
         {def("Board")}, {}, getVerInfo},
        {"ql_getxmitslot",
         "QL_RETURN_STATUS_T ql_getxmitslot (UINT_T channel, QL_SC_TSINFO *sc_tsinfo, USHORT_T bearer_ch)",
         {kChannel, num("Bearer")}, {}, getXmitSlot},
        {"ql_hold", "QL_RETURN_STATUS_T ql_hold (UINT_T channel, UINT_T app)", {kChannel, kAppearance}, {},
         [](A a, Mode) { return channelApp(ql_hold, a); }},
        {"ql_init_chan", "QL_RETURN_STATUS_T ql_init_chan (UINT_T channel)", {kChannel}, {},
         [](A a, Mode) { return channelOnly(ql_init_chan, a); }},
        {"ql_listen", "QL_RETURN_STATUS_T ql_listen (UINT_T channel, QL_SC_TSINFO *sc_tsinfo, USHORT_T bearer_ch)",
         {kChannel, num("Timeslot")}, {}, listen},
        {"ql_mwi", "QL_RETURN_STATUS_T ql_mwi (UINT_T channel, unsigned char state, char* dn_str, UINT_T app)",
         {kChannel, text("State", "0"), dial(), kAppearance}, {}, mwi},
        {"ql_park", "QL_RETURN_STATUS_T ql_park (UINT_T channel, UINT_T app)", {kChannel, kAppearance}, {},
         [](A a, Mode) { return channelApp(ql_park, a); }},
        {"ql_press_key", "QL_RETURN_STATUS_T ql_press_key (UINT_T channel, UINT_T key)", {kChannel, def("Key")}, {},
         [](A a, Mode) { return channelApp(ql_press_key, a); }},
        {"ql_seize_line", "QL_RETURN_STATUS_T ql_seize_line (UINT_T channel, UINT_T app)", {kChannel, kAppearance},
         {}, [](A a, Mode) { return channelApp(ql_seize_line, a); }},
        {"ql_set_channel", "QL_RETURN_STATUS_T ql_set_channel (UINT_T channel, UINT_T flag)",
         {kChannel, num("Flag")}, {}, [](A a, Mode) { return outcome(ql_set_channel(low16(n(a, 0)), n(a, 1))); }},
        {"ql_set_cpid_parms",
         "QL_RETURN_STATUS_T ql_set_cpid_parms (UINT_T channel, struct QL_CPID_PARMS* pCpidParms)",
         {kChannel, num("Parms.aging"), num("Parms.max_extn_len", 20), num("Parms.min_extn_len"),
          text("Parms.leading_dn", "000"), text("Parms.mwi_on", "*3"), text("Parms.mwi_off", "#3")},
         {}, setCpidParms},
        {"ql_set_detect_mask",
         "QL_RETURN_STATUS_T ql_set_detect_mask (UINT_T channel, UINT_T detection_mask, UINT_T app)",
         {kChannel, num("DetectMask"), kAppearance}, {},
         [](A a, Mode) { return outcome(ql_set_detect_mask(low16(n(a, 0)), n(a, 1), low16(n(a, 2)))); }},
        {"ql_set_interdigit_char", "QL_RETURN_STATUS_T ql_set_interdigit_char (WORD_T board, char interdigit_char)",
         {kBoardNumber, text("Interdigit Char", ",")}, {},
         [](A a, Mode) {
             return outcome(ql_set_interdigit_char(static_cast<WORD_T>(n(a, 0)), firstChar(t(a, 1))));
         }},
        {"ql_set_interdigit_delay",
         "QL_RETURN_STATUS_T ql_set_interdigit_delay (UINT_T channel, WORD_T interdigit_delay)",
         {kBoardNumber, num("Interdigit Delay", 50)}, {},
         [](A a, Mode) {
             return outcome(ql_set_interdigit_delay(low16(n(a, 0)), static_cast<WORD_T>(n(a, 1))));
         }},
        {"ql_set_key", "QL_RETURN_STATUS_T ql_set_key (UINT_T channel, UINT_T key)", {kChannel, def("Key")}, {},
         [](A a, Mode) { return channelApp(ql_set_key, a); }},
        {"ql_set_key_state", "QL_RETURN_STATUS_T ql_set_key_state (UINT_T channel, UINT_T key, ULONG_T time_out)",
         {kChannel, def("Key"), num("TimeOut")}, {},
         [](A a, Mode) { return outcome(ql_set_key_state(low16(n(a, 0)), low16(n(a, 1)), n(a, 2))); }},
        {"ql_set_line_state",
         "QL_RETURN_STATUS_T ql_set_line_state (UINT_T channel, UINT_T app, unsigned char state)",
         {kChannel, kAppearance, num("State")}, {},
         [](A a, Mode) {
             return outcome(
                 ql_set_line_state(low16(n(a, 0)), low16(n(a, 1)), static_cast<unsigned char>(n(a, 2))));
         }},
        {"ql_set_parm", "QL_RETURN_STATUS_T ql_set_parm (UINT_T device, UINT_T parm, void* pData)",
         {num("Board or Channel Number"), num("Parameter"), text("Value", "0")}, {}, setParm},
        {"ql_set_ring_delay", "QL_RETURN_STATUS_T ql_set_ring_delay (UINT_T channel, UINT_T ring_delay)",
         {kChannel, num("Ring Delay")}, {},
         [](A a, Mode) { return outcome(ql_set_ring_delay(low16(n(a, 0)), n(a, 1))); }},
        {"ql_setxmitslot",
         "QL_RETURN_STATUS_T ql_setxmitslot (UINT_T channel, QL_SC_TSINFO *sc_tsinfo, USHORT_T bearer_ch)",
         {kChannel, num("TimeSlot"), num("Bearer")}, {}, setXmitSlot},
        {"ql_sys_release", "QL_RETURN_STATUS_T ql_sys_release (void)", {}, {},
         [](A, Mode) { return outcome(ql_sys_release()); }},
        {"ql_sys_reset", "QL_RETURN_STATUS_T ql_sys_reset (UINT_T mode, UINT_T* pUnused, UINT_T* pNumChannels)", {},
         {}, sysReset},
        {"ql_unlisten", "QL_RETURN_STATUS_T ql_unlisten (UINT_T channel, USHORT_T bearer_ch)", {kChannel}, {},
         [](A a, Mode) { return outcome(ql_unlisten(low16(n(a, 0)), static_cast<USHORT_T>(low16(n(a, 1))))); }},
        {"ql_wait_display",
         "QL_RETURN_STATUS_T ql_wait_display (UINT_T channel_number, UINT_T disp_num, ULONG_T steady_time, ULONG_T "
         "fn_time_out)",
         {kChannel, def("DisplayNum"), num("Stable Time"), num("TimeOut")}, {},
         [](A a, Mode) { return outcome(ql_wait_display(low16(n(a, 0)), low16(n(a, 1)), n(a, 2), n(a, 3))); }},
        {"ql_xfer", "QL_RETURN_STATUS_T ql_xfer (UINT_T channel, char* dn_str, INT_T type, UINT_T app)",
         {kChannel, dial(), num("Type", 1), kAppearance}, {}, xfer},
        {"kwx_get_channel_info", "QL_RETURN_STATUS_T kwx_get_channel_info (UINT_T channel, KWX_CHANNEL_INFO *info)",
         {kChannel}, {}, channelInfo},
        {"kwx_get_device_info", "QL_RETURN_STATUS_T kwx_get_device_info  (UINT_T board,   KWX_DEVICE_INFO *info)",
         {kBoardNumber}, {}, deviceInfo},
        {"kwx_get_phone_state",
         "QL_RETURN_STATUS_T kwx_get_phone_state  (UINT_T channel, KWX_PHONE_STATE *phone_state)", {kChannel}, {},
         phoneState},
        {"kwx_get_voice_state",
         "QL_RETURN_STATUS_T kwx_get_voice_state  (UINT_T channel, KWX_VOICE_STATE *voice_state)", {kChannel}, {},
         voiceState},
    };
}

} // namespace

std::vector<std::string> Outcome::lines() const
{
    std::vector<std::string> all = result;
    all.insert(all.end(), fields.begin(), fields.end());
    return all;
}

ParamTable ApiTest::table(Defaults& defaults) const
{
    ParamTable rows;
    for (const auto& spec : parameters) {
        if (spec.info) {
            rows.push_back(ParamRow::infoRow());
        } else if (spec.kind == ParamKind::Text) {
            rows.push_back(ParamRow::textRow(spec.name, spec.fromDefault
                                                            ? defaults.dialString()
                                                            : std::make_shared<std::string>(spec.initialText)));
        } else {
            rows.push_back(
                ParamRow::numberRow(spec.name, spec.fromDefault ? defaults.number(spec.fromDefault) : spec.initial));
        }
    }
    return rows;
}

Args ApiTest::arguments(const ParamTable& table) const
{
    Args args;
    for (const auto& row : table) {
        if (row.info)
            continue;
        if (row.kind == ParamKind::Text)
            args.push_back(Arg{0, row.text ? *row.text : std::string()});
        else
            args.push_back(Arg{row.number, {}});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::span<const ApiTest> apiTests()
{
    static const std::vector<ApiTest> tests = makeTests();
    return tests;
}

const ApiTest* findTest(const std::string& name)
{
    for (const auto& test : apiTests())
        if (name == test.name)
            return &test;
    return nullptr;
}

const char* pbxName(uint32_t type)
{
    switch (type) {
    case 1: return "-->Lucent 7400";
    case 2: return "-->RolmPhone";
    case 3: return "-->Nortel M1";
    case 4: return "-->Mitel SX";
    case 5: return "-->Lucent 8400";
    case 6: return "-->Hicom Optiset";
    case 7: return "-->NEC";
    default: return nullptr;
    }
}

} // namespace sondrel
