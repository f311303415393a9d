// The host in-process behind libtapi32's in-process transport, driving the test provider: the
// TAPI client's and the debug link's sequences, inbound calls to owners and monitors, request
// ids and completions, refusals, a second provider, and the UI-provider relay.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/DynamicLibrary.h"
#include "platform/registry/Key.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "platform/tapi/host/Host.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

using namespace platform;
using namespace platform::tapi;

namespace {

struct Seen {
    int app;
    DWORD device, message;
    DWORD_PTR instance, p1, p2, p3;
};

std::mutex g_seenLock;
std::vector<Seen> g_seen;

template<int App>
void callback(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    std::lock_guard guard(g_seenLock);
    g_seen.push_back({App, device, message, instance, p1, p2, p3});
}

std::vector<Seen> seenBy(int app, DWORD message)
{
    std::lock_guard guard(g_seenLock);
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.app == app && s.message == message)
            out.push_back(s);
    return out;
}

void writeProviders(const std::vector<std::pair<uint32_t, std::string>>& list)
{
    auto key = registry::Key::create(registry::Hive::LocalMachine, "Software\\Telephony\\Providers");
    ASSERT_TRUE(key.ok());
    uint32_t next = 1;
    for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_TRUE(key->setDword("ProviderID" + std::to_string(i), list[i].first).ok());
        ASSERT_TRUE(key->setString("ProviderFilename" + std::to_string(i), list[i].second).ok());
        next = std::max(next, list[i].first + 1);
    }
    ASSERT_TRUE(key->setDword("NumProviders", static_cast<uint32_t>(list.size())).ok());
    ASSERT_TRUE(key->setDword("NextProviderID", next).ok());
}

class TapiHost : public testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard guard(g_seenLock);
            g_seen.clear();
        }
        writeProviders(providers());
        m_host = Host::start();
        Host::setInProcess(m_host);
        auto library = base::DynamicLibrary::load("TESTTSP.TSP");
        ASSERT_TRUE(library.ok()) << base::DynamicLibrary::lastLoadError();
        m_testTsp = std::move(library.value());
        m_control = m_testTsp.function<int(const char*, char*, size_t)>("TestTsp_control").value();
        tsp("clear");
    }
    void TearDown() override
    {
        for (HLINEAPP app : m_apps)
            (void)lineShutdown(app);
        Host::setInProcess(nullptr);
        if (m_host)
            m_host->stop();
        m_host.reset();
    }
    virtual std::vector<std::pair<uint32_t, std::string>> providers() { return {{1, "TESTTSP.TSP"}}; }

    std::string tsp(const std::string& command)
    {
        char answer[8192];
        m_control(command.c_str(), answer, sizeof answer);
        return answer;
    }
    size_t seenCount(const std::string& call)
    {
        const std::string all = tsp("seen");
        size_t count = 0;
        for (size_t at = all.find(call + "\n"); at != std::string::npos; at = all.find(call + "\n", at + 1))
            if (at == 0 || all[at - 1] == '\n')
                ++count;
        return count;
    }

    template<int App>
    HLINEAPP initialize(DWORD* count = nullptr)
    {
        HLINEAPP app = 0;
        DWORD devices = 0;
        EXPECT_EQ(lineInitialize(&app, nullptr, callback<App>, "Test App", &devices), 0);
        if (count)
            *count = devices;
        m_apps.push_back(app);
        return app;
    }
    // Dispatches the applications' messages until `done` holds (5 s at most).
    bool waitUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            for (HLINEAPP app : m_apps)
                (void)tapiDispatchCallbacks(app);
            if (done())
                return true;
            std::vector<pollfd> fds;
            for (HLINEAPP app : m_apps)
                fds.push_back({tapiCallbackFd(app), POLLIN, 0});
            ::poll(fds.data(), fds.size(), 20);
        }
        return false;
    }
    bool replied(int app, LONG id, LONG* result = nullptr)
    {
        for (const Seen& s : seenBy(app, LINE_REPLY))
            if (s.p1 == static_cast<DWORD>(id)) {
                if (result)
                    *result = static_cast<LONG>(s.p2);
                return true;
            }
        return false;
    }

    tests::support::TempRoots m_roots;
    std::shared_ptr<Host> m_host;
    base::DynamicLibrary m_testTsp;
    int (*m_control)(const char*, char*, size_t) = nullptr;
    std::vector<HLINEAPP> m_apps;
};

