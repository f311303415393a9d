#pragma once

// The far side of a Fennart test on the scripted native API and the test clock: each time the
// worker waits for an event, the next action happens (events arrive, the wait times out, or the
// channel is started elsewhere: QL_STOP); while the worker sleeps, time runs.

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/TestClock.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace fennart::testing {

struct Action {
    enum Kind { Events, TimeOut, Stop, Hold } kind = TimeOut;
    std::vector<std::pair<USHORT_T, USHORT_T>> events; // code, appearance

    static Action event(USHORT_T code, USHORT_T appearance = 0) { return {Events, {{code, appearance}}}; }
    static Action timeOut() { return {TimeOut, {}}; }
    static Action stop() { return {Stop, {}}; }
    // The wait goes on until something else ends it.
    static Action hold() { return {Hold, {}}; }
};

class Operator {
public:
    Operator(platform::base::TestClock& clock, fakeapi::Script& script, UINT_T channel, std::vector<Action> actions)
        : m_clock(clock), m_script(script), m_channel(channel), m_actions(std::move(actions)),
          m_thread([this] { run(); })
    {
    }
    ~Operator()
    {
        m_done = true;
        m_thread.join();
    }
    // Waits that found no action left (they time out).
    size_t extraWaits() const { return m_extra; }

private:
    void run()
    {
        size_t acted = 0;
        size_t next = 0;
        while (!m_done) {
            if (!m_clock.waitForSleepers(1, 10))
                continue;
            const size_t calls = m_script.count("ql_get_event");
            if (m_script.waiting() > 0 && calls > acted) {
                acted = calls;
                Action action = Action::timeOut();
                if (next < m_actions.size())
                    action = m_actions[next++];
                else
                    ++m_extra;
                switch (action.kind) {
                case Action::Events:
                    for (const auto& [code, datum] : action.events)
                        m_script.pushEvent(m_channel, code, datum);
                    break;
                case Action::TimeOut: m_clock.advanceMs(30000); break;
                case Action::Stop: m_script.stopWaits(m_channel); break;
                case Action::Hold: break;
                }
            } else if (m_script.waiting() == 0) {
                m_clock.advanceMs(100); // a sleep
            }
        }
    }

    platform::base::TestClock& m_clock;
    fakeapi::Script& m_script;
    UINT_T m_channel;
    std::vector<Action> m_actions;
    std::atomic<bool> m_done{false};
    std::atomic<size_t> m_extra{0};
    std::thread m_thread;
};

} // namespace fennart::testing
