#pragma once

// CHardwareInstance: the provider's side of one board channel below hsk's interface. While open
// it holds the read end of the channel's event pipe, its two named events, the sync and async
// request queues and the ChannelThread that reads board events, runs the queued requests on the
// channel's own thread and drives the line's periodic work.
//
// Each open makes a session (the pipe, events, queues, timers, marks, dial buffer and last-sent
// masks) shared by the object and its channel thread. Open, close and the open count run under
// the object's mutex, since the line and the phone device open one channel from different TAPI
// threads. A close that finds the thread still busy after 15 s leaves the thread the session and
// goes on: the thread then ends at its next step without touching the line again.
//
// Threads: the senders, marks and dial buffer are used from TAPI's threads and the channel thread;
// the timers are armed on the channel thread (their routines run in its alertable wait). While the
// line has no periodic work (CChannelLineSide::periodicWorkDue) the thread makes no idle passes and
// waits on its events alone; the line wakes it as work comes. One event packet is in flight per
// channel, and the channel thread makes no TSDI_ request that is answered by a packet (a query
// would wait for itself).
//
// Events for a line that is not open go no further than its call-control handler, but for a line
// in its open (CChannelLineSide::isOpening): those the channel keeps until the open ends, so that
// the answers to the open's own queries reach the line.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/base/Event.h"
#include "platform/base/Semaphore.h"
#include "platform/base/Thread.h"
#include "platform/base/WaitableTimer.h"
#include "platform/pipe/PipeClient.h"
#include "tsp/provider/channel/ChannelEvent.h"
#include "tsp/provider/channel/ChannelLineSide.h"
#include "tsp/provider/channel/RequestPacket.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::provider {

class CPhoneDevice;

namespace channel {
// Sync packet types.
constexpr uint8_t kSyncToneMonitoring = 1;
constexpr uint8_t kSyncGenerateDigits = 2;
constexpr uint8_t kSyncGenerateBeep = 3;
constexpr uint8_t kSyncSetParm = 4;
constexpr uint8_t kSyncNewDisplay = 5;
constexpr uint8_t kSyncLineEvent = 6;
constexpr uint8_t kSyncCancelSilence = 7;
// Async packet types.
constexpr uint8_t kAsyncGenerateDigits = 2;
constexpr uint8_t kAsyncGenerateBeep = 3;
constexpr uint8_t kAsyncGatherDigitsCancel = 8;

constexpr uint8_t kStopDigits = 255;
constexpr size_t kMaxDspDigits = 32;
constexpr uint32_t kIdlePassMs = 200;
constexpr uint32_t kThreadStopMs = 15000;
constexpr uint32_t kDisplayBufferSize = 200;
constexpr size_t kDisplayHeader = 2;
constexpr uint32_t kNortelTickCode = 275;
constexpr uint32_t kMwiInProgressFlag = 0x40000;
// TSDI_SetParm parameters that carry the DTMF timings.
constexpr uint32_t kParmDigitDuration = 4;
constexpr uint32_t kParmDialSpeed = 5;
} // namespace channel

// The DTMF timings of a digit string, in 10 ms units.
struct DigitTimings {
    uint32_t digitDuration = 0;
    uint32_t dialSpeed = 0;
};

class CHardwareInstance {
public:
    // From the channel record of TSDI_GetChanInfo; dspKind as TSDI_StartSystem reported it.
    CHardwareInstance(const tsdi_channel_info_tag& info, uint32_t dspKind);
    ~CHardwareInstance();
    CHardwareInstance(const CHardwareInstance&) = delete;
    CHardwareInstance& operator=(const CHardwareInstance&) = delete;

    uint32_t ChannelIndex() const { return m_index; }
    uint32_t ChannelID() const { return m_id; }
    uint32_t Reserved(size_t word) const;
    const std::u16string& SwitchName() const { return m_switchName; }
    const std::u16string& PhoneName() const { return m_phoneName; }
    const std::u16string& IntegrationName() const { return m_integration; }
    bool IsNortelM1() const { return m_integration == u"NorM1"; }
    uint32_t DspKind() const { return m_dspKind; }

