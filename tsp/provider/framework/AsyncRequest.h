#pragma once

// An asynchronous TSPI request: created by a validate-and-queue operation on TAPI's thread,
// queued on its device, run step by step by the device's request pump on the channel thread
// until it completes through TAPI's completion callback.
//
// Everything here is read and written under the owning device's mutex (the pump, the queueing
// operations and the call link all take it).

#include <cstdint>
#include <memory>

#include "platform/tapi/Tspi.h"

namespace tsp::provider {

class CTSPCall;
class CTSPDevice;

// The owned parameter object of a request (a copied block, a dial string, button numbers ...).
class CRequestParams {
public:
    virtual ~CRequestParams() = default;
};

// Request types; the line device's dispatch runs each with its process operation.
enum AsyncRequestType : DWORD {
    REQUEST_ACCEPT = 1,
    REQUEST_ADDTOCONFERENCE,
    REQUEST_ANSWER,
    REQUEST_BLINDTRANSFER,
    REQUEST_COMPLETECALL,
    REQUEST_COMPLETETRANSFER,
    REQUEST_DEVSPECIFIC,
    REQUEST_DEVSPECIFICFEATURE,
    REQUEST_DIAL,
    REQUEST_DROP,
    REQUEST_FORWARD,
    REQUEST_HOLD,
    REQUEST_MAKECALL,
    REQUEST_PARK,
    REQUEST_PICKUP,
    REQUEST_PREPAREADDTOCONFERENCE,
    REQUEST_REDIRECT,
    REQUEST_REMOVEFROMCONFERENCE,
    REQUEST_SECURECALL,
    REQUEST_SENDUSERUSERINFO,
    REQUEST_SETCALLDATA,
    REQUEST_SETCALLPARAMS,
    REQUEST_SETCALLQUALITYOFSERVICE,
    REQUEST_SETCALLTREATMENT,
    REQUEST_SETLINEDEVSTATUS,
    REQUEST_SETTERMINAL,
    REQUEST_SETUPCONFERENCE,
    REQUEST_SETUPTRANSFER,
    REQUEST_SWAPHOLD,
    REQUEST_UNCOMPLETECALL,
    REQUEST_UNHOLD,
    REQUEST_UNPARK,
    REQUEST_RELEASEUSERUSERINFO,
    REQUEST_PROVIDER34,
    REQUEST_PROVIDER35,
    REQUEST_PROVIDER36,
};

// Step conventions of the process operations.
enum AsyncStep : DWORD {
    STEP_START = 0,
    STEP_COMPLETE = 1,
    STEP_FAIL = 2,
    STEP_WORKING = 10,
};

class CAsyncRequest {
public:
    CAsyncRequest(DWORD type, DRV_REQUESTID requestID, bool exclusive);
    virtual ~CAsyncRequest();
    CAsyncRequest(const CAsyncRequest&) = delete;
    CAsyncRequest& operator=(const CAsyncRequest&) = delete;

    // Enters a step with a time-out (0 = none) counted from now; the timed-out mark clears.
    void SetStateTimeout(DWORD step, DWORD timeoutMs);
    // Sets the step and keeps its time-out running. The timed-out mark belongs to the step whose
    // time-out ran out: moving to another step clears it, so a worker that leaves a timed-out step
    // is not failed by the tests at the end of the same pass, while the caller of a sub-machine,
    // which puts the sub-machine's saved step back before running it, leaves the mark for the
    // sub-machine to see.
    void SetState(DWORD step);
    DWORD GetState() const { return m_step; }
    DWORD GetType() const { return m_type; }
    DRV_REQUESTID GetRequestID() const { return m_requestID; }
    LONG GetResult() const { return m_result; }
    void SetResult(LONG code) { m_result = code; }

    CRequestParams* GetParams() const { return m_params.get(); }
    template<typename T>
    T* GetParamsAs() const
    {
        return dynamic_cast<T*>(m_params.get());
    }
    void SetParams(std::unique_ptr<CRequestParams> params) { m_params = std::move(params); }

    // Binds the call (or none) and sets the call's request link to this request, clearing the
    // links of a previous binding. Takes the call's line mutex.
    void SetCall(CTSPCall* call);
    CTSPCall* GetCall() const { return m_call; }

    bool IsTimedOut() const { return m_timedOut; }
    // timed out := a time-out is set and it has elapsed since the step started (wrap-safe).
    void CheckTimeout();
    DWORD GetStepStartTick() const { return m_stepStart; }
    DWORD GetStepTimeout() const { return m_stepTimeout; }

    // Reports the code to TAPI (never for request ID 0), then step := 0, request ID := 0,
    // notified := 1.
    void NotifyCompletion(LONG code);

    bool IsNotified() const { return m_notified; }
    bool IsFinished() const { return m_finished; }
    void SetFinished(bool finished) { m_finished = finished; }
    bool IsExclusive() const { return m_exclusive; }

    // Two spare words for the inner step of a sub-machine.
    DWORD GetSpare(int index) const { return m_spare[index & 1]; }
    void SetSpare(int index, DWORD value) { m_spare[index & 1] = value; }

    CTSPDevice* GetDevice() const { return m_device; }

private:
    friend class CTSPDevice;
    friend class CTSPCall;
    friend class CTSPLineDevice;

    DWORD m_type;
    DRV_REQUESTID m_requestID;
    DWORD m_step = 0;
    DWORD m_stepStart = 0;
    DWORD m_stepTimeout = 0;
    DWORD m_timedStep = 0; // the step SetStateTimeout entered
    CTSPCall* m_call = nullptr;
    std::unique_ptr<CRequestParams> m_params;
    bool m_notified = false;
    bool m_finished = false;
    bool m_exclusive;
    LONG m_result = 0;
    bool m_timedOut = false;
    DWORD m_spare[2] = {0, 0};
    CTSPDevice* m_device = nullptr;
};

} // namespace tsp::provider
