/*
 * Answers the C-linkage native calls from a scripted object and logs them, so code under test runs
 * against prepared results. An export turns its inputs into text, asks Script::current() for the
 * next answer, copies that answer's output bytes into the caller's pointers and returns its
 * result. ql_get_event goes to Script::getEvent instead, which can block until pushEvent or
 * stopWaits signals the channel. Two locks are used one after the other: g_currentLock for which
 * script is installed, then the script's own m_lock for its log, answers and channels. A Script
 * must outlive the threads that still call the exports, because current() hands out a plain
 * reference.
 */
#include "tests/support/fakeapi/FakeApi.h"

#include <algorithm>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/Event.h"
#include "platform/base/Wait.h"

namespace fakeapi {

namespace {

// Guards only the g_current pointer. It is released before a script's m_lock is taken, so the two
// are not held together.
std::mutex g_currentLock;
Script* g_current = nullptr;

} // namespace

Bytes u16(uint16_t value) { return bytesOf(value); }
// The bytes are in the host's own order, ready to be copied straight over a 32-bit output
// parameter: u32(4) gives four bytes that read back as 4.
Bytes u32(uint32_t value) { return bytesOf(value); }

// The zero counts towards the size, so "4002" becomes 5 bytes. When the target buffer is smaller
// the copy is cut, and the terminator is then lost.
Bytes text(const std::string& value)
{
    Bytes bytes(value.begin(), value.end());
    bytes.push_back(0);
    return bytes;
}

// Builds the form that tests compare against. No quoting is done, so a comma inside a text
// argument looks the same as a separator; compare `arguments` when that matters.
std::string Call::text() const
{
    std::string line = name + "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i)
            line += ", ";
        line += arguments[i];
    }
    return line + ")";
}

// What ql_get_event waits on for one channel. Events are kept oldest first as (code, datum) pairs.
// `stops` only grows: a waiter compares it with the value it saw on entry, so one increment can
// end several waits. Fields are read and changed under the script's m_lock; the signal just tells
// waiters to look again.
struct Script::Channel {
    std::deque<std::pair<USHORT_T, USHORT_T>> events;
    uint64_t stops = 0;
    std::shared_ptr<platform::base::Event> signal;
};

// Installs this script on top of the one installed before, which comes back when this one is
// destroyed. Nested scripts must therefore be destroyed in the reverse order of their creation.
Script::Script()
{
    std::lock_guard guard(g_currentLock);
    m_previous = g_current;
    g_current = this;
}

// Leaves g_current alone, unlike the public constructor.
Script::Script(Fallback) {}

Script::~Script()
{
    std::lock_guard guard(g_currentLock);
    // Only the script on top restores its predecessor; a script that has already been covered by a
    // newer one leaves the newer one in place.
    if (g_current == this)
        g_current = m_previous;
}

// The lock covers the reading of the pointer, not the use of the result. Exports look the script
// up again on each call, so a newly constructed Script takes effect from the next call on.
Script& Script::current()
{
    // The process's own, never destroyed; it is not installed, so it never hides a test's.
    static Script* fallback = new Script(Fallback{});
    std::lock_guard guard(g_currentLock);
    return g_current ? *g_current : *fallback;
}

// Queued answers are used up in the order pushed, one per call. Names are not checked, so a
// misspelt function leaves its answer unused in the queue.
void Script::push(const std::string& function, Answer answer)
{
    std::lock_guard guard(m_lock);
    m_queued[function].push_back(std::move(answer));
}

// Replaces any earlier default. A default is copied at each use and stays in force, and it is
// reached only once the function's queue is empty. A ql_get_event call that is already blocked is
// not woken by this; it sees the new default when something else wakes it.
void Script::setDefault(const std::string& function, Answer answer)
{
    std::lock_guard guard(m_lock);
    m_defaults[function] = std::move(answer);
}

// The caller must hold m_lock. A channel is created at first use, so a test may push events for a
// channel before the code under test touches it. Entries are held by pointer and never erased,
// which keeps the returned reference valid while getEvent lets go of the lock to wait.
Script::Channel& Script::channelLocked(UINT_T channel)
{
    auto& slot = m_channels[channel];
    if (!slot) {
        slot = std::make_unique<Channel>();
        slot->signal = platform::base::Event::create(platform::base::ResetMode::Manual, false).value();
    }
    return *slot;
}

