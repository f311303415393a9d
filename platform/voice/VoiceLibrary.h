#pragma once

/* The voice-board software's two libraries as programs call them: the voice library libpvxmt
 * (voice devices "pvxxB<b>" and their channels "pvxxB<b>C<c>", their analog interfaces, tone
 * templates, generation and call-progress analysis) and the run-time library libskqmt (events,
 * last errors, device names). Plain C; every function fails with -1 and sets the device's and
 * the thread's last error (ATKQ_LASTERR(-1)) unless stated. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PV_EXPORT __attribute__((visibility("default")))

/* Event types. */
#define PVEV_DIGITS 132     /* digits played (ATPV_TERMMSK) */
#define PVEV_ANALYSIS 133   /* call-progress analysis ended (ATPV_CPTERM ...) */
#define PVEV_CALLSTATUS 134 /* data: {uint16 kind, uint16 value}; user events pass unchanged */
#define PVEV_ERROR 137      /* the boards went offline under a running operation */
#define PVEV_TONE 138       /* tone played (ATPV_TERMMSK) */

/* Call-status kinds. */
#define PV_CS_SILENCEON 2
#define PV_CS_SILENCEOFF 3
#define PV_CS_DIGIT 8
#define PV_CS_TONEON 17  /* value: the template id */
#define PV_CS_TONEOFF 18

/* Modes. */
#define PV_ASYNC 0x8000
#define PV_ANALYSE 1

/* ATPV_TERMMSK */
#define PV_TM_FULL 0
#define PV_TM_STOPPED 1

/* ATPV_CONNTYPE */
#define PV_CON_CADENCE 1
#define PV_CON_VOICE 3
#define PV_CON_MACHINE 4

/* ATPV_LINEST */
#define PV_LS_SILENCE 0x80

/* ATPV_CPTERM */
#define PV_CP_BUSY 7
#define PV_CP_NOANSWER 8
#define PV_CP_NORINGBACK 9
#define PV_CP_CONNECT 10
#define PV_CP_SIT 11
#define PV_CP_STOPPED 12
#define PV_CP_NODIALTONE 17
#define PV_CP_FAX 18
#define PV_CP_ERROR 256

/* Event mask (silence changes; digit, tone and completion events are never masked). */
#define PV_EM_SILENCEON 0x02
#define PV_EM_SILENCEOFF 0x04

/* Template events (pv_enbtone, pv_distone). */
#define PV_TE_ON 1
#define PV_TE_OFF 2

/* Board parameters (10 ms units). */
#define PVBD_MINSILENCE 0x20800402 /* silence before silence-on (100) */
#define PVBD_MINSOUND 0x2080040C   /* sound before silence-off (10) */
/* Channel parameters (10 ms units). */
#define PVCH_DIGITLEN 0x20000208   /* generated digit (10) */
#define PVCH_DIGITGAP 0x20000209   /* gap between generated digits (5) */
#define PVCH_MINDIGIT 0x20000101   /* minimum detected digit (4; 0 counts 2) */
#define PVCH_MINGAP 0x20000201     /* minimum gap between detected digits (4; 0 counts 2) */

/* The library's call-progress tones. */
#define PV_TID_RINGBACK 251
#define PV_TID_BUSY 252
#define PV_TID_BUSY2 253
#define PV_TID_FAX1 258
#define PV_TID_FAX2 259

/* Last errors. */
#define PVERR_BADDEV 1
#define PVERR_BADPARM 2
#define PVERR_BUSY 3
#define PVERR_BADTONE 4
#define PVERR_TIMEOUT 5
#define PVERR_OFFLINE 6
#define PVERR_NOTSUPPORTED 7

/* The call-progress parameter block: 128 bytes of 16-bit fields. */
typedef struct PV_CPBLOCK {
    uint16_t rings;          /* +0 ringback cycles before no answer */
    uint16_t reserved2;      /* +2 */
    uint16_t noringback;     /* +4 10 ms units, 0: 4000 */
    uint16_t reserved6;      /* +6 0xFFFF */
    uint16_t reserved8[17];  /* +8 .. +40 */
    uint16_t mode;           /* +42 1 basic+fax, 2 basic, 4 voice, 5 voice+fax, 7 machine, 8 machine+fax */
    uint16_t reserved44[11]; /* +44 .. +64 */
    uint16_t fax1_low;       /* +66 Hz */
    uint16_t fax1_high;      /* +68 Hz */
    uint16_t fax1_min;       /* +70 10 ms units */
    uint16_t reserved72[3];  /* +72 .. +76 */
    uint16_t fax1_max;       /* +78 10 ms units */
    uint16_t fax2_low, fax2_high, fax2_min, fax2_max; /* +80 .. +86 */
    uint16_t fax3_low, fax3_high, fax3_min, fax3_max; /* +88 .. +94 */
    uint16_t reserved96[3];  /* +96 .. +100 */
    uint16_t machine_ms;     /* +102 speech of a machine, ms, 0: 1800 */
    uint16_t reserved104[2]; /* +104, +106 */
    uint16_t noanswer;       /* +108 10 ms units since the first ringback (enhanced analysis) */
    uint16_t reserved110[9]; /* +110 .. +126 */
} PV_CPBLOCK;

