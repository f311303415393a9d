// The configuration UI end to end: the configured two-board system with the voice software,
// tapisrv with the test provider first and the provider's test variant second (added with
// tapicfg, which runs this library's providerInstall), and this process as TAPI's client: the
// configuration functions, the line's sheet and the copy-ports dialog through the real relay,
// and tapicfg's line dialog as a child run with a script. Offscreen; every step leaves its
// screenshots.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include <fstream>
#include <iterator>
#include <thread>

#include "platform/base/DynamicLibrary.h"
#include "platform/registry/Key.h"
#include "platform/tapi/Constants.h"
#include "platform/tapi/Tapi.h"
#include "platform/ui/testing/Harness.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Process.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"

using platform::registry::Hive;
using platform::registry::Key;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

namespace tests::e2e {
namespace {

constexpr const char* kSystem =
    "voice boards=6\nboard slot=0 serial=QL000100 kind=kwx\nboard slot=1 serial=QL000200 kind=kwmr\n";

void ignore(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

std::string lineKey(uint32_t index)
{
    return "Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice" + std::to_string(index);
}

std::vector<uint8_t> stored(uint32_t index)
{
    auto key = Key::open(Hive::LocalMachine, lineKey(index));
    if (!key)
        return {};
    return key->readBinary("DeviceConfiguration").valueOr({});
}

void putText(std::vector<uint8_t>& bytes, size_t offset, size_t chars, const std::u16string& text)
{
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = i < text.size() ? text[i] : u'\0';
        bytes.at(offset + 2 * i) = static_cast<uint8_t>(c);
        bytes.at(offset + 2 * i + 1) = static_cast<uint8_t>(c >> 8);
    }
}

void putWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

// Equal but for offset 0, the writer's allocation.
void expectRecord(std::vector<uint8_t> actual, std::vector<uint8_t> expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    putWord(actual, 0, 0);
    putWord(expected, 0, 0);
    EXPECT_EQ(actual, expected);
}

// The library's box, answered with its OK button.
void pressOk(WindowDriver& d)
{
    if (auto* box = qobject_cast<QMessageBox*>(d.window()))
        box->button(QMessageBox::Ok)->click();
}

class TspUiE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(system.installImages());
        const auto configured = system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto voice = system.installVoice();
        ASSERT_EQ(voice.code, 0) << voice.output;
        ASSERT_TRUE(server.start());
        const auto test = server.tapicfg({"add", "TESTTSP.TSP"});
        ASSERT_EQ(test.code, 0) << test.output;
        const auto ours = server.tapicfg({"add", "QLTSP32Generic.TSP"});
        ASSERT_EQ(ours.code, 0) << ours.output;
        std::ifstream file(std::string(QLPC_SOURCE_DIR) + "/tsp/provider/config/tests/golden/default-1-kind1.bin",
                           std::ios::binary);
        golden.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        ASSERT_EQ(golden.size(), 404u);
        ASSERT_EQ(lineInitialize(&app, nullptr, ignore, "UI test", &count), 0);
        // The first open of each line writes its default record.
        for (DWORD device = 2; device < 26; ++device) {
            HLINE line = 0;
            ASSERT_EQ(lineOpen(app, device, &line, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                               LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
                      0)
                << device;
            ASSERT_EQ(lineClose(line), 0);
        }
        auto library = platform::base::DynamicLibrary::load("QLTSPUI.dll");
        ASSERT_TRUE(library.ok()) << platform::base::DynamicLibrary::lastLoadError();
        ui = std::move(*library);
    }
    void TearDown() override
    {
        if (app)
            (void)lineShutdown(app);
    }
    template<typename F>
    F* function(const char* name)
    {
        auto f = ui.function<F>(name);
        return f ? *f : nullptr;
    }

