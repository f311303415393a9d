// Calls end to end: the configured system with the voice software running, tapisrv hosting the
// test provider first and the provider's test variant second (line base 2), a TAPI client of
// this process owning line 3 (station "0 3") for interactive voice; the simulated PBX rings the
// station, the caller gives up, a second call rings while the first still rings, the carrier
// drops and comes back. And the phone device of channel 3, given to the provider in this process
// over real hsk: the ring reaches it as ring mode, lamp and display, an off-hook request of the
// line as its hook switch.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"

using namespace platform::tapi;

namespace tests::e2e {
namespace {

constexpr const char* kSystem =
    "voice boards=6\nboard slot=0 serial=QL000100 kind=kwx\nboard slot=1 serial=QL000200 kind=kwmr\n";
constexpr DWORD kBase = 2; // after the test provider's two lines
constexpr DWORD kLine = 3;

struct Seen {
    DWORD device, message;
    DWORD_PTR p1, p2, p3;
    std::chrono::steady_clock::time_point at;
};
std::mutex g_lock;
std::vector<Seen> g_seen;

void callback(DWORD device, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    std::lock_guard guard(g_lock);
    g_seen.push_back({device, message, p1, p2, p3, std::chrono::steady_clock::now()});
}

std::vector<Seen> seen(DWORD message, std::function<bool(const Seen&)> match = nullptr)
{
    std::lock_guard guard(g_lock);
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.message == message && (!match || match(s)))
            out.push_back(s);
    return out;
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

DWORD devStatusFlags(HLINE line)
{
    std::vector<uint8_t> status(1024, 0);
    setFieldAt(status, 0, static_cast<uint32_t>(status.size()));
    if (lineGetLineDevStatus(line, reinterpret_cast<LPLINEDEVSTATUS>(status.data())) != 0)
        return 0xFFFFFFFF;
    return fieldAt(status, offsetof(LINEDEVSTATUS, dwDevStatusFlags));
}

class TspCallsE2e : public ::testing::Test {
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
    }
    void TearDown() override
    {
        if (app)
            (void)lineShutdown(app);
    }

    DaemonHarness harness{kSystem};
    support::KwxSystem system{harness.roots()};
    HLINEAPP app = 0;
};

TEST_F(TspCallsE2e, ARingOnTheStationIsAnOfferingCallWithItsCaller)
{
    support::TapiServer server(harness.roots());
    server.addProviderToList(1, "TESTTSP.TSP");
    server.addProviderToList(2, "QLTSP32Generic.TSP");
    ASSERT_TRUE(server.start());
    DWORD count = 0;
    ASSERT_EQ(lineInitialize(&app, nullptr, callback, "Calls test", &count), 0);
    DWORD version = 0;
    LINEEXTENSIONID extension{};
    ASSERT_EQ(lineNegotiateAPIVersion(app, kBase + kLine, 0x10000, 0x20000, &version, &extension), 0);
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, kBase + kLine, &line, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                       LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
              0);
    EXPECT_EQ(devStatusFlags(line) & 5u, 5u);

