#include "samples/tablon/DialogModels.h"

#include <fmt/format.h>

namespace tablon {

namespace {

constexpr ControlKind T = ControlKind::Text;
constexpr ControlKind L = ControlKind::Label;
constexpr ControlKind O = ControlKind::Options;

ValueModel boardNumber() { return {"txtBoardNumber", "Board Number", "BoardNumber", "0", T, Check::BoardNumber}; }
ValueModel appearance(std::string_view name = "Appearance", std::string_view fallback = "0")
{
    return {"lblAppearance", "Appearance", name, fallback, L};
}
ValueModel key() { return {"lblKey", "Key", "Key", "46", L}; }
ValueModel options(std::string_view control, std::string_view label, std::string_view name,
                   std::string_view fallback, std::string_view first, std::string_view second)
{
    ValueModel value{control, label, name, fallback, O};
    value.options = {first, second};
    return value;
}
ValueModel limited(ValueModel value, int maxLength)
{
    value.maxLength = maxLength;
    return value;
}

DialogModel boardDialog(std::string_view form, std::string_view caption, std::string_view apiName,
                        std::string_view section, std::vector<ValueModel> values)
{
    DialogModel model{form, caption, apiName, true, section, std::move(values)};
    model.perChannel = false;
    return model;
}

DialogModel channelDialog(std::string_view form, std::string_view caption, std::string_view section,
                          std::vector<ValueModel> values, KeypadUse keypad = KeypadUse::None)
{
    DialogModel model{form, caption, caption, false, section, std::move(values), keypad};
    return model;
}

std::vector<DialogModel> makeModels()
{
    std::vector<DialogModel> models;
    models.push_back(boardDialog("frmQlSetInterdigitChar", "ql_set_interdigit_char", "ql_set_interdigit_char",
                                 "APIValues\\BoardLevel\\ql_interdigit_char",
                                 {boardNumber(),
                                  limited({"txtCharacter", "Interdigit Character", "InterdigitChar", ",", T}, 1)}));
    models.push_back(boardDialog("frmQlSetInterdigitDelay", "ql_set_interdigit_delay", "ql_set_interdigit_delay",
                                 "APIValues\\BoardLevel\\ql_interdigit_delay",
                                 {boardNumber(), {"txtDelay", "Interdigit Delay (ms)", "InterdigitDelay", "2000", T}}));
    models.push_back(boardDialog("frmQlGetSwitchInfo", "ql_get_switch_info", "ql_get_switch_info",
                                 "APIValues\\BoardLevel\\ql_get_switch_info", {boardNumber()}));
    models.push_back(boardDialog("frmQlGetVerInfo", "ql_get_ver_info", "ql_get_ver_info",
                                 "APIValues\\BoardLevel\\ql_get_ver_info", {boardNumber()}));
    models.push_back(boardDialog("frmQlGetCtInfo", "ql_getctinfo", "ql_get_ctinfo",
                                 "APIValues\\BoardLevel\\ql_getctinfo", {boardNumber()}));
    models.push_back(boardDialog("frmQlGetErrMnemonic", "ql_get_err_mnemonic", "ql_get_err_mnemonic",
                                 "APIValues\\BoardLevel\\ql_get_err_mnemonic",
                                 {{"txtReturnCode", "Return Code", "ReturnCode", "101", T, Check::ReturnCode}}));
    models.push_back(boardDialog("frmQlGetErrStr", "ql_get_err_str", "ql_get_err_str",
                                 "APIValues\\BoardLevel\\ql_get_err_str",
                                 {{"txtReturnCode", "Return Code", "ReturnCode", "101", T, Check::ReturnCode}}));
    models.push_back(boardDialog("frmQlGetEvtStr", "ql_get_evt_str", "ql_get_evt_str",
                                 "APIValues\\BoardLevel\\ql_get_evt_str",
                                 {{"txtEventCode", "Event Code", "EventCode", "1", T, Check::EventCode}}));

#define TABLON_CHANNEL_SECTION(api) "APIValues\\ChannelLevel\\" api
    models.push_back(channelDialog("frmQlDial", "ql_dial", TABLON_CHANNEL_SECTION("ql_dial"),
                                   {{"txtDialString", "Dial string", "DialString", "555", T, Check::DialString}}));
    models.push_back(channelDialog("frmQlDropCall", "ql_drop_call", TABLON_CHANNEL_SECTION("ql_drop_call"),
                                   {appearance()}, KeypadUse::Apppress));
    models.push_back(channelDialog("frmQlGetCpid", "ql_get_cpid", TABLON_CHANNEL_SECTION("ql_get_cpid"),
                                   {appearance()}, KeypadUse::Apppress));
    models.push_back(channelDialog("frmQlGetCpidEx", "ql_get_cpid_ex", TABLON_CHANNEL_SECTION("ql_get_cpid_ex"),
                                   {appearance()}, KeypadUse::Apppress));
    models.push_back(channelDialog("frmQlGetDisplay", "ql_get_display", TABLON_CHANNEL_SECTION("ql_get_display"),
                                   {appearance(), {"lblPage", "Display page", "Page", "0", L}}, KeypadUse::Apppress));
    models.push_back(channelDialog("frmQlGetDisplayEx", "ql_get_display_ex",
                                   TABLON_CHANNEL_SECTION("ql_get_display_ex"),
                                   {appearance(), {"lblPage", "Display page", "Page", "0", L}}, KeypadUse::Apppress));
    models.push_back(channelDialog("frmQlGetEvent", "ql_get_event", TABLON_CHANNEL_SECTION("ql_get_event"),
                                   {{"txtTimeout", "Timeout", "Timeout", "1000", T, Check::EventTimeout}}));
    models.push_back(channelDialog("frmQlGetLight", "ql_get_light", TABLON_CHANNEL_SECTION("ql_get_light"),
                                   {key(), options("optLight", "Light", "Light", "0", "Green", "Red")},
                                   KeypadUse::Keypress));
    models.push_back(channelDialog("frmQlListen", "ql_listen", TABLON_CHANNEL_SECTION("ql_listen"),
                                   {{"txtTimeslot", "Transmit Timeslot", "TimeSlot", "", T, Check::TimeSlot}}));
    models.push_back(channelDialog("frmQlMwi", "ql_mwi", TABLON_CHANNEL_SECTION("ql_mwi"),
                                   {options("optMwiState", "State", "MwiState", "1", "MWI_LITE_ON", "MWI_LITE_OFF"),
                                    {"txtExtension", "Extension", "Extension", "555", T, Check::Extension},
                                    appearance("App")},
                                   KeypadUse::Apppress));
    models.push_back(channelDialog("frmQlPressKey", "ql_press_key", TABLON_CHANNEL_SECTION("ql_press_key"), {key()},
                                   KeypadUse::Keypress));
    models.push_back(channelDialog("frmQlSetChannel", "ql_set_channel", TABLON_CHANNEL_SECTION("ql_set_channel"),
                                   {options("optChanState", "State", "ChanState", "1", "QL_ENABLE", "QL_DISABLE")}));
    {
        DialogModel cpid = channelDialog(
            "frmQlSetCpidParms", "ql_set_cpid_parms", "APIValues\\Structures\\QL_CPID_PARMS",
            {{"txtMaxExtenLen", ".max_exten_len", "max_extn_len", "20", T, Check::MaxExtenLen},
             {"txtMinExtenLen", ".min_exten_len", "min_extn_len", "3", T, Check::MinExtenLen},
             limited({"txtLeadingDn", ".leading_dn", "leading_dn", "", T}, 20),
             limited({"txtMwiOn", ".mwi_on", "mwi_on", "", T}, 10),
             limited({"txtMwiOff", ".mwi_off", "mwi_off", "", T}, 10)});
        cpid.perChannel = false;
        cpid.groupLabel = "QL_CPID_PARMS";
        models.push_back(std::move(cpid));
    }
    {
        DialogModel mask = channelDialog(
            "frmQlSetDetectMask", "ql_set_detect_mask", TABLON_CHANNEL_SECTION("ql_set_detect_mask"),
            {appearance(), {"lblDetectionMaskValue", "Detection mask value", "DetectMaskHex", "", L},
             {"", "", "DetectMaskDec", "0", ControlKind::Hidden}},
            KeypadUse::Apppress);
        mask.detectMask = true;
        models.push_back(std::move(mask));
    }
    models.push_back(channelDialog("frmQlSetKeyState", "ql_set_key_state", TABLON_CHANNEL_SECTION("ql_set_key_state"),
                                   {key(), {"txtTimeout", "Timeout", "Timeout", "1000", T, Check::Timeout}},
                                   KeypadUse::Keypress));
    models.push_back(channelDialog("frmQlSetLineState", "ql_set_line_state",
                                   TABLON_CHANNEL_SECTION("ql_set_line_state"),
                                   {options("optLineState", "State", "LineState", "1", "ON_HOOK", "OFF_HOOK"),
                                    appearance("App")},
                                   KeypadUse::Apppress));
    models.push_back(channelDialog("frmQlSetRingDelay", "ql_set_ring_delay",
                                   TABLON_CHANNEL_SECTION("ql_set_ring_delay"),
                                   {{"txtDelay", "Ring Delay", "Delay", "1", T, Check::Delay}}));
    models.push_back(channelDialog("frmQlSetXmitSlot", "ql_setxmitslot", TABLON_CHANNEL_SECTION("ql_setxmitslot"),
                                   {{"txtTimeslot", "Transmit Timeslot", "TimeSlot", "", T, Check::TimeSlot}}));
    models.push_back(channelDialog(
        "frmQlWaitDisplay", "ql_wait_display", TABLON_CHANNEL_SECTION("ql_wait_display"),
        {{"txtDispTimeout", "Display timeout", "DisplayTimeout", "2000", T, Check::DisplayTimeout},
         {"txtFcnTimeout", "Function timeout", "FunctionTimeout", "3000", T, Check::FunctionTimeout}}));
    models.push_back(channelDialog("frmQlXfer", "ql_xfer", TABLON_CHANNEL_SECTION("ql_xfer"),
                                   {options("optXferType", "Type", "XferType", "1", "UNSUPER", "SUPER"),
                                    {"txtExtension", "Extension", "Extension", "555", T, Check::Extension},
                                    appearance("App", "1")},
                                   KeypadUse::Apppress));
#undef TABLON_CHANNEL_SECTION
    return models;
}

struct Range {
    int64_t low;
    int64_t high;
};

std::optional<std::string> checkOne(Check check, const std::string& text)
{
    auto numeric = [&](const char* message) -> std::optional<std::string> {
        if (!isWholeNumber(text))
            return std::string(message);
        return std::nullopt;
    };
    auto ranged = [&](const char* notNumeric, Range range, std::string outside) -> std::optional<std::string> {
        if (auto failed = numeric(notNumeric))
            return failed;
        auto value = readNumber(text);
        if (value < range.low || value > range.high)
            return outside;
        return std::nullopt;
    };
    switch (check) {
    case Check::None: return std::nullopt;
    case Check::BoardNumber:
        return ranged("The board number must a numeric value", {0, 11}, "The board number must be between 0 and 11");
    case Check::ReturnCode:
        return ranged("The Return Code must a numeric value", {101, 316},
                      "The Return Code must be between " + padded(101) + " and 316");
    case Check::EventCode:
        return ranged("The Event Code must a numeric value", {1, 55},
                      "The Event Code must be between " + padded(1) + " and 55");
    case Check::DialString: return numeric("The dialstring must be a numeric value");
    case Check::Extension: return numeric("The extension must be a numeric value");
    case Check::TimeSlot: return numeric("The timeslot must be a numeric value");
    case Check::Timeout: return numeric("The timeout must a numeric value");
    case Check::EventTimeout:
        return ranged("The timeout must a numeric value", {0, 5000}, "The Event timeout must be between 0 and 5000");
    case Check::Delay:
        return ranged("The delay must a numeric value", {0, 10000}, "The delay must be between 0 and 10000");
    case Check::DisplayTimeout:
        return ranged("The display timeout must be a numeric value", {0, 10000},
                      "The display timeout must be between 0 and 10000");
    case Check::FunctionTimeout:
        return ranged("The function timeout must be a numeric value", {0, 10000},
                      "The function timeout must be between 0 and 10000");
    case Check::MaxExtenLen:
        return ranged("The max_exten_len number must be a numeric value", {2, 20},
                      "The max_exten_len number must be between 2 and 20");
    case Check::MinExtenLen:
        return ranged("The min_exten_len number must be a numeric value", {2, 20},
                      "The min_exten_len number must be between 2 and 20");
    }
    return std::nullopt;
}

} // namespace

const std::array<MaskBox, 10> kAppearanceBoxes{{
    {"QL_ENBL_RING", 1}, {"QL_ENBL_LC_ON", 2}, {"QL_ENBL_LC_OFF", 4}, {"QL_ENBL_LT_CHG", 32},
    {"QL_ENBL_DARK", 64}, {"QL_ENBL_STEADY", 128}, {"QL_ENBL_FLASH", 256}, {"QL_ENBL_WINK", 512},
    {"QL_ENBL_BLINK", 1024}, {"QL_ENBL_CLR_DISP", 4096},
}};

const std::array<MaskBox, 6> kChannelBoxes{{
    {"QL_ENBL_DISP_STABLE_CLEAR", 1}, {"QL_ENBL_DISP_STABLE_FILLED", 2}, {"QL_ENBL_CD_ON", 8},
    {"QL_ENBL_CD_OFF", 16}, {"QL_ENBL_CW_CHG", 8192}, {"QL_ENBL_MISC_LIGHT_CHANGE", 16384},
}};

const std::vector<DialogModel>& dialogModels()
{
    static const std::vector<DialogModel> models = makeModels();
    return models;
}

const DialogModel* dialogFor(std::string_view apiName)
{
    for (const auto& model : dialogModels())
        if (model.apiName == apiName)
            return &model;
    return nullptr;
}

std::string maskHex(uint16_t mask) { return fmt::format("{:X}", mask); }

std::optional<std::string> checkValues(const DialogModel& model, const std::vector<std::string>& texts)
{
    for (size_t i = 0; i < model.values.size() && i < texts.size(); ++i)
        if (auto failed = checkOne(model.values[i].check, texts[i]))
            return failed;
    return std::nullopt;
}

DialogState::DialogState(const DialogModel& model, RememberedValues& values, std::optional<uint32_t> channel)
    : m_model(model)
    , m_values(values)
    , m_channel(channel)
    , m_texts(model.values.size())
{
}

std::string DialogState::valueName(size_t index) const
{
    std::string name(m_model.values.at(index).name);
    if (!m_model.board && m_model.perChannel && m_channel)
        name += padded(static_cast<int32_t>(*m_channel));
    return name;
}

std::optional<size_t> DialogState::indexOf(std::string_view name) const
{
    for (size_t i = 0; i < m_model.values.size(); ++i)
        if (m_model.values[i].name == name)
            return i;
    return std::nullopt;
}

std::optional<size_t> DialogState::indexOfKind(std::string_view control) const
{
    for (size_t i = 0; i < m_model.values.size(); ++i)
        if (m_model.values[i].control == control)
            return i;
    return std::nullopt;
}

void DialogState::load()
{
    for (size_t i = 0; i < m_model.values.size(); ++i) {
        const auto& value = m_model.values[i];
        std::string text = m_values.read(section(), valueName(i), std::string(value.fallback));
        if (value.kind == ControlKind::Options)
            text = text == "0" ? "0" : "1";
        if (value.maxLength > 0 && text.size() > static_cast<size_t>(value.maxLength))
            text.resize(static_cast<size_t>(value.maxLength));
        m_texts[i] = text;
    }
    if (!m_model.detectMask)
        return;
    // The boxes of the remembered scope come back ticked by the remembered mask, so that OK
    // without a click sends the mask the dialog shows.
    auto app = indexOf("Appearance");
    auto dec = indexOf("DetectMaskDec");
    auto hex = indexOf("DetectMaskHex");
    const bool wholeChannel = app && isWholeNumber(m_texts[*app]) && readNumber(m_texts[*app]) == 65535;
    const auto remembered = static_cast<uint16_t>(dec ? readNumber(m_texts[*dec]) : 0);
    if (wholeChannel)
        setScope(MaskScope::Channel);
    for (size_t i = 0; i < kAppearanceBoxes.size(); ++i)
        m_appearance[i] = m_scope == MaskScope::Appearance && (remembered & kAppearanceBoxes[i].bit);
    for (size_t i = 0; i < kChannelBoxes.size(); ++i)
        m_channelBoxes[i] = m_scope == MaskScope::Channel && (remembered & kChannelBoxes[i].bit);
    const bool stored = dec && m_values.read(section(), valueName(*dec), std::string()) != "";
    recomputeMask(m_scope);
    if (stored && hex)
        m_texts[*hex] = maskHex(m_mask);
}

void DialogState::setText(size_t index, const std::string& text)
{
    if (index >= m_texts.size())
        return;
    const auto& value = m_model.values[index];
    m_texts[index] = value.maxLength > 0 && text.size() > static_cast<size_t>(value.maxLength)
        ? text.substr(0, static_cast<size_t>(value.maxLength))
        : text;
}

int DialogState::selectedOption(size_t index) const
{
    if (index >= m_texts.size() || m_model.values[index].kind != ControlKind::Options)
        return -1;
    return m_texts[index] == "0" ? 1 : 0;
}

void DialogState::selectOption(size_t index, int option)
{
    if (index < m_texts.size() && m_model.values[index].kind == ControlKind::Options)
        m_texts[index] = option == 0 ? "1" : "0";
}

void DialogState::keypress(const std::string& key)
{
    if (auto index = indexOfKind("lblKey"))
        m_texts[*index] = key;
}

void DialogState::apppress(const std::string& app)
{
    if (auto index = indexOfKind("lblAppearance"))
        m_texts[*index] = app;
}

std::optional<std::string> DialogState::accept()
{
    if (auto failed = checkValues(m_model, m_texts))
        return failed;
    if (m_model.detectMask)
        if (auto dec = indexOf("DetectMaskDec"))
            m_texts[*dec] = std::to_string(static_cast<int16_t>(m_mask));
    for (size_t i = 0; i < m_texts.size(); ++i)
        m_values.write(section(), valueName(i), m_texts[i]);
    return std::nullopt;
}

void DialogState::setScope(MaskScope scope)
{
    m_scope = scope;
    if (auto app = indexOf("Appearance"))
        m_texts[*app] = scope == MaskScope::Channel ? std::string(kWholeChannel) : std::string();
}

bool DialogState::ticked(MaskScope group, size_t box) const
{
    if (group == MaskScope::Appearance)
        return box < m_appearance.size() && m_appearance[box];
    return box < m_channelBoxes.size() && m_channelBoxes[box];
}

void DialogState::tick(MaskScope group, size_t box, bool on)
{
    if (group == MaskScope::Appearance && box < m_appearance.size())
        m_appearance[box] = on;
    else if (group == MaskScope::Channel && box < m_channelBoxes.size())
        m_channelBoxes[box] = on;
    else
        return;
    recomputeMask(group);
    if (auto hex = indexOf("DetectMaskHex"))
        m_texts[*hex] = maskHex(m_mask);
}

void DialogState::recomputeMask(MaskScope group)
{
    uint16_t mask = 0;
    if (group == MaskScope::Appearance) {
        for (size_t i = 0; i < kAppearanceBoxes.size(); ++i)
            if (m_appearance[i])
                mask = static_cast<uint16_t>(mask | kAppearanceBoxes[i].bit);
    } else {
        for (size_t i = 0; i < kChannelBoxes.size(); ++i)
            if (m_channelBoxes[i])
                mask = static_cast<uint16_t>(mask | kChannelBoxes[i].bit);
    }
    m_mask = mask;
}

} // namespace tablon
