#pragma once

// CLineDevice: the provider's line for one emulated digital set on one board channel. It turns
// TAPI line requests into key presses, hook changes and dialling on its channel, reads the line's
// configuration record and hands it to hsk, keeps the selected call and the ringing count, and
// declares the hooks every PBX class fills in (the class is abstract).
//
// Threads and locks: TAPI's threads run the entries, the feature checks, open and close; the
// channel thread runs the periodic work, the event handlers and the step machines. The feature
// checks run under the device mutex. Open and close hold no device mutex while they open or close
// the channel, read the configuration or send it, since the set's answers to what they send come
// back through the channel thread, which may need that mutex to deliver them.
//
// The channel-event handlers of CChannelLineSide that belong to the line events and display
// (callControlEvent, dspEvent, newDisplay, toneMonitoringMasks, cancelMonitorTone,
// cancelDigitGathering, silenceCompleted) are in LineEvents.cpp and Display.cpp; they run on the
// channel thread and take the device mutex while they read the call list.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/tapi/Tspi.h"
#include "tsp/provider/channel/ChannelLineSide.h"
#include "tsp/provider/framework/TSPLineDevice.h"
#include "tsp/provider/line/MessageWaiting.h"

namespace tsp::provider {

class CCall;
class CHardwareInstance;
class CDevConfig;
class CTSPAddress;

namespace line {
// LINEDEVCAPS constants of every line.
constexpr DWORD kAddressModes = LINEADDRESSMODE_ADDRESSID;
constexpr DWORD kBearerModes = LINEBEARERMODE_VOICE;
constexpr DWORD kMediaModes = 62; // unknown, interactive and automated voice, data modem, G3 fax
constexpr DWORD kGenerateToneModes = 8; // beep
constexpr DWORD kGenerateDigitModes = 2; // DTMF
constexpr DWORD kMonitorToneMaxNumFreq = 3;
constexpr DWORD kMonitorToneMaxNumEntries = 1;
constexpr DWORD kMonitorDigitModes = 2; // DTMF
constexpr DWORD kDevCapFlags = 0x120; // close drop, dial dial tone
constexpr DWORD kMaxNumActiveCalls = 1;
constexpr DWORD kAnswerMode = 1; // none
constexpr DWORD kRingModes = 1;
constexpr DWORD kLineStates = 0x8CE;
constexpr DWORD kLineFeatures = 8; // make call
constexpr LINEDIALPARAMS kMinDialParams{500, 30, 30, 0};
constexpr LINEDIALPARAMS kMaxDialParams{10000, 10000, 10000, 10000};
constexpr LINEDIALPARAMS kDefaultDialParams{2000, 50, 100, 3000};

// The extension id of lineGetExtensionID.
constexpr DWORD kExtensionID[4] = {0xC50CA2E0, 0x101F969A, 0x6000A095, 0xA8F65A97};
// The module's line icon (resource 110): a fixed nonzero token.
constexpr uintptr_t kIconToken = 110;

// Button modes and functions used here (TAPI PHONEBUTTONMODE / PHONEBUTTONFUNCTION).
constexpr DWORD kButtonModeKeypad = 8;
constexpr DWORD kButtonFunctionUnknown = 0;
constexpr DWORD kButtonFunctionConference = 1;
constexpr DWORD kButtonFunctionTransfer = 2;
constexpr DWORD kButtonFunctionHold = 4;
constexpr DWORD kButtonFunctionMsgWaitOn = 8;
constexpr DWORD kButtonFunctionMsgWaitOff = 9;
constexpr DWORD kButtonFunctionBridgedAppearance = 28;
constexpr DWORD kButtonFunctionCallAppearance = 30;
constexpr DWORD kButtonFunctionNone = 46;
constexpr DWORD kKeypadButtons = 12;
// CTSPButton kind bit of a key whose function the configuration assigns.
constexpr DWORD kButtonKindLineKey = 1;

// The number text of a button (the directory number of an appearance).
constexpr int kButtonNumberText = 0;

// TSDI_SetParm parameters of the configuration.
constexpr uint32_t kParmDialPause = 1;
constexpr uint32_t kParmRingsIncoming = 2;
constexpr uint32_t kParmDigitDuration = 4;
constexpr uint32_t kParmInterdigit = 5;
constexpr uint32_t kParmAntiTalkOff = 6;
constexpr uint32_t kParmDebounce = 7;
constexpr uint32_t kParmRingsAnswer = 8;
constexpr uint32_t kParmCallAnalysis = 9;
constexpr uint32_t kParmMwi = 10;
constexpr uint32_t kParmNoRingBack = 11;

// Call flags (besides the framework's).
constexpr DWORD kCallFlagMarked = 0x20000;
constexpr DWORD kCallFlagMwiInProgress = 0x40000;

// Ringing: the first ring event 2000 ms after an offering call appears, then every 6000 ms.
constexpr DWORD kFirstRingMs = 2000;
constexpr DWORD kRingIntervalMs = 6000;

// The beep cancel at close: at most 20 waits of 100 ms.
constexpr DWORD kBeepCancelPolls = 20;
constexpr DWORD kBeepCancelPollMs = 100;

// Dial texts.
constexpr size_t kMaxDialChars = 32;
constexpr std::u16string_view kDialCharacters = u"0123456789*#,W";
constexpr std::u16string_view kDtmfCharacters = u"0123456789*#ABCD,";

// Pending error tones (played back when the dial or make-call request ends).
constexpr DWORD kErrorToneNone = 0;
constexpr DWORD kErrorToneBusy = 1;
constexpr DWORD kErrorToneError = 8;
constexpr DWORD kErrorToneReorder = 9;

// The channel's last DSP event code for dial tone.
constexpr DWORD kDspEventDialTone = 13;

// Message-waiting kinds.
constexpr DWORD kMwiNone = 0;
constexpr DWORD kMwiBySetButtons = 1;
constexpr DWORD kMwiByAccessCodes = 2;

// Registry names (the provider key's and the line key's values).
constexpr std::string_view kLineSubKey = "LineDevice";
constexpr std::string_view kLineNameValue = "LineName";
constexpr std::string_view kWaveManufacturerValue = "WaveManufacturerID";
constexpr DWORD kDefaultWaveManufacturer = 93;
constexpr std::u16string_view kDefaultStation = u"100";
constexpr std::u16string_view kKeypadName = u"Keypad";
} // namespace line

// --- Device-specific requests (DevSpecific.cpp) ---
namespace devspecific {
// The commands of a lineDevSpecific block (its first little-endian word).
constexpr DWORD kMessageWaiting = 0x00080001;
constexpr DWORD kTimeslot = 0x00080002;
constexpr DWORD kDebugConfig = 0x00080100;
constexpr DWORD kDebugConfigEx = 0x00080101;
// Message waiting: the wide block (at least 216 bytes, 216 kept) and the 8-bit one (exactly 120).
constexpr size_t kMwiWideSize = 216;
constexpr size_t kMwiNarrowSize = 120;
constexpr size_t kMwiStateOffset = 4;
constexpr size_t kMwiExtensionOffset = 24;
constexpr size_t kMwiWideChars = 96;   // 95 and the terminator
constexpr size_t kMwiNarrowChars = 32; // 31 and the terminator
constexpr DWORD kMwiSet = 1;
constexpr DWORD kMwiClear = 0;
// Voice-bus time slot: operation (TSDI_ConfigTimeslot's) and slot.
constexpr size_t kTimeslotSize = 12;
constexpr size_t kTimeslotOperationOffset = 4;
constexpr size_t kTimeslotSlotOffset = 8;
// Debug switches: 96 channel words, then the system word; 396 bytes are read.
constexpr size_t kDebugSize = 396;
constexpr size_t kDebugChannelsOffset = 4;
constexpr size_t kDebugChannelCount = 96;
constexpr size_t kDebugSystemOffset = 388;
// The first steps of processDevSpecific by command.
constexpr DWORD kStepMwiStart = 10;
constexpr DWORD kStepMwi = 11;
constexpr DWORD kStepMwiDone = 12;
constexpr DWORD kStepTimeslot = 13;
constexpr DWORD kStepDebug = 14;
constexpr DWORD kStepDebugEx = 15;
// The features processDevSpecificFeature runs (no entry queues them).
constexpr DWORD kFeatureSeizeAddress = 0x80000200;
constexpr DWORD kFeatureReleaseAppearance = 0x80000201;
} // namespace devspecific

// The synchronous entries' constants (SyncEntries.cpp).
namespace callfeatures {
// What every call offers in lineGetCallStatus (gather digits, monitor digits, media and tones,
// set terminal), and the mask the answer passes through (set terminal does not survive it).
constexpr DWORD kAlways = 0x807100;
constexpr DWORD kMask = 0x0B217FEF;
} // namespace callfeatures

// The record of a device-specific request (owned by it): the copied block and the caller's
// length. A message-waiting copy is always 216 bytes with its extension wide and terminated; the
// PBX classes' processMWI reads it through CMessageWaitingParams.
class CDevSpecificParams : public CMessageWaitingParams {
public:
    std::vector<uint8_t> block;
    DWORD length = 0;

