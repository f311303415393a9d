#pragma once

// The channel object: the channels whose windows are open (at most 96), the open channel
// dialogs, and the channel calls.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "samples/tablon/Prompts.h"

namespace tablon {

class BoardObject;

// The windows' side of the object.
struct ChannelView {
    // Opens the window of a channel with its list of calls; closes it (saving its place).
    std::function<void(uint32_t channel, const std::vector<std::string>& calls)> openWindow;
    std::function<void(uint32_t channel)> closeWindow;
    // Shows the dialog of a channel call for a channel.
    std::function<void(const std::string& api, uint32_t channel)> openDialog;
};

constexpr int16_t kMaxChannelWindows = 96;

// "Channel # 5": the window's caption, which also names its remembered place.
std::string channelCaption(uint32_t channel);

class ChannelObject {
public:
    ChannelObject(BoardObject& board, Prompts& prompts, ChannelView view);

    void SetupChannels(int16_t familyType) { m_familyType = familyType; }
    int16_t familyType() const { return m_familyType; }

    // Opens the channel's window and offers ql_init_chan; false when 96 windows are open.
    bool StartChannel(uint32_t channel);
    void StopChannel(uint32_t channel);
    int16_t QuerryChannel(uint32_t channel) const;
    bool QuerryChannelChilderen(uint32_t channel) const;
    int16_t QuerryStartedChans() const { return m_started; }

    void CallChanApi(const std::string& api, uint32_t channel);
    // A channel dialog of the call `api` for `channel` ended: `text` is the call after OK, else "cancel".
    void ApiDone(const std::string& api, const std::string& text, uint32_t channel);
    // The channel a dialog kind is open for, if it is.
    std::optional<uint32_t> dialogChannel(const std::string& api) const;

    // The calls a channel window lists for a board family.
    static std::vector<std::string> channelCalls(int16_t familyType);
    static const std::vector<std::string>& noInputCalls();
    static const std::vector<std::string>& dialogCalls();

private:
    struct Entry {
        bool started = false;
        int openDialogs = 0;
    };
    void RunChanApi(const std::string& api, uint32_t channel);

    BoardObject& m_board;
    Prompts& m_prompts;
    ChannelView m_view;
    int16_t m_familyType = 0;
    int16_t m_started = 0;
    std::map<uint32_t, Entry> m_channels;
    std::map<std::string, uint32_t> m_dialogs;
};

} // namespace tablon
