#pragma once

// A fake voice board behind the VoiceApi table: every call is recorded as a line ("pv_enbtone
// 3 104 1"); devices open by name; events are queued per device and taken by kq_waitevtEx (which
// waits on a condition); attributes and the line state are what the test sets; any call can be
// made to fail by name. Like the real library, the template under construction is one shared
// place, so a build of one channel between another's build and add is seen (foreignAdds).

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Format.h"
#include "tsp/tsdi/VoiceApi.h"

namespace tsp::tsdi::testing {

class FakeVoice final : public VoiceApi {
public:
    struct Event {
        int device = -1;
        long type = 0;
        std::vector<uint8_t> data;
    };
    struct Attributes {
        long cpterm, conntype, toneId, cperror, hz1, hz2, termMask;
    };

    // Calls that fail (-1, last error 7) by name.
    std::set<std::string> failing;
    long lineState = 0;

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    // The recorded calls of these names, in order.
    std::vector<std::string> callsOf(std::initializer_list<std::string> names) const
    {
        std::vector<std::string> out;
        for (const std::string& call : calls()) {
            const std::string name = call.substr(0, call.find(' '));
            for (const std::string& n : names)
                if (name == n)
                    out.push_back(call);
        }
        return out;
    }
    void clearCalls()
    {
        std::lock_guard lock(m_lock);
        m_calls.clear();
    }
    int deviceOf(const std::string& name) const
    {
        std::lock_guard lock(m_lock);
        for (const auto& [handle, n] : m_names)
            if (n == name)
                return handle;
        return -1;
    }
    // Queues a library event on `device` with the attributes it carries.
    void inject(int device, long type) { inject(device, type, {}, Attributes()); }
    void inject(int device, long type, std::vector<uint8_t> data) { inject(device, type, std::move(data), Attributes()); }
    void inject(int device, long type, std::vector<uint8_t> data, Attributes attributes)
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back({device, type, std::move(data)});
        m_pendingAttributes.push_back(attributes);
        m_cv.notify_all();
    }
    void injectStatus(int device, uint16_t kind, uint16_t value)
    {
        std::vector<uint8_t> data(4);
        std::memcpy(data.data(), &kind, 2);
        std::memcpy(data.data() + 2, &value, 2);
        inject(device, PVEV_CALLSTATUS, std::move(data));
    }
    int foreignAdds() const
    {
        std::lock_guard lock(m_lock);
        return m_foreignAdds;
    }
    PV_CPBLOCK lastBlock() const
    {
        std::lock_guard lock(m_lock);
        return m_block;
    }
    // The template the last build made, shared by every thread as the library's is.
    void widenBuildWindow(bool on) { m_yieldInBuild = on; }

    std::recursive_mutex& libraryMutex() override { return m_library; }
    long lastError(int) override { return 7; }
    const char* lastErrorText(int) override { return "fake error"; }

