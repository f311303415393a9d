/*
 * Tests set the public fields and queue events, and the overridden calls answer from them. Most
 * calls first write a line to the log through record() and then ask result() whether a failure is
 * scripted under their name. m_lock guards the channel map and the log and is not recursive, so an
 * override calls those two helpers before it takes the lock itself. Waiting for an event happens
 * outside the lock, which lets push() and the hook and close calls wake the waiter.
 */
#pragma once

// A scripted board behind hsk's native API table: per channel an event queue whose waits keep
// time on the process's clock (the test clock where a test installs one), the hook changes'
// completions the set would give, and every call recorded.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Event.h"
#include "platform/base/Format.h"
#include "platform/base/Wait.h"
#include "tsp/tsdi/NativeApi.h"

namespace tsp::tsdi::testing {

struct NativeEvent {
    uint16_t code = 0;
    uint16_t datum = 0;
    uint16_t result = QL_OK; // a result other than QL_OK is given without an event
};

class ScriptedApi : public NativeApi {
public:
    struct Channel {
        std::deque<NativeEvent> events;
        // Auto-reset, so one set() wakes one waiter and clears itself. It is shared so that a
        // waiter can keep its own reference after letting go of the lock.
        std::shared_ptr<platform::base::Event> signal =
            platform::base::Event::create(platform::base::ResetMode::Auto, false).value();
        bool open = false;
        uint32_t carrier = 1;
        uint32_t xmitSlot = 0;
        // What the set answers to the hook changes.
        std::vector<NativeEvent> onOffHook{{15, 0}};
        std::vector<NativeEvent> onOnHook{{14, 0}};
    };

    QL_SWITCH_INFO switchInfo{1, 0xFFFF, 51};
    uint32_t channelCount = 24;
    // Results by call name ("ql_dial" ...): every call of that name answers it.
    std::map<std::string, uint16_t> failures;
    // These counters rise even when the call is scripted to fail, and being atomic they can be
    // read without the lock.
    std::atomic<int> sysResets{0};
    std::atomic<int> sysReleases{0};
    std::atomic<int> getEventCalls{0};
    QL_DISPLAY_EX display{};
    uint16_t voiceActive = 1, voiceDevices = 3, voiceVolume = 7;
    uint16_t ringerOn = 1, ringerMode = 2, ringerVolume = 5;
    uint16_t lightState = 3;
    // The soft key query answers this result directly and does not look in `failures`.
    uint16_t softKeyResult = QL_OK, softKeyPosition = 0x0105;

    // Creates the channel on first use. The reference stays valid because map entries never move
    // and none is erased, but the lock covers just the lookup, not what the caller then does with
    // the channel.
    Channel& channel(uint32_t number)
    {
        std::lock_guard lock(m_lock);
        return m_channels[number];
    }

    // Works on a channel that is not open yet: the event stays queued until ql_init_chan opens it
    // and someone asks.
    void push(uint32_t number, NativeEvent event)
    {
        std::lock_guard lock(m_lock);
        Channel& c = m_channels[number];
        c.events.push_back(event);
        c.signal->set();
    }

    size_t pending(uint32_t number)
    {
        std::lock_guard lock(m_lock);
        return m_channels[number].events.size();
    }

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    void clearCalls()
    {
        std::lock_guard lock(m_lock);
        m_calls.clear();
    }
    // Matches at the start of the line only, and as plain text: "ql_listen 1" also counts a call
    // logged as "ql_listen 12 ...".
    size_t count(const std::string& prefix) const
    {
        std::lock_guard lock(m_lock);
        size_t n = 0;
        for (const auto& call : m_calls)
            n += call.rfind(prefix, 0) == 0;
        return n;
    }

