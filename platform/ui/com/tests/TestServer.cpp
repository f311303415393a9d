// A small in-process server for the component tests: one class, "Qlpc.TestCounter".

#include "platform/ui/com/tests/TestServer.h"

#include "platform/ui/com/Guid.h"
#include "platform/ui/com/Registration.h"

namespace com = platform::ui::com;
using com::tests::Counter;

namespace {

// Counter objects are tied to this count through m_alive, the factory moves it with its references
// and locks, and DllCanUnloadNow answers from it.
com::ServerCount g_count;

class CounterObject final : public Counter {
public:
    uint32_t addRef() override { return ++m_references; }
    uint32_t release() override
    {
        // The new count is kept in a local because the member is gone once delete this has run,
        // and the return still needs the value.
        const uint32_t left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    void* queryInterface(std::string_view iid) override
    {
        if (com::sameGuid(iid, Counter::kIid) || com::sameGuid(iid, com::Object::kIid)) {
            addRef();
            // The cast fixes which base the void pointer stands for; the caller gets a reference
            // of its own and must release it.
            return static_cast<Counter*>(this);
        }
        return nullptr;
    }
    int increment() override { return ++m_value; }

private:
    com::ServerReference m_alive{g_count};
    // Starts at 1: the object that create() returns already carries the caller's reference, so one
    // release() deletes it.
    uint32_t m_references = 1;
    int m_value = 0;
};

class Factory final : public com::ClassFactory {
public:
    // The factory is a static object and is never deleted, so it keeps no count of its own. Its
    // references go into g_count, and the fixed results 2 and 1 only tell the caller that the
    // object still exists.
    uint32_t addRef() override
    {
        g_count.up();
        return 2;
    }
    uint32_t release() override
    {
        g_count.down();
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
    com::Object* create() override { return new CounterObject; }
    void lockServer(bool lock) override { lock ? g_count.up() : g_count.down(); }
};

Factory g_factory;

com::ServerRegistration registration()
{
    com::ServerRegistration server;
    // The address of a function in this library serves to find the library's path.
    server.libraryPath = com::libraryPathOf(reinterpret_cast<const void*>(&registration));
    com::ClassRegistration counter;
    counter.clsid = com::tests::kCounterClsid;
    counter.name = "TestCounter";
    counter.progId = com::tests::kCounterProgId;
    counter.threadingModel = "Both";
    server.classes.push_back(counter);
    return server;
}

} // namespace

extern "C" __attribute__((visibility("default"))) com::HResult DllGetClassObject(const char* clsid,
                                                                               com::ClassFactory** out)
{
    if (!out)
        return com::kPointer;
    *out = nullptr;
    if (!clsid || !com::sameGuid(clsid, com::tests::kCounterClsid))
        return com::kClassNotAvailable;
    // This reference belongs to the caller, whose release() takes it out of g_count again.
    g_factory.addRef();
    *out = &g_factory;
    return com::kOk;
}

extern "C" __attribute__((visibility("default"))) com::HResult DllCanUnloadNow()
{
    return g_count.canUnloadNow();
}

extern "C" __attribute__((visibility("default"))) com::HResult DllRegisterServer()
{
    return com::registerServer(registration());
}

extern "C" __attribute__((visibility("default"))) com::HResult DllUnregisterServer()
{
    return com::unregisterServer(registration());
}