    // The little-endian word at `offset`, 0 outside the copy.
    DWORD Word(size_t offset) const;
    // Message waiting: the extension up to its terminator (the copy always holds one), and the
    // state as the block gives it (TSDI_MWI_ON / TSDI_MWI_OFF).
    std::u16string GetMwiExtension() const override;
    DWORD GetMwiState() const override { return Word(devspecific::kMwiStateOffset); }
};
// --- End of device-specific requests ---

// A configurable-button row of a PBX class.
struct ConfigurableButtonEntry {
    const char16_t* featureName = nullptr;
    DWORD reserved1 = 1;
    DWORD buttonMode = 0;
    DWORD buttonFunction = 0;
    DWORD reserved2 = 0;
    DWORD reserved3 = 1;
    const char16_t* helpText = nullptr;
};

// --- Parameter records of the call-feature requests (each owned by its request) ---

// Make call: the destination digits left to dial and the caller's call parameters.
class CMakeCallParams : public CRequestParams {
public:
    std::u16string digits;
    // Keeps exactly the caller's dwTotalSize bytes (zero-filled up to the fixed part, which is
    // read as 0 past them), so TAPI's block is never read after the entry returns.
    void SetCallParams(const LINECALLPARAMS* params);
    void ForgetCallParams() { m_storage.clear(); }
    // The kept block, or none.
    const LINECALLPARAMS* GetCallParams() const;
    LINECALLPARAMS* GetCallParams();

private:
    std::vector<uint64_t> m_storage; // 8-byte aligned
};

// Dial: the digits left to dial and the call's state when the request was queued.
class CDialParams : public CRequestParams {
public:
    std::u16string digits;
    DWORD stateWhenQueued = 0;
};

// Blind, setup and complete transfer: the consultation call (setup, complete), the Transfer
// button, the destination digits (blind).
class CTransferParams : public CRequestParams {
public:
    CTSPCall* consultCall = nullptr;
    DWORD transferButton = 0;
    std::u16string digits;
};

// Setup conference, prepare add to conference, add to conference: the conference call, the
// consultation call and the Conference button.
class CConferenceParams : public CRequestParams {
public:
    CTSPCall* confCall = nullptr;
    CTSPCall* consultCall = nullptr;
    DWORD conferenceButton = 0;
    DWORD reserved = 0;
};

class CLineDevice : public CTSPLineDevice, public CChannelLineSide {
public:
    // Links the channel back to the line. The channel's thread calls into the line while the
    // channel is open: the provider closes the channel (ForceClose) before it deletes the line.
    CLineDevice(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone);
    ~CLineDevice() override;

