#include "samples/tablon/CallWrappers.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "api/qlpcapi.h"
#include "samples/tablon/NameTables.h"

namespace tablon {

const std::array<std::string_view, 13> kBoardCalls{
    "ql_sys_reset", "ql_sys_release", "ql_set_interdigit_char", "ql_set_interdigit_delay",
    "ql_get_drv_stat", "ql_get_drv_ver", "ql_get_int_vec", "ql_get_switch_info", "ql_get_ver_info",
    "ql_get_ctinfo", "ql_get_err_mnemonic", "ql_get_err_str", "ql_get_evt_str",
};

const std::array<std::string_view, 30> kChannelCalls{
    "ql_abort_xfer", "ql_chan_release", "ql_close_chan", "ql_complete_xfer", "ql_init_chan", "ql_dial",
    "ql_drop_call", "ql_get_carrier_state", "ql_get_line_state", "ql_get_pbx_type", "ql_set_channel",
    "ql_set_cpid_parms", "ql_set_detect_mask", "ql_get_cpid", "ql_get_cpid_ex", "ql_get_display",
    "ql_get_display_ex", "ql_get_event", "ql_get_light", "ql_getxmitslot", "ql_setxmitslot", "ql_listen",
    "ql_unlisten", "ql_mwi", "ql_press_key", "ql_set_key_state", "ql_set_line_state", "ql_set_ring_delay",
    "ql_wait_display", "ql_xfer",
};

std::string logPrefix(int16_t entryType, int16_t channel)
{
    return entryType == kBoardEntry ? std::string("---") : fmt::format("{:03d}", channel);
}

std::string channelValueName(std::string_view name, uint32_t channel)
{
    return std::string(name) + padded(static_cast<int32_t>(channel));
}

// One call's block. The call line is the text after "Function Call"; the blanks it begins with
// set the width of the Retval and Chan labels so that their "=" stands under the call line's.
class CallWrappers::Block {
public:
    Block(int16_t entryType, int16_t channel, std::string callLine)
        : m_entryType(entryType)
        , m_channel(channel)
        , m_callLine(std::move(callLine))
    {
        m_blanks = std::find_if(m_callLine.begin(), m_callLine.end(), [](char c) { return c != ' '; })
            - m_callLine.begin();
    }

    void result(int16_t code) { m_result = code; }
    void alwaysSuccess() { m_alwaysSuccess = true; }
    void noResultLine() { m_resultLine = false; }
    void chan(uint32_t channel) { m_chan = channel; }
    void value(std::string line) { m_values.push_back(std::move(line)); }

