// The trace monitor end to end: the configured system (a KWX board and a KWMR board, the voice
// software running), tapisrv with the test provider first and the provider's test variant second
// (line base 2), and the monitor's window in this process, which is the debug-output reader of
// its system root. An owner client of this process (the telephony library's callback thread)
// holds device 5 (line 3, station 4003) open for interactive voice. Each step leaves its
// screenshot.

#include <grp.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "admin/common/KwxDevice.h"
#include "admin/trace/EmbeddedDebugDialog.h"
#include "admin/trace/NativeTraceApi.h"
#include "admin/trace/TapiClient.h"
#include "admin/trace/TraceMonitorDialog.h"
#include "platform/base/Format.h"
#include "platform/registry/Key.h"
#include "platform/tapi/Tapi.h"
#include "platform/ui/testing/Harness.h"
#include "tests/e2e/DaemonHarness.h"
#include "platform/base/Error.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"

using namespace admin::trace;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

namespace tests::e2e {
namespace {

// Calls `seen` with every widget as it is shown.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(std::function<void(QWidget*)> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType())
            m_seen(static_cast<QWidget*>(object));
        return false;
    }

private:
    std::function<void(QWidget*)> m_seen;
};

constexpr const char* kSystem = "voice boards=6\nboard slot=0 serial=QL000101 kind=kwx\n"
                                "board slot=1 serial=QL000202 kind=kwmr\n"
                                "[pbx]\n"
                                "far 5551234 answer trunk Outside Caller\n";
constexpr DWORD kOwnedDevice = 5; // line 3 after the test provider's two lines
constexpr int kUnkRow = 24;
constexpr int kEngColumn = 8;
constexpr int kLampColumn = 1;
constexpr auto kSoon = std::chrono::seconds(10);
constexpr auto kQuiet = std::chrono::seconds(2);

struct Seen {
    DWORD device, message;
    DWORD_PTR p1;
};
std::mutex g_lock;
std::vector<Seen> g_seen;

void ownerCallback(DWORD device, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR, DWORD_PTR)
{
    std::lock_guard guard(g_lock);
    g_seen.push_back({device, message, p1});
}

std::optional<HCALL> callIn(DWORD state)
{
    std::lock_guard guard(g_lock);
    for (const Seen& s : g_seen)
        if (s.message == LINE_CALLSTATE && s.p1 == state)
            return s.device;
    return std::nullopt;
}

std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; ++i)
        bytes.push_back(static_cast<uint8_t>(0x11 + i));
    return bytes;
}

