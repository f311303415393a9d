#pragma once

// A program's per-user settings: texts by section and name under HKEY_CURRENT_USER, the key
// "Software\Program Settings\<application>\<section>" (a backslash in a section is a subkey),
// every value REG_SZ. A missing value, key or store gives the caller's default, and so does a
// value of another type. The per-user store is platform/registry's, under QLPC_USERROOT: only
// the user's own.

#include <string>

#include "platform/base/Export.h"

namespace platform::ui {

class QLPC_EXPORT UserSettings {
public:
    explicit UserSettings(std::string application);

    const std::string& application() const { return m_application; }
    // The section's key under HKEY_CURRENT_USER.
    std::string keyPath(const std::string& section) const;

    std::string read(const std::string& section, const std::string& name, const std::string& fallback) const;
    // Stores the text, making the key when needed; false when the store could not take it.
    bool write(const std::string& section, const std::string& name, const std::string& value) const;

private:
    std::string m_application;
};

} // namespace platform::ui
