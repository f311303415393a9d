#pragma once

// What the configuration manager knows and does, without a widget: the system values shown in
// "System Setup and Status", the device table loaded from KWXNTIF with the text of each row,
// the version texts, the reference-master list, saving everything back, undo, the close
// question, and the device dialog's rules: timing exclusivity, re-ordering, removal of a board
// no longer in the machine, and the default channel mapping. The window (AllForm) binds this to
// its controls and redraws from it after every command.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/common/KwxDevice.h"
#include "platform/ui/Services.h"

namespace admin::config {

inline constexpr uint32_t kMaxDevices = KWX_MAX_BOARDS;
inline constexpr uint32_t kMaxPorts = KWX_MAX_PORTS;

// A device's voice-bus timing role.
namespace timing {
inline constexpr uint32_t kSlave = 0;
inline constexpr uint32_t kMaster = 1;
inline constexpr uint32_t kArmed = 2;
} // namespace timing

// "Slave", "Master", "Armed"; "Unknown" for any other value.
const char* timingName(uint32_t timing);

// The bus speeds' items, in index order ("2.048 MHz" ...), and the bus types' ("SCBus", "H100").
const std::vector<std::string>& busSpeedItems();
const std::vector<std::string>& busTypeItems();

inline constexpr uint32_t kBusTypeScbus = 1;
inline constexpr uint32_t kBusTypeH100 = 2;

// The switch as the "Switch:" label names it: the PBX's name and, for Rolm only, its model.
struct SwitchText {
    std::string name;
    std::string model;
};
SwitchText switchText(uint32_t pbxType, uint32_t rolmModel);

// One device of the table, as loaded from the library. The version numbers are -1 and the NIM
// 255 when the board did not answer.
struct DeviceEntry {
    static constexpr uint32_t kNoSerial = 0xFFFFFFFFu;
    static constexpr uint32_t kUnknownKind = 0xFFFFFFFFu;
    static constexpr int32_t kUnknownVersion = -1;
    static constexpr uint8_t kUnknownNim = 255;

    uint32_t serial = kNoSerial;
    uint32_t ports = 0;
    uint32_t timing = timing::kSlave;
    uint32_t termination = 0;
    bool present = false;
    uint32_t kind = kUnknownKind;
    int32_t bootMod = kUnknownVersion;
    int32_t lca = kUnknownVersion;
    int32_t cpld = kUnknownVersion;
    int32_t baseSys = kUnknownVersion;
    uint8_t nim = kUnknownNim;
    std::string pbxName;
    std::string pbxModel;
    std::array<uint32_t, kMaxPorts> map{}; // channel per port, 0 at and beyond `ports`
};

// The device list's columns, in order.
const std::vector<std::string>& deviceColumns();

// A file's "FileVersion": of the string table 040904B0, else of 040904E4; none when the file
// has no version block or neither table holds it.
std::optional<std::string> readFileVersion(const std::string& path);

// Where the configuration manager looks outside the library: file versions, the provider
// library, whether the user is an administrator. Tests give their own.
struct Environment {
    std::function<std::optional<std::string>(const std::string& path)> fileVersion = readFileVersion;
    // The service provider's library file in the library folder; empty when there is none.
    std::function<std::string()> providerLibrary;
    std::function<bool()> isAdministrator;

    static Environment system();
};

// The version group's texts, as last shown.
struct VersionTexts {
    std::string switchText = "Unknown";
    std::string sdk = "Unknown";
    std::string driver = "Unknown";
    std::string loader = "Unknown";
    std::string tsp = "Unknown";
};

// What the device dialog shows for one device.
struct DeviceDialogState {
    std::string caption;
    std::vector<std::string> indexItems;
    int index = 0;
    bool indexEnabled = false;
    uint32_t timing = timing::kSlave;
    bool terminate = false;
};

class ConfigManager {
public:
    static constexpr const char* kTitle = "KWX/KWMR Configuration";
    static constexpr const char* kHelpFileName = "KWXCONFIGHELPFILE.hlp";
    static constexpr const char* kRestartNotice =
        "Configuration has changed. Service must be restarted for changes to take effect.";

    ConfigManager(KwxDevice& device, platform::ui::Services services, Environment environment = Environment::system());

    // The owner of the boxes this shows (the main window).
    void setOwner(platform::ui::Owner owner) { m_owner = owner; }

    // --- loading ---------------------------------------------------------------------------------
    // Reloads everything from the configuration store and the library; the device count (0 when
    // the configuration key cannot be opened: the table is then empty and the texts stay).
    int initSystem();