// The event stays queued until a ql_get_event call takes it, so it may be pushed before or during
// the wait. Each event goes to one call only.
void Script::pushEvent(UINT_T channel, USHORT_T code, USHORT_T datum)
{
    std::lock_guard guard(m_lock);
    Channel& c = channelLocked(channel);
    c.events.emplace_back(code, datum);
    // Set while m_lock is held, so a waiter cannot reset the signal between the queueing and the
    // set.
    c.signal->set();
}

// Ends the waits in progress on this channel and leaves its queued events in place. A wait that
// begins afterwards starts from the new count and is not affected.
void Script::stopWaits(UINT_T channel)
{
    std::lock_guard guard(m_lock);
    Channel& c = channelLocked(channel);
    ++c.stops;
    c.signal->set();
}

// Returns a copy, so the caller can walk the log without the lock while other threads keep adding
// to it.
std::vector<Call> Script::calls() const
{
    std::lock_guard guard(m_lock);
    return m_calls;
}

// Formats from a copied log, so m_lock is not held while the texts are built.
std::vector<std::string> Script::callTexts() const
{
    std::vector<std::string> texts;
    for (const Call& call : calls())
        texts.push_back(call.text());
    return texts;
}

std::vector<Call> Script::callsOf(const std::string& function) const
{
    std::vector<Call> found;
    for (const Call& call : calls())
        if (call.name == function)
            found.push_back(call);
    return found;
}

// Counts in place under the lock rather than copying the log, which matters because waitForCalls
// asks again about every millisecond.
size_t Script::count(const std::string& function) const
{
    std::lock_guard guard(m_lock);
    return static_cast<size_t>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const Call& call) { return call.name == function; }));
}

// Empties the log only; queued answers, defaults, events and stop counts remain. Later counts
// start from zero, including those waitForCalls compares with.
void Script::clearCalls()
{
    std::lock_guard guard(m_lock);
    m_calls.clear();
}

