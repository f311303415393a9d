#pragma once

// The framework call: TAPI's provider call handle. It keeps the call's LINECALLINFO and
// LINECALLSTATUS, the three party records, its conference link, the state rules that decide which
// TAPI events are posted, digit monitoring and gathering, tone monitoring and generation.
//
// The call lock guards the party records, the monitored tones, the gathering state, the
// generation ids and the state words; no callback runs while it is held. The call's request link
// is set and cleared together with the request's call under the line's device mutex.
//
// Each live call has a 32-bit id from one registry of live calls (nonzero, never the id of
// another live call): it is LINECALLINFO dwCallID and stands wherever a call must fit a 32-bit
// word. ValidPtr and FromCallID answer only live calls that are not marked for deletion.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tapi/Tspi.h"
#include "tsp/provider/framework/DeviceClass.h"

namespace tsp::provider {

class CAsyncRequest;
class CTSPAddress;
class CTSPLineDevice;

struct CallParty {
    DWORD flags = LINECALLPARTYID_UNKNOWN;
    std::u16string number;
    std::u16string name;
};

class CTSPCall {
public:
    CTSPCall(CTSPLineDevice* line, HTAPICALL htCall, DWORD addressID, int buttonID);
    virtual ~CTSPCall();
    CTSPCall(const CTSPCall&) = delete;
    CTSPCall& operator=(const CTSPCall&) = delete;

    // 3-13
    virtual void SetState(DWORD state, DWORD mode);
    virtual void SetOrigin(DWORD origin);
    virtual void SetReason(DWORD reason);
    virtual void SetDisplay(std::u16string_view text);
    // A null text: see the party rules (slot 7 adds the flags, 8 and 9 set them).
    virtual void SetCallerID(const char16_t* text, DWORD flags);
    virtual void SetRedirectingID(const char16_t* text, DWORD flags);
    virtual void SetRedirectionID(const char16_t* text, DWORD flags);
    virtual void SetTerminalModes(DWORD index, DWORD mode);
    virtual void IdleIt();
    virtual void GatherDigitsInit(DWORD endToEndID, DWORD modes, LPWSTR buffer, DWORD count,
                                  LPCWSTR terminationDigits, DWORD firstTimeout, DWORD interTimeout);
    virtual void GatherDigitsCancel();

    // The call for a handle or pointer, when it is a live call not marked for deletion.
    static CTSPCall* ValidPtr(const void* pointer);
    static CTSPCall* FromCallID(DWORD callID);
    DWORD GetCallID() const { return m_callID; }

    // Posts LINE_NEWCALL (the call, the address of its TAPI handle, which TAPI writes) and sets
    // flag 1.
    void NotifyNewCall();
    // Posts through the line with the call's TAPI handle; nothing without one.
    void PostCallEvent(DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);

    // LINECALLINFO setters that post LINE_CALLINFO with their state bit.
    void SetMediaMode(DWORD mode);
    void SetRate(DWORD rate);
    void SetBearerMode(DWORD mode);
    void SetCallIDField(DWORD id);
    void SetRelatedCallID(DWORD id);
    void SetMonitorDigitModes(DWORD modes);
    void SetMonitorMediaModes(DWORD modes);
    void SetAppSpecific(DWORD value);
    void SetDialParams(const LINEDIALPARAMS& params);
    void SetCallFeatures(DWORD features, DWORD features2);

    // Party getters: the number (flag 8) or name (flag 4) when set and not empty, else empty.
    std::u16string GetCallerID() const;
    std::u16string GetCallerName() const;
    std::u16string GetRedirectingID() const;
    std::u16string GetRedirectingName() const;
    std::u16string GetRedirectionID() const;
    std::u16string GetRedirectionName() const;
    CallParty GetRemoteParty() const;
    CallParty GetRedirectingParty() const;
    CallParty GetRedirectionParty() const;

    void SetConferenceCall(CTSPCall* conference);
    CTSPCall* GetConferenceCall() const;
    bool IsInConference() const;
    bool IsConferenceCall() const;
    bool IsOnHold() const;

