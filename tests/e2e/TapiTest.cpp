// tapisrv end to end: started through the service manager in temporary roots, the test
// provider added by tapicfg (whose UI library's install runs in tapicfg), the TAPI client's
// sequence from this process, the debug link and a monitor from processes of their own, a client
// killed with a call and a pending request, a second provider, the UI relay and the peer rule,
// and the server's loss.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service/ServiceManager.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "tests/support/Privilege.h"
#include "tests/support/tapi/TapiServer.h"

using namespace platform::tapi;
using tests::support::Process;
using tests::support::TapiServer;

namespace {

constexpr DWORD kVoice = LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;

struct Seen {
    DWORD device, message;
    DWORD_PTR p1, p2, p3;
};
std::mutex g_lock;
std::vector<Seen> g_seen;

void callback(DWORD device, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    std::lock_guard guard(g_lock);
    g_seen.push_back({device, message, p1, p2, p3});
}

std::vector<Seen> seen(DWORD message)
{
    std::lock_guard guard(g_lock);
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.message == message)
            out.push_back(s);
    return out;
}

bool dispatchUntil(HLINEAPP app, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        (void)tapiDispatchCallbacks(app);
        if (done())
            return true;
        pollfd fd{tapiCallbackFd(app), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
    return false;
}

bool replied(LONG id, LONG* result = nullptr)
{
    for (const Seen& s : seen(LINE_REPLY))
        if (s.p1 == static_cast<DWORD>(id)) {
            if (result)
                *result = static_cast<LONG>(s.p2);
            return true;
        }
    return false;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class TapiE2e : public testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard guard(g_lock);
        g_seen.clear();
    }
    void TearDown() override
    {
        if (m_app)
            (void)lineShutdown(m_app);
    }
    // tapisrv running with the test provider added by tapicfg.
    void startWithTestProvider()
    {
        ASSERT_TRUE(m_server.start());
        const auto added = m_server.tapicfg({"add", "TESTTSP.TSP"});
        ASSERT_EQ(added.code, 0) << added.output;
        EXPECT_TRUE(contains(added.output, "TESTTSPUI providerInstall 1: result 0x0")) << added.output;
        EXPECT_TRUE(contains(added.output, "added 1")) << added.output;
    }
    std::string seenByProvider() { return m_server.testTsp("seen"); }
    size_t providerSaw(const std::string& call)
    {
        const std::string all = seenByProvider();
        size_t count = 0;
        for (size_t at = all.find(call + "\n"); at != std::string::npos; at = all.find(call + "\n", at + 1))
            if (at == 0 || all[at - 1] == '\n')
                ++count;
        return count;
    }

    TapiServer m_server;
    HLINEAPP m_app = 0;
};

