#pragma once

// A scripted KWXNTIF for the administration programs' tests: boards, the system record with the
// library's checks, the board-load service as a small state machine, port status, self-test
// and reset answers, board memory and flash, trace records, a log of every call, and calls that
// block until the test releases them (for shutdown tests). Thread-safe: workers and the window
// may call it at once.

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "admin/common/KwxDevice.h"
#include "platform/base/Event.h"

namespace admin::testing {

struct FakeBoard {
    uint32_t serial = 0;
    uint32_t ports = 16;
    bool present = true;
    uint32_t unit = 0;                      // the driver's device number while present
    uint32_t kind = KWX_KIND_KWX;
    uint32_t timing = 0;
    uint32_t termination = 0;
    std::array<uint32_t, KWX_MAX_PORTS> map{}; // channel per port, 0 none
    std::array<uint32_t, 6> versionWords{1, 2, 3, 4, 5, 6};
    bool versionAnswers = true;             // false: KWX_ConfigGetDevVersion gives 114
    // The answer to command 102 per port; none for a failed, refused or timed-out command.
    std::array<std::optional<uint32_t>, KWX_MAX_PORTS> portStatus{};
    uint32_t state = KWXIF_STATE_RUNNING;
    uint32_t substate = 0;
    uint32_t statusResult = KWXIF_SUCCESS;
    // KWXIF_Reset and KWXIF_RunPOST: result and the two data words (the library gives code 0
    // for a test that passed, the board's failure code and datum otherwise).
    uint32_t resetResult = KWXIF_SUCCESS, resetData1 = 0, resetData2 = 0;
    uint32_t postResult = KWXIF_SUCCESS, postData1 = 0, postData2 = 0;
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> flash = std::vector<uint8_t>(0x10000, 0xFF);
};

// One answer of KWXIF_GetTraceEvent: a record (at most 96 of its bytes are delivered; its
// length is the data's size unless `length` gives another), or a failure given at once.
struct FakeTrace {
    uint16_t code = 0;
    std::vector<uint8_t> data;
    std::optional<uint32_t> length;
    uint32_t result = KWXIF_SUCCESS;
};

// The board-load service.
struct FakeService {
    enum class State { Stopped, StartPending, Running, StopPending, Unavailable, Raw };
    State state = State::Stopped;
    uint32_t rawState = 0;          // State::Raw: the state KWX_GetServiceStatus gives as it is
    int startPolls = 2;             // KWX_GetServiceStatus reads start pending this many times
    bool startEndsRunning = true;   // ... then running (or stopped: the service failed)
    bool stopSucceeds = true;       // KWX_StopService ends stopped (or gives 114, still running)
    int pollsLeft = 0;
};

class FakeKwxDevice final : public KwxDevice {
public:
    FakeKwxDevice();

    // --- the script ------------------------------------------------------------------------------
    void addBoard(const FakeBoard& board);
    FakeBoard board(uint32_t logicalId) const;
    void updateBoard(uint32_t logicalId, const std::function<void(FakeBoard&)>& change);
    size_t boardCount() const;
    void setSystem(const KWX_SystemConfig& config);
    KWX_SystemConfig system() const;
    // The store cannot be written: every set function gives 114 and changes nothing.
    void setStoreWritesFail(bool fail);
    // The configuration and service calls whose log text begins with `call` ("KWX_ConfigSetDevCfg(1")
    // give `result` and change nothing.
    void failCalls(const std::string& call, uint32_t result);
    // KWX_ConfigGetNumDevices reports this many devices whatever the boards are (none: the boards).
    void setReportedDeviceCount(std::optional<uint32_t> count);
    void setService(const FakeService& service);
    FakeService service() const;
    // Queued for the board's next KWXIF_GetTraceEvent; while none is queued, a call waits for
    // one up to its time-out on the platform clock (a test clock when the test installed one).
    void pushTrace(uint32_t serial, const FakeTrace& trace);

