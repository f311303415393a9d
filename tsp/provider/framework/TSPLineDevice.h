#pragma once

// The framework line: the LINEDEVCAPS image, the line status, the address and call lists, the
// LINE_ events to TAPI, and a default answer to every TSPI line function. The provider's lines
// and the PBX classes override what they support.
//
// Each TSP_line operation takes the TSPI function's arguments in TAPI's order less the handle
// that selected the line (a call handle stays, as the call). Asynchronous functions are a
// validate-and-queue operation and its process operation, which the request pump runs.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "tsp/provider/framework/TSPDevice.h"

namespace tsp::provider {

class CTSPAddress;
class CTSPCall;

// Hold-type call states.
inline constexpr DWORD kOnHoldStates =
    LINECALLSTATE_ONHOLD | LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;
// Marked for deletion: deleted by the line's collection after the pump.
inline constexpr DWORD CALLFLAG_NEWCALL = 0x1;
inline constexpr DWORD CALLFLAG_DIALING = 0x2;
inline constexpr DWORD CALLFLAG_DIALTONE = 0x8;
inline constexpr DWORD CALLFLAG_REQUESTPENDING = 0x100;
inline constexpr DWORD CALLFLAG_DELETE = 0x200;

// The trace name of a LINE_ message (19 characters).
const char* LineEventName(DWORD message);

class CTSPLineDevice : public CTSPDevice {
public:
    CTSPLineDevice(std::u16string name, std::unique_ptr<VPhone> phone, DWORD permanentLineID);
    ~CTSPLineDevice() override;

    // 3
    LONG ProcessAsyncRequest(CAsyncRequest* request) override;
    // 4, 5
    virtual void SetCallLastOffering(CTSPCall* call);
    virtual void SetSelectedCall(CTSPCall* call);