typedef struct PV_TONEGEN {
    int32_t tg_freq1; /* Hz */
    int32_t tg_freq2; /* Hz, 0: a single tone */
    int32_t tg_ampl1; /* dBm0, -40 .. 0 */
    int32_t tg_ampl2;
    int32_t tg_dur;   /* 10 ms units, -1 without end */
} PV_TONEGEN;

/* Shaped as the native API's slot record. */
typedef struct PV_TSINFO {
    uint32_t ts_count;
    uint32_t* ts_slots;
} PV_TSINFO;

/* libpvxmt */
PV_EXPORT int pv_open(const char* name, int flags);
PV_EXPORT int pv_close(int dev);
PV_EXPORT int pv_setparm(int dev, unsigned long parm, const void* value);
PV_EXPORT int pv_setevtmsk(int dev, unsigned long mask);
PV_EXPORT int pv_clrdigbuf(int dev);
PV_EXPORT int pv_deltones(int dev);
PV_EXPORT int pv_blddtcad(int id, int f1, int f1dev, int f2, int f2dev, int on, int ondev, int off, int offdev, int rep);
PV_EXPORT int pv_bldstcad(int id, int f, int fdev, int on, int ondev, int off, int offdev, int rep);
PV_EXPORT int pv_addtone(int dev, const char* digit, unsigned int flags);
PV_EXPORT int pv_enbtone(int dev, int id, int events);
PV_EXPORT int pv_distone(int dev, int id, int events);
PV_EXPORT int pv_chgfreq(int tid, int f1, int f1dev, int f2, int f2dev);
PV_EXPORT int pv_chgdur(int tid, int on, int ondev, int off, int offdev);
PV_EXPORT int pv_chgrepcnt(int tid, int rep);
PV_EXPORT int pv_initcallp(int dev);
PV_EXPORT int pv_dial(int dev, const char* digits, PV_CPBLOCK* block, unsigned int mode);
PV_EXPORT int pv_stopch(int dev, unsigned int mode);
PV_EXPORT int pv_bldtngen(PV_TONEGEN* tone, int f1, int f2, int a1, int a2, int dur);
PV_EXPORT int pv_playtone(int dev, const PV_TONEGEN* tone, const void* terminations, unsigned int mode);
PV_EXPORT int pv_clrcap(PV_CPBLOCK* block);
PV_EXPORT int pv_getxmitslot(int dev, PV_TSINFO* slots);
PV_EXPORT int pv_listen(int dev, const PV_TSINFO* slots);
PV_EXPORT int pv_unlisten(int dev);
PV_EXPORT int ux_getxmitslot(int dev, PV_TSINFO* slots);
PV_EXPORT int ux_listen(int dev, const PV_TSINFO* slots);
PV_EXPORT int ux_unlisten(int dev);
PV_EXPORT long ATPV_LINEST(int dev);
PV_EXPORT long ATPV_CPTERM(int dev);
PV_EXPORT long ATPV_CONNTYPE(int dev);
PV_EXPORT long ATPV_CRTNID(int dev);
PV_EXPORT long ATPV_CPERROR(int dev);
PV_EXPORT long ATPV_FRQHZ(int dev);
PV_EXPORT long ATPV_FRQHZ2(int dev);
PV_EXPORT long ATPV_FRQHZ3(int dev);
PV_EXPORT long ATPV_FRQDUR(int dev);
PV_EXPORT long ATPV_FRQDUR2(int dev);
PV_EXPORT long ATPV_FRQDUR3(int dev);
PV_EXPORT long ATPV_TERMMSK(int dev);

/* libskqmt */
PV_EXPORT int kq_waitevtEx(const int* devs, int count, int timeout_ms, long* event);
PV_EXPORT int kq_getevtdev(long event);
PV_EXPORT long kq_getevttype(long event);
PV_EXPORT void* kq_getevtdatap(long event);
PV_EXPORT long kq_getevtlen(long event);
PV_EXPORT int kq_putevt(int dev, unsigned long type, unsigned long length, const void* data, unsigned long flags);
PV_EXPORT int kq_setparm(int dev, unsigned long parm, const void* value);
PV_EXPORT long ATKQ_LASTERR(int dev);
PV_EXPORT const char* ATKQ_NAMEP(int dev);
PV_EXPORT const char* ATKQ_ERRTEXTP(int dev);

#ifdef __cplusplus
}
#endif
