// Any bytes as a line's stored record and as a caller's record: GetCfgFromRegistry, the checks
// of TSP_SetLineConfig, the edit session with a scripted OK over the Station, Board and Call
// pages, and the Station Number dialog over the record read.

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/registry/Key.h"
#include "tsp/ui/QLTSPUI.h"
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
    shell.onSheet = [](SheetSpec&, platform::ui::SheetRules& rules,
                       std::vector<std::unique_ptr<platform::ui::testing::FakeControls>>& controls) {
        controls[0]->userType(dialog::id::kStation, "4711");
        controls[0]->userType(dialog::id::kTimeout, "4000");
        // The Board and Call pages load from the record, take their defaults and store them.
        for (size_t page : {size_t{1}, size_t{2}}) {
            if (page < controls.size() && rules.select(page) && controls[page])
                controls[page]->userClick(dialog::id::kResetDefaults);
        }
        return rules.ok() ? 1 : rules.cancel();
    };
    tspconfig_tag* edited =
        EditCfgWithUI(reinterpret_cast<const tspconfig_tag*>(record.data()), nullptr, static_cast<uint32_t>(size));
    DestroyCfg(edited);
    return 0;
}
