#pragma once

// Objects of in-process servers: reference-counted, asked for their interfaces by identifier.
// The server libraries and their hosts are built by one compiler, so interfaces are C++ classes
// with virtual functions; no exception crosses them. A library that serves classes exports
//
//   extern "C" HResult DllGetClassObject(const char* clsid, platform::ui::com::ClassFactory** out);
//   extern "C" HResult DllCanUnloadNow();      // kOk when no object and no lock is alive, else kFalse
//   extern "C" HResult DllRegisterServer();    // kOk or the registry's error (hresultFromWin32)
//   extern "C" HResult DllUnregisterServer();

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/base/Error.h"

namespace platform::ui::com {

// Result codes of the component model: 0 and 1 succeed, a negative value is a failure.
using HResult = int32_t;

inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);
inline constexpr HResult kPointer = static_cast<HResult>(0x80004003);
inline constexpr HResult kFail = static_cast<HResult>(0x80004005);
inline constexpr HResult kClassNotAvailable = static_cast<HResult>(0x80040111);
inline constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);
inline constexpr HResult kDllNotFound = static_cast<HResult>(0x800401F8);
inline constexpr HResult kErrorInDll = static_cast<HResult>(0x800401F9);

inline constexpr bool succeeded(HResult code) { return code >= 0; }

// A system error as a result code (its facility 7), 0 staying 0.
inline constexpr HResult hresultFromWin32(uint32_t code)
{
    return code == 0 ? kOk : static_cast<HResult>((code & 0xFFFFu) | 0x80070000u);
}
inline constexpr HResult hresultFromWin32(base::ErrorCode code) { return hresultFromWin32(static_cast<uint32_t>(code)); }

// The root of every interface. queryInterface gives the interface with an added reference, or
// null when the object has none by that identifier.
class Object {
public:
    static constexpr std::string_view kIid = "{5A0C3E10-7D41-4C2B-9E61-0F3A8B21C001}";

    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    virtual void* queryInterface(std::string_view iid) = 0;

protected:
    ~Object() = default;
};

// A server's maker of one class's objects.
class ClassFactory : public Object {
public:
    static constexpr std::string_view kIid = "{5A0C3E10-7D41-4C2B-9E61-0F3A8B21C002}";

    // A new object holding one reference, or null.
    virtual Object* create() = 0;
    // Keeps the server from unloading while locked.
    virtual void lockServer(bool lock) = 0;

protected:
    ~ClassFactory() = default;
};

// A server library's count of its live objects, factory references and locks: what
// DllCanUnloadNow answers from. One per library (each library has its own copy of this inline
// code and its own instance).
class ServerCount {
public:
    void up() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void down() { m_count.fetch_sub(1, std::memory_order_acq_rel); }
    long value() const { return m_count.load(std::memory_order_acquire); }
    HResult canUnloadNow() const { return value() == 0 ? kOk : kFalse; }

private:
    std::atomic<long> m_count{0};
};

// Takes one count for as long as it lives.
class ServerReference {
public:
    explicit ServerReference(ServerCount& count) : m_count(count) { m_count.up(); }
    ~ServerReference() { m_count.down(); }
    ServerReference(const ServerReference&) = delete;
    ServerReference& operator=(const ServerReference&) = delete;

private:
    ServerCount& m_count;
};

// The exports' types, for a host that looks them up.
using GetClassObjectFunction = HResult(const char* clsid, ClassFactory** out);
using CanUnloadNowFunction = HResult();
using RegisterServerFunction = HResult();

} // namespace platform::ui::com
