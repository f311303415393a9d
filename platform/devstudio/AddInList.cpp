#include "platform/devstudio/AddInList.h"

#include "platform/registry/Key.h"
#include "platform/ui/com/Registration.h"

namespace platform::devstudio {

using platform::base::ErrorCode;
using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

bool flag(const Key& key, const char* name)
{
    auto value = key.readDword(name);
    return value && *value != 0;
}

base::Result<Key> entryKey(const std::string& progId)
{
    if (!ui::com::isProgId(progId))
        return base::fail(ErrorCode::InvalidParameter);
    return Key::create(Hive::CurrentUser, std::string(kAddInsKey) + "\\" + progId, Access::All);
}

} // namespace

std::vector<AddInEntry> listAddIns()
{
    std::vector<AddInEntry> entries;
    auto list = Key::open(Hive::CurrentUser, kAddInsKey, Access::Read);
    if (!list)
        return entries;
    auto names = list->subKeyNames();
    if (!names)
        return entries;
    for (const std::string& name : *names) {
        if (!ui::com::isProgId(name))
            continue;
        auto key = list->openSubKey(name, Access::Read);
        if (!key)
            continue;
        entries.push_back({name, flag(*key, "Enabled"), flag(*key, "Connected")});
    }
    return entries;
}

base::Status enableAddIn(const std::string& progId, bool enabled)
{
    auto key = entryKey(progId);
    if (!key)
        return base::fail(key.error());
    if (!key->valueInfo("Connected"))
        if (auto done = key->setDword("Connected", 0); !done)
            return done;
    return key->setDword("Enabled", enabled ? 1 : 0);
}

base::Status markConnected(const std::string& progId)
{
    auto key = entryKey(progId);
    if (!key)
        return base::fail(key.error());
    return key->setDword("Connected", 1);
}

} // namespace platform::devstudio
