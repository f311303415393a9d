#pragma once

// The scripted native API the samples' unit tests link in place of qlpcapi: every export of
// api/qlpcapi.h with C linkage, answering from the test's Script.
//
//   fakeapi::Script script;                                  // the process's script while it lives
//   script.push("ql_sys_reset", {QL_OK, {{}, fakeapi::u32(4)}});   // result, then each output
//   script.pushEvent(2, QL_RING_DETECTED, 0);
//   ... code under test calls ql_sys_reset, ql_get_event ...
//   EXPECT_EQ(script.callTexts()[0], "ql_sys_reset(80)");
//
// Each function takes the next answer queued for it, else its default (QL_OK with no output
// unless setDefault gave another). An answer's outputs are the bytes written to the call's output
// parameters in prototype order (a record, a number, a text buffer, a slot list): at most the
// parameter's size is written, a shorter one leaves the rest as the caller had it, and the bytes
// are written whatever the result, so a test can show that a caller reads nothing on failure.
//
// ql_get_event takes a queued answer when there is one; else the channel's next pushed event
// (QL_OK); else, when setDefault gave it an answer, that one at once; else it waits on the
// platform clock (a test clock when the test installed one) for an event until its time-out
// (QL_QUEUE_EMPTY). ql_init_chan, ql_close_chan and ql_chan_release end a wait on their channel
// with QL_STOP, whatever they answer, as the native API does. QL_WAIT_FOREVER waits without end,
// other negative time-outs give QL_BAD_TIMEOUT.
//
// The text functions (ql_get_err_mnemonic, ql_get_err_str, ql_get_evt_str, ql_get_raw_evt_str)
// are the native API's own and are not logged. Thread-safe.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/qlpcapi.h"
#include "platform/base/Export.h"

namespace fakeapi {

using Bytes = std::vector<uint8_t>;

template<typename T>
Bytes bytesOf(const T& record)
{
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}
QLPC_EXPORT Bytes u16(uint16_t value);
QLPC_EXPORT Bytes u32(uint32_t value);
// A text with its terminating zero.
QLPC_EXPORT Bytes text(const std::string& value);

struct Answer {
    QL_RETURN_STATUS_T result = QL_OK;
    std::vector<Bytes> outputs;
};

struct Call {
    std::string name;
    std::vector<std::string> arguments;
    // "ql_dial(1, 4002)": numbers in decimal, texts as they are, "(null)" for a null pointer.
    QLPC_EXPORT std::string text() const;
};

class QLPC_EXPORT Script {
public:
    Script();
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // The script the functions answer from: the live Script, else one of the process's own.
    static Script& current();

    void push(const std::string& function, Answer answer);
    void push(const std::string& function, QL_RETURN_STATUS_T result) { push(function, Answer{result, {}}); }
    void setDefault(const std::string& function, Answer answer);
    void setDefault(const std::string& function, QL_RETURN_STATUS_T result)
    {
        setDefault(function, Answer{result, {}});
    }
    void pushEvent(UINT_T channel, USHORT_T code, USHORT_T datum);

    std::vector<Call> calls() const;
    std::vector<std::string> callTexts() const;
    // The calls of one function.
    std::vector<Call> callsOf(const std::string& function) const;
    size_t count(const std::string& function) const;
    void clearCalls();
    // Waits in real time until `function` was called `count` times in all; false after the
    // time-out (a broken test fails instead of hanging).
    bool waitForCalls(const std::string& function, size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Calls of ql_get_event that are waiting now.
    size_t waiting() const;

    // --- used by the fake functions ------------------------------------------------------------
    Answer answer(const std::string& function, std::vector<std::string> arguments);
    QL_RETURN_STATUS_T getEvent(UINT_T channel, USHORT_T* code, USHORT_T* datum, LONG_T timeoutMs);
    void stopWaits(UINT_T channel);

private:
    struct Fallback {};
    explicit Script(Fallback);
    struct Channel;
    Channel& channelLocked(UINT_T channel);
    void record(const std::string& function, std::vector<std::string> arguments);

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    std::map<std::string, std::deque<Answer>> m_queued;
    std::map<std::string, Answer> m_defaults;
    std::map<UINT_T, std::unique_ptr<Channel>> m_channels;
    size_t m_waiting = 0;
    Script* m_previous = nullptr;
};

} // namespace fakeapi