    // Every call in order, as "Name(arguments)".
    std::vector<std::string> calls() const;
    void clearCalls();
    // Calls of this function wait until released; blocked() tells how many wait now.
    void block(const std::string& function);
    void release(const std::string& function);
    int blocked(const std::string& function) const;
    bool waitBlocked(const std::string& function, int count, std::chrono::milliseconds timeout);

    // --- KwxDevice -------------------------------------------------------------------------------
    uint32_t KWX_ConfigGetNumDevices() override;
    uint32_t KWX_ConfigGetDevStatus(uint32_t logicalId, KWX_DevStatus* status) override;
    uint32_t KWX_ConfigGetDevCfg(uint32_t logicalId, KWX_DevConfig* config) override;
    uint32_t KWX_ConfigSetDevCfg(uint32_t logicalId, const KWX_DevConfig* config) override;
    uint32_t KWX_ConfigGetDevVersion(uint32_t logicalId, KWX_DevVersion* version) override;
    uint32_t KWX_ConfigGetChannelMap(uint32_t logicalId, uint32_t port, uint32_t* channel) override;
    uint32_t KWX_ConfigSetChannelMap(uint32_t logicalId, uint32_t port, uint32_t channel) override;
    uint32_t KWX_ConfigGetChannelOwner(uint32_t channel, uint32_t* logicalId, uint32_t* port) override;
    uint32_t KWX_ConfigSetDevId(uint32_t serial, uint32_t logicalId) override;
    uint32_t KWX_ConfigRemoveDevice(uint32_t serial) override;
    uint32_t KWX_ConfigGetPortStatus(uint32_t logicalId, uint32_t port, uint32_t* status) override;
    uint32_t KWX_ConfigGetSystem(KWX_SystemConfig* config) override;
    uint32_t KWX_ConfigSetSystem(const KWX_SystemConfig* config) override;
    std::string KWX_SerialNumberToString(uint32_t serial) override;
    uint32_t KWX_GetServiceStatus(uint32_t* state) override;
    uint32_t KWX_StartService() override;
    uint32_t KWX_StopService() override;
    uint32_t KWXIF_GetNumDevices() override;
    uint32_t KWXIF_GetUniqueIdentifier(uint32_t logicalId) override;
    uint32_t KWXIF_GetStatus(uint32_t serial, uint32_t* state, uint32_t* substate) override;
    uint32_t KWXIF_GetTraceEvent(uint32_t serial, void* buffer, uint32_t* length, uint32_t timeoutMs) override;
    uint32_t KWXIF_Reset(uint32_t serial, uint32_t mode, uint32_t* data1, uint32_t* data2) override;
    uint32_t KWXIF_RunPOST(uint32_t serial, uint32_t* data1, uint32_t* data2) override;
    uint32_t KWXIF_DebugMem(uint32_t serial, uint32_t operation, uint32_t address, void* buffer,
                            uint32_t length) override;

private:
    // Logs the call and waits while its function is blocked; returns with m_lock held.
    std::unique_lock<std::mutex> enter(const std::string& function, const std::string& arguments);
    FakeBoard* bySerialLocked(uint32_t serial);
    FakeBoard* byLogicalLocked(uint32_t logicalId);
    uint32_t totalPortsLocked() const;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<FakeBoard> m_boards; // in logical order
    KWX_SystemConfig m_system{};
    bool m_writesFail = false;
    std::vector<std::pair<std::string, uint32_t>> m_failing;
    std::optional<uint32_t> m_reportedCount;
    // The scripted result of the call just logged, if it is one of the failing.
    std::optional<uint32_t> failureLocked() const;
    FakeService m_service;
    std::map<uint32_t, std::deque<FakeTrace>> m_traces;
    // Set when a board's record is queued (manual reset, reset by the waiter under m_lock).
    std::map<uint32_t, std::shared_ptr<platform::base::Event>> m_traceArrived;
    std::shared_ptr<platform::base::Event> traceArrivedLocked(uint32_t serial);
    std::vector<std::string> m_calls;
    std::set<std::string> m_blockedFunctions;
    std::map<std::string, int> m_waiting;
};

} // namespace admin::testing