    // 6-109
    virtual LONG TSP_lineAccept(DRV_REQUESTID id, CTSPCall* call, LPCSTR userUserInfo, DWORD size);
    virtual void processAccept(CAsyncRequest*) {}
    virtual LONG TSP_lineAddToConference(DRV_REQUESTID id, CTSPCall* confCall, CTSPCall* consultCall);
    virtual void processAddToConference(CAsyncRequest*) {}
    virtual LONG TSP_lineAnswer(DRV_REQUESTID id, CTSPCall* call, LPCSTR userUserInfo, DWORD size);
    virtual void processAnswer(CAsyncRequest*) {}
    virtual LONG TSP_lineBlindTransfer(DRV_REQUESTID id, CTSPCall* call, LPCWSTR destAddress, DWORD countryCode);
    virtual void processBlindTransfer(CAsyncRequest*) {}
    virtual LONG TSP_lineClose();
    virtual LONG TSP_lineCloseCall(CTSPCall* call);
    virtual LONG TSP_lineCompleteCall(DRV_REQUESTID id, CTSPCall* call, LPDWORD completionID, DWORD mode,
                                      DWORD messageID);
    virtual void processCompleteCall(CAsyncRequest*) {}
    virtual LONG TSP_lineCompleteTransfer(DRV_REQUESTID id, CTSPCall* call, CTSPCall* consultCall,
                                          HTAPICALL htConfCall, LPHDRVCALL lphdConfCall, DWORD transferMode);
    virtual void processCompleteTransfer(CAsyncRequest*) {}
    virtual LONG TSP_lineConditionalMediaDetection(DWORD mediaModes, LPLINECALLPARAMS const callParams);
    virtual LONG TSP_lineConfigDialog(HWND owner, LPCWSTR deviceClass);
    virtual LONG TSP_lineConfigDialogEdit(HWND owner, LPCWSTR deviceClass, LPVOID const configIn, DWORD size,
                                          LPVARSTRING configOut);
    virtual LONG TSP_lineDevSpecific(DRV_REQUESTID id, DWORD addressID, CTSPCall* call, LPVOID params, DWORD size);
    virtual void processDevSpecific(CAsyncRequest*) {}
    virtual LONG TSP_lineDevSpecificFeature(DRV_REQUESTID id, DWORD feature, LPVOID params, DWORD size);
    virtual void processDevSpecificFeature(CAsyncRequest*) {}
    virtual LONG TSP_lineDial(DRV_REQUESTID id, CTSPCall* call, LPCWSTR destAddress, DWORD countryCode);
    virtual void processDial(CAsyncRequest*) {}
    virtual LONG TSP_lineDrop(DRV_REQUESTID id, CTSPCall* call, LPCSTR userUserInfo, DWORD size);
    virtual void processDrop(CAsyncRequest*) {}
    virtual LONG TSP_lineForward(DRV_REQUESTID id, DWORD allAddresses, DWORD addressID,
                                 LPLINEFORWARDLIST const forwardList, DWORD numRingsNoAnswer,
                                 HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                 LPLINECALLPARAMS const callParams);
    virtual void processForward(CAsyncRequest*) {}
    virtual LONG TSP_lineGatherDigits(CTSPCall* call, DWORD endToEndID, DWORD digitModes, LPWSTR digits,
                                      DWORD numDigits, LPCWSTR terminationDigits, DWORD firstDigitTimeout,
                                      DWORD interDigitTimeout);
    virtual LONG TSP_lineGenerateDigits(CTSPCall* call, DWORD endToEndID, DWORD digitMode, LPCWSTR digits,
                                        DWORD duration);
    virtual LONG TSP_lineGenerateTone(CTSPCall* call, DWORD endToEndID, DWORD toneMode, DWORD duration,
                                      DWORD numTones, LPLINEGENERATETONE const tones);
    virtual LONG TSP_lineGetAddressCaps(DWORD addressID, DWORD tspiVersion, DWORD extVersion,
                                        LPLINEADDRESSCAPS caps);
    virtual LONG TSP_lineGetAddressID(LPDWORD addressID, DWORD addressMode, LPCWSTR address, DWORD size);
    virtual LONG TSP_lineGetAddressStatus(DWORD addressID, LPLINEADDRESSSTATUS status);
    virtual LONG TSP_lineGetCallAddressID(CTSPCall* call, LPDWORD addressID);
    virtual LONG TSP_lineGetCallInfo(CTSPCall* call, LPLINECALLINFO info);
    virtual LONG TSP_lineGetCallStatus(CTSPCall* call, LPLINECALLSTATUS status);
    virtual LONG TSP_lineGetDevCaps(DWORD tspiVersion, DWORD extVersion, LPLINEDEVCAPS caps);
    virtual LONG TSP_lineGetDevConfig(LPVARSTRING config, LPCWSTR deviceClass);
    virtual LONG TSP_lineGetExtensionID(DWORD tspiVersion, LPLINEEXTENSIONID extensionID);
    virtual LONG TSP_lineGetIcon(LPCWSTR deviceClass, LPHICON icon);
    virtual LONG TSP_lineGetID(DWORD addressID, CTSPCall* call, DWORD select, LPVARSTRING deviceID,
                               LPCWSTR deviceClass, HANDLE targetProcess);
    virtual LONG TSP_lineGetLineDevStatus(LPLINEDEVSTATUS status);
    virtual LONG TSP_lineGetNumAddressIDs(LPDWORD numAddressIDs);
    virtual LONG TSP_lineHold(DRV_REQUESTID id, CTSPCall* call);
    virtual void processHold(CAsyncRequest*) {}
    virtual LONG TSP_lineMakeCall(DRV_REQUESTID id, HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR destAddress,
                                  DWORD countryCode, LPLINECALLPARAMS const callParams);
    virtual void processMakeCall(CAsyncRequest*) {}
    virtual void processRequest34(CAsyncRequest*) {}
    virtual void processRequest36(CAsyncRequest*) {}
    virtual void processRequest35(CAsyncRequest*) {}
    virtual LONG TSP_lineMonitorDigits(CTSPCall* call, DWORD digitModes);
    virtual LONG TSP_lineMonitorMedia(CTSPCall* call, DWORD mediaModes);
    virtual LONG TSP_lineMonitorTones(CTSPCall* call, DWORD toneListID, LPLINEMONITORTONE const toneList,
                                      DWORD numEntries);
    virtual LONG TSP_lineNegotiateExtVersion(DWORD tspiVersion, DWORD lowVersion, DWORD highVersion,
                                             LPDWORD extVersion);
    virtual LONG TSP_lineNegotiateTSPIVersion(DWORD lowVersion, DWORD highVersion, LPDWORD tspiVersion);
    virtual LONG TSP_lineOpen(HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD tspiVersion, LINEEVENT eventProc);
    virtual LONG TSP_linePark(DRV_REQUESTID id, CTSPCall* call, DWORD parkMode, LPCWSTR dirAddress,
                              LPVARSTRING nonDirAddress);
    virtual void processPark(CAsyncRequest*) {}
    virtual LONG TSP_linePickup(DRV_REQUESTID id, DWORD addressID, HTAPICALL htCall, LPHDRVCALL lphdCall,
                                LPCWSTR destAddress, LPCWSTR groupID);
    virtual void processPickup(CAsyncRequest*) {}
    virtual LONG TSP_linePrepareAddToConference(DRV_REQUESTID id, CTSPCall* confCall, HTAPICALL htConsultCall,
                                                LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const callParams);
    virtual void processPrepareAddToConference(CAsyncRequest*) {}
    virtual LONG TSP_lineRedirect(DRV_REQUESTID id, CTSPCall* call, LPCWSTR destAddress, DWORD countryCode);
    virtual void processRedirect(CAsyncRequest*) {}
    virtual LONG TSP_lineReleaseUserUserInfo(DRV_REQUESTID id, CTSPCall* call);
    virtual void processReleaseUserUserInfo(CAsyncRequest*) {}
    virtual LONG TSP_lineRemoveFromConference(DRV_REQUESTID id, CTSPCall* call);
    virtual void processRemoveFromConference(CAsyncRequest*) {}
    virtual LONG TSP_lineSecureCall(DRV_REQUESTID id, CTSPCall* call);
    virtual void processSecureCall(CAsyncRequest*) {}
    virtual LONG TSP_lineSelectExtVersion(DWORD extVersion);
    virtual LONG TSP_lineSendUserUserInfo(DRV_REQUESTID id, CTSPCall* call, LPCSTR userUserInfo, DWORD size);
    virtual void processSendUserUserInfo(CAsyncRequest*) {}
    virtual LONG TSP_lineSetAppSpecific(CTSPCall* call, DWORD appSpecific);
    virtual LONG TSP_lineSetCallData(DRV_REQUESTID id, CTSPCall* call, LPVOID callData, DWORD size);
    virtual void processSetCallData(CAsyncRequest*) {}
    virtual LONG TSP_lineSetCallParams(DRV_REQUESTID id, CTSPCall* call, DWORD bearerMode, DWORD minRate,
                                       DWORD maxRate, LPLINEDIALPARAMS const dialParams);
    virtual void processSetCallParams(CAsyncRequest* request);
    virtual LONG TSP_lineSetCallQualityOfService(DRV_REQUESTID id, CTSPCall* call, LPVOID sendingFlowspec,
                                                 DWORD sendingSize, LPVOID receivingFlowspec, DWORD receivingSize);
    virtual void processSetCallQualityOfService(CAsyncRequest*) {}
    virtual LONG TSP_lineSetCallTreatment(DRV_REQUESTID id, CTSPCall* call, DWORD treatment);
    virtual void processSetCallTreatment(CAsyncRequest*) {}
    virtual LONG TSP_lineSetCurrentLocation(DWORD location);
    virtual LONG TSP_lineSetDefaultMediaDetection(DWORD mediaModes);
    virtual LONG TSP_lineSetDevConfig(LPVOID const config, DWORD size, LPCWSTR deviceClass);
    virtual LONG TSP_lineSetLineDevStatus(DRV_REQUESTID id, DWORD statusToChange, DWORD status);
    virtual void processSetLineDevStatus(CAsyncRequest*) {}
    virtual LONG TSP_lineSetMediaControl(DWORD addressID, CTSPCall* call, DWORD select,
                                         LPLINEMEDIACONTROLDIGIT const digitList, DWORD digitEntries,
                                         LPLINEMEDIACONTROLMEDIA const mediaList, DWORD mediaEntries,
                                         LPLINEMEDIACONTROLTONE const toneList, DWORD toneEntries,
                                         LPLINEMEDIACONTROLCALLSTATE const callStateList, DWORD callStateEntries);
    virtual LONG TSP_lineSetMediaMode(CTSPCall* call, DWORD mediaMode);
    virtual LONG TSP_lineSetStatusMessages(DWORD lineStates, DWORD addressStates);
    virtual LONG TSP_lineSetTerminal(DRV_REQUESTID id, DWORD addressID, CTSPCall* call, DWORD select,
                                     DWORD terminalModes, DWORD terminalID, DWORD enable);
    virtual void processSetTerminal(CAsyncRequest* request);
    virtual LONG TSP_lineSetupConference(DRV_REQUESTID id, CTSPCall* call, HTAPICALL htConfCall,
                                         LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall,
                                         LPHDRVCALL lphdConsultCall, DWORD numParties,
                                         LPLINECALLPARAMS const callParams);
    virtual void processSetupConference(CAsyncRequest*) {}
    virtual LONG TSP_lineSetupTransfer(DRV_REQUESTID id, CTSPCall* call, HTAPICALL htConsultCall,
                                       LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const callParams);
    virtual void processSetupTransfer(CAsyncRequest*) {}
    virtual LONG TSP_lineSwapHold(DRV_REQUESTID id, CTSPCall* activeCall, CTSPCall* heldCall);
    virtual void processSwapHold(CAsyncRequest*) {}
    virtual LONG TSP_lineUncompleteCall(DRV_REQUESTID id, DWORD completionID);
    virtual void processUncompleteCall(CAsyncRequest*) {}
    virtual LONG TSP_lineUnhold(DRV_REQUESTID id, CTSPCall* call);
    virtual void processUnhold(CAsyncRequest*) {}
    virtual LONG TSP_lineUnpark(DRV_REQUESTID id, DWORD addressID, HTAPICALL htCall, LPHDRVCALL lphdCall,
                                LPCWSTR destAddress);
    virtual void processUnpark(CAsyncRequest*) {}
    // 110: the call goes away; overrides clear their own references and call this.
    virtual void InvalidateCall(CTSPCall* call);