TEST_F(TapiE2e, TheTapiClientAndTheDebugLinkShareTheProviderThroughTapisrv)
{
    startWithTestProvider();
    EXPECT_TRUE(contains(m_server.tapicfg({"providers"}).output, "1 TESTTSP.TSP"));

    DWORD count = 0;
    ASSERT_EQ(lineInitialize(&m_app, nullptr, callback, "Brovic Application", &count), 0);
    EXPECT_EQ(count, 2u);
    DWORD version = 0;
    LINEEXTENSIONID extension{};
    ASSERT_EQ(lineNegotiateAPIVersion(m_app, 0, 0x10000, 0x10000000, &version, &extension), 0);
    EXPECT_EQ(version, 0x20000u);
    EXPECT_EQ(extension.dwExtensionID0, 0x7E57u);

    std::vector<uint8_t> caps(sizeof(LINEDEVCAPS), 0);
    setFieldAt(caps, 0, sizeof(LINEDEVCAPS));
    ASSERT_EQ(lineGetDevCaps(m_app, 0, version, 0, reinterpret_cast<LPLINEDEVCAPS>(caps.data())), 0);
    EXPECT_EQ(fieldAt(caps, offsetof(LINEDEVCAPS, dwLineNameSize)), 0u);
    caps.assign(fieldAt(caps, 4), 0);
    setFieldAt(caps, 0, static_cast<uint32_t>(caps.size()));
    ASSERT_EQ(lineGetDevCaps(m_app, 0, version, 0, reinterpret_cast<LPLINEDEVCAPS>(caps.data())), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(caps.data() + fieldAt(caps, offsetof(LINEDEVCAPS, dwLineNameOffset))),
                 "Test Line 0");
    EXPECT_EQ(fieldAt(caps, offsetof(LINEDEVCAPS, dwStringFormat)), STRINGFORMAT_ASCII);

    HLINE line = 0;
    ASSERT_EQ(lineOpen(m_app, 0, &line, version, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice, nullptr), 0);
    EXPECT_EQ(providerSaw("TSPI_lineOpen 0"), 1u);
    EXPECT_EQ(m_server.testTsp("detection 0"), "E");
    std::vector<uint8_t> id(44, 0);
    setFieldAt(id, 0, 44);
    ASSERT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, reinterpret_cast<LPVARSTRING>(id.data()), "wave/out"), 0);
    EXPECT_EQ(fieldAt(id, offsetof(VARSTRING, dwStringFormat)), STRINGFORMAT_BINARY);
    EXPECT_EQ(fieldAt(id, fieldAt(id, offsetof(VARSTRING, dwStringOffset))), 40u);

    // The debug link from a process of its own: no second open of the line, its reply to it alone.
    auto debug = tests::support::run(tests::support::program("e2e_tapi_client"), {"debuglink"},
                                     m_server.clientOptions());
    ASSERT_EQ(debug.code, 0) << debug.output;
    EXPECT_TRUE(contains(debug.output, "reply ")) << debug.output;
    EXPECT_FALSE(contains(debug.output, "reply -1")) << debug.output;
    EXPECT_EQ(providerSaw("TSPI_lineOpen 0"), 1u);
    EXPECT_EQ(providerSaw("TSPI_lineDevSpecific 0 2060"), 1u);
    EXPECT_EQ(providerSaw("TSPI_lineClose 0"), 0u);

    HCALL call = 0;
    const LONG request = lineMakeCall(line, &call, "100", 0, nullptr);
    ASSERT_GT(request, 0);
    EXPECT_NE(call, 0u);
    LONG result = -1;
    ASSERT_TRUE(dispatchUntil(m_app, [&] { return replied(request, &result); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen(LINE_CALLSTATE).front().p1, LINECALLSTATE_DIALTONE);
    EXPECT_EQ(seen(LINE_CALLSTATE).back().p1, LINECALLSTATE_CONNECTED);
    EXPECT_TRUE(seen(LINE_DEVSPECIFIC).empty());
    EXPECT_EQ(seen(LINE_REPLY).size(), 1u); // the debug link's reply went to it alone

    std::vector<uint8_t> info(sizeof(LINECALLINFO), 0);
    setFieldAt(info, 0, static_cast<uint32_t>(info.size()));
    ASSERT_EQ(lineGetCallInfo(call, reinterpret_cast<LPLINECALLINFO>(info.data())), 0);
    info.assign(fieldAt(info, 4), 0);
    setFieldAt(info, 0, static_cast<uint32_t>(info.size()));
    ASSERT_EQ(lineGetCallInfo(call, reinterpret_cast<LPLINECALLINFO>(info.data())), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + fieldAt(info, offsetof(LINECALLINFO, dwCalledIDOffset))),
                 "100");
    const LONG drop = lineDrop(call, nullptr, 0);
    ASSERT_TRUE(dispatchUntil(m_app, [&] { return replied(drop); }));
    EXPECT_EQ(seen(LINE_CALLSTATE).back().p1, LINECALLSTATE_IDLE);
    EXPECT_EQ(lineDeallocateCall(call), 0);
    EXPECT_EQ(providerSaw("TSPI_lineCloseCall 0"), 1u);
    EXPECT_EQ(lineClose(line), 0);
    EXPECT_EQ(providerSaw("TSPI_lineClose 0"), 1u);
}