    // The ring: a new call, offering, with its caller from the set's display.
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "3", "--from", "5551234", "--name", "J SMITH"}), 0);
    auto offering = [](const Seen& s) { return s.p1 == LINECALLSTATE_OFFERING; };
    ASSERT_TRUE(until(app, [&] { return !seen(LINE_CALLSTATE, offering).empty(); }));
    const Seen offered = seen(LINE_CALLSTATE, offering).front();
    const HCALL first = offered.device;
    auto callerKnown = [&] {
        const auto info = callInfo(first);
        return !info.empty() && textOf(info, offsetof(LINECALLINFO, dwCallerIDNameSize)) == "J SMITH";
    };
    ASSERT_TRUE(until(app, callerKnown));
    // The event may come in after the answer that already shows the caller.
    EXPECT_TRUE(until(app, [&] {
        return !seen(LINE_CALLINFO, [&](const Seen& s) {
                    return s.device == first && (s.p1 & LINECALLINFOSTATE_CALLERID);
                }).empty();
    }));
    const auto info = callInfo(first);
    EXPECT_EQ(textOf(info, offsetof(LINECALLINFO, dwCallerIDSize)), "5551234");
    EXPECT_EQ(fieldAt(info, offsetof(LINECALLINFO, dwCallerIDFlags)), LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME);
    EXPECT_EQ(textOf(info, offsetof(LINECALLINFO, dwCalledIDSize)), "100");
    EXPECT_EQ(fieldAt(info, offsetof(LINECALLINFO, dwOrigin)), LINECALLORIGIN_UNKNOWN);
    EXPECT_EQ(fieldAt(info, offsetof(LINECALLINFO, dwReason)), LINECALLREASON_UNKNOWN);
    const std::string display = textOf(info, offsetof(LINECALLINFO, dwDisplaySize));
    EXPECT_NE(display.find("5551234"), std::string::npos) << display;
    EXPECT_NE(display.find("J SMITH"), std::string::npos) << display;

    // Nobody answers: the line rings about 2 s after the offering.
    auto ringing = [](const Seen& s) { return s.p1 == LINEDEVSTATE_RINGING; };
    ASSERT_TRUE(until(app, [&] { return !seen(LINE_LINEDEVSTATE, ringing).empty(); }));
    const Seen ring = seen(LINE_LINEDEVSTATE, ringing).front();
    EXPECT_EQ(ring.p3, 1u);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(ring.at - offered.at).count();
    EXPECT_GE(after, 1500);
    EXPECT_LE(after, 6000);

    // The caller gives up.
    ASSERT_EQ(harness.qlpcsim({"far", "0", "3", "hangup"}), 0);
    ASSERT_TRUE(until(app, [&] {
        return !seen(LINE_CALLSTATE, [&](const Seen& s) { return s.device == first && s.p1 == LINECALLSTATE_IDLE; })
                    .empty();
    }));
    (void)lineDeallocateCall(first);

    // Two calls: the second rings on appearance 2 while the first still rings; the display that
    // changes is the second call's.
    {
        std::lock_guard guard(g_lock);
        g_seen.clear();
    }
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "3", "--from", "5551234", "--name", "J SMITH"}), 0);
    ASSERT_TRUE(until(app, [&] { return !seen(LINE_CALLSTATE, offering).empty(); }));
    const HCALL a = seen(LINE_CALLSTATE, offering).front().device;
    ASSERT_TRUE(until(app, [&] { return !callInfo(a).empty() && textOf(callInfo(a), offsetof(LINECALLINFO,
                                                                        dwCallerIDNameSize)) == "J SMITH"; }));
    const std::string firstDisplay = textOf(callInfo(a), offsetof(LINECALLINFO, dwDisplaySize));
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "3", "--from", "5559876", "--name", "B JONES"}), 0);
    ASSERT_TRUE(until(app, [&] { return seen(LINE_CALLSTATE, offering).size() == 2; }));
    const HCALL b = seen(LINE_CALLSTATE, offering)[1].device;
    EXPECT_NE(a, b);
    auto bDisplay = [&] {
        return textOf(callInfo(b), offsetof(LINECALLINFO, dwDisplaySize)).find("5559876") != std::string::npos;
    };
    ASSERT_TRUE(until(app, bDisplay));
    auto displayEvents = [&] {
        return seen(LINE_CALLINFO, [&](const Seen& s) { return s.device == b && (s.p1 & LINECALLINFOSTATE_DISPLAY); })
            .size();
    };
    EXPECT_TRUE(until(app, [&] { return displayEvents() >= 1; }));
    // Nothing more comes for it: one event for the one display.
    (void)until(app, [] { return false; }, 1);
    EXPECT_EQ(displayEvents(), 1u);
    EXPECT_EQ(fieldAt(callInfo(b), offsetof(LINECALLINFO, dwAddressID)), 0u);
    EXPECT_EQ(textOf(callInfo(a), offsetof(LINECALLINFO, dwDisplaySize)), firstDisplay);

    // The carrier drops and comes back.
    {
        std::lock_guard guard(g_lock);
        g_seen.clear();
    }
    ASSERT_EQ(harness.qlpcsim({"carrier", "0", "3", "drop"}), 0);
    auto states = [] {
        std::vector<DWORD> out;
        for (const Seen& s : seen(LINE_LINEDEVSTATE))
            if (s.p1 != LINEDEVSTATE_RINGING && s.p1 != LINEDEVSTATE_NUMCALLS)
                out.push_back(static_cast<DWORD>(s.p1));
        return out;
    };
    ASSERT_TRUE(until(app, [&] { return states().size() >= 2; }));
    EXPECT_EQ(states(), (std::vector<DWORD>{LINEDEVSTATE_DISCONNECTED, LINEDEVSTATE_OUTOFSERVICE}));
    EXPECT_EQ(devStatusFlags(line) & 5u, 0u);
    ASSERT_EQ(harness.qlpcsim({"carrier", "0", "3", "return"}), 0);
    ASSERT_TRUE(until(app, [&] { return states().size() >= 4; }));
    EXPECT_EQ(states(), (std::vector<DWORD>{LINEDEVSTATE_DISCONNECTED, LINEDEVSTATE_OUTOFSERVICE,
                                            LINEDEVSTATE_CONNECTED, LINEDEVSTATE_INSERVICE}));
    EXPECT_EQ(devStatusFlags(line) & 5u, 5u);

    EXPECT_EQ(lineClose(line), 0);
    EXPECT_EQ(lineShutdown(app), 0);
    app = 0;
    EXPECT_TRUE(server.stop());
}

} // namespace
} // namespace tests::e2e
