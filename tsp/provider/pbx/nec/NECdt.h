#pragma once

// CNECdt: the line device of NEC Dterm sets (integration "NEC"). Its Dterm tables, the lamp and
// voice-state handling of its appearances, the display tracking that follows transfers and
// conferences on the set's screen, and its caller-identification grammar (no rule engine). The
// set goes off and on hook with its Speaker key; transfers and conferences are set up with the
// Transfer key, and the screen's "XFR" and "BSY" tell how the PBX took them.
//
// The calls the class remembers (the conference's base call, the last bridged call) are kept as
// call ids and looked up through the live-call registry.
//
// Threads: the lamp, voice-state and display handlers and the workers run on the channel thread
// under the device mutex; the checks run on TAPI's threads under it too.

#include <memory>
#include <string>
#include <string_view>

#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/pbx/frame/BridgedAppearances.h"
#include "tsp/provider/pbx/frame/PbxLineDevice.h"

namespace tsp::provider::pbx::nec {

// The class's tables (NecTables.cpp).
extern const PbxClassInfo kNecClassInfo;
extern const PhoneButtonInfo kDtermLayout[];
extern const PhoneInfo kNecPhones[];

// Button ids of the Dterm Series III layout's fixed keys.
constexpr int kTransferButton = 36;
constexpr int kConferenceButton = 38;
constexpr int kHoldButton = 39;
constexpr int kSpeakerButton = 43;
// The Speaker key's function (speaker on): the set's hook switch.
constexpr DWORD kFunctionSpeakerOn = 21;
constexpr DWORD kFunctionMessageIndicator = 38;

// What the NEC grammar reads from a display of two 20-character rows.
struct NecDisplayParse {
    bool parsed = false;          // false: an empty or blank display, nothing read
    DWORD origin = 0;             // LINECALLORIGIN internal (2) or external (4)
    DWORD reason = 0;             // LINECALLREASON
    std::u16string callingParty;  // 2-25 characters, or empty
    std::u16string redirectingParty;
    bool primaryDnDropped = false;  // the redirecting number was the station's own
    std::u16string row1, row2;
};

// The grammar over a display text (row 1 characters 0-19, row 2 20-39) for a line whose station
// is `station`.
NecDisplayParse ParseNecDisplay(std::u16string_view text, std::u16string_view station);

class CNECdt : public CPbxLineDevice {
public:
    CNECdt(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone);
    ~CNECdt() override;

    static std::unique_ptr<CLineDevice> Create(CHardwareInstance* channel, std::u16string name,
                                               std::unique_ptr<VPhone> phone);

    int CreateButtons() override;
    int GetConfiguration() override;
    int CreateAddresses() override;
    LONG GetButtonID_TSP(DWORD keyCode) override;
    LONG ostrelToPellam_buttonID(DWORD boardButtonID) override;
    LONG GetAvailableAppearance(LONG addressID, LONG appearance) override;
    void InvalidateCall(CTSPCall* call) override;
    void RefreshCallInfo(CTSPCall* call) override;
    void OnLineEvent(const ChannelRecord& record, uint32_t count) override;
    void OnNewDisplay() override;
    void ReleaseFailedCall(CTSPCall* call) override;

    LONG CanCallDrop(CTSPCall* call) override;
    LONG CanCallSetupTransfer(CTSPCall* call) override;
    LONG CanCallBlindTransfer(CTSPCall* call) override;
    LONG CanCallSetupConference(CTSPCall* call) override;
    LONG CanCallPrepareAddToConference(CTSPCall* call) override;

    void processSeizeAddress(CAsyncRequest* request) override;
    void processReleaseAppearance(CAsyncRequest* request) override;

    // The feature workers (NecWorkers.cpp).
    void processSetupTransfer(CAsyncRequest* request) override;
    void processSetupConference(CAsyncRequest* request) override;
    void processPrepareAddToConference(CAsyncRequest* request) override;
    void processAddToConference(CAsyncRequest* request) override;
    void processBlindTransfer(CAsyncRequest* request) override;
    void processCompleteTransfer(CAsyncRequest* request) override;
    void processHold(CAsyncRequest* request) override;
    void processUnhold(CAsyncRequest* request) override;

    // Parses the display text the call keeps into its caller information.
    void ParseDisplay(CTSPCall* call);

    // The lamp handler (button, new mode; the virtual phone holds both modes already).
    void EventLampStatus(int button, DWORD mode);
    // The voice-state handler.
    void EventVoiceState();

    // State the display tracking and the workers share.
    bool IsTransferDisplay() const { return m_transferDisplay; }
    bool IsConferenceLampOn() const { return m_conferenceLamp; }
    bool IsDisplayParsed() const { return m_displayParsed; }
    int GetFirstCallButton() const { return m_firstCallButton; }
    void SetFirstCallButton(int button) { m_firstCallButton = button; }
    CTSPCall* GetBaseCall() const;
    void SetBaseCall(CTSPCall* call) { m_baseCallID = call ? call->GetCallID() : 0; }
    CTSPCall* GetLastBridgedCall() const { return m_appearances.LastBridgedCall(); }
    BridgedAppearances& Appearances() { return m_appearances; }

    // The Speaker key's lamp mode, and "Speaker off": unless its lamp is off, press it. 1 when
    // nothing failed.
    DWORD SpeakerLamp() const;
    int SpeakerOff();
    // Row 1 (the first 20 characters) of the set's display is all blanks.
    bool IsRow1Blank() const;
    bool DisplayContains(std::u16string_view token) const;

private:
    std::string nec(std::string_view text) const { return ClassText(text); }
    // The PBX took the Transfer key: row 1 blank or "XFR" on the screen.
    bool ScreenTookTransfer() const;
    // Dial tone heard, or the step's time ran out: the step `next` (no time-out) and true.
    bool DialToneOrTimeOut(CAsyncRequest* request, DWORD next);
    // Presses the button; a failed press (or no button) sets 0x80000048 and answers false.
    bool PressOrFail(CAsyncRequest* request, LONG button);
    // The calling number now on the display (the row-1 rule and the AM/PM rule).
    std::u16string ShownCallingNumber() const;
    // A call's lamp 0 on its button.
    DWORD ButtonLamp(int button) const;

    BridgedAppearances m_appearances{*this};
    DWORD m_baseCallID = 0;
    bool m_transferDisplay = false;
    bool m_conferenceLamp = false;
    bool m_displayParsed = false;
    int m_firstCallButton = -1;
};

} // namespace tsp::provider::pbx::nec