constexpr DWORD kVoice = LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;

TEST_F(TapiHost, TheTapiClientsSequence)
{
    DWORD count = 0;
    const HLINEAPP app = initialize<1>(&count);
    EXPECT_EQ(count, 2u);

    DWORD version = 0;
    LINEEXTENSIONID extension{};
    ASSERT_EQ(lineNegotiateAPIVersion(app, 0, 0x10000, 0x10000000, &version, &extension), 0);
    EXPECT_EQ(version, 0x20000u);
    EXPECT_EQ(extension.dwExtensionID0, 0x7E57u);

    std::vector<uint8_t> caps(sizeof(LINEDEVCAPS), 0);
    setFieldAt(caps, 0, sizeof(LINEDEVCAPS));
    ASSERT_EQ(lineGetDevCaps(app, 0, version, 0, reinterpret_cast<LPLINEDEVCAPS>(caps.data())), 0);
    EXPECT_EQ(fieldAt(caps, offsetof(LINEDEVCAPS, dwLineNameSize)), 0u);
    const uint32_t needed = fieldAt(caps, 4);
    EXPECT_GT(needed, sizeof(LINEDEVCAPS));
    caps.assign(needed, 0);
    setFieldAt(caps, 0, needed);
    ASSERT_EQ(lineGetDevCaps(app, 0, version, 0, reinterpret_cast<LPLINEDEVCAPS>(caps.data())), 0);
    const uint32_t nameAt = fieldAt(caps, offsetof(LINEDEVCAPS, dwLineNameOffset));
    EXPECT_STREQ(reinterpret_cast<const char*>(caps.data() + nameAt), "Test Line 0");
    EXPECT_EQ(fieldAt(caps, offsetof(LINEDEVCAPS, dwStringFormat)), STRINGFORMAT_ASCII);

    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, version, 0, 0x55, LINECALLPRIVILEGE_OWNER, kVoice, nullptr), 0);
    EXPECT_EQ(seenCount("TSPI_lineOpen 0"), 1u);
    EXPECT_EQ(tsp("detection 0"), "E");

    std::vector<uint8_t> id(44, 0);
    setFieldAt(id, 0, 44);
    ASSERT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, reinterpret_cast<LPVARSTRING>(id.data()), "wave/out"), 0);
    EXPECT_EQ(fieldAt(id, offsetof(VARSTRING, dwStringFormat)), STRINGFORMAT_BINARY);
    EXPECT_EQ(fieldAt(id, fieldAt(id, offsetof(VARSTRING, dwStringOffset))), 40u);

    HCALL call = 0;
    const LONG request = lineMakeCall(line, &call, "100", 0, nullptr);
    ASSERT_GT(request, 0);
    EXPECT_NE(call, 0u);
    LONG result = -1;
    ASSERT_TRUE(waitUntil([&] { return replied(1, request, &result); }));
    EXPECT_EQ(result, 0);
    std::vector<DWORD> states;
    for (const Seen& s : seenBy(1, LINE_CALLSTATE)) {
        EXPECT_EQ(s.device, call);
        EXPECT_EQ(s.instance, 0x55u);
        states.push_back(static_cast<DWORD>(s.p1));
    }
    EXPECT_EQ(states, (std::vector<DWORD>{LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_RINGBACK,
                                          LINECALLSTATE_CONNECTED}));

    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    ASSERT_EQ(lineGetCallStatus(call, &status), 0);
    EXPECT_EQ(status.dwCallState, LINECALLSTATE_CONNECTED);
    EXPECT_EQ(status.dwCallPrivilege, LINECALLPRIVILEGE_OWNER);

    std::vector<uint8_t> info(sizeof(LINECALLINFO), 0);
    setFieldAt(info, 0, sizeof(LINECALLINFO));
    ASSERT_EQ(lineGetCallInfo(call, reinterpret_cast<LPLINECALLINFO>(info.data())), 0);
    const uint32_t infoNeed = fieldAt(info, 4);
    info.assign(infoNeed, 0);
    setFieldAt(info, 0, infoNeed);
    ASSERT_EQ(lineGetCallInfo(call, reinterpret_cast<LPLINECALLINFO>(info.data())), 0);
    EXPECT_EQ(fieldAt(info, offsetof(LINECALLINFO, hLine)), line);
    EXPECT_EQ(fieldAt(info, offsetof(LINECALLINFO, dwNumOwners)), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + fieldAt(info, offsetof(LINECALLINFO, dwCalledIDOffset))),
                 "100");
    EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + fieldAt(info, offsetof(LINECALLINFO, dwAppNameOffset))),
                 "Test App");

    const LONG drop = lineDrop(call, nullptr, 0);
    ASSERT_GT(drop, 0);
    ASSERT_TRUE(waitUntil([&] { return replied(1, drop); }));
    EXPECT_EQ(seenBy(1, LINE_CALLSTATE).back().p1, LINECALLSTATE_IDLE);
    EXPECT_EQ(lineDeallocateCall(call), 0);
    EXPECT_EQ(seenCount("TSPI_lineCloseCall 0"), 1u);
    EXPECT_EQ(lineGetCallStatus(call, &status), LINEERR_INVALCALLHANDLE);
}