    // Once, after SetSwitchType; 1.
    int Init(const std::u16string& switchName, const std::u16string& phoneModel);
    // The configurable part again (run by every open): 1, or 0 when the configuration fails.
    int SetupConfigurableParameters();

    CHardwareInstance* GetChannel() const { return m_channel; }
    int GetChannelIndex() const override;
    // The DSP kind TSDI_StartSystem reported (from the channel).
    uint32_t GetDspKind() const;
    const std::u16string& GetIntegrationName() const;

    // --- Framework slots replaced here ---
    void SetSelectedCall(CTSPCall* call) override;
    LONG TSP_lineClose() override;
    LONG TSP_lineGetExtensionID(DWORD tspiVersion, LPLINEEXTENSIONID extensionID) override;
    LONG TSP_lineGetIcon(LPCWSTR deviceClass, LPHICON icon) override;
    LONG TSP_lineGetID(DWORD addressID, CTSPCall* call, DWORD select, LPVARSTRING deviceID, LPCWSTR deviceClass,
                       HANDLE targetProcess) override;
    LONG TSP_lineNegotiateExtVersion(DWORD tspiVersion, DWORD lowVersion, DWORD highVersion,
                                     LPDWORD extVersion) override;
    LONG TSP_lineOpen(HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD tspiVersion, LINEEVENT eventProc) override;
    LONG TSP_lineSelectExtVersion(DWORD extVersion) override;