class TraceMonitorE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard guard(g_lock);
            g_seen.clear();
        }
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(system.installImages());
        const auto configured = system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto voice = system.installVoice();
        ASSERT_EQ(voice.code, 0) << voice.output;
        server.addProviderToList(1, "TESTTSP.TSP");
        server.addProviderToList(2, "QLTSP32Generic.TSP");
        logFolder = harness.roots().base() + "/tracelogs";
        std::filesystem::create_directories(logFolder);
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kSettingsKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->setString(kLogPathValue, logFolder + "/debug"));
    }
    void TearDown() override
    {
        dialog.reset();
        if (ownerLine)
            (void)lineClose(ownerLine);
        if (ownerApp)
            (void)lineShutdown(ownerApp);
        if (server.running()) {
            EXPECT_TRUE(server.stop());
        }
    }

    void startTelephony()
    {
        ASSERT_TRUE(server.start());
        DWORD count = 0;
        ASSERT_EQ(lineInitialize(&ownerApp, nullptr, ownerCallback, "Owner client", &count), 0);
        ASSERT_EQ(tapiUseCallbackThread(ownerApp), 0);
        ASSERT_EQ(lineOpen(ownerApp, kOwnedDevice, &ownerLine, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                           LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
                  0);
    }

    TraceMonitorDialog& openMonitor()
    {
        TraceMonitorDialog::Parts parts{store, files, places, gui.services(), [] {}};
        parts.device = &device;
        parts.api = &api;
        parts.tapi = [] { return bindTapi32(); };
        dialog = std::make_unique<TraceMonitorDialog>(parts);
        dialog->show();
        driver = std::make_unique<WindowDriver>(dialog.get());
        return *dialog;
    }

    std::string simulator(const std::vector<std::string>& arguments) const
    {
        return support::run(support::program("qlpcsim"), arguments, harness.clientOptions()).output;
    }
    std::string traceMask(const std::string& slot, const std::string& port) const
    {
        const std::string set = simulator({"set", slot, port});
        const size_t at = set.find("trace mask ");
        return at == std::string::npos ? set : set.substr(at + 11, 10);
    }
    bool maskBecomes(const std::string& slot, const std::string& port, const std::string& mask) const
    {
        return WindowDriver::waitUntil([&] { return traceMask(slot, port) == mask; }, kSoon);
    }

    // The output window's lines without their time stamps, from `from` on.
    std::vector<std::string> lines(size_t from = 0) const
    {
        std::vector<std::string> out;
        if (!dialog->outputWindow())
            return out;
        const QStringList all = dialog->outputWindow()->view()->toPlainText().split('\n');
        for (qsizetype i = static_cast<qsizetype>(from); i < all.size(); ++i)
            out.push_back(all[i].mid(24).toStdString());
        return out;
    }
    // Where the next line goes: the last block, empty after the newline that ended the one before.
    size_t lineCount() const
    {
        if (!dialog->outputWindow())
            return 0;
        return static_cast<size_t>(std::max(0, dialog->outputWindow()->view()->blockCount() - 1));
    }
    bool has(size_t from, const std::function<bool(const std::string&)>& match) const
    {
        for (const std::string& line : lines(from))
            if (match(line))
                return true;
        return false;
    }
    static std::function<bool(const std::string&)> begins(const std::string& prefix)
    {
        return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
    }
    bool comes(size_t from, const std::string& prefix) const
    {
        return WindowDriver::waitUntil([&] { return has(from, begins(prefix)); }, kSoon);
    }
    // Nothing beginning with `prefix` for two seconds.
    bool staysAway(size_t from, const std::string& prefix) const
    {
        (void)WindowDriver::waitUntil([&] { return has(from, begins(prefix)); }, kQuiet);
        return !has(from, begins(prefix));
    }
    std::string logText() const
    {
        std::string all;
        for (int n = 0; n < 4; ++n) {
            std::ifstream file(logFolder + "/debug" + std::to_string(n) + ".txt", std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            all += text.str();
        }
        return all;
    }
    void ringUntilRinging(const std::string& port)
    {
        ASSERT_EQ(harness.qlpcsim({"ring", "0", port, "--from", "5551234"}), 0);
        ASSERT_TRUE(WindowDriver::waitUntil(
            [&] { return simulator({"set", "0", port}).find("ringer on") != std::string::npos; }, kSoon));
    }
    void hangUp(const std::string& port)
    {
        EXPECT_EQ(harness.qlpcsim({"far", "0", port, "hangup"}), 0);
        (void)WindowDriver::waitUntil(
            [&] { return simulator({"calls", "0", port}).find("call ") == std::string::npos; }, kSoon);
    }
    std::string identifier() const
    {
        return platform::base::formatText("%08X", device.KWXIF_GetUniqueIdentifier(0));
    }

    DaemonHarness harness{kSystem};
    support::KwxSystem system{harness.roots()};
    support::TapiServer server{harness.roots()};
    GuiHarness gui;
    RegistrySettingsStore store;
    DiskLogFileSystem files;
    MountedPlaces places;
    mutable admin::LibraryKwxDevice device;
    LibraryNativeTraceApi api;
    std::string logFolder;
    HLINEAPP ownerApp = 0;
    HLINE ownerLine = 0;
    std::unique_ptr<TraceMonitorDialog> dialog;
    std::unique_ptr<WindowDriver> driver;
};

TEST_F(TraceMonitorE2e, BoardTracesProviderSwitchesAndClosing)
{
    startTelephony();
    TraceMonitorDialog& monitor = openMonitor();
    WindowDriver& d = *driver;

    // 1. Start-up: no box; every channel's board mask set.
    EXPECT_TRUE(maskBecomes("0", "3", "0x8000003f")) << simulator({"set", "0", "3"});
    EXPECT_TRUE(maskBecomes("1", "0", "0x8000003f")) << simulator({"set", "1", "0"});
    gui.screenshot(&monitor, "1-start");
    d.click(TraceMonitorDialog::kRecord);
    d.click(TraceMonitorDialog::kDisplay);
    ASSERT_NE(monitor.outputWindow(), nullptr);

    gui.onNextModal(kEmbeddedCaption, [&](WindowDriver& e) {
        const auto rows = e.rows(EmbeddedDebugDialog::kGrid);
        ASSERT_EQ(rows.size(), 24u);
        for (int r = 0; r < 24; ++r) {
            EXPECT_EQ(rows[r], (QStringList{QString::number(r + 1), "*", "*", "*", "*", "*", "*", " ", " "}));
        }
        gui.screenshot(e.window(), "1-board-events");
        e.click(EmbeddedDebugDialog::kDone);
    });
    d.click(TraceMonitorDialog::kBoardEvents);
    ASSERT_TRUE(gui.waitForModals());

    // 2. A ring on station 4003: its ringer, lamps and display; the owner's answer sends a key
    // command, which the link trace shows.
    size_t from = lineCount();
    ringUntilRinging("3");
    EXPECT_TRUE(comes(from, "KWX: Ch 4: RINGER ON"));
    EXPECT_TRUE(comes(from, "KWX: Ch 4: LAMP "));
    EXPECT_TRUE(comes(from, "KWX: Ch 4: DISP "));
    ASSERT_TRUE(WindowDriver::waitUntil([] { return callIn(LINECALLSTATE_OFFERING).has_value(); }, kSoon));
    const HCALL call = *callIn(LINECALLSTATE_OFFERING);
    from = lineCount();
    EXPECT_GT(lineAnswer(call, nullptr, 0), 0);
    EXPECT_TRUE(comes(from, "KWXXX" + identifier()));
    gui.screenshot(monitor.outputWindow(), "2-ring");
    hangUp("3");
    (void)lineDeallocateCall(call);
    // The log file has it too (buffered lines are written within a second).
    EXPECT_TRUE(WindowDriver::waitUntil(
        [&] { return logText().find("KWX: Ch 4: RINGER ON") != std::string::npos; }, kSoon));

    // 3. Records as the firmware writes them, from the simulator.
    const std::string id = identifier();
    auto binary = [&](uint8_t count, size_t bytes) {
        std::vector<uint8_t> payload = {0x21, 0, count, 0, 1, 0};
        const auto data = counting(bytes);
        payload.insert(payload.end(), data.begin(), data.end());
        return hexBytes(payload);
    };
    from = lineCount();
    ASSERT_EQ(harness.qlpcsim({"trace", "0", "3", "1", binary(10, 10)}), 0);
    const std::string ten = "KWXXX" + id + "218A" + hexBytes(counting(10)) + std::string(12, '0');
    EXPECT_TRUE(comes(from, ten));
    EXPECT_TRUE(has(from, [&](const std::string& l) { return l == ten; }));
    from = lineCount();
    ASSERT_EQ(harness.qlpcsim({"trace", "0", "3", "1", binary(40, 40)}), 0);
    const auto forty = counting(40);
    EXPECT_TRUE(comes(from, "KWXXX" + id + "21A0" + hexBytes({forty.begin(), forty.begin() + 32})));
    EXPECT_TRUE(comes(from, "KWXXX" + id + "2108" + hexBytes({forty.begin() + 32, forty.end()})));
    from = lineCount();
    ASSERT_EQ(harness.qlpcsim({"trace", "0", "3", "1", binary(255, 86)}), 0);
    const auto many = counting(86);
    EXPECT_TRUE(comes(from, "KWXXX" + id + "21A0" + hexBytes({many.begin(), many.begin() + 32})));
    EXPECT_TRUE(comes(from, "KWXXX" + id + "2120" + hexBytes({many.begin() + 32, many.begin() + 64})));
    EXPECT_TRUE(comes(from, "KWXXX" + id + "2116" + hexBytes({many.begin() + 64, many.end()}) + "0000"));
    from = lineCount();
    ASSERT_EQ(harness.qlpcsim({"trace", "0", "3", "0", hexBytes(std::vector<uint8_t>(92, 'x'))}), 0);
    EXPECT_TRUE(comes(from, "KWX: Ch 4: " + std::string(92, 'x')));
    ASSERT_EQ(harness.qlpcsim({"trace", "1", "5", "0", hexBytes({'h', 'e', 'l', 'l', 'o', 0})}), 0);
    EXPECT_TRUE(comes(from, "KWX: Ch 22: hello"));
    gui.screenshot(monitor.outputWindow(), "3-records");

    // 4. Dialog 137: channel 4's Disp to Link off, then its Eng on.
    gui.onNextModal(kEmbeddedCaption, [&](WindowDriver& e) {
        e.doubleClickCell(EmbeddedDebugDialog::kGrid, 3, 0);
        EXPECT_EQ(e.rows(EmbeddedDebugDialog::kGrid)[3], (QStringList{"4", " ", " ", " ", " ", " ", " ", " ", " "}));
        EXPECT_TRUE(maskBecomes("0", "3", "0x80000000")) << simulator({"set", "0", "3"});
        size_t at = lineCount();
        ringUntilRinging("3");
        EXPECT_TRUE(staysAway(at, "KWX: Ch 4: RINGER ON"));
        hangUp("3");
        at = lineCount();
        ringUntilRinging("4");
        EXPECT_TRUE(comes(at, "KWX: Ch 5: RINGER ON"));
        hangUp("4");
        e.selectCells(EmbeddedDebugDialog::kGrid, {{3, kEngColumn}});
        e.click(EmbeddedDebugDialog::kDebugOn);
        EXPECT_TRUE(maskBecomes("0", "3", "0x88000000")) << simulator({"set", "0", "3"});
        gui.screenshot(e.window(), "4-dialog137");
        e.click(EmbeddedDebugDialog::kDone);
    });
    d.click(TraceMonitorDialog::kBoardEvents);
    ASSERT_TRUE(gui.waitForModals());

    // 5. Init TAPI over a stored "config" of zeros: dialog 136 meanwhile, then the provider's
    // lines.
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kSettingsKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->setBinary(kConfigValue, std::vector<uint8_t>(kMaskConfigBytes, 0)));
    }
    // The set-up may be over before any timer of the test ran: the dialog is caught as it shows.
    bool connecting = false;
    ShowWatch watch([&](QWidget* w) {
        if (!connecting && w->isWindow() && w->windowTitle() == kConnectingCaption) {
            connecting = true;
            gui.screenshot(w, "5-dialog136");
        }
    });
    qApp->installEventFilter(&watch);
    d.click(TraceMonitorDialog::kInitTapi);
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(connecting);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !monitor.monitor().link().pending(); }, kSoon));
    auto rows = d.rows(TraceMonitorDialog::kGrid);
    ASSERT_EQ(rows.size(), 25u);
    for (int r = 0; r < 25; ++r) {
        EXPECT_EQ(rows[r], (QStringList{r < 24 ? QString::number(r) : "Unk", " ", " ", " ", " ", " ", " ", " ", " "}));
    }
    gui.screenshot(&monitor, "5-provider-rows");
    from = lineCount();
    ringUntilRinging("3");
    EXPECT_TRUE(staysAway(from, "V03"));
    hangUp("3");

    // 6. Line 3's Eng and Lamp on: the provider's, hsk's and the lamp lines of line 3 only.
    d.selectCells(TraceMonitorDialog::kGrid, {{3, kEngColumn}, {3, kLampColumn}});
    d.click(TraceMonitorDialog::kDebugOn);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !monitor.monitor().link().pending(); }, kSoon));
    rows = d.rows(TraceMonitorDialog::kGrid);
    EXPECT_EQ(rows[3][kEngColumn], "*");
    EXPECT_EQ(rows[3][kLampColumn], "*");
    from = lineCount();
    ringUntilRinging("3");
    EXPECT_TRUE(comes(from, "V03T05 Quillan 2000 TSP: ENG "));
    EXPECT_TRUE(comes(from, "V03T05 Hsk:     ENG "));
    EXPECT_TRUE(comes(from, "V03T05 qltsp32: LAMP "));
    EXPECT_FALSE(has(from, begins("V04")));
    hangUp("3");
    gui.screenshot(monitor.outputWindow(), "6-provider-lines");
    d.selectCells(TraceMonitorDialog::kGrid, {{3, kEngColumn}, {3, kLampColumn}});
    d.click(TraceMonitorDialog::kDebugOff);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !monitor.monitor().link().pending(); }, kSoon));
    from = lineCount();
    ringUntilRinging("3");
    EXPECT_TRUE(staysAway(from, "V03"));
    hangUp("3");

    // 7. The engineering mask reaches the provider's system switch.
    d.doubleClickCell(TraceMonitorDialog::kGrid, kUnkRow, kEngColumn);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !monitor.monitor().link().pending(); }, kSoon));
    EXPECT_EQ(d.rows(TraceMonitorDialog::kGrid)[kUnkRow][kEngColumn], "*");
    std::vector<uint8_t> caps(4096, 0);
    auto getCaps = [&] {
        std::fill(caps.begin(), caps.end(), uint8_t{0});
        const uint32_t total = static_cast<uint32_t>(caps.size());
        std::memcpy(caps.data(), &total, 4);
        return lineGetDevCaps(ownerApp, 6, TSPI_VERSION, 0, reinterpret_cast<LPLINEDEVCAPS>(caps.data()));
    };
    from = lineCount();
    EXPECT_EQ(getCaps(), 0);
    EXPECT_TRUE(comes(from, "V +T + qltsp32: ENG TSPI_lineGetDevCaps"));
    d.doubleClickCell(TraceMonitorDialog::kGrid, kUnkRow, kEngColumn);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !monitor.monitor().link().pending(); }, kSoon));
    from = lineCount();
    EXPECT_EQ(getCaps(), 0);
    EXPECT_TRUE(staysAway(from, "V +T + qltsp32: ENG TSPI_lineGetDevCaps"));

    // 8. Closing: the board masks off, "config" as the grid.
    const MaskConfig shown = monitor.monitor().masks();
    monitor.done(2);
    dialog.reset();
    EXPECT_EQ(traceMask("0", "3"), "0x00000000");
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kSettingsKey);
    ASSERT_TRUE(key);
    const auto saved = key->readBinary(kConfigValue).valueOr({});
    ASSERT_EQ(saved.size(), kMaskConfigBytes);
    uint32_t line3 = 0, engineering = 0;
    std::memcpy(&line3, saved.data() + 12, 4);
    std::memcpy(&engineering, saved.data() + 4 * kEngineeringWord, 4);
    EXPECT_EQ(line3, shown[3]);
    EXPECT_EQ(engineering, shown[kEngineeringWord]);
    EXPECT_EQ(line3, 0u);
}