TEST_F(TapiHost, TheCallersTextsOfTheCallParametersAreTheCallInfosOwn)
{
    const HLINEAPP app = initialize<1>();
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice, nullptr), 0);
    std::vector<uint8_t> params(sizeof(LINECALLPARAMS) + 32, 0);
    setFieldAt(params, 0, static_cast<uint32_t>(params.size()));
    std::memcpy(params.data() + 176, "Alice", 6);
    std::memcpy(params.data() + 184, "hello", 6);
    setFieldAt(params, offsetof(LINECALLPARAMS, dwCalledPartySize), 6);
    setFieldAt(params, offsetof(LINECALLPARAMS, dwCalledPartyOffset), 176);
    setFieldAt(params, offsetof(LINECALLPARAMS, dwCommentSize), 6);
    setFieldAt(params, offsetof(LINECALLPARAMS, dwCommentOffset), 184);
    // A text pointing past the parameters is no text.
    setFieldAt(params, offsetof(LINECALLPARAMS, dwDisplayableAddressSize), 100);
    setFieldAt(params, offsetof(LINECALLPARAMS, dwDisplayableAddressOffset), 200);
    HCALL call = 0;
    ASSERT_GT(lineMakeCall(line, &call, "100", 0, reinterpret_cast<LPLINECALLPARAMS>(params.data())), 0);
    std::vector<uint8_t> info(1024, 0);
    setFieldAt(info, 0, 1024);
    ASSERT_EQ(lineGetCallInfo(call, reinterpret_cast<LPLINECALLINFO>(info.data())), 0);
    auto text = [&](size_t field) {
        return std::string(reinterpret_cast<const char*>(info.data() + fieldAt(info, field + 4)));
    };
    EXPECT_EQ(text(offsetof(LINECALLINFO, dwCalledPartySize)), "Alice");
    EXPECT_EQ(text(offsetof(LINECALLINFO, dwCommentSize)), "hello");
    EXPECT_EQ(text(offsetof(LINECALLINFO, dwDisplayableAddressSize)), "100");
}

