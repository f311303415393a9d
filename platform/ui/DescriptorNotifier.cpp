#include "platform/ui/DescriptorNotifier.h"

#include <QSocketNotifier>

#include "platform/ui/Widgets.h"

namespace platform::ui {

DescriptorNotifier::DescriptorNotifier(int fd, std::function<void()> onReady, QObject* parent)
    : QObject(parent), m_fd(fd), m_onReady(std::move(onReady)),
      m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { ready(); });
}

DescriptorNotifier::DescriptorNotifier(std::shared_ptr<platform::base::WaitableObject> object,
                                       std::function<void()> onSignalled, QObject* parent)
    : QObject(parent), m_fd(object->pollFd()), m_object(std::move(object)), m_onReady(std::move(onSignalled)),
      m_notifier(new QSocketNotifier(m_fd, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { ready(); });
}

DescriptorNotifier::~DescriptorNotifier() = default;

void DescriptorNotifier::setEnabled(bool enabled)
{
    m_notifier->setEnabled(enabled);
}

void DescriptorNotifier::ready()
{
    if (m_object && m_object->tryAcquire() == platform::base::Acquired::No)
        return;
    guarded([this] { m_onReady(); })();
}

} // namespace platform::ui
