#pragma once

// CATT7400: the line device of Lucent 7400-series digital sets ("Lucen74" 7434D, "Lucen84" 8434).
// Each call-appearance key has a status lamp (lamp 0) and an in-use lamp (lamp 1); the lamp
// handler turns their changes into calls, call states and the selected call. The display names
// the appearance it belongs to and the call's parties (LucentDisplay.h). Hold, transfer,
// conference and message waiting are step machines on the set's keys (LucentFeatures.cpp).
//
// Threads: the channel thread runs the event handlers and the step machines under the device
// mutex; TAPI's threads run the checks. The class takes no lock of its own: its members are read
// and written under the device mutex.

#include <memory>
#include <string>

#include "tsp/provider/pbx/frame/PbxLineDevice.h"
#include "tsp/provider/pbx/lucent/LucentTables.h"

namespace tsp::provider {
class CAsyncRequest;
}

namespace tsp::provider::pbx::lucent {

// The call's display named a hunt group: its calling party is external from then on.
constexpr DWORD kCallFlagHuntGroup = 0x01000000;

class CATT7400 : public CPbxLineDevice {
public:
    CATT7400(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone);
    ~CATT7400() override;

    static std::unique_ptr<CLineDevice> Create(CHardwareInstance* channel, std::u16string name,
                                               std::unique_ptr<VPhone> phone);

    void InvalidateCall(CTSPCall* call) override;
    int CreateAddresses() override;
    void OnLineEvent(const ChannelRecord& record, uint32_t count) override;
    void OnNewDisplay() override;
    LONG GetAvailableAppearance(LONG addressID, LONG appearance) override;
    void ReleaseFailedCall(CTSPCall* call) override;
    void RefreshCallInfo(CTSPCall* call) override;
    LONG CanCallBlindTransfer(CTSPCall* call) override;
    LONG CanCallSetupConference(CTSPCall* call) override;
    LONG CanCallSetupTransfer(CTSPCall* call) override;
    void processSeizeAddress(CAsyncRequest* request) override;
    void processReleaseAppearance(CAsyncRequest* request) override;

    // The feature workers (LucentFeatures.cpp).
    void processSetupTransfer(CAsyncRequest* request) override;
    void processBlindTransfer(CAsyncRequest* request) override;
    void processCompleteTransfer(CAsyncRequest* request) override;
    void processSetupConference(CAsyncRequest* request) override;
    void processPrepareAddToConference(CAsyncRequest* request) override;
    void processAddToConference(CAsyncRequest* request) override;
    void processHold(CAsyncRequest* request) override;
    void processUnhold(CAsyncRequest* request) override;

    // The lamp handler: `button`'s `lamp` (0 status, 1 in-use) changed to `mode`, which the
    // virtual phone already holds.
    void EventLampStatus(DWORD button, DWORD lamp, DWORD mode);
    // Parses the display text kept with the call (the rule engine's, else the set's grammar).
    void ParseDisplay(CTSPCall* call);

    // The appearance watch of the feature workers, tied to the request that started it: it
    // watches only while that request is queued and unfinished.
    void StartWatch(CAsyncRequest* request);
    void StopWatch();
    bool IsWatching() const;
    // The appearance the PBX lit for a consultation call while watching, else -1.
    LONG GetFoundAppearance() const;
    LONG GetHeldAppearance() const { return m_heldAppearance; }
    LONG GetInUseAppearance() const { return m_inUseAppearance; }

private:
    bool isAppearanceKey(DWORD button) const;
    // A new call of the set on the button, added and announced; none when it cannot be made.
    CTSPCall* newCall(DWORD button);
    void failSeize(CAsyncRequest* request, const char* what, LONG code);
    // The feature workers' helpers.
    DWORD statusLampOf(const CTSPCall* call) const;
    // Presses the button's key; false (the request's result set) when it cannot be pressed.
    bool press(CAsyncRequest* request, LONG button);
    // The consultation call takes the found appearance and its address.
    void takeFoundAppearance(CTSPCall* call, LONG found);
    void endWatchingPass(bool ended);
    // A call whose states were held back while the request ran: the mark cleared, its state
    // posted again (the request's own call: only when idle, the pump posts another state).
    void repostState(CTSPCall* call, bool requestsCall);

    // The appearance watch.
    bool m_watching = false;
    bool m_found = false;
    LONG m_foundButton = -1;
    CAsyncRequest* m_watchRequest = nullptr;
    DRV_REQUESTID m_watchRequestID = 0;
    // The appearance whose status lamp last went steady while its in-use lamp was not.
    LONG m_heldAppearance = -1;
    // The appearance whose in-use lamp last went steady.
    LONG m_inUseAppearance = -1;
};

} // namespace tsp::provider::pbx::lucent
