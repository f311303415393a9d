/*
 * Writes and removes a server's keys in the class store, and finds the path of a loaded library.
 * Both directions check the description first, because the later steps dereference canonical
 * identifiers without testing them again. Writing keeps the first failure and then runs the
 * removal over the same description, so removal has to cope with a half-written registration; it
 * does so by counting an absent key as removed. Registry errors leave as result codes.
 */
#include "platform/ui/com/Registration.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "platform/registry/Key.h"
#include "platform/ui/com/Guid.h"

namespace platform::ui::com {

using platform::base::ErrorCode;
using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

constexpr size_t kMaxProgIdLength = 39;

// An error numbered 5, for example, comes out as 0x80070005.
HResult fromStatus(const base::Status& status)
{
    return status ? kOk : hresultFromWin32(status.error());
}

// Creates `path` below the class store and sets its default value (when `text` is given).
HResult writeKey(const Key& classes, const std::string& path, const std::optional<std::string>& text)
{
    auto key = classes.createSubKey(path, Access::All);
    if (!key)
        return hresultFromWin32(key.error());
    if (text)
        return fromStatus(key->setString("", *text));
    return kOk;
}

// Used on a key that writeKey has already made, to put a named value beside its default one.
HResult writeValue(const Key& classes, const std::string& path, const std::string& name, const std::string& text)
{
    auto key = classes.createSubKey(path, Access::All);
    if (!key)
        return hresultFromWin32(key.error());
    return fromStatus(key->setString(name, text));
}

// 1033 gives "409". A 32-bit number needs at most eight hexadecimal digits, so the buffer has room
// for the terminator.
std::string localeText(unsigned locale)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", locale);
    return text;
}

bool valid(const ServerRegistration& server)
{
    for (const ClassRegistration& c : server.classes) {
        if (!canonicalGuid(c.clsid) || !isProgId(c.progId))
            return false;
        // Only a control's type library is checked, since writeAll writes the TypeLib key for
        // controls alone.
        if (c.control && !c.typeLib.empty() && !canonicalGuid(c.typeLib))
            return false;
    }
    if (server.typeLib && !canonicalGuid(server.typeLib->libid))
        return false;
    return !server.libraryPath.empty() && server.libraryPath.front() == '/';
}

HResult writeAll(const Key& classes, const ServerRegistration& server)
{
    HResult hr = kOk;
    // The first failure wins: once hr is negative, later results no longer change it. The write is
    // the argument of the call, so it has run before step decides whether to keep its result.
    auto step = [&hr](HResult next) {
        if (succeeded(hr))
            hr = next;
    };
    for (const ClassRegistration& c : server.classes) {
        // valid() has accepted this text, so the optional holds a value. The key is named by the
        // canonical form, whatever case the caller wrote the identifier in.
        const std::string clsid = *canonicalGuid(c.clsid);
        const std::string classKey = "CLSID\\" + clsid;
        step(writeKey(classes, c.progId, c.name));
        step(writeKey(classes, c.progId + "\\CLSID", clsid));
        step(writeKey(classes, classKey, c.name));
        step(writeKey(classes, classKey + "\\InprocServer32", server.libraryPath));
        if (!c.threadingModel.empty())
            step(writeValue(classes, classKey + "\\InprocServer32", "ThreadingModel", c.threadingModel));
        step(writeKey(classes, classKey + "\\ProgID", c.progId));
        if (!c.versionIndependentProgId.empty())
            step(writeKey(classes, classKey + "\\VersionIndependentProgID", c.versionIndependentProgId));
        if (c.control) {
            step(writeKey(classes, classKey + "\\Control", std::nullopt));
            if (!c.typeLib.empty())
                step(writeKey(classes, classKey + "\\TypeLib", *canonicalGuid(c.typeLib)));
            if (!c.version.empty())
                step(writeKey(classes, classKey + "\\Version", c.version));
        }
    }
    if (server.typeLib) {
        const TypeLibRegistration& t = *server.typeLib;
        const std::string versionKey = "TypeLib\\" + *canonicalGuid(t.libid) + "\\" + t.version;
        step(writeKey(classes, versionKey, t.helpText));
        step(writeKey(classes, versionKey + "\\" + localeText(t.locale), server.libraryPath));
    }
    return hr;
}

base::Status removeTree(const Key& parent, const std::string& path)
{
    auto removed = parent.deleteTree(path);
    if (!removed && removed.error() != ErrorCode::FileNotFound)
        return removed;
    return {};
}

} // namespace

bool isProgId(std::string_view text)
{
    if (text.empty() || text.size() > kMaxProgIdLength)
        return false;
    // Plain ASCII ranges, so the locale has no say. A backslash is refused with everything else
    // outside the set, which keeps a ProgID to a single key name and not a path.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(text.front()))
        return false;
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.')
            return false;
    return true;
}

HResult registerServer(const ServerRegistration& server)
{
    if (!valid(server))
        return kInvalidArgument;
    // Opening the store for writing is where a user who may not write it is refused, before
    // anything is written.
    auto classes = Key::create(Hive::LocalMachine, kClassesKey, Access::All);
    if (!classes)
        return hresultFromWin32(classes.error());
    const HResult hr = writeAll(*classes, server);
    // The clean-up's own result is dropped, so the caller learns why the registration failed.
    if (!succeeded(hr))
        (void)unregisterServer(server);
    return hr;
}

HResult unregisterServer(const ServerRegistration& server)
{
    if (!valid(server))
        return kInvalidArgument;
    // Opened, not created: without a store there is nothing to remove, and the call succeeds
    // without making one.
    auto classes = Key::open(Hive::LocalMachine, kClassesKey, Access::All);
    if (!classes)
        return classes.error() == ErrorCode::FileNotFound ? kOk : hresultFromWin32(classes.error());
    for (const ClassRegistration& c : server.classes) {
        if (auto done = removeTree(*classes, c.progId); !done)
            return hresultFromWin32(done.error());
        if (auto done = removeTree(*classes, "CLSID\\" + *canonicalGuid(c.clsid)); !done)
            return hresultFromWin32(done.error());
    }
    if (server.typeLib) {
        const std::string libKey = "TypeLib\\" + *canonicalGuid(server.typeLib->libid);
        if (auto done = removeTree(*classes, libKey + "\\" + server.typeLib->version); !done)
            return hresultFromWin32(done.error());
        // The library's key goes with its last version.
        if (auto lib = classes->openSubKey(libKey, Access::Read)) {
            // With versions "1.0" and "2.0" registered, removing "1.0" leaves one subkey and the
            // library's key stays; removing "2.0" then takes it too. If the query fails, the key
            // is left and the call still succeeds.
            auto info = lib->queryInfo();
            if (info && info->subKeys == 0 && info->values == 0)
                if (auto done = removeTree(*classes, libKey); !done)
                    return hresultFromWin32(done.error());
        }
    }
    return kOk;
}

std::string libraryPathOf(const void* address)
{
    // dladdr returns 0 when no loaded object holds the address. The empty string returned then is
    // refused by valid() if it is used as a library path.
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    std::error_code error;
    // The loader may report a relative name, which is resolved against the current directory at
    // the time of this call. Normalising is purely textual: "/opt/a/../b.so" becomes "/opt/b.so"
    // without following links.
    std::filesystem::path path = std::filesystem::absolute(info.dli_fname, error);
    if (error)
        return {};
    return path.lexically_normal().string();
}

} // namespace platform::ui::com