    // --- Own slots 111-149 ---
    virtual LONG requestSoftkey(DWORD function);
    virtual int SetSwitchType(const std::u16string& switchName, const std::u16string& phoneModel) = 0;
    // Base: the twelve keypad buttons (ids 0-11); PBX classes call it first.
    virtual int CreateButtons();
    // Base: reads the configuration record, applies it to the buttons; 1 or 0.
    virtual int GetConfiguration();
    virtual int CreateAddresses() = 0;
    virtual void OnLineEvent(const ChannelRecord& record, uint32_t count) = 0;
    virtual void OnNewDisplay() = 0;
    virtual LONG GetButtonID_TSP(DWORD keyCode) = 0;
    virtual LONG GetButtonKeyCode(DWORD buttonID) = 0;
    virtual LONG pellamToOstrel_buttonID(DWORD buttonID);
    virtual LONG ostrelToPellam_buttonID(DWORD boardButtonID);
    virtual LONG GetButtonLampID(DWORD buttonID, DWORD lamp);
    virtual LONG GetLampID_TSP(DWORD rawLampID) = 0;
    virtual const char16_t* GetFeatureCodeDescription(DWORD index) = 0;
    virtual const char16_t* GetDefaultFeatureCode(DWORD index) = 0;
    virtual const char16_t* GetConfigurableButtonFeature(DWORD index) = 0;
    virtual const ConfigurableButtonEntry* GetConfigurableButtonEntry(DWORD index);
    virtual LONG GetAvailableAppearance(LONG addressID, LONG appearance) = 0;
    virtual void ReleaseFailedCall(CTSPCall* call) = 0;
    virtual void RefreshCallInfo(CTSPCall* call) = 0;
    // Feature checks: 0 allowed, else the first failing LINEERR code.
    virtual LONG CanCallAddToConference(CTSPCall* call);
    virtual LONG CanCallAnswer(CTSPCall* call);
    virtual LONG CanCallBlindTransfer(CTSPCall* call);
    virtual LONG CanCallCompleteTransfer(CTSPCall* call);
    virtual LONG CanCallDrop(CTSPCall* call);
    virtual LONG CanCallGenerateTone(CTSPCall* call);
    virtual LONG CanCallHold(CTSPCall* call);
    virtual LONG CanCallPrepareAddToConference(CTSPCall* call);
    virtual LONG CanCallSetupConference(CTSPCall* call);
    virtual LONG CanCallSetupTransfer(CTSPCall* call);
    virtual LONG CanCallUnhold(CTSPCall* call);
    // Moves the digits up to the first 'W' (at most 32) from `digits` into `out`.
    virtual int SplitDialString(std::u16string& out, std::u16string& digits);
    virtual int SendConfiguration(const LINEDIALPARAMS* dialParams);
    // dwTotalSize counts the bytes the caller holds: fields past it read as 0, and the
    // device-specific part is read only inside it.
    virtual int SendConfiguration(const LINECALLPARAMS* callParams);
    virtual int SendConfiguration();
    virtual void processSeizeAddress(CAsyncRequest* request) = 0;
    virtual void processReleaseAppearance(CAsyncRequest* request) = 0;
    virtual void processMWI(CAsyncRequest* request) = 0;