    // bits: 1 set, 2 clear, 3 assign.
    void ModifyFlags(DWORD bits, int how);
    DWORD GetFlags() const { return m_flags.load(std::memory_order_acquire); }
    void SetRequestPending(bool on);

    // Digits and tones.
    void OnDigit(char16_t digit, DWORD mode);
    bool SetMonitorTones(DWORD id, const LINEMONITORTONE* list, DWORD count);
    void ClearMonitorTones();
    bool GetMonitorTone(DWORD index, LINEMONITORTONE& out) const;
    DWORD GetNumMonitorTones() const;
    void OnToneDetected(DWORD index, bool clear);
    void OnMediaDetected(DWORD mode);
    void SetGenerateDigits(DWORD id, DWORD mode, std::u16string_view digits, DWORD duration);
    void GenerateDigitsDone(bool ok);
    void SetGenerateTone(DWORD id, DWORD mode, DWORD duration, DWORD count, const LINEGENERATETONE* tones);
    void GenerateToneDone(bool ok);
    DWORD GetGenerateDigitsID() const;
    DWORD GetGenerateDigitsNextID() const;
    DWORD GetGenerateDigitDuration() const;
    bool IsGathering() const;

    // Accessors.
    CTSPLineDevice* GetLineDevice() const { return m_line; }
    HTAPICALL GetTapiCall() const { return m_htCall; }
    int GetButtonID() const { return m_buttonID; }
    void SetButtonID(int id) { m_buttonID = id; }
    DWORD GetCallState() const;
    DWORD GetCallStateMode() const;
    DWORD GetAddressID() const;
    // Binds the call to another address of its line (a PBX class moves a call to the address of
    // the appearance it found for it).
    void SetAddressID(DWORD addressID);
    CTSPAddress* GetAddress() const;
    std::u16string GetDisplay() const;
    LINECALLINFO GetCallInfo() const;
    LINECALLSTATUS GetCallStatus() const;
    DWORD GetMediaMode() const;
    DWORD GetOrigin() const;
    DWORD GetStateTick() const;
    std::vector<DWORD> GetTerminalModesArray() const;
    std::vector<uint8_t> GetDevSpecific() const;
    void SetDevSpecific(const void* data, size_t size);
    CAsyncRequest* GetRequest() const { return m_request; }
    CDeviceClassList& DeviceClasses() { return m_deviceClasses; }

protected:
    // One trace line on the call's line's channel.
    int TraceChannel() const;

    CDeviceClassList m_deviceClasses;
    mutable std::mutex m_lock;
    HTAPICALL m_htCall;
    CTSPLineDevice* m_line;
    int m_buttonID;
    std::u16string m_display;
    CallParty m_remote;
    CallParty m_redirecting;
    CallParty m_redirection;
    std::vector<DWORD> m_terminalModes;
    CTSPCall* m_conference = nullptr;
    std::atomic<DWORD> m_flags{0};

    struct Gathering {
        bool active = false;
        DWORD id = 0;
        LPWSTR buffer = nullptr;
        DWORD position = 0;
        DWORD wanted = 0;
        std::u16string terminators;
    } m_gather;
    DWORD m_gatherModes = 0;
    DWORD m_firstDigitTimeout = 0;
    DWORD m_interDigitTimeout = 0;

    DWORD m_toneListID = 0;
    std::vector<LINEMONITORTONE> m_tones;

    DWORD m_digitsID = 0, m_digitsNextID = 0, m_digitsMode = 0, m_digitsDuration = 0;
    std::u16string m_digits;
    DWORD m_toneID = 0, m_toneNextID = 0, m_toneMode = 0, m_toneDuration = 0;
    std::vector<LINEGENERATETONE> m_genTones;

    LINECALLINFO m_info{};
    LINECALLSTATUS m_status{};
    DWORD m_stateTick = 0;
    std::vector<uint8_t> m_devSpecific;
    std::vector<uint8_t> m_callData;

private:
    friend class CAsyncRequest;
    friend class CTSPLineDevice;
    friend class CTSPDevice;
    void PostPartyEvent(CallParty& party, const char16_t* text, DWORD flags, int slot, DWORD bit);

    CAsyncRequest* m_request = nullptr;
    DWORD m_callID = 0;
};

} // namespace tsp::provider