    // --- Events and status ---
    // Calls TAPI's event callback with the line's TAPI handle; 1, or 0 without a callback.
    int PostLineEvent(HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);
    void SetDevStatus(DWORD bits, bool on);
    DWORD GetDevStatusFlags() const { return m_devStatusFlags; }
    void SetLineFeatures(DWORD features) { m_lineFeatures = features; }
    DWORD GetLineFeatures() const { return m_lineFeatures; }
    void SetDefaultMediaDetection(DWORD modes) { m_defaultMediaDetection = modes; }
    DWORD GetDefaultMediaDetection() const { return m_defaultMediaDetection; }
    void SetAvailableMediaModes(DWORD modes) { m_availableMediaModes = modes; }
    DWORD GetAvailableMediaModes() const { return m_availableMediaModes; }
    void SetTerminalModes(DWORD terminal, DWORD modes);
    DWORD GetTerminalModes(DWORD terminal) const;
    DWORD GetNumTerminals() const { return m_caps.dwNumTerminals; }
    // Each dial parameter outside MinDialParams..MaxDialParams becomes DefaultDialParams' value.
    void ClampDialParams(LINEDIALPARAMS& params) const;

    LINEDEVCAPS& GetDevCapsImage() { return m_caps; }
    const LINEDEVCAPS& GetDevCapsImage() const { return m_caps; }
    void SetPermanentLineID(DWORD id) { m_caps.dwPermanentLineID = id; }
    void SetSwitchInfo(std::u16string text) { m_switchInfo = std::move(text); }
    const std::u16string& GetSwitchInfo() const { return m_switchInfo; }
    void SetStationText(std::u16string text) { m_station = std::move(text); }
    const std::u16string& GetStationText() const { return m_station; }
    HTAPILINE GetTapiLine() const;
    CTSPCall* GetSelectedCall() const;
    CTSPCall* GetCallLastOffering() const;
    // The TAPI line device ID of this line (device index + the provider's base).
    DWORD GetLineDeviceID() const;