    int pv_open(const char* name, int flags) override
    {
        std::lock_guard lock(m_lock);
        note("pv_open %s %d", name, flags);
        if (failing.count("pv_open") || failing.count(std::string("pv_open ") + name))
            return -1;
        const int handle = m_next++;
        m_names[handle] = name;
        return handle;
    }
    int pv_close(int dev) override { return simple("pv_close", "%d", dev); }
    int pv_setparm(int dev, unsigned long parm, const void* value) override
    {
        int32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        return simple("pv_setparm", "%d 0x%lx %d", dev, static_cast<uint32_t>(parm), v);
    }
    int pv_setevtmsk(int dev, unsigned long mask) override
    {
        return simple("pv_setevtmsk", "%d %u", dev, static_cast<uint32_t>(mask));
    }
    int pv_clrdigbuf(int dev) override { return simple("pv_clrdigbuf", "%d", dev); }
    int pv_deltones(int dev) override { return simple("pv_deltones", "%d", dev); }
    int pv_blddtcad(int id, int f1, int f1d, int f2, int f2d, int on, int ond, int off, int offd, int rep) override
    {
        const int r = simple("pv_blddtcad", "%d %d %d %d %d %d %d %d %d %d", id, f1, f1d, f2, f2d, on, ond, off, offd,
                             rep);
        built(id);
        return r;
    }
    int pv_bldstcad(int id, int f, int fd, int on, int ond, int off, int offd, int rep) override
    {
        const int r = simple("pv_bldstcad", "%d %d %d %d %d %d %d %d", id, f, fd, on, ond, off, offd, rep);
        built(id);
        return r;
    }
    int pv_addtone(int dev, const char* digit, unsigned int flags) override
    {
        std::lock_guard lock(m_lock);
        note("pv_addtone %d %s %u", dev, digit ? digit : "NULL", flags);
        if (m_builder != std::this_thread::get_id())
            ++m_foreignAdds;
        return failing.count("pv_addtone") ? -1 : 0;
    }
    int pv_enbtone(int dev, int id, int events) override { return simple("pv_enbtone", "%d %d %d", dev, id, events); }
    int pv_distone(int dev, int id, int events) override { return simple("pv_distone", "%d %d %d", dev, id, events); }
    int pv_chgfreq(int tid, int f1, int f1d, int f2, int f2d) override
    {
        return simple("pv_chgfreq", "%d %d %d %d %d", tid, f1, f1d, f2, f2d);
    }
    int pv_chgdur(int tid, int on, int ond, int off, int offd) override
    {
        return simple("pv_chgdur", "%d %d %d %d %d", tid, on, ond, off, offd);
    }
    int pv_chgrepcnt(int tid, int rep) override { return simple("pv_chgrepcnt", "%d %d", tid, rep); }
    int pv_initcallp(int dev) override { return simple("pv_initcallp", "%d", dev); }
    int pv_dial(int dev, const char* digits, PV_CPBLOCK* block, unsigned int mode) override
    {
        if (block) {
            std::lock_guard lock(m_lock);
            m_block = *block;
        }
        return simple("pv_dial", "%d \"%s\" %s 0x%x", dev, digits, block ? "block" : "NULL", mode);
    }
    int pv_stopch(int dev, unsigned int mode) override { return simple("pv_stopch", "%d 0x%x", dev, mode); }
    int pv_bldtngen(PV_TONEGEN* tone, int f1, int f2, int a1, int a2, int dur) override
    {
        *tone = PV_TONEGEN{f1, f2, a1, a2, dur};
        return simple("pv_bldtngen", "%d %d %d %d %d", f1, f2, a1, a2, dur);
    }
    int pv_playtone(int dev, const PV_TONEGEN* tone, const void*, unsigned int mode) override
    {
        return simple("pv_playtone", "%d %d %d %d 0x%x", dev, tone->tg_freq1, tone->tg_freq2, tone->tg_dur, mode);
    }
    int pv_clrcap(PV_CPBLOCK* block) override
    {
        std::memset(block, 0xAA, sizeof *block); // what clears it must be this call alone
        std::memset(block, 0, sizeof *block);
        return 0;
    }
    int pv_getxmitslot(int dev, PV_TSINFO* slots) override
    {
        slots->ts_slots[0] = 1000 + dev;
        return simple("pv_getxmitslot", "%d", dev);
    }
    int pv_listen(int dev, const PV_TSINFO* slots) override
    {
        return simple("pv_listen", "%d %u", dev, slots->ts_slots[0]);
    }
    int pv_unlisten(int dev) override { return simple("pv_unlisten", "%d", dev); }
    int ux_getxmitslot(int dev, PV_TSINFO*) override { return simple("ux_getxmitslot", "%d", dev); }
    int ux_listen(int dev, const PV_TSINFO*) override { return simple("ux_listen", "%d", dev); }
    int ux_unlisten(int dev) override { return simple("ux_unlisten", "%d", dev); }
    long ATPV_LINEST(int) override { return lineState; }
    long ATPV_CPTERM(int) override { return taken().cpterm; }
    long ATPV_CONNTYPE(int) override { return taken().conntype; }
    long ATPV_CRTNID(int) override { return taken().toneId; }
    long ATPV_CPERROR(int) override { return taken().cperror; }
    long ATPV_FRQHZ(int) override { return taken().hz1; }
    long ATPV_FRQHZ2(int) override { return taken().hz2; }
    long ATPV_FRQHZ3(int) override { return 0; }
    long ATPV_FRQDUR(int) override { return 0; }
    long ATPV_FRQDUR2(int) override { return 0; }
    long ATPV_FRQDUR3(int) override { return 0; }
    long ATPV_TERMMSK(int) override { return taken().termMask; }

