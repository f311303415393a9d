#pragma once

// The native routines the menu program calls, bound by name at their first call: a routine that
// is never called is never looked up, and a library that none of its routines needed is never
// loaded. The routines keep their declared (decorated) names; the libraries export the plain
// ones ("_ql_dial@8" is "ql_dial").

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/base/DynamicLibrary.h"

namespace tablon {

struct Routine {
    std::string_view decorated;
    std::string_view library;   // as declared: "qlpcapi.dll", "qlinqldetect.dll"
    int argumentBytes;          // 4 bytes an argument
    bool called;                // false for the declared routines no wrapper calls
};

// The 52 routines of the native API, then the detection routine.
extern const std::array<Routine, 53> kRoutines;

// "_ql_dial@8" → "ql_dial".
std::string exportName(std::string_view decorated);

class NativeBinding {
public:
    // Called once with the text of a failure to bind; the program shows it and ends.
    using FailureHandler = std::function<void(const std::string& message)>;

    explicit NativeBinding(FailureHandler onFailure);

    // The routine's address, bound at its first call; null after the failure was reported.
    void* entry(std::string_view decorated);

    template<typename Function>
    Function* get(std::string_view decorated)
    {
        return reinterpret_cast<Function*>(entry(decorated));
    }

    bool isBound(std::string_view decorated) const;
    size_t boundCount() const { return m_entries.size(); }

private:
    FailureHandler m_onFailure;
    std::map<std::string, platform::base::DynamicLibrary, std::less<>> m_libraries;
    std::map<std::string, void*, std::less<>> m_entries;
};

} // namespace tablon