TEST_F(TapiHost, DebugLinkOwnersAndMonitorsShareOneOpenOfTheLine)
{
    const HLINEAPP owner = initialize<1>();
    const HLINEAPP debug = initialize<2>();
    const HLINEAPP monitor = initialize<3>();
    HLINE ownerLine = 0, debugLine = 0, monitorLine = 0;
    ASSERT_EQ(lineOpen(owner, 0, &ownerLine, 0x20000, 0, 1, LINECALLPRIVILEGE_OWNER, kVoice, nullptr), 0);
    ASSERT_EQ(lineOpen(debug, 0, &debugLine, 0x20000, 0, 2, LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_UNKNOWN, nullptr), 0);
    ASSERT_EQ(lineOpen(monitor, 0, &monitorLine, 0x20000, 0, 3, LINECALLPRIVILEGE_MONITOR, 0, nullptr), 0);
    EXPECT_EQ(seenCount("TSPI_lineOpen 0"), 1u);

    // The line's status tells its three opens, one LINEAPPINFO each with their 8-bit texts.
    {
        std::vector<uint8_t> status(64 * 1024, 0);
        setFieldAt(status, 0, static_cast<uint32_t>(status.size()));
        ASSERT_EQ(lineGetLineDevStatus(debugLine, reinterpret_cast<LPLINEDEVSTATUS>(status.data())), 0);
        EXPECT_EQ(fieldAt(status, offsetof(LINEDEVSTATUS, dwNumOpens)), 3u);
        ASSERT_GE(fieldAt(status, offsetof(LINEDEVSTATUS, dwAppInfoSize)), 3 * sizeof(LINEAPPINFO));
        const uint32_t at = fieldAt(status, offsetof(LINEDEVSTATUS, dwAppInfoOffset));
        auto text = [&](uint32_t entry, size_t field) {
            const uint32_t size = fieldAt(status, entry + field), offset = fieldAt(status, entry + field + 4);
            return size ? std::string(reinterpret_cast<const char*>(status.data() + offset)) : std::string("(none)");
        };
        std::set<uint32_t> media;
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t entry = at + i * static_cast<uint32_t>(sizeof(LINEAPPINFO));
            EXPECT_EQ(text(entry, offsetof(LINEAPPINFO, dwFriendlyNameSize)), "Test App");
            EXPECT_NE(text(entry, offsetof(LINEAPPINFO, dwModuleFilenameSize)).find("platform_tapi_tests"),
                      std::string::npos);
            EXPECT_NE(text(entry, offsetof(LINEAPPINFO, dwUserNameSize)), "(none)");
            EXPECT_NE(text(entry, offsetof(LINEAPPINFO, dwMachineNameSize)), "(none)");
            media.insert(fieldAt(status, entry + offsetof(LINEAPPINFO, dwMediaModes)));
        }
        EXPECT_EQ(media, (std::set<uint32_t>{kVoice, LINEMEDIAMODE_UNKNOWN, 0u}));
        // In the fixed part only: the need covers the entries.
        std::vector<uint8_t> small(sizeof(LINEDEVSTATUS), 0);
        setFieldAt(small, 0, static_cast<uint32_t>(small.size()));
        ASSERT_EQ(lineGetLineDevStatus(debugLine, reinterpret_cast<LPLINEDEVSTATUS>(small.data())), 0);
        EXPECT_EQ(fieldAt(small, offsetof(LINEDEVSTATUS, dwAppInfoSize)), 0u);
        EXPECT_GE(fieldAt(small, offsetof(LINEDEVSTATUS, dwNeededSize)), sizeof(LINEDEVSTATUS) + 3 * sizeof(LINEAPPINFO));
    }

    // The debug block arrives byte for byte; its reply goes to the debug link alone.
    std::vector<uint8_t> block(2060);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    const LONG request = lineDevSpecific(debugLine, 0, 0, block.data(), static_cast<DWORD>(block.size()));
    ASSERT_GT(request, 0);
    ASSERT_TRUE(waitUntil([&] { return replied(2, request); }));
    uint32_t hash = 2166136261u;
    for (uint8_t byte : block)
        hash = (hash ^ byte) * 16777619u;
    char expected[32];
    std::snprintf(expected, sizeof expected, "2060 %X", hash);
    EXPECT_EQ(tsp("devspecific"), expected);
    EXPECT_FALSE(replied(1, request));
    EXPECT_FALSE(replied(3, request));

    ASSERT_EQ(tsp("inbound 0 200"), "ok");
    ASSERT_TRUE(waitUntil([&] { return !seenBy(1, LINE_CALLSTATE).empty() && !seenBy(3, LINE_CALLSTATE).empty(); }));
    const Seen offered = seenBy(1, LINE_CALLSTATE).front();
    EXPECT_EQ(offered.p1, LINECALLSTATE_OFFERING);
    EXPECT_EQ(offered.p3, LINECALLPRIVILEGE_OWNER);
    const Seen watched = seenBy(3, LINE_CALLSTATE).front();
    EXPECT_EQ(watched.p3, LINECALLPRIVILEGE_MONITOR);
    EXPECT_NE(watched.device, offered.device);
    EXPECT_TRUE(seenBy(2, LINE_CALLSTATE).empty());
    EXPECT_EQ(lineAnswer(watched.device, nullptr, 0), LINEERR_NOTOWNER);
    // The caller's number is the other party's for an inbound call.
    std::vector<uint8_t> info(600, 0);
    setFieldAt(info, 0, 600);
    ASSERT_EQ(lineGetCallInfo(offered.device, reinterpret_cast<LPLINECALLINFO>(info.data())), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + fieldAt(info, offsetof(LINECALLINFO, dwCallerIDOffset))),
                 "200");
    EXPECT_EQ(fieldAt(info, offsetof(LINECALLINFO, dwNumMonitors)), 1u);
    // The last owner may not let a live call go.
    EXPECT_EQ(lineDeallocateCall(offered.device), LINEERR_INVALCALLSTATE);

    EXPECT_EQ(lineClose(ownerLine), 0);
    EXPECT_EQ(lineClose(monitorLine), 0);
    EXPECT_EQ(seenCount("TSPI_lineClose 0"), 0u);
    EXPECT_EQ(lineClose(debugLine), 0);
    EXPECT_EQ(seenCount("TSPI_lineClose 0"), 1u);
    EXPECT_EQ(seenCount("TSPI_lineCloseCall 0"), 1u);
}