    int kq_waitevtEx(const int* devs, int count, int timeout_ms, long* event) override
    {
        std::unique_lock lock(m_lock);
        auto pick = [&]() -> int {
            for (size_t i = 0; i < m_queue.size(); ++i)
                for (int d = 0; d < count; ++d)
                    if (m_queue[i].device == devs[d])
                        return int(i);
            return -1;
        };
        int index = -1;
        auto ready = [&] { return (index = pick()) >= 0; };
        if (timeout_ms < 0) {
            m_cv.wait(lock, ready);
        } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
            t_waitTimedOut = true;
            return -1;
        }
        t_waitTimedOut = false;
        Taken& t = m_taken[std::this_thread::get_id()];
        t.event = m_queue[index];
        t.attributes = m_pendingAttributes[index];
        m_queue.erase(m_queue.begin() + index);
        m_pendingAttributes.erase(m_pendingAttributes.begin() + index);
        *event = ++m_token;
        return 0;
    }
    int kq_getevtdev(long) override { return takenEvent().device; }
    long kq_getevttype(long) override { return takenEvent().type; }
    void* kq_getevtdatap(long) override
    {
        std::lock_guard lock(m_lock);
        auto& data = m_taken[std::this_thread::get_id()].event.data;
        return data.empty() ? nullptr : data.data();
    }
    int kq_putevt(int dev, unsigned long type, unsigned long length, const void* data, unsigned long) override
    {
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        uint16_t first = 0;
        if (length >= 2)
            std::memcpy(&first, data, 2);
        {
            std::lock_guard lock(m_lock);
            note("kq_putevt %d %lu %u", dev, static_cast<uint32_t>(type), first);
            // A device the library lost: the event goes nowhere.
            if (failing.count("kq_putevt"))
                return -1;
        }
        inject(dev, long(type), std::move(bytes));
        return 0;
    }
    int kq_setparm(int dev, unsigned long parm, const void*) override
    {
        return simple("kq_setparm", "%d %u", dev, static_cast<uint32_t>(parm));
    }
    // The library's own error (device -1) after a wait that timed out on this thread.
    long ATKQ_LASTERR(int dev) override { return dev == -1 && t_waitTimedOut ? PVERR_TIMEOUT : 7; }
    const char* ATKQ_NAMEP(int dev) override
    {
        std::lock_guard lock(m_lock);
        thread_local std::string name;
        name = m_names.count(dev) ? m_names[dev] : std::string();
        return name.c_str();
    }
    const char* ATKQ_ERRTEXTP(int) override { return "fake error"; }

private:
    struct Taken {
        Event event;
        Attributes attributes;
    };
    template<typename... Ts>
    void note(std::string_view format, const Ts&... args)
    {
        m_calls.push_back(platform::base::formatText(format, args...));
    }
    template<typename... Ts>
    int simple(const std::string& name, std::string_view format, const Ts&... args)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back(name + " " + platform::base::formatText(format, args...));
        return failing.count(name) ? -1 : 0;
    }
    void built(int)
    {
        {
            std::lock_guard lock(m_lock);
            m_builder = std::this_thread::get_id();
        }
        if (m_yieldInBuild)
            std::this_thread::yield();
    }
    Attributes taken()
    {
        std::lock_guard lock(m_lock);
        return m_taken[std::this_thread::get_id()].attributes;
    }
    Event takenEvent()
    {
        std::lock_guard lock(m_lock);
        return m_taken[std::this_thread::get_id()].event;
    }

    static inline thread_local bool t_waitTimedOut = false;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::recursive_mutex m_library;
    std::vector<std::string> m_calls;
    std::map<int, std::string> m_names;
    int m_next = 3;
    std::deque<Event> m_queue;
    std::deque<Attributes> m_pendingAttributes;
    std::map<std::thread::id, Taken> m_taken;
    long m_token = 0;
    std::thread::id m_builder;
    int m_foreignAdds = 0;
    std::atomic<bool> m_yieldInBuild{false};
    PV_CPBLOCK m_block{};
};

} // namespace tsp::tsdi::testing
