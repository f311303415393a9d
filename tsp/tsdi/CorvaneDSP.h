#pragma once

// DSP kind 1: the channel's tone work on a voice device of the maker's voice boards, "pvxxB<b>C<c>"
// (board index / 4 + 1, channel index % 4 + 1), routed to the line channel over the voice bus. The
// device's templates detect the tones the provider enables, its call-progress analysis reports
// ringback, answer and the like, and it plays DTMF digits and the beep toward the PBX. One thread
// per channel (CorvaneDSPEventThread) waits for the device's events and turns them into class-2
// packets; it ends on a user event the destructor posts, and is joined.
//
// CorvaneBoards is the module-wide part: the voice boards (four channels each), each with its
// mutex, its board device and whether its silence parameter was set.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/base/Event.h"
#include "platform/base/Format.h"
#include "platform/base/Mutex.h"
#include "platform/base/Thread.h"
#include "tsp/tsdi/Dsp.h"
#include "tsp/tsdi/NativeApi.h"
#include "tsp/tsdi/VoiceApi.h"

namespace tsp::tsdi {

using TraceLine = std::function<void(const std::string&)>;

// The voice device of a channel index, and the board device of a board index (both 0-based).
std::string voiceDeviceName(uint16_t channel);
std::string voiceBoardName(uint32_t board);

class CorvaneBoards {
public:
    static constexpr uint32_t kChannelsPerBoard = 4;
    static constexpr uint32_t kBoardWaitMs = 5000;
    // The board's sound time before silence ends, 10 ms units, set at the system start.
    static constexpr int32_t kMinSoundAtStart = 10;

    explicit CorvaneBoards(std::shared_ptr<VoiceApi> voice) : m_voice(std::move(voice)) {}

    // DSP::Initialize: a board for every four channels, or part of four; each board device opened
    // (a board that does not open is only traced) with its sound time set. False when a board's
    // parameter failed.
    bool Initialize(uint16_t channels, const TraceLine& trace);
    // DSP::Shutdown: every open board device closed.
    bool Shutdown(const TraceLine& trace);

    // The channel's board's silence time (the DSP's parameter 1), set once per board. 0 done, 1
    // failed (also for a channel beyond the boards).
    uint32_t setSilence(uint16_t channel, uint32_t value, const TraceLine& trace);

    size_t boardCount() const;

private:
    struct Board {
        std::shared_ptr<platform::base::Mutex> lock; // the board's mutex, waited for at most 5 s
        int device = -1;
        bool silenceSet = false;
    };
    // Takes the board's mutex for the life of the hold; false when the wait ran out or failed.
    class Hold {
    public:
        explicit Hold(Board& board);
        ~Hold();
        explicit operator bool() const { return m_held; }
        uint32_t waitCode() const { return m_code; }

    private:
        Board& m_board;
        bool m_held = false;
        uint32_t m_code = 0;
    };
    const std::shared_ptr<VoiceApi> m_voice;
    mutable std::shared_mutex m_lock; // the board list (rebuilt only while no channel runs)
    std::vector<std::unique_ptr<Board>> m_boards;
};

class CorvaneDSP final : public DSP {
public:
    struct Context {
        uint16_t channel = 0;
        uint16_t integration = 0;
        std::shared_ptr<VoiceApi> voice;
        std::shared_ptr<CorvaneBoards> boards;
        std::shared_ptr<NativeApi> native; // the line channel's side of the route
        TraceLine trace;                   // a general trace line of the channel
    };

    static constexpr uint32_t kThreadWaitMs = 5000;

    CorvaneDSP(Context context, SendPipe sendPipe);
    ~CorvaneDSP() override;

    bool startFailed() const override { return m_failed; }
    int routeChannel() override;
    int unrouteChannel() override;
    // The voice libraries end before hsk at the process's exit: the object is left to it.
    bool leftAtProcessExit() const override { return true; }

    uint32_t dial(const char* digits) override;
    uint32_t setParm(uint32_t parm, void* value) override;
    uint32_t SetTone(uint32_t type, const tsdi_tone_info_tag* tone) override;
    uint32_t SetBeep(const tsdi_beep_info_tag* beep) override;
    uint32_t GenerateTone(uint32_t type, uint32_t data) override;
    uint32_t GenerateBeep(uint32_t duration) override;
    uint32_t CpDetectEnable(uint32_t dwFreqEnable, uint32_t dwToneEnable) override;

    int device() const { return m_device; }

    // The call-progress block an analysis starts with (exposed for the tests).
    PV_CPBLOCK analysisBlock(uint32_t dwFreqEnable, uint32_t dwToneEnable, bool& noAnswerSuppressed) const;

private:
    template<typename... Ts>
    void trace(std::string_view format, const Ts&... args) const
    {
        if (m_context.trace)
            m_context.trace(platform::base::formatText(format, args...));
    }
    long lastError() const { return m_voice.lastError(m_device); }

    // Every template of this integration built anew on the device, each disabled; then the ids of
    // the current frequency word enabled again.
    bool rebuildTones(bool reenable);
    bool buildTones();
    bool buildDual(int id, int f1, int f1d, int f2, int f2d, int on, int ond, int off, int offd, int rep);
    bool buildSingle(int id, int f, int fd, int on, int ond, int off, int offd, int rep);
    bool buildSpecialTone(int id, const tsdi_tone_info_tag& tone);
    void changeSorvexTones();
    // The template ids of the frequency bits in `word` on this integration, with the tones
    // defined now.
    std::vector<int> toneIds(uint32_t word) const;
    bool analysisWanted(uint32_t dwFreqEnable, uint32_t dwToneEnable) const;

    uint32_t eventThread();
    // False when the event ends the thread.
    bool processEvent(long type, const void* data);
    void processCallStatus(uint16_t kind, uint16_t value);
    void processToneOn(int toneId);
    void processCallProgress();
    void send(uint8_t code, uint8_t data);
    // Stops a running analysis; its stop result is not reported.
    void stopAnalysisQuietly();

    const Context m_context;
    VoiceApi& m_voice;
    bool m_failed = true;
    int m_device = -1;
    std::shared_ptr<platform::base::Event> m_started;
    std::shared_ptr<platform::base::Event> m_stopping; // ends a thread whose waits fail
    std::shared_ptr<platform::base::Thread> m_thread;

    // The provider's requests, one at a time (its channel thread and its start-up thread).
    std::mutex m_requestLock;
    std::array<tsdi_tone_info_tag, 4> m_tones{};
    std::array<bool, 4> m_toneDefined{};
    tsdi_beep_info_tag m_beep{};
    uint32_t m_toneWord = 0;
    std::atomic<uint32_t> m_freqWord{0};

    // Shared with the event thread.
    std::atomic<bool> m_dtmfPlaying{false};
    std::atomic<int> m_dialsPlaying{0};   // dials whose completion has not come
    std::atomic<int> m_cancelsPending{0}; // of those, the ones a cancel stopped
    std::atomic<bool> m_beepPlaying{false};
    std::atomic<bool> m_analysisRunning{false};
    std::atomic<bool> m_stopSuppressed{false};
    std::atomic<bool> m_noAnswerSuppressed{false};
    std::atomic<bool> m_sorvex{false};
    std::atomic<bool> m_dtmfDetection{false};
    std::atomic<uint16_t> m_ringCount{4};
    std::atomic<uint32_t> m_cpTime{4000};
};

} // namespace tsp::tsdi
