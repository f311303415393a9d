// The provider's call features end to end on the generic set: the configured system with the
// voice software running, tapisrv hosting the test provider first and the provider's test variant
// second (line base 2), a TAPI client of this process owning lines 0, 1 and 3 (stations 4000,
// 4001 and 4003 of board 0). The simulated PBX has two far parties: one that answers, one that is
// busy. Incoming calls are answered and dropped; calls are made between the stations, with and
// without waiting for dial tone, to the busy party, dialled further, and refused while the
// carrier is away. Real time with generous bounds: dial tone, ringback and busy come from hsk's
// tone detection on the voice stand-in.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Process.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"

using namespace platform::tapi;

namespace tests::e2e {
namespace {

constexpr const char* kSystem = "voice boards=6\nboard slot=0 serial=QL000100 kind=kwx\n"
                                "board slot=1 serial=QL000200 kind=kwmr\n"
                                "[pbx]\n"
                                "far 5551234 answer trunk Outside Caller\n"
                                "far 5550000 busy trunk Busy Party\n";
constexpr DWORD kBase = 2; // after the test provider's two lines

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

void forget()
{
    std::lock_guard guard(g_lock);
    g_seen.clear();
}

std::vector<Seen> seen(DWORD message, const std::function<bool(const Seen&)>& match = nullptr)
{
    std::lock_guard guard(g_lock);
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.message == message && (!match || match(s)))
            out.push_back(s);
    return out;
}

// The states a call went through, a state repeated right after itself counted once.
std::vector<DWORD> statesOf(HCALL call)
{
    std::vector<DWORD> out;
    for (const Seen& s : seen(LINE_CALLSTATE, [&](const Seen& e) { return e.device == call; }))
        if (out.empty() || out.back() != s.p1)
            out.push_back(static_cast<DWORD>(s.p1));
    return out;
}

bool reached(HCALL call, DWORD state)
{
    return !seen(LINE_CALLSTATE, [&](const Seen& s) { return s.device == call && s.p1 == state; }).empty();
}

// The result of the request's LINE_REPLY, once it came.
std::optional<LONG> replyOf(LONG request)
{
    const auto replies = seen(LINE_REPLY, [&](const Seen& s) { return s.p1 == static_cast<DWORD_PTR>(request); });
    if (replies.empty())
        return std::nullopt;
    return static_cast<LONG>(replies.front().p2);
}

// Dispatches the client's messages until `done` holds (real time, generous bounds).
bool until(HLINEAPP app, const std::function<bool()>& done, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        (void)tapiDispatchCallbacks(app);
        if (done())
            return true;
        pollfd fd{tapiCallbackFd(app), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
    return false;
}

std::string textOf(const std::vector<uint8_t>& record, size_t sizeField)
{
    const uint32_t size = fieldAt(record, sizeField);
    const uint32_t offset = fieldAt(record, sizeField + 4);
    if (size == 0 || uint64_t{offset} + size > record.size())
        return {};
    return std::string(reinterpret_cast<const char*>(record.data() + offset),
                       strnlen(reinterpret_cast<const char*>(record.data() + offset), size));
}

std::vector<uint8_t> callInfo(HCALL call)
{
    std::vector<uint8_t> info(4096, 0);
    setFieldAt(info, 0, static_cast<uint32_t>(info.size()));
    if (lineGetCallInfo(call, reinterpret_cast<LPLINECALLINFO>(info.data())) != 0)
        return {};
    return info;
}

class ProviderCallsE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget();
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(system.installImages());
        const auto configured = system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto voice = system.installVoice();
        ASSERT_EQ(voice.code, 0) << voice.output;
        server.addProviderToList(1, "TESTTSP.TSP");
        server.addProviderToList(2, "QLTSP32Generic.TSP");
        ASSERT_TRUE(server.start());
        DWORD count = 0;
        ASSERT_EQ(lineInitialize(&app, nullptr, callback, "Provider calls test", &count), 0);
        for (DWORD i : {0u, 1u, 3u}) {
            DWORD version = 0;
            LINEEXTENSIONID extension{};
            ASSERT_EQ(lineNegotiateAPIVersion(app, kBase + i, 0x10000, 0x20000, &version, &extension), 0);
            ASSERT_EQ(lineOpen(app, kBase + i, &lines[i], TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                               LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
                      0);
        }
    }
    void TearDown() override
    {
        if (app)
            (void)lineShutdown(app);
        (void)server.stop();
    }

    // What qlpcsim prints about a station's calls.
    std::string simCalls(const std::string& port) const
    {
        return support::run(support::program("qlpcsim"), {"calls", "0", port}, harness.clientOptions()).output;
    }

    // The request's LINE_REPLY result (waits for it).
    LONG reply(LONG request, int seconds = 20)
    {
        if (request <= 0)
            return request;
        if (!until(app, [&] { return replyOf(request).has_value(); }, seconds))
            return 1; // no reply: never a LINEERR code nor 0
        return *replyOf(request);
    }

    // The first new call offered on a line (its LINE_CALLSTATE OFFERING).
    HCALL offeredOn(HLINE line)
    {
        HCALL found = 0;
        (void)until(app, [&] {
            for (const Seen& s : seen(LINE_CALLSTATE, [](const Seen& e) { return e.p1 == LINECALLSTATE_OFFERING; })) {
                const auto info = callInfo(static_cast<HCALL>(s.device));
                if (!info.empty() && fieldAt(info, offsetof(LINECALLINFO, hLine)) == line) {
                    found = static_cast<HCALL>(s.device);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // The far end of a station of board 0 makes a sound (a 400 Hz tone, not one of the call-progress
    // tones), as a person who answers does.
    void speak(const std::string& port)
    {
        ASSERT_EQ(harness.qlpcsim({"far", "0", port, "tone", "500+1500", "3000", "0"}), 0);
    }

    bool dropToIdle(HCALL call)
    {
        const LONG request = lineDrop(call, nullptr, 0);
        if (reply(request) != 0)
            return false;
        const bool idle = until(app, [&] { return reached(call, LINECALLSTATE_IDLE); });
        (void)lineDeallocateCall(call);
        return idle;
    }

    DaemonHarness harness{kSystem};
    support::KwxSystem system{harness.roots()};
    support::TapiServer server{harness.roots()};
    HLINEAPP app = 0;
    HLINE lines[4] = {};
};

TEST_F(ProviderCallsE2e, IncomingCallsAreAnsweredAndDropped)
{
    // 1: the ring from the far party, answered.
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "3", "--from", "5551234", "--name", "J SMITH"}), 0);
    const HCALL call = offeredOn(lines[3]);
    ASSERT_NE(call, 0u);
    EXPECT_EQ(reply(lineAnswer(call, nullptr, 0)), 0);
    ASSERT_TRUE(until(app, [&] { return reached(call, LINECALLSTATE_CONNECTED); }));
    const auto connected = seen(LINE_CALLSTATE, [&](const Seen& s) {
        return s.device == call && s.p1 == LINECALLSTATE_CONNECTED;
    });
    EXPECT_EQ(connected.back().p2, LINECONNECTEDMODE_ACTIVE);
    EXPECT_NE(simCalls("3").find(" active "), std::string::npos) << simCalls("3");
    EXPECT_EQ(textOf(callInfo(call), offsetof(LINECALLINFO, dwCallerIDSize)), "5551234");

    // 2: dropped: IDLE, and the far party is released.
    EXPECT_TRUE(dropToIdle(call));
    EXPECT_EQ(statesOf(call).back(), LINECALLSTATE_IDLE);
    EXPECT_TRUE(until(app, [&] { return simCalls("3").find(" active ") == std::string::npos; }))
        << simCalls("3");

    // 3: answered, then the far party hangs up; the drop afterwards ends the call.
    forget();
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "3", "--from", "5551234"}), 0);
    const HCALL second = offeredOn(lines[3]);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(reply(lineAnswer(second, nullptr, 0)), 0);
    ASSERT_TRUE(until(app, [&] { return reached(second, LINECALLSTATE_CONNECTED); }));
    ASSERT_EQ(harness.qlpcsim({"far", "0", "3", "hangup"}), 0);
    ASSERT_TRUE(until(app, [&] {
        return reached(second, LINECALLSTATE_DISCONNECTED) || reached(second, LINECALLSTATE_IDLE);
    }));
    if (!reached(second, LINECALLSTATE_IDLE)) {
        EXPECT_TRUE(dropToIdle(second));
    }
}