TEST_F(TapiHost, CompletionsEarlyHeldFailedAndOverAClosedLine)
{
    const HLINEAPP app = initialize<1>();
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice, nullptr), 0);

    // A completion before the call returned: the reply still comes, after the id.
    tsp("early on");
    HCALL call = 0;
    const LONG early = lineMakeCall(line, &call, "100", 0, nullptr);
    ASSERT_GT(early, 0);
    ASSERT_TRUE(waitUntil([&] { return replied(1, early); }));
    tsp("early off");

    // A failed request takes its handle back.
    tsp("result 80000048");
    HCALL failed = 0;
    const LONG refused = lineMakeCall(line, &failed, "101", 0, nullptr);
    ASSERT_GT(refused, 0);
    LONG result = 0;
    ASSERT_TRUE(waitUntil([&] { return replied(1, refused, &result); }));
    EXPECT_EQ(result, LINEERR_OPERATIONFAILED);
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(lineGetCallStatus(failed, &status), LINEERR_INVALCALLHANDLE);
    tsp("result 0");

    // A request the provider still holds when the line closes fails; its late completion is dropped.
    tsp("hold on");
    const LONG held = lineDrop(call, nullptr, 0);
    ASSERT_GT(held, 0);
    ASSERT_TRUE(waitUntil([&] { return m_host->pendingRequests() == 1; }));
    EXPECT_EQ(lineClose(line), 0);
    ASSERT_TRUE(waitUntil([&] { return replied(1, held, &result); }));
    EXPECT_EQ(result, LINEERR_OPERATIONFAILED);
    EXPECT_EQ(tsp("release"), "1");
    // The release completed it on this thread: had it not been dropped, its reply would be queued now.
    (void)tapiDispatchCallbacks(app);
    EXPECT_EQ(seenBy(1, LINE_REPLY).size(), 3u);
    EXPECT_EQ(m_host->pendingRequests(), 0u);
}

