#pragma once

// COptiset: the line of a Siemens Optiset set on a Hicom PBX. Its twelve Line/Feature keys are
// what the line's configuration makes them: appearances, whose lamps make the calls (flash rings,
// steady connects, wink holds, off ends), and the Hold, Transfer, Conference and Connect keys.
// During a consultation the PBX parks the held call on the Connect key, whose lamp flashes while a
// call waits there: the line follows it by moving its calls between keys (SwapCalls,
// PutCallsOnButton), remembering the key the held call came from (the saved key). The display
// names the caller in the set's own grammar (OptisetDisplay.h).
//
// Threads: board events and the step machines run on the channel thread under the device mutex;
// the feature checks run on TAPI's threads under it too.

#include <memory>
#include <string>

#include "tsp/provider/pbx/frame/NortelShared.h"
#include "tsp/provider/pbx/frame/PbxLineDevice.h"
#include "tsp/provider/pbx/optiset/OptisetTables.h"

namespace tsp::provider::pbx::optiset {

class COptiset : public CPbxLineDevice, protected NortelFamilyHooks {
public:
    // The line-mark word.
    static constexpr DWORD kMarkIgnoreNextWink = 0x1;
    static constexpr DWORD kMarkDisplayParsed = 0x2;

    COptiset(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone);
    ~COptiset() override;

    // The provider's factory of "Optiset" channels.
    static std::unique_ptr<CLineDevice> Create(CHardwareInstance* channel, std::u16string name,
                                               std::unique_ptr<VPhone> phone);

    int CreateButtons() override;
    int GetConfiguration() override;
    int CreateAddresses() override;
    void OnLineEvent(const ChannelRecord& record, uint32_t count) override;
    void OnNewDisplay() override;
    LONG GetButtonID_TSP(DWORD keyCode) override;
    LONG GetLampID_TSP(DWORD rawLampID) override;
    LONG ostrelToPellam_buttonID(DWORD boardButtonID) override;
    // The frame's table lookups, traced.
    const char16_t* GetFeatureCodeDescription(DWORD index) override;
    const char16_t* GetDefaultFeatureCode(DWORD index) override;
    const char16_t* GetConfigurableButtonFeature(DWORD index) override;
    // The appearance argument is not used; address -1: the addresses 0, 1, ... in turn.
    LONG GetAvailableAppearance(LONG addressID, LONG appearance) override;
    void InvalidateCall(CTSPCall* call) override;
    void ReleaseFailedCall(CTSPCall* call) override;
    void RefreshCallInfo(CTSPCall* call) override;

    // The feature checks and workers (OptisetFeatures.cpp); message waiting is the frame's
    // machine with its off-hook, on-hook recovery.
    LONG CanCallDrop(CTSPCall* call) override;
    LONG CanCallHold(CTSPCall* call) override;
    LONG CanCallSetupTransfer(CTSPCall* call) override;
    LONG CanCallBlindTransfer(CTSPCall* call) override;
    LONG CanCallSetupConference(CTSPCall* call) override;
    LONG CanCallPrepareAddToConference(CTSPCall* call) override;
    void processSeizeAddress(CAsyncRequest* request) override;
    void processReleaseAppearance(CAsyncRequest* request) override;
    void processHold(CAsyncRequest* request) override;
    void processUnhold(CAsyncRequest* request) override;
    void processSetupTransfer(CAsyncRequest* request) override;
    void processCompleteTransfer(CAsyncRequest* request) override;
    void processBlindTransfer(CAsyncRequest* request) override;
    void processSetupConference(CAsyncRequest* request) override;
    void processPrepareAddToConference(CAsyncRequest* request) override;
    void processAddToConference(CAsyncRequest* request) override;

    // Parses the call's display by the set's grammar; true when it named a call.
    bool ParseDisplay(CTSPCall* call) override;

    // The first appearance of the address whose lamp is off, -1 when none.
    LONG FindAvailAppearance(LONG addressID);
    // The Connect key's lamp has its flash bit; on a line without a Connect key: the request's
    // step has timed out.
    bool IsConnectFlashing(CAsyncRequest* request);

    // State, for the tests and the traces.
    DWORD GetLineMarks() const;
    LONG GetSavedKey() const;
    void SetSavedKey(LONG key);
    CTSPCall* GetLastBridgedCall() const;

protected:
    void EventLampStatus(DWORD button, DWORD mode);
    void ConnectLamp(DWORD button, DWORD mode);
    void AppearanceWink(DWORD button);
    void AppearanceFlash(DWORD button, DWORD prev);
    // A new call on `button` (its address), added and announced, traced with `trace` first.
    CCall* NewCallOn(DWORD button, LONG address);
    bool PressKey(LONG button);
    bool PressFunction(DWORD function) { return PressKey(FindButtonByFunction(function)); }
    // Dial tone, or its wait ran out: the traces of the consultation machines.
    bool DialToneOrTimeout(CAsyncRequest* request);
    // The return to the held call: the Connect key (step 1), refused 0x80000048 (step 2).
    void ReturnToHeld(CAsyncRequest* request);
    // A call on the address in state 0x1000 or 0x2000.
    bool ConsultationPending(LONG addressID) const;
    // The release's idling of the call, a conference dissolved first.
    void IdleReleasedCall(CTSPCall* call);

    NortelLineState m_state;
    // The appearance key whose calls a consultation moved to the Connect key (-1: none yet).
    LONG m_savedKey = -1;
};

} // namespace tsp::provider::pbx::optiset
