#include "admin/trace/DebugOutputCapture.h"

#include <array>
#include <ctime>

#include "platform/base/Clock.h"
#include "platform/base/Error.h"
#include "platform/base/Wait.h"

namespace admin::trace {

using platform::base::ErrorCode;
using platform::base::WaitItem;

namespace {

// Messages taken per wake before the stop and the boxes are looked at again.
constexpr int kMessagesPerWake = 64;

std::shared_ptr<platform::base::Event> autoEvent()
{
    auto event = platform::base::Event::create(platform::base::ResetMode::Auto, false);
    return event ? *event : nullptr;
}

} // namespace

bool DisplayQueue::push(DisplayLine line)
{
    std::lock_guard guard(m_lock);
    const bool wasEmpty = m_lines.empty();
    if (m_lines.size() >= kDisplayLines)
        m_lines.pop_front();
    m_lines.push_back(std::move(line));
    return wasEmpty;
}

std::deque<DisplayLine> DisplayQueue::take()
{
    std::lock_guard guard(m_lock);
    std::deque<DisplayLine> lines;
    lines.swap(m_lines);
    return lines;
}

size_t DisplayQueue::size() const
{
    std::lock_guard guard(m_lock);
    return m_lines.size();
}

DebugOutputCapture::DebugOutputCapture(TraceValues& values, LogFileSystem& files, Window window, OpenReader openReader)
    : m_values(values), m_files(files), m_window(std::move(window)), m_openReader(std::move(openReader)),
      m_stop(autoEvent()), m_displayChanged(autoEvent()), m_recordChanged(autoEvent())
{
}

DebugOutputCapture::~DebugOutputCapture()
{
    stop();
}

bool DebugOutputCapture::ensureStarted()
{
    if (m_thread.joinable())
        return true;
    if (!m_stop || !m_displayChanged || !m_recordChanged)
        return false;
    auto reader = m_openReader();
    if (!reader) {
        const ErrorCode code = reader.error();
        const std::string text = code == ErrorCode::Busy           ? kChannelBusyText
                                 : code == ErrorCode::AccessDenied ? kChannelSquattedText
                                                                   : platform::base::systemMessage(
                                                                         static_cast<uint32_t>(code));
        m_record = false;
        m_display = false;
        if (m_window.messages)
            m_window.messages->show(m_window.owner, text, kMonitorCaption, platform::ui::Icon::Error,
                                    platform::ui::Buttons::Ok);
        return false;
    }
    m_stop->reset();
    m_thread = std::jthread([this, r = std::move(*reader)]() mutable { run(std::move(r)); });
    return true;
}

bool DebugOutputCapture::setRecord(bool on)
{
    m_record = on;
    if (!ensureStarted())
        return false;
    m_recordChanged->set();
    return true;
}

bool DebugOutputCapture::setDisplay(bool on)
{
    m_display = on;
    if (!ensureStarted())
        return false;
    m_displayChanged->set();
    return true;
}

void DebugOutputCapture::recordChanged()
{
    if (m_recordChanged)
        m_recordChanged->set();
}

void DebugOutputCapture::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop->set();
    m_thread.join();
}

void DebugOutputCapture::run(platform::debugout::Reader reader)
{
    LogRecorder recorder(m_files, m_values,
                         {m_window.post, m_window.messages, m_window.beep, [this, cleared = m_window.recordCleared] {
                              clearRecordFlag();
                              if (cleared)
                                  cleared();
                          }});
    // A wait reports the first of its items that is signalled: a click on Display or Record
    // comes before the reader, so the messages that arrive after the click are handled as the
    // click wants them (shown, recorded), not with the setting from before it.
    enum Item : uint32_t { Stop, DisplayChanged, RecordChanged, Messages };
    const std::array<WaitItem, 4> items{WaitItem(m_stop), WaitItem(m_displayChanged), WaitItem(m_recordChanged),
                                        WaitItem::descriptor(reader.fd())};
    // The click that started the worker takes effect before the messages already waiting; its
    // event, served later, then finds the recording as it wants it.
    bool display = m_display.load();
    bool record = false;
    if (m_record.load()) {
        record = recorder.start(m_values.logPath());
        if (!record)
            m_record = false;
    }
    std::shared_ptr<Shared> shared = m_shared;
    StampMaker stamps;
    uint64_t shownUntrusted = 0;

    // Buffered lines reach the file at the latest a second after the first of them came, so a
    // quiet or a trickling system's trace is on disk soon.
    int64_t bufferedSinceMs = -1;
    for (;;) {
        uint32_t timeout = platform::base::kInfinite;
        if (recorder.buffered() == 0) {
            bufferedSinceMs = -1;
        } else {
            const int64_t now = platform::base::steadyMs();
            if (bufferedSinceMs < 0)
                bufferedSinceMs = now;
            const int64_t left = bufferedSinceMs + kIdleFlushMs - now;
            if (left <= 0) {
                recorder.flush();
                bufferedSinceMs = -1;
                continue;
            }
            timeout = static_cast<uint32_t>(left);
        }
        const platform::base::WaitResult woke = platform::base::waitAny(items, timeout);
        if (woke.timedOut()) {
            recorder.flush();
            bufferedSinceMs = -1;
            continue;
        }
        if (woke.failed())
            break;
        if (woke.index == Stop)
            break;
        if (woke.index == Messages) {
            for (int i = 0; i < kMessagesPerWake; ++i) {
                platform::debugout::Message message;
                if (!reader.read(message, 0))
                    break;
                timespec now{};
                clock_gettime(CLOCK_REALTIME, &now);
                const std::string& stamp = stamps.stamp(now.tv_sec, static_cast<unsigned>(now.tv_nsec / 1000000));
                if (record)
                    recorder.recordStamped(stamp, message.text);
                if (display && shared->display.push({stamp, std::move(message.text)})
                    && m_window.drainDisplay && m_window.post)
                    m_window.post(m_window.drainDisplay);
            }
            record = record && recorder.recording();
            const uint64_t untrusted = reader.untrustedCount();
            if (untrusted != shownUntrusted) {
                shownUntrusted = untrusted;
                shared->untrusted = untrusted;
                if (m_window.status && m_window.post && !shared->statusPending.exchange(true))
                    m_window.post([shared, status = m_window.status] {
                        shared->statusPending = false;
                        status(shared->untrusted.load());
                    });
            }
        } else if (woke.index == DisplayChanged) {
            display = m_display.load();
        } else if (woke.index == RecordChanged) {
            record = m_record.load();
            if (record) {
                record = recorder.start(m_values.logPath());
                if (!record)
                    m_record = false;
            } else {
                recorder.stop();
            }
        }
    }
    recorder.stop();
}

} // namespace admin::trace
