/*
 * Collects what a provider reports through three static callbacks, which find their recorder
 * through one global pointer. Each callback appends to the list of its kind and to the combined
 * log under the mutex, then sets an event that wakes a waiting test. The waits look at the lists
 * again after each wake, so they cover what came since the last clear(). The recorder has to
 * outlive callbacks already running: its destructor only keeps later ones from finding it.
 */
#include "tests/support/tsp/TapiRecorder.h"

#include <algorithm>
#include <atomic>

#include "platform/base/Clock.h"
#include "platform/base/Wait.h"

namespace tests::support {

namespace {
std::atomic<TapiRecorder*> g_active{nullptr};
}

TapiRecorder::TapiRecorder()
{
    // If the event cannot be made, m_changed stays null: the callbacks still record, and waitFor()
    // answers from the lists without waiting.
    auto event = platform::base::Event::create(platform::base::ResetMode::Auto, false);
    if (event.ok())
        m_changed = event.value();
    // The recorder made last receives the callbacks.
    g_active.store(this);
}

TapiRecorder::~TapiRecorder()
{
    TapiRecorder* self = this;
    // Cleared only if it still points here, so that an older recorder's end does not cut off a
    // newer one.
    g_active.compare_exchange_strong(self, nullptr);
}

LINEEVENT TapiRecorder::lineEvent() const { return &TapiRecorder::onLineEvent; }
PHONEEVENT TapiRecorder::phoneEvent() const { return &TapiRecorder::onPhoneEvent; }
ASYNC_COMPLETION TapiRecorder::completion() const { return &TapiRecorder::onCompletion; }

void TapiRecorder::onLineEvent(HTAPILINE line, HTAPICALL call, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                               DWORD_PTR p3)
{
    TapiRecorder* self = g_active.load();
    if (!self)
        return;
    {
        std::lock_guard lock(self->m_lock);
        HTAPICALL logged = call;
        // The first new call gets 0x5C000, the next 0x5C010. The number is taken under the mutex,
        // so two threads cannot hand out the same one.
        if (message == LINE_NEWCALL && p2) {
            // TAPI's handle for the new call, written before the event returns.
            logged = reinterpret_cast<HTAPICALL>(self->m_nextCall);
            *reinterpret_cast<HTAPICALL*>(p2) = logged;
            self->m_nextCall += 0x10;
        }
        // This list keeps the call handle as the provider passed it; the log entry below has the
        // one assigned here.
        self->m_events.push_back(RecordedEvent{line, nullptr, call, message, p1, p2, p3});
        self->m_log.push_back(RecordedEntry{false, RecordedEvent{line, nullptr, logged, message, p1, p2, p3}, {}});
    }
    // Set after the mutex is released, since the woken test takes it to read the lists.
    if (self->m_changed)
        self->m_changed->set();
}

void TapiRecorder::onPhoneEvent(HTAPIPHONE phone, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    TapiRecorder* self = g_active.load();
    if (!self)
        return;
    {
        std::lock_guard lock(self->m_lock);
        // The null line handle is what marks a phone event for a reader of the log.
        self->m_events.push_back(RecordedEvent{nullptr, phone, nullptr, message, p1, p2, p3});
        self->m_log.push_back(RecordedEntry{false, RecordedEvent{nullptr, phone, nullptr, message, p1, p2, p3}, {}});
    }
    if (self->m_changed)
        self->m_changed->set();
}

void TapiRecorder::onCompletion(DRV_REQUESTID id, LONG result)
{
    TapiRecorder* self = g_active.load();
    if (!self)
        return;
    {
        std::lock_guard lock(self->m_lock);
        self->m_completions.push_back(RecordedCompletion{id, result});
        self->m_log.push_back(RecordedEntry{true, {}, RecordedCompletion{id, result}});
    }
    if (self->m_changed)
        self->m_changed->set();
}

std::vector<RecordedEntry> TapiRecorder::log() const
{
    std::lock_guard lock(m_lock);
    return m_log;
}

std::vector<RecordedEvent> TapiRecorder::events() const
{
    std::lock_guard lock(m_lock);
    return m_events;
}

std::vector<RecordedEvent> TapiRecorder::events(DWORD message) const
{
    std::lock_guard lock(m_lock);
    std::vector<RecordedEvent> out;
    std::copy_if(m_events.begin(), m_events.end(), std::back_inserter(out),
                 [message](const RecordedEvent& e) { return e.message == message; });
    return out;
}

std::vector<RecordedCompletion> TapiRecorder::completions() const
{
    std::lock_guard lock(m_lock);
    return m_completions;
}

void TapiRecorder::clear()
{
    std::lock_guard lock(m_lock);
    m_events.clear();
    m_completions.clear();
}

bool TapiRecorder::waitFor(const std::function<bool()>& done, uint32_t timeoutMs)
{
    const int64_t deadline = platform::base::steadyMs() + timeoutMs;
    for (;;) {
        // Checked before the first wait, so something already recorded returns at once. A set that
        // falls between this check and the wait is kept by the auto-reset event; several sets may
        // merge into one, so the condition is evaluated again rather than the wakes counted.
        if (done())
            return true;
        const int64_t left = deadline - platform::base::steadyMs();
        // One last look, for a callback that arrived after the check above.
        if (left <= 0 || !m_changed)
            return done();
        (void)platform::base::waitOne(*m_changed, static_cast<uint32_t>(left));
    }
}

bool TapiRecorder::waitForEvent(DWORD message, uint32_t timeoutMs)
{
    // events() locks for itself, so waitFor() must not hold m_lock while it evaluates a condition.
    return waitFor([&] { return !events(message).empty(); }, timeoutMs);
}

bool TapiRecorder::waitForCompletion(DRV_REQUESTID id, uint32_t timeoutMs)
{
    return waitFor(
        [&] {
            const auto all = completions();
            return std::any_of(all.begin(), all.end(), [id](const RecordedCompletion& c) { return c.id == id; });
        },
        timeoutMs);
}

} // namespace tests::support
