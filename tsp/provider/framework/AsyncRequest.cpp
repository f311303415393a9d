/*
 * Keeps a request's step, time-out, call link and completion report consistent with each other.
 * Entering a timed step starts a clock that CheckTimeout compares with the tick counter, and
 * NotifyCompletion reports the result and returns the step to its start. The call and the request
 * point at each other, so binding changes both sides.
 */
#include "tsp/provider/framework/AsyncRequest.h"

#include "platform/base/Clock.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/TSPLineDevice.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

CAsyncRequest::CAsyncRequest(DWORD type, DRV_REQUESTID requestID, bool exclusive)
    : m_type(type), m_requestID(requestID), m_exclusive(exclusive)
{
    TraceLog(kNoChannel, "CAsyncRequest: 0x%lX 0x%lX", type, requestID);
}

CAsyncRequest::~CAsyncRequest()
{
    // Without this the call would keep pointing at a destroyed request.
    SetCall(nullptr);
}

void CAsyncRequest::SetStateTimeout(DWORD step, DWORD timeoutMs)
{
    m_step = step;
    m_stepStart = platform::base::tickCount();
    m_stepTimeout = timeoutMs;
    m_timedStep = step;
    m_timedOut = false;
}

void CAsyncRequest::SetState(DWORD step)
{
    m_step = step;
    if (step != m_timedStep)
        m_timedOut = false;
}

void CAsyncRequest::SetCall(CTSPCall* call)
{
    if (m_call == call)
        return;
    if (m_call) {
        std::lock_guard lock(m_call->GetLineDevice()->Mutex());
        // The call may have been bound to another request since, and that link must survive.
        if (m_call->m_request == this)
            m_call->m_request = nullptr;
    }
    m_call = call;
    if (call) {
        std::lock_guard lock(call->GetLineDevice()->Mutex());
        call->m_request = this;
    }
}

void CAsyncRequest::CheckTimeout()
{
    // A zero time-out has to be excluded here because TickElapsed reports it as elapsed at once.
    m_timedOut = m_stepTimeout != 0 && TickElapsed(m_stepStart, m_stepTimeout, platform::base::tickCount());
}

void CAsyncRequest::NotifyCompletion(LONG code)
{
    if (m_requestID != 0) {
        CTSProvider* provider = CTSProvider::Instance();
        if (ASYNC_COMPLETION completion = provider ? provider->GetCompletionProc() : nullptr)
            completion(m_requestID, code);
    }
    TraceLog(kNoChannel, "CAsyncRequest::NotifyCompletion ID: 0x%lX Code: 0x%lX", m_requestID, code);
    m_step = STEP_START;
    // With the ID cleared, a second call does not report the same request again.
    m_requestID = 0;
    m_notified = true;
}

} // namespace tsp::provider
