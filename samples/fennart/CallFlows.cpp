#include "samples/fennart/CallFlows.h"

#include <cstring>

#include "api/qlpcapi.h"
#include "platform/base/Format.h"
#include "platform/base/Wait.h"

namespace fennart {

namespace {

using platform::base::formatText;

constexpr UINT_T kMaskAll = 0xFFFF;
constexpr UINT_T kMaskRing = 1;
constexpr UINT_T kAllAppearances = 0xFFFF;
constexpr unsigned char kOffHook = 0;
constexpr unsigned char kOnHook = 1;
constexpr INT_T kBlindTransfer = 1;
constexpr LONG_T kHookWaitMs = 3000;
constexpr LONG_T kRingWaitMs = 25000;
constexpr LONG_T kMwiWaitMs = 6000;
constexpr uint32_t kBeforeDialMs = 500;
constexpr uint32_t kAfterDialMs = 1000;
constexpr uint32_t kBeforeAnswerMs = 1500;
constexpr uint32_t kBeforeHangUpMs = 500;

std::string errorLine(const char* format, QL_RETURN_STATUS_T result)
{
    return formatText(format, ql_get_err_mnemonic(result), ql_get_err_str(result));
}

enum class Waited { Matched, Failed, Stopped };

class Flow {
public:
    Flow(const CallTask& task, const Report& report) : m_task(task), m_report(report), m_dial(task.dialString) {}

    // Each flow answers false when a QL_STOP ended it.
    bool run()
    {
        switch (m_task.type) {
        case kTaskDial: return dial();
        case kTaskDrop: return drop();
        case kTaskAnswerInbound: return answerInbound();
        case kTaskTransfer: return transfer();
        case kTaskSetMwi: return mwi(true);
        case kTaskClearMwi: return mwi(false);
        default: return true;
        }
    }

private:
    void post(const std::string& text) { m_report(text); }

    bool setDetection(UINT_T mask)
    {
        QL_RETURN_STATUS_T result = ql_set_detect_mask(m_task.channel, mask, m_task.appearance);
        if (result == QL_OK)
            result = ql_set_detect_mask(m_task.channel, 0, kAllAppearances);
        if (result != QL_OK) {
            post(errorLine("ql_set_detect_mask Error = %s - %s\r\n", result));
            return false;
        }
        post("ql_set_detect_mask has set up the detection mask\r\n");
        return true;
    }

    bool hook(unsigned char state)
    {
        const QL_RETURN_STATUS_T result = ql_set_line_state(m_task.channel, m_task.appearance, state);
        if (result != QL_OK) {
            post(errorLine("ql_set_line_state Error = %s - %s\r\n", result));
            return false;
        }
        post("ql_set_line_state initiated successfully.\r\n");
        return true;
    }

    // Each event that is not the one awaited starts the time-out afresh.
    Waited waitFor(USHORT_T event, LONG_T timeoutMs)
    {
        for (;;) {
            USHORT_T code = 0;
            USHORT_T datum = 0;
            const QL_RETURN_STATUS_T result = ql_get_event(m_task.channel, &code, &datum, timeoutMs);
            if (result == QL_OK) {
                post(formatText("EVENT: %s on appearance %d\r\n", ql_get_evt_str(code), int{datum}));
                if (code == event && datum == m_task.appearance)
                    return Waited::Matched;
                continue;
            }
            if (result == QL_STOP)
                return Waited::Stopped;
            post(errorLine("ql_get_event Error = %s - %s\r\n", result));
            return Waited::Failed;
        }
    }

    void showDisplay()
    {
        QL_DISPLAY_EX display{};
        const QL_RETURN_STATUS_T result = ql_get_display_ex(m_task.channel, 0, &display);
        if (result != QL_OK) {
            post(errorLine("ql_get_display_ex Error = %s - %s\r\n", result));
            return;
        }
        post("\r\nql_get_display_ex completed successfully\r\n");
        for (const auto& row : display.row) {
            const std::string text(row, ::strnlen(row, sizeof row));
            if (!text.empty())
                post("[" + text + "]\r\n");
        }
        post("\r\n");
    }

    bool dial()
    {
        if (!setDetection(kMaskAll) || !hook(kOffHook))
            return true;
        const Waited offHook = waitFor(QL_OFF_HK_STATE, kHookWaitMs);
        if (offHook != Waited::Matched)
            return offHook != Waited::Stopped;
        post(formatText("\r\nPlacing a call to %s on channel %d, appearance %d.\r\n", m_task.dialString,
                        int{m_task.channel}, int{m_task.appearance}));
        platform::base::sleep(kBeforeDialMs);
        const QL_RETURN_STATUS_T dialed = ql_dial(m_task.channel, m_dial.data());
        if (dialed != QL_OK) {
            // A refused dial is not reported as complete.
            post(errorLine("ql_dial Error = %s - %s\r\n", dialed));
            return true;
        }
        platform::base::sleep(kAfterDialMs);
        post("Dialing complete!\r\n");
        showDisplay();
        return true;
    }

