#include "platform/ui/UiPost.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <mutex>

#include "platform/ui/Widgets.h"

namespace platform::ui {

namespace {

const QEvent::Type kPostedWork = static_cast<QEvent::Type>(QEvent::registerEventType());

class WorkEvent : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(kPostedWork), m_work(std::move(work)) {}
    std::function<void()> m_work;
};

} // namespace

// The receiver lives as a child of the window, so Qt destroys it with the window, and with it
// every event still queued for it. The lock keeps a post from reaching a receiver that is being
// destroyed: postEvent runs under it, and the receiver says it is gone under it.
struct UiPost::State {
    std::mutex lock;
    QObject* receiver = nullptr;
};

namespace {

class Receiver : public QObject {
public:
    Receiver(QObject* window, std::shared_ptr<UiPost::State> state) : QObject(window), m_state(std::move(state)) {}
    ~Receiver() override
    {
        std::lock_guard guard(m_state->lock);
        m_state->receiver = nullptr;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != kPostedWork)
            return QObject::event(event);
        auto& work = static_cast<WorkEvent*>(event)->m_work;
        if (work)
            guarded([&work] { work(); })();
        return true;
    }

private:
    std::shared_ptr<UiPost::State> m_state;
};

void postTo(const std::shared_ptr<UiPost::State>& state, std::function<void()> work)
{
    std::lock_guard guard(state->lock);
    if (state->receiver)
        QCoreApplication::postEvent(state->receiver, new WorkEvent(std::move(work)));
}

} // namespace

UiPost::UiPost(QObject* window) : m_state(std::make_shared<State>())
{
    auto* receiver = new Receiver(window, m_state);
    std::lock_guard guard(m_state->lock);
    m_state->receiver = receiver;
}

UiPost::~UiPost() = default;

void UiPost::operator()(std::function<void()> work) const
{
    postTo(m_state, std::move(work));
}

Post UiPost::post() const
{
    return [state = m_state](std::function<void()> work) { postTo(state, std::move(work)); };
}

bool waitWhilePumping(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The loop sleeps until an event comes; the tick bounds each sleep so that a condition
    // that changes without a posted event is still seen.
    QTimer tick;
    tick.setInterval(5);
    tick.start();
    QEventLoop loop;
    bool held = done();
    while (!held && elapsed.elapsed() < timeout.count()) {
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        held = done();
    }
    // The input held back stays queued, and the dispatcher does not look at it again until
    // something wakes it: wake it, so the window's own loop serves that input at once.
    if (auto* dispatcher = QCoreApplication::eventDispatcher())
        dispatcher->wakeUp();
    return held;
}

} // namespace platform::ui
