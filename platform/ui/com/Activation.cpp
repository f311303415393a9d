/*
 * Turns a class name into a live object in stages, each of which can end in a Failed with its own
 * code. findServer resolves the name through the store to an identifier and a library path,
 * classObjectEntry loads that library or finds it already loaded, and createInstance asks its
 * entry point for a factory, the factory for an object and the object for the interface. The map
 * of loaded libraries is shared by the whole process and guarded by its lock.
 */
#include "platform/ui/com/Activation.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "platform/base/DynamicLibrary.h"
#include "platform/registry/Key.h"
#include "platform/ui/com/Guid.h"
#include "platform/ui/com/Registration.h"

namespace platform::ui::com {

using platform::base::DynamicLibrary;
using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

class RegistryClassStore : public ClassStore {
public:
    std::optional<std::string> text(const std::string& keyPath, const std::string& valueName) const override
    {
        auto key = Key::open(Hive::LocalMachine, std::string(kClassesKey) + "\\" + keyPath, Access::Read);
        if (!key)
            return std::nullopt;
        auto value = key->readString(valueName);
        if (!value)
            return std::nullopt;
        return std::move(value.value());
    }
};

Failed notRegistered(std::string_view name)
{
    return Failed{kClassNotRegistered, std::string(name) + ": class not registered"};
}

// A path the loader may be handed: absolute, without a NUL, and a regular file when it exists
// (a missing file is left to the loader, whose text says so).
bool usablePath(const std::string& path)
{
    // A NUL is refused because c_str() would end there, and stat would then check a different path
    // from the one stored.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

// Libraries once loaded stay loaded for the life of the process.
struct LoadedLibraries {
    std::mutex lock;
    std::map<std::string, DynamicLibrary> byPath;
};

LoadedLibraries& loaded()
{
    // Allocated once and never deleted, so no destructor at process exit unloads a library whose
    // code may still be in use.
    static auto* libraries = new LoadedLibraries;
    return *libraries;
}

ComResult<GetClassObjectFunction*> classObjectEntry(const std::string& path)
{
    LoadedLibraries& libraries = loaded();
    // Held across lookup, load and insertion, so two threads asking for one path cannot both load
    // it. A failed load is not recorded, and the next request tries again.
    std::lock_guard guard(libraries.lock);
    auto found = libraries.byPath.find(path);
    if (found == libraries.byPath.end()) {
        auto library = DynamicLibrary::load(path);
        if (!library)
            return Failed{kDllNotFound, DynamicLibrary::lastLoadError()};
        found = libraries.byPath.emplace(path, std::move(library.value())).first;
    }
    auto entry = found->second.function<GetClassObjectFunction>("DllGetClassObject");
    if (!entry)
        return Failed{kErrorInDll, path + ": not an in-process server"};
    return entry.value();
}

} // namespace

ClassStore::~ClassStore() = default;

const ClassStore& registryClassStore()
{
    static const RegistryClassStore store;
    return store;
}

ComResult<ServerEntry> findServer(std::string_view name, const ClassStore& store)
{
    // An identifier is used directly. Otherwise "Tastel.Keypad" is looked up at
    // "Tastel.Keypad\CLSID", and the text found there must itself be an identifier before it
    // becomes part of the server key.
    std::optional<std::string> clsid = canonicalGuid(name);
    if (!clsid) {
        if (!isProgId(name))
            return notRegistered(name);
        auto text = store.text(std::string(name) + "\\CLSID", "");
        if (!text)
            return notRegistered(name);
        clsid = canonicalGuid(*text);
        if (!clsid)
            return notRegistered(name);
    }
    const std::string serverKey = "CLSID\\" + *clsid + "\\InprocServer32";
    auto path = store.text(serverKey, "");
    if (!path || !usablePath(*path))
        return notRegistered(name);
    ServerEntry entry;
    entry.clsid = *clsid;
    entry.libraryPath = std::move(*path);
    entry.threadingModel = store.text(serverKey, "ThreadingModel").value_or("");
    return entry;
}

ComResult<void*> createInstance(std::string_view name, std::string_view iid, const ClassStore& store)
{
    auto server = findServer(name, store);
    if (!server)
        return Failed{server.code(), server.text()};
    auto entry = classObjectEntry(server->libraryPath);
    if (!entry)
        return Failed{entry.code(), entry.text()};
    ClassFactory* factory = nullptr;
    const HResult got = entry.value()(server->clsid.c_str(), &factory);
    // A success code with no factory is still a failure, reported as kClassNotAvailable; a failing
    // code is passed on unchanged.
    if (!succeeded(got) || !factory)
        return Failed{succeeded(got) ? kClassNotAvailable : got,
                      std::string(name) + ": the server has no such class"};
    Object* object = factory->create();
    factory->release();
    if (!object)
        return Failed{kFail, std::string(name) + ": the server could not make the object"};
    // The interface is requested before the creating reference is released, so the object stays
    // alive between the two calls. On success the reference from queryInterface is the one left to
    // the caller.
    void* wanted = object->queryInterface(iid);
    object->release();
    if (!wanted)
        return Failed{kNoInterface, std::string(name) + ": no such interface"};
    return wanted;
}

} // namespace platform::ui::com
