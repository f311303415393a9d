// The process's table of object names. Entries hold weak references: a name belongs to its
// object only while something holds that object.

#include <string>
#include <unordered_map>

#include "platform/base/SyncDetail.h"

namespace platform::base {

namespace detail {

struct NamedAccess {
    static void setName(WaitableObject& object, std::string_view name) { object.m_name = name; }
};

namespace {

struct NameTable {
    std::mutex lock;
    std::unordered_map<std::string, std::weak_ptr<WaitableObject>> objects;
};

NameTable& nameTable()
{
    // Never destroyed: objects held by other static objects may go after it otherwise.
    static NameTable* table = new NameTable;
    return *table;
}

} // namespace

Result<std::shared_ptr<WaitableObject>> createNamed(std::string_view name, ObjectKind kind,
                                                    const ObjectFactory& make, bool& existed)
{
    NameTable& table = nameTable();
    std::lock_guard guard(table.lock);
    auto& entry = table.objects[std::string(name)];
    if (auto live = entry.lock()) {
        if (live->kind() != kind)
            return fail(ErrorCode::InvalidHandle);
        existed = true;
        return live;
    }
    auto made = make();
    if (!made) {
        table.objects.erase(std::string(name));
        return made;
    }
    NamedAccess::setName(**made, name);
    entry = *made;
    existed = false;
    return made;
}

Result<std::shared_ptr<WaitableObject>> openNamed(std::string_view name, ObjectKind kind)
{
    if (name.empty())
        return fail(ErrorCode::InvalidParameter);
    NameTable& table = nameTable();
    std::lock_guard guard(table.lock);
    auto it = table.objects.find(std::string(name));
    if (it == table.objects.end())
        return fail(ErrorCode::FileNotFound);
    auto live = it->second.lock();
    if (!live)
        return fail(ErrorCode::FileNotFound);
    if (live->kind() != kind)
        return fail(ErrorCode::InvalidHandle);
    return live;
}

void forgetName(const std::string& name)
{
    NameTable& table = nameTable();
    std::lock_guard guard(table.lock);
    auto it = table.objects.find(name);
    if (it != table.objects.end() && it->second.expired())
        table.objects.erase(it);
}

} // namespace detail

} // namespace platform::base
