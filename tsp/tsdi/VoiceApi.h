#pragma once

// The voice-board software's calls hsk makes (DSP kind 1), as one table: libhsk.so fills it by
// binding the voice and event libraries at run time (VoiceBinding), the unit tests with a fake
// board. Names, arguments and results are the libraries' own (platform/voice/VoiceLibrary.h).

#include <mutex>

#include "platform/voice/VoiceLibrary.h"

// Every call of the table: X(result, name, (parameters), (arguments), stub kind). A stub fails
// like the library would: functions with -1, attribute readers with 0, the last-error reader
// with 9, the name readers with an empty text.
#define HSK_VOICE_CALLS(X)                                                                                   \
    X(int, pv_open, (const char* name, int flags), (name, flags), Function)                                   \
    X(int, pv_close, (int dev), (dev), Function)                                                              \
    X(int, pv_setparm, (int dev, unsigned long parm, const void* value), (dev, parm, value), Function)        \
    X(int, pv_setevtmsk, (int dev, unsigned long mask), (dev, mask), Function)                                \
    X(int, pv_clrdigbuf, (int dev), (dev), Function)                                                          \
    X(int, pv_deltones, (int dev), (dev), Function)                                                           \
    X(int, pv_blddtcad,                                                                                       \
      (int id, int f1, int f1dev, int f2, int f2dev, int on, int ondev, int off, int offdev, int rep),        \
      (id, f1, f1dev, f2, f2dev, on, ondev, off, offdev, rep), Function)                                      \
    X(int, pv_bldstcad, (int id, int f, int fdev, int on, int ondev, int off, int offdev, int rep),           \
      (id, f, fdev, on, ondev, off, offdev, rep), Function)                                                   \
    X(int, pv_addtone, (int dev, const char* digit, unsigned int flags), (dev, digit, flags), Function)       \
    X(int, pv_enbtone, (int dev, int id, int events), (dev, id, events), Function)                            \
    X(int, pv_distone, (int dev, int id, int events), (dev, id, events), Function)                            \
    X(int, pv_chgfreq, (int tid, int f1, int f1dev, int f2, int f2dev), (tid, f1, f1dev, f2, f2dev), Function) \
    X(int, pv_chgdur, (int tid, int on, int ondev, int off, int offdev), (tid, on, ondev, off, offdev),       \
      Function)                                                                                               \
    X(int, pv_chgrepcnt, (int tid, int rep), (tid, rep), Function)                                            \
    X(int, pv_initcallp, (int dev), (dev), Function)                                                          \
    X(int, pv_dial, (int dev, const char* digits, PV_CPBLOCK* block, unsigned int mode),                      \
      (dev, digits, block, mode), Function)                                                                   \
    X(int, pv_stopch, (int dev, unsigned int mode), (dev, mode), Function)                                    \
    X(int, pv_bldtngen, (PV_TONEGEN * tone, int f1, int f2, int a1, int a2, int dur),                         \
      (tone, f1, f2, a1, a2, dur), Function)                                                                  \
    X(int, pv_playtone, (int dev, const PV_TONEGEN* tone, const void* terminations, unsigned int mode),       \
      (dev, tone, terminations, mode), Function)                                                              \
    X(int, pv_clrcap, (PV_CPBLOCK * block), (block), Function)                                                \
    X(int, pv_getxmitslot, (int dev, PV_TSINFO* slots), (dev, slots), Function)                               \
    X(int, pv_listen, (int dev, const PV_TSINFO* slots), (dev, slots), Function)                              \
    X(int, pv_unlisten, (int dev), (dev), Function)                                                           \
    X(int, ux_getxmitslot, (int dev, PV_TSINFO* slots), (dev, slots), Function)                               \
    X(int, ux_listen, (int dev, const PV_TSINFO* slots), (dev, slots), Function)                              \
    X(int, ux_unlisten, (int dev), (dev), Function)                                                           \
    X(long, ATPV_LINEST, (int dev), (dev), Attribute)                                                         \
    X(long, ATPV_CPTERM, (int dev), (dev), Attribute)                                                         \
    X(long, ATPV_CONNTYPE, (int dev), (dev), Attribute)                                                       \
    X(long, ATPV_CRTNID, (int dev), (dev), Attribute)                                                         \
    X(long, ATPV_CPERROR, (int dev), (dev), Attribute)                                                        \
    X(long, ATPV_FRQHZ, (int dev), (dev), Attribute)                                                          \
    X(long, ATPV_FRQHZ2, (int dev), (dev), Attribute)                                                         \
    X(long, ATPV_FRQHZ3, (int dev), (dev), Attribute)                                                         \
    X(long, ATPV_FRQDUR, (int dev), (dev), Attribute)                                                         \
    X(long, ATPV_FRQDUR2, (int dev), (dev), Attribute)                                                        \
    X(long, ATPV_FRQDUR3, (int dev), (dev), Attribute)                                                        \
    X(long, ATPV_TERMMSK, (int dev), (dev), Attribute)

#define HSK_EVENT_CALLS(X)                                                                                   \
    X(int, kq_waitevtEx, (const int* devs, int count, int timeout_ms, long* event), (devs, count, timeout_ms, \
      event), Function)                                                                                       \
    X(int, kq_getevtdev, (long event), (event), Function)                                                     \
    X(long, kq_getevttype, (long event), (event), Function)                                                   \
    X(void*, kq_getevtdatap, (long event), (event), Pointer)                                                  \
    X(int, kq_putevt, (int dev, unsigned long type, unsigned long length, const void* data, unsigned long flags), \
      (dev, type, length, data, flags), Function)                                                             \
    X(int, kq_setparm, (int dev, unsigned long parm, const void* value), (dev, parm, value), Function)        \
    X(long, ATKQ_LASTERR, (int dev), (dev), LastError)                                                        \
    X(const char*, ATKQ_NAMEP, (int dev), (dev), Text)                                                        \
    X(const char*, ATKQ_ERRTEXTP, (int dev), (dev), Text)

namespace tsp::tsdi {

class VoiceApi {
public:
    virtual ~VoiceApi() = default;

#define HSK_DECLARE_CALL(result, name, parameters, arguments, stub) virtual result name parameters = 0;
    HSK_VOICE_CALLS(HSK_DECLARE_CALL)
    HSK_EVENT_CALLS(HSK_DECLARE_CALL)
#undef HSK_DECLARE_CALL

    // The library builds templates in one shared place: a template's build and the pv_addtone
    // that adds it to a device are done under one hold of this (recursive) mutex, which the
    // building calls take too.
    virtual std::recursive_mutex& libraryMutex() = 0;

    // The last error of the calling thread's last failed call on `dev`, and its text: a stub's
    // own when the call failed for want of the library.
    virtual long lastError(int dev) { return ATKQ_LASTERR(dev); }
    virtual const char* lastErrorText(int dev) { return ATKQ_ERRTEXTP(dev); }
};

} // namespace tsp::tsdi