// Polls the log instead of being notified. The count is tested before the deadline, so a number
// already reached gives true even with a zero time-out.
bool Script::waitForCalls(const std::string& function, size_t wanted, std::chrono::milliseconds timeout) const
{
    // Taken from the standard steady clock and not the platform clock, so a test clock that stands
    // still cannot stop this time-out from expiring.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count(function) < wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Lets a test see that the code under test has reached its blocking wait before it pushes an event
// or stops the channel.
size_t Script::waiting() const
{
    std::lock_guard guard(m_lock);
    return m_waiting;
}

// The caller must hold m_lock; answer() and getEvent() keep it from the logging to the choice of
// the answer, so log order matches the order in which queued answers are handed out.
void Script::record(const std::string& function, std::vector<std::string> arguments)
{
    m_calls.push_back(Call{function, std::move(arguments)});
}

// Logs first, then chooses: the oldest queued answer, else the default, else a plain QL_OK with no
// outputs. With two answers pushed and no default set, the third call gets that QL_OK.
Answer Script::answer(const std::string& function, std::vector<std::string> arguments)
{
    std::lock_guard guard(m_lock);
    record(function, std::move(arguments));
    auto queued = m_queued.find(function);
    // A used-up queue keeps its map entry, so finding the name is not enough; front() on an empty
    // deque would be undefined.
    if (queued != m_queued.end() && !queued->second.empty()) {
        Answer next = std::move(queued->second.front());
        queued->second.pop_front();
        return next;
    }
    auto fallback = m_defaults.find(function);
    return fallback != m_defaults.end() ? fallback->second : Answer{};
}

// Choices are tried in a fixed order: a queued answer, parameter checks, then in a loop the next
// event, a stop, the default and the time-out. The queue of answers is looked at only on entry, so
// an answer pushed during a wait goes to a later call.
QL_RETURN_STATUS_T Script::getEvent(UINT_T channel, USHORT_T* code, USHORT_T* datum, LONG_T timeoutMs)
{
    static const std::string kName = "ql_get_event";
    // Copies outputs 0 and 1 of a scripted answer to the code and the datum. Null pointers and
    // absent or empty outputs are skipped, so {QL_OK, {{}, u16(7)}} changes only the datum, to 7.
    auto put = [&](const Answer& a) {
        if (code && !a.outputs.empty() && !a.outputs[0].empty())
            std::memcpy(code, a.outputs[0].data(), std::min<size_t>(sizeof(*code), a.outputs[0].size()));
        if (datum && a.outputs.size() > 1 && !a.outputs[1].empty())
            std::memcpy(datum, a.outputs[1].data(), std::min<size_t>(sizeof(*datum), a.outputs[1].size()));
        return a.result;
    };

    std::unique_lock guard(m_lock);
    record(kName, {std::to_string(channel), std::to_string(timeoutMs)});
    auto queued = m_queued.find(kName);
    if (queued != m_queued.end() && !queued->second.empty()) {
        Answer next = std::move(queued->second.front());
        queued->second.pop_front();
        return put(next);
    }
    // Tested after the queued answers, so a test can still script a result for a call with null
    // pointers. The call is in the log by now either way.
    if (!code || !datum)
        return QL_BAD_PARM;
    if (timeoutMs < QL_WAIT_FOREVER)
        return QL_BAD_TIMEOUT;
    Channel& c = channelLocked(channel);
    // Remembered under the same hold of the lock as the first look at the queue. If it is 3 here
    // and stopWaits makes it 4 during the wait, the test in the loop sees 4 != 3 and returns
    // QL_STOP.
    const uint64_t stops = c.stops;
    // Of use only for a finite time-out; the loop does not read it for QL_WAIT_FOREVER.
    const int64_t deadline = platform::base::steadyMs() + timeoutMs;
    for (;;) {
        // Events come before the stop test, so one that was pushed before the stop is still
        // delivered, and the call that takes it returns QL_OK.
        if (!c.events.empty()) {
            *code = c.events.front().first;
            *datum = c.events.front().second;
            c.events.pop_front();
            return QL_OK;
        }
        if (c.stops != stops)
            return QL_STOP;
        // Looked up again on each pass, because setDefault may have run while the lock was
        // released. With a default set, this call does not block.
        auto fallback = m_defaults.find(kName);
        if (fallback != m_defaults.end())
            return put(fallback->second);
        uint32_t wait = platform::base::kInfinite;
        if (timeoutMs != QL_WAIT_FOREVER) {
            // Worked out afresh after each wake, so a wake without an event does not lengthen the
            // wait: with a 500 ms time-out started at 1000, a wake at 1200 leaves 300. A time-out
            // of 0 has nothing left on the first pass and so acts as a poll.
            const int64_t left = deadline - platform::base::steadyMs();
            if (left <= 0)
                return QL_QUEUE_EMPTY;
            wait = static_cast<uint32_t>(left);
        }
        // Must come before the unlock. A push or a stop needs m_lock, so it happens either before
        // this pass's checks, which then see it, or after the reset, and then the signal stays set
        // and waitOne returns. Resetting after the unlock could wipe out such a wake-up.
        c.signal->reset();
        std::shared_ptr<platform::base::Event> signal = c.signal;
        // Raised before the lock is released and lowered after it is taken again, so waiting()
        // counts this call for the whole unlocked stretch.
        ++m_waiting;
        guard.unlock();
        (void)platform::base::waitOne(signal, wait);
        // Why the wait ended is ignored; the next pass decides from the channel's state and the
        // clock, under the lock.
        guard.lock();
        --m_waiting;
    }
}

} // namespace fakeapi

// --- the exports ---------------------------------------------------------------------------------

