#include "platform/ui/ControlSite.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

namespace platform::ui {

namespace {

// The apartment the controls live in is the UI thread.
void assertUiThread()
{
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

com::ComResult<ControlSite*> ControlSite::create(const QString& progIdOrClsid, QWidget* host, Services services)
{
    assertUiThread();
    if (!host)
        return com::Failed{com::kPointer, "no host window"};
    auto control = com::createInstance<Control>(progIdOrClsid.toStdString());
    if (!control)
        return com::Failed{control.code(), control.text()};
    auto* site = new ControlSite(host, control.value(), services);
    site->m_face = control.value()->createFace(host);
    control.value()->setSite(site);
    return site;
}

ControlSite::ControlSite(QWidget* host, Control* control, Services services)
    : QObject(host), m_control(control), m_services(services)
{
}

ControlSite::~ControlSite()
{
    m_handler = nullptr;
    m_control->setSite(nullptr);
    // The face goes with the site; while the host is being destroyed it would go next anyway.
    delete m_face.data();
    m_control->release();
}

QWidget* ControlSite::host() const
{
    return qobject_cast<QWidget*>(parent());
}

InvokeStatus ControlSite::invoke(int32_t dispid, InvokeKind kind, const QVariantList& args, QVariant* result)
{
    assertUiThread();
    return m_control->invoke(dispid, kind, args, result);
}

void ControlSite::raiseEvent(int32_t dispid, const QVariantList& args)
{
    assertUiThread();
    if (m_handler)
        m_handler(dispid, args);
}

} // namespace platform::ui