    DaemonHarness harness{kSystem};
    support::KwxSystem system{harness.roots()};
    support::TapiServer server{harness.roots()};
    GuiHarness gui;
    HLINEAPP app = 0;
    DWORD count = 0;
    std::vector<uint8_t> golden;
    platform::base::DynamicLibrary ui;
};

TEST_F(TspUiE2e, TheLinesSheetThroughTheRelayAndTheConfigurationFunctions)
{
    // 1. The install recorded the provider; the configuration functions find its lines.
    auto telephony = Key::open(Hive::LocalMachine, "Software\\Tessaro Labs, Inc.\\Telephony");
    ASSERT_TRUE(telephony.ok());
    EXPECT_EQ(telephony->readDword("PermanentProviderID").valueOr(0), 2u);
    auto* numLines = function<DWORD()>("TSP_GetNumLineDevices");
    auto* getLine = function<LONG(DWORD, void*, DWORD*)>("TSP_GetLineConfig");
    ASSERT_TRUE(numLines && getLine);
    EXPECT_EQ(numLines(), 24u);
    std::vector<uint8_t> buffer(404);
    DWORD length = 404;
    EXPECT_EQ(getLine(3, buffer.data(), &length), 0);
    EXPECT_EQ(buffer, golden);
    length = 403;
    EXPECT_EQ(getLine(3, buffer.data(), &length), -2);

    // 2, 3, 5. The sheet of device 5 (port 3): texts, a refused entry, Apply, OK.
    std::vector<uint8_t> expected = golden;
    putText(expected, 64, 10, u"4003");
    putWord(expected, 84, 5000);
    putText(expected, 88, 16, u"#41");
    putText(expected, 120, 16, u"#42");
    gui.onNextModal("Port 3 KWX Configuration", [&](WindowDriver& d) {
        EXPECT_EQ(d.tabs(), (QStringList{"Station", "Board", "Call", "Tones", "Lucent", "About KWX"}));
        EXPECT_EQ(d.text(1015), "100");
        EXPECT_EQ(d.text(1016), "4000");
        EXPECT_EQ(d.text(1017), "");
        EXPECT_EQ(d.text(1018), "");
        EXPECT_EQ(d.text(1057), "Status");
        d.clear(1016);
        d.type(1016, "15");
        gui.onNextModal("KWX Configuration", pressOk);
        d.selectTab("About KWX");
        EXPECT_EQ(d.currentTab(), "Station");
        d.clear(1016);
        d.type(1016, "5000");
        d.clear(1015);
        d.type(1015, "4003");
        d.type(1017, "#41");
        d.type(1018, "#42");
        d.click("Apply");
        EXPECT_FALSE(d.enabled("Apply"));
        expectRecord(stored(3), expected);
        d.click(1);
    });
    EXPECT_EQ(lineConfigDialog(5, nullptr, "TAPI/LINE"), 0);
    EXPECT_TRUE(gui.waitForModals());
    expectRecord(stored(3), expected);

    // 4. The provider takes the record at the next open.
    HLINE line = 0;
    EXPECT_EQ(lineOpen(app, 5, &line, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                       nullptr),
              0);
    EXPECT_EQ(lineClose(line), 0);
    expectRecord(stored(3), expected);

    // 6. Reset Defaults then Cancel: the value unchanged byte for byte.
    const std::vector<uint8_t> before = stored(3);
    gui.onNextModal("Port 3 KWX Configuration", [](WindowDriver& d) {
        d.click(1000);
        EXPECT_EQ(d.text(1015), "100");
        EXPECT_EQ(d.text(1016), "4000");
        EXPECT_TRUE(d.enabled("Apply"));
        d.click(2);
    });
    EXPECT_EQ(lineConfigDialog(5, nullptr, "tapi/line"), 0);
    EXPECT_TRUE(gui.waitForModals());
    EXPECT_EQ(stored(3), before);

    // 7. From another thread of this process: no window.
    LONG other = 0;
    std::thread thread([&] { other = lineConfigDialog(5, nullptr, "tapi/line"); });
    thread.join();
    EXPECT_EQ(other, LINEERR_OPERATIONFAILED);
}

TEST_F(TspUiE2e, CopyPortsThroughTheProviderConfiguration)
{
    for (uint32_t port = 1; port <= 3; ++port) {
        std::vector<uint8_t> own = stored(port);
        ASSERT_EQ(own.size(), 404u);
        const std::u16string station = u"400" + std::u16string(1, static_cast<char16_t>(u'0' + port));
        putText(own, 64, 10, station);
        auto key = Key::create(Hive::LocalMachine, lineKey(port));
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setBinary("DeviceConfiguration", own).ok());
    }
    const std::vector<uint8_t> source = stored(0);
    gui.onNextModal("Provider Configuration", [&](WindowDriver& d) {
        d.selectRows(1275, {1, 2, 3});
        gui.onNextModal("Station Number", [](WindowDriver& s) {
            EXPECT_EQ(s.text(1279), "Enter the correct information for KWX port 1");
            EXPECT_EQ(s.text(1280), "4001");
            EXPECT_EQ(s.rows(1287), (std::vector<QStringList>{{"4001"}, {"4001"}}));
            s.editItem(1287, 1, "4011");
            s.click(1);
        });
        gui.onNextModal("Station Number", [](WindowDriver& s) { s.click(1289); });
        gui.onNextModal("Copy Complete", pressOk);
        d.click(1277);
    });
    EXPECT_EQ(lineConfigProvider(nullptr, 2), 0);
    EXPECT_TRUE(gui.waitForModals());
    const size_t buttons = source[192] | source[193] << 8;
    for (uint32_t port = 1; port <= 3; ++port) {
        const std::u16string station = u"400" + std::u16string(1, static_cast<char16_t>(u'0' + port));
        std::vector<uint8_t> want = source;
        putText(want, 64, 10, station);
        putText(want, buttons + 12, 10, station);
        putText(want, buttons + 32 + 12, 10, port == 1 ? u"4011" : station);
        expectRecord(stored(port), want);
    }
    // Opened again, the lines take their records.
    for (DWORD device = 3; device <= 5; ++device) {
        HLINE line = 0;
        EXPECT_EQ(lineOpen(app, device, &line, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                           LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
                  0)
            << device;
        EXPECT_EQ(lineClose(line), 0);
    }

    // 9. A double-click opens that port's sheet; Cancel leaves it; Exit answers 0.
    const std::vector<uint8_t> port2 = stored(2);
    gui.onNextModal("Provider Configuration", [&](WindowDriver& d) {
        gui.onNextModal("Port 2 KWX Configuration", [](WindowDriver& s) {
            EXPECT_EQ(s.text(1015), "4002");
            s.click(2);
        });
        d.doubleClickRow(1276, 2);
        d.click(1278);
    });
    EXPECT_EQ(lineConfigProvider(nullptr, 2), 0);
    EXPECT_TRUE(gui.waitForModals());
    EXPECT_EQ(stored(2), port2);
}

TEST_F(TspUiE2e, TapicfgsLineDialogAsAScriptedChild)
{
    const std::string record = harness.roots().base() + "/ui-record.txt";
    const std::string script = harness.roots().base() + "/ui-script.txt";
    {
        std::ofstream out(script);
        out << "Cancel\n";
    }
    support::SpawnOptions options;
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.environment["QLPC_UI_RECORD"] = record;
    options.environment["QLPC_UI_SCRIPT"] = script;
    const std::vector<uint8_t> before = stored(3);
    const auto run = server.tapicfg({"line-config", "5"}, options);
    EXPECT_EQ(run.code, 0) << run.output;
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "dialog\tPort 3 KWX Configuration\tStation|Board|Call|About KWX");
    EXPECT_EQ(stored(3), before);
}

} // namespace
} // namespace tests::e2e