    // --- Calls (all under the device mutex) ---
    void AddCall(CTSPCall* call);
    void RemoveCall(CTSPCall* call);
    CTSPCall* GetNextCall(CTSPCall* after) const;
    CTSPCall* FindCallByButton(int button, CTSPCall* after) const;
    CTSPCall* FindCallByState(DWORD mask) const;
    CTSPCall* FindCallOnButtonByState(int button, DWORD mask) const;
    int ReleaseConference(CTSPCall* conference);
    void IdleAllOnButton(int button);
    DWORD GetNumCallsInConference(CTSPCall* conference) const;
    DWORD GetNumActiveCalls() const;
    DWORD GetNumActiveCallsOnAddress(DWORD addressID) const;
    DWORD GetNumCallsInState(DWORD mask) const;
    DWORD GetNumCallsOnAddressInState(DWORD addressID, DWORD mask) const;
    size_t GetNumCalls() const;
    bool HasCall(const CTSPCall* call) const;
    // Runs the pump, then (unless an exclusive request is unfinished) deletes every call marked
    // for deletion.
    void PumpAndCollect();

    // --- Addresses (under the device mutex) ---
    CTSPAddress* AddAddress(std::unique_ptr<CTSPAddress> address);
    CTSPAddress* GetAddress(DWORD id) const;
    // The ID of the address of that name, or -1.
    LONG GetAddressID(std::u16string_view name) const;
    DWORD GetNumAddresses() const;
    DWORD GetNumCallCompletions() const;
    void SetTerminalModesOnAddresses(DWORD terminal, DWORD modes, bool enable);
    void DeleteAllAddresses();

protected:
    // Runs after AddCall, outside nothing but the caller's locks (base: nothing). The line uses it
    // to take its channel thread out of a wait on its events alone.
    virtual void callAdded() {}
    LONG TraceChannel() const { return GetChannelIndex(); }

    LINEDEVCAPS m_caps{};
    CTSPCall* m_selectedCall = nullptr;
    CTSPCall* m_lastOffering = nullptr;
    std::vector<DWORD> m_terminalModes;
    // Read by the channel thread while TAPI threads set them.
    std::atomic<DWORD> m_lineFeatures{0};
    std::atomic<DWORD> m_devStatusFlags{0};
    std::atomic<DWORD> m_defaultMediaDetection{0};
    std::atomic<DWORD> m_availableMediaModes{0};
    DWORD m_batteryLevel = 0xFFFF;
    DWORD m_signalLevel = 0xFFFF;
    DWORD m_roamMode = LINEROAMMODE_HOME;
    std::u16string m_switchInfo;
    DWORD m_reserved = 0;
    std::u16string m_station;
    std::vector<LINETERMCAPS> m_terminalCaps;
    std::vector<std::u16string> m_terminalNames;
    HTAPILINE m_htLine = nullptr;
    std::vector<std::unique_ptr<CTSPAddress>> m_addresses;
    std::list<CTSPCall*> m_calls;
};

} // namespace tsp::provider
