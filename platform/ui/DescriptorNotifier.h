#pragma once

// A descriptor (a socket, a pipe end) or a platform waitable object as a callback on the GUI
// thread: the window's thread needs no thread of its own to hear, say, a telephony client's
// callback descriptor. For a waitable object the callback runs only when the object could be
// taken (tryAcquire), so an auto-reset event is reset and a wake that another waiter took is
// not reported.

#include <QObject>

#include <functional>
#include <memory>

#include "platform/base/Export.h"
#include "platform/base/WaitableObject.h"

class QSocketNotifier;

namespace platform::ui {

class QLPC_EXPORT DescriptorNotifier : public QObject {
    Q_OBJECT
public:
    // Calls `onReady` each time `fd` is readable (level-triggered: read what is there).
    DescriptorNotifier(int fd, std::function<void()> onReady, QObject* parent = nullptr);
    // Calls `onSignalled` each time `object` is signalled and taken.
    DescriptorNotifier(std::shared_ptr<platform::base::WaitableObject> object, std::function<void()> onSignalled,
                       QObject* parent = nullptr);
    ~DescriptorNotifier() override;

    void setEnabled(bool enabled);
    int descriptor() const { return m_fd; }

private:
    void ready();

    int m_fd;
    std::shared_ptr<platform::base::WaitableObject> m_object;
    std::function<void()> m_onReady;
    QSocketNotifier* m_notifier;
};

} // namespace platform::ui
