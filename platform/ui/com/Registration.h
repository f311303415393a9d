#pragma once

// What an in-process server writes into the machine's class store, HKEY_LOCAL_MACHINE
// "SOFTWARE\Classes" (written by administrators, read by every user), and removes again:
//
//   <ProgID>                          = the class name
//   <ProgID>\CLSID                    = the class identifier
//   CLSID\<CLSID>                     = the class name
//   CLSID\<CLSID>\InprocServer32      = the library's absolute path; "ThreadingModel"
//   CLSID\<CLSID>\ProgID              = the ProgID
//   CLSID\<CLSID>\VersionIndependentProgID (when there is one)
//   CLSID\<CLSID>\Control, \TypeLib, \Version (for a control)
//   TypeLib\<LIBID>\<version>         = the help text
//   TypeLib\<LIBID>\<version>\<locale> = the library's path (locale in hexadecimal, "409")
//
// A registration that cannot write (a user who is not an administrator) fails at its first key,
// so nothing is written; one that fails part-way removes what it wrote.

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/ui/com/Object.h"

namespace platform::ui::com {

// The class store's key under HKEY_LOCAL_MACHINE.
inline constexpr const char* kClassesKey = "SOFTWARE\\Classes";

struct ClassRegistration {
    std::string clsid;
    std::string name;
    std::string progId;
    std::string versionIndependentProgId; // empty: none
    std::string threadingModel;           // "Apartment", "Both"
    bool control = false;
    std::string typeLib;                  // the LIBID written under a control's "TypeLib"
    std::string version;                  // a control's "Version", "1.0"
};

struct TypeLibRegistration {
    std::string libid;
    std::string version; // "1.0"
    std::string helpText;
    unsigned locale = 0;
};

struct ServerRegistration {
    std::string libraryPath;
    std::vector<ClassRegistration> classes;
    std::optional<TypeLibRegistration> typeLib;
};

// kOk, kInvalidArgument for an identifier that is not one or a ProgID that is not a plain
// name, or the registry's error as a result code.
QLPC_EXPORT HResult registerServer(const ServerRegistration& server);
// Removes every key registerServer writes; keys that are not there are no error.
QLPC_EXPORT HResult unregisterServer(const ServerRegistration& server);

// The absolute path of the library that holds `address` (a function or object of its own).
QLPC_EXPORT std::string libraryPathOf(const void* address);

// A ProgID that can name a key of the class store: 1 to 39 characters, a letter first, then
// letters, digits and dots (the component model's own rule for ProgIDs).
QLPC_EXPORT bool isProgId(std::string_view text);

inline constexpr HResult kInvalidArgument = static_cast<HResult>(0x80070057);

} // namespace platform::ui::com
