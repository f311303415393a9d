// libskqmt: the run-time library's events, last errors and device names.

#include <cstring>
#include <string>
#include <vector>

#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"

using platform::voice::QueuedEvent;
using platform::voice::VoiceClient;

namespace {

VoiceClient& client()
{
    return VoiceClient::instance();
}

int fail(int dev, uint32_t error)
{
    client().setError(dev, error);
    return -1;
}

// The event the thread took last; valid until its next wait.
thread_local QueuedEvent t_taken;
thread_local long t_token = 0;
thread_local std::string t_name;

bool isTaken(long event)
{
    return event != 0 && event == t_token;
}

} // namespace

extern "C" {

int kq_waitevtEx(const int* devs, int count, int timeout_ms, long* event)
{
    try {
        if (!devs || count <= 0 || !event)
            return fail(-1, PVERR_BADPARM);
        std::vector<int32_t> handles(devs, devs + count);
        for (int32_t h : handles)
            if (!client().info(h))
                return fail(-1, PVERR_BADDEV);
        auto taken = client().wait(handles, timeout_ms < 0 ? -1 : timeout_ms);
        if (!taken)
            return fail(-1, PVERR_TIMEOUT);
        t_taken = std::move(*taken);
        *event = ++t_token;
        return 0;
    } catch (...) {
        return fail(-1, PVERR_BADPARM);
    }
}

int kq_getevtdev(long event)
{
    return isTaken(event) ? t_taken.handle : -1;
}

long kq_getevttype(long event)
{
    return isTaken(event) ? t_taken.type : -1;
}

void* kq_getevtdatap(long event)
{
    return isTaken(event) && !t_taken.data.empty() ? t_taken.data.data() : nullptr;
}

long kq_getevtlen(long event)
{
    return isTaken(event) ? long(t_taken.data.size()) : -1;
}

int kq_putevt(int dev, unsigned long type, unsigned long length, const void* data, unsigned long)
{
    try {
        if (length > platform::voice::kMaxEventData || (length && !data) || type > INT32_MAX)
            return fail(dev, PVERR_BADPARM);
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (!client().put(dev, int32_t(type), std::span<const uint8_t>(bytes, length)))
            return fail(dev, PVERR_BADDEV);
        return 0;
    } catch (...) {
        return fail(dev, PVERR_BADPARM);
    }
}

int kq_setparm(int dev, unsigned long parm, const void*)
{
    // Parameter 5 (the multithreaded run-time's event mode) is the only one this library has.
    constexpr unsigned long kEventMode = 5;
    return parm == kEventMode ? 0 : fail(dev, PVERR_BADPARM);
}

long ATKQ_LASTERR(int dev)
{
    return long(client().lastError(dev));
}

const char* ATKQ_NAMEP(int dev)
{
    try {
        const auto info = client().info(dev);
        t_name = info ? info->name : std::string();
        return t_name.c_str();
    } catch (...) {
        return "";
    }
}

const char* ATKQ_ERRTEXTP(int dev)
{
    return platform::voice::errorText(client().lastError(dev));
}

} // extern "C"
