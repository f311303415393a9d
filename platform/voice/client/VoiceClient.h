#pragma once

// The process's side of the voice libraries: one connection to the voice host (qlpc's
// $QLPC_RUNDIR/voice.sock, opened at first use, or a transport a test installs), the handles
// the process opened with their event queues, last errors and the attributes of the event last
// taken on each, and the waits for events. libpvxmt and libskqmt are thin C layers over it.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Event.h"
#include "platform/base/Export.h"
#include "platform/voice/VoiceFrames.h"

namespace platform::voice {

constexpr size_t kQueuedEvents = 1024;

class QLPC_EXPORT VoiceTransport {
public:
    virtual ~VoiceTransport();
    // Hands one frame to the host; false when the connection is gone.
    virtual bool send(std::vector<uint8_t> frame) = 0;
    // Sends a frame that the host answers and reads the connection on the calling thread until
    // `answered` holds (or the connection ended), handing every frame to onFrame as a reader
    // would: Read. Sent: the frame went, and the answer comes through onFrame on another thread
    // (a transport without a connection of its own to read). Failed: the frame did not go.
    enum class Exchange { Read, Sent, Failed };
    virtual Exchange exchange(std::vector<uint8_t> frame, const std::function<bool()>& answered);
    // Ends the connection's reads (a caller reading its answer included); the client drops it next.
    virtual void disconnect();
    // Set by the client before the first send: every frame the host sends, and the end.
    std::function<void(std::span<const uint8_t>)> onFrame;
    std::function<void()> onClosed;
};

// The socket to the voice host; nullptr when it cannot be connected.
QLPC_EXPORT std::shared_ptr<VoiceTransport> connectVoiceSocket(const std::string& path);
QLPC_EXPORT std::string voiceSocketPath();

struct QueuedEvent {
    int32_t handle = -1;
    int32_t type = 0;
    std::vector<uint8_t> data;
    std::array<int32_t, kAttributeCount> attributes{};
    bool hasAttributes = false; // the host's completion events carry them; call status does not
    uint64_t sequence = 0;
};

struct HandleInfo {
    std::string name;
    bool channel = false;
};

class QLPC_EXPORT VoiceClient {
public:
    static VoiceClient& instance();

    // Installs a transport (nullptr: back to the socket at first use); every handle of the
    // process is forgotten.
    void installTransport(std::shared_ptr<VoiceTransport> transport);

    // One request and its answer; an answer with value -1 and error 6 when there is no host.
    Answer call(Request request);
    // Plays mu-law samples (at most kMaxWaveSamples) on a channel's handle: answered once the
    // host holds at most a tick of the handle's audio, or with its refusal.
    Answer play(int32_t handle, std::span<const uint8_t> samples);
    // What the channel of a recording handle hears (mu-law, a tick at a time) goes to `recorder`,
    // on the connection's reader thread; an empty function: nowhere.
    using Recorder = std::function<void(std::span<const uint8_t>)>;
    void setRecorder(int32_t handle, Recorder recorder);

    // Handles, as the host opened them.
    void opened(int32_t handle, HandleInfo info);
    void closed(int32_t handle);
    std::optional<HandleInfo> info(int32_t handle) const;

    // Last errors: of a handle (and the thread), or of the thread alone (handle -1).
    void setError(int32_t handle, uint32_t error);
    uint32_t lastError(int32_t handle) const;

    // Queues an event of the process's own on a handle.
    bool put(int32_t handle, int32_t type, std::span<const uint8_t> data);
    // Takes the oldest event of any of `handles`; nullopt on time-out (timeoutMs < 0: none).
    std::optional<QueuedEvent> wait(std::span<const int32_t> handles, int32_t timeoutMs);
    // The attributes of the event last taken on `handle`.
    std::optional<std::array<int32_t, kAttributeCount>> lastAttributes(int32_t handle) const;
    uint64_t dropped(int32_t handle) const;

private:
    VoiceClient() = default;
    struct Pending {
        std::shared_ptr<base::Event> done;
        std::optional<Answer> answer;
        std::atomic<bool> arrived{false}; // the answer is in `answer`
    };
    struct Handle {
        HandleInfo info;
        std::deque<QueuedEvent> queue;
        uint64_t dropped = 0;
        std::array<int32_t, kAttributeCount> last{};
        uint32_t lastError = 0;
    };
    struct Waiter {
        std::vector<int32_t> handles;
        std::shared_ptr<base::Event> wake;
    };

    std::shared_ptr<VoiceTransport> transportLocked();
    // Sends the frame `make` builds for a new id and waits for the answer of that id.
    Answer exchange(const std::function<std::vector<uint8_t>(uint32_t id)>& make);
    void received(VoiceTransport* from, std::span<const uint8_t> frame);
    void lost(VoiceTransport* from);
    void queueLocked(QueuedEvent event);

    mutable std::mutex m_lock;
    std::shared_ptr<VoiceTransport> m_transport;
    bool m_installed = false;
    uint32_t m_nextId = 1;
    std::map<uint32_t, std::shared_ptr<Pending>> m_pending;
    std::map<int32_t, Handle> m_handles;
    std::vector<Waiter*> m_waiters;
    uint64_t m_sequence = 0;
    std::map<int32_t, std::shared_ptr<Recorder>> m_recorders;
};

// Texts of the last errors.
QLPC_EXPORT const char* errorText(uint32_t error);

} // namespace platform::voice
