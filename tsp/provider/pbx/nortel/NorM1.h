#pragma once

// CNorM1: the line of a Meridian 1 station emulated as an M2616 set. Its directory-number keys
// make the calls from their lamps (flash rings, steady connects, wink holds, off ends), its
// Transfer and Conference keys make the consultation calls, and its display names the caller of
// the call the set looks at: the line keeps track of which ringing call the display is to
// describe, presses the Display key and that call's key to bring the caller up, and on DSP kind 2
// arms the channel's lamp timer when a call starts ringing so that the display is read at once.
//
// Threads: board events come through the channel's sync queue and the 200 ms tick; they, the
// timer's routine and the step machines run on the channel thread under the device mutex.

#include <memory>
#include <string>

#include "platform/base/WaitableTimer.h"
#include "tsp/provider/pbx/frame/NortelShared.h"
#include "tsp/provider/pbx/frame/PbxLineDevice.h"

namespace tsp::provider::pbx::nortel {

class CNorM1 : public CPbxLineDevice, protected NortelFamilyHooks {
public:
    // The line-mark word.
    static constexpr DWORD kMarkThreeParty = 0x1;
    static constexpr DWORD kMarkCallStatusSeen = 0x2;
    static constexpr DWORD kMarkDisplayParsed = 0x4;
    static constexpr DWORD kMarkDisplayKeyPressed = 0x8;

    CNorM1(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone);
    ~CNorM1() override;

    // The provider's factory of "NorM1" channels.
    static std::unique_ptr<CLineDevice> Create(CHardwareInstance* channel, std::u16string name,
                                               std::unique_ptr<VPhone> phone);

    int CreateButtons() override;
    int GetConfiguration() override;
    int CreateAddresses() override;
    void OnLineEvent(const ChannelRecord& record, uint32_t count) override;
    void OnNewDisplay() override;
    LONG GetButtonID_TSP(DWORD keyCode) override;
    LONG GetLampID_TSP(DWORD rawLampID) override;
    LONG GetAvailableAppearance(LONG addressID, LONG appearance) override;
    void InvalidateCall(CTSPCall* call) override;
    void ReleaseFailedCall(CTSPCall* call) override;
    void RefreshCallInfo(CTSPCall* call) override;
    void processSeizeAddress(CAsyncRequest* request) override;
    void processReleaseAppearance(CAsyncRequest* request) override;
    // The feature workers (NortelFeatures.cpp); message waiting is the frame's machine.
    void processHold(CAsyncRequest* request) override;
    void processUnhold(CAsyncRequest* request) override;
    void processSetupTransfer(CAsyncRequest* request) override;
    void processCompleteTransfer(CAsyncRequest* request) override;
    void processBlindTransfer(CAsyncRequest* request) override;
    void processSetupConference(CAsyncRequest* request) override;
    void processPrepareAddToConference(CAsyncRequest* request) override;
    void processAddToConference(CAsyncRequest* request) override;
    LONG CanCallSetupTransfer(CTSPCall* call) override;
    LONG CanCallSetupConference(CTSPCall* call) override;
    LONG CanCallPrepareAddToConference(CTSPCall* call) override;
    LONG CanCallBlindTransfer(CTSPCall* call) override;

    // Parses the call's display: the rule engine when rules are loaded, else the set's own
    // grammar; true when a party was found.
    bool ParseDisplay(CTSPCall* call) override;
    // The timer's routine: the display is read now.
    void DisplayTimerProc();

    // State, for the tests and the traces.
    DWORD GetLineMarks() const;
    LONG GetPrimaryDN() const;
    CTSPCall* GetCallToDisplay() const;
    CTSPCall* GetLastBridgedCall() const;
    CTSPCall* GetBaseCall() const;
    void SetBaseCall(CTSPCall* call);
    std::u16string GetConferenceParty() const;
    // The channel's lamp timer is idle (not armed by this line); false without a timer.
    bool IsDisplayTimerIdle() const;

protected:
    void OnRingingCall(CTSPCall* call, bool keyHadCall) override;
    void OnDisplayArrived() override;
    // Arms and cancels the channel's lamp timer; false and the system error on failure. A test
    // class makes them fail.
    virtual bool ArmDisplayTimer(platform::base::WaitableTimer& timer, DWORD& error);
    virtual bool CancelDisplayTimer(platform::base::WaitableTimer& timer, DWORD& error);

    void EventLampStatus(DWORD button, DWORD mode);
    // Presses a button (-1: none, refused); the dial tone of a feature's wait, or its time-out.
    bool PressKey(LONG button);
    bool DialToneOrTimeout(CAsyncRequest* request);

    NortelLineState m_state;
    // The lamp timer this line armed (the timer-idle mark is clear while it is the channel's).
    std::weak_ptr<platform::base::WaitableTimer> m_armedTimer;
};

} // namespace tsp::provider::pbx::nortel
