#pragma once

// Loading a library by the name the system gives it. "X.dll" or "X.tsp" (any case of the
// extension), or a bare "X" without extension as LoadLibrary takes it, is the library libX.so of
// the library folder, or the one file there whose name is that without regard to case (a name
// that starts with "lib" itself, "LIBPVXMT.DLL", also finds libpvxmt.so): QLPC_LIB_DIR when set, otherwise the folder that holds libplatform_base.so itself
// (the install root's lib/, or the build tree's). A name that is not found there, and any other
// name, is handed to the dynamic loader as it is, so a path loads that file.

#include <string>
#include <string_view>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::base {

class QLPC_EXPORT DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads a library; ModNotFound when it (or one of its own dependencies) cannot be loaded,
    // with the loader's text in lastLoadError(). Loading a library twice shares it; each
    // DynamicLibrary releases its own reference.
    static Result<DynamicLibrary> load(std::string_view name);

    // The loader's text of the calling thread's last failed load or lookup.
    static std::string lastLoadError();

    // The file a system name resolves to (see above); empty for a name that goes to the loader
    // as it is.
    static std::string resolve(std::string_view name);

    // The library folder as described above.
    static std::string libraryFolder();

    // The address of an exported symbol; ProcNotFound when the library has none by that name.
    Result<void*> symbol(const std::string& name) const;

    template<typename Function>
    Result<Function*> function(const std::string& name) const
    {
        auto address = symbol(name);
        if (!address.ok())
            return fail(address.error());
        return reinterpret_cast<Function*>(address.value());
    }

    void unload();
    bool isLoaded() const { return m_handle != nullptr; }
    void* handle() const { return m_handle; }
    const std::string& path() const { return m_path; }

private:
    void* m_handle = nullptr;
    std::string m_path;
};

} // namespace platform::base
