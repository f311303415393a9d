#pragma once

// The provider's call: the framework call with the dialled digits, the dial time-out, and the
// reactions to the tones and call-progress results the channel's DSP reports.
//
// The tone and call-progress handlers run on the channel thread under the line's device mutex
// (the line's event handling takes it). The hang-up sequence waits 1000 ms there with the mutex
// held, so that line's TAPI entries wait at most that second.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tapi/Types.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/line/ToneMasks.h"

namespace tsp::provider {

class CHardwareInstance;
class CLineDevice;

namespace dialtimeout {
// The least time-out of a dial, and what every dial adds to the digits' own time.
constexpr DWORD kMinimumMs = 10000;
constexpr int64_t kSlackMs = 2000;
// The configuration's dial timings are in units of 10 ms.
constexpr int64_t kUnitMs = 10;
} // namespace dialtimeout

struct DialTimeout {
    int digits = 0;   // the characters that are digits
    int pauses = 0;   // the commas
    int64_t computedMs = 0;
    DWORD timeoutMs = dialtimeout::kMinimumMs;
};

// The time a set needs to dial `digits`: the inter-digit time between digits, a pause per comma,
// each digit's own duration, and 2000 ms; at least 10000 ms and at most 0xFFFFFFFF. The timings
// are the configuration's, in 10 ms units. An empty text or one without digits has no inter-digit
// gaps.
DialTimeout ComputeDialTimeout(std::u16string_view digits, DWORD pause, DWORD digitDuration, DWORD interDigit);

namespace call {
// The last dial of the call failed (the line's other call flags are in LineDevice.h).
constexpr DWORD kFlagLastDialFailed = 0x80000;
// Device-specific call data of a line whose configuration carries the extension flag: {1, k}.
constexpr DWORD kDevSpecificTag = 1;
// The hang-up sequence's wait between going off hook and back on hook.
constexpr DWORD kHangUpWaitMs = 1000;
// The switch names and integrations whose tones read differently.
constexpr std::u16string_view kRolm9751 = u"Rolm 9751 Series (9006 and later)";
constexpr std::u16string_view kNecNeax = u"NEC NEAX2400";
constexpr std::u16string_view kLucent74 = u"Lucen74";
constexpr std::u16string_view kLucent84 = u"Lucen84";
constexpr std::u16string_view kRolm8000 = u"RLM8000";
constexpr std::u16string_view kMitel = u"MitelSX";
constexpr std::u16string_view kInvalidNumber = u"INVALID NUMBER";
// The soft key the Mitel set offers for an invalid consultation number.
constexpr DWORD kMitelInvalidNumberSoftkey = 3;
// Silence kinds of the DSP's SILENCE event.
constexpr DWORD kSilenceBegins = 32;
constexpr DWORD kSilenceEnds = 33;
// Digits a call counts as dialled.
constexpr std::u16string_view kDialedCharacters = u"0123456789#*ABCD";
} // namespace call

class CCall : public CTSPCall {
public:
    CCall(CLineDevice* line, HTAPICALL htCall, DWORD addressID, int buttonID);
    // Stops a beep in progress on the channel unless the line is closing, and cancels the
    // channel's silence timer.
    ~CCall() override;

    // OFFERING takes the line's media modes; the address's in-use count follows the state; an
    // outbound call reaching the far end takes its dialled digits as the called party; the
    // channel's tone monitoring is sent again.
    void SetState(DWORD state, DWORD mode) override;
    void IdleIt() override;
    void GatherDigitsInit(DWORD endToEndID, DWORD modes, LPWSTR buffer, DWORD count, LPCWSTR terminationDigits,
                          DWORD firstTimeout, DWORD interTimeout) override;
    // Queues the cancel on the channel thread, where CancelDigitGathering runs it.
    void GatherDigitsCancel() override;
    void CancelDigitGathering();

    CLineDevice* GetLine() const;
    CHardwareInstance* GetChannel() const;

    // Dialled digits: appended while an outbound call dials.
    void AddDialedChar(char16_t c);
    void AddDialedChars(std::u16string_view text);
    std::u16string GetDialedDigits() const;
    void ClearDialedDigits();
    void CopyDigitsToCallParty();

    // Sets and answers the call's dial time-out for the digits (the line's configured timings).
    DWORD CalculateDialTimeout(std::u16string_view digits);
    DWORD GetDialTimeout() const { return m_dialTimeout.load(); }

    bool IsFaxHeard() const { return m_faxHeard.load(); }
    void SetFaxHeard(bool on) { m_faxHeard.store(on); }
    bool IsProgressPending() const { return m_progressPending.load(); }
    void SetProgressPending(bool on) { m_progressPending.store(on); }

    // What the channel's tone monitoring of this call depends on.
    ToneMonitoringInputs ToneInputs() const;

    // The tone and call-progress handlers (channel thread).
    virtual void OnEventDetectDialTone(DWORD mode);
    virtual void OnEventDetectBusy();
    virtual void OnEventDetectRingback();
    virtual void OnEventDetectFax();
    virtual void OnEventDetectModem();
    virtual void OnEventDetectSIT(DWORD kind);
    virtual void OnEventDetectPager();
    virtual void proceedDial();
    virtual void OnEventDetectError();
    virtual void OnEventDetectConfirmation();
    virtual void OnEventDetectCED();
    virtual void OnEventDetectDisconnect();
    virtual void OnEventCallProgressTerminated(DWORD mode);
    virtual void OnEventDetectDTMF(char16_t digit, bool on);
    virtual void OnEventDetectVoice();
    virtual void OnEventDetectAnsweringMachine();
    virtual void OnEventDetectCadenceBreak();
    virtual void OnEventDetectSilence(DWORD kind);

protected:
    // The far end is gone while CONNECTED: off hook, 1000 ms, on hook, then IDLE.
    void HangUpSequence();
    // Whether a call on this call's address waits for a transfer or conference to complete.
    bool PendingOnAddress() const;
    // RINGBACK or PROCEEDING.
    bool IsRingbackOrProceeding() const;
    void Connect();
    void SendToneMonitoring() const;

private:
    std::atomic<DWORD> m_dialTimeout{dialtimeout::kMinimumMs};
    std::u16string m_dialedDigits; // under the call lock
    std::atomic<bool> m_faxHeard{false};
    std::atomic<bool> m_progressPending{false};
};

} // namespace tsp::provider