    // --- Call features (Features.cpp, MakeCall.cpp, Dial.cpp, AnswerDrop.cpp) ---
    // The validate-and-queue entries: each checks the request on TAPI's thread, builds its record
    // and queues it; the request id, or the LINEERR code.
    LONG TSP_lineAccept(DRV_REQUESTID id, CTSPCall* call, LPCSTR userUserInfo, DWORD size) override;
    LONG TSP_lineAnswer(DRV_REQUESTID id, CTSPCall* call, LPCSTR userUserInfo, DWORD size) override;
    LONG TSP_lineDial(DRV_REQUESTID id, CTSPCall* call, LPCWSTR destAddress, DWORD countryCode) override;
    LONG TSP_lineDrop(DRV_REQUESTID id, CTSPCall* call, LPCSTR userUserInfo, DWORD size) override;
    LONG TSP_lineHold(DRV_REQUESTID id, CTSPCall* call) override;
    LONG TSP_lineUnhold(DRV_REQUESTID id, CTSPCall* call) override;
    LONG TSP_lineBlindTransfer(DRV_REQUESTID id, CTSPCall* call, LPCWSTR destAddress, DWORD countryCode) override;
    LONG TSP_lineSetupTransfer(DRV_REQUESTID id, CTSPCall* call, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                               LPLINECALLPARAMS const callParams) override;
    LONG TSP_lineCompleteTransfer(DRV_REQUESTID id, CTSPCall* call, CTSPCall* consultCall, HTAPICALL htConfCall,
                                  LPHDRVCALL lphdConfCall, DWORD transferMode) override;
    LONG TSP_lineSetupConference(DRV_REQUESTID id, CTSPCall* call, HTAPICALL htConfCall, LPHDRVCALL lphdConfCall,
                                 HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall, DWORD numParties,
                                 LPLINECALLPARAMS const callParams) override;
    LONG TSP_linePrepareAddToConference(DRV_REQUESTID id, CTSPCall* confCall, HTAPICALL htConsultCall,
                                        LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const callParams) override;
    LONG TSP_lineAddToConference(DRV_REQUESTID id, CTSPCall* confCall, CTSPCall* consultCall) override;
    LONG TSP_lineMakeCall(DRV_REQUESTID id, HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR destAddress,
                          DWORD countryCode, LPLINECALLPARAMS const callParams) override;
    LONG TSP_lineSetCallParams(DRV_REQUESTID id, CTSPCall* call, DWORD bearerMode, DWORD minRate, DWORD maxRate,
                               LPLINEDIALPARAMS const dialParams) override;

    // The step machines of the generic features; the framework's request dispatch runs them on
    // the channel thread under the device mutex, one step per pass.
    void processAccept(CAsyncRequest* request) override;
    void processAnswer(CAsyncRequest* request) override;
    void processDial(CAsyncRequest* request) override;
    void processDrop(CAsyncRequest* request) override;
    void processMakeCall(CAsyncRequest* request) override;
    void processSetCallParams(CAsyncRequest* request) override;

