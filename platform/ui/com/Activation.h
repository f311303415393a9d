#pragma once

// Finding a class in the machine's class store and making an object of it in this process.
//
// A class is named by its ProgID ("Tastel.Keypad") or its class identifier. The store's texts
// are outside input: only an identifier in its one form and an absolute path of a regular file
// (or of no file at all, which the loader then reports) are used.
//
// Server libraries stay loaded until the process ends: a library that made widgets cannot be
// unloaded safely, so DllCanUnloadNow is answered but never acted on.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/base/Export.h"
#include "platform/ui/com/Object.h"

namespace platform::ui::com {

// A failure with its code and a text for the user.
struct Failed {
    HResult code = kFail;
    std::string text;
};

template<typename T>
class [[nodiscard]] ComResult {
public:
    ComResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    ComResult(Failed failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    HResult code() const { return ok() ? kOk : std::get<1>(m_state).code; }
    std::string text() const { return ok() ? std::string() : std::get<1>(m_state).text; }

private:
    std::variant<T, Failed> m_state;
};

// The texts the lookup reads, by key path below the class store and value name ("" the key's
// default value); none when the key or the value is missing or not text. The registry is the
// store of every program; tests and the fuzz target give their own.
class QLPC_EXPORT ClassStore {
public:
    virtual ~ClassStore();
    virtual std::optional<std::string> text(const std::string& keyPath, const std::string& valueName) const = 0;
};

QLPC_EXPORT const ClassStore& registryClassStore();

struct ServerEntry {
    std::string clsid;          // upper case
    std::string libraryPath;    // absolute
    std::string threadingModel; // as registered, may be empty
};

// The registered server of a class. kClassNotRegistered ("class not registered") when the name
// is neither an identifier nor a ProgID of the store, or its entries are not usable.
QLPC_EXPORT ComResult<ServerEntry> findServer(std::string_view progIdOrClsid,
                                              const ClassStore& store = registryClassStore());

// A new object of the class, asked for `iid`: the interface with one reference, which the caller
// releases through it. Failures: class not registered; kDllNotFound with the loader's text for
// a library that will not load; kErrorInDll "not an in-process server" for one without
// DllGetClassObject; the server's own code when it has no such class or cannot make the
// object; kNoInterface when the object has no such interface.
QLPC_EXPORT ComResult<void*> createInstance(std::string_view progIdOrClsid, std::string_view iid,
                                            const ClassStore& store = registryClassStore());

template<typename Interface>
ComResult<Interface*> createInstance(std::string_view progIdOrClsid, const ClassStore& store = registryClassStore())
{
    auto made = createInstance(progIdOrClsid, Interface::kIid, store);
    if (!made)
        return Failed{made.code(), made.text()};
    return static_cast<Interface*>(made.value());
}

} // namespace platform::ui::com
