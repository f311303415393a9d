#pragma once

// CRLM8000: the line device of ROLM 8000 and 9751 systems with the RolmPhone 400 set (integration
// "RLM8000"). Three switch variants, learnt from the switch name or from the channel's
// information, choose the display-rule file; the set's line keys are appearances handled as on
// the NEC sets (BridgedAppearances); a consultation hold shows on the call-waiting lamp (or the
// Connect key) and is taken back with Connect; calls are released by a hook flash.
//
// The calls the class remembers are kept as call ids and looked up through the live-call
// registry; the consultation button is a button id (-1: none).
//
// Threads: the lamp, voice-state, channel-information and display handlers and the workers run
// on the channel thread under the device mutex; the checks run on TAPI's threads under it too.

#include <memory>
#include <string>
#include <string_view>

#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/pbx/frame/BridgedAppearances.h"
#include "tsp/provider/pbx/frame/PbxLineDevice.h"

namespace tsp::provider::pbx::rolm {

// The class's tables (RolmTables.cpp).
extern const PbxClassInfo kRolmClassInfo;
extern const PhoneButtonInfo kRolm400Layout[];
extern const PhoneInfo kRolmPhones[];

// The switch variants.
enum RolmVariant : int {
    kVariant8000 = 0,
    kVariant9005 = 1,
    kVariant9006 = 2,
};
constexpr int kVariantCount = 3;
// The variant's switch name, and its rule file under the install root.
const char16_t* VariantName(int variant);
const char* VariantRuleFile(int variant);
// The rule file of a variant: the install root (QLPCPATH, else /opt/qlpc) joined with the
// variant's tail.
std::string RuleFilePath(int variant);

// Functions of the ROLM keys beyond the common ones.
constexpr DWORD kFunctionConnect = 7;
constexpr DWORD kFunctionFlash = 23;
constexpr DWORD kFunctionMessageIndicator = 38;
constexpr DWORD kFunctionCallWaiting = 0x80000000;
// Every address gets this many conference parties once the channel tells the switch.
constexpr DWORD kRolmConferenceParties = 8;
// The longest switch name the channel keeps.
constexpr size_t kMaxSwitchName = 50;

// What the class's own grammar reads from a display of two 30-character rows.
struct RolmDisplayParse {
    bool parsed = false;   // false: empty or blank text, or the 9006 "incorrectly picked up" screen
    DWORD origin = 0;      // internal (2) or external (4)
    DWORD reason = 0;
    std::u16string callingParty;
    std::u16string redirectingParty;
    bool primaryDnDropped = false;
    std::u16string row1, row2;
};

// The own grammar over a display text for a line of the variant whose station is `station`.
RolmDisplayParse ParseRolmDisplay(std::u16string_view text, int variant, std::u16string_view station, int channel = -1);
// The party in word `word` (from 1) of a row: digits, '#' and '*' taken, "()-" skipped, at least
// `least` and at most `most` characters, joined with the next word when `join`. A word starting
// with '0' or holding a letter is a trunk: `trunk` is set and nothing is given.
std::u16string GetParty(std::u16string_view row, size_t word, size_t least, size_t most, bool join, bool& trunk,
                        int channel = -1);
// The 9006 screens of a call picked up by mistake: row 1's word 2 "ACTIVE" or "POSSIBLE".
bool IsIncorrectPickUp(std::u16string_view text);

class CRLM8000 : public CPbxLineDevice {
public:
    CRLM8000(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone);
    ~CRLM8000() override;

    static std::unique_ptr<CLineDevice> Create(CHardwareInstance* channel, std::u16string name,
                                               std::unique_ptr<VPhone> phone);

    int SetSwitchType(const std::u16string& switchName, const std::u16string& phoneModel) override;
    int CreateButtons() override;
    int GetConfiguration() override;
    int CreateAddresses() override;
    LONG ostrelToPellam_buttonID(DWORD boardButtonID) override;
    LONG GetAvailableAppearance(LONG addressID, LONG appearance) override;
    void InvalidateCall(CTSPCall* call) override;
    void RefreshCallInfo(CTSPCall* call) override;
    void OnLineEvent(const ChannelRecord& record, uint32_t count) override;
    void OnNewDisplay() override;
    const char16_t* GetFeatureCodeDescription(DWORD index) override;
    const char16_t* GetDefaultFeatureCode(DWORD index) override;
    const char16_t* GetConfigurableButtonFeature(DWORD index) override;
    // The call's key lamp steady: the key is pressed (the set releases the call it talks on).
    void ReleaseFailedCall(CTSPCall* call) override;

