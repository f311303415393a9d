#pragma once

// Brovic's logic without widgets: the line devices and their names, opening one as owner, the
// current call, its state and the other party's number, which buttons a call's features allow,
// and the boxes of refused requests. The dialog shows `view()` after every change.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Services.h"
#include "samples/brovic/TapiCalls.h"
#include "samples/brovic/wave/WaveWindow.h"

namespace brovic {

struct LineView {
    std::vector<std::string> names; // the list, in device order
    int selected = -1;
    bool lineOpen = false;          // "Close Line" and the list disabled
    bool dial = false;
    bool answer = false;
    bool drop = false;
    bool hold = false;
    bool unholdCaption = false;     // "&Unhold" instead of "&Hold"
    bool transfer = false;
    bool playWave = false;
    bool mwiShown = false;
    bool mwiEnabled = false;
    std::string state = "Idle";
    std::string number = "Unknown";
};

// The text of a call state.
const char* callStateText(DWORD state);

class LineClient {
public:
    LineClient(TapiCalls& tapi, platform::ui::MessageService& messages, platform::ui::Owner owner = nullptr);
    ~LineClient();

    // Initialises TAPI and lists the named devices; false (its box shown) when the dialog is to
    // close: TAPI could not start or has no lines.
    bool start();
    // Closes an open line and shuts TAPI down; later calls do nothing.
    void shutDown();

    void select(int position);
    void openOrClose();
    void dial(const std::string& number);
    void answer();
    void drop();
    void holdOrUnhold();
    void transfer(const std::string& number);
    // Asks for a wave file and plays it on the open line's wave-out device (with a known one).
    void playWave();
    // Where Play Wave asks for its file and where its devices report.
    void setWave(platform::ui::FileDialogService& files, WaveOwner& owner)
    {
        m_files = &files;
        m_waveOwner = &owner;
    }

    // A message of the line callback.
    void message(DWORD device, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);

    const LineView& view() const { return m_view; }
    HLINEAPP application() const { return m_app; }
    HCALL currentCall() const { return m_call; }
    // The open line's wave-out device, -1 when none is known.
    long waveOutDevice() const { return m_waveOut; }
    // The device the list position stands for (-1 none).
    long deviceAt(int position) const;
    // Called after every change of view().
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

private:
    std::string deviceName(DWORD device, DWORD& version);
    bool negotiate(DWORD device, DWORD& version);
    void refreshButtons();
    void refreshState();
    void refreshNumber();
    void readWaveOut();
    void refused(LONG result, const char* text);
    void changed();

    TapiCalls& m_tapi;
    platform::ui::MessageService& m_messages;
    platform::ui::Owner m_owner;
    HLINEAPP m_app = 0;
    bool m_started = false;
    DWORD m_devices = 0;
    std::vector<DWORD> m_positions; // list position -> device number
    std::vector<std::string> m_lineNames;
    HLINE m_line = 0;
    HCALL m_call = 0;
    DWORD m_lastState = 0;
    long m_waveOut = -1;
    bool m_mwiPending = false;
    LineView m_view;
    std::function<void()> m_onChanged;
    platform::ui::FileDialogService* m_files = nullptr;
    WaveOwner* m_waveOwner = nullptr;
};

} // namespace brovic