    // The feature workers of the PBX classes. The line's own complete the request at once with
    // LINEERR_OPERATIONUNAVAIL; a PBX class overrides those its set supports.
    void processHold(CAsyncRequest* request) override;
    void processUnhold(CAsyncRequest* request) override;
    void processBlindTransfer(CAsyncRequest* request) override;
    void processSetupTransfer(CAsyncRequest* request) override;
    void processCompleteTransfer(CAsyncRequest* request) override;
    void processSetupConference(CAsyncRequest* request) override;
    void processPrepareAddToConference(CAsyncRequest* request) override;
    void processAddToConference(CAsyncRequest* request) override;

    // The call-parameter check of an entry on the caller's block: `copy` gets exactly
    // dwTotalSize bytes of it, then CheckCallParams runs on the copy. 0, or the LINEERR code. The
    // only variable part the line reads, the device-specific one, is read by SendConfiguration
    // only when its offset and size lie inside the copy (64-bit arithmetic).
    LONG CopyAndCheckCallParams(const LINECALLPARAMS* params, CMakeCallParams& copy) const;

protected:
    // One pass of a sub-machine (processSeizeAddress ...) inside the worker's step `outerStep`:
    // the saved inner step (spare word 0) is run; its end, 1 or 2, is answered and left as the
    // request's step; while it works its step is saved and the outer step restored (0 answered).
    DWORD RunSubMachine(CAsyncRequest* request, void (CLineDevice::*hook)(CAsyncRequest*), DWORD outerStep);
    // The consultation call of a setup transfer or conference (no address, no button), added,
    // returned to TAPI, with the kept call parameters' dial parameters, media and bearer mode,
    // request-pending on. Under the device mutex.
    CCall* NewConsultationCall(HTAPICALL htCall, LPHDRVCALL lphdCall, const CMakeCallParams& params, DWORD origin);
    // The line's own answer to a feature request no PBX worker took: LINEERR_OPERATIONUNAVAIL,
    // the request-pending marks of its calls cleared, the calls its entry made idled.
    void CompleteFeatureUnavailable(CAsyncRequest* request);
    // The tone the line heard while a dial ran is played on the call when the request ends, then
    // forgotten; `worker` names the request in the trace of an unexpected tone.
    void PlayPendingErrorTone(CCall* call, std::string_view worker);
    // Set once a make call's dial went out (channel thread).
    bool m_dialingStarted = false;

public:
    // --- End of call features ---

    // The check of a call-parameter block that a call is made with (make call, setup transfer and
    // conference, prepare add to conference): empty fields take their defaults, modes and
    // addresses the line does not have give their LINEERR code, the dial parameters are clamped.
    LONG CheckCallParams(LINECALLPARAMS& params) const;

    // The checks of the dial, generate-digits and accept entries.
    LONG CanCallDial(CTSPCall* call);
    LONG CanCallGenerateDigits(CTSPCall* call);
    LONG CanCallAccept(CTSPCall* call);

    // --- Requests on the set (channel = the line's channel) ---
    int requestOnHook();
    int requestOffHook();
    int requestBtnPress(DWORD button);
    int requestDialString(const std::u16string& digits, DWORD ignored = 0);
    int requestDTMFString(const std::u16string& digits, const LINEDIALPARAMS* dialParams);
    bool IsDialComplete() const;