    // Not written to the call log. On a scripted failure the caller's channel count is left
    // untouched.
    uint16_t ql_sys_reset(uint32_t, uint32_t* numChannels) override
    {
        ++sysResets;
        if (auto r = result("ql_sys_reset"); r != QL_OK)
            return r;
        *numChannels = channelCount;
        return QL_OK;
    }
    uint16_t ql_sys_release() override
    {
        ++sysReleases;
        return result("ql_sys_release");
    }
    uint16_t ql_get_switch_info(uint32_t board, QL_SWITCH_INFO* info) override
    {
        record("ql_get_switch_info %u", board);
        if (auto r = result("ql_get_switch_info"); r != QL_OK)
            return r;
        *info = switchInfo;
        return QL_OK;
    }
    uint16_t ql_init_chan(uint32_t n) override
    {
        record("ql_init_chan %u", n);
        // Asked before the lock is taken below, since result() locks too. The log line already
        // exists at this point, so a failed call is recorded as well.
        if (auto r = result("ql_init_chan"); r != QL_OK)
            return r;
        std::lock_guard lock(m_lock);
        m_channels[n].open = true;
        return QL_OK;
    }
    uint16_t ql_close_chan(uint32_t n) override
    {
        record("ql_close_chan %u", n);
        std::lock_guard lock(m_lock);
        m_channels[n].open = false;
        // Wakes a waiting ql_get_event, which then finds the channel closed and returns QL_STOP.
        // Queued events are kept and would be given after the channel is opened again.
        m_channels[n].signal->set();
        return QL_OK;
    }
    uint16_t ql_set_parm(uint32_t device, uint32_t parm, void* data) override
    {
        uint32_t value = 0;
        // Reads four bytes whatever the parameter is, so `data` must point to at least that many.
        // For the raw unlock parameter the log shows 0 in place of the value.
        std::memcpy(&value, data, sizeof value);
        record("ql_set_parm %u %u %u", device, parm, parm == QL_PARM_RAW_UNLOCK ? 0u : value);
        return result("ql_set_parm");
    }
    uint16_t ql_get_carrier_state(uint32_t n, uint32_t* state) override
    {
        record("ql_get_carrier_state %u", n);
        if (auto r = result("ql_get_carrier_state"); r != QL_OK)
            return r;
        std::lock_guard lock(m_lock);
        *state = m_channels[n].carrier;
        return QL_OK;
    }
    uint16_t ql_set_line_state(uint32_t n, uint32_t, uint8_t state) override
    {
        record("ql_set_line_state %u %u", n, state);
        // Each direction has its own failure name, so a test can fail going off hook and let going
        // on hook work. An entry under plain "ql_set_line_state" matches neither.
        if (auto r = result(state == 0 ? "ql_set_line_state off" : "ql_set_line_state on"); r != QL_OK)
            return r;
        std::lock_guard lock(m_lock);
        Channel& c = m_channels[n];
        const auto& answer = state == 0 ? c.onOffHook : c.onOnHook;
        for (const NativeEvent& e : answer)
            c.events.push_back(e);
        // An empty answer list stands for a set that accepts the change but never confirms it:
        // nothing is queued and nobody is woken.
        if (!answer.empty())
            c.signal->set();
        return QL_OK;
    }
    // Takes the oldest event, waiting up to timeoutMs for one; a negative value waits without
    // limit and 0 only polls. Gives QL_STOP on a closed channel and QL_QUEUE_EMPTY when the time
    // runs out.
    uint16_t ql_get_event(uint32_t n, uint16_t* code, uint16_t* data, int32_t timeoutMs) override
    {
        ++getEventCalls;
        std::shared_ptr<platform::base::Event> signal;
        // One deadline for the whole call, however often the queue's signal wakes it.
        const int64_t deadline = platform::base::steadyMs() + (timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            {
                std::lock_guard lock(m_lock);
                Channel& c = m_channels[n];
                // Tested before the queue, so a closed channel stops the caller even if events are
                // left. A channel that was never opened answers the same.
                if (!c.open)
                    return QL_STOP;
                if (!c.events.empty()) {
                    NativeEvent e = c.events.front();
                    c.events.pop_front();
                    // Several pushes before a wake-up leave the signal set just once. Setting it
                    // again while events remain keeps a second waiter from sleeping beside a
                    // filled queue.
                    if (!c.events.empty())
                        c.signal->set();
                    // The event is used up, but code and data are not written.
                    if (e.result != QL_OK)
                        return e.result;
                    *code = e.code;
                    *data = e.datum;
                    return QL_OK;
                }
                // Copied under the lock so that the wait below can run without it; waiting with
                // the lock held would shut out the push that should end the wait.
                signal = c.signal;
            }
            // With a timeout of 100, a wake-up after 30 ms that finds the queue empty leaves 70
            // ms, not a fresh 100. The floor of 0 keeps a passed deadline from turning into a huge
            // unsigned wait.
            const int64_t left = std::max<int64_t>(0, deadline - platform::base::steadyMs());
            const uint32_t wait = timeoutMs < 0 ? platform::base::kInfinite : static_cast<uint32_t>(left);
            if (platform::base::waitOne(*signal, wait).timedOut())
                return QL_QUEUE_EMPTY;
        }
    }
    uint16_t ql_set_detect_mask(uint32_t n, uint32_t mask, uint32_t app) override
    {
        record("ql_set_detect_mask %u %u 0x%X", n, mask, app);
        return result("ql_set_detect_mask");
    }
    uint16_t ql_set_detect_mask_raw(uint32_t n, uint32_t mask) override
    {
        record("ql_set_detect_mask_raw %u 0x%X", n, mask);
        return result("ql_set_detect_mask_raw");
    }
    uint16_t ql_press_key_raw(uint32_t n, uint8_t button, uint8_t type) override
    {
        record("ql_press_key_raw %u %u %u", n, button, type);
        return result("ql_press_key_raw");
    }
    uint16_t ql_press_soft_key_raw(uint32_t n, uint8_t low, uint8_t high, uint8_t function) override
    {
        record("ql_press_soft_key_raw %u %u %u %u", n, low, high, function);
        return result("ql_press_soft_key_raw");
    }
    uint16_t ql_dial(uint32_t n, char* digits) override
    {
        record("ql_dial %u %s", n, digits);
        return result("ql_dial");
    }
    // The display is copied out even when a failure is scripted, unlike ql_get_switch_info, which
    // leaves its output alone.
    uint16_t ql_get_display_ex(uint32_t n, uint32_t, QL_DISPLAY_EX* record_) override
    {
        record("ql_get_display_ex %u", n);
        *record_ = display;
        return result("ql_get_display_ex");
    }
    uint16_t ql_mwi(uint32_t n, uint8_t state, char* extension, uint32_t app) override
    {
        record("ql_mwi %u %c %s %u", n, state, extension, app);
        return result("ql_mwi");
    }
    uint16_t ql_set_cpid_parms(uint32_t n, QL_CPID_PARMS* parms) override
    {
        // The lengths are bounded at 10 and 16 because a code that fills its field may have no
        // terminator.
        record("ql_set_cpid_parms %u %s %s", n, std::string(parms->mwi_on, strnlen(parms->mwi_on, 10)),
               std::string(parms->mwi_off, strnlen(parms->mwi_off, 16)));
        return result("ql_set_cpid_parms");
    }
    // Succeeds whatever `failures` holds. The slot is remembered per channel and given back by
    // ql_getxmitslot.
    uint16_t ql_setxmitslot(uint32_t n, QL_SC_TSINFO* slots, uint16_t bearer) override
    {
        record("ql_setxmitslot %u %u %u %u", n, slots->sc_numts, slots->sc_tsarrayp[0], bearer);
        std::lock_guard lock(m_lock);
        m_channels[n].xmitSlot = slots->sc_tsarrayp[0];
        return QL_OK;
    }
    uint16_t ql_getxmitslot(uint32_t n, QL_SC_TSINFO* slots, uint16_t bearer) override
    {
        record("ql_getxmitslot %u %u %u", n, slots->sc_numts, bearer);
        std::lock_guard lock(m_lock);
        slots->sc_tsarrayp[0] = m_channels[n].xmitSlot;
        // Looked up here by hand because the lock is already held; result() would lock it again.
        // The slot has been written by then, even for a failure.
        auto it = failures.find("ql_getxmitslot");
        return it == failures.end() ? QL_OK : it->second;
    }
    uint16_t ql_listen(uint32_t n, QL_SC_TSINFO* slots, uint16_t bearer) override
    {
        record("ql_listen %u %u %u %u", n, slots->sc_numts, slots->sc_tsarrayp[0], bearer);
        return result("ql_listen");
    }
    uint16_t ql_unlisten(uint32_t n, uint16_t bearer) override
    {
        record("ql_unlisten %u %u", n, bearer);
        return result("ql_unlisten");
    }
    // Leaves no line in the call log, and neither does the ringer query below, so a test cannot
    // count these reads.
    uint16_t ql_get_voice_state(uint32_t n, uint16_t* active, uint16_t* devices, uint16_t* volume) override
    {
        *active = voiceActive;
        *devices = voiceDevices;
        *volume = voiceVolume;
        return result("ql_get_voice_state");
    }
    uint16_t ql_get_light_raw(uint32_t n, uint8_t low, uint8_t high, uint16_t* state) override
    {
        record("ql_get_light_raw %u 0x%X 0x%X", n, low, high);
        *state = lightState;
        return result("ql_get_light_raw");
    }
    uint16_t ql_get_ringer_state(uint32_t n, uint16_t* on, uint16_t* mode, uint16_t* volume) override
    {
        *on = ringerOn;
        *mode = ringerMode;
        *volume = ringerVolume;
        return result("ql_get_ringer_state");
    }
    uint16_t ql_get_disp_sk(uint32_t n, uint8_t key, uint16_t* position, uint16_t* value) override
    {
        record("ql_get_disp_sk %u %u", n, key);
        *position = softKeyPosition;
        *value = 0;
        return softKeyResult;
    }
    const char* ql_get_err_str(uint16_t result) override
    {
        // One buffer per thread: the returned pointer holds until the same thread asks for the
        // next text. Result 104 gives "error 104".
        static thread_local std::string text;
        text = platform::base::formatText("error %u", result);
        return text.c_str();
    }
    uint32_t rawAccessCode() override { return 4193520; }

private:
    template<typename... Ts>
    void record(std::string_view format, const Ts&... args)
    {
        // Formatted before the lock is taken, so the lock is held just for the append.
        std::string line = platform::base::formatText(format, args...);
        std::lock_guard lock(m_lock);
        m_calls.push_back(std::move(line));
    }
    // The caller must not hold m_lock. A name without an entry means success.
    uint16_t result(const std::string& name)
    {
        std::lock_guard lock(m_lock);
        auto it = failures.find(name);
        return it == failures.end() ? QL_OK : it->second;
    }

    mutable std::mutex m_lock;
    std::map<uint32_t, Channel> m_channels;
    std::vector<std::string> m_calls;
};

} // namespace tsp::tsdi::testing
