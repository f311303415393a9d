// The library's exports as an in-process server: the class object of Keypad, the answer to
// whether it may unload, and its registration in the machine's class store.

#include "platform/ui/com/Guid.h"
#include "platform/ui/com/Object.h"
#include "platform/ui/com/Registration.h"
#include "samples/tastel/Keypad.h"
#include "samples/tastel/KeypadModel.h"
#include "samples/tastel/TastelIds.h"

namespace com = platform::ui::com;

#define TASTEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace tastel {
namespace {

constexpr unsigned kTypeLibLocale = 0x409;

// Live controls, class-object references and locks.
com::ServerCount g_server;

class KeypadFactory final : public com::ClassFactory {
public:
    uint32_t addRef() override
    {
        g_server.up();
        return 2;
    }
    uint32_t release() override
    {
        g_server.down();
        return 1;
    }
    void* queryInterface(std::string_view iid) override
    {
        if (com::sameGuid(iid, com::ClassFactory::kIid) || com::sameGuid(iid, com::Object::kIid)) {
            addRef();
            return static_cast<com::ClassFactory*>(this);
        }
        return nullptr;
    }
    com::Object* create() override { return new Keypad(g_server); }
    void lockServer(bool lock) override { lock ? g_server.up() : g_server.down(); }
};

KeypadFactory g_factory;

com::ServerRegistration registration()
{
    com::ServerRegistration server;
    server.libraryPath = com::libraryPathOf(reinterpret_cast<const void*>(&registration));
    com::ClassRegistration keypad;
    keypad.clsid = ids::kKeypadClsid;
    keypad.name = "Keypad";
    keypad.progId = ids::kProgId;
    keypad.versionIndependentProgId = ids::kProgId;
    keypad.threadingModel = "Apartment";
    keypad.control = true;
    keypad.typeLib = ids::kLibid;
    keypad.version = "1.0";
    server.classes.push_back(keypad);
    server.typeLib = com::TypeLibRegistration{ids::kLibid, "1.0", "Tastel", kTypeLibLocale};
    return server;
}

} // namespace
} // namespace tastel

TASTEL_EXPORT com::HResult DllGetClassObject(const char* clsid, com::ClassFactory** out)
{
    if (!out)
        return com::kPointer;
    *out = nullptr;
    if (!clsid || !com::sameGuid(clsid, tastel::ids::kKeypadClsid))
        return com::kClassNotAvailable;
    tastel::g_factory.addRef();
    *out = &tastel::g_factory;
    return com::kOk;
}

// A set window still open keeps its control's model, and so the library, in use.
TASTEL_EXPORT com::HResult DllCanUnloadNow()
{
    return tastel::g_server.value() == 0 && tastel::KeypadModel::alive() == 0 ? com::kOk : com::kFalse;
}

TASTEL_EXPORT com::HResult DllRegisterServer()
{
    return com::registerServer(tastel::registration());
}

TASTEL_EXPORT com::HResult DllUnregisterServer()
{
    return com::unregisterServer(tastel::registration());
}
