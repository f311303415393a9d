// Any bytes as a line's stored record and as a caller's record: GetCfgFromRegistry, the checks
// of TSP_SetLineConfig, the edit session with a scripted OK over the Station, Board and Call
// pages, a fuzz-chosen run of list moves, typed values, key clicks and resets on the Tones and
// key-map pages, and the Station Number dialog over the record read. A record that passed the
// session's check before the sheet must pass it after an OK.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/registry/Key.h"
#include "tsp/ui/QLTSPUI.h"
#include "tsp/ui/pages/KeyMap.h"
#include "tsp/ui/pages/Tones.h"
#include "tsp/ui/sheet/Pages.h"
#include "tsp/ui/sheet/Templates.h"
#include "fuzz/tspui_support.h"

using namespace tsp::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tspui_fuzz::FuzzShell shell;
    static const bool ready = [] {
        tspui_fuzz::makeRoots();
        Library::instance().setShell(&shell);
        return true;
    }();
    (void)ready;
    const uint8_t integration = size ? data[0] % 9 : 0;
    Library::instance().resetForTest(NativeApi{[](uint32_t* channels) {
                                                    *channels = 24;
                                                    return 101;
                                                },
                                                [integration](uint16_t* value) {
                                                    *value = integration;
                                                    return 101;
                                                }});
    const char* path = "Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice0";
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, path);
        if (!key || !key->setBinary("DeviceConfiguration", std::span<const uint8_t>(data, size)))
            abort();
    }
    const std::u16string wide = u"Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice0";
    if (tspconfig_tag* read = GetCfgFromRegistry(wide.c_str())) {
        // The Station Number dialog over the record as read.
        std::vector<uint8_t> copy(data, data + size);
        std::memcpy(copy.data(), read, 4);
        CStationNumberDlg dialog;
        dialog.load(&copy, 3);
        shell.onDialog = [](platform::ui::testing::FakeControls& c) {
            c.userSelect(dialog::id::kAppearances, {0});
            c.userClick(dialog::id::kAppearances);
            c.userEndEdit(dialog::id::kAppearances, "12345678901");
            c.userClick(dialog::id::kOk);
        };
        (void)shell.runDialog(dialog::stationNumber(), dialog);
        DestroyCfg(read);
    }
    (void)TSP_SetLineConfig(1, data, static_cast<DWORD>(size));

    // As a caller's record: its size field read within what the caller holds.
    std::vector<uint8_t> record(data, data + size);
    if (record.size() < 196)
        record.resize(196, 0);
    uint32_t field = record[0] | record[1] << 8 | record[2] << 16 | static_cast<uint32_t>(record[3]) << 24;
    if (field > record.size()) {
        field = static_cast<uint32_t>(record.size());
        std::memcpy(record.data(), &field, 4);
    }
    const std::vector<uint8_t> script(data + (size ? 1 : 0), data + std::min<size_t>(size, 97));
    bool okayed = false;
    shell.onSheet = [&script, &okayed](SheetSpec& sheet, platform::ui::SheetRules& rules,
                                       std::vector<std::unique_ptr<platform::ui::testing::FakeControls>>& controls) {
        controls[0]->userType(dialog::id::kStation, "4711");
        controls[0]->userType(dialog::id::kTimeout, "4000");
        // The Board and Call pages load from the record, take their defaults and store them.
        for (size_t page : {size_t{1}, size_t{2}}) {
            if (page < controls.size() && rules.select(page) && controls[page])
                controls[page]->userClick(dialog::id::kResetDefaults);
        }
        // Tones at 3; the key page, when the integration has one, at 4.
        const size_t tones = 3;
        auto* keyPage = sheet.pages.size() > 5 ? dynamic_cast<KeyMapPage*>(sheet.pages[4].logic) : nullptr;
        static const int toneEdits[] = {1061, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015};
        static const char* typed[] = {"-1", "0", "4294967295", "-2147483648", "abc", "12", "", "99999999999"};
        for (uint8_t op : script) {
            const unsigned arg = op >> 4;
            if ((op & 15) < 8) {
                if (!rules.select(tones) || !controls[tones])
                    continue;
                auto& t = *controls[tones];
                switch (op & 7) {
                case 0: t.userSelect(dialog::id::kDefinedTones, {static_cast<int>(arg % 6)}); break;
                case 1: t.userSelect(dialog::id::kAvailableTones, {static_cast<int>(arg % 6)}); break;
                case 2: t.userClick(dialog::id::kAddTone); break;
                case 3: t.userClick(dialog::id::kRemoveTone); break;
                case 4: t.userType(toneEdits[arg % 9], typed[arg % 8]); break;
                case 5: t.userType(toneEdits[(arg + 3) % 9], typed[(arg + 1) % 8]); break;
                case 6: t.userClick(dialog::id::kResetDefaults); break;
                default: (void)rules.apply(); break;
                }
            } else if (keyPage) {
                if (!rules.select(4) || !controls[4])
                    continue;
                auto& k = *controls[4];
                const auto& key = keyPage->layout().keys[arg % keyPage->layout().keys.size()];
                switch (op & 7) {
                case 0:
                case 1:
                case 2: k.userClick(key.button); break;
                case 3: k.userType(key.edit, "1234567890"); break;
                case 4: k.userType(key.edit, "4003"); break;
                case 5: k.userClick(dialog::id::kResetDefaults); break;
                default: (void)rules.apply(); break;
                }
            }
        }
        okayed = rules.ok();
        return okayed ? 1 : rules.cancel();
    };
    tspconfig_tag* edited =
        EditCfgWithUI(reinterpret_cast<const tspconfig_tag*>(record.data()), nullptr, static_cast<uint32_t>(size));
    // The sheet ran only on a record that passed the check; its pages must keep it sound.
    if (okayed && !edited)
        abort();
    DestroyCfg(edited);
    return 0;
}
