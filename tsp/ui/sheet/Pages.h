#pragma once

// The Station and About pages, the Station Number dialog and the copy-ports dialog, as
// Qt-free logic over their controls.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tapi/Tuispi.h"
#include "platform/ui/Services.h"
#include "platform/ui/Sheet.h"

namespace tsp::ui {

class Shell;

// The Station page (dialog 132): station number, no-ring-back time-out (milliseconds, as the
// record holds it), message-waiting set and clear codes.
class CPBXPage : public platform::ui::PageLogic {
public:
    CPBXPage(platform::ui::MessageService& messages, uint32_t integration);

    void onInitDialog() override;
    bool onKillActive() override;
    bool onApply() override;
    void onReset() override;
    void onCommand(int id, platform::ui::Notify what) override;

    // The most a record holds.
    static constexpr int kStationLimit = 9;
    static constexpr int kCodeLimit = 15;
    static constexpr uint32_t kTimeoutMax = 4294967290u;

private:
    bool exchange(bool save);
    void resetDefaults();

    platform::ui::MessageService& m_messages;
    uint32_t m_integration;
    std::string m_station;
    std::string m_setCode;
    std::string m_clearCode;
    uint32_t m_timeout = 0;
    bool m_filling = false;
};

// The About page (dialog 100).
class CAbout : public platform::ui::PageLogic {
public:
    void onInitDialog() override;
    // "KWX Configuration" and the library's own file version.
    static std::string productLine();
};

// The Station Number dialog (159): a destination's station number and call appearances.
class CStationNumberDlg : public platform::ui::PageLogic {
public:
    // Before each showing: the record (not owned) takes its station number on every call
    // appearance.
    void load(std::vector<uint8_t>* record, uint32_t port);
    bool okToAll() const { return m_okToAll; }

    void onInitDialog() override;
    void onCommand(int id, platform::ui::Notify what) override;

    static constexpr int kSkipped = 0;

private:
    void take();

    std::vector<uint8_t>* m_record = nullptr;
    uint32_t m_port = 0;
    std::u16string m_station;
    size_t m_appearances = 0;
    bool m_okToAll = false;
};

// The copy-ports dialog (158).
class CCopyPortsDlg : public platform::ui::PageLogic {
public:
    CCopyPortsDlg(Shell& shell, TUISPIDLLCALLBACK callback, uintptr_t owner, uint32_t providerId, uint32_t ports);

    void onInitDialog() override;
    void onCommand(int id, platform::ui::Notify what) override;

    std::string lineKey(uint32_t port) const;

private:
    void editPort();
    void copy();

    Shell& m_shell;
    [[maybe_unused]] TUISPIDLLCALLBACK m_callback; // kept, as the provider configuration gave them
    [[maybe_unused]] uintptr_t m_owner;
    uint32_t m_providerId;
    uint32_t m_ports;
};

} // namespace tsp::ui
