#pragma once

// The host's side of a control: ControlSite::create makes the control by its ProgID, places its
// face on the host's widget, forwards the host's invocations, and hands each event the control
// raises to the host's handler at once, on the UI thread. The control reaches the host's
// services (message boxes) through its site.
//
// The site is a child of the host's widget, made before the face: when the host is destroyed
// the site goes first, disconnects the control and drops its reference, so later events reach
// nobody.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

#include "platform/base/Export.h"
#include "platform/ui/Control.h"
#include "platform/ui/Services.h"
#include "platform/ui/com/Activation.h"

class QWidget;

namespace platform::ui {

class QLPC_EXPORT ControlSite : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(int32_t dispid, QVariantList args)>;

    // The site, owned by `host`, or the failure of making the control (the host is unchanged).
    static com::ComResult<ControlSite*> create(const QString& progIdOrClsid, QWidget* host, Services services);
    ~ControlSite() override;

    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }
    InvokeStatus invoke(int32_t dispid, InvokeKind kind, const QVariantList& args = {}, QVariant* result = nullptr);

    QWidget* face() const { return m_face; }
    QWidget* host() const;

    // For the control.
    void raiseEvent(int32_t dispid, const QVariantList& args);
    Services& services() { return m_services; }

private:
    ControlSite(QWidget* host, Control* control, Services services);

    Control* m_control;
    QPointer<QWidget> m_face;
    Services m_services;
    EventHandler m_handler;
};

} // namespace platform::ui
