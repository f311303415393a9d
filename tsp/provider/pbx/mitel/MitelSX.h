#pragma once

// CMitelSX: the line of a Mitel SX station emulated as a Superset 430. Its line appearances make
// the calls from their lamps as the Nortel-style sets' do (NortelShared.h, with this set's rules),
// its six soft keys change meaning from call state to call state, so the line keeps where each
// soft-key function it uses now shows and presses soft keys by function, and its four-row display
// names the caller of the call the set looks at, read by the display rules only.
//
// Threads: board events come through the channel's sync queue and run on the channel thread under
// the device mutex, as do the step machines. The soft-key positions are written there (and cleared
// when the buttons are made); TAPI's threads read them in the feature checks, which take the same
// mutex first: the device mutex is what guards them. Each stays an atomic word all the same, as a
// word another thread may read.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "tsp/provider/pbx/frame/NortelShared.h"
#include "tsp/provider/pbx/frame/PbxLineDevice.h"
#include "tsp/provider/pbx/mitel/MitelTables.h"

namespace tsp::provider::pbx::mitel {

class CMitelSX : public CPbxLineDevice, protected NortelFamilyHooks {
public:
    // The line-mark word.
    static constexpr DWORD kMarkCallStatusSeen = 0x1;
    static constexpr DWORD kMarkDisplayParsed = 0x2;
    static constexpr DWORD kMarkDisplayKeyPressed = 0x4;

    CMitelSX(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone);
    ~CMitelSX() override;

    // The provider's factory of "MitelSX" channels.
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
    LONG GetAvailableAppearance(LONG addressID, LONG appearance) override;
    void InvalidateCall(CTSPCall* call) override;
    void ReleaseFailedCall(CTSPCall* call) override;
    void RefreshCallInfo(CTSPCall* call) override;
    void processSeizeAddress(CAsyncRequest* request) override;
    void processReleaseAppearance(CAsyncRequest* request) override;
    // The feature workers (MitelFeatures.cpp); message waiting is the frame's machine with its
    // off-hook, on-hook recovery.
    void processHold(CAsyncRequest* request) override;
    void processUnhold(CAsyncRequest* request) override;
    void processSetupTransfer(CAsyncRequest* request) override;
    void processCompleteTransfer(CAsyncRequest* request) override;
    void processBlindTransfer(CAsyncRequest* request) override;
    void processSetupConference(CAsyncRequest* request) override;
    void processPrepareAddToConference(CAsyncRequest* request) override;
    void processAddToConference(CAsyncRequest* request) override;
    // The feature checks: the soft key that carries the feature now is re-tagged as the line's
    // Transfer or Conference key first. Called without the device mutex: the retries' sleeps let
    // the channel thread deliver the soft-key events the next attempt reads.
    LONG CanCallSetupTransfer(CTSPCall* call) override;
    LONG CanCallCompleteTransfer(CTSPCall* call) override;
    LONG CanCallSetupConference(CTSPCall* call) override;
    LONG CanCallPrepareAddToConference(CTSPCall* call) override;
    LONG CanCallAddToConference(CTSPCall* call) override;
    LONG CanCallBlindTransfer(CTSPCall* call) override;

    // Presses the soft key that carries `function` now: 1 pressed, 0 not shown or refused.
    LONG requestSoftkey(DWORD function) override;
    // A soft key of `function` now shows at `position` (-1: it went away).
    void SoftkeyChanged(DWORD function, int32_t position);
    // Where a soft-key function shows now (-1: not shown, or not one the line keeps).
    int32_t SoftkeyPosition(DWORD function) const;

    // Parses the call's display by the rules; true when a party was found.
    bool ParseDisplay(CTSPCall* call) override;

    // The connected party's digits of a display text: leading blanks skipped, then the run of
    // digits.
    static std::u16string DisplayDigits(std::u16string_view text);
    // The digits the set shows now: a fresh read of the channel's display (cut into the set's rows
    // as display handling does), the virtual phone's text when the channel refuses.
    std::u16string CurrentDisplayDigits();

    // State, for the tests and the traces.
    DWORD GetLineMarks() const;
    LONG GetPrimaryDN() const;
    CTSPCall* GetCallToDisplay() const;
    CTSPCall* GetLastBridgedCall() const;
    CTSPCall* GetBaseCall() const;
    void SetBaseCall(CTSPCall* call);
    std::u16string GetTransferParty() const;
    void SetTransferParty(std::u16string party);

protected:
    void EventLampStatus(DWORD button, DWORD mode);
    // Gives the button at the soft key of `softkey` the feature `function`, the button that had it
    // none; the button that now has it (-1: the soft key is not shown).
    LONG RetagSoftkey(DWORD softkey, DWORD function, const char* discardedTrace, const char* foundTrace);
    bool PressKey(LONG button);
    // A check that waits for TRANS/CONF: `check` (under the device mutex, after TRANS/CONF is
    // re-tagged as `function`) tried up to three times, 500 ms apart without the mutex, while it
    // refuses only because the soft key has not shown yet on the selected connected call.
    LONG RetryForTransConf(CTSPCall* call, DWORD function, const char* discardedTrace, const char* foundTrace,
                           const char* checkName, const std::function<LONG()>& check);
    bool SoftkeyShown(DWORD function) const { return SoftkeyPosition(function) >= 0; }

    NortelLineState m_state;
    // The digits the display showed when a transfer or conference was set up.
    std::u16string m_transferParty;

private:
    struct SoftkeyEntry {
        DWORD function = 0;
        std::atomic<int32_t> position{-1};
    };
    SoftkeyEntry* FindSoftkey(DWORD function);
    const SoftkeyEntry* FindSoftkey(DWORD function) const;
    void BailDecision();

    std::array<SoftkeyEntry, kTrackedSoftkeyCount> m_softkeys;
};

} // namespace tsp::provider::pbx::mitel