TEST_F(TraceMonitorE2e, WithoutTheTelephonyServerTheBoardsAndTheCaptureStillWork)
{
    TraceMonitorDialog& monitor = openMonitor();
    WindowDriver& d = *driver;
    d.click(TraceMonitorDialog::kDisplay);
    gui.messages.expect("Quillan", platform::ui::Answer::Ok, "TAPI could not be started (0x80000043).");
    d.click(TraceMonitorDialog::kInitTapi);
    gui.messages.verify();
    const auto rows = d.rows(TraceMonitorDialog::kGrid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "Unk");
    const size_t from = lineCount();
    ASSERT_EQ(harness.qlpcsim({"trace", "1", "5", "0", hexBytes({'h', 'e', 'l', 'l', 'o', 0})}), 0);
    EXPECT_TRUE(comes(from, "KWX: Ch 22: hello"));
    gui.screenshot(&monitor, "9-no-server");
}

// The simulator's trace verbs from another user: a device-group member may read a port's trace
// mask, but a trace record changes the machine and is the administrators' (as the service's
// other machine-changing verbs are).
TEST(TraceVerbsE2e, ADeviceGroupMemberReadsTheMaskAndOnlyAnAdministratorPostsARecord)
{
    const auto user = support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    std::vector<std::pair<std::string, gid_t>> groups;
    ::setgrent();
    while (groups.size() < 2) {
        const group* entry = ::getgrent();
        if (!entry)
            break;
        if (entry->gr_gid != 0 && entry->gr_gid != ::getegid())
            groups.emplace_back(entry->gr_name, entry->gr_gid);
    }
    ::endgrent();
    if (groups.size() < 2)
        GTEST_SKIP() << "needs two named groups other than root's in the group database";
    const auto& [devicesName, devices] = groups[0];
    const auto& [adminsName, admins] = groups[1];

    DaemonHarness harness("board slot=0 serial=QL000101 kind=kwx\n");
    {
        auto parameters = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                          "System\\CurrentControlSet\\Services\\qlpc\\Parameters");
        ASSERT_TRUE(parameters.ok());
        ASSERT_TRUE(parameters->setString("DeviceGroup", devicesName).ok());
        ASSERT_TRUE(parameters->setString("AdminGroup", adminsName).ok());
    }
    harness.roots().shareWith(admins);
    ASSERT_TRUE(harness.start());
    auto qlpcsimAs = [&](std::vector<gid_t> supplementary, std::vector<std::string> args) {
        auto options = harness.clientOptions();
        options.uid = user->uid;
        options.gid = support::spareGroup();
        options.groups = std::move(supplementary);
        return support::run(support::program("qlpcsim"), args, options);
    };
    const std::string denied = platform::base::systemMessage(platform::base::ErrorCode::AccessDenied);
    const auto set = qlpcsimAs({devices}, {"set", "0", "3"});
    EXPECT_EQ(set.code, 0) << set.output;
    EXPECT_NE(set.output.find("trace mask 0x00000000"), std::string::npos) << set.output;
    const auto refused = qlpcsimAs({devices}, {"trace", "0", "3", "0", "6869"});
    EXPECT_NE(refused.code, 0);
    EXPECT_NE(refused.output.find(denied), std::string::npos) << refused.output;
    // An administrator gets through the check (the board's firmware does not run yet, so the
    // record is not posted).
    const auto admin = qlpcsimAs({devices, admins}, {"trace", "0", "3", "0", "6869"});
    EXPECT_EQ(admin.output.find(denied), std::string::npos) << admin.output;
    EXPECT_NE(admin.output.find(platform::base::systemMessage(platform::base::ErrorCode::NotReady)), std::string::npos)
        << admin.output;
    EXPECT_TRUE(harness.stop());
}

} // namespace
} // namespace tests::e2e
