/*
 * Carries device messages to a handler: the owner watches the notifier's descriptor, and
 * dispatch() runs the handler for what has arrived. destroy() silences a window at once but leaves
 * its deletion to a posted task, so a dispatch() still running keeps its window.
 */
#include "samples/brovic/wave/WaveWindow.h"

#include <vector>

#include "platform/wave/WaveNotifier.h"
#include "samples/brovic/wave/CWave.h"

namespace brovic {

namespace {
// A count, not a flag, so that when a nested dispatch ends and 2 falls to 1 the thread still
// counts as inside a notification.
thread_local int t_notificationDepth = 0;
}

WaveOwner::WaveOwner(Watch watch, platform::ui::Post post) : m_watch(std::move(watch)), m_post(std::move(post)) {}

WaveOwner::~WaveOwner()
{
    // A wave's destructor forgets it, so take them out one by one.
    while (!m_waves.empty()) {
        CWave* wave = *m_waves.begin();
        m_waves.erase(m_waves.begin());
        delete wave;
    }
}

WaveWindow::WaveWindow(const WaveOwner& owner, Handler handler) : m_owner(owner), m_handler(std::move(handler))
{
    m_notifier = std::make_shared<platform::wave::WaveNotifier>([this](platform::wave::Message message,
                                                                       platform::wave::WaveHeader* header) {
        if (m_handler)
            m_handler(message, header);
    });
    m_watch = m_owner.watch(m_notifier->pollFd(), [this] { dispatch(); });
}

WaveWindow::~WaveWindow()
{
    m_handler = nullptr;
    m_watch.reset();
}

platform::wave::Notify WaveWindow::notify() const
{
    platform::wave::Notify notify;
    notify.notifier = m_notifier;
    return notify;
}

void WaveWindow::destroy(std::shared_ptr<WaveWindow>& window)
{
    if (!window)
        return;
    window->m_handler = nullptr;
    // The move leaves the caller's pointer null, so its next open makes a new window; the posted
    // task's copy keeps this one alive until then.
    std::shared_ptr<WaveWindow> going = std::move(window);
    const WaveOwner& owner = going->m_owner;
    owner.post([going] {});
}

bool WaveWindow::inNotification()
{
    return t_notificationDepth > 0;
}

void WaveWindow::dispatch()
{
    ++t_notificationDepth;
    m_notifier->dispatch();
    --t_notificationDepth;
}

} // namespace brovic