    // The line device's side; set before the line opens the channel (null detaches).
    void SetLineSide(CChannelLineSide* line);
    CChannelLineSide* LineSide() const { return m_line.load(); }
    // The phone device of the channel, set by the phone device (null: none).
    void SetPhoneDevice(CPhoneDevice* phone) { m_phone.store(phone); }
    CPhoneDevice* PhoneDevice() const { return m_phone.load(); }

    int CreateDeviceProcess();
    void DestroyDeviceProcess();
    int OpenDeviceInterface();
    void CloseDeviceInterface();
    // Closes whatever the open count says (the provider's shutdown).
    void ForceClose();
    int32_t OpenCount() const;
    bool IsOpen() const { return OpenCount() > 0; }

    int IsLineInService();
    // The display text after hsk's header: 1 read, 0 otherwise (also while a dial is pending).
    int GetDisplay(std::string& text);

    // Senders: 1 queued, 0 failed (a closed channel included).
    int SendSetToneMonitoring();
    int SendSetParm(uint32_t parameter, uint32_t value);
    int SendOnNewDisplayMsg();
    int SendOnLineEvent(const ChannelRecord& record, uint32_t count);
    int SendSyncGenerateDigits(const std::string& digits);
    int SendSyncGenerateBeep(uint32_t duration);
    int SendSyncCancelSilence(uint32_t callId);
    // stop = 255 queues the stop packet; timings (when given) are set on the channel right before
    // the digits are dialled.
    int SendAsyncGenerateDigits(const std::string& digits, uint8_t stop,
                                std::optional<DigitTimings> timings = std::nullopt);
    int SendAsyncGenerateBeep(uint32_t duration);
    int SendAsyncGatherDigitsCancel(uint32_t callId);

    int SendSyncRequestMsg(const RequestPacket& packet);
    int SendAsyncRequestMsg(const RequestPacket& packet);

    // Wakes the channel thread for a pass of the line's periodic work (a request was queued).
    void WakePeriodicWork();
    // The line has periodic work again (a call joined it, it opened): a channel thread that waits
    // on its events alone takes up its idle passes, the first 200 ms from now. No pass runs now.
    void ResumeIdlePasses();

    // The line's open has ended (it opened, or the open failed): what the channel kept for it
    // during the open goes to its onLineEvent now, on the channel thread, in the order it came;
    // or is dropped, when the line did not open. With nothing kept the thread is not woken.
    void LineOpenEnded();

    // The marks of the open session (false, and setting does nothing, while closed).
    bool RequestInProgress() const;
    bool BeepInProgress() const;
    bool DspDialInProgress() const;
    void SetRequestInProgress(bool on);
    void SetBeepInProgress(bool on);
    void SetDspDialInProgress(bool on);

    // The dial buffer: the digits being dialled by the set or the DSP.
    std::optional<std::string> DialBuffer() const;
    void SetDialBuffer(std::string digits);
    void ClearDialBuffer();
    bool IsDialComplete() const { return !DialBuffer().has_value(); }

    // Silence timer, on the channel thread: armed once for `ms`, its routine reports on the call.
    int ArmSilenceTimer(uint32_t callId, uint32_t ms);
    void CancelSilenceTimer();
    // The lamp timer (DSP kind 2 only), for the integration that arms it on the channel thread.
    std::shared_ptr<platform::base::WaitableTimer> LampTimer() const;

    // Sessions still alive, their threads' included (a test's check that a given-up thread ended).
    static size_t LiveSessions();

    struct Session;

private:
    std::shared_ptr<Session> session() const;
    template<typename... Ts>
    void log(std::string_view format, const Ts&... args) const;

    const uint32_t m_index;
    const uint32_t m_id;
    uint32_t m_reserved[2] = {};
    const std::u16string m_switchName;
    const std::u16string m_phoneName;
    const std::u16string m_integration;
    const uint32_t m_dspKind;

    std::mutex m_openMutex; // open, close and the count
    std::atomic<int32_t> m_openCount{0};
    std::atomic<CChannelLineSide*> m_line{nullptr};
    std::atomic<CPhoneDevice*> m_phone{nullptr};
    std::shared_ptr<platform::base::Thread> m_thread; // under m_openMutex

    mutable std::mutex m_sessionLock; // the current session pointer
    std::shared_ptr<Session> m_session;
};

} // namespace tsp::provider