std::atomic<LONG> g_storedId{0};
std::atomic<int> g_threadReplies{0};
std::atomic<int> g_repliesBeforeTheirId{0};

void storingCallback(DWORD, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR, DWORD_PTR)
{
    if (message != LINE_REPLY)
        return;
    if (g_storedId.load() != static_cast<LONG>(p1))
        ++g_repliesBeforeTheirId;
    ++g_threadReplies;
}

TEST_F(TapiHost, TheCallbackThreadRunsAReplyOnlyAfterTheCallerStoredItsId)
{
    g_storedId = 0;
    g_threadReplies = 0;
    g_repliesBeforeTheirId = 0;
    HLINEAPP app = 0;
    DWORD count = 0;
    ASSERT_EQ(lineInitialize(&app, nullptr, storingCallback, "threaded", &count), 0);
    ASSERT_EQ(tapiUseCallbackThread(app), 0);
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);
    // Each request completes before its call returns: the reply is there at once.
    tsp("early on");
    uint8_t block[8] = {};
    for (int i = 1; i <= 3; ++i) {
        const LONG id = lineDevSpecific(line, 0, 0, block, sizeof block);
        ASSERT_GT(id, 0);
        // A caller slow to store the id it got (preempted, say): the callback thread waits
        // for its next call into the library, or (the last round) for the grace time.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        g_storedId = id;
        if (i < 3) {
            LINEDEVCAPS caps{};
            caps.dwTotalSize = sizeof caps;
            EXPECT_EQ(lineGetDevCaps(app, 0, 0x20000, 0, &caps), 0);
        }
        ASSERT_TRUE(tests::support::waitUntil([&] { return g_threadReplies.load() == i; }));
    }
    EXPECT_EQ(g_repliesBeforeTheirId.load(), 0);
    tsp("early off");
    EXPECT_EQ(lineShutdown(app), 0);
}

TEST_F(TapiHost, RequestIdsWrapAndSkipThoseInUse)
{
    const HLINEAPP app = initialize<1>();
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_UNKNOWN, nullptr), 0);
    tsp("hold on");
    uint8_t block[4] = {};
    m_host->setNextRequestId(0x7FFFFFFF);
    EXPECT_EQ(lineDevSpecific(line, 0, 0, block, 4), 0x7FFFFFFF);
    EXPECT_EQ(lineDevSpecific(line, 0, 0, block, 4), 1);
    m_host->setNextRequestId(1);
    EXPECT_EQ(lineDevSpecific(line, 0, 0, block, 4), 2);
    EXPECT_EQ(tsp("release"), "3");
    ASSERT_TRUE(waitUntil([&] { return seenBy(1, LINE_REPLY).size() == 3; }));
}