    bool administrator() const { return m_administrator; }
    bool loaded() const { return m_loaded; }
    int deviceCount() const { return static_cast<int>(m_count); }
    const DeviceEntry& device(int index) const { return m_devices.at(static_cast<size_t>(index)); }
    // The texts of one row, in the order of deviceColumns().
    std::vector<std::string> rowTexts(int index) const;
    const VersionTexts& versions() const { return m_versions; }
    const std::string& installRoot() const { return m_installRoot; }
    const std::string& helpFile() const { return m_helpFile; }

    // --- system settings -------------------------------------------------------------------------
    uint32_t busType() const { return m_busType; }
    int busTypeItem() const { return m_busType == kBusTypeH100 ? 1 : 0; }
    uint32_t busSpeed() const { return m_busSpeed; }
    bool pcmTranslation() const { return m_pcm != 0; }
    bool abortLoadOnError() const { return m_abort != 0; }
    bool autoMasterSelect() const { return m_autoMaster != 0; }
    // The reference master in effect: the stored one when the list would offer it, else -1.
    int32_t referenceMaster() const;
    // Whether the reference-master list offers this device (below the count, neither Master
    // nor Armed).
    bool offersReference(int32_t index) const;

    void chooseBusType(int item);
    void chooseBusSpeed(int item);
    void setPcmTranslation(bool on);
    void setAbortLoadOnError(bool on);
    void setAutoMasterSelect(bool on);
    // The reference list's item: 0 is none, any other its text as a number (none when not one).
    void chooseReference(int item);

    // Rebuilds the reference list (on every drop-down and at the end of a load).
    void rebuildReferenceList();
    const std::vector<std::string>& referenceItems() const { return m_referenceItems; }
    int referenceSelection() const { return m_referenceSelection; }

    bool unsaved() const { return m_unsaved; }
    bool restartNotice() const { return m_restartNotice; }
    // The restart notice cleared (the board-load service has been started since).
    void clearRestartNotice() { m_restartNotice = false; }

    // Writes the system record, every device's settings and every channel; true when every
    // call succeeded (the flag is then cleared and the restart notice shown), otherwise the
    // failed calls are shown in one error box and the flag stays set.
    bool save();
    // Discards every unsaved edit (a reload).
    void undo();
    // The window's close question; `ask` runs the unsaved-changes dialog (6 Yes, 7 No, any other
    // answer Cancel). True when the window may close.
    bool closeQuery(const std::function<int()>& ask);

    // --- devices ---------------------------------------------------------------------------------
    DeviceDialogState deviceDialog(int index) const;
    // The index of the device dialog moved: the "Device Re-order" question; true to keep it.
    bool confirmReorder();
    // The dialog's OK: its timing, termination and index taken, then saved, re-ordered and
    // renumbered as needed.
    void applyDeviceDialog(int index, int newIndex, uint32_t newTiming, bool terminate);
    // The Delete key on a row: a device no longer in the machine is removed from the
    // configuration after the "Device Deletion" question; a present one is left alone.
    void removeDevice(int index);
    // Numbers every port of every device from 1 in device order.
    void defaultMapping();

private:
    struct Failure {
        std::string call;
        uint32_t code;
    };
    int initBoard(uint32_t index);
    void showFailures(const std::vector<Failure>& failures);
    uint32_t referenceSerial() const;
    void restoreReference(uint32_t serial);
    static uint32_t clampedPorts(uint32_t ports);

    KwxDevice& m_device;
    platform::ui::Services m_services;
    Environment m_environment;
    platform::ui::Owner m_owner = nullptr;

    bool m_administrator = false;
    bool m_loaded = false;
    bool m_invalidDevice = false;
    bool m_unsaved = false;
    bool m_restartNotice = false;

    std::string m_installRoot;
    std::string m_helpFile = kHelpFileName;
    VersionTexts m_versions;
    SwitchText m_switch;

    uint32_t m_busType = kBusTypeScbus;
    uint32_t m_busSpeed = 0;
    uint32_t m_pcm = 0;
    uint32_t m_abort = 0;
    uint32_t m_autoMaster = 0;
    int32_t m_referenceMaster = -1;

    std::array<DeviceEntry, kMaxDevices> m_devices{};
    uint32_t m_count = 0;

    std::vector<std::string> m_referenceItems{"None"};
    int m_referenceSelection = 0;
};

} // namespace admin::config
