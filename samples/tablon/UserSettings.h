#pragma once

// The per-user settings store of the program: under HKEY_CURRENT_USER, the key "Software\Program
// Settings\<application>\<section>" (a backslash in a section is a subkey), every value a text.
// A value of another type reads as missing.

#include <string>

#include "samples/tablon/Values.h"

namespace tablon {

class UserSettings : public RememberedValues {
public:
    explicit UserSettings(std::string application);

    std::string read(const std::string& section, const std::string& name,
                     const std::string& fallback) const override;
    void write(const std::string& section, const std::string& name, const std::string& value) override;

    // The key of a section.
    std::string keyPath(const std::string& section) const;

private:
    std::string m_application;
};

// The call log's file: "tablon.log" in the user's own folder of the program
// ($QLPC_USERROOT/Tablon/), since the install root's bin/ is not the user's to write.
std::string defaultLogFile();

} // namespace tablon