TEST_F(TapiE2e, InboundCallsReachOwnersAndMonitorsAndADeadClientIsShutDown)
{
    startWithTestProvider();
    DWORD count = 0;
    ASSERT_EQ(lineInitialize(&m_app, nullptr, callback, "Owner", &count), 0);
    HLINE line = 0;
    ASSERT_EQ(lineOpen(m_app, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice, nullptr), 0);

    Process monitor = Process::spawn(tests::support::program("e2e_tapi_client"), {"monitor"}, m_server.clientOptions());
    ASSERT_TRUE(tests::support::waitUntil([&] { return contains(monitor.output(), "ready"); }));
    ASSERT_EQ(m_server.testTsp("inbound 0 200"), "ok");
    ASSERT_TRUE(dispatchUntil(m_app, [] { return !seen(LINE_CALLSTATE).empty(); }));
    EXPECT_EQ(seen(LINE_CALLSTATE).front().p1, LINECALLSTATE_OFFERING);
    EXPECT_EQ(seen(LINE_CALLSTATE).front().p3, LINECALLPRIVILEGE_OWNER);
    ASSERT_EQ(monitor.wait(), 0) << monitor.output();
    EXPECT_TRUE(contains(monitor.output(), "call 2 0x80000046")) << monitor.output();

    // A client that dies with a call and a pending request: its call is closed, its line too,
    // the late completion goes nowhere, and this client's line still works.
    ASSERT_EQ(m_server.testTsp("hold on"), "ok");
    Process hung = Process::spawn(tests::support::program("e2e_tapi_client"), {"hang", "1"}, m_server.clientOptions());
    ASSERT_TRUE(tests::support::waitUntil([&] { return contains(hung.output(), "pending "); })) << hung.output();
    EXPECT_FALSE(contains(hung.output(), "pending -"));
    hung.kill(SIGKILL);
    (void)hung.wait();
    ASSERT_TRUE(tests::support::waitUntil([&] { return providerSaw("TSPI_lineClose 1") == 1; }));
    EXPECT_EQ(providerSaw("TSPI_lineCloseCall 1"), 1u);
    EXPECT_EQ(m_server.testTsp("release"), "1");
    LINEDEVSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(lineGetLineDevStatus(line, &status), 0);
    EXPECT_EQ(status.dwNumOpens, 1u);

    // A request the provider still holds when the line closes fails.
    const HCALL offered = seen(LINE_CALLSTATE).front().device;
    const LONG answer = lineAnswer(offered, nullptr, 0);
    ASSERT_GT(answer, 0);
    EXPECT_EQ(lineClose(line), 0);
    LONG result = 0;
    ASSERT_TRUE(dispatchUntil(m_app, [&] { return replied(answer, &result); }));
    EXPECT_EQ(result, LINEERR_OPERATIONFAILED);
}

TEST_F(TapiE2e, ASecondProviderTheUiRelayAndThePeerRule)
{
    startWithTestProvider();
    const auto second = m_server.tapicfg({"add", "TESTTSP.TSP"});
    ASSERT_EQ(second.code, 0) << second.output;
    EXPECT_TRUE(contains(second.output, "added 2"));
    const auto lines = m_server.tapicfg({"lines"});
    EXPECT_TRUE(contains(lines.output, "2 Test Line 0")) << lines.output;
    EXPECT_TRUE(contains(lines.output, "3 Test Line 1")) << lines.output;

    const auto dialog = m_server.tapicfg({"line-config", "3"});
    ASSERT_EQ(dialog.code, 0) << dialog.output;
    EXPECT_TRUE(contains(dialog.output, "provider 2 line base 2 phone base 0 lines 2")) << dialog.output;
    EXPECT_EQ(m_server.testTsp("privileged"), "1");
    const auto relay = m_server.tapicfg({"relay", "1", "3", "1"});
    EXPECT_TRUE(contains(relay.output, "result 0x0 provider 1 line base 0")) << relay.output;
    const auto unknown = m_server.tapicfg({"relay", "1", "3", "9"});
    EXPECT_NE(unknown.code, 0);
    EXPECT_TRUE(contains(unknown.output, "result 0x80000049")) << unknown.output;

    const auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "the peer rule needs another user";
    // An unprivileged member of the socket's group reaches the server but may not add, and its
    // blocks are served as unprivileged.
    ASSERT_TRUE(m_server.stop());
    m_server.setSocketGroup("nogroup");
    m_server.roots().shareWith(0);
    ASSERT_TRUE(m_server.start());
    tests::support::SpawnOptions options;
    options.uid = nobody->uid;
    options.gid = nobody->gid;
    options.groups = {65534};
    const auto refused = m_server.tapicfg({"add", "TESTTSP.TSP"}, options);
    EXPECT_NE(refused.code, 0);
    EXPECT_TRUE(contains(refused.output, "0x80000048")) << refused.output;
    const auto unprivileged = m_server.tapicfg({"line-config", "0"}, options);
    EXPECT_EQ(unprivileged.code, 0) << unprivileged.output;
    EXPECT_EQ(m_server.testTsp("privileged"), "0");
}

TEST_F(TapiE2e, TheServersLossClosesLinesThenAnswersReinit)
{
    startWithTestProvider();
    DWORD count = 0;
    ASSERT_EQ(lineInitialize(&m_app, nullptr, callback, "Owner", &count), 0);
    HLINE line = 0;
    ASSERT_EQ(lineOpen(m_app, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice, nullptr), 0);
    ASSERT_TRUE(m_server.stop());
    ASSERT_TRUE(dispatchUntil(m_app, [] { return !seen(LINE_CLOSE).empty(); }));
    EXPECT_EQ(seen(LINE_CLOSE).front().device, line);
    LINEDEVCAPS caps{};
    caps.dwTotalSize = sizeof caps;
    EXPECT_EQ(lineGetDevCaps(m_app, 0, 0x20000, 0, &caps), LINEERR_REINIT);
    EXPECT_EQ(lineShutdown(m_app), 0);
    m_app = 0;
    HLINEAPP again = 0;
    EXPECT_EQ(lineInitialize(&again, nullptr, callback, "Owner", &count), LINEERR_NODRIVER);
}