    // --- Device-specific requests, device configuration, synchronous entries ---
    // (DevSpecific.cpp, DevConfig.cpp, SyncEntries.cpp)
    LONG TSP_lineDevSpecific(DRV_REQUESTID id, DWORD addressID, CTSPCall* call, LPVOID params, DWORD size) override;
    void processDevSpecific(CAsyncRequest* request) override;
    LONG TSP_lineDevSpecificFeature(DRV_REQUESTID id, DWORD feature, LPVOID params, DWORD size) override;
    void processDevSpecificFeature(CAsyncRequest* request) override;
    LONG TSP_lineGetDevConfig(LPVARSTRING config, LPCWSTR deviceClass) override;
    LONG TSP_lineSetDevConfig(LPVOID const config, DWORD size, LPCWSTR deviceClass) override;
    LONG TSP_lineGenerateDigits(CTSPCall* call, DWORD endToEndID, DWORD digitMode, LPCWSTR digits,
                                DWORD duration) override;
    LONG TSP_lineGenerateTone(CTSPCall* call, DWORD endToEndID, DWORD toneMode, DWORD duration, DWORD numTones,
                              LPLINEGENERATETONE const tones) override;
    LONG TSP_lineGatherDigits(CTSPCall* call, DWORD endToEndID, DWORD digitModes, LPWSTR digits, DWORD numDigits,
                              LPCWSTR terminationDigits, DWORD firstDigitTimeout, DWORD interDigitTimeout) override;
    LONG TSP_lineMonitorDigits(CTSPCall* call, DWORD digitModes) override;
    LONG TSP_lineMonitorMedia(CTSPCall* call, DWORD mediaModes) override;
    LONG TSP_lineMonitorTones(CTSPCall* call, DWORD toneListID, LPLINEMONITORTONE const toneList,
                              DWORD numEntries) override;
    LONG TSP_lineGetCallStatus(CTSPCall* call, LPLINECALLSTATUS status) override;
    // The call features lineGetCallStatus reports for the call in its state (before the mask).
    DWORD GetCallFeatures(CTSPCall* call);
    // --- End of device-specific requests, device configuration, synchronous entries ---

    // --- Utilities ---
    LONG FindButtonByFunction(DWORD function) const;
    LONG GetButtonAddressID(DWORD button) const;
    LONG GetCallAppearance(LONG addressID, LONG appearance) const;
    CTSPCall* FindCallOnButton(int button, CTSPCall* after) const;
    bool IsPhoneOnHook() const;
    bool HasCallLocked(const CTSPCall* call) const;
    void ShowCalls() const;
    int CheckForInvalidConsCall(std::u16string_view text) const;
    void CheckConferences();
    void ReleaseConferenceCall(CTSPCall* conference);
    static std::u16string FilterDialString(std::u16string_view digits);
    static std::u16string FilterDTMFString(std::u16string_view digits);
    void CallProgDetectEnable(DWORD frequencyMask, DWORD toneMask);
    std::u16string GetStation() const;
    std::u16string GetPhoneModel() const;
    const std::u16string& GetSwitchName() const { return m_switchName; }
    // A class that learns the switch from the channel later (on the channel thread) renames it.
    void SetSwitchName(std::u16string name) { m_switchName = std::move(name); }
    bool IsDialToneDetected() const { return m_lastDspEvent.load() == line::kDspEventDialTone; }
    std::u16string GetFeatureString(size_t index) const;
    // Diagnostic traces of key presses ("KEYPRESS %s,%x"): a button id or -1, a soft key.
    void DiagTraceKeypress(LONG button) const;
    void DiagTraceSoftkey(std::u16string_view name, DWORD position) const;
    // Diagnostic trace of a display text a PBX class parses ("DISPLAY_PARSED [%s]").
    void DiagTraceDisplayParsed(std::u16string_view text) const;

    // --- State read and set by the call and event layer ---
    DWORD GetLastDspEvent() const { return m_lastDspEvent.load(); }
    void SetLastDspEvent(DWORD code) { m_lastDspEvent.store(code); }
    DWORD GetPendingErrorTone() const { return m_pendingErrorTone.load(); }
    void SetPendingErrorTone(DWORD tone) { m_pendingErrorTone.store(tone); }
    DWORD GetMessageWaitingKind() const { return m_mwiKind.load(); }
    DWORD GetMaxIntExtLen() const { return m_maxIntExtLen; }
    DWORD GetRingBackTime() const { return m_ringBackTime; }
    bool IsClosing() const { return m_closing.load(); }
    bool IsConfigured() const { return m_configured; }
    // The configuration record of the open line (none before the first GetConfiguration).
    CDevConfig* GetConfig() const { return m_config.get(); }
    std::vector<std::u16string>& FeatureStrings() { return m_featureStrings; }
    DWORD GetRingCount() const { return m_ringCount; }

