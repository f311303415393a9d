/*
 * Answers a host's calls on the keypad control and passes its key events back. invoke checks the
 * member number, the kind of call and the argument, then hands the work to the model. What the
 * model raises returns through keypress and apppress and goes out by the site, so a site must be
 * set for the host to hear anything. Showing a phone opens a window that shares the same model, so
 * its button clicks take the same way out. The control lives by its reference count.
 */
#include "samples/tastel/Keypad.h"

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <climits>
#include <limits>

#include "platform/ui/ControlSite.h"
#include "platform/ui/com/Guid.h"
#include "samples/tastel/KeypadFace.h"
#include "samples/tastel/SetLayouts.h"
#include "samples/tastel/SetWindow.h"
#include "samples/tastel/TastelIds.h"

namespace tastel {

namespace com = platform::ui::com;
namespace Dispatch = platform::ui::Dispatch;
using platform::ui::InvokeKind;
using platform::ui::InvokeStatus;

namespace {

constexpr const char* kLibraryName = "Tastel";

// Judges by the stored type, not by whether a conversion would succeed, so the string "5" or a
// double is turned down. Bool counts as an integer, and true arrives as 1.
bool isIntegerType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The one 16-bit argument of a member, as the host passed it.
InvokeStatus integerArgument(const QVariantList& args, int16_t& out)
{
    if (args.size() != 1)
        return {Dispatch::kBadParamCount, {}};
    const QVariant& value = args.front();
    if (!isIntegerType(value))
        return {Dispatch::kTypeMismatch, {}};
    // An unsigned 64-bit value is capped before the cast. Uncapped, 18446744073709551615 would
    // become -1 and pass the range check below; capped, it is LLONG_MAX and ends as an overflow.
    const long long wide = value.typeId() == QMetaType::ULongLong
                               ? static_cast<long long>(std::min<qulonglong>(value.toULongLong(), LLONG_MAX))
                               : value.toLongLong();
    if (wide < std::numeric_limits<int16_t>::min() || wide > std::numeric_limits<int16_t>::max())
        return {Dispatch::kOverflow, {}};
    out = static_cast<int16_t>(wide);
    return {};
}

InvokeStatus fromKeyResult(KeyResult result)
{
    return result == KeyResult::Overflow ? InvokeStatus{Dispatch::kOverflow, {}} : InvokeStatus{};
}

} // namespace

// A new control already counts one reference, its creator's, which is given back with release.
Keypad::Keypad(com::ServerCount& server) : m_alive(server), m_model(std::make_shared<KeypadModel>())
{
    m_model->setEvents(this);
}

Keypad::~Keypad()
{
    // A set window may keep the model; its clicks then reach nobody.
    m_model->setEvents(nullptr);
}

uint32_t Keypad::addRef()
{
    return ++m_references;
}

uint32_t Keypad::release()
{
    // The count is kept in a local because the member no longer exists after the delete.
    const uint32_t left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

void* Keypad::queryInterface(std::string_view iid)
{
    if (com::sameGuid(iid, Control::kIid) || com::sameGuid(iid, ids::kKeypadIid) ||
        com::sameGuid(iid, com::Object::kIid)) {
        // The caller gets a reference of its own to release; a refused identifier leaves the count
        // alone.
        addRef();
        return static_cast<Control*>(this);
    }
    return nullptr;
}

QWidget* Keypad::createFace(QWidget* host)
{
    return new KeypadFace(host);
}

void Keypad::setSite(platform::ui::ControlSite* site)
{
    m_site = site;
}

InvokeStatus Keypad::invoke(int32_t dispid, InvokeKind kind, const QVariantList& args, QVariant* result)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // A handler of the events raised here may drop the host and with it this control.
    addRef();
    // Releases on every return path, once the result is built. If the host let go meanwhile, this
    // deletes the control, so no member may be used afterwards.
    struct Hold {
        Keypad* self;
        ~Hold() { self->release(); }
    } hold{this};
    const std::shared_ptr<KeypadModel> model = m_model;

    if (dispid == ids::dispid::kKeypadState) {
        if (kind == InvokeKind::PropertyGet) {
            if (result)
                *result = QVariant::fromValue<qint16>(model->keypadState());
            return {};
        }
        if (kind == InvokeKind::PropertyPut) {
            int16_t value = 0;
            InvokeStatus got = integerArgument(args, value);
            if (got.ok())
                model->setKeypadState(value);
            return got;
        }
        return {Dispatch::kMemberNotFound, {}};
    }
    if (dispid == ids::dispid::kShowPhone) {
        if (kind != InvokeKind::Method)
            return {Dispatch::kMemberNotFound, {}};
        int16_t phoneType = 0;
        InvokeStatus got = integerArgument(args, phoneType);
        return got.ok() ? showPhone(phoneType) : got;
    }
    // The remaining members share one signature, so the number only selects a pointer and the
    // checks are written once. They can only be written: assigning an index presses that key.
    KeyResult (KeypadModel::*member)(int16_t) = nullptr;
    switch (dispid) {
    case ids::dispid::kFixedKey: member = &KeypadModel::fixedKey; break;
    case ids::dispid::kKeypad: member = &KeypadModel::keypad; break;
    case ids::dispid::kSoftKey: member = &KeypadModel::softKey; break;
    case ids::dispid::kAppkey: member = &KeypadModel::appkey; break;
    default: return {Dispatch::kMemberNotFound, {}};
    }
    if (kind != InvokeKind::PropertyPut)
        return {Dispatch::kMemberNotFound, {}};
    int16_t index = 0;
    InvokeStatus got = integerArgument(args, index);
    if (!got.ok())
        return got;
    return fromKeyResult(((*model).*member)(index));
}

InvokeStatus Keypad::showPhone(int16_t phoneType)
{
    switch (m_model->showPhone(phoneType)) {
    case ShowPhoneStep::AlreadyOpen:
        return {};
    case ShowPhoneStep::UnknownType:
        if (m_site)
            m_site->services().messages.show(m_site->host(), KeypadModel::unknownTypeMessage(phoneType), kLibraryName,
                                             platform::ui::Icon::None, platform::ui::Buttons::Ok);
        // Only the user is told; the host's call still succeeds, even when there is no site to
        // show the box.
        return {};
    case ShowPhoneStep::OpenWindow:
        break;
    }
    // The model accepts types by a range of its own, so a type added there without a layout ends
    // here instead of in a null dereference.
    const SetLayout* layout = setLayout(phoneType);
    if (!layout)
        return {Dispatch::kException, QStringLiteral("no set window for phone type %1").arg(phoneType)};
    // The window owns itself from here: it lives until the user closes it.
    auto* window = new SetWindow(*layout, m_model);
    // This sets KeypadState to True, so a further ShowPhone does nothing until the window closes
    // or the host writes 0.
    window->showModeless();
    return {};
}

void Keypad::keypress(const std::string& key)
{
    if (m_site)
        m_site->raiseEvent(ids::dispid::kKeypress, {QString::fromStdString(key)});
}

void Keypad::apppress(const std::string& app)
{
    if (m_site)
        m_site->raiseEvent(ids::dispid::kApppress, {QString::fromStdString(app)});
}

} // namespace tastel