// tapisrv under an account of its own, as the service table defines it: root's start switches
// it to that user and group, and it serves a client and its provider as before.
TEST_F(TapiE2e, TapisrvServesItsClientsUnderTheAccountOfItsDefinition)
{
    auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    const gid_t admins = tests::support::spareGroup();
    m_server.roots().shareWith(admins);
    ASSERT_TRUE(m_server.setAccount(std::to_string(nobody->uid) + ":" + std::to_string(admins)));
    // The stores made before the roots were shared are the administrators' too, as in a system
    // root whose group they inherit.
    for (const auto& entry : std::filesystem::directory_iterator(m_server.roots().sysRoot()))
        ASSERT_EQ(::chown(entry.path().c_str(), static_cast<uid_t>(-1), admins), 0);
    startWithTestProvider();
    auto manager = platform::service::ServiceManager::open();
    ASSERT_TRUE(manager.ok());
    auto status = manager->openService("tapisrv").value().queryStatusEx();
    ASSERT_TRUE(status.ok());
    struct stat process {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(status->processId)).c_str(), &process), 0);
    EXPECT_EQ(process.st_uid, nobody->uid);
    EXPECT_EQ(process.st_gid, admins);

    DWORD count = 0;
    ASSERT_EQ(lineInitialize(&m_app, nullptr, callback, "Brovic Application", &count), 0);
    EXPECT_EQ(count, 2u);
    DWORD version = 0;
    LINEEXTENSIONID extension{};
    ASSERT_EQ(lineNegotiateAPIVersion(m_app, 0, 0x10000, 0x10000000, &version, &extension), 0);
    HLINE line = 0;
    ASSERT_EQ(lineOpen(m_app, 0, &line, version, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice, nullptr), 0);
    EXPECT_EQ(providerSaw("TSPI_lineOpen 0"), 1u);
    EXPECT_EQ(lineClose(line), 0);
    EXPECT_TRUE(m_server.stop());
}

// The harness defines tapisrv from the service table's row (program, arguments, display name),
// leaving out only its dependencies (the test starts tapisrv alone) and its account (the test's
// own user) unless setAccount names one: a changed row is what the definition shows.
TEST(TapiServerHarness, DefinesTapisrvFromTheServiceTablesRow)
{
    // A table of the test's own, read in place of the source tree's while the test runs.
    struct OwnTable {
        OwnTable()
        {
            if (::mkdtemp(folder) == nullptr)
                return;
            std::ofstream(std::string(folder) + "/services.conf")
                << "qlpc    | qlpc    |              |      |          | KWX board driver\n"
                   "tapisrv | tapisrv | --from-table | qlpc | qlpctapi | Telephony server of the table\n";
            ::setenv("QLPC_SOURCE_DIR", folder, 1);
        }
        ~OwnTable()
        {
            ::setenv("QLPC_SOURCE_DIR", before.c_str(), 1);
            std::filesystem::remove_all(folder);
        }
        const std::string before = std::getenv("QLPC_SOURCE_DIR") ? std::getenv("QLPC_SOURCE_DIR") : "";
        char folder[32] = "/tmp/qlpc-table.XXXXXX";
    } table;
    TapiServer server;

    auto configOf = [] {
        namespace service = platform::service;
        auto manager = service::ServiceManager::open();
        if (!manager.ok())
            return service::ServiceConfig{};
        auto tapisrv = manager->openService("tapisrv", service::serviceAccess::QueryConfig);
        return tapisrv.ok() ? tapisrv->queryConfig().valueOr({}) : service::ServiceConfig{};
    };
    const auto defined = configOf();
    EXPECT_EQ(defined.displayName, "Telephony server of the table");
    EXPECT_EQ(defined.imagePath, tests::support::program("tapisrv") + " --from-table");
    EXPECT_TRUE(defined.dependencies.empty());
    EXPECT_EQ(defined.account, "");

    const std::string account = std::to_string(::getuid());
    ASSERT_TRUE(server.setAccount(account));
    const auto again = configOf();
    EXPECT_EQ(again.account, account);
    EXPECT_EQ(again.displayName, "Telephony server of the table");
    EXPECT_TRUE(again.dependencies.empty());
}

} // namespace
