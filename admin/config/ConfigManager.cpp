/*
 * Keeps the configuration in memory between the registry, the device library and the window.
 * initSystem() fills the members, the setters change them and mark them unsaved, and save() writes
 * the system record, the board settings and the channel maps back. Boards are the first m_count
 * entries of a fixed table, and their position is the library's board number. Since a re-order or
 * a removal shifts those numbers, both follow one sequence: write pending edits, change the
 * library, reload, find the reference master again by serial number, renumber the channels and
 * save.
 */
#include "admin/config/ConfigManager.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/DynamicLibrary.h"
#include "platform/base/Format.h"
#include "platform/base/VersionInfo.h"
#include "platform/registry/Key.h"
#include "platform/ui/Administrator.h"

namespace admin::config {

namespace ui = platform::ui;
using platform::base::formatText;

namespace {

constexpr const char* kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
constexpr const char* kInstallRootValue = "QLPCPATH";
constexpr const char* kInstallRootVariable = "QLPCPATH";
constexpr const char* kDefaultInstallRoot = "/opt/qlpc";
constexpr const char* kSdkValue = "SDK";
constexpr const char* kHelpFolder = "/docs/";
constexpr const char* kLoaderFile = "/bin/qlpcload";
// The PCI-scan driver service, then the Plug and Play one.
constexpr const char* kDriverFile = "/bin/qlpc";
constexpr const char* kPnpDriverFile = "/bin/qlpc_wdm";
constexpr const char* kProviderName = "QLTSP32.tsp";

constexpr const char* kUnknown = "Unknown";
constexpr const char* kNotInstalled = "Not Installed";
constexpr const char* kNone = "None";
constexpr const char* kNoValue = "-";

constexpr const char* kInvalidDevices =
    "One or more KWX devices in the registry are marked as invalid. These devices have probably been removed "
    "from the system. Invalid devices are marked with an exclamation. Highlight the invalid device and press Del "
    "to remove it from the registry.";
constexpr const char* kInvalidDevicesCaption = "General Message ";
constexpr const char* kNotSaved = "The configuration was not saved completely:";
constexpr const char* kReorder = "Changing this value will re-order the devices in the system. Continue?";
constexpr const char* kReorderCaption = "Device Re-order";
constexpr const char* kDelete = "Delete this device from the configuration?";
constexpr const char* kDeleteCaption = "Device Deletion";

constexpr uint32_t kPbxLucent7400 = 1;
constexpr uint32_t kPbxNortel = 2;
constexpr uint32_t kPbxRolm = 4;
constexpr uint32_t kPbxOptiset = 5;
constexpr uint32_t kPbxLucent8400 = 6;
constexpr uint32_t kPbxMitel = 7;
constexpr uint32_t kPbxNec = 8;
constexpr uint32_t kRolm8000 = 1;
constexpr uint32_t kRolm9751 = 2;

constexpr uint32_t kNibble = 0xF;
constexpr uint32_t kNibbleShift = 4;
constexpr uint32_t kTerminationOn = 1;

const char* const kStringTables[] = {"040904B0", "040904E4"};

// Gives -1 for a text that is not in the list; chooseReference() turns that into item 0.
int itemOf(const std::vector<std::string>& items, const std::string& text)
{
    const auto found = std::find(items.begin(), items.end(), text);
    return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

// The sentinel for an unread version gives a dash, so a version that really is 0 still shows as 0.
std::string decimalOrNone(int32_t value)
{
    return value == DeviceEntry::kUnknownVersion ? std::string(kNoValue) : std::to_string(value);
}

// At least two digits: 10 gives 0A, 300 gives 12C.
std::string hexOrNone(int32_t value)
{
    return value == DeviceEntry::kUnknownVersion ? std::string(kNoValue)
                                                 : formatText("%02X", static_cast<uint32_t>(value));
}

// A whole decimal number, as the reference list's items are.
std::optional<int32_t> number(const std::string& text)
{
    // Needs its own test: strtol would stop on the terminator at once and give 0, and the empty
    // text would pass for board 0.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number within the device table. "None" and "3x" stop on a letter
    // and give no value.
    if (*end != '\0' || value < 0 || value >= static_cast<long>(kMaxDevices))
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace

const char* timingName(uint32_t value)
{
    switch (value) {
    case timing::kSlave: return "Slave";
    case timing::kMaster: return "Master";
    case timing::kArmed: return "Armed";
    }
    return kUnknown;
}

const std::vector<std::string>& busSpeedItems()
{
    // The position is the value stored as the bus speed, so item 2 is 8.192 MHz. A new order would
    // change the meaning of stored configurations.
    static const std::vector<std::string> items{"2.048 MHz", "4.096 MHz", "8.192 MHz"};
    return items;
}

const std::vector<std::string>& busTypeItems()
{
    static const std::vector<std::string> items{"SCBus", "H100"};
    return items;
}

const std::vector<std::string>& deviceColumns()
{
    // Eleven columns, in the order in which rowTexts() pushes its cells; a change to one needs the
    // same change to the other.
    static const std::vector<std::string> columns{"ID  ",     "Serial Number", "Type",    "Channels",
                                                  "Timing",   "Bus Term",      "BootMod", "BaseSys",
                                                  "LCA",      "CPLD",          "NIM"};
    return columns;
}

SwitchText switchText(uint32_t pbxType, uint32_t rolmModel)
{
    switch (pbxType) {
    case kPbxLucent7400: return {"Lucent 7400", ""};
    case kPbxNortel: return {"Nortel M-1", ""};
    case kPbxRolm:
        // Models other than the two known ones, 0 included, show as 9006. The model is looked at
        // for this type alone.
        return {"Rolm", rolmModel == kRolm8000 ? "8000" : rolmModel == kRolm9751 ? "9751" : "9006"};
    case kPbxOptiset: return {"Hicom Optiset", ""};
    case kPbxLucent8400: return {"Lucent 8400", ""};
    case kPbxMitel: return {"Mitel SX", ""};
    case kPbxNec: return {"NEC", ""};
    }
    return {kUnknown, ""};
}

std::optional<std::string> readFileVersion(const std::string& path)
{
    auto info = platform::base::VersionInfo::readFile(path);
    if (!info.ok())
        return std::nullopt;
    // The tables are tried in order and the first that has the value wins. No version data and no
    // FileVersion entry both end as nullopt.
    for (const char* table : kStringTables)
        if (auto value = info->query(std::string("\\StringFileInfo\\") + table + "\\FileVersion"))
            return value;
    return std::nullopt;
}

Environment Environment::system()
{
    // The fileVersion function stays empty here and is filled in by the ConfigManager constructor,
    // so a caller that brings its own keeps it.
    Environment environment;
    environment.providerLibrary = [] { return platform::base::DynamicLibrary::resolve(kProviderName); };
    environment.isAdministrator = [] { return ui::isAdministrator(); };
    return environment;
}

ConfigManager::ConfigManager(KwxDevice& device, ui::Services services, Environment environment)
    : m_device(device), m_services(services), m_environment(std::move(environment))
{
    if (!m_environment.fileVersion)
        m_environment.fileVersion = readFileVersion;
    // Asked once and kept. An environment without the function counts as not being an
    // administrator.
    m_administrator = m_environment.isAdministrator && m_environment.isAdministrator();
}

uint32_t ConfigManager::clampedPorts(uint32_t ports)
{
    // The map holds sixteen ports whatever a board reports.
    return std::min(ports, kMaxPorts);
}

// --- loading -------------------------------------------------------------------------------------

int ConfigManager::initSystem()
{
    m_invalidDevice = false;
    m_loaded = false;
    m_devices.fill(DeviceEntry{});
    // The count goes with the table: nothing may walk the emptied entries afterwards.
    m_count = 0;

    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kConfigurationKey,
                                             platform::registry::Access::Read);
    // Without the key the table stays empty and m_loaded false, while system settings, version
    // texts and the unsaved mark stay as they were before the call.
    if (!key.ok())
        return 0;

    // The registry comes first, then the environment variable, then the default. An empty text
    // counts as missing in both, so the root is not empty after this point.
    auto root = key->readString(kInstallRootValue);
    if (root.ok() && !root->empty()) {
        m_installRoot = *root;
    } else if (const char* variable = std::getenv(kInstallRootVariable); variable && *variable) {
        m_installRoot = variable;
    } else {
        m_installRoot = kDefaultInstallRoot;
    }
    m_helpFile = m_installRoot + kHelpFolder + kHelpFileName;

    KWX_SystemConfig record{};
    (void)m_device.KWX_ConfigGetSystem(&record);
    // A stored type that is not H100 becomes SCBus, and a speed outside the list, such as 3,
    // becomes 0. The combos can then show both values.
    m_busType = record.busType == kBusTypeH100 ? kBusTypeH100 : kBusTypeScbus;
    m_busSpeed = record.busSpeed < busSpeedItems().size() ? record.busSpeed : 0;
    // The check boxes show any value but 0 as checked; the two load options are kept as read.
    m_autoMaster = record.autoMasterAssign;
    m_abort = record.abortLoadOnError;
    m_pcm = record.pcmTranslation != 0 ? 1 : 0;
    // Must be set before the boards are read, because initBoard() copies the name and the model
    // into each entry.
    m_switch = switchText(record.pbxType, record.rolmModel);

    VersionTexts texts;
    auto sdk = key->readString(kSdkValue);
    texts.sdk = sdk.ok() ? *sdk : kUnknown;
    const std::string provider = m_environment.providerLibrary ? m_environment.providerLibrary() : std::string();
    // "Not Installed" covers both cases: no provider library was found, or it has no version text.
    const auto tsp = provider.empty() ? std::nullopt : m_environment.fileVersion(provider);
    texts.tsp = tsp ? *tsp : kNotInstalled;
    const auto loader = m_environment.fileVersion(m_installRoot + kLoaderFile);
    texts.loader = loader ? *loader : kUnknown;
    auto driver = m_environment.fileVersion(m_installRoot + kDriverFile);
    if (!driver)
        driver = m_environment.fileVersion(m_installRoot + kPnpDriverFile);
    texts.driver = driver ? *driver : kUnknown;

    // Kept as read, even if it names a board that cannot serve. referenceMaster() checks it each
    // time it is used, since the timing it depends on is loaded below and can change later.
    m_referenceMaster = record.referenceMaster;

    // Bounded by the size of the table, so that every index below m_count has an entry.
    m_count = std::min(m_device.KWX_ConfigGetNumDevices(), kMaxDevices);
    // initBoard() gives 1 for an absent board and 2 for a present one. One absent board is enough
    // for the notice, which is shown once after the whole table is filled.
    for (uint32_t index = 0; index < m_count; ++index)
        if (initBoard(index) == 1)
            m_invalidDevice = true;
    // Follows the loop, as the list depends on the timing of every board.
    rebuildReferenceList();
    m_loaded = true;

    if (m_invalidDevice)
        (void)m_services.messages.show(m_owner, kInvalidDevices, kInvalidDevicesCaption, ui::Icon::None,
                                       ui::Buttons::Ok);

    // What is in memory now equals what was read, and earlier edits are gone; undo() is built on
    // this.
    m_unsaved = false;
    // Gives "Rolm 9751", and a trailing blank for a switch without a model.
    texts.switchText = m_switch.name + " " + m_switch.model;
    m_versions = texts;
    return static_cast<int>(m_count);
}

int ConfigManager::initBoard(uint32_t index)
{
    DeviceEntry& entry = m_devices[index];
    // A call that fails leaves its record as set here: not present, no ports, Slave, off.
    KWX_DevStatus status{};
    KWX_DevConfig config{};
    (void)m_device.KWX_ConfigGetDevStatus(index, &status);
    (void)m_device.KWX_ConfigGetDevCfg(index, &config);
    entry.serial = status.serialNumber;
    entry.ports = clampedPorts(status.numberOfPorts);
    entry.present = status.present != 0;
    entry.timing = config.timing;
    entry.termination = config.busTermination;

    KWX_DevVersion version{};
    if (m_device.KWX_ConfigGetDevVersion(index, &version) == KWX_SUCCESS) {
        entry.cpld = static_cast<int32_t>(version.items[0]);
        // The NIM byte is put together from the low four bits of two items. With 0x3 in item 1 and
        // 0xA in item 2 it is 0xA3.
        const uint32_t nimLow = version.items[1] & kNibble;
        const uint32_t nimHigh = version.items[2] & kNibble;
        entry.bootMod = static_cast<int32_t>(version.items[3]);
        entry.lca = static_cast<int32_t>(version.items[4]);
        entry.baseSys = static_cast<int32_t>(version.items[5]);
        entry.kind = version.boardKind;
        entry.nim = static_cast<uint8_t>(nimHigh << kNibbleShift | nimLow);
    } else {
        // These values make rowTexts() show dashes. The unknown kind is not KWMR and therefore
        // shows as KWX.
        entry.cpld = entry.lca = entry.bootMod = entry.baseSys = DeviceEntry::kUnknownVersion;
        entry.kind = DeviceEntry::kUnknownKind;
        entry.nim = DeviceEntry::kUnknownNim;
    }
    entry.pbxName = m_switch.name;
    entry.pbxModel = m_switch.model;

    // A port whose channel cannot be read keeps this 0, as do the entries beyond the board's
    // ports.
    entry.map.fill(0);
    for (uint32_t port = 0; port < entry.ports; ++port) {
        uint32_t channel = 0;
        if (m_device.KWX_ConfigGetChannelMap(index, port, &channel) == KWX_SUCCESS)
            entry.map[port] = channel;
    }
    return entry.present ? 2 : 1;
}

std::vector<std::string> ConfigManager::rowTexts(int index) const
{
    const DeviceEntry& entry = device(index);
    std::vector<std::string> cells;
    cells.push_back(std::to_string(index));
    cells.push_back(m_device.KWX_SerialNumberToString(entry.serial));
    cells.push_back(entry.kind == KWX_KIND_KWMR ? "KWMR" : "KWX");
    // The test for 0 also guards the index: ports is unsigned, and 0 - 1 would wrap far past the
    // map. A board with 8 ports on channels 17 to 24 gives "17-24". The text shows the first and
    // last entry and not whether those between are in sequence.
    cells.push_back(entry.ports == 0 ? std::string(kNoValue)
                                     : formatText("%u-%u", entry.map[0], entry.map[entry.ports - 1]));
    cells.push_back(timingName(entry.timing));
    // Any stored value other than kTerminationOn shows as Disabled.
    cells.push_back(entry.termination == kTerminationOn ? "Enabled" : "Disabled");
    cells.push_back(decimalOrNone(entry.bootMod));
    cells.push_back(decimalOrNone(entry.baseSys));
    cells.push_back(hexOrNone(entry.lca));
    cells.push_back(hexOrNone(entry.cpld));
    cells.push_back(entry.nim == DeviceEntry::kUnknownNim ? std::string(kNoValue)
                                                          : formatText("%02X", static_cast<uint32_t>(entry.nim)));
    return cells;
}

// --- system settings -----------------------------------------------------------------------------

bool ConfigManager::offersReference(int32_t index) const
{
    // The value -1 for no reference ends here, before the cast to an unsigned index.
    if (index < 0 || static_cast<uint32_t>(index) >= m_count)
        return false;
    const uint32_t role = m_devices[static_cast<size_t>(index)].timing;
    // The reference is a backup, so boards that already hold the Master or Armed role are not
    // offered.
    return role != timing::kMaster && role != timing::kArmed;
}

int32_t ConfigManager::referenceMaster() const
{
    // The stored choice is masked and not erased. If board 1 is the reference and becomes Master,
    // this gives -1; back as Slave it counts again, unless a new choice or a reload has replaced
    // it meanwhile.
    return offersReference(m_referenceMaster) ? m_referenceMaster : -1;
}

void ConfigManager::chooseBusType(int item)
{
    m_busType = item == 1 ? kBusTypeH100 : kBusTypeScbus;
    m_unsaved = true;
}

void ConfigManager::chooseBusSpeed(int item)
{
    // An index of -1 for no selection, or one past the list, falls back to the first speed.
    m_busSpeed = item >= 0 && static_cast<size_t>(item) < busSpeedItems().size() ? static_cast<uint32_t>(item) : 0;
    m_unsaved = true;
}

void ConfigManager::setPcmTranslation(bool on)
{
    m_pcm = on ? 1 : 0;
    m_unsaved = true;
}

void ConfigManager::setAbortLoadOnError(bool on)
{
    m_abort = on ? 1 : 0;
    m_unsaved = true;
}

void ConfigManager::setAutoMasterSelect(bool on)
{
    m_autoMaster = on ? 1 : 0;
    m_unsaved = true;
}

void ConfigManager::chooseReference(int item)
{
    // Item 0 is "None", and an item outside the list is treated the same way.
    if (item <= 0 || static_cast<size_t>(item) >= m_referenceItems.size())
        m_referenceMaster = -1;
    else
        m_referenceMaster = number(m_referenceItems[static_cast<size_t>(item)]).value_or(-1);
    // The selection is looked up from the stored number. For -1 no item "-1" exists, so itemOf()
    // gives -1 and the maximum makes it 0, the "None" item.
    m_referenceSelection = std::max(itemOf(m_referenceItems, std::to_string(m_referenceMaster)), 0);
    m_unsaved = true;
}

void ConfigManager::rebuildReferenceList()
{
    m_referenceItems.assign(1, kNone);
    m_referenceSelection = 0;
    // Taken through referenceMaster(), so a reference whose board has become Master or Armed
    // leaves "None" selected.
    const int32_t current = referenceMaster();
    for (uint32_t index = 0; index < m_count; ++index) {
        if (!offersReference(static_cast<int32_t>(index)))
            continue;
        m_referenceItems.push_back(std::to_string(index));
        // The item number differs from the board number as soon as a board is left out. With
        // boards 0 and 1 as Master and Armed the list is None, 2, 3, and reference 3 is item 2.
        if (static_cast<int32_t>(index) == current)
            m_referenceSelection = static_cast<int>(m_referenceItems.size()) - 1;
    }
}

// --- saving --------------------------------------------------------------------------------------

bool ConfigManager::save()
{
    std::vector<Failure> failures;
    // The stored record is read first because save() sets only some of its fields. Others, such as
    // the switch type and the Rolm model, go back as they were read.
    KWX_SystemConfig record{};
    (void)m_device.KWX_ConfigGetSystem(&record);
    record.busType = m_busType;
    record.busSpeed = m_busSpeed;
    record.pcmTranslation = m_pcm;
    // Writes the reference in effect, so a board that is now Master or Armed is stored as -1.
    record.referenceMaster = referenceMaster();
    record.abortLoadOnError = m_abort;
    record.autoMasterAssign = m_autoMaster;
    // A failure is noted and the writing goes on, so one bad call does not hold back the rest and
    // the user gets all failures in one message. A save that returns false may thus have stored
    // part of the settings.
    if (const uint32_t code = m_device.KWX_ConfigSetSystem(&record); code != KWX_SUCCESS)
        failures.push_back({"KWX_ConfigSetSystem", code});

    for (uint32_t index = 0; index < m_count; ++index) {
        const DeviceEntry& entry = m_devices[index];
        const KWX_DevConfig config{entry.timing, entry.termination};
        if (const uint32_t code = m_device.KWX_ConfigSetDevCfg(index, &config); code != KWX_SUCCESS)
            failures.push_back({formatText("KWX_ConfigSetDevCfg (board %u)", index), code});
        for (uint32_t port = 0; port < entry.ports; ++port)
            if (const uint32_t code = m_device.KWX_ConfigSetChannelMap(index, port, entry.map[port]);
                code != KWX_SUCCESS)
                failures.push_back({formatText("KWX_ConfigSetChannelMap (board %u, port %u)", index, port), code});
    }
    if (!failures.empty()) {
        // The store is not what the window shows: the edits stay unsaved, and no restart would
        // bring them to the boards.
        showFailures(failures);
        m_unsaved = true;
        return false;
    }
    m_unsaved = false;
    // Stays set until clearRestartNotice(), which the window calls from its service poll.
    m_restartNotice = true;
    return true;
}

void ConfigManager::showFailures(const std::vector<Failure>& failures)
{
    std::string text = kNotSaved;
    for (const Failure& failure : failures)
        text += "\n" + admin::resultText(failure.call, failure.code);
    (void)m_services.messages.show(m_owner, text, kTitle, ui::Icon::Error, ui::Buttons::Ok);
}

void ConfigManager::undo()
{
    (void)initSystem();
}

bool ConfigManager::closeQuery(const std::function<int()>& ask)
{
    // With nothing to save the question is not asked at all.
    if (!m_unsaved)
        return true;
    switch (ask()) {
    case ui::Answer::Yes:
        // A save that failed has said so; the window stays so the edits are not lost unseen.
        return save();
    case ui::Answer::No: return true;
    default: return false; // Cancel, and the dialog closed without an answer
    }
}

// --- devices -------------------------------------------------------------------------------------

DeviceDialogState ConfigManager::deviceDialog(int index) const
{
    const DeviceEntry& entry = device(index);
    DeviceDialogState state;
    state.caption = "Device Configuration - " + m_device.KWX_SerialNumberToString(entry.serial);
    for (uint32_t i = 0; i < m_count; ++i)
        state.indexItems.push_back(std::to_string(i));
    state.index = index;
    // With a single board there is no other number to choose.
    state.indexEnabled = m_count > 1;
    state.timing = entry.timing;
    state.terminate = entry.termination == kTerminationOn;
    return state;
}

bool ConfigManager::confirmReorder()
{
    return m_services.messages.show(m_owner, kReorder, kReorderCaption, ui::Icon::Question, ui::Buttons::YesNo)
           == ui::Answer::Yes;
}

uint32_t ConfigManager::referenceSerial() const
{
    const int32_t reference = referenceMaster();
    // The serial number is what identifies a board across a reload, as its index may have gone to
    // another one.
    return reference < 0 ? DeviceEntry::kNoSerial : m_devices[static_cast<size_t>(reference)].serial;
}

void ConfigManager::restoreReference(uint32_t serial)
{
    m_referenceMaster = -1;
    // Without a serial, or if no board has it any more, the reference stays at -1. The loop runs
    // to the end, so if two entries shared a serial the higher index would win.
    for (uint32_t index = 0; index < m_count && serial != DeviceEntry::kNoSerial; ++index)
        if (m_devices[index].serial == serial)
            m_referenceMaster = static_cast<int32_t>(index);
    rebuildReferenceList();
}

void ConfigManager::applyDeviceDialog(int index, int newIndex, uint32_t newTiming, bool terminate)
{
    // The index must be that of a loaded board; at() checks against the table and not against
    // m_count. The reference points into the table, so after the reload below it shows whichever
    // board has this index then.
    DeviceEntry& entry = m_devices.at(static_cast<size_t>(index));
    if (newTiming != entry.timing) {
        entry.timing = newTiming;
        m_unsaved = true;
    }
    const uint32_t termination = terminate ? kTerminationOn : 0;
    if (termination != entry.termination) {
        entry.termination = termination;
        m_unsaved = true;
    }
    // One board at a time may hold each of the two roles. If board 0 is Master and board 2 is made
    // Master, board 0 becomes Slave, while an Armed board 1 keeps its role. The unsaved mark is
    // set even if nothing changed, so confirming the dialog for such a board always writes.
    if (entry.timing == timing::kMaster || entry.timing == timing::kArmed) {
        for (uint32_t other = 0; other < m_count; ++other)
            if (other != static_cast<uint32_t>(index) && m_devices[other].timing == entry.timing)
                m_devices[other].timing = timing::kSlave;
        m_unsaved = true;
    }

    // Writes everything pending, including system settings changed earlier in the main window. It
    // has to happen before the re-order, whose reload would drop them.
    if (m_unsaved)
        (void)save();
    if (newIndex == index || newIndex < 0 || static_cast<uint32_t>(newIndex) >= m_count)
        return;
    // The library renumbers the boards but not the reference master: it follows its board.
    const uint32_t reference = referenceSerial();
    // Copied now, because the reload refills the entry.
    const uint32_t serial = entry.serial;
    // A failure is shown but does not end the sequence: the reload fetches the order the library
    // really holds, and the rest works on that.
    if (const uint32_t code = m_device.KWX_ConfigSetDevId(serial, static_cast<uint32_t>(newIndex));
        code != KWX_SUCCESS)
        showFailures({{"KWX_ConfigSetDevId (" + m_device.KWX_SerialNumberToString(serial) + ")", code}});
    (void)initSystem();
    // Between the reload, which reads the old number back, and the save, which would store that
    // number for the wrong board.
    restoreReference(reference);
    defaultMapping();
    (void)save();
}

void ConfigManager::removeDevice(int index)
{
    // Only an absent board can be removed. This also turns away the -1 that comes from an empty
    // selection.
    if (index < 0 || static_cast<uint32_t>(index) >= m_count || m_devices[static_cast<size_t>(index)].present)
        return;
    if (m_services.messages.show(m_owner, kDelete, kDeleteCaption, ui::Icon::Question, ui::Buttons::YesNo)
        != ui::Answer::Yes)
        return;
    // Pending edits are written with the removal, as with a re-order, before the reload below
    // would discard them.
    if (m_unsaved)
        (void)save();
    // Both serials are read while the indexes are still valid; after the removal and the reload
    // the same index can mean another board.
    const uint32_t serial = m_devices[static_cast<size_t>(index)].serial;
    const uint32_t reference = referenceSerial();
    if (const uint32_t code = m_device.KWX_ConfigRemoveDevice(serial); code != KWX_SUCCESS)
        showFailures({{"KWX_ConfigRemoveDevice (" + m_device.KWX_SerialNumberToString(serial) + ")", code}});
    m_invalidDevice = false;
    (void)initSystem();
    // If the removed board was itself the reference, there is none afterwards.
    restoreReference(reference == serial ? DeviceEntry::kNoSerial : reference);
    defaultMapping();
    (void)save();
}

void ConfigManager::defaultMapping()
{
    // Channels start at 1 and run through the boards in index order. With 16 and 8 ports, board 0
    // gets 1 to 16 and board 1 gets 17 to 24; a board without ports uses up none. Maps that were
    // loaded before are overwritten, and the caller has to save the result.
    uint32_t next = 1;
    for (uint32_t index = 0; index < m_count; ++index) {
        DeviceEntry& entry = m_devices[index];
        for (uint32_t port = 0; port < kMaxPorts; ++port)
            entry.map[port] = port < entry.ports ? next++ : 0;
    }
}

} // namespace admin::config
