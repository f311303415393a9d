#include "samples/tablon/ChannelObject.h"

#include <algorithm>

#include "samples/tablon/BoardObject.h"
#include "samples/tablon/Values.h"

namespace tablon {

namespace {

// The list of every channel window: 26 calls, and the voice-bus four for families 2 and 3.
const std::vector<std::string> kCalls{
    "ql_abort_xfer",   "ql_chan_release",   "ql_close_chan",     "ql_complete_xfer",   "ql_dial",
    "ql_drop_call",    "ql_get_carrier_state", "ql_get_cpid",    "ql_get_cpid_ex",     "ql_get_display",
    "ql_get_display_ex", "ql_get_event",    "ql_get_light",      "ql_get_line_state",  "ql_get_pbx_type",
    "ql_init_chan",    "ql_mwi",            "ql_press_key",      "ql_set_channel",     "ql_set_cpid_parms",
    "ql_set_detect_mask", "ql_set_key_state", "ql_set_line_state", "ql_set_ring_delay", "ql_wait_display",
    "ql_xfer",
};
const std::vector<std::string> kVoiceBusCalls{"ql_getxmitslot", "ql_setxmitslot", "ql_listen", "ql_unlisten"};

const std::vector<std::string> kNoInput{"ql_abort_xfer", "ql_chan_release",   "ql_close_chan",   "ql_complete_xfer",
                                        "ql_get_carrier_state", "ql_get_line_state", "ql_get_pbx_type", "ql_init_chan",
                                        "ql_getxmitslot", "ql_unlisten"};
const std::vector<std::string> kDialogs{
    "ql_dial",          "ql_drop_call",      "ql_get_cpid",        "ql_get_cpid_ex",    "ql_get_display",
    "ql_get_display_ex", "ql_get_event",     "ql_get_light",       "ql_mwi",            "ql_press_key",
    "ql_set_channel",   "ql_set_cpid_parms", "ql_set_detect_mask", "ql_set_key_state",  "ql_set_line_state",
    "ql_set_ring_delay", "ql_wait_display",  "ql_xfer",            "ql_setxmitslot",    "ql_listen",
};

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

std::string channelCaption(uint32_t channel) { return "Channel #" + padded(static_cast<int32_t>(channel)); }

std::vector<std::string> ChannelObject::channelCalls(int16_t familyType)
{
    std::vector<std::string> calls = kCalls;
    if (familyType == 2 || familyType == 3)
        calls.insert(calls.end(), kVoiceBusCalls.begin(), kVoiceBusCalls.end());
    return calls;
}

const std::vector<std::string>& ChannelObject::noInputCalls() { return kNoInput; }
const std::vector<std::string>& ChannelObject::dialogCalls() { return kDialogs; }

ChannelObject::ChannelObject(BoardObject& board, Prompts& prompts, ChannelView view)
    : m_board(board)
    , m_prompts(prompts)
    , m_view(std::move(view))
{
}

bool ChannelObject::StartChannel(uint32_t channel)
{
    if (m_started >= kMaxChannelWindows) {
        m_prompts.message("There are already 96 channels running!", kProgramTitle);
        return false;
    }
    ++m_started;
    m_channels[channel].started = true;
    if (m_view.openWindow)
        m_view.openWindow(channel, channelCalls(m_familyType));
    if (m_prompts.question("Do you want a ql_init_chan done for you on chan#" + padded(static_cast<int32_t>(channel))
                               + "?",
                           "Question"))
        m_board.wrappers().runChannel("ql_init_chan", channel);
    return true;
}

void ChannelObject::StopChannel(uint32_t channel)
{
    if (m_started <= 0) {
        m_prompts.message("There are no channels currently left started!", kProgramTitle);
        return;
    }
    --m_started;
    m_channels[channel].started = false;
    if (m_view.closeWindow)
        m_view.closeWindow(channel);
}

int16_t ChannelObject::QuerryChannel(uint32_t channel) const
{
    auto found = m_channels.find(channel);
    return found != m_channels.end() && found->second.started ? 1 : 0;
}

bool ChannelObject::QuerryChannelChilderen(uint32_t channel) const
{
    auto found = m_channels.find(channel);
    return found != m_channels.end() && found->second.openDialogs > 0;
}

std::optional<uint32_t> ChannelObject::dialogChannel(const std::string& api) const
{
    auto found = m_dialogs.find(api);
    if (found == m_dialogs.end())
        return std::nullopt;
    return found->second;
}

void ChannelObject::CallChanApi(const std::string& api, uint32_t channel)
{
    if (contains(kNoInput, api)) {
        if (m_prompts.confirm("This API does not require any input values", api))
            RunChanApi(api, channel);
    } else if (contains(kDialogs, api)) {
        if (m_dialogs.count(api))
            return;
        m_dialogs[api] = channel;
        ++m_channels[channel].openDialogs;
        if (m_view.openDialog)
            m_view.openDialog(api, channel);
    } else {
        m_prompts.message("An unknown channel-centric API was requested!\r\nAPI Name: " + api, kProgramTitle);
    }
}

void ChannelObject::ApiDone(const std::string& api, const std::string& text, uint32_t channel)
{
    if (auto found = m_dialogs.find(api); found != m_dialogs.end()) {
        auto& entry = m_channels[found->second];
        entry.openDialogs = std::max(0, entry.openDialogs - 1);
        m_dialogs.erase(found);
    }
    if (text == "cancel")
        return;
    RunChanApi(text, channel);
}

void ChannelObject::RunChanApi(const std::string& api, uint32_t channel)
{
    if (contains(kDialogs, api) || contains(kNoInput, api))
        m_board.wrappers().runChannel(api, channel);
    else
        m_prompts.message("An unknown channel-centric API was completed!\r\nAPI Name: " + api, kProgramTitle);
}

} // namespace tablon