TEST_F(ProviderCallsE2e, CallsMadeBetweenStationsAndOutward)
{
    // 4: line 0 (4000) calls 4001 (line 1), which answers.
    HCALL out = 0;
    const LONG made = lineMakeCall(lines[0], &out, "4001", 0, nullptr);
    ASSERT_GT(made, 0);
    EXPECT_EQ(reply(made), 0);
    ASSERT_TRUE(until(app, [&] { return reached(out, LINECALLSTATE_RINGBACK); }, 30)) << ::testing::PrintToString(statesOf(out));
    EXPECT_EQ(statesOf(out), (std::vector<DWORD>{LINECALLSTATE_UNKNOWN, LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING,
                                                 LINECALLSTATE_PROCEEDING, LINECALLSTATE_RINGBACK}));
    const HCALL in = offeredOn(lines[1]);
    ASSERT_NE(in, 0u);
    EXPECT_TRUE(until(app, [&] {
        return textOf(callInfo(in), offsetof(LINECALLINFO, dwCallerIDSize)) == "4000";
    })) << textOf(callInfo(in), offsetof(LINECALLINFO, dwCallerIDSize));
    EXPECT_EQ(reply(lineAnswer(in, nullptr, 0)), 0);
    ASSERT_TRUE(until(app, [&] { return reached(in, LINECALLSTATE_CONNECTED); }));
    // The answering side speaks: the caller's call-progress analysis hears the ringback end in
    // sound and connects.
    speak("0");
    ASSERT_TRUE(until(app, [&] { return reached(out, LINECALLSTATE_CONNECTED); }))
        << ::testing::PrintToString(statesOf(out)) << " mode "
        << (seen(LINE_CALLSTATE, [&](const Seen& e) { return e.device == out; }).back().p2);

    // 7: digits dialled on the connected call: the reply comes once they are out.
    EXPECT_EQ(reply(lineDial(out, "123", 0)), 0);
    EXPECT_TRUE(dropToIdle(out));
    EXPECT_TRUE(dropToIdle(in));

    // 5: waiting for dial tone first: the digits go out after it, then as in 4.
    forget();
    out = 0;
    const LONG waited = lineMakeCall(lines[0], &out, "W4001", 0, nullptr);
    EXPECT_EQ(reply(waited), 0);
    const HCALL again = offeredOn(lines[1]);
    ASSERT_NE(again, 0u) << ::testing::PrintToString(statesOf(out));
    // The second call to the same station within seconds of the first hears its ringback too.
    ASSERT_TRUE(until(app, [&] { return reached(out, LINECALLSTATE_RINGBACK); }, 30))
        << ::testing::PrintToString(statesOf(out));
    EXPECT_EQ(reply(lineAnswer(again, nullptr, 0)), 0);
    ASSERT_TRUE(until(app, [&] { return reached(again, LINECALLSTATE_CONNECTED); }));
    speak("0");
    ASSERT_TRUE(until(app, [&] { return reached(out, LINECALLSTATE_CONNECTED); }))
        << ::testing::PrintToString(statesOf(out));
    {
        const auto states = statesOf(out);
        const auto tone = std::find(states.begin(), states.end(), LINECALLSTATE_DIALTONE);
        const auto dialling = std::find(states.begin(), states.end(), LINECALLSTATE_DIALING);
        EXPECT_LT(tone, dialling) << ::testing::PrintToString(states);
        EXPECT_NE(dialling, states.end());
    }
    EXPECT_TRUE(dropToIdle(out));
    EXPECT_TRUE(dropToIdle(again));

    // 6: the busy party.
    forget();
    out = 0;
    EXPECT_EQ(reply(lineMakeCall(lines[0], &out, "5550000", 0, nullptr)), 0);
    EXPECT_TRUE(until(app, [&] { return reached(out, LINECALLSTATE_BUSY); }, 30)) << ::testing::PrintToString(statesOf(out));
    EXPECT_TRUE(dropToIdle(out));

    // 12: no call while the carrier is away; after its return the call goes out.
    forget();
    ASSERT_EQ(harness.qlpcsim({"carrier", "0", "0", "drop"}), 0);
    ASSERT_TRUE(until(app, [] {
        return !seen(LINE_LINEDEVSTATE, [](const Seen& s) { return s.p1 == LINEDEVSTATE_OUTOFSERVICE; }).empty();
    }));
    out = 0;
    EXPECT_EQ(lineMakeCall(lines[0], &out, "4001", 0, nullptr), LINEERR_INVALLINESTATE);
    ASSERT_EQ(harness.qlpcsim({"carrier", "0", "0", "return"}), 0);
    ASSERT_TRUE(until(app, [] {
        return !seen(LINE_LINEDEVSTATE, [](const Seen& s) { return s.p1 == LINEDEVSTATE_INSERVICE; }).empty();
    }));
    EXPECT_EQ(reply(lineMakeCall(lines[0], &out, "4001", 0, nullptr)), 0);
    const HCALL rung = offeredOn(lines[1]);
    EXPECT_NE(rung, 0u) << ::testing::PrintToString(statesOf(out));
    EXPECT_TRUE(until(app, [&] { return reached(out, LINECALLSTATE_PROCEEDING); }));
    EXPECT_TRUE(dropToIdle(out));
    // The caller gave up: the ringing call on line 1 ends.
    EXPECT_TRUE(until(app, [&] { return reached(rung, LINECALLSTATE_IDLE); }));
}

} // namespace
} // namespace tests::e2e
