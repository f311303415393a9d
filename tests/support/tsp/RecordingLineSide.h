#pragma once

// A line side that records every call its channel makes, answers as the test sets it, and (when
// given its channel) clears the channel's in-progress marks on the completion events as the line
// device's event handlers do. block() makes the next callControlEvent wait until release().

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tsp/provider/channel/ChannelLineSide.h"
#include "tsp/provider/channel/HardwareInstance.h"

namespace tests::support {

struct LineSideCall {
    std::string name;
    tsp::provider::ChannelRecord record{};
    uint32_t count = 0;
};

class RecordingLineSide : public tsp::provider::CChannelLineSide {
public:
    explicit RecordingLineSide(tsp::provider::CHardwareInstance* channel = nullptr) : m_channel(channel) {}

    void periodicWork() override;
    bool periodicWorkDue() override { return workDue.load(); }
    bool isOpen() override;
    bool isOpening() override { return opening.load(); }
    bool isInService() override { return inService.load(); }
    bool selectedCallInMwi() override { return mwiInProgress.load(); }
    void onLineEvent(const tsp::provider::ChannelRecord& record, uint32_t count) override;
    void callProgDetectEnable(uint32_t frequencyMask, uint32_t toneMask) override;
    int callControlEvent(const tsp::provider::ChannelRecord& record, uint32_t count) override;
    void dspEvent(const tsp::provider::ChannelRecord& record, uint32_t count) override;
    void newDisplay() override;
    std::pair<uint32_t, uint32_t> toneMonitoringMasks() override;
    void cancelMonitorTone(uint32_t callId) override;
    void cancelDigitGathering(uint32_t callId) override;
    bool silenceCompleted(uint32_t callId) override;

    std::vector<LineSideCall> calls() const;
    std::vector<LineSideCall> calls(const std::string& name) const;
    size_t count(const std::string& name) const { return calls(name).size(); }
    bool waitFor(const std::string& name, size_t n, uint32_t realTimeoutMs = 5000) const;
    void clear();

    void block();
    void release();
    bool waitBlocked(uint32_t realTimeoutMs = 5000) const;
    // Calls made after release() while the channel had been given up.
    size_t callsAfterRelease() const;

    // Runs on the channel thread for every DSP event (set before the channel opens).
    std::function<void(const tsp::provider::ChannelRecord&)> onDspEvent;

    std::atomic<bool> open{true};
    std::atomic<bool> opening{false};
    std::atomic<bool> workDue{true};
    std::atomic<bool> inService{true};
    std::atomic<bool> mwiInProgress{false};
    std::atomic<int> passOn{1};
    std::atomic<bool> silenceReported{true};
    std::atomic<uint32_t> frequencyMask{0};
    std::atomic<uint32_t> toneMask{0};

private:
    void add(std::string name, const tsp::provider::ChannelRecord& record = {}, uint32_t count = 0);

    tsp::provider::CHardwareInstance* m_channel;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<LineSideCall> m_calls;
    bool m_blockNext = false;
    bool m_blocked = false;
    bool m_released = false;
    size_t m_callsAtRelease = 0;
    bool m_afterRelease = false;
};

} // namespace tests::support
