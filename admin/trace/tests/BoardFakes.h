#pragma once

// Fakes for the boards' side of the trace monitor: a scripted native API (with a gate that
// holds ql_set_trace_mask, so a test can change the table during an apply) and a collector of
// the lines written to the debug output.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "admin/trace/NativeTraceApi.h"
#include "platform/base/Format.h"

namespace admin::trace::testing {

class FakeNativeApi final : public NativeTraceApi {
public:
    uint32_t resetResult = 101;
    uint32_t resetChannels = 24;

    uint32_t ql_sys_reset(uint32_t mode, uint32_t* channels) override
    {
        std::lock_guard guard(m_lock);
        m_calls.push_back(platform::base::formatText("ql_sys_reset(%u)", mode));
        *channels = resetChannels;
        return resetResult;
    }
    uint32_t ql_set_trace_mask(uint32_t board, uint32_t flags, uint32_t high, uint32_t low) override
    {
        std::unique_lock lock(m_lock);
        m_calls.push_back(platform::base::formatText("ql_set_trace_mask(%u,0x%X,0x%04X,0x%04X)", board, flags, high, low));
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_hold; });
        return 101;
    }
    uint32_t ql_sys_release() override
    {
        std::lock_guard guard(m_lock);
        m_calls.push_back("ql_sys_release()");
        return 101;
    }

    std::vector<std::string> calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    void clearCalls()
    {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }
    // ql_set_trace_mask waits while held.
    void hold(bool held)
    {
        std::lock_guard guard(m_lock);
        m_hold = held;
        m_changed.notify_all();
    }
    bool waitEntered(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_entered >= count; });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    bool m_hold = false;
    int m_entered = 0;
};

class LineCollector {
public:
    std::function<void(const std::string&)> writer()
    {
        return [this](const std::string& line) {
            std::lock_guard guard(m_lock);
            m_lines.push_back(line);
            m_changed.notify_all();
        };
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    bool waitFor(size_t count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_lines.size() >= count; });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

} // namespace admin::trace::testing