    // The feature checks and sub-machines (RolmFeatures.cpp).
    LONG CanCallDrop(CTSPCall* call) override;
    LONG CanCallSetupTransfer(CTSPCall* call) override;
    LONG CanCallBlindTransfer(CTSPCall* call) override;
    LONG CanCallSetupConference(CTSPCall* call) override;
    LONG CanCallPrepareAddToConference(CTSPCall* call) override;
    LONG CanCallHold(CTSPCall* call) override;
    void processSeizeAddress(CAsyncRequest* request) override;
    void processReleaseAppearance(CAsyncRequest* request) override;
    void processHold(CAsyncRequest* request) override;
    void processUnhold(CAsyncRequest* request) override;
    void processBlindTransfer(CAsyncRequest* request) override;
    // The transfer and conference workers (RolmWorkers.cpp).
    void processSetupTransfer(CAsyncRequest* request) override;
    void processSetupConference(CAsyncRequest* request) override;
    void processPrepareAddToConference(CAsyncRequest* request) override;
    void processAddToConference(CAsyncRequest* request) override;
    void processCompleteTransfer(CAsyncRequest* request) override;

    // The consultation-hold lamp: the call-waiting lamp, else the Connect key (unknown: neither).
    DWORD ConsultLampMode() const;
    // The lamp shows a consultation hold: flash on the 9006, wink on the others; a layout without
    // either key passes when the step times out.
    bool ConsultationHoldShown(const CAsyncRequest* request) const;
    // The lamp went off (or, without either key, the step timed out).
    bool ConsultationHoldGone(const CAsyncRequest* request) const;
    // Taking a consultation hold back: at `pressStep` Connect is pressed, at `waitStep` the lamp
    // going off selects the held call, connected. False when the step is neither; a failure sets
    // the result.
    bool UnholdConsultationStep(CAsyncRequest* request, CTSPCall* held, DWORD pressStep, DWORD waitStep);

    // The switch variant (0 until the switch name or the channel tells it).
    int GetVariant() const { return m_variant; }
    // Message waiting of the line's kind (1 or 2, as CLineDevice sends the codes) is refused on
    // the variant that does not know it: kind 1 on the 9006, kind 2 on the others.
    LONG MessageWaitingRefusal(DWORD kind) const;
    // The channel's information: switch type 1-3 sets the variant, the names and the conference
    // size; any type reads the variant's rule file when the engine holds none.
    void OnChannelInfo(uint32_t set, uint32_t integration, uint32_t switchType);

    // Parses the display text the call keeps into its caller information (RolmDisplay.cpp).
    void ParseDisplay(CTSPCall* call);
    bool IsDisplayParsed() const { return m_displayParsed; }

    // The lamp handler (button, new mode; the virtual phone holds both modes already).
    void EventLampStatus(int button, DWORD mode);
    void EventVoiceState();

    CTSPCall* GetLastBridgedCall() const { return m_appearances.LastBridgedCall(); }
    BridgedAppearances& Appearances() { return m_appearances; }
    int GetConsultationButton() const { return m_consultButton; }
    void SetConsultationButton(int button) { m_consultButton = button; }
    bool IsCallWaitingWinkMarked() const { return m_cwWinkMark; }
    void SetCallWaitingWinkMark(bool on) { m_cwWinkMark = on; }
    // The Connect key and the call-waiting lamp's button (-1: the layout has none).
    int ConnectButton() const;
    int CallWaitingButton() const;

protected:
    LONG CheckMessageWaiting(CAsyncRequest* request) override;

private:
    DWORD buttonLamp(int button) const;
    bool LineInService() const;
    // Dial tone on the consultation, or the step's time passed: the worker goes on to `next`.
    bool DialToneOrTimeOut(CAsyncRequest* request, DWORD next, DWORD timeoutMs);
    // Presses the key; a missing key or a refused press sets the request's failure.
    bool PressOrFail(CAsyncRequest* request, LONG button);
    // The consultation hold parks the held call's calls on the Connect key; its key becomes the
    // consultation button.
    void ParkHeldCall(CTSPCall* call);
    // The Connect key's calls go back to the consultation button; the held call is up again
    // and selected.
    void UnparkHeldCall(CTSPCall* call);
    // The call-waiting lamp or the Connect key changed.
    void consultLamp(DWORD mode);
    // A released call goes idle with the members of a conference it heads.
    void releaseDone(CTSPCall* call);

    BridgedAppearances m_appearances{*this};
    int m_variant = kVariant8000;
    bool m_cwWinkMark = false;
    bool m_displayParsed = false;
    int m_consultButton = -1;
    DWORD m_releaseHeldCallID = 0;
};

} // namespace tsp::provider::pbx::rolm
