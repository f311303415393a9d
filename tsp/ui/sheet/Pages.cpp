#include "tsp/ui/sheet/Pages.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "platform/base/Format.h"
#include "platform/base/VersionInfo.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/config/Registry.h"
#include "tsp/ui/sheet/EditSession.h"
#include "tsp/ui/sheet/RecordBytes.h"
#include "tsp/ui/sheet/Shell.h"
#include "tsp/ui/sheet/Templates.h"
#include "tsp/ui/sheet/Texts.h"

namespace tsp::ui {

using namespace provider::devconfig;
using platform::base::formatText;
using platform::ui::Buttons;
using platform::ui::DataExchange;
using platform::ui::Icon;
using platform::ui::Notify;
namespace id = dialog::id;

// --- Station ------------------------------------------------------------------------------------

CPBXPage::CPBXPage(platform::ui::MessageService& messages, uint32_t integration)
    : m_messages(messages), m_integration(integration)
{
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    const provider::CDevConfig& config = library.config();
    m_station = record::utf8(config.Text(kStation, kStationChars));
    m_setCode = record::utf8(config.Text(kMwiSetCode, kCodeChars));
    m_clearCode = record::utf8(config.Text(kMwiClearCode, kCodeChars));
    m_timeout = config.Word(kNoRingBackTimeout);
}

bool CPBXPage::exchange(bool save)
{
    DataExchange dx(controls(), m_messages, kBoxCaption, save);
    dx.text(id::kMwiClear, m_clearCode, kCodeLimit);
    dx.text(id::kMwiSet, m_setCode, kCodeLimit);
    dx.unsignedInteger(id::kTimeout, m_timeout, 0, kTimeoutMax);
    if (save && !dx.failed() && m_timeout % 10 != 0)
        dx.fail(id::kTimeout, formatText(text::kMultipleOf, 10));
    dx.text(id::kStation, m_station, kStationLimit);
    return !dx.failed();
}

void CPBXPage::onInitDialog()
{
    // Filling the edits is no change of the user's.
    m_filling = true;
    exchange(false);
    m_filling = false;
}

bool CPBXPage::onKillActive()
{
    return exchange(true);
}

bool CPBXPage::onApply()
{
    if (!exchange(true))
        return false;
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    // The record is reached through the working configuration each time: another page's
    // packing may have moved it.
    provider::CDevConfig& config = library.config();
    config.SetText(kStation, kStationChars, kStationWriteChars, record::utf16(m_station));
    config.SetText(kMwiSetCode, kCodeChars, kCodeWriteChars, record::utf16(m_setCode));
    config.SetText(kMwiClearCode, kCodeChars, kCodeWriteChars, record::utf16(m_clearCode));
    config.SetWord(kNoRingBackTimeout, m_timeout);
    return true;
}

void CPBXPage::resetDefaults()
{
    std::array<uint8_t, 92> section{};
    provider::CDevConfig::DefaultStationSection(m_integration, section);
    const std::span<const uint8_t> s(section);
    const auto at = [](size_t offset) { return offset - kPbxType; };
    controls().setText(id::kStation, record::utf8(record::text(s, at(kStation), kStationChars)));
    controls().setText(id::kTimeout, std::to_string(record::word(s, at(kNoRingBackTimeout))));
    controls().setText(id::kMwiSet, record::utf8(record::text(s, at(kMwiSetCode), kCodeChars)));
    controls().setText(id::kMwiClear, record::utf8(record::text(s, at(kMwiClearCode), kCodeChars)));
    setModified(true);
}

void CPBXPage::onReset()
{
    resetDefaults();
}

void CPBXPage::onCommand(int control, Notify what)
{
    switch (what) {
    case Notify::FocusIn: {
        const char* help = control == id::kStation    ? text::kStationHelp
                           : control == id::kTimeout  ? text::kTimeoutHelp
                           : control == id::kMwiSet   ? text::kMwiSetHelp
                           : control == id::kMwiClear ? text::kMwiClearHelp
                                                      : nullptr;
        if (help)
            controls().setText(id::kStatus, help);
        break;
    }
    case Notify::Changed:
        if (!m_filling && (control == id::kStation || control == id::kTimeout || control == id::kMwiSet ||
                           control == id::kMwiClear))
            setModified(true);
        break;
    case Notify::Clicked:
        if (control == id::kResetDefaults)
            resetDefaults();
        break;
    default: break;
    }
}

// --- About --------------------------------------------------------------------------------------

std::string CAbout::productLine()
{
    // The version of the file this code is in (the library, or a program it is built into).
    Dl_info info{};
    std::string version;
    if (dladdr(reinterpret_cast<void*>(&CAbout::productLine), &info) && info.dli_fname) {
        auto block = platform::base::VersionInfo::readFile(info.dli_fname);
        if (block.ok())
            version = block->stringValue("FileVersion").value_or(std::string());
    }
    return version.empty() ? std::string(text::kProduct) : std::string(text::kProduct) + " Version " + version;
}

void CAbout::onInitDialog()
{
    controls().setText(id::kAboutProduct, productLine());
}

// --- Station Number -----------------------------------------------------------------------------

void CStationNumberDlg::load(std::vector<uint8_t>* record, uint32_t port)
{
    m_record = record;
    m_port = port;
    m_appearances = 0;
    if (!record)
        return;
    std::span<uint8_t> bytes(*record);
    // At most 9 characters: a full-width station number has no terminator to stop a reader.
    m_station = record::text(bytes, kStation, kStationChars).substr(0, kStationWriteChars);
    for (size_t entry : record::callAppearances(bytes)) {
        record::setText(bytes, entry + kButtonText, kButtonTextChars, kButtonTextWriteChars, m_station);
        ++m_appearances;
    }
}

void CStationNumberDlg::onInitDialog()
{
    controls().setText(id::kPrompt, formatText(text::kStationPrompt, static_cast<int32_t>(m_port)));
    controls().setLimit(id::kStationNumber, static_cast<int>(kStationWriteChars));
    controls().setText(id::kStationNumber, record::utf8(m_station));
    controls().setColumns(id::kAppearances, {{text::kExtension, 150}});
    controls().setItems(id::kAppearances, std::vector<std::string>(m_appearances, record::utf8(m_station)));
}

void CStationNumberDlg::take()
{
    if (!m_record)
        return;
    std::span<uint8_t> bytes(*m_record);
    m_station = record::utf16(controls().text(id::kStationNumber)).substr(0, kStationWriteChars);
    record::setText(bytes, kStation, kStationChars, kStationWriteChars, m_station);
    const std::vector<std::string> items = controls().items(id::kAppearances);
    const std::vector<size_t> entries = record::callAppearances(bytes);
    for (size_t j = 0; j < entries.size() && j < items.size(); ++j)
        record::setText(bytes, entries[j] + kButtonText, kButtonTextChars, kButtonTextWriteChars,
                        record::utf16(items[j]));
}

void CStationNumberDlg::onCommand(int control, Notify what)
{
    if (control == id::kAppearances) {
        if (what == Notify::Clicked) {
            const std::vector<int> selected = controls().selection(id::kAppearances);
            if (!selected.empty())
                controls().editItem(id::kAppearances, selected.front());
        }
        return;
    }
    if (what != Notify::Clicked)
        return;
    switch (control) {
    case id::kOkToAll:
        m_okToAll = true;
        [[fallthrough]];
    case id::kOk:
        take();
        endDialog(1);
        break;
    case id::kSkip: endDialog(kSkipped); break;
    default: break;
    }
}

// --- copy ports ---------------------------------------------------------------------------------

CCopyPortsDlg::CCopyPortsDlg(Shell& shell, TUISPIDLLCALLBACK callback, uintptr_t owner, uint32_t providerId,
                             uint32_t ports)
    : m_shell(shell), m_callback(callback), m_owner(owner), m_providerId(providerId), m_ports(ports)
{
}

std::string CCopyPortsDlg::lineKey(uint32_t port) const
{
    return formatText("%s%ld\\%s%ld", text::kProviderKey, m_providerId, text::kLineDevice, port);
}

void CCopyPortsDlg::onInitDialog()
{
    std::vector<std::string> ports;
    for (uint32_t i = 0; i < m_ports; ++i)
        ports.push_back(formatText(text::kPort, static_cast<int32_t>(i)));
    controls().setItems(id::kSources, ports);
    controls().setItems(id::kDestinations, ports);
    if (m_ports) {
        controls().setCurrent(id::kSources, 0);
        controls().setSelection(id::kSources, {0});
        controls().setSelection(id::kDestinations, {0});
    }
}

void CCopyPortsDlg::onCommand(int control, Notify what)
{
    if (control == id::kSources && what == Notify::DoubleClick) {
        editPort();
        return;
    }
    if (what != Notify::Clicked)
        return;
    if (control == id::kCopy)
        copy();
    else if (control == id::kExit || control == 2)
        endDialog(2);
}

void CCopyPortsDlg::editPort()
{
    const int port = controls().current(id::kSources);
    if (port < 0)
        return;
    const std::string key = lineKey(static_cast<uint32_t>(port));
    Library& library = Library::instance();
    auto record = config::readRecord(key);
    if (record)
        library.takeVersionWord(record::word(*record, kVersion));
    const uint8_t* edited = editConfiguration(record ? record->data() : nullptr, key, static_cast<uint32_t>(port));
    if (edited) {
        std::lock_guard guard(library.lock());
        (void)config::writeRecord(key, config::storedPart(library.config().Block()));
    }
    (void)library.release(edited);
}

void CCopyPortsDlg::copy()
{
    platform::ui::MessageService& messages = m_shell.messages();
    const int source = controls().current(id::kSources);
    if (source < 0) {
        messages.show(nullptr, text::kSourceInvalid, text::kCopyCanceled, Icon::Error, Buttons::Ok);
        return;
    }
    const std::vector<int> destinations = controls().selection(id::kDestinations);
    CStationNumberDlg stationDialog;
    bool allCopied = true;
    for (int d : destinations) {
        auto record = config::readRecord(lineKey(static_cast<uint32_t>(source)));
        if (!record) {
            messages.show(nullptr, formatText(text::kMissingOrCorrupt, static_cast<int32_t>(source)),
                          text::kCopyCanceled, Icon::Error, Buttons::Ok);
            return;
        }
        const auto destination = config::readRecord(lineKey(static_cast<uint32_t>(d)));
        if (!destination) {
            messages.show(nullptr, formatText(text::kReadError, static_cast<int32_t>(d)), text::kCopyError,
                          Icon::Warning, Buttons::Ok);
            allCopied = false;
            continue;
        }
        record::setText(*record, kStation, kStationChars, kStationWriteChars,
                        record::text(*destination, kStation, kStationChars));
        stationDialog.load(&*record, static_cast<uint32_t>(d));
        bool write = stationDialog.okToAll();
        if (!write)
            write = m_shell.runDialog(dialog::stationNumber(), stationDialog) == 1;
        if (!write)
            continue;
        if (config::writeRecord(lineKey(static_cast<uint32_t>(d)), config::storedPart(*record)) !=
            platform::base::ErrorCode::Success) {
            messages.show(nullptr, formatText(text::kWriteError, static_cast<int32_t>(d)), text::kCopyError,
                          Icon::Warning, Buttons::Ok);
            allCopied = false;
        }
    }
    if (allCopied)
        messages.show(nullptr, text::kAllCopied, text::kCopyComplete, Icon::None, Buttons::Ok);
    else
        messages.show(nullptr, text::kSomeNotCopied, text::kCopyComplete, Icon::Warning, Buttons::Ok);
    endDialog(1);
}

} // namespace tsp::ui
