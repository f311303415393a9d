#pragma once

// A stand-in for hsk's TSDI_ exports, linked in place of libhsk.so by the provider's unit tests.
// It reports a configured number of channels with their records; a started channel gets the
// event pipe and the two named events with hsk's names and initial states, and inject() writes
// packets as hsk's writers do (wait for data-read, write, set data-available), broken ones too.
// Every call is recorded with its arguments; each function's result can be set. The usual
// completions (hook state, dial, DSP dial, beep) are queued as packets that the test delivers
// with deliverAnswers(), so the order of events stays in the test's hands; a query answers at once
// on the calling thread, as hsk does.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Event.h"
#include "platform/pipe/NamedPipe.h"
#include "tsp/tsdi/tsdi.h"

namespace tests::support {

struct TsdiCall {
    std::string name;
    uint32_t channel = 0;
    std::vector<uint32_t> args;
    std::string text; // a dial string, when there is one
};

class FakeTsdi {
public:
    // The one fake of the process, reset by each test's constructor of FakeTsdiScope.
    static FakeTsdi& instance();

    void reset(uint16_t channels, uint32_t dspKind);
    void setChannelRecord(uint32_t channel, const tsdi_channel_info_tag& record);
    // TSDI_GetChanInfo of the channel fails from now on.
    void dropChannelRecord(uint32_t channel);
    // The integration short name of a channel's default record.
    void setIntegration(uint32_t channel, std::u16string name);
    // The result a function returns from now on (TSDI_SUCCESS by default).
    void setResult(const std::string& name, uint32_t result);
    void setDisplay(uint32_t channel, std::string text);
    void setCarrier(uint32_t channel, uint8_t value);
    // Whether TSDI_StartChannel makes the pipe and events (on by default).
    void setMakePipes(bool on);
    // Whether the scripted completions are queued (on by default).
    void setAnswers(bool on);
    // Sees every TSDI_SetParm's value pointer as it is made (a parameter whose value is a record,
    // e.g. 10 message waiting); reset() removes it.
    using SetParmHook = std::function<void(uint32_t channel, uint32_t parameter, const void* value)>;
    void setSetParmHook(SetParmHook hook);
    void setParm(uint32_t channel, uint32_t parameter, const void* value);

    // Sees every call before its result is chosen (a PBX standing behind the fake): the verdict's
    // result replaces the set one, and a silent call queues no completion. reset() removes it.
    struct CallVerdict {
        std::optional<uint32_t> result;
        bool silent = false;
    };
    using CallHook = std::function<CallVerdict(const TsdiCall& call)>;
    void setCallHook(CallHook hook);
    // Answers TSDI_Query in place of the fake's own answer (the carrier packet): the packet to
    // write, or none for a failed query. reset() removes it.
    using QueryHook = std::function<std::optional<std::vector<uint8_t>>(uint32_t channel, uint32_t event, uint32_t lamp)>;
    void setQueryHook(QueryHook hook);

    // Writes one message on the channel's pipe as hsk does; false when the channel is not started
    // or the reader did not acknowledge the last packet within realTimeoutMs of real time.
    bool inject(uint32_t channel, const std::vector<uint8_t>& bytes, uint32_t realTimeoutMs = 5000);
    // The same without waiting: Busy while the reader has not taken the last packet yet, Closed
    // when the channel is not started (or the write failed).
    enum class Written { Yes, Busy, Closed };
    Written tryInject(uint32_t channel, const std::vector<uint8_t>& bytes);
    // Writes the queued completions of a channel, in order; the number written.
    size_t deliverAnswers(uint32_t channel);
    // Every packet written on the started channels' pipes has been read (their readers
    // acknowledged the last one).
    bool allRead();
    size_t pendingAnswers(uint32_t channel) const;

    std::vector<TsdiCall> calls() const;
    std::vector<TsdiCall> calls(const std::string& name) const;
    size_t count(const std::string& name) const;
    // Every call recorded so far (cleared ones included): a reading that changes says a call came.
    uint64_t callsMade() const;
    // Waits (real time) until `name` has been called at least `n` times.
    bool waitForCalls(const std::string& name, size_t n, uint32_t realTimeoutMs = 5000) const;
    void clearCalls();
    bool started(uint32_t channel) const;

    // Called by the exports.
    // Records the call; on success (and with answers on) queues `answer` in the same step.
    uint32_t record(TsdiCall call, std::vector<uint8_t> answer = {});
    uint32_t startSystem(uint16_t* count, uint32_t* dsp);
    uint32_t getChanInfo(uint32_t channel, tsdi_channel_info_tag* info);
    uint32_t startChannel(uint32_t channel);
    uint32_t stopChannel(uint32_t channel);
    // A lamp query (3) records the lamp id as its second argument.
    uint32_t query(uint32_t channel, uint32_t event, const void* data = nullptr);
    uint32_t getDisplay(uint32_t channel, char* buffer, uint32_t len);
    void queueAnswer(uint32_t channel, std::vector<uint8_t> packet);
    bool answersOn() const;

private:
    struct Channel {
        std::shared_ptr<platform::pipe::NamedPipe> pipe;
        std::shared_ptr<platform::base::Event> dataAvailable;
        std::shared_ptr<platform::base::Event> dataRead;
        std::vector<std::vector<uint8_t>> answers;
        std::string display;
        uint8_t carrier = 1;
    };
    struct ChannelObjects {
        std::shared_ptr<platform::pipe::NamedPipe> pipe;
        std::shared_ptr<platform::base::Event> dataAvailable;
        std::shared_ptr<platform::base::Event> dataRead;
    };
    ChannelObjects objects(uint32_t channel) const;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::mutex m_writeLock; // one writer on the pipes at a time, as hsk's pipe mutex
    uint16_t m_channelCount = 0;
    uint32_t m_dspKind = TSDI_DSP_CORVANE;
    bool m_answers = true;
    bool m_makePipes = true;
    std::map<uint32_t, tsdi_channel_info_tag> m_records;
    std::map<uint32_t, Channel> m_channels;
    std::map<std::string, uint32_t> m_results;
    std::vector<TsdiCall> m_calls;
    uint64_t m_callsMade = 0;
    SetParmHook m_setParmHook;
    CallHook m_callHook;
    QueryHook m_queryHook;
};

// A class-1 or class-2 event packet as bytes.
std::vector<uint8_t> tsdiPacket(uint8_t klass, uint8_t code, std::initializer_list<uint8_t> data = {});

} // namespace tests::support
