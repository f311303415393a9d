// The line's answers to its channel's board events until the call and event layer replaces this
// file: nothing is passed on, display processing does nothing and the tone masks are {0, 0}.

#include "tsp/provider/line/LineDevice.h"

#include "tsp/provider/framework/TSPCall.h"

namespace tsp::provider {

int CLineDevice::callControlEvent(const ChannelRecord&, uint32_t) { return 0; }

void CLineDevice::dspEvent(const ChannelRecord&, uint32_t) {}

void CLineDevice::newDisplay() {}

std::pair<uint32_t, uint32_t> CLineDevice::toneMonitoringMasks() { return {0, 0}; }

void CLineDevice::cancelMonitorTone(uint32_t callId)
{
    std::lock_guard lock(m_mutex);
    CTSPCall* call = CTSPCall::FromCallID(callId);
    if (call && HasCall(call))
        call->ClearMonitorTones();
}

void CLineDevice::cancelDigitGathering(uint32_t callId)
{
    std::lock_guard lock(m_mutex);
    CTSPCall* call = CTSPCall::FromCallID(callId);
    if (call && HasCall(call))
        call->GatherDigitsCancel();
}

bool CLineDevice::silenceCompleted(uint32_t) { return false; }

} // namespace tsp::provider
