#pragma once

// The test server's one class and its interface, shared by the server library and the tests.

#include <string_view>

#include "platform/ui/com/Object.h"

namespace platform::ui::com::tests {

inline constexpr const char* kCounterProgId = "Qlpc.TestCounter";
inline constexpr const char* kCounterClsid = "{3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C310}";

class Counter : public Object {
public:
    static constexpr std::string_view kIid = "{3F9D2B70-1C4E-4A55-8B0D-6E2F71A9C311}";
    virtual int increment() = 0;

protected:
    ~Counter() = default;
};

} // namespace platform::ui::com::tests