    // --- Line events and display (LineEvents.cpp, Display.cpp) ---
    // The selected call as the provider's call (none when there is none).
    CCall* GetSelectedCCall() const;
    void OnDialComplete(bool ok);
    void OnMWIComplete(bool ok);
    // The set's display text: the line's virtual phone takes it, then the PBX class's parser.
    void ProcessDisplayBuffer(const std::u16string& text);
    // The display text the channel last read (emptied when the set clears its display).
    std::u16string GetKeptDisplay() const;
    void SetKeptDisplay(std::u16string text);
    // The hook state the board last reported (TSDI_ONHOOK / TSDI_OFFHOOK).
    DWORD GetBoardHookState() const { return m_boardHookState.load(); }
    // Diagnostic trace of a lamp change ("LAMP %s,%x,%s"): a button id or -1, a TAPI lamp mode.
    void DiagTraceLamp(LONG lampID, DWORD mode) const;

    // --- CChannelLineSide ---
    void periodicWork() override;
    // Open with requests, calls or a ringing count running (channel thread).
    bool periodicWorkDue() override;
    bool isOpen() override;
    bool isOpening() override { return m_opening.load(); }
    bool isInService() override;
    bool selectedCallInMwi() override;
    void onLineEvent(const ChannelRecord& record, uint32_t count) override;
    void callProgDetectEnable(uint32_t frequencyMask, uint32_t toneMask) override;
    // LineEvents.cpp and Display.cpp.
    int callControlEvent(const ChannelRecord& record, uint32_t count) override;
    void dspEvent(const ChannelRecord& record, uint32_t count) override;
    void newDisplay() override;
    std::pair<uint32_t, uint32_t> toneMonitoringMasks() override;
    void cancelMonitorTone(uint32_t callId) override;
    void cancelDigitGathering(uint32_t callId) override;
    bool silenceCompleted(uint32_t callId) override;

protected:
    void requestQueued() override;
    void callAdded() override;
    // The ringing count of the periodic work (channel thread).
    void UpdateRinging();
    // The rings for a no-answer time-out in seconds (0: the record's).
    DWORD RingsForNoAnswerTimeout(DWORD seconds) const;
    // The device classes tapi/line, wave/in, wave/out.
    void AddDeviceClasses();
    // One TSDI_SetParm with the value's address; logs a failure.
    bool SetParm(uint32_t parameter, uint32_t value);

    CHardwareInstance* const m_channel;
    DWORD m_ringBackTime = 4000; // ms, until the record gives its own
    std::u16string m_phoneModel;
    std::u16string m_switchName;
    // Ringing state (channel thread only; whether a count runs is also read by periodicWorkDue).
    DWORD m_ringCount = 0;
    DWORD m_lastRingTick = 0;
    std::atomic<bool> m_ringingActive{false};
    DWORD m_ringIntervalMs = line::kFirstRingMs;
    std::vector<std::u16string> m_featureStrings;
    DWORD m_maxIntExtLen = 6;
    std::atomic<DWORD> m_lastDspEvent{0};
    std::atomic<DWORD> m_pendingErrorTone{line::kErrorToneNone};
    std::atomic<DWORD> m_mwiKind{line::kMwiNone};
    [[maybe_unused]] LONG m_unused1 = -1;
    [[maybe_unused]] LONG m_unused2 = -1;
    std::atomic<bool> m_closing{false};
    // From the start of TSP_lineOpen until it returns: the channel keeps the line's events meanwhile.
    std::atomic<bool> m_opening{false};
    std::unique_ptr<CDevConfig> m_config;
    bool m_configured = false;
    mutable std::mutex m_displayLock;
    std::u16string m_keptDisplay;
    std::atomic<DWORD> m_boardHookState{1};
};

} // namespace tsp::provider