namespace {

using fakeapi::Answer;
using fakeapi::Script;

// How much of a caller's text the call log keeps.
constexpr size_t kLoggedTextLimit = 256;

// Narrower unsigned values widen to 32 bits, so an unsigned char holding 'A' is logged as "65",
// not as a letter.
std::string num(uint32_t value) { return std::to_string(value); }
// Keeps the sign, so -1 is logged as "-1" and not as 4294967295.
std::string snum(int32_t value) { return std::to_string(value); }
// Logs the character itself. A zero character gives a one-character string holding a zero byte,
// not an empty string.
std::string chr(char value) { return std::string(1, value); }

// Reads at most the first 256 characters, so a longer text is logged cut and no terminator is
// looked for beyond that point.
std::string txt(const char* value)
{
    if (!value)
        return "(null)";
    return std::string(value, strnlen(value, kLoggedTextLimit));
}

// A field of a record: up to its zero or its end.
template<size_t N>
std::string field(const char (&value)[N])
{
    return std::string(value, strnlen(value, N));
}

// Gives the count, a colon and the slots: two slots 5 and 9 become "2:5,9", and a null array gives
// "2:". No more than 16 slots are listed, while the count is logged as the caller passed it, so
// with 20 the text starts with "20:" and shows 16 numbers.
std::string slots(const QL_SC_TSINFO* info)
{
    if (!info)
        return "(null)";
    std::string text = num(info->sc_numts) + ":";
    for (uint32_t i = 0; info->sc_tsarrayp && i < info->sc_numts && i < 16; ++i)
        text += (i ? "," : "") + num(info->sc_tsarrayp[i]);
    return text;
}

Answer call(const char* name, std::vector<std::string> arguments = {})
{
    return Script::current().answer(name, std::move(arguments));
}

// Copies the smaller of the two sizes, so an answer can neither overrun the target nor be read
// past its end. A null target, a missing output or an empty one leaves the caller's memory
// untouched; tests use {} to skip an output.
void put(const Answer& a, size_t index, void* target, size_t size)
{
    if (!target || index >= a.outputs.size() || a.outputs[index].empty())
        return;
    std::memcpy(target, a.outputs[index].data(), std::min(size, a.outputs[index].size()));
}

// Takes the size from the pointed-to type, so it suits single numbers and records. Text buffers,
// void pointers and slot arrays need the overload with an explicit size.
template<typename T>
void put(const Answer& a, size_t index, T* target)
{
    put(a, index, target, sizeof(T));
}

// The slot list of a QL_SC_TSINFO the caller gave.
void putSlots(const Answer& a, size_t index, QL_SC_TSINFO* info)
{
    // The caller's own sc_numts sets the limit: with 2 slots at most 8 bytes are written, however
    // many the answer holds. The count itself is not changed.
    if (info && info->sc_tsarrayp)
        put(a, index, info->sc_tsarrayp, size_t{info->sc_numts} * sizeof(uint32_t));
}

// For functions that give back only a status; any outputs in the scripted answer are ignored.
QL_RETURN_STATUS_T plain(const char* name, std::vector<std::string> arguments)
{
    return call(name, std::move(arguments)).result;
}

} // namespace

