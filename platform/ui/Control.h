#pragma once

// A control: an object of an in-process server that a host places on one of its windows
// (ControlSite). Its members are reached by dispatch identifier with QVariant arguments, and it
// raises its events through its site, synchronously. Everything runs on the UI thread.

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <string_view>

#include "platform/base/Export.h"
#include "platform/ui/com/Object.h"

class QWidget;

namespace platform::ui {

class ControlSite;

enum class InvokeKind : uint8_t {
    Method = 1,
    PropertyGet = 2,
    PropertyPut = 4,
};

// The results of a member's invocation.
namespace Dispatch {
inline constexpr com::HResult kOk = 0;
inline constexpr com::HResult kMemberNotFound = static_cast<com::HResult>(0x80020003);
inline constexpr com::HResult kTypeMismatch = static_cast<com::HResult>(0x80020005);
inline constexpr com::HResult kException = static_cast<com::HResult>(0x80020009);
inline constexpr com::HResult kOverflow = static_cast<com::HResult>(0x8002000A);
inline constexpr com::HResult kBadParamCount = static_cast<com::HResult>(0x8002000E);
} // namespace Dispatch

struct InvokeStatus {
    com::HResult code = Dispatch::kOk;
    QString text; // for kException: what failed

    bool ok() const { return code == Dispatch::kOk; }
};

class Control : public com::Object {
public:
    static constexpr std::string_view kIid = "{5A0C3E10-7D41-4C2B-9E61-0F3A8B21C101}";

    // The control's visible part, made once as a child of the host's widget (which owns it).
    virtual QWidget* createFace(QWidget* host) = 0;
    // The host's side; null when the host goes: later events reach nobody.
    virtual void setSite(ControlSite* site) = 0;
    // A member by its dispatch identifier. Integer arguments the host passes by reference arrive
    // as values (qint16 for a 16-bit one) and are only read; `result` receives a property's value.
    virtual InvokeStatus invoke(int32_t dispid, InvokeKind kind, const QVariantList& args, QVariant* result) = 0;

protected:
    ~Control() = default;
};

} // namespace platform::ui
