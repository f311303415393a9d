// libpvxmt: the voice library's C functions over the process's voice client.

#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"

using platform::voice::Answer;
using platform::voice::Op;
using platform::voice::Request;
using platform::voice::VoiceClient;

namespace {

constexpr size_t kTemplateValues = 10;
using ToneValues = std::array<int32_t, kTemplateValues>;

VoiceClient& client()
{
    return VoiceClient::instance();
}

int fail(int dev, uint32_t error)
{
    client().setError(dev, error);
    return -1;
}

// Runs an exported function's body; nothing is thrown past the library's edge.
template <typename F>
auto guarded(int dev, F&& body) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        client().setError(dev, PVERR_BADPARM);
        return static_cast<decltype(body())>(-1);
    }
}

Answer call(Op op, int dev, int32_t a = 0, int32_t b = 0, std::string text = {}, std::vector<int32_t> values = {},
            std::vector<uint8_t> block = {})
{
    Request q;
    q.op = op;
    q.handle = dev;
    q.a = a;
    q.b = b;
    q.text = std::move(text);
    q.values = std::move(values);
    q.block = std::move(block);
    return client().call(std::move(q));
}

int result(int dev, const Answer& answer)
{
    if (answer.value < 0)
        return fail(dev, answer.error);
    return answer.value;
}

// The process's one template under construction, and its call-progress tone table: the library
// builds both in one shared place.
std::mutex g_lock;
std::optional<ToneValues> g_template;
std::map<int, ToneValues> g_callProgress = {
    {PV_TID_RINGBACK, {PV_TID_RINGBACK, 440, 40, 480, 40, 200, 100, 400, 200, 0}},
    {PV_TID_BUSY, {PV_TID_BUSY, 480, 40, 620, 40, 50, 15, 50, 15, 2}},
    {PV_TID_BUSY2, {PV_TID_BUSY2, 480, 40, 620, 40, 25, 10, 25, 10, 2}},
    {PV_TID_FAX1, {PV_TID_FAX1, 1100, 50, 0, 0, 50, 10, 300, 50, 0}},
    {PV_TID_FAX2, {PV_TID_FAX2, 2100, 50, 0, 0, 260, 60, 0, 0, 0}},
};

bool anyNegative(std::initializer_list<int> values)
{
    for (int v : values)
        if (v < 0)
            return true;
    return false;
}

int changeTone(int tid, std::initializer_list<int> values, size_t first)
{
    if (anyNegative(values))
        return fail(-1, PVERR_BADPARM);
    std::lock_guard lock(g_lock);
    auto it = g_callProgress.find(tid);
    if (it == g_callProgress.end())
        return fail(-1, PVERR_BADTONE);
    size_t i = first;
    for (int v : values)
        it->second[i++] = v;
    return 0;
}

int slotOf(int dev, PV_TSINFO* slots, bool analog)
{
    if (!slots || !slots->ts_slots)
        return fail(dev, PVERR_BADPARM);
    const Answer a = call(Op::GetSlot, dev, analog ? 1 : 0);
    if (a.value < 0 || a.values.size() != 1)
        return fail(dev, a.value < 0 ? a.error : PVERR_BADPARM);
    slots->ts_count = 1;
    slots->ts_slots[0] = static_cast<uint32_t>(a.values[0]);
    return 0;
}

int listenTo(int dev, const PV_TSINFO* slots, bool analog)
{
    if (!slots || slots->ts_count != 1 || !slots->ts_slots || slots->ts_slots[0] > INT32_MAX)
        return fail(dev, PVERR_BADPARM);
    return result(dev, call(Op::Listen, dev, analog ? 1 : 0, int32_t(slots->ts_slots[0]), {}, {1}));
}

long attribute(int dev, size_t which)
{
    const auto attributes = client().lastAttributes(dev);
    if (!attributes)
        return fail(dev, PVERR_BADDEV);
    return (*attributes)[which];
}

} // namespace