extern "C" {

// With {QL_OK, {{}, u32(4)}} the empty first output leaves *pUnused alone and the second puts 4
// into *pNumChannels. Only the mode is logged.
QL_RETURN_STATUS_T ql_sys_reset(UINT_T mode, UINT_T* pUnused, UINT_T* pNumChannels)
{
    const Answer a = call("ql_sys_reset", {num(mode)});
    put(a, 0, pUnused);
    put(a, 1, pNumChannels);
    return a.result;
}

QL_RETURN_STATUS_T ql_sys_release(void) { return plain("ql_sys_release", {}); }

// The result is fetched first, so the call is in the log before a waiter on this channel can
// return QL_STOP. The waits end even when the scripted result is a failure.
QL_RETURN_STATUS_T ql_init_chan(UINT_T channel)
{
    const QL_RETURN_STATUS_T result = plain("ql_init_chan", {num(channel)});
    Script::current().stopWaits(channel);
    return result;
}

QL_RETURN_STATUS_T ql_close_chan(UINT_T channel)
{
    const QL_RETURN_STATUS_T result = plain("ql_close_chan", {num(channel)});
    Script::current().stopWaits(channel);
    return result;
}

// Ends waits in the same order as ql_init_chan: log and answer first, then the stop.
QL_RETURN_STATUS_T ql_chan_release(UINT_T channel)
{
    const QL_RETURN_STATUS_T result = plain("ql_chan_release", {num(channel)});
    Script::current().stopWaits(channel);
    return result;
}

// Output pointers are not logged here or in the other getters, so this call reads
// "ql_get_drv_stat()" whatever pointer it was given.
QL_RETURN_STATUS_T ql_get_drv_stat(UINT_T* pNumberOfBoards)
{
    const Answer a = call("ql_get_drv_stat");
    put(a, 0, pNumberOfBoards);
    return a.result;
}

QL_RETURN_STATUS_T ql_get_drv_ver(UINT_T* pMajor, UINT_T* pMinor)
{
    const Answer a = call("ql_get_drv_ver");
    put(a, 0, pMajor);
    put(a, 1, pMinor);
    return a.result;
}

QL_RETURN_STATUS_T ql_get_ver_info(UINT_T board, char* pSdkVer, char* pLoaderVer, QL_FW_INFO* pInfo)
{
    const Answer a = call("ql_get_ver_info", {num(board)});
    // The target is a char pointer, so the typed put would copy a single byte; the buffer sizes
    // have to be named. The caller's buffers must be at least that large.
    put(a, 0, pSdkVer, QL_SDK_VERSION_SIZE);
    put(a, 1, pLoaderVer, QL_LOADER_VERSION_SIZE);
    put(a, 2, pInfo);
    return a.result;
}

QL_RETURN_STATUS_T ql_get_int_vec(UINT_T* pIntVect)
{
    const Answer a = call("ql_get_int_vec");
    put(a, 0, pIntVect);
    return a.result;
}

QL_RETURN_STATUS_T kwx_get_channel_info(UINT_T channel, KWX_CHANNEL_INFO* info)
{
    const Answer a = call("kwx_get_channel_info", {num(channel)});
    put(a, 0, info);
    return a.result;
}

QL_RETURN_STATUS_T kwx_get_device_info(UINT_T board, KWX_DEVICE_INFO* info)
{
    const Answer a = call("kwx_get_device_info", {num(board)});
    put(a, 0, info);
    return a.result;
}

QL_RETURN_STATUS_T ql_abort_xfer(UINT_T channel) { return plain("ql_abort_xfer", {num(channel)}); }
QL_RETURN_STATUS_T ql_complete_xfer(UINT_T channel) { return plain("ql_complete_xfer", {num(channel)}); }
QL_RETURN_STATUS_T ql_dial(UINT_T channel, char* dial_str) { return plain("ql_dial", {num(channel), txt(dial_str)}); }
QL_RETURN_STATUS_T ql_drop_call(UINT_T channel, UINT_T app) { return plain("ql_drop_call", {num(channel), num(app)}); }

// The record is scripted as one output, usually bytesOf(record). A shorter output fills only the
// start of the caller's record.
QL_RETURN_STATUS_T ql_get_cpid(UINT_T channel, UINT_T app, QL_CPID* info)
{
    const Answer a = call("ql_get_cpid", {num(channel), num(app)});
    put(a, 0, info);
    return a.result;
}

QL_RETURN_STATUS_T ql_get_Xtended_cpid(UINT_T channel, UINT_T app, QL_CPID_EX* info)
{
    const Answer a = call("ql_get_Xtended_cpid", {num(channel), num(app)});
    put(a, 0, info);
    return a.result;
}

// Fills the same record type as ql_get_Xtended_cpid but is scripted under its own name; an answer
// queued for one is not seen by the other.
QL_RETURN_STATUS_T ql_get_cpid_ex(UINT_T channel, UINT_T app, QL_CPID_EX* info)
{
    const Answer a = call("ql_get_cpid_ex", {num(channel), num(app)});
    put(a, 0, info);
    return a.result;
}

QL_RETURN_STATUS_T ql_get_display(UINT_T channel, UINT_T disp_num, QL_DISPLAY* display)
{
    const Answer a = call("ql_get_display", {num(channel), num(disp_num)});
    put(a, 0, display);
    return a.result;
}

QL_RETURN_STATUS_T ql_get_display_ex(UINT_T channel, UINT_T disp_num, QL_DISPLAY_EX* display)
{
    const Answer a = call("ql_get_display_ex", {num(channel), num(disp_num)});
    put(a, 0, display);
    return a.result;
}

QL_RETURN_STATUS_T ql_get_light(UINT_T channel, UINT_T light, UINT_T button, UINT_T* state)
{
    const Answer a = call("ql_get_light", {num(channel), num(light), num(button)});
    // The state is written as 16 bits, as the native API writes it.
    put(a, 0, state, sizeof(uint16_t));
    return a.result;
}

QL_RETURN_STATUS_T ql_get_pbx_type(UINT_T channel, UINT_T* type)
{
    const Answer a = call("ql_get_pbx_type", {num(channel)});
    put(a, 0, type);
    return a.result;
}

// The state is logged as a character, while ql_set_light and ql_set_line_state log theirs as a
// number; expected texts must follow that difference.
QL_RETURN_STATUS_T ql_mwi(UINT_T channel, unsigned char state, char* dn_str, UINT_T app)
{
    return plain("ql_mwi", {num(channel), chr(static_cast<char>(state)), txt(dn_str), num(app)});
}

QL_RETURN_STATUS_T ql_set_detect_mask(UINT_T channel, UINT_T detection_mask, UINT_T app)
{
    return plain("ql_set_detect_mask", {num(channel), num(detection_mask), num(app)});
}

// A null record is logged as one "(null)" in place of the six fields, so such a call has two
// arguments instead of seven.
QL_RETURN_STATUS_T ql_set_cpid_parms(UINT_T channel, QL_CPID_PARMS* parms)
{
    if (!parms)
        return plain("ql_set_cpid_parms", {num(channel), "(null)"});
    return plain("ql_set_cpid_parms", {num(channel), num(parms->aging), num(parms->max_extn_len),
                                       num(parms->min_extn_len), field(parms->leading_dn), field(parms->mwi_on),
                                       field(parms->mwi_off)});
}

QL_RETURN_STATUS_T ql_set_key(UINT_T channel, UINT_T key) { return plain("ql_set_key", {num(channel), num(key)}); }

QL_RETURN_STATUS_T ql_set_light(UINT_T channel, UINT_T light, UINT_T button, unsigned char state)
{
    return plain("ql_set_light", {num(channel), num(light), num(button), num(state)});
}

QL_RETURN_STATUS_T ql_set_line_state(UINT_T channel, UINT_T app, unsigned char state)
{
    return plain("ql_set_line_state", {num(channel), num(app), num(state)});
}

QL_RETURN_STATUS_T ql_set_ring_delay(UINT_T channel, UINT_T ring_delay)
{
    return plain("ql_set_ring_delay", {num(channel), num(ring_delay)});
}

QL_RETURN_STATUS_T ql_set_key_state(UINT_T channel, UINT_T key, ULONG_T time_out)
{
    return plain("ql_set_key_state", {num(channel), num(key), num(time_out)});
}

// The type is signed and keeps its sign in the log.
QL_RETURN_STATUS_T ql_xfer(UINT_T channel, char* dn_str, INT_T type, UINT_T app)
{
    return plain("ql_xfer", {num(channel), txt(dn_str), snum(type), num(app)});
}

QL_RETURN_STATUS_T ql_get_carrier_state(UINT_T channel, UINT_T* state)
{
    const Answer a = call("ql_get_carrier_state", {num(channel)});
    put(a, 0, state);
    return a.result;
}

QL_RETURN_STATUS_T ql_press_key(UINT_T channel, UINT_T key) { return plain("ql_press_key", {num(channel), num(key)}); }
QL_RETURN_STATUS_T ql_seize_line(UINT_T channel, UINT_T app) { return plain("ql_seize_line", {num(channel), num(app)}); }

// Does not wait: the times are only logged and the scripted result comes back at once. The same
// holds for ql_stable_display, ql_wait_key and ql_wait_light; only ql_get_event can block.
QL_RETURN_STATUS_T ql_wait_display(UINT_T channel, UINT_T disp_num, ULONG_T steady_time, ULONG_T fn_time_out)
{
    return plain("ql_wait_display", {num(channel), num(disp_num), num(steady_time), num(fn_time_out)});
}

QL_RETURN_STATUS_T ql_get_line_state(UINT_T channel, unsigned char* state)
{
    const Answer a = call("ql_get_line_state", {num(channel)});
    put(a, 0, state);
    return a.result;
}

QL_RETURN_STATUS_T ql_set_channel(UINT_T channel, UINT_T flag) { return plain("ql_set_channel", {num(channel), num(flag)}); }

QL_RETURN_STATUS_T kwx_get_phone_state(UINT_T channel, KWX_PHONE_STATE* state)
{
    const Answer a = call("kwx_get_phone_state", {num(channel)});
    put(a, 0, state);
    return a.result;
}

QL_RETURN_STATUS_T kwx_get_voice_state(UINT_T channel, KWX_VOICE_STATE* state)
{
    const Answer a = call("kwx_get_voice_state", {num(channel)});
    put(a, 0, state);
    return a.result;
}

QL_RETURN_STATUS_T ql_get_switch_info(UINT_T board, QL_SWITCH_INFO* info)
{
    const Answer a = call("ql_get_switch_info", {num(board)});
    put(a, 0, info);
    return a.result;
}

QL_RETURN_STATUS_T ql_set_interdigit_char(WORD_T board, char interdigit_char)
{
    return plain("ql_set_interdigit_char", {num(board), chr(interdigit_char)});
}

QL_RETURN_STATUS_T ql_set_interdigit_delay(UINT_T board, WORD_T interdigit_delay)
{
    return plain("ql_set_interdigit_delay", {num(board), num(interdigit_delay)});
}

QL_RETURN_STATUS_T ql_set_trace_mask(UINT_T board, UINT_T flags, UINT_T to_file, UINT_T level)
{
    return plain("ql_set_trace_mask", {num(board), num(flags), num(to_file), num(level)});
}

// How pData is read depends on parm, so a wrong pairing in the code under test shows up as an odd
// value in the log. For a numeric parameter pData must point to at least four readable bytes.
QL_RETURN_STATUS_T ql_set_parm(UINT_T device, UINT_T parm, void* pData)
{
    // The interdigit character's data is a text; the other parameters' a 32-bit number.
    std::string data = "(null)";
    if (pData && parm == QL_PARM_INTERDIGIT_CHAR)
        data = txt(static_cast<const char*>(pData));
    else if (pData) {
        uint32_t value = 0;
        // Copied rather than read through a cast pointer, so pData needs no particular alignment.
        std::memcpy(&value, pData, sizeof(value));
        data = num(value);
    }
    return plain("ql_set_parm", {num(device), num(parm), data});
}

QL_RETURN_STATUS_T ql_call_out(UINT_T channel, char* dn_str, UINT_T app)
{
    return plain("ql_call_out", {num(channel), txt(dn_str), num(app)});
}
QL_RETURN_STATUS_T ql_hold(UINT_T channel, UINT_T app) { return plain("ql_hold", {num(channel), num(app)}); }
QL_RETURN_STATUS_T ql_park(UINT_T channel, UINT_T app) { return plain("ql_park", {num(channel), num(app)}); }

QL_RETURN_STATUS_T ql_send_response(UINT_T channel, UINT_T app, UINT_T response)
{
    return plain("ql_send_response", {num(channel), num(app), num(response)});
}

QL_RETURN_STATUS_T ql_set_ringer(UINT_T channel, UINT_T state, UINT_T volume)
{
    return plain("ql_set_ringer", {num(channel), num(state), num(volume)});
}

// The pointer has no type, so the size is given here; the caller must pass room for a whole
// QL_PHONE_INFO.
QL_RETURN_STATUS_T ql_get_phone_info(UINT_T channel, void* info)
{
    const Answer a = call("ql_get_phone_info", {num(channel)});
    put(a, 0, info, sizeof(QL_PHONE_INFO));
    return a.result;
}

QL_RETURN_STATUS_T ql_stable_display(UINT_T channel, UINT_T disp_num, ULONG_T steady_time, ULONG_T fn_time_out)
{
    return plain("ql_stable_display", {num(channel), num(disp_num), num(steady_time), num(fn_time_out)});
}

QL_RETURN_STATUS_T ql_wait_key(UINT_T channel, UINT_T key, ULONG_T time_out)
{
    return plain("ql_wait_key", {num(channel), num(key), num(time_out)});
}

QL_RETURN_STATUS_T ql_wait_light(UINT_T channel, UINT_T light, ULONG_T time_out)
{
    return plain("ql_wait_light", {num(channel), num(light), num(time_out)});
}

QL_RETURN_STATUS_T ql_write_display(UINT_T channel, UINT_T disp_num, char* text)
{
    return plain("ql_write_display", {num(channel), num(disp_num), txt(text)});
}

// Defines an export that logs the board alone. The second parameter is unnamed and neither read
// nor written, and #name makes the logged name match the function's.
#define FAKEAPI_MVIP(name)                                                                         \
    QL_RETURN_STATUS_T name(UINT_T board, void*) { return plain(#name, {num(board)}); }
FAKEAPI_MVIP(ql_mvip_config_clock)
FAKEAPI_MVIP(ql_mvip_dump_switch)
FAKEAPI_MVIP(ql_mvip_query_output)
FAKEAPI_MVIP(ql_mvip_query_switch_caps)
FAKEAPI_MVIP(ql_mvip_sample_input)
FAKEAPI_MVIP(ql_mvip_set_output)
FAKEAPI_MVIP(ql_mvip_set_trace)
FAKEAPI_MVIP(ql_mvip_set_verify)
FAKEAPI_MVIP(ql_mvip_tristate_switch)
#undef FAKEAPI_MVIP
QL_RETURN_STATUS_T ql_mvip_reset_switch(UINT_T board) { return plain("ql_mvip_reset_switch", {num(board)}); }

// Bypasses call() because it may block; getEvent does its own logging, as in "ql_get_event(2,
// 500)" for channel 2 and 500 ms.
QL_RETURN_STATUS_T ql_get_event(UINT_T channel, USHORT_T* pEventCode, USHORT_T* pEventData, LONG_T timeout_milliseconds)
{
    return Script::current().getEvent(channel, pEventCode, pEventData, timeout_milliseconds);
}

QL_RETURN_STATUS_T ql_scbus_config(UINT_T board, USHORT_T a, USHORT_T b, USHORT_T c, USHORT_T d)
{
    return plain("ql_scbus_config", {num(board), num(a), num(b), num(c), num(d)});
}

// The slots are input here, so their values are logged: one slot 5 on channel 3 with bearer 0
// reads "ql_setxmitslot(3, 1:5, 0)".
QL_RETURN_STATUS_T ql_setxmitslot(UINT_T channel, QL_SC_TSINFO* info, USHORT_T bearer_ch)
{
    return plain("ql_setxmitslot", {num(channel), slots(info), num(bearer_ch)});
}

QL_RETURN_STATUS_T ql_getctinfo(UINT_T board, QL_CT_DEVINFO* info)
{
    const Answer a = call("ql_getctinfo", {num(board)});
    put(a, 0, info);
    return a.result;
}

// Only the count is logged, because the array is output and may hold nothing meaningful yet. The
// scripted slots are then written into the caller's array, up to that count.
QL_RETURN_STATUS_T ql_getxmitslot(UINT_T channel, QL_SC_TSINFO* info, USHORT_T bearer_ch)
{
    const Answer a = call("ql_getxmitslot", {num(channel), info ? num(info->sc_numts) : "(null)", num(bearer_ch)});
    putSlots(a, 0, info);
    return a.result;
}

QL_RETURN_STATUS_T ql_listen(UINT_T channel, QL_SC_TSINFO* info, USHORT_T bearer_ch)
{
    return plain("ql_listen", {num(channel), slots(info), num(bearer_ch)});
}

QL_RETURN_STATUS_T ql_unlisten(UINT_T channel, USHORT_T bearer_ch)
{
    return plain("ql_unlisten", {num(channel), num(bearer_ch)});
}

// The two id bytes are logged as separate numbers, and the output is a whole 16-bit state.
QL_RETURN_STATUS_T ql_get_light_raw(UINT_T channel, unsigned char id_low, unsigned char id_high, USHORT_T* state)
{
    const Answer a = call("ql_get_light_raw", {num(channel), num(id_low), num(id_high)});
    put(a, 0, state);
    return a.result;
}

QL_RETURN_STATUS_T ql_press_key_raw(UINT_T channel, unsigned char button, unsigned char type)
{
    return plain("ql_press_key_raw", {num(channel), num(button), num(type)});
}

QL_RETURN_STATUS_T ql_set_detect_mask_raw(UINT_T channel, ULONG_T mask)
{
    return plain("ql_set_detect_mask_raw", {num(channel), num(mask)});
}

// Outputs are matched by position, so a test that sets only the volume needs two empty ones before
// it: {{}, {}, u16(5)}.
QL_RETURN_STATUS_T ql_get_ringer_state(UINT_T channel, USHORT_T* on, USHORT_T* mode, USHORT_T* volume)
{
    const Answer a = call("ql_get_ringer_state", {num(channel)});
    put(a, 0, on);
    put(a, 1, mode);
    put(a, 2, volume);
    return a.result;
}

QL_RETURN_STATUS_T ql_get_voice_state(UINT_T channel, USHORT_T* active, USHORT_T* devices, USHORT_T* volume)
{
    const Answer a = call("ql_get_voice_state", {num(channel)});
    put(a, 0, active);
    put(a, 1, devices);
    put(a, 2, volume);
    return a.result;
}

QL_RETURN_STATUS_T ql_get_disp_sk(UINT_T channel, unsigned char soft_key, USHORT_T* position, USHORT_T* value)
{
    const Answer a = call("ql_get_disp_sk", {num(channel), num(soft_key)});
    put(a, 0, position);
    put(a, 1, value);
    return a.result;
}

// The position's two bytes are logged as passed, low first, and are not joined: position 0x0102
// appears as "2, 1".
QL_RETURN_STATUS_T ql_press_soft_key_raw(UINT_T channel, unsigned char position_low, unsigned char position_high,
                                         unsigned char function)
{
    return plain("ql_press_soft_key_raw", {num(channel), num(position_low), num(position_high), num(function)});
}

} // extern "C"
