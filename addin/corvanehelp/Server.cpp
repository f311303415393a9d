// The library's exports as an in-process server (the class object of DSAddIn, whether it may
// unload, its registration) and its start, where the help viewer's availability is found.

#include <QCoreApplication>

#include "addin/corvanehelp/AddIn.h"
#include "addin/corvanehelp/Ids.h"
#include "addin/corvanehelp/Strings.h"
#include "platform/devstudio/help/QtHelpViewer.h"
#include "platform/registry/Key.h"
#include "platform/ui/com/Guid.h"
#include "platform/ui/com/Registration.h"

namespace com = platform::ui::com;

#define CORVANEHELP_EXPORT extern "C" __attribute__((visibility("default")))

namespace corvanehelp {
namespace {

// The library's start: whether the viewer can be used is known here and told at the first
// connection, through the host's boxes (nothing is shown while the library loads). A process
// without an application (regsvr) never connects the add-in.
struct LibraryStart {
    LibraryStart()
    {
        Library& state = library();
        state.viewerAvailable = QCoreApplication::instance() && platform::devstudio::help::viewerAvailable();
        state.makeViewer = [](platform::ui::Services& services) -> std::unique_ptr<platform::devstudio::HelpViewer> {
            return std::make_unique<platform::devstudio::help::QtHelpViewer>(services.messages);
        };
    }
};

const LibraryStart g_start;

class AddInFactory final : public com::ClassFactory {
public:
    uint32_t addRef() override
    {
        library().count.up();
        return 2;
    }
    uint32_t release() override
    {
        library().count.down();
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
    com::Object* create() override { return new DSAddIn(library()); }
    void lockServer(bool lock) override { lock ? library().count.up() : library().count.down(); }
};

AddInFactory g_factory;

com::ServerRegistration registration()
{
    com::ServerRegistration server;
    server.libraryPath = com::libraryPathOf(reinterpret_cast<const void*>(&registration));
    com::ClassRegistration addIn;
    addIn.clsid = ids::kDSAddInClsid;
    addIn.name = strings::kName;
    addIn.progId = ids::kProgId;
    addIn.versionIndependentProgId = ids::kVersionIndependentProgId;
    addIn.threadingModel = "both";
    server.classes.push_back(addIn);
    server.typeLib = com::TypeLibRegistration{ids::kLibid, "1.0", ids::kTypeLibHelp, 0};
    return server;
}

} // namespace
} // namespace corvanehelp

CORVANEHELP_EXPORT com::HResult DllGetClassObject(const char* clsid, com::ClassFactory** out)
{
    if (!out)
        return com::kPointer;
    *out = nullptr;
    if (!clsid || !com::sameGuid(clsid, corvanehelp::ids::kDSAddInClsid))
        return com::kClassNotAvailable;
    corvanehelp::g_factory.addRef();
    *out = &corvanehelp::g_factory;
    return com::kOk;
}

CORVANEHELP_EXPORT com::HResult DllCanUnloadNow() { return corvanehelp::library().count.canUnloadNow(); }

CORVANEHELP_EXPORT com::HResult DllRegisterServer()
{
    const com::HResult hr = com::registerServer(corvanehelp::registration());
    if (!com::succeeded(hr))
        return hr;
    // The class key's description, which the host's add-in list shows.
    using platform::registry::Access;
    using platform::registry::Hive;
    using platform::registry::Key;
    const std::string path = std::string(com::kClassesKey) + "\\CLSID\\" + *com::canonicalGuid(corvanehelp::ids::kDSAddInClsid);
    auto key = Key::open(Hive::LocalMachine, path, Access::All);
    if (!key)
        return com::hresultFromWin32(key.error());
    if (auto written = key->setString("Description", corvanehelp::strings::kDescription); !written)
        return com::hresultFromWin32(written.error());
    return com::kOk;
}

CORVANEHELP_EXPORT com::HResult DllUnregisterServer()
{
    (void)com::unregisterServer(corvanehelp::registration());
    return com::kOk;
}
