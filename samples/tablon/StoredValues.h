#pragma once

// The program's remembered values in the user's own settings (platform/ui's UserSettings: HKCU
// "Software\Program Settings\Tablon\<section>", every value a text), and the call log's file.

#include <string>

#include "platform/ui/UserSettings.h"
#include "samples/tablon/Values.h"

namespace tablon {

class StoredValues : public RememberedValues {
public:
    explicit StoredValues(std::string application) : m_settings(std::move(application)) {}

    std::string read(const std::string& section, const std::string& name,
                     const std::string& fallback) const override
    {
        return m_settings.read(section, name, fallback);
    }
    void write(const std::string& section, const std::string& name, const std::string& value) override
    {
        (void)m_settings.write(section, name, value);
    }
    const platform::ui::UserSettings& settings() const { return m_settings; }

private:
    platform::ui::UserSettings m_settings;
};

// The call log's file: "tablon.log" in the user's own folder of the program
// ($QLPC_USERROOT/Tablon/), since the install root's bin/ is not the user's to write.
std::string defaultLogFile();

} // namespace tablon
