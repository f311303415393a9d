// Brovic's window in the test process on the system's own provider: the driver service with the
// demo's two boards (KWX, 16 ports, stations 4000-4015 of board 0; KWMR, 8 ports), configured, the
// voice software running, and tapisrv serving "QLTSP32Generic.TSP" (lines 0-23, line i on channel
// i). The window binds the line functions by name from the build's library folder; the test
// itself is a second TAPI application through the same library: it owns line 1 (station 4001) and
// answers there, and watches line 0. Every line function the window calls passes through a trace
// of the test's, which also notes each state text the window showed after a line message.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "platform/ui/testing/Harness.h"
#include "platform/wave/Riff.h"
#include "platform/wave/Wave.h"
#include "platform/wave/tests/Goertzel.h"
#include "samples/brovic/BrovicDialog.h"
#include "samples/brovic/tests/WaveTestOwner.h"
#include "samples/brovic/wave/CWave.h"
#include "samples/brovic/wave/CWaveRecorder.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"

namespace brovic {
namespace {

namespace wave = platform::wave;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

constexpr const char* kSystem = "voice boards=6\nboard slot=0 serial=QL000101 kind=kwx\n"
                                "board slot=1 serial=QL000202 kind=kwmr\n"
                                "[pbx]\n"
                                "far 5551234 answer trunk Outside Caller\n";
constexpr auto kCallTime = std::chrono::seconds(30);
constexpr DWORD kLines = 24;

// The window's line functions, each call noted, forwarded to the bound library.
class TracedTapi final : public TapiCalls {
public:
    explicit TracedTapi(std::unique_ptr<TapiCalls> real) : m_real(std::move(real)) {}

    std::vector<std::string> calls;   // "lineClose", "lineDeallocateCall 5", ...
    std::vector<std::string> shown;   // the state text after each line message, when it changed
    std::vector<DWORD> messageStates; // the states of the LINE_CALLSTATE messages, in order
    std::vector<LONG> replies;        // the results of the LINE_REPLY messages, in order
    DWORD lastFeatures = 0;           // the call features of the last call status read
    std::function<std::string()> stateText;

    size_t count(const std::string& call) const { return size_t(std::count(calls.begin(), calls.end(), call)); }
    void forget()
    {
        calls.clear();
        shown.clear();
        messageStates.clear();
        replies.clear();
    }

    LONG lineInitialize(HLINEAPP* app, LineMessageHandler handler, const char* name, DWORD* devices) override
    {
        calls.push_back("lineInitialize");
        return m_real->lineInitialize(
            app,
            [this, handler](DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2,
                            DWORD_PTR p3) {
                if (message == LINE_CALLSTATE)
                    messageStates.push_back(static_cast<DWORD>(p1));
                if (message == LINE_REPLY)
                    replies.push_back(static_cast<LONG>(p2));
                handler(device, message, instance, p1, p2, p3);
                if (stateText) {
                    const std::string now = stateText();
                    if (shown.empty() || shown.back() != now)
                        shown.push_back(now);
                }
            },
            name, devices);
    }
    LONG lineShutdown(HLINEAPP app) override
    {
        calls.push_back("lineShutdown");
        return m_real->lineShutdown(app);
    }
    LONG lineNegotiateAPIVersion(HLINEAPP app, DWORD device, DWORD low, DWORD high, DWORD* version,
                                 LINEEXTENSIONID* extension) override
    {
        return m_real->lineNegotiateAPIVersion(app, device, low, high, version, extension);
    }
    LONG lineGetDevCaps(HLINEAPP app, DWORD device, DWORD version, DWORD ext, LINEDEVCAPS* caps) override
    {
        return m_real->lineGetDevCaps(app, device, version, ext, caps);
    }
    LONG lineOpen(HLINEAPP app, DWORD device, HLINE* line, DWORD version, DWORD ext, DWORD_PTR instance,
                  DWORD privileges, DWORD media) override
    {
        calls.push_back("lineOpen " + std::to_string(device));
        return m_real->lineOpen(app, device, line, version, ext, instance, privileges, media);
    }
    LONG lineClose(HLINE line) override
    {
        calls.push_back("lineClose");
        return m_real->lineClose(line);
    }
    LONG lineGetID(HLINE line, DWORD address, HCALL call, DWORD select, VARSTRING* id, const char* cls) override
    {
        return m_real->lineGetID(line, address, call, select, id, cls);
    }
    LONG lineMakeCall(HLINE line, HCALL* call, const char* number, DWORD country) override
    {
        calls.push_back(std::string("lineMakeCall ") + number);
        const LONG result = m_real->lineMakeCall(line, call, number, country);
        lastResult = result;
        return result;
    }
    LONG lineDial(HCALL call, const char* number, DWORD country) override
    {
        calls.push_back(std::string("lineDial ") + number);
        return m_real->lineDial(call, number, country);
    }
    LONG lineAnswer(HCALL call) override
    {
        calls.push_back("lineAnswer");
        return m_real->lineAnswer(call);
    }
    LONG lineDrop(HCALL call) override
    {
        calls.push_back("lineDrop");
        return m_real->lineDrop(call);
    }
    LONG lineHold(HCALL call) override { return m_real->lineHold(call); }
    LONG lineUnhold(HCALL call) override { return m_real->lineUnhold(call); }
    LONG lineBlindTransfer(HCALL call, const char* number, DWORD country) override
    {
        return m_real->lineBlindTransfer(call, number, country);
    }
    LONG lineGetCallStatus(HCALL call, LINECALLSTATUS* status) override
    {
        const LONG result = m_real->lineGetCallStatus(call, status);
        if (result == 0)
            lastFeatures = status->dwCallFeatures;
        return result;
    }
    LONG lineGetCallInfo(HCALL call, LINECALLINFO* info) override { return m_real->lineGetCallInfo(call, info); }
    LONG lineDeallocateCall(HCALL call) override
    {
        calls.push_back("lineDeallocateCall " + std::to_string(call));
        return m_real->lineDeallocateCall(call);
    }
    int callbackFd(HLINEAPP app) override { return m_real->callbackFd(app); }
    LONG dispatchCallbacks(HLINEAPP app) override { return m_real->dispatchCallbacks(app); }

