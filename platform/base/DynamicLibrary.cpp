#include "platform/base/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace platform::base {

namespace {

// A telephony service provider ("X.TSP") is a library like any other.
constexpr std::string_view kLibraryExtensions[] = {".dll", ".tsp"};
constexpr const char* kLibDirVariable = "QLPC_LIB_DIR";

thread_local std::string t_lastLoadError;

void rememberLoaderError()
{
    const char* text = ::dlerror();
    t_lastLoadError = text ? text : "";
}

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        char s = suffix[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (s >= 'A' && s <= 'Z')
            s = static_cast<char>(s - 'A' + 'a');
        if (c != s)
            return false;
    }
    return true;
}

// The module name of a system library name ("QLTSP32" of "QLTSP32.dll" or "QLTSP32"), empty
// when the name is a path or has another extension.
std::string_view moduleName(std::string_view name)
{
    if (name.empty() || name.find('/') != std::string_view::npos)
        return {};
    for (std::string_view extension : kLibraryExtensions)
        if (endsWithIgnoreCase(name, extension))
            return name.substr(0, name.size() - extension.size());
    if (name.find('.') == std::string_view::npos)
        return name;
    return {};
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && endsWithIgnoreCase(a, b);
}

} // namespace

DynamicLibrary::~DynamicLibrary()
{
    unload();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::move(other.m_path))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        unload();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

std::string DynamicLibrary::libraryFolder()
{
    if (const char* overridden = std::getenv(kLibDirVariable); overridden && *overridden)
        return overridden;
    Dl_info info{};
    // Any address inside this library names its file.
    static const char anchor = 0;
    if (::dladdr(&anchor, &info) == 0 || !info.dli_fname)
        return {};
    // The loader names the file by the path it was found under ("bin/../lib/..." through the
    // programs' run path).
    const std::filesystem::path file = std::filesystem::path(info.dli_fname).lexically_normal();
    return file.has_parent_path() ? file.parent_path().string() : std::string(".");
}

std::string DynamicLibrary::resolve(std::string_view name)
{
    const std::string_view module = moduleName(name);
    if (module.empty())
        return {};
    const std::string folder = libraryFolder();
    if (folder.empty())
        return {};
    const std::string file = "lib" + std::string(module) + ".so";
    std::string path = folder + "/" + file;
    if (::access(path.c_str(), F_OK) == 0)
        return path;
    // The system asks for the same library in any letter case ("TAPI32.DLL", "tapi32.dll"):
    // the first file of the folder whose name matches without regard to case answers.
    // A system name that carries the prefix itself ("LIBPVXMT.DLL") is that library's file too
    // ("libpvxmt.so").
    const bool prefixed = module.size() > 3 && equalsIgnoreCase(std::string(module.substr(0, 3)), "lib");
    const std::string own = std::string(module) + ".so";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (equalsIgnoreCase(name, file) || (prefixed && equalsIgnoreCase(name, own)))
            return entry.path().string();
    }
    return {};
}

Result<DynamicLibrary> DynamicLibrary::load(std::string_view name)
{
    if (name.empty()) {
        t_lastLoadError = "empty library name";
        return fail(ErrorCode::ModNotFound);
    }
    std::string path = resolve(name);
    if (path.empty()) {
        const std::string_view module = moduleName(name);
        path = module.empty() ? std::string(name) : "lib" + std::string(module) + ".so";
    }
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        rememberLoaderError();
        return fail(ErrorCode::ModNotFound);
    }
    DynamicLibrary library;
    library.m_handle = handle;
    library.m_path = std::move(path);
    return library;
}

std::string DynamicLibrary::lastLoadError()
{
    return t_lastLoadError;
}

Result<void*> DynamicLibrary::symbol(const std::string& name) const
{
    if (!m_handle) {
        t_lastLoadError = "library not loaded";
        return fail(ErrorCode::InvalidHandle);
    }
    ::dlerror();
    void* address = ::dlsym(m_handle, name.c_str());
    if (!address) {
        // A symbol whose value is null is not a procedure; report it alike.
        rememberLoaderError();
        if (t_lastLoadError.empty())
            t_lastLoadError = "symbol " + name + " has no address";
        return fail(ErrorCode::ProcNotFound);
    }
    return address;
}

void DynamicLibrary::unload()
{
    if (m_handle) {
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
    m_path.clear();
}

} // namespace platform::base
