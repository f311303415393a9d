#pragma once

// The line device as its channel sees it: what the channel thread calls on the line (and phone)
// device attached to a board channel. The line device implements it; the channel is built and
// tested without one.
//
// Records are {event code, data words...} as the channel unpacks them from the event pipe, with
// `count` data words; unused words are 0.

#include <array>
#include <cstdint>
#include <utility>

namespace tsp::provider {

using ChannelRecord = std::array<uint32_t, 7>;

class CChannelLineSide {
public:
    virtual ~CChannelLineSide() = default;

    // After every packet, on each idle pass and on a wake: the request pump, call clean-up and
    // ringing (the line does them only while open).
    virtual void periodicWork() = 0;
    // Whether periodicWork has anything to do now (queued requests, calls, ringing). Asked on the
    // channel thread before each wait and at each idle pass. A line that says no gets no idle
    // passes: its channel thread waits on its events alone until the line wakes it
    // (CHardwareInstance::WakePeriodicWork or ResumeIdlePasses) as it gets work from another
    // thread. The default keeps the passes.
    virtual bool periodicWorkDue() { return true; }
    virtual bool isOpen() = 0;
    // Whether the line is in its open: from the start of its open until the open has ended (the
    // line open, or the open failed). What the channel would pass on to a line in its open (the
    // answers to the queries the open makes) it keeps, and hands over once the line is open;
    // CHardwareInstance::LineOpenEnded tells it the open ended. The default: never in an open.
    virtual bool isOpening() { return false; }
    virtual bool isInService() = 0;
    // Whether the selected call has a message-waiting request running (its lamps are the set's
    // answer to it, not news for the line).
    virtual bool selectedCallInMwi() = 0;
    // The line's event handling (slot 117).
    virtual void onLineEvent(const ChannelRecord& record, uint32_t count) = 0;
    virtual void callProgDetectEnable(uint32_t frequencyMask, uint32_t toneMask) = 0;
    // A call-control (class 1) packet; nonzero when the record is to be passed on to onLineEvent.
    virtual int callControlEvent(const ChannelRecord& record, uint32_t count) = 0;
    // A DSP (class 2) packet.
    virtual void dspEvent(const ChannelRecord& record, uint32_t count) = 0;
    virtual void newDisplay() = 0;
    // The selected call's frequency- and tone-detection masks.
    virtual std::pair<uint32_t, uint32_t> toneMonitoringMasks() = 0;
    virtual void cancelMonitorTone(uint32_t callId) = 0;
    virtual void cancelDigitGathering(uint32_t callId) = 0;
    // The silence timer ran out on the call: true when the line reported it (the call is not
    // idle), so that the channel resends the tone monitoring.
    virtual bool silenceCompleted(uint32_t callId) = 0;
};

} // namespace tsp::provider
