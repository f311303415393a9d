#include "samples/tablon/UserSettings.h"

#include <cstdlib>

#include "platform/registry/Key.h"

namespace tablon {

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;

UserSettings::UserSettings(std::string application)
    : m_application(std::move(application))
{
}

std::string UserSettings::keyPath(const std::string& section) const
{
    return "Software\\Program Settings\\" + m_application + "\\" + section;
}

std::string UserSettings::read(const std::string& section, const std::string& name,
                               const std::string& fallback) const
{
    auto key = Key::open(Hive::CurrentUser, keyPath(section), Access::Read);
    if (!key.ok())
        return fallback;
    auto info = key.value().valueInfo(name);
    if (!info.ok() || info.value().type != platform::registry::ValueType::Sz)
        return fallback;
    auto text = key.value().readString(name);
    return text.ok() ? text.value() : fallback;
}

void UserSettings::write(const std::string& section, const std::string& name, const std::string& value)
{
    auto key = Key::create(Hive::CurrentUser, keyPath(section), Access::All);
    if (key.ok())
        (void)key.value().setString(name, value);
}

std::string defaultLogFile()
{
    std::string root;
    if (const char* user = std::getenv("QLPC_USERROOT"); user && *user) {
        root = user;
    } else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        root = std::string(config) + "/qlpc";
    } else {
        const char* home = std::getenv("HOME");
        root = std::string(home && *home ? home : "/tmp") + "/.config/qlpc";
    }
    return root + "/Tablon/tablon.log";
}

} // namespace tablon