TEST_F(TapiHost, Refusals)
{
    const HLINEAPP app = initialize<1>();
    HLINE line = 0;
    struct Case {
        DWORD device, privilege, media;
        LONG result;
    };
    const Case cases[] = {
        {0, 0, kVoice, LINEERR_INVALPRIVSELECT},
        {0, LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR, kVoice, LINEERR_INVALPRIVSELECT},
        {0, LINECALLPRIVILEGE_OWNER, 0, LINEERR_INVALMEDIAMODE},
        {0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_G3FAX, LINEERR_INVALMEDIAMODE},
        {9, LINECALLPRIVILEGE_OWNER, kVoice, LINEERR_BADDEVICEID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lineOpen(app, c.device, &line, 0x20000, 0, 0, c.privilege, c.media, nullptr), c.result) << c.privilege;
    EXPECT_EQ(lineOpen(app, 0, &line, 0x30000, 0, 0, LINECALLPRIVILEGE_NONE, 0, nullptr),
              LINEERR_INCOMPATIBLEAPIVERSION);
    EXPECT_EQ(lineOpen(app + 1000, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_NONE, 0, nullptr),
              LINEERR_INVALAPPHANDLE);
    LINEDEVCAPS caps{};
    caps.dwTotalSize = 100;
    EXPECT_EQ(lineGetDevCaps(app, 0, 0x20000, 0, &caps), LINEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(lineShutdown(app + 1000), LINEERR_INVALAPPHANDLE);
    EXPECT_EQ(lineClose(12345), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(lineDrop(12345, nullptr, 0), LINEERR_INVALCALLHANDLE);
    // The debug link asks for caps with a version it never negotiated.
    caps.dwTotalSize = sizeof caps;
    EXPECT_EQ(lineGetDevCaps(app, 1, 0x20000, 0, &caps), 0);
}

TEST_F(TapiHost, ProviderListAndTheUiRelay)
{
    std::vector<uint8_t> list(sizeof(LINEPROVIDERLIST), 0);
    setFieldAt(list, 0, static_cast<uint32_t>(list.size()));
    ASSERT_EQ(lineGetProviderListW(0x20000, reinterpret_cast<LPLINEPROVIDERLIST>(list.data())), 0);
    const uint32_t need = fieldAt(list, 4);
    EXPECT_EQ(need, 24u + 12 + 24);
    EXPECT_EQ(fieldAt(list, offsetof(LINEPROVIDERLIST, dwProviderListSize)), 0u);
    list.assign(need, 0);
    setFieldAt(list, 0, need);
    ASSERT_EQ(lineGetProviderListW(0x20000, reinterpret_cast<LPLINEPROVIDERLIST>(list.data())), 0);
    EXPECT_EQ(fieldAt(list, offsetof(LINEPROVIDERLIST, dwNumProviders)), 1u);
    const uint32_t entry = fieldAt(list, offsetof(LINEPROVIDERLIST, dwProviderListOffset));
    EXPECT_EQ(fieldAt(list, entry), 1u);
    EXPECT_EQ(utf16FromBytes(std::span(list).subspan(fieldAt(list, entry + 8))), u"TESTTSP.TSP");

    testing::internal::CaptureStdout();
    EXPECT_EQ(lineConfigDialog(1, nullptr, "tapi/line"), 0);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("provider 1 line base 0 phone base 0 lines 2"), std::string::npos) << shown;
    EXPECT_EQ(tsp("privileged"), "1");

    // Adding a second instance: its UI library's install runs here, then it starts after the first.
    testing::internal::CaptureStdout();
    DWORD id = 0;
    EXPECT_EQ(lineAddProvider("TESTTSP.TSP", nullptr, &id), 0);
    const std::string installed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(id, 2u);
    EXPECT_NE(installed.find("TESTTSPUI providerInstall 2: result 0x0"), std::string::npos) << installed;
    DWORD count = 0;
    (void)initialize<1>(&count);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(readProviderList().size(), 2u);
    EXPECT_EQ(lineAddProvider("../TESTTSP.TSP", nullptr, &id), LINEERR_INVALPARAM);
}

class TwoProviders : public TapiHost {
    std::vector<std::pair<uint32_t, std::string>> providers() override
    {
        return {{1, "TESTTSP.TSP"}, {4, "testtsp.tsp"}};
    }
};

TEST_F(TwoProviders, TheSecondProviderStartsAtTheFirstsLineCount)
{
    DWORD count = 0;
    const HLINEAPP app = initialize<1>(&count);
    EXPECT_EQ(count, 4u);
    std::vector<uint8_t> caps(400, 0);
    setFieldAt(caps, 0, 400);
    ASSERT_EQ(lineGetDevCaps(app, 2, 0x20000, 0, reinterpret_cast<LPLINEDEVCAPS>(caps.data())), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(caps.data() + fieldAt(caps, offsetof(LINEDEVCAPS, dwLineNameOffset))),
                 "Test Line 0");
    EXPECT_EQ(seenCount("TSPI_providerInit 4 2"), 0u); // cleared after start; the init happened before
}

} // namespace
