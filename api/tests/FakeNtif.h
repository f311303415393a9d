#pragma once

// A scripted device-interface library for the native API's unit tests: the KWXIF_ and KWX_
// functions the API calls, defined in the test program over boards, answers and event queues
// that each test sets up.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ntif/KWXNTIF.h"

namespace api::tests {

struct FakeBoard {
    uint32_t serial = 0;
    uint32_t ports = KWX_MAX_PORTS;
    bool statusReadable = true;       // KWX_ConfigGetDevStatus succeeds
    bool present = true;
    uint32_t state = KWXIF_STATE_RUNNING;
    uint32_t substate = 0xFFFF;       // the port mask
    uint32_t productId = KWX_KIND_KWX;
    std::vector<uint32_t> channelMap; // the channel number of each port (0: none)
};

enum class Path { Channel, Board, VoiceBus };

struct SentCommand {
    Path path = Path::Channel;
    uint32_t serial = 0;
    uint32_t port = 0;
    uint32_t code = 0;
    std::vector<uint8_t> data; // the request as sent
    uint32_t timeoutMs = 0;
};

// Answers one command: may write the answer into `data`, sets the board's status, returns the
// KWXIF result.
using Responder = std::function<uint32_t(const SentCommand& command, std::span<uint8_t> data, uint32_t& status)>;

class FakeNtif {
public:
    static FakeNtif& instance();

    // Back to no boards, default answers (status 101) and empty queues.
    void reset();

    void setBoards(std::vector<FakeBoard> boards);
    void setResponder(Responder responder);
    void setDriverVersion(uint32_t result, uint32_t version);
    void setQueueResults(uint32_t cancel, uint32_t init);

    void pushEvent(uint32_t serial, uint32_t port, uint32_t code, uint32_t data);
    // The next KWXIF_GetEvent on any port returns this result instead of waiting.
    void failNextGetEvent(uint32_t result);

    std::vector<SentCommand> commands() const;
    void clearCommands();
    std::vector<std::string> reportedEvents() const;
    int cancels() const;
    int queueInits() const;
    // Whether a thread waits in KWXIF_GetEvent now.
    bool waiting() const;
    // Holds the next KWXIF_GetEvent at its entry, before the wait is known to the "driver" (as a
    // thread that was descheduled on its way there), until released.
    void holdNextGetEvent();
    bool getEventHeld() const;
    void releaseGetEvent();
    // Ends every wait on every port, as a driver going away would.
    void cancelEveryWait();

    // --- the device-interface functions' side ---
    uint32_t numDevices();
    uint32_t uniqueIdentifier(uint32_t index);
    uint32_t devStatus(uint32_t index, KWX_DevStatus* status);
    uint32_t channelMap(uint32_t index, uint32_t port, uint32_t* channel);
    uint32_t status(uint32_t serial, uint32_t* state, uint32_t* substate);
    uint32_t productId(uint32_t serial, uint32_t* kind);
    uint32_t driverVersion(uint32_t serial, uint32_t* version);
    uint32_t send(Path path, uint32_t serial, uint32_t port, uint32_t code, void* data, uint32_t* length,
                  uint32_t timeoutMs, uint32_t* status);
    uint32_t getEvent(uint32_t serial, uint32_t port, uint32_t* code, uint32_t* data, uint32_t timeoutMs);
    uint32_t cancelGetEvent(uint32_t serial, uint32_t port);
    uint32_t initEventQueue(uint32_t serial, uint32_t port);
    void reportEvent(const std::string& text);

private:
    FakeNtif() = default;
    const FakeBoard* boardBySerial(uint32_t serial) const;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<FakeBoard> m_boards;
    Responder m_responder;
    uint32_t m_driverResult = KWXIF_SUCCESS;
    uint32_t m_driverVersion = 0;
    uint32_t m_cancelResult = KWXIF_SUCCESS;
    uint32_t m_initResult = KWXIF_SUCCESS;
    uint32_t m_nextGetEvent = KWXIF_SUCCESS;
    std::vector<SentCommand> m_commands;
    std::vector<std::string> m_reported;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>> m_events;
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> m_cancelGeneration;
    int m_cancels = 0;
    int m_inits = 0;
    int m_waiters = 0;
    bool m_holdNext = false;
    bool m_held = false;
};

} // namespace api::tests