extern "C" {

int pv_open(const char* name, int flags)
{
    return guarded(-1, [&]() -> int {
        if (!name)
            return fail(-1, PVERR_BADDEV);
        const Answer a = call(Op::Open, -1, flags, 0, name);
        if (a.value < 0)
            return fail(-1, a.error);
        client().opened(a.value, {name, !a.values.empty() && a.values[0] == 1});
        return a.value;
    });
}

int pv_close(int dev)
{
    return guarded(dev, [&]() -> int {
        const int r = result(dev, call(Op::Close, dev));
        if (r == 0)
            client().closed(dev);
        return r;
    });
}

int pv_setparm(int dev, unsigned long parm, const void* value)
{
    return guarded(dev, [&]() -> int {
        if (!value || parm > UINT32_MAX)
            return fail(dev, PVERR_BADPARM);
        int32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        return result(dev, call(Op::SetParm, dev, int32_t(uint32_t(parm)), v));
    });
}

int pv_setevtmsk(int dev, unsigned long mask)
{
    return guarded(dev, [&] { return result(dev, call(Op::SetEventMask, dev, int32_t(uint32_t(mask)))); });
}

int pv_clrdigbuf(int dev)
{
    return guarded(dev, [&] { return result(dev, call(Op::ClearDigits, dev)); });
}

int pv_deltones(int dev)
{
    return guarded(dev, [&] { return result(dev, call(Op::DeleteTones, dev)); });
}

int pv_blddtcad(int id, int f1, int f1dev, int f2, int f2dev, int on, int ondev, int off, int offdev, int rep)
{
    return guarded(-1, [&]() -> int {
        if (anyNegative({id, f1, f1dev, f2, f2dev, on, ondev, off, offdev, rep}))
            return fail(-1, PVERR_BADPARM);
        std::lock_guard lock(g_lock);
        g_template = ToneValues{id, f1, f1dev, f2, f2dev, on, ondev, off, offdev, rep};
        return 0;
    });
}

int pv_bldstcad(int id, int f, int fdev, int on, int ondev, int off, int offdev, int rep)
{
    return guarded(-1, [&]() -> int {
        if (anyNegative({id, f, fdev, on, ondev, off, offdev, rep}))
            return fail(-1, PVERR_BADPARM);
        std::lock_guard lock(g_lock);
        g_template = ToneValues{id, f, fdev, 0, 0, on, ondev, off, offdev, rep};
        return 0;
    });
}

int pv_addtone(int dev, const char*, unsigned int)
{
    return guarded(dev, [&]() -> int {
        std::optional<ToneValues> tone;
        {
            std::lock_guard lock(g_lock);
            tone = g_template;
        }
        if (!tone)
            return fail(dev, PVERR_BADPARM);
        return result(dev, call(Op::AddTone, dev, 0, 0, {}, std::vector<int32_t>(tone->begin(), tone->end())));
    });
}

int pv_enbtone(int dev, int id, int events)
{
    return guarded(dev, [&] { return result(dev, call(Op::EnableTone, dev, id, events)); });
}

int pv_distone(int dev, int id, int events)
{
    return guarded(dev, [&] { return result(dev, call(Op::DisableTone, dev, id, events)); });
}

int pv_chgfreq(int tid, int f1, int f1dev, int f2, int f2dev)
{
    return guarded(-1, [&] { return changeTone(tid, {f1, f1dev, f2, f2dev}, 1); });
}

int pv_chgdur(int tid, int on, int ondev, int off, int offdev)
{
    return guarded(-1, [&] { return changeTone(tid, {on, ondev, off, offdev}, 5); });
}

int pv_chgrepcnt(int tid, int rep)
{
    return guarded(-1, [&] { return changeTone(tid, {rep}, 9); });
}

int pv_initcallp(int dev)
{
    return guarded(dev, [&]() -> int {
        std::vector<int32_t> values;
        {
            std::lock_guard lock(g_lock);
            for (int tid : {PV_TID_RINGBACK, PV_TID_BUSY, PV_TID_BUSY2, PV_TID_FAX1, PV_TID_FAX2})
                values.insert(values.end(), g_callProgress[tid].begin(), g_callProgress[tid].end());
        }
        return result(dev, call(Op::InitCallProgress, dev, 0, 0, {}, std::move(values)));
    });
}

int pv_dial(int dev, const char* digits, PV_CPBLOCK* block, unsigned int mode)
{
    return guarded(dev, [&]() -> int {
        if (!digits)
            return fail(dev, PVERR_BADPARM);
        std::vector<uint8_t> bytes;
        if (block && (mode & PV_ANALYSE)) {
            // The block's fields are 16-bit words at their byte offsets, little-endian as on the wire.
            bytes.resize(sizeof(PV_CPBLOCK));
            std::memcpy(bytes.data(), block, sizeof(PV_CPBLOCK));
        }
        const size_t length = strnlen(digits, platform::voice::kMaxText + 1);
        if (length > platform::voice::kMaxText)
            return fail(dev, PVERR_BADPARM);
        return result(dev, call(Op::Dial, dev, int32_t(mode), 0, std::string(digits, length), {}, std::move(bytes)));
    });
}

int pv_stopch(int dev, unsigned int mode)
{
    return guarded(dev, [&] { return result(dev, call(Op::Stop, dev, int32_t(mode))); });
}

int pv_bldtngen(PV_TONEGEN* tone, int f1, int f2, int a1, int a2, int dur)
{
    return guarded(-1, [&]() -> int {
        if (!tone)
            return fail(-1, PVERR_BADPARM);
        *tone = PV_TONEGEN{f1, f2, a1, a2, dur};
        return 0;
    });
}

int pv_playtone(int dev, const PV_TONEGEN* tone, const void*, unsigned int mode)
{
    return guarded(dev, [&]() -> int {
        if (!tone)
            return fail(dev, PVERR_BADPARM);
        return result(dev, call(Op::PlayTone, dev, int32_t(mode), 0, {},
                                {tone->tg_freq1, tone->tg_freq2, tone->tg_ampl1, tone->tg_ampl2, tone->tg_dur}));
    });
}

int pv_clrcap(PV_CPBLOCK* block)
{
    if (!block)
        return fail(-1, PVERR_BADPARM);
    std::memset(block, 0, sizeof *block);
    return 0;
}

int pv_getxmitslot(int dev, PV_TSINFO* slots)
{
    return guarded(dev, [&] { return slotOf(dev, slots, false); });
}

int pv_listen(int dev, const PV_TSINFO* slots)
{
    return guarded(dev, [&] { return listenTo(dev, slots, false); });
}

int pv_unlisten(int dev)
{
    return guarded(dev, [&] { return result(dev, call(Op::Unlisten, dev, 0)); });
}

int ux_getxmitslot(int dev, PV_TSINFO* slots)
{
    return guarded(dev, [&] { return slotOf(dev, slots, true); });
}

int ux_listen(int dev, const PV_TSINFO* slots)
{
    return guarded(dev, [&] { return listenTo(dev, slots, true); });
}

int ux_unlisten(int dev)
{
    return guarded(dev, [&] { return result(dev, call(Op::Unlisten, dev, 1)); });
}

long ATPV_LINEST(int dev)
{
    return guarded(dev, [&]() -> long { return result(dev, call(Op::LineState, dev)); });
}

long ATPV_CPTERM(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrCpTerm); }); }
long ATPV_CONNTYPE(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrConnType); }); }
long ATPV_CRTNID(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrToneId); }); }
long ATPV_CPERROR(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrCpError); }); }
long ATPV_FRQHZ(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrFreq1); }); }
long ATPV_FRQHZ2(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrFreq2); }); }
long ATPV_FRQHZ3(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrFreq3); }); }
long ATPV_FRQDUR(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrDur1); }); }
long ATPV_FRQDUR2(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrDur2); }); }
long ATPV_FRQDUR3(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrDur3); }); }
long ATPV_TERMMSK(int dev) { return guarded(dev, [&] { return attribute(dev, platform::voice::kAttrTermMask); }); }

} // extern "C"