    bool drop()
    {
        if (!hook(kOnHook))
            return true;
        if (waitFor(QL_ON_HK_STATE, kHookWaitMs) == Waited::Stopped)
            return false;
        post("Call has been dropped.\r\n");
        return true;
    }

    bool answerInbound()
    {
        if (!setDetection(kMaskRing) || !hook(kOffHook))
            return true;
        Waited waited = waitFor(QL_OFF_HK_STATE, kHookWaitMs);
        if (waited != Waited::Matched)
            return waited != Waited::Stopped;
        if (!hook(kOnHook))
            return true;
        waited = waitFor(QL_ON_HK_STATE, kHookWaitMs);
        if (waited != Waited::Matched)
            return waited != Waited::Stopped;
        post(formatText("\r\nPlace a call to channel %d, appearance %d now...\r\n", int{m_task.channel},
                        int{m_task.appearance}));
        waited = waitFor(QL_RING_DETECTED, kRingWaitMs);
        if (waited == Waited::Stopped)
            return false;
        if (waited == Waited::Failed) {
            post("ERROR: No ring detected...\r\n");
            return true;
        }
        platform::base::sleep(kBeforeAnswerMs);
        if (!hook(kOffHook))
            return true;
        waited = waitFor(QL_OFF_HK_STATE, kHookWaitMs);
        if (waited != Waited::Matched)
            return waited != Waited::Stopped;
        showDisplay();
        return true;
    }

    bool transfer()
    {
        if (!setDetection(kMaskAll))
            return true;
        post(formatText("\r\nTransferring a call to %s on channel %d, appearance %d.\r\n", m_task.dialString,
                        int{m_task.channel}, int{m_task.appearance}));
        const QL_RETURN_STATUS_T result = ql_xfer(m_task.channel, m_dial.data(), kBlindTransfer, m_task.appearance);
        if (result != QL_OK) {
            post(errorLine("ql_xfer Error = %s - %s\r\n", result));
            return true;
        }
        post("ql_xfer initiated successfully. Waiting for completion...\r\n");
        if (waitFor(QL_XFER_OK, kHookWaitMs) == Waited::Stopped)
            return false;
        platform::base::sleep(kBeforeHangUpMs);
        if (!hook(kOnHook))
            return true;
        return waitFor(QL_ON_HK_STATE, kHookWaitMs) != Waited::Stopped;
    }

    bool mwi(bool set)
    {
        if (!setDetection(kMaskAll))
            return true;
        post(formatText(set ? "\r\nSetting MWI lamp at extension %s on channel %d, appearance %d.\r\n"
                            : "\r\nClearing MWI lamp at extension %s on channel %d, appearance %d.\r\n",
                        m_task.dialString, int{m_task.channel}, int{m_task.appearance}));
        const QL_RETURN_STATUS_T result = ql_mwi(m_task.channel, set ? '1' : '0', m_dial.data(), m_task.appearance);
        if (result != QL_OK) {
            post(errorLine("ql_mwi Error = %s - %s\r\n", result));
            return true;
        }
        post("ql_mwi set initiated successfully. Waiting for completion...\r\n");
        if (waitFor(QL_MWI_OK, kMwiWaitMs) == Waited::Stopped)
            return false;
        platform::base::sleep(kBeforeHangUpMs);
        if (!hook(kOnHook))
            return true;
        const Waited onHook = waitFor(QL_ON_HK_STATE, kHookWaitMs);
        if (onHook == Waited::Stopped)
            return false;
        if (onHook == Waited::Failed && set)
            post("timed out waiting for QL_ON_HK_STATE.\r\n");
        return true;
    }

    const CallTask& m_task;
    const Report& m_report;
    std::string m_dial; // the native calls take a writable text
};

} // namespace

bool startChannel(uint16_t channel, const Report& report)
{
    const QL_RETURN_STATUS_T result = ql_init_chan(channel);
    if (result != QL_OK) {
        report(errorLine("ql_init_chan Error = %s - %s\r\n", result));
        return false;
    }
    report("ql_init_chan successfully opened the channel\r\n");
    return true;
}

TaskEnd runCallTask(const CallTask& task, const Report& report)
{
    UINT_T unused = 0;
    UINT_T channels = 0;
    const QL_RETURN_STATUS_T reset = ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels);
    if (reset == QL_OK) {
        report("ql_sys_reset successfully started the system.\r\n");
        report(formatText("%d channels detected\r\n", static_cast<int>(channels)));
        if (startChannel(task.channel, report)) {
            Flow flow(task, report);
            if (!flow.run())
                return TaskEnd::Stopped;
        }
    } else {
        report(errorLine("ql_sys_reset Error: %s - %s.\r\n", reset));
    }
    const QL_RETURN_STATUS_T closed = ql_close_chan(task.channel);
    report(closed == QL_OK ? std::string("ql_close_chan successfully closed the channel\r\n")
                           : errorLine("ql_close_chan Error = %s - %s\r\n", closed));
    const QL_RETURN_STATUS_T released = ql_sys_release();
    report(released == QL_OK ? std::string("ql_sys_release successfully stopped the system\r\n")
                             : errorLine("ql_sys_release Error = %s - %s\r\n", released));
    return TaskEnd::Complete;
}

} // namespace fennart
