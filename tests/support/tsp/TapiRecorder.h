#pragma once

// TAPI's side of a service provider in a unit test: the three callbacks a provider is given
// (LINEEVENT, PHONEEVENT, ASYNC_COMPLETION), recording what arrives in order. LINE_NEWCALL gets
// a TAPI call handle written back through its second parameter, as the host does. One recorder
// is active at a time (the callbacks carry no context).
//
//   tests::support::TapiRecorder tapi;
//   line.TSP_lineOpen(tapi.line(), &hdLine, TSPI_VERSION, tapi.lineEvent());
//   provider.TSP_providerInit(..., tapi.completion(), &options);
//   ASSERT_TRUE(tapi.waitForCompletion(requestId, 1000));

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/Event.h"
#include "platform/tapi/Tspi.h"

namespace tests::support {

struct RecordedEvent {
    HTAPILINE htLine = nullptr;
    HTAPIPHONE htPhone = nullptr;
    HTAPICALL htCall = nullptr;
    DWORD message = 0;
    DWORD_PTR p1 = 0, p2 = 0, p3 = 0;
};

struct RecordedCompletion {
    DRV_REQUESTID id = 0;
    LONG result = 0;
};

// An event or a completion, in the one order they came in.
struct RecordedEntry {
    bool completion = false;
    RecordedEvent event;        // LINE_NEWCALL: htCall is the handle written back
    RecordedCompletion done;
};

class TapiRecorder {
public:
    TapiRecorder();
    ~TapiRecorder();
    TapiRecorder(const TapiRecorder&) = delete;
    TapiRecorder& operator=(const TapiRecorder&) = delete;

    LINEEVENT lineEvent() const;
    PHONEEVENT phoneEvent() const;
    ASYNC_COMPLETION completion() const;
    // A TAPI line handle to open a line with.
    HTAPILINE line() const { return reinterpret_cast<HTAPILINE>(uintptr_t{0x7A000}); }

    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events(DWORD message) const;
    std::vector<RecordedCompletion> completions() const;
    // Events and completions together in arrival order (not emptied by clear()).
    std::vector<RecordedEntry> log() const;
    void clear();

    // Waits (on the installed clock) until an event of `message` has been recorded since the
    // last clear, or the time-out passes.
    bool waitForEvent(DWORD message, uint32_t timeoutMs);
    bool waitForCompletion(DRV_REQUESTID id, uint32_t timeoutMs);

private:
    static void onLineEvent(HTAPILINE, HTAPICALL, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR);
    static void onPhoneEvent(HTAPIPHONE, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR);
    static void onCompletion(DRV_REQUESTID, LONG);
    bool waitFor(const std::function<bool()>& done, uint32_t timeoutMs);

    mutable std::mutex m_lock;
    std::vector<RecordedEvent> m_events;
    std::vector<RecordedCompletion> m_completions;
    std::vector<RecordedEntry> m_log;
    uintptr_t m_nextCall = 0x5C000;
    std::shared_ptr<platform::base::Event> m_changed;
};

} // namespace tests::support