    void write(const LogWriter& writeLog) const
    {
        auto line = [&](const std::string& text) {
            if (writeLog)
                writeLog(m_entryType, m_channel, text);
        };
        line("Function start-----------------------------");
        if (m_resultLine)
            line(m_alwaysSuccess || (m_result && *m_result == QL_OK) ? "Function Result: SUCCESS!!!"
                                                                      : "Function Result: ERROR!!!");
        line("Function Call" + m_callLine);
        if (m_result)
            line("   Retval" + std::string(4 + m_blanks, ' ') + "= [" + padded(*m_result) + "] - "
                 + ReturnCodeName(*m_result));
        if (m_chan)
            line("   Chan" + std::string(6 + m_blanks, ' ') + "= [" + padded(static_cast<int32_t>(*m_chan)) + "]");
        for (const auto& value : m_values)
            line(value);
        line("");
        line("Function end-------------------------------");
    }

private:
    int16_t m_entryType;
    int16_t m_channel;
    std::string m_callLine;
    size_t m_blanks = 0;
    std::optional<int16_t> m_result;
    bool m_alwaysSuccess = false;
    bool m_resultLine = true;
    std::optional<uint32_t> m_chan;
    std::vector<std::string> m_values;
};

namespace {

std::string bracketed(std::string_view label, const std::string& value)
{
    return std::string(label) + value + "]";
}

std::string named(std::string_view label, const std::string& value, const std::string& name)
{
    return std::string(label) + value + "] - " + name;
}

// A text in a fixed 8-bit field: cut when longer, padded with blanks when shorter.
void fillField(char* field, size_t size, const std::string& text)
{
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

template<size_t N>
std::string field(const char (&bytes)[N])
{
    return std::string(bytes, N);
}

// The code of a text's first character, 0 for the empty text.
uint8_t firstCode(const std::string& text) { return text.empty() ? 0 : static_cast<uint8_t>(text.front()); }

} // namespace

CallWrappers::CallWrappers(NativeBinding& binding, const RememberedValues& values, LogWriter writeLog,
                           std::function<std::optional<int>()> displayMaxColumns)
    : m_binding(binding)
    , m_values(values)
    , m_writeLog(std::move(writeLog))
    , m_displayMaxColumns(std::move(displayMaxColumns))
{
}

std::string CallWrappers::boardValue(std::string_view key, const std::string& name, const std::string& fallback) const
{
    return m_values.read(std::string(kBoardSection) + std::string(key), name, fallback);
}

std::string CallWrappers::channelValue(std::string_view api, std::string_view name, uint32_t channel,
                                       const std::string& fallback) const
{
    return m_values.read(std::string(kChannelSection) + std::string(api), channelValueName(name, channel), fallback);
}

#define TABLON_BIND(function, decorated)                                         \
    auto* call = m_binding.get<decltype(::function)>(decorated);                 \
    if (!call)                                                                   \
        return true;

int16_t CallWrappers::sysReset()
{
    auto* call = m_binding.get<decltype(::ql_sys_reset)>("_ql_sys_reset@12");
    if (!call)
        return 0;
    uint32_t fileDesc = 0;
    uint32_t totalChans = 0;
    int16_t result = static_cast<int16_t>(call(QL_SYSTEM_MODE, &fileDesc, &totalChans));
    Block block(kBoardEntry, 0, " = RetVal = ql_sys_reset(QL_POLL, FileDesc, TotalChans)");
    block.result(result);
    block.value(bracketed("   FileDesc   = [", padded(static_cast<int32_t>(fileDesc))));
    block.value(bracketed("   TotalChans = [", padded(static_cast<int32_t>(totalChans))));
    block.write(m_writeLog);
    return static_cast<int16_t>(totalChans);
}

bool CallWrappers::runBoard(std::string_view api)
{
    if (api == "ql_sys_reset") {
        sysReset();
        return true;
    }
    return board(api);
}

bool CallWrappers::board(std::string_view api)
{
    if (api == "ql_sys_release") {
        TABLON_BIND(ql_sys_release, "_ql_sys_release@0")
        Block block(kBoardEntry, 0, " = RetVal = ql_sys_release()");
        block.result(static_cast<int16_t>(call()));
        block.write(m_writeLog);
    } else if (api == "ql_set_interdigit_char") {
        TABLON_BIND(ql_set_interdigit_char, "_ql_set_interdigit_char@8")
        int32_t boardNumber = readInt32(boardValue("ql_interdigit_char", "BoardNumber", "0"));
        uint8_t code = firstCode(boardValue("ql_interdigit_char", "InterdigitChar", ","));
        Block block(kBoardEntry, 0, "  = RetVal = ql_set_interdigit_char(BoardNumber, IDChar)");
        block.result(static_cast<int16_t>(call(static_cast<WORD_T>(boardNumber), static_cast<char>(code))));
        block.value(bracketed("   BoardNumber = [", padded(boardNumber)));
        block.value(bracketed("   IDChar      = [", character(code)));
        block.write(m_writeLog);
    } else if (api == "ql_set_interdigit_delay") {
        TABLON_BIND(ql_set_interdigit_delay, "_ql_set_interdigit_delay@8")
        int32_t boardNumber = readInt32(boardValue("ql_interdigit_delay", "BoardNumber", "0"));
        int32_t delay = readInt32(boardValue("ql_interdigit_delay", "InterdigitDelay", "2000"));
        Block block(kBoardEntry, 0, "  = RetVal = ql_set_interdigit_delay(BoardNumber, IDDelay)");
        block.result(static_cast<int16_t>(call(static_cast<UINT_T>(boardNumber), static_cast<WORD_T>(delay))));
        block.value(bracketed("   BoardNumber = [", padded(boardNumber)));
        block.value(bracketed("   IDDelay     = [", padded(delay)));
        block.write(m_writeLog);
    } else if (api == "ql_get_drv_stat") {
        TABLON_BIND(ql_get_drv_stat, "_ql_get_drv_stat@4")
        uint32_t totalBoards = 0;
        Block block(kBoardEntry, 0, "  = RetVal = ql_get_drv_stat(TotalBoards)");
        block.result(static_cast<int16_t>(call(&totalBoards)));
        block.value(bracketed("   TotalBoards = [", padded(static_cast<int32_t>(totalBoards))));
        block.write(m_writeLog);
    } else if (api == "ql_get_drv_ver") {
        TABLON_BIND(ql_get_drv_ver, "_ql_get_drv_ver@8")
        uint32_t major = 0;
        uint32_t minor = 0;
        Block block(kBoardEntry, 0, " = RetVal = ql_get_drv_ver(VerMajor, VerMinor)");
        block.result(static_cast<int16_t>(call(&major, &minor)));
        block.value(bracketed("   VerMajor   = [", padded(static_cast<int32_t>(major))));
        block.value(bracketed("   VerMinor   = [", padded(static_cast<int32_t>(minor))));
        block.write(m_writeLog);
    } else if (api == "ql_get_int_vec") {
        TABLON_BIND(ql_get_int_vec, "_ql_get_int_vec@4")
        uint32_t vector = 0;
        Block block(kBoardEntry, 0, " = RetVal = ql_get_int_vec(IntVec)");
        block.result(static_cast<int16_t>(call(&vector)));
        block.value(bracketed("   IntVec     = [", padded(static_cast<int32_t>(vector))));
        block.write(m_writeLog);
    } else if (api == "ql_get_switch_info") {
        TABLON_BIND(ql_get_switch_info, "_ql_get_switch_info@8")
        int32_t boardNumber = readInt32(boardValue("ql_get_switch_info", "BoardNumber", "0"));
        QL_SWITCH_INFO info{};
        Block block(kBoardEntry, 0, "  = RetVal = ql_get_switch_info(BoardNumber, SwitchInfo)");
        block.result(static_cast<int16_t>(call(static_cast<UINT_T>(boardNumber), &info)));
        auto integ = static_cast<int16_t>(info.integration_type);
        auto phone = static_cast<int16_t>(info.phone_set_code);
        auto type = static_cast<int16_t>(info.switch_type);
        block.value(bracketed("   BoardNumber = [", padded(boardNumber)));
        block.value("   SwitchInfo members");
        block.value(named("   .IntType    = [", padded(integ), IntegrationTypeName(integ)));
        block.value(named("   .PhoneType  = [", padded(phone), SwitchPhoneTypeName(phone)));
        block.value(named("   .SwitchType = [", padded(type), SwitchTypeName(type)));
        block.write(m_writeLog);
    } else if (api == "ql_get_ver_info") {
        TABLON_BIND(ql_get_ver_info, "_ql_get_ver_info@16")
        int16_t boardNumber = readInt16(boardValue("ql_get_ver_info", "BoardNumber", "0"));
        std::vector<char> sdk(QL_SDK_VERSION_SIZE, '\0');
        std::vector<char> loader(QL_LOADER_VERSION_SIZE, '\0');
        QL_FW_INFO info{};
        Block block(kBoardEntry, 0, "  = RetVal = ql_get_ver_info(BoardNumber, VerSdk, VerLoader, FwInfo)");
        block.result(static_cast<int16_t>(
            call(static_cast<UINT_T>(static_cast<uint16_t>(boardNumber)), sdk.data(), loader.data(), &info)));
        block.value(bracketed("   BoardNumber = [", plain(boardNumber)));
        block.value(bracketed("   VerSdk      = [", StripNulls({sdk.data(), sdk.size()})));
        block.value(bracketed("   VerLoader   = [", StripNulls({loader.data(), loader.size()})));
        block.value("   FwInfo members");
        block.value(bracketed("   .boot_version       = [", plain(static_cast<int32_t>(info.boot_version))));
        block.value(bracketed("   .basesys_version    = [", StripNulls(field(info.basesys_version))));
        block.value(bracketed("   .lca_version        = [", padded(info.lca_version)));
        block.value(bracketed("   .host_cpld_version  = [", padded(info.host_cpld_version)));
        block.value(bracketed("   .board_cpld_version = [", padded(info.board_cpld_version)));
        block.write(m_writeLog);
    } else if (api == "ql_get_ctinfo") {
        TABLON_BIND(ql_getctinfo, "_ql_getctinfo@8")
        int32_t boardNumber = readInt32(boardValue("ql_getctinfo", "BoardNumber", "0"));
        QL_CT_DEVINFO info{};
        Block block(kBoardEntry, 0, "  = RetVal = ql_getctinfo(BoardNumber, CtDevInfo)");
        block.result(static_cast<int16_t>(call(static_cast<UINT_T>(boardNumber), &info)));
        block.value(bracketed("   BoardNumber = [", padded(boardNumber)));
        block.value("   CtDevInfo members");
        block.value(bracketed("   .ct_prodid      = [", padded(static_cast<int32_t>(info.ct_prodid))));
        block.value(bracketed("   .ct_devfamily   = [", padded(info.ct_devfamily)));
        block.value(bracketed("   .ct_devmode     = [", padded(info.ct_devmode)));
        block.value(bracketed("   .ct_nettype     = [", padded(info.ct_nettype)));
        block.value(bracketed("   .ct_busmode     = [", padded(info.ct_busmode)));
        block.value(bracketed("   .ct_busencoding = [", padded(info.ct_busencoding)));
        block.write(m_writeLog);
    } else if (api == "ql_get_err_str") {
        TABLON_BIND(ql_get_err_str, "_ql_get_err_str@4")
        int32_t code = readInt32(boardValue("ql_get_err_str", "ReturnCode", "101"));
        Block block(kBoardEntry, 0, " = ErrString = ql_get_err_str(ReturnCode)");
        block.alwaysSuccess();
        block.value(bracketed("   ErrString  = [", CopyCString(call(static_cast<QL_RETURN_STATUS_T>(code)))));
        block.write(m_writeLog);
    } else if (api == "ql_get_err_mnemonic") {
        TABLON_BIND(ql_get_err_mnemonic, "_ql_get_err_mnemonic@4")
        int32_t code = readInt32(boardValue("ql_get_err_mnemonic", "ReturnCode", "101"));
        Block block(kBoardEntry, 0, "  = ErrMnemonic = ql_get_err_mnemonic(ReturnCode)");
        block.alwaysSuccess();
        block.value(bracketed("   ErrMnemonic = [", CopyCString(call(static_cast<QL_RETURN_STATUS_T>(code)))));
        block.write(m_writeLog);
    } else if (api == "ql_get_evt_str") {
        TABLON_BIND(ql_get_evt_str, "_ql_get_evt_str@4")
        int16_t code = readInt16(boardValue("ql_get_evt_str", "EventCode", "1"));
        Block block(kBoardEntry, 0, "  = EventString = ql_get_evt_str(EventCode)");
        block.alwaysSuccess();
        block.value(bracketed("   EventString = [", CopyCString(call(static_cast<USHORT_T>(code)))));
        block.write(m_writeLog);
    } else {
        return false;
    }
    return true;
}

bool CallWrappers::runChannel(std::string_view api, uint32_t channel)
{
    if (api == "ql_get_event") {
        getEvent(channel);
        return true;
    }
    return this->channel(api, channel);
}

void CallWrappers::displayRows(Block& block, const char* area, size_t rowSize, size_t rows)
{
    auto columns = m_displayMaxColumns ? m_displayMaxColumns() : std::nullopt;
    for (size_t row = 0; row < rows; ++row) {
        // The row's last byte is not shown; what is left is cut to the set's display width.
        std::string text(area + row * rowSize, rowSize - 1);
        size_t shown = columns ? std::min(text.size(), static_cast<size_t>(std::max(0, *columns))) : 0;
        block.value("   .display(" + padded(static_cast<int64_t>(row)) + ")    = [" + text.substr(0, shown) + "]");
    }
}

bool CallWrappers::channel(std::string_view api, uint32_t chan)
{
    const auto prefix = static_cast<int16_t>(chan);
    auto value = [&](std::string_view name, const std::string& fallback) {
        return channelValue(api, name, chan, fallback);
    };
    auto simple = [&](auto* call, const char* callLine) {
        Block block(kChannelEntry, prefix, callLine);
        block.result(static_cast<int16_t>(call(chan)));
        block.chan(chan);
        block.write(m_writeLog);
    };

    if (api == "ql_abort_xfer") {
        TABLON_BIND(ql_abort_xfer, "_ql_abort_xfer@4")
        simple(call, " = RetVal = ql_abort_xfer(Chan)");
    } else if (api == "ql_chan_release") {
        TABLON_BIND(ql_chan_release, "_ql_chan_release@4")
        simple(call, " = RetVal = ql_chan_release(Chan)");
    } else if (api == "ql_close_chan") {
        TABLON_BIND(ql_close_chan, "_ql_close_chan@4")
        simple(call, " = RetVal = ql_close_chan(Chan)");
    } else if (api == "ql_complete_xfer") {
        TABLON_BIND(ql_complete_xfer, "_ql_complete_xfer@4")
        simple(call, " = RetVal = ql_complete_xfer(Chan)");
    } else if (api == "ql_init_chan") {
        TABLON_BIND(ql_init_chan, "_ql_init_chan@4")
        simple(call, " = RetVal = ql_init_chan(Chan)");
    } else if (api == "ql_dial") {
        TABLON_BIND(ql_dial, "_ql_dial@8")
        std::string dial = value("DialString", "555");
        std::string copy = dial;
        Block block(kChannelEntry, prefix, " = RetVal = ql_dial(Chan, DialString)");
        block.result(static_cast<int16_t>(call(chan, copy.data())));
        block.chan(chan);
        block.value(bracketed("   DialString = [", dial));
        block.write(m_writeLog);
    } else if (api == "ql_drop_call") {
        TABLON_BIND(ql_drop_call, "_ql_drop_call@8")
        int16_t app = readInt16(value("Appearance", "0"));
        Block block(kChannelEntry, prefix, " = RetVal = ql_drop_call(Chan, Appearance)");
        block.result(static_cast<int16_t>(call(chan, static_cast<UINT_T>(app))));
        block.chan(chan);
        block.value(bracketed("   Appearance = [", padded(app)));
        block.write(m_writeLog);
    } else if (api == "ql_get_carrier_state") {
        TABLON_BIND(ql_get_carrier_state, "_ql_get_carrier_state@8")
        uint32_t state = 0;
        Block block(kChannelEntry, prefix, "   = RetVal = ql_get_carrier_state(Chan, CarrierState)");
        block.result(static_cast<int16_t>(call(chan, &state)));
        block.chan(chan);
        auto shown = static_cast<int32_t>(state);
        block.value(named("   CarrierSatet = [", padded(shown), CarrierStateName(shown)));
        block.write(m_writeLog);
    } else if (api == "ql_get_line_state") {
        TABLON_BIND(ql_get_line_state, "_ql_get_line_state@8")
        uint32_t state = 0;
        Block block(kChannelEntry, prefix, " = RetVal = ql_get_line_state(Chan, LineState)");
        block.result(static_cast<int16_t>(call(chan, reinterpret_cast<unsigned char*>(&state))));
        block.chan(chan);
        auto shown = static_cast<int32_t>(state);
        block.value(named("   LineState  = [", plain(shown), LineStateName(shown)));
        block.write(m_writeLog);
    } else if (api == "ql_get_pbx_type") {
        TABLON_BIND(ql_get_pbx_type, "_ql_get_pbx_type@8")
        uint32_t type = 0;
        Block block(kChannelEntry, prefix, " = RetVal = ql_get_pbx_type(Chan, PbxType)");
        block.result(static_cast<int16_t>(call(chan, &type)));
        block.chan(chan);
        auto shown = static_cast<int32_t>(type);
        block.value(named("   PbxType    = [", padded(shown), PbxTypeName(shown)));
        block.write(m_writeLog);
    } else if (api == "ql_set_channel") {
        TABLON_BIND(ql_set_channel, "_ql_set_channel@8")
        int32_t state = readInt32(value("ChanState", "1"));
        Block block(kChannelEntry, prefix, " = RetVal = ql_set_channel(Chan, ChanState)");
        block.result(static_cast<int16_t>(call(chan, static_cast<UINT_T>(state))));
        block.chan(chan);
        block.value(named("   ChanState  = [", padded(state), ChannelStateName(state)));
        block.write(m_writeLog);
    } else if (api == "ql_set_cpid_parms") {
        TABLON_BIND(ql_set_cpid_parms, "_ql_set_cpid_parms@8")
        const std::string section(kCpidParmsSection);
        int16_t maxLen = readInt16(m_values.read(section, "max_extn_len", "20"));
        int16_t minLen = readInt16(m_values.read(section, "min_extn_len", "3"));
        QL_CPID_PARMS parms{};
        parms.aging = 0;
        parms.max_extn_len = static_cast<uint16_t>(maxLen);
        parms.min_extn_len = static_cast<uint16_t>(minLen);
        // The program's own fields are 20, 10 and 10 characters; the rest of the record stays zero.
        constexpr size_t kMwiField = 10;
        fillField(parms.leading_dn, sizeof parms.leading_dn, m_values.read(section, "leading_dn", std::string(20, ' ')));
        fillField(parms.mwi_on, sizeof parms.mwi_on, m_values.read(section, "mwi_on", std::string(10, ' ')));
        fillField(parms.mwi_off, kMwiField, m_values.read(section, "mwi_off", std::string(10, ' ')));
        Block block(kChannelEntry, prefix, " = RetVal = ql_set_cpid_parms(Chan, CpidParms)");
        block.result(static_cast<int16_t>(call(chan, &parms)));
        block.chan(chan);
        block.value("   CpidParms members");
        block.value("   .aging         = [ 0]");
        block.value(bracketed("   .max_exten_len = [", padded(maxLen)));
        block.value(bracketed("   .min_exten_len = [", padded(minLen)));
        block.value(bracketed("   .leading_dn    = [", trimBlanks(field(parms.leading_dn))));
        block.value(bracketed("   .mwi_on        = [", trimBlanks(field(parms.mwi_on))));
        block.value(bracketed("   .mwi_off       = [", trimBlanks({parms.mwi_off, kMwiField})));
        block.write(m_writeLog);
    } else if (api == "ql_set_detect_mask") {
        TABLON_BIND(ql_set_detect_mask, "_ql_set_detect_mask@12")
        int32_t app = readInt32(value("Appearance", "0"));
        int32_t mask = readInt32(value("DetectMaskDec", "0"));
        std::string hex = value("DetectMaskHex", "");
        Block block(kChannelEntry, prefix, "    = RetVal = ql_set_detect_mask(Chan, DetectionMask, Appearance)");
        block.result(static_cast<int16_t>(call(chan, static_cast<UINT_T>(mask), static_cast<UINT_T>(app))));
        block.chan(chan);
        block.value("   DetectionMask = [" + hex + "] - " + padded(mask));
        block.value(bracketed("   Appearance    = [", padded(app)));
        block.write(m_writeLog);
    } else if (api == "ql_get_cpid") {
        TABLON_BIND(ql_get_cpid, "_ql_get_cpid@12")
        int16_t app = readInt16(value("Appearance", "0"));
        QL_CPID info{};
        Block block(kChannelEntry, prefix, " = RetVal = ql_get_cpid(Chan, Appearance, CpidInfo)");
        block.result(static_cast<int16_t>(call(chan, static_cast<UINT_T>(app), &info)));
        block.chan(chan);
        block.value(bracketed("   Appearance = [", padded(app)));
        block.value("   CpidInfo members");
        // The record carries no call type.
        block.value(bracketed("   .called_id  = [", trimBlanks(StripNulls(field(info.called_number)))));
        block.value(bracketed("   .calling_id = [", trimBlanks(StripNulls(field(info.calling_number)))));
        block.value(bracketed("   .reason     = [", trimBlanks(StripNulls(character(info.reason)))));
        block.write(m_writeLog);
    } else if (api == "ql_get_cpid_ex") {
        TABLON_BIND(ql_get_cpid_ex, "_ql_get_cpid_ex@12")
        int16_t app = readInt16(value("Appearance", "0"));
        QL_CPID_EX info{};
        Block block(kChannelEntry, prefix, " = RetVal = ql_get_cpid_ex(Chan, Appearance, CpidInfo)");
        block.result(static_cast<int16_t>(call(chan, static_cast<UINT_T>(app), &info)));
        block.chan(chan);
        block.value(bracketed("   Appearance = [", padded(app)));
        block.value("   CpidInfoEx members");
        block.value(bracketed("   .call_type    = [", character(info.call_type)));
        block.value(bracketed("   .icalled_id   = [", field(info.int_called)));
        block.value(bracketed("   .icalling_id  = [", field(info.int_calling)));
        block.value(bracketed("   .ecalled_id   = [", field(info.ext_called)));
        block.value(bracketed("   .ecalling_id  = [", field(info.ext_calling)));
        block.value(bracketed("   .trunk_grp    = [", field(info.trunk_group)));
        block.value(bracketed("   .trunk_member = [", field(info.trunk_member)));
        block.value(bracketed("   .reason       = [", character(info.reason)));
        block.write(m_writeLog);
    } else if (api == "ql_get_display" || api == "ql_get_display_ex") {
        // The appearance is remembered with the page but plays no part in the call.
        (void)value("Appearance", "0");
        int16_t page = readInt16(value("Page", "0"));
        const bool extended = api == "ql_get_display_ex";
        Block block(kChannelEntry, prefix,
                    extended ? " = RetVal = ql_get_display_ex(Chan, Page, DisplayInfo)"
                             : " = RetVal = ql_get_display(Chan, Page, DisplayInfo)");
        uint8_t column = 0;
        uint8_t row = 0;
        uint8_t last = 0;
        QL_DISPLAY display{};
        QL_DISPLAY_EX displayEx{};
        if (extended) {
            TABLON_BIND(ql_get_display_ex, "_ql_get_display_ex@12")
            block.result(static_cast<int16_t>(call(chan, static_cast<UINT_T>(page), &displayEx)));
            column = displayEx.current_column;
            row = displayEx.current_row;
            last = displayEx.last_char;
        } else {
            TABLON_BIND(ql_get_display, "_ql_get_display@12")
            block.result(static_cast<int16_t>(call(chan, static_cast<UINT_T>(page), &display)));
            column = display.cursor_column;
            row = display.cursor_row;
            last = display.last_char;
        }
        block.chan(chan);
        block.value(bracketed("   page       = [", padded(page)));
        block.value("   DisplayData members");
        block.value(bracketed("   .cur_col        = [", plain(column)));
        block.value(bracketed("   .cur_row        = [", plain(row)));
        block.value(bracketed("   .last_disp_char = [", character(last)));
        if (extended)
            displayRows(block, &displayEx.row[0][0], QL_DISPLAY_ROW_SIZE, 4);
        else
            displayRows(block, &display.row[0][0], QL_DISPLAY_COLUMNS, 2);
        block.write(m_writeLog);
    } else if (api == "ql_get_light") {
        TABLON_BIND(ql_get_light, "_ql_get_light@16")
        int16_t key = readInt16(value("Key", "46"));
        int16_t light = readInt16(value("Light", "0"));
        uint32_t state = 0;
        Block block(kChannelEntry, prefix, " = RetVal = ql_get_light(Chan, Light, Key, LightState)");
        block.result(static_cast<int16_t>(
            call(chan, static_cast<UINT_T>(light), static_cast<UINT_T>(key), &state)));
        block.chan(chan);
        auto shown = static_cast<int32_t>(state);
        block.value(bracketed("   Key        = [", padded(key)));
        block.value(named("   Light      = [", padded(light), LightPositionName(light)));
        block.value(named("   LightState = [", character(shown), LightStateName(shown)));
        block.write(m_writeLog);
    } else if (api == "ql_getxmitslot" || api == "ql_setxmitslot" || api == "ql_listen") {
        uint32_t slot = api == "ql_getxmitslot" ? 0u : static_cast<uint32_t>(readInt32(value("TimeSlot", "")));
        QL_SC_TSINFO info{1, &slot};
        std::string callLine = "  = RetVal = " + std::string(api) + "(Chan, TimeSlotInfo, 0)";
        Block block(kChannelEntry, prefix, callLine);
        if (api == "ql_getxmitslot") {
            TABLON_BIND(ql_getxmitslot, "_ql_getxmitslot@12")
            block.result(static_cast<int16_t>(call(chan, &info, 0)));
        } else if (api == "ql_setxmitslot") {
            TABLON_BIND(ql_setxmitslot, "_ql_setxmitslot@12")
            block.result(static_cast<int16_t>(call(chan, &info, 0)));
        } else {
            TABLON_BIND(ql_listen, "_ql_listen@12")
            block.result(static_cast<int16_t>(call(chan, &info, 0)));
        }
        block.chan(chan);
        block.value("   BearrerChan = [ 0]");
        block.value("   TimeSlotInfo members");
        block.value("   .sc_numts        = [ 1]");
        block.value(bracketed("   .ptr_sc_tsarrayp = [", padded(static_cast<int32_t>(slot))));
        block.write(m_writeLog);
    } else if (api == "ql_unlisten") {
        TABLON_BIND(ql_unlisten, "_ql_unlisten@8")
        Block block(kChannelEntry, prefix, "  = RetVal = ql_unlisten(Chan, 0)");
        block.result(static_cast<int16_t>(call(chan, 0)));
        block.chan(chan);
        block.value("   BearrerChan = [ 0]");
        block.write(m_writeLog);
    } else if (api == "ql_mwi") {
        TABLON_BIND(ql_mwi, "_ql_mwi@16")
        auto code = static_cast<int16_t>(firstCode(value("MwiState", "1")));
        std::string extension = value("Extension", "555");
        std::string copy = extension;
        int32_t app = readInt32(value("App", "0"));
        Block block(kChannelEntry, prefix, " = RetVal = ql_mwi(Chan, MwiState, Extension, App)");
        block.result(static_cast<int16_t>(
            call(chan, static_cast<unsigned char>(code), copy.data(), static_cast<UINT_T>(app))));
        block.chan(chan);
        block.value(named("   MwiState   = [", padded(code), MwiStateName(code)));
        block.value(bracketed("   Extension  = [", extension));
        block.value(bracketed("   Appearance = [", padded(app)));
        block.write(m_writeLog);
    } else if (api == "ql_press_key") {
        TABLON_BIND(ql_press_key, "_ql_press_key@8")
        int32_t key = readInt32(value("Key", "46"));
        Block block(kChannelEntry, prefix, " = RetVal = ql_press_key(Chan, Key)");
        block.result(static_cast<int16_t>(call(chan, static_cast<UINT_T>(key))));
        block.chan(chan);
        block.value(bracketed("   Key        = [", padded(key)));
        block.write(m_writeLog);
    } else if (api == "ql_set_key_state") {
        TABLON_BIND(ql_set_key_state, "_ql_set_key_state@12")
        int32_t key = readInt32(value("Key", "46"));
        int32_t timeout = readInt32(value("Timeout", "1000"));
        Block block(kChannelEntry, prefix, " = RetVal = ql_set_key_state(Chan, Key, Timeout)");
        block.result(static_cast<int16_t>(call(chan, static_cast<UINT_T>(key), static_cast<ULONG_T>(timeout))));
        block.chan(chan);
        block.value(bracketed("   Key        = [", padded(key)));
        block.value(bracketed("   Timeout    = [", padded(timeout)));
        block.write(m_writeLog);
    } else if (api == "ql_set_line_state") {
        TABLON_BIND(ql_set_line_state, "_ql_set_line_state@12")
        int16_t state = readInt16(value("LineState", "0"));
        int32_t app = readInt32(value("App", "0"));
        Block block(kChannelEntry, prefix, " = RetVal = ql_set_line_state(Chan, Appearance, State)");
        block.result(static_cast<int16_t>(
            call(chan, static_cast<UINT_T>(app), static_cast<unsigned char>(state))));
        block.chan(chan);
        block.value(bracketed("   Appearance = [", padded(app)));
        block.value(named("   State      = [", padded(state), HookStateName(state)));
        block.write(m_writeLog);
    } else if (api == "ql_set_ring_delay") {
        TABLON_BIND(ql_set_ring_delay, "_ql_set_ring_delay@8")
        int32_t delay = readInt32(value("Delay", "1"));
        Block block(kChannelEntry, prefix, " = RetVal = ql_set_ring_delay(Chan, Delay)");
        block.result(static_cast<int16_t>(call(chan, static_cast<UINT_T>(delay))));
        block.chan(chan);
        block.value(bracketed("   Delay      = [", padded(delay)));
        block.write(m_writeLog);
    } else if (api == "ql_wait_display") {
        TABLON_BIND(ql_wait_display, "_ql_wait_display@16")
        int32_t displayTimeout = readInt32(value("DisplayTimeout", "2000"));
        int32_t functionTimeout = readInt32(value("FunctionTimeout", "3000"));
        Block block(kChannelEntry, prefix,
                    "     = RetVal = ql_wait_display(Chan, DsplayPage, DisplayTimeout, FcnTimeout)");
        block.result(static_cast<int16_t>(
            call(chan, 0, static_cast<ULONG_T>(displayTimeout), static_cast<ULONG_T>(functionTimeout))));
        block.chan(chan);
        block.value("   DisplayPage    = [ 0]");
        block.value(bracketed("   DisplayTimeout = [", padded(displayTimeout)));
        block.value(bracketed("   FcnTimeout     = [", padded(functionTimeout)));
        block.write(m_writeLog);
    } else if (api == "ql_xfer") {
        TABLON_BIND(ql_xfer, "_ql_xfer@16")
        int16_t type = readInt16(value("XferType", "1"));
        std::string extension = value("Extension", "555");
        std::string copy = extension;
        int32_t app = readInt32(value("App", "0"));
        Block block(kChannelEntry, prefix, " = RetVal = ql_xfer(Chan, Extension, XferType, Appearance)");
        block.result(static_cast<int16_t>(
            call(chan, copy.data(), static_cast<INT_T>(type), static_cast<UINT_T>(app))));
        block.chan(chan);
        block.value(bracketed("   Extension  = [", padded(readInt32(extension))));
        block.value(named("   XferType   = [", padded(type), TransferTypeName(type)));
        block.value(bracketed("   Appearance = [", padded(app)));
        block.write(m_writeLog);
    } else {
        return false;
    }
    return true;
}

void CallWrappers::getEvent(uint32_t chan)
{
    auto* call = m_binding.get<decltype(::ql_get_event)>("_ql_get_event@16");
    if (!call)
        return;
    int32_t timeout = readInt32(channelValue("ql_get_event", "Timeout", chan, "1000"));
    // The series' values are 16 bits and keep what the last call wrote.
    USHORT_T code = 0;
    USHORT_T datum = 0;
    std::vector<std::string> pairs;
    int16_t result = 0;
    do {
        result = static_cast<int16_t>(call(chan, &code, &datum, timeout));
        auto shownCode = static_cast<int16_t>(code);
        pairs.push_back(named("   EventCode  = [", padded(shownCode), EventCodeName(shownCode)));
        pairs.push_back(bracketed("   EventData  = [", padded(static_cast<int16_t>(datum))));
    } while (result == QL_OK);

    Block block(kChannelEntry, static_cast<int16_t>(chan),
                " = RetVal = ql_get_event(Chan,EventCode, EventData, Timeout)");
    block.noResultLine();
    block.result(result);
    for (auto& pair : pairs)
        block.value(std::move(pair));
    block.write(m_writeLog);
}

} // namespace tablon
