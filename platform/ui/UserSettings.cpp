/*
 * Each call builds the section's key path, opens or creates that key and works on it, so no key is
 * kept between calls and the application name is the one thing stored here. Reads turn failures
 * into the caller's fallback, while writes report them as false.
 */
#include "platform/ui/UserSettings.h"

#include "platform/registry/Key.h"

namespace platform::ui {

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::ValueType;

UserSettings::UserSettings(std::string application)
    : m_application(std::move(application))
{
}

std::string UserSettings::keyPath(const std::string& section) const
{
    // Application "Demo" and section "Main\Recent" give "Software\Program
    // Settings\Demo\Main\Recent".
    return "Software\\Program Settings\\" + m_application + "\\" + section;
}

std::string UserSettings::read(const std::string& section, const std::string& name,
                               const std::string& fallback) const
{
    auto key = Key::open(Hive::CurrentUser, keyPath(section), Access::Read);
    if (!key.ok())
        return fallback;
    auto info = key.value().valueInfo(name);
    if (!info.ok() || info.value().type != ValueType::Sz)
        return fallback;
    auto text = key.value().readString(name);
    // An empty text that was read successfully is returned as it is, not replaced by the fallback.
    return text.ok() ? text.value() : fallback;
}

bool UserSettings::write(const std::string& section, const std::string& name, const std::string& value) const
{
    auto key = Key::create(Hive::CurrentUser, keyPath(section), Access::All);
    return key.ok() && key.value().setString(name, value).ok();
}

} // namespace platform::ui