    LONG lastResult = 0; // what the last lineMakeCall answered

private:
    std::unique_ptr<TapiCalls> m_real;
};

// The test's own application: what the library told it.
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

std::vector<Seen> seen(DWORD message, const std::function<bool(const Seen&)>& match = nullptr)
{
    std::lock_guard guard(g_lock);
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.message == message && (!match || match(s)))
            out.push_back(s);
    return out;
}

void forget()
{
    std::lock_guard guard(g_lock);
    g_seen.clear();
}

int waveDevice(bool out, const std::string& name)
{
    const unsigned count = out ? wave::outDeviceCount() : wave::inDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
        wave::DeviceCaps caps;
        if ((out ? wave::outCaps(int(i), caps) : wave::inCaps(int(i), caps)) == wave::kNoError && caps.name == name)
            return int(i);
    }
    return -1;
}

// Whether `states` holds `wanted` in this order (others may come between).
bool inOrder(const std::vector<std::string>& states, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const std::string& s : states)
        if (at < wanted.size() && s == wanted[at])
            ++at;
    return at == wanted.size();
}

class BrovicProviderE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget();
        ASSERT_TRUE(m_daemon.start());
        ASSERT_TRUE(m_system.installImages());
        const auto configured = m_system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto voice = m_system.installVoice();
        ASSERT_EQ(voice.code, 0) << voice.output;
        m_server.addProviderToList(1, "QLTSP32Generic.TSP");
        ASSERT_TRUE(m_server.start());
        wave::rescanDevices();

        DWORD count = 0;
        ASSERT_EQ(lineInitialize(&m_app, nullptr, callback, "Brovic test answerer", &count), 0);
        ASSERT_EQ(count, kLines);
        for (const auto& [device, privilege] : {std::pair{1u, LINECALLPRIVILEGE_OWNER}, {0u, LINECALLPRIVILEGE_NONE}}) {
            DWORD version = 0;
            LINEEXTENSIONID extension{};
            ASSERT_EQ(lineNegotiateAPIVersion(m_app, device, 0x10000, 0x20000, &version, &extension), 0);
            ASSERT_EQ(lineOpen(m_app, device, &m_lines[device], version, 0, 0, privilege,
                               LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
                      0);
        }
    }
    void TearDown() override
    {
        if (m_app)
            (void)lineShutdown(m_app);
        (void)m_server.stop();
    }

    // Runs the window's loop and the test application's messages until `done` holds.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds time = kCallTime)
    {
        return WindowDriver::waitUntil(
            [&] {
                (void)tapiDispatchCallbacks(m_app);
                return done();
            },
            time);
    }

    // The first call offered to the test on line 1 since the last forget().
    HCALL offeredOnLine1()
    {
        HCALL found = 0;
        (void)until([&] {
            for (const Seen& s : seen(LINE_CALLSTATE, [](const Seen& e) { return e.p1 == LINECALLSTATE_OFFERING; })) {
                std::vector<uint8_t> info(4096, 0);
                platform::tapi::setFieldAt(info, 0, static_cast<uint32_t>(info.size()));
                if (lineGetCallInfo(static_cast<HCALL>(s.device), reinterpret_cast<LPLINECALLINFO>(info.data())) == 0
                    && platform::tapi::fieldAt(info, offsetof(LINECALLINFO, hLine)) == m_lines[1]) {
                    found = static_cast<HCALL>(s.device);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // The test's call on line 1 after the caller has gone: dropped unless already idle, deallocated.
    void endCall(HCALL call)
    {
        if (!callReached(call, LINECALLSTATE_IDLE)) {
            const LONG dropped = lineDrop(call, nullptr, 0);
            EXPECT_GT(dropped, 0);
            EXPECT_TRUE(until([&] { return callReached(call, LINECALLSTATE_IDLE); }));
        }
        (void)lineDeallocateCall(call);
    }
    bool callReached(HCALL call, DWORD state)
    {
        return !seen(LINE_CALLSTATE, [&](const Seen& s) { return s.device == call && s.p1 == state; }).empty();
    }

    // The application names LINEDEVSTATUS lists for line 0 (those that have it open).
    std::string openersOfLine0()
    {
        std::vector<uint8_t> status(4096, 0);
        platform::tapi::setFieldAt(status, 0, static_cast<uint32_t>(status.size()));
        if (lineGetLineDevStatus(m_lines[0], reinterpret_cast<LPLINEDEVSTATUS>(status.data())) != 0)
            return "(no status)";
        return std::to_string(platform::tapi::fieldAt(status, offsetof(LINEDEVSTATUS, dwNumOpens))) + " opens";
    }

    tests::e2e::DaemonHarness m_daemon{kSystem};
    tests::support::KwxSystem m_system{m_daemon.roots()};
    tests::support::TapiServer m_server{m_daemon.roots()};
    HLINEAPP m_app = 0;
    HLINE m_lines[2] = {};
};

TEST_F(BrovicProviderE2e, CallsPlaysAndClosesOnTheBoardsLines)
{
    GuiHarness harness;
    auto owned = std::make_unique<TracedTapi>(bindTapi32());
    TracedTapi& tapi = *owned;
    BrovicDialog dialog(harness.services(), std::move(owned));
    WindowDriver d(&dialog);
    tapi.stateText = [&] { return d.text(BrovicDialog::kState).toStdString(); };
    ASSERT_TRUE(dialog.start());
    dialog.show();
    dialog.activateWindow();

    // 1: the 24 lines in device order, the first selected, "100", Play Wave off, no MWI buttons.
    std::vector<std::string> names;
    for (DWORD i = 0; i < kLines; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Quillan 2000 (%X)", static_cast<unsigned>(i));
        names.push_back(name);
    }
    EXPECT_EQ(dialog.client().view().names, names);
    EXPECT_EQ(dialog.client().view().selected, 0);
    EXPECT_EQ(d.text(BrovicDialog::kNumber), "100");
    EXPECT_EQ(dialog.focusWidget(), d.find<QWidget>(BrovicDialog::kOpen));
    EXPECT_FALSE(d.enabled(BrovicDialog::kPlayWave));
    EXPECT_FALSE(d.visible(BrovicDialog::kSetMwi));
    EXPECT_FALSE(d.visible(BrovicDialog::kClearMwi));
    harness.screenshot(&dialog, "provider-start");
    d.click(BrovicDialog::kOpen);
    EXPECT_EQ(d.text(BrovicDialog::kOpen), "Close Line");
    EXPECT_FALSE(d.enabled(BrovicDialog::kLines));
    EXPECT_TRUE(d.enabled(BrovicDialog::kPlayWave));
    EXPECT_EQ(tapi.count("lineOpen 0"), 1u);
    const int waveOut = waveDevice(true, "Corvane Wave[pvxxB1C1]");
    ASSERT_GE(waveOut, 0);
    EXPECT_EQ(dialog.client().waveOutDevice(), waveOut);
    EXPECT_EQ(openersOfLine0(), "2 opens");
    harness.screenshot(&dialog, "provider-open");

    // 2: a call to 4001: its states; the test answers on line 1, and once the answering side is
    // heard the call connects.
    d.clear(BrovicDialog::kNumber);
    d.type(BrovicDialog::kNumber, "4001");
    tapi.forget();
    d.click(BrovicDialog::kDial);
    const HCALL offered = offeredOnLine1();
    ASSERT_NE(offered, 0u) << ::testing::PrintToString(tapi.shown);
    ASSERT_TRUE(until([&] { return d.text(BrovicDialog::kState) == "Ringback"; })) << ::testing::PrintToString(tapi.shown);
    harness.screenshot(&dialog, "provider-ringback");
    const std::vector<DWORD> dialled{LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING,
                                     LINECALLSTATE_RINGBACK};
    {
        size_t at = 0;
        for (DWORD s : tapi.messageStates)
            if (at < dialled.size() && s == dialled[at])
                ++at;
        EXPECT_EQ(at, dialled.size()) << ::testing::PrintToString(tapi.messageStates);
    }
    // The text follows the messages; a state already left when its message is read shows the next.
    EXPECT_TRUE(inOrder(tapi.shown, {"Ringback"})) << ::testing::PrintToString(tapi.shown);
    {
        std::vector<std::string> texts;
        for (const std::string& s : tapi.shown)
            if (s != "Idle" && s != "Unknown") // before the call's first message; its first state
                texts.push_back(s);
        EXPECT_TRUE(inOrder({"Dialtone", "Dialing", "Proceeding", "Ringback"}, texts))
            << ::testing::PrintToString(tapi.shown);
    }
    const LONG answered = lineAnswer(offered, nullptr, 0);
    ASSERT_GT(answered, 0);
    ASSERT_TRUE(until([&] { return callReached(offered, LINECALLSTATE_CONNECTED); }));
    ASSERT_EQ(m_daemon.qlpcsim({"far", "0", "0", "tone", "500+1500", "3000", "0"}), 0);
    ASSERT_TRUE(until([&] { return d.text(BrovicDialog::kState) == "Connected"; }))
        << ::testing::PrintToString(tapi.shown);
    EXPECT_EQ(d.text(BrovicDialog::kCallId), "4001");
    ASSERT_TRUE(until([&] { return d.enabled(BrovicDialog::kDrop); }));
    EXPECT_EQ(d.enabled(BrovicDialog::kDrop), (tapi.lastFeatures & LINECALLFEATURE_DROP) != 0);
    EXPECT_EQ(d.enabled(BrovicDialog::kHold),
              (tapi.lastFeatures & (LINECALLFEATURE_HOLD | LINECALLFEATURE_UNHOLD)) != 0);
    EXPECT_EQ(d.enabled(BrovicDialog::kTransfer), (tapi.lastFeatures & LINECALLFEATURE_BLINDTRANSFER) != 0);
    EXPECT_FALSE(d.enabled(BrovicDialog::kAnswer));
    harness.screenshot(&dialog, "provider-connected");

    // 3: Play Wave: a second of 1 kHz at 11025 Hz, 16 bits, on line 0's wave-out; what line 1's
    // voice channel hears is recorded here at 8 kHz.
    const std::string path = ::testing::TempDir() + "/brovic-provider-" + std::to_string(::getpid()) + ".wav";
    {
        const std::vector<int16_t> tone = wavetest::sine(1000, 11025, 11025, 8000);
        std::vector<uint8_t> file = wave::waveFileHeader(wave::pcmFormat(11025, 16), uint32_t(tone.size() * 2));
        for (int16_t s : tone) {
            file.push_back(uint8_t(uint16_t(s)));
            file.push_back(uint8_t(uint16_t(s) >> 8));
        }
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
        std::fclose(out);
    }
    const int waveIn = waveDevice(false, "Corvane Wave[pvxxB1C2]");
    ASSERT_GE(waveIn, 0);
    testing::WaveTestOwner recording;
    CWave heard(recording.owner());
    heard.setFormat(wave::pcmFormat(8000, 16));
    ASSERT_TRUE(heard.record(std::make_unique<CWaveRecorder>(recording.owner(), waveIn), 1600, nullptr));
    auto pumped = [&](const std::function<bool()>& done) {
        return until([&] {
            recording.dispatchReady(0);
            recording.runPosted();
            return done();
        });
    };
    harness.files.expectOpen(path);
    d.click(BrovicDialog::kPlayWave);
    harness.files.verify();
    ASSERT_EQ(dialog.waveOwner().liveWaves(), 1u);
    // The played wave goes after its last block; by then the recording holds the tone.
    ASSERT_TRUE(pumped([&] { return dialog.waveOwner().liveWaves() == 0; }));
    const uint64_t afterPlay = heard.numSamples();
    // A second more: what is still on its way through the voice bus and the PBX.
    ASSERT_TRUE(pumped([&] { return heard.numSamples() >= afterPlay + 8000; }));
    heard.recorder()->close();
    std::remove(path.c_str());
    {
        std::vector<int16_t> samples;
        for (uint64_t i = 0; i < heard.numSamples(); ++i)
            samples.push_back(static_cast<int16_t>(heard.sample(i)));
        ASSERT_GE(samples.size(), 8000u);
        // In windows of 100 ms (the recording also holds what came before and after the wave):
        // the tone is heard for at least half its second, 1 kHz and not 600 Hz.
        constexpr size_t kWindow = 800;
        size_t heardWindows = 0;
        std::string amplitudes;
        for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
            const std::vector<int16_t> window(samples.begin() + std::ptrdiff_t(at),
                                              samples.begin() + std::ptrdiff_t(at + kWindow));
            const double at1k = wavetest::toneAmplitude(window, 1000, 8000);
            const double at600 = wavetest::toneAmplitude(window, 600, 8000);
            amplitudes += std::to_string(int(at1k)) + "/" + std::to_string(int(at600)) + " ";
            if (at1k > 3000.0 && at600 < at1k / 10)
                ++heardWindows;
        }
        EXPECT_GE(heardWindows, 5u) << "1 kHz/600 Hz by window: " << amplitudes;
    }

    // 4: Drop: idle, the number forgotten, the call deallocated once; Dial makes a new call.
    const HCALL first = dialog.client().currentCall();
    tapi.forget();
    d.click(BrovicDialog::kDrop);
    ASSERT_TRUE(until([&] { return dialog.client().currentCall() == 0; }));
    EXPECT_EQ(d.text(BrovicDialog::kState), "Idle");
    EXPECT_EQ(d.text(BrovicDialog::kCallId), "Unknown");
    EXPECT_EQ(tapi.count("lineDeallocateCall " + std::to_string(first)), 1u) << ::testing::PrintToString(tapi.calls);
    harness.screenshot(&dialog, "provider-dropped");
    endCall(offered);
    forget();
    d.click(BrovicDialog::kDial);
    EXPECT_EQ(tapi.count("lineMakeCall 4001"), 1u);
    ASSERT_NE(dialog.client().currentCall(), 0u);
    EXPECT_NE(dialog.client().currentCall(), first);
    const HCALL again = offeredOnLine1();
    EXPECT_NE(again, 0u);
    ASSERT_TRUE(until([&] { return d.enabled(BrovicDialog::kDrop); })) << ::testing::PrintToString(tapi.shown);
    d.click(BrovicDialog::kDrop);
    ASSERT_TRUE(until([&] { return dialog.client().currentCall() == 0; }));
    if (again)
        endCall(again);

    // 5: a ring from outside: offered with its caller, answered.
    ASSERT_EQ(m_daemon.qlpcsim({"ring", "0", "0", "--from", "5551234"}), 0);
    ASSERT_TRUE(until([&] { return d.text(BrovicDialog::kState) == "Offering"; }))
        << ::testing::PrintToString(tapi.shown);
    ASSERT_TRUE(until([&] { return d.enabled(BrovicDialog::kAnswer); }));
    ASSERT_TRUE(until([&] { return d.text(BrovicDialog::kCallId) == "5551234"; }))
        << d.text(BrovicDialog::kCallId).toStdString();
    harness.screenshot(&dialog, "provider-offering");
    d.click(BrovicDialog::kAnswer);
    ASSERT_TRUE(until([&] { return d.text(BrovicDialog::kState) == "Connected"; }))
        << ::testing::PrintToString(tapi.shown);
    // The far party hangs up: the call is disconnected (the line's own drop ends it, as for any
    // TAPI call), Drop: idle.
    ASSERT_EQ(m_daemon.qlpcsim({"far", "0", "0", "hangup"}), 0);
    ASSERT_TRUE(until([&] { return d.text(BrovicDialog::kState) == "Disconnected"; }))
        << ::testing::PrintToString(tapi.shown);
    ASSERT_TRUE(until([&] { return d.enabled(BrovicDialog::kDrop); }));
    harness.screenshot(&dialog, "provider-disconnected");
    d.click(BrovicDialog::kDrop);
    ASSERT_TRUE(until([&] { return dialog.client().currentCall() == 0; })) << ::testing::PrintToString(tapi.shown);
    EXPECT_EQ(d.text(BrovicDialog::kState), "Idle");
    EXPECT_EQ(d.text(BrovicDialog::kCallId), "Unknown");

    // 6: no dial while the carrier is away: the refusal's box; after its return, a set that
    // refuses the key of the call appearance (the generic set seizes an appearance by its key):
    // the request is taken, its reply fails.
    forget();
    ASSERT_EQ(m_daemon.qlpcsim({"carrier", "0", "0", "drop"}), 0);
    ASSERT_TRUE(until([] {
        return !seen(LINE_LINEDEVSTATE, [](const Seen& s) { return s.p1 == LINEDEVSTATE_OUTOFSERVICE; }).empty();
    }));
    harness.messages.expect("", platform::ui::Answer::Ok, "Call origination failed!");
    d.click(BrovicDialog::kDial);
    harness.messages.verify();
    ASSERT_FALSE(harness.messages.shown().empty());
    EXPECT_EQ(harness.messages.shown().back().icon, platform::ui::Icon::Warning);
    EXPECT_EQ(dialog.client().currentCall(), 0u);
    ASSERT_EQ(m_daemon.qlpcsim({"carrier", "0", "0", "return"}), 0);
    ASSERT_TRUE(until([] {
        return !seen(LINE_LINEDEVSTATE, [](const Seen& s) { return s.p1 == LINEDEVSTATE_INSERVICE; }).empty();
    }));
    ASSERT_EQ(m_daemon.qlpcsim({"inject", "0", "0", "82", "result", "113"}), 0);
    // The seize fails: the request's reply is LINEERR_OPERATIONFAILED.
    char failedCaption[32];
    std::snprintf(failedCaption, sizeof failedCaption, "Error Code 0x%lX",
                  static_cast<unsigned long>(static_cast<DWORD>(LINEERR_OPERATIONFAILED)));
    harness.messages.expect(failedCaption, platform::ui::Answer::Ok, "TAPI Function Failed!");
    const size_t boxes = harness.messages.shown().size();
    tapi.forget();
    d.click(BrovicDialog::kDial);
    EXPECT_GT(tapi.lastResult, 0) << tapi.lastResult;
    ASSERT_TRUE(until([&] { return harness.messages.shown().size() > boxes; }))
        << ::testing::PrintToString(tapi.shown) << ::testing::PrintToString(tapi.messageStates)
        << ::testing::PrintToString(tapi.replies) << ::testing::PrintToString(tapi.calls);
    harness.messages.verify();
    EXPECT_EQ(harness.messages.shown().back().icon, platform::ui::Icon::Warning);
    harness.screenshot(&dialog, "provider-reply-failed");
    ASSERT_TRUE(until([&] { return dialog.client().currentCall() == 0; })) << ::testing::PrintToString(tapi.shown);

    // 7: Close Line, then the close box: the line closed (the test's open is the only one left),
    // TAPI shut down, each once and in that order.
    tapi.forget();
    d.click(BrovicDialog::kOpen);
    EXPECT_EQ(d.text(BrovicDialog::kOpen), "Open Line");
    EXPECT_TRUE(d.enabled(BrovicDialog::kLines));
    EXPECT_FALSE(d.enabled(BrovicDialog::kPlayWave));
    EXPECT_EQ(openersOfLine0(), "1 opens");
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.client().application(), 0u);
    EXPECT_EQ(tapi.calls, (std::vector<std::string>{"lineClose", "lineShutdown"}));
}

} // namespace
} // namespace brovic
