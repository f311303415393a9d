// DSP kind 1 over a fake voice board: the voice boards, the tones built per integration, the
// detection requests, the library's events as packets, the requests that play, and the binding.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "tsp/tsdi/CorvaneDSP.h"
#include "tsp/tsdi/DspEvents.h"
#include "tsp/tsdi/VoiceBinding.h"
#include "tsp/tsdi/tests/FakeVoice.h"
#include "tsp/tsdi/tests/HskFixture.h"

namespace tsp::tsdi {
namespace {

using testing::FakeVoice;
using Calls = std::vector<std::string>;
using Bytes = std::array<uint8_t, 2>;

// Two frequencies, on and off time, repeat count, the two frequency deviations and the two time
// deviations, in that order. The threaded test below only needs some valid definition.
const tsdi_tone_info_tag kTone{480, 620, 50, 50, 2, 20, 20, 10, 10};

// Collects what a DSP sends and traces. The callbacks may run on the DSP's event thread while the
// test reads, so every access takes the lock. They keep a pointer to the sink, which therefore has
// to outlive the DSP.
struct Sink {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Bytes> packets;
    std::vector<std::string> traces;

    DSP::SendPipe sendPipe()
    {
        return [this](const Packet& p) {
            std::lock_guard g(lock);
            // Keeps just the packet code and its first data byte, which is what the expected pairs
            // below compare.
            packets.push_back({p.code(), p.data()[0]});
            arrived.notify_all();
            // Zero reports to the DSP that the packet was sent.
            return 0u;
        };
    }
    TraceLine trace()
    {
        return [this](const std::string& t) {
            std::lock_guard g(lock);
            traces.push_back(t);
        };
    }
    // The next packet in order, waiting up to 10 s.
    std::optional<Bytes> next()
    {
        std::unique_lock g(lock);
        // The condition looks at the list and not at the notification, so a packet that came
        // before the wait began is returned at once. On a timeout the empty optional differs from
        // every expected packet, and the comparison fails.
        if (!arrived.wait_for(g, std::chrono::seconds(10), [&] { return m_taken < packets.size(); }))
            return std::nullopt;
        return packets[m_taken++];
    }
    // Counts every packet ever sent, including those that next() has handed out.
    size_t count()
    {
        std::lock_guard g(lock);
        return packets.size();
    }
    // Compares whole lines, so an expected text must include its channel number and any error
    // code.
    bool traced(const std::string& text)
    {
        std::lock_guard g(lock);
        return std::any_of(traces.begin(), traces.end(), [&](const std::string& t) { return t == text; });
    }

private:
    // Index of the first packet not yet handed out. Packets are never erased; next() only moves
    // this forward.
    size_t m_taken = 0;
};

class Corvane : public ::testing::Test {
protected:
    // Uses the fixture's current voice and boards, so a test that wants fresh fakes replaces them
    // before calling this.
    std::unique_ptr<CorvaneDSP> make(uint16_t channel = 0, uint16_t integration = 1)
    {
        CorvaneDSP::Context context;
        context.channel = channel;
        context.integration = integration;
        context.voice = voice;
        context.boards = boards;
        context.trace = sink.trace();
        auto dsp = std::make_unique<CorvaneDSP>(std::move(context), sink.sendPipe());
        EXPECT_FALSE(dsp->startFailed());
        return dsp;
    }
    // The template builds, as the rows of the tone table.
    Calls builds() const { return voice->callsOf({"pv_blddtcad", "pv_bldstcad"}); }
    // The device number is given out by the fake when the device is opened, so expected call lines
    // are built with it rather than with a fixed number.
    static std::string dev(const CorvaneDSP& d) { return std::to_string(d.device()); }

    // Declared before the boards, whose initializer below uses it.
    std::shared_ptr<FakeVoice> voice = std::make_shared<FakeVoice>();
    std::shared_ptr<CorvaneBoards> boards = std::make_shared<CorvaneBoards>(voice);
    // Outlives the DSPs that tests hold as locals, as their callbacks require.
    Sink sink;
};

TEST_F(Corvane, VoiceBoardsCoverEveryChannelAndTheirSilenceIsSetOncePerBoard)
{
    // Four channels to a board, both counted from 1 in the name: channel 5 is 5 / 4 + 1 = board 2
    // and 5 % 4 + 1 = channel 2.
    EXPECT_EQ(voiceDeviceName(0), "pvxxB1C1");
    EXPECT_EQ(voiceDeviceName(5), "pvxxB2C2");
    EXPECT_EQ(voiceDeviceName(23), "pvxxB6C4");

    struct Row {
        uint16_t channels;
        size_t boards;
    };
    // The board count is rounded up: 6 channels need 2 boards, 24 need exactly 6.
    for (const Row row : {Row{1, 1}, Row{4, 1}, Row{6, 2}, Row{24, 6}}) {
        SCOPED_TRACE(row.channels);
        voice->clearCalls();
        ASSERT_TRUE(boards->Initialize(row.channels, {}));
        EXPECT_EQ(boards->boardCount(), row.boards);
        Calls expected;
        for (size_t b = 0; b < row.boards; ++b) {
            expected.push_back("pv_open pvxxB" + std::to_string(b + 1) + " 0");
            // The fake hands out device numbers from 3 upwards, so board index b is device 3 + b.
            expected.push_back("pv_setparm " + std::to_string(3 + b) + " 0x2080040c 10");
        }
        EXPECT_EQ(voice->callsOf({"pv_open", "pv_setparm"}), expected);
        ASSERT_TRUE(boards->Shutdown({}));
        EXPECT_EQ(voice->callsOf({"pv_close"}).size(), row.boards);
        // A fresh fake starts again at device 3, which the expected numbers of the next row rely
        // on.
        voice = std::make_shared<FakeVoice>();
        boards = std::make_shared<CorvaneBoards>(voice);
    }

    // Six channels: channel 5 is on board 2, which the old count (6 / 4 = 1 board) left out.
    ASSERT_TRUE(boards->Initialize(6, {}));
    voice->clearCalls();
    EXPECT_EQ(boards->setSilence(5, 200, {}), 0u);
    // Devices 3 and 4 belong to the two boards opened by Initialize, so this extra opening of
    // board 2 gets 5 and is closed again after the one parameter.
    EXPECT_EQ(voice->calls(), (Calls{"pv_open pvxxB2 0", "pv_setparm 5 0x20800402 200", "pv_close 5"}));
    voice->clearCalls();
    // Channels 4 and 5 share board 2. The first silence value set for a board stays, so the 300
    // causes no call.
    EXPECT_EQ(boards->setSilence(4, 300, {}), 0u); // same board: done already
    EXPECT_TRUE(voice->calls().empty());
    // Channel 8 would be on board 3, and six channels have only two.
    EXPECT_EQ(boards->setSilence(8, 200, {}), 1u); // beyond the boards
    EXPECT_TRUE(voice->calls().empty());
}

TEST_F(Corvane, DestructionEndsTheThreadAlsoWhenItsStopEventCannotBePosted)
{
    auto dsp = make(2, 1);
    // The device is gone for the library: the stop's user event goes nowhere, and the thread's
    // wait has no event to wake it. The stop event still ends the thread.
    voice->failing.insert("kq_putevt");
    // Shared with the helper thread, so the promise still exists if the destruction hangs and the
    // test returns before it ends.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> destroyed = done->get_future();
    // A destructor that hangs would block any join. On a detached thread it shows up as a failed
    // wait after 30 s instead.
    std::thread([owned = std::move(dsp), done]() mutable {
        // The DSP is destroyed before the promise is fulfilled, so a ready future means that its
        // event thread has ended.
        owned.reset();
        done->set_value();
    }).detach();
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(sink.traced("CorvaneDSPEventThread() stopped on channel 2"));
    // The failing library must not be taken for a failed wait on the way out.
    EXPECT_FALSE(sink.traced("CorvaneDSPEventThread() kq_waitevtEx() channel: 2 failure: 0x7"));
}

TEST_F(Corvane, ABoardWhoseParameterFailsFailsTheStartOneThatDoesNotOpenIsOnlyTraced)
{
    // The fake fails either one exact call with its argument, as here, or every call of a name, as
    // below. Board 2 still opens.
    voice->failing.insert("pv_open pvxxB1");
    EXPECT_TRUE(boards->Initialize(8, {}));
    voice->failing.insert("pv_setparm");
    // A new object, because the first one has already been initialized.
    auto other = std::make_shared<CorvaneBoards>(voice);
    EXPECT_FALSE(other->Initialize(8, {}));
}

TEST_F(Corvane, ConstructionOpensTheChannelsDeviceAndDestructionEndsItsThread)
{
    auto dsp = make(5, 1);
    const std::string d = dev(*dsp);
    const Calls calls = voice->calls();
    // Guards the front() and the index below, which are undefined on an empty list.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "pv_open pvxxB2C2 0");
    // Old tones are deleted straight after the device is opened, ahead of the templates; the event
    // mask comes last.
    EXPECT_EQ(calls[1], "pv_deltones " + d);
    EXPECT_EQ(calls.back(), "pv_setevtmsk " + d + " 128");
    EXPECT_TRUE(sink.traced("CorvaneDSPEventThread() started on channel 5"));
    voice->clearCalls();
    dsp.reset();
    // The stop event for the thread is posted first and the device is closed last, so the thread
    // is never left with a device that has gone.
    EXPECT_EQ(voice->calls(), (Calls{"kq_putevt " + d + " 134 100", "pv_setevtmsk " + d + " 256",
                                     "pv_clrdigbuf " + d, "pv_close " + d}));
    EXPECT_TRUE(sink.traced("CorvaneDSPEventThread() stopped on channel 5"));

    voice->failing.insert("pv_open");
    CorvaneDSP::Context context;
    context.voice = voice;
    context.trace = sink.trace();
    // Built directly, since make() expects the start to succeed.
    CorvaneDSP failed(context, sink.sendPipe());
    EXPECT_TRUE(failed.startFailed());
}

TEST_F(Corvane, TonesByIntegration)
{
    // Template 101 depends on the integration: type 2 uses these frequencies and builds the
    // others' version as 102 instead.
    const std::string rolm101 = "pv_blddtcad 101 525 45 660 45 50 0 0 0 0";
    const std::string plain101 = "pv_blddtcad 101 327 29 441 26 50 0 0 0 0";
    const std::string busy = "pv_blddtcad 112 480 50 620 50 50 25 50 25 2";
    const std::string ringback = "pv_blddtcad 104 438 138 438 138 130 105 580 415 0";
    const std::string confirmation = "pv_blddtcad 111 350 45 440 45 10 5 10 5 2";
    const std::string error = "pv_bldstcad 105 620 45 50 25 50 25 1";
    struct Row {
        uint16_t integration;
        Calls builds;
    };
    const Row rows[] = {
        {1, {plain101, busy, ringback, confirmation, error}},
        {2,
         {rolm101, "pv_blddtcad 102 327 29 441 26 50 0 0 0 0", "pv_bldstcad 103 480 45 100 0 0 0 0",
          "pv_bldstcad 110 300 45 25 10 25 10 1", busy, ringback, error}},
        {3, {plain101, busy, ringback}},
        {4, {plain101, busy, ringback}},
        {5, {plain101, busy, ringback, confirmation, error}},
        {7, {plain101, busy, ringback}},
    };
    // Rows are exact lists in build order. Types 3, 4 and 7 leave out the confirmation and error
    // tones, while type 2 has the error tone but no confirmation tone.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.integration);
        voice->clearCalls();
        auto dsp = make(0, row.integration);
        EXPECT_EQ(builds(), row.builds);
        // Each template is added right after its build, then disabled.
        const Calls calls = voice->callsOf({"pv_blddtcad", "pv_bldstcad", "pv_addtone", "pv_distone"});
        // Three calls belong to each template, so template i takes the places 3 * i to 3 * i + 2:
        // build, add, disable.
        ASSERT_EQ(calls.size(), row.builds.size() * 3);
        for (size_t i = 0; i < row.builds.size(); ++i) {
            // Both build names have 11 characters, so with the space the three digits of the
            // template's number start at 12.
            const std::string id = row.builds[i].substr(12, 3);
            EXPECT_EQ(calls[3 * i + 1], "pv_addtone " + dev(*dsp) + " NULL 0");
            EXPECT_EQ(calls[3 * i + 2], "pv_distone " + dev(*dsp) + " " + id + " 3");
        }
    }
}

TEST_F(Corvane, ConfigurableTonesAndSorvexDetectionRebuildAndReenable)
{
    auto dsp = make(0, 1);
    const std::string d = dev(*dsp);
    // Bit 0x1 is template 101 and bit 0x4 is template 104; these two have to be enabled again
    // after a rebuild.
    ASSERT_EQ(dsp->CpDetectEnable(0x5, 0), 0u); // dial tone and ringback on
    voice->clearCalls();

    // Tone 3 is built only once it is defined, as a single tone when f2 is 0.
    const tsdi_tone_info_tag fax{1100, 0, 50, 300, 1, 40, 0, 10, 50};
    ASSERT_EQ(dsp->SetTone(3, &fax), 0u);
    const Calls rebuilt = builds();
    // The order changes on the way to the library: frequency 1100 with deviation 40, on time 50
    // with 10, off time 300 with 50, then the repeat count 1.
    EXPECT_NE(std::find(rebuilt.begin(), rebuilt.end(), "pv_bldstcad 108 1100 40 50 10 300 50 1"), rebuilt.end());
    // The old templates went first; what was enabled is enabled again after the rebuild.
    const Calls order = voice->callsOf({"pv_deltones", "pv_enbtone"});
    EXPECT_EQ(order, (Calls{"pv_deltones " + d, "pv_enbtone " + d + " 101 1", "pv_enbtone " + d + " 104 1"}));

    const tsdi_tone_info_tag answer{2100, 2200, 100, 0, 0, 50, 50, 20, 0};
    voice->clearCalls();
    ASSERT_EQ(dsp->SetTone(4, &answer), 0u);
    // With a second frequency the two-tone build is used, each frequency followed by its
    // deviation.
    EXPECT_EQ(builds().back(), "pv_blddtcad 109 2100 50 2200 50 100 20 0 0 0");

    // Sorvex detection changes the library's tones 258 (from tone 4), 253 and 259 and leaves 109 out.
    voice->clearCalls();
    uint32_t on = 1;
    ASSERT_EQ(dsp->setParm(9, &on), 0u);
    // The values set for tone 4 come back here for 258: 2100 and 2200 with deviation 50, and
    // duration 100 with 20. The changes are made before the call that puts them into force on the
    // device.
    EXPECT_EQ(voice->callsOf({"pv_chgdur", "pv_chgfreq", "pv_chgrepcnt", "pv_initcallp"}),
              (Calls{"pv_chgdur 258 100 20 0 0", "pv_chgfreq 258 2100 50 2200 50", "pv_chgrepcnt 258 0",
                     "pv_chgdur 253 25 10 25 10", "pv_chgfreq 253 500 200 525 175", "pv_chgrepcnt 253 4",
                     "pv_chgdur 259 100 0 0 0", "pv_chgfreq 259 3000 0 0 0", "pv_chgrepcnt 259 0",
                     "pv_initcallp " + d}));
    for (const std::string& b : builds())
        EXPECT_EQ(b.find("pv_blddtcad 109"), std::string::npos);
    voice->clearCalls();
    // The same value again is recognized as no change, which spares the device a full deletion and
    // rebuild of its tones.
    ASSERT_EQ(dsp->setParm(9, &on), 0u); // no change: nothing rebuilt
    EXPECT_TRUE(voice->calls().empty());

    // Only the configurable tones can be set; 5 is beyond them.
    EXPECT_EQ(dsp->SetTone(5, &fax), 1u);
}

TEST_F(Corvane, DetectionRequestsEnableWhatChanged)
{
    // The channel is brought to f0 and t0, then asked for f1 and t1. Only the calls of the second
    // request are compared, so they show the difference between the two states.
    struct Row {
        const char* name;
        uint16_t integration;
        uint32_t f0, t0, f1, t1;
        long lineState;
        Calls expected; // "D" stands for the device
    };
    // In the second row the mask goes from 0x5 to 0x4: bit 0x1 is gone, so 101 is disabled, and
    // 104 is not touched because its bit stays. Type 3 built no error tone, so bit 0x40 has
    // nothing to enable there.
    const Row rows[] = {
        {"dial tone and ringback on", 1, 0, 0, 0x5, 0, 0, {"pv_enbtone D 101 1", "pv_enbtone D 104 1"}},
        {"dial tone off", 1, 0x5, 0, 0x4, 0, 0, {"pv_distone D 101 1"}},
        {"error tone on integration 3 enables nothing", 3, 0, 0, 0x40, 0, 0, {}},
        {"ROLM's own tones", 2, 0, 0, 0x10140, 0, 0,
         {"pv_enbtone D 102 1", "pv_enbtone D 103 1", "pv_enbtone D 105 1", "pv_enbtone D 110 1"}},
        {"undefined configurable tones stay off", 1, 0, 0, 0x1808, 0, 0, {}},
        {"confirmation tone on Lucent", 5, 0, 0, 0x8000, 0, 0, {"pv_enbtone D 111 1"}},
        {"silence on reports the line now", 1, 0, 0, 0, 0x4, PV_LS_SILENCE,
         {"kq_putevt D 134 2", "pv_setevtmsk D 6", "pv_clrdigbuf D"}},
        {"silence on, not silent", 1, 0, 0, 0, 0x4, 0, {"kq_putevt D 134 3", "pv_setevtmsk D 6", "pv_clrdigbuf D"}},
        {"silence off, DTMF on", 1, 0, 0x4, 0, 0x1, 0, {"pv_setevtmsk D 0"}},
        {"voice starts the analysis", 1, 0, 0, 0, 0x2, 0, {"pv_dial D \"\" block 0x8001"}},
        {"voice off stops it", 1, 0, 0x2, 0, 0, 0, {"pv_stopch D 0x8000"}},
        {"connect frequency starts it", 1, 0, 0, 0x4000, 0, 0, {"pv_dial D \"\" block 0x8001"}},
        {"0x400 does not", 1, 0, 0, 0x400, 0, 0, {}},
        {"answering machine without Sorvex does not", 1, 0, 0, 0, 0x8, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        voice = std::make_shared<FakeVoice>();
        boards = std::make_shared<CorvaneBoards>(voice);
        auto dsp = make(0, row.integration);
        // Puts the earlier state in place; its calls are cleared from the log below.
        ASSERT_EQ(dsp->CpDetectEnable(row.f0, row.t0), 0u);
        // Set after the first request, so that only the second one can see this line state.
        voice->lineState = row.lineState;
        voice->clearCalls();
        ASSERT_EQ(dsp->CpDetectEnable(row.f1, row.t1), 0u);
        Calls expected;
        for (std::string call : row.expected) {
            // Replaces the first capital D of the line, which is the placeholder because the
            // library's call names are in lower case.
            call.replace(call.find('D'), 1, dev(*dsp));
            expected.push_back(call);
        }
        // Only these calls are compared; others that a request makes do not affect the row.
        EXPECT_EQ(voice->callsOf({"pv_enbtone", "pv_distone", "kq_putevt", "pv_setevtmsk", "pv_clrdigbuf",
                                  "pv_dial", "pv_stopch"}),
                  expected);
    }

    auto dsp = make();
    // A bit outside the known ones refuses the whole request, and the trace gives the mask in hex:
    // 16 appears as 0x10.
    EXPECT_EQ(dsp->CpDetectEnable(0x20000, 0), 1u);
    EXPECT_TRUE(sink.traced("DSP::CpDetectEnable() channel: 0 invalid dwFreqEnable: 0x20000"));
    EXPECT_EQ(dsp->CpDetectEnable(0, 16), 1u);
    EXPECT_TRUE(sink.traced("DSP::CpDetectEnable() channel: 0 invalid dwToneEnable: 0x10"));
}

TEST_F(Corvane, TheAnalysisBlock)
{
    auto dsp = make(0, 1);
    bool suppressed = false;

    // Called directly, so the block can be checked without starting an analysis. No parameter has
    // been set yet, so these are the default values: 4 rings and 4000 for no ringback.
    PV_CPBLOCK b = dsp->analysisBlock(0x200, 0x2, suppressed);
    EXPECT_FALSE(suppressed);
    EXPECT_EQ(b.rings, 4);
    EXPECT_EQ(b.noringback, 4000);
    EXPECT_EQ(b.reserved6, 0xFFFF);
    EXPECT_EQ(b.mode, 5); // voice with fax
    EXPECT_EQ(b.machine_ms, 0);
    EXPECT_EQ(b.fax1_low, 900);
    EXPECT_EQ(b.fax1_high, 1100);
    EXPECT_EQ(b.fax1_min, 5);
    EXPECT_EQ(b.fax1_max, 50);
    EXPECT_EQ(b.fax2_low, 1300);
    EXPECT_EQ(b.fax3_high, 1900);
    EXPECT_EQ(b.noanswer, 0);

    b = dsp->analysisBlock(0x10, 0, suppressed);
    // Without 0x200 the mode drops to 2 and the fax ranges stay 0.
    EXPECT_EQ(b.mode, 2);
    EXPECT_EQ(b.fax1_low, 0);

    uint32_t value = 0;
    // A ring count of 0 sets the suppressed flag, which the later count of 2 clears again.
    ASSERT_EQ(dsp->setParm(8, &value), 0u);
    b = dsp->analysisBlock(0x10, 0, suppressed);
    EXPECT_TRUE(suppressed);
    EXPECT_EQ(b.rings, 0);

    uint32_t on = 1;
    ASSERT_EQ(dsp->setParm(9, &on), 0u);
    value = 2;
    ASSERT_EQ(dsp->setParm(8, &value), 0u);
    // The variable can be reused because setParm has taken its value by the time it returns: the
    // block below still has 2 rings.
    value = 60000;
    ASSERT_EQ(dsp->setParm(11, &value), 0u);
    b = dsp->analysisBlock(0x200, 0x8, suppressed);
    EXPECT_FALSE(suppressed);
    EXPECT_EQ(b.rings, 2);
    EXPECT_EQ(b.noanswer, 600);
    // The mode depends on both masks: 0x200 with 0x8 gives 8, and 0x8 without it gives 7 further
    // down.
    EXPECT_EQ(b.mode, 8);
    EXPECT_EQ(b.machine_ms, 1000);
    // Parameter 11 replaces the default of 4000, and 60000 still fits into 16 bits.
    EXPECT_EQ(b.noringback, 60000);

    // 200 rings of 600 units would wrap the 16-bit field: held at its largest.
    value = 200;
    ASSERT_EQ(dsp->setParm(8, &value), 0u);
    b = dsp->analysisBlock(0, 0x8, suppressed);
    EXPECT_EQ(b.rings, 200);
    EXPECT_EQ(b.noanswer, 0xFFFF);
    EXPECT_EQ(b.mode, 7);

    // The block goes to the library as built.
    ASSERT_EQ(dsp->CpDetectEnable(0, 0x8), 0u);
    EXPECT_EQ(voice->lastBlock().mode, 7);
    EXPECT_EQ(voice->lastBlock().noanswer, 0xFFFF);
}

TEST_F(Corvane, LibraryEventsBecomePackets)
{
    auto dsp = make(0, 2);
    const int d = dsp->device();
    // Status events carry a kind and a value: kind 8 brings a digit, and kind 17 the number of the
    // tone template that was heard.
    auto status = [&](uint16_t kind, uint16_t value) { voice->injectStatus(d, kind, value); };
    using A = FakeVoice::Attributes;
    auto analysis = [&](A a) { voice->inject(d, PVEV_ANALYSIS, {}, a); };

    // An event to inject and the one packet it has to produce, given as code and first data byte.
    struct Row {
        const char* name;
        std::function<void()> event;
        Bytes packet;
    };
    // Needed for the digit row, since digits are dropped while this bit is off.
    ASSERT_EQ(dsp->CpDetectEnable(0, 0x1), 0u); // DTMF reporting on
    // Fields that an analysis row does not name keep their defaults. For a played tone the
    // termination mask decides: 0 means it ran to its end (24), 1 means it was stopped (23).
    const Row rows[] = {
        {"silence on", [&] { status(2, 0); }, {16, 32}},
        {"silence off", [&] { status(3, 0); }, {16, 33}},
        {"digit", [&] { status(8, '5'); }, {17, '5'}},
        {"ROLM dial tone", [&] { status(17, 101); }, {13, 12}},
        {"dial tone 2", [&] { status(17, 102); }, {13, 13}},
        {"ringback", [&] { status(17, 104); }, {11, 0}},
        {"busy", [&] { status(17, 112); }, {1, 0}},
        {"digits played", [&] { voice->inject(d, PVEV_DIGITS); }, {18, 24}},
        {"tone played", [&] { voice->inject(d, PVEV_TONE, {}, A{.termMask = 0}); }, {12, 24}},
        {"tone stopped", [&] { voice->inject(d, PVEV_TONE, {}, A{.termMask = 1}); }, {12, 23}},
        {"busy result", [&] { analysis({.cpterm = 7}); }, {1, 0}},
        {"no answer", [&] { analysis({.cpterm = 8}); }, {7, 2}},
        {"no ringback", [&] { analysis({.cpterm = 9}); }, {7, 4}},
        {"no dial tone", [&] { analysis({.cpterm = 17}); }, {7, 3}},
        {"cadence break", [&] { analysis({.cpterm = 10, .conntype = 1}); }, {10, 0}},
        {"voice", [&] { analysis({.cpterm = 10, .conntype = 3}); }, {2, 0}},
        {"machine", [&] { analysis({.cpterm = 10, .conntype = 4}); }, {3, 0}},
        {"SIT 985/1429", [&] { analysis({.cpterm = 11, .hz1 = 985, .hz2 = 1429}); }, {19, 27}},
        {"SIT 1200/1600", [&] { analysis({.cpterm = 11, .hz1 = 1200, .hz2 = 1600}); }, {19, 31}},
        {"stopped", [&] { analysis({.cpterm = 12}); }, {7, 5}},
        {"fax 258", [&] { analysis({.cpterm = 18, .toneId = 258}); }, {4, 25}},
        {"error 3", [&] { analysis({.cpterm = 256, .cperror = 3}); }, {6, 19}},
        {"failure", [&] { analysis({.cpterm = -1}); }, {6, 6}},
        {"other", [&] { analysis({.cpterm = 99}); }, {6, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.event();
        // Waiting for each packet before the next event keeps the rows apart, so a wrong or
        // missing packet is reported under its own name.
        EXPECT_EQ(sink.next(), std::optional<Bytes>(row.packet));
    }

    // Without DTMF reporting digits are dropped; an event of another device is skipped.
    ASSERT_EQ(dsp->CpDetectEnable(0, 0), 0u);
    // These three events must send nothing. Packets keep the order of their events, so when the
    // silence event after them yields the next packet, the earlier ones were dropped and not just
    // late.
    status(8, '7');
    voice->inject(d + 100, PVEV_DIGITS);
    voice->inject(d, PVEV_ERROR); // no beep playing: traced only
    status(2, 0);
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{16, 32}));
    EXPECT_TRUE(sink.traced("CorvaneDSPEventThread() channel: 0 error event"));
}

TEST_F(Corvane, ABlockedChannelDropsEvents)
{
    auto dsp = make();
    dsp->setBlockedQuery([] { return true; });
    voice->injectStatus(dsp->device(), 2, 0);
    voice->inject(dsp->device(), PVEV_DIGITS);
    // Destruction waits for the event thread, so the count below cannot miss a packet still on its
    // way.
    dsp.reset(); // the thread took every event before its stop
    EXPECT_EQ(sink.count(), 0u);
}

TEST_F(Corvane, ACancelStopsTheDigitsStillPlaying)
{
    auto dsp = make();
    const std::string d = dev(*dsp);
    voice->clearCalls();
    ASSERT_EQ(dsp->dial("123#ABC"), 0u);
    // A null number is the cancel. It stops the channel only while digits are playing.
    ASSERT_EQ(dsp->dial(nullptr), 0u);
    // Letters are lowered on the way to the library: "123#ABC" is dialled as "123#abc".
    EXPECT_EQ(voice->calls(), (Calls{"pv_dial " + d + " \"123#abc\" NULL 0x8000", "pv_stopch " + d + " 0x8000"}));
    voice->inject(dsp->device(), PVEV_DIGITS, {}, {.termMask = 1});
    // Value 23 reports digits that were cancelled and 24 digits that played to the end.
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{18, 23}));
    EXPECT_TRUE(sink.traced("CorvaneDSPEventThread() cancel digit generation channel 0"));

    // Nothing playing: a cancel stops nothing; the next dial completes normally.
    voice->clearCalls();
    ASSERT_EQ(dsp->dial(nullptr), 0u);
    // Were the cancel remembered with nothing playing, the dial below would report 23 in place of
    // 24.
    EXPECT_TRUE(voice->callsOf({"pv_stopch"}).empty());
    ASSERT_EQ(dsp->dial("9"), 0u);
    voice->inject(dsp->device(), PVEV_DIGITS);
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{18, 24}));

    // The provider's cancel and requeue: the new digits start before the old ones' completion
    // came; that completion still reports the cancel, and the new one completes whole.
    ASSERT_EQ(dsp->dial("123"), 0u);
    ASSERT_EQ(dsp->dial(nullptr), 0u);
    ASSERT_EQ(dsp->dial("456"), 0u);
    // Two completions are due, and they are matched to the dials in order: the first belongs to
    // the cancelled "123", the second to "456".
    voice->inject(dsp->device(), PVEV_DIGITS, {}, {.termMask = 1});
    voice->inject(dsp->device(), PVEV_DIGITS);
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{18, 23}));
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{18, 24}));

    voice->failing.insert("pv_dial");
    EXPECT_EQ(dsp->dial("1"), 1u);
}

TEST_F(Corvane, OneDigitAndTheBeep)
{
    auto dsp = make();
    const std::string d = dev(*dsp);
    voice->clearCalls();
    ASSERT_EQ(dsp->GenerateTone(1, 14), 0u);
    // Digit number 14 is "#"; 16 is out of range, as the refusal below shows.
    EXPECT_EQ(voice->calls(), (Calls{"pv_dial " + d + " \"#\" NULL 0x8000"}));
    voice->inject(dsp->device(), PVEV_DIGITS);
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{12, 24})); // a single digit completes as a tone
    EXPECT_EQ(dsp->GenerateTone(1, 16), 1u);
    // Of the kinds tried here only 1 is accepted.
    EXPECT_EQ(dsp->GenerateTone(2, 1), 1u);
    EXPECT_EQ(dsp->GenerateTone(3, 1), 1u);

    const tsdi_beep_info_tag beep{1000, 0, -10, 0};
    ASSERT_EQ(dsp->SetBeep(&beep), 0u);
    struct Row {
        uint32_t duration;
        int units;
    };
    // Milliseconds become units of 10 ms: 500 gives 50. A duration of 5 ms would come to 0 units,
    // so it is held at 1, and the largest value becomes -1.
    for (const Row row : {Row{500, 50}, Row{5, 1}, Row{0xFFFFFFFF, -1}}) {
        voice->clearCalls();
        ASSERT_EQ(dsp->GenerateBeep(row.duration), 0u);
        EXPECT_EQ(voice->calls(), (Calls{"pv_bldtngen 1000 0 -10 0 " + std::to_string(row.units),
                                         "pv_playtone " + d + " 1000 0 " + std::to_string(row.units) + " 0x8000"}));
    }
    voice->clearCalls();
    // Duration 0 stops the beep. As with the digits, this reaches the library only while one is
    // playing.
    ASSERT_EQ(dsp->GenerateBeep(0), 0u);
    EXPECT_EQ(voice->calls(), (Calls{"pv_stopch " + d + " 0x8000"}));
    voice->inject(dsp->device(), PVEV_TONE, {}, {.termMask = 1});
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{12, 23}));
    voice->clearCalls();
    ASSERT_EQ(dsp->GenerateBeep(0), 0u); // no beep plays now
    EXPECT_TRUE(voice->calls().empty());

    // The boards went away under a playing beep.
    ASSERT_EQ(dsp->GenerateBeep(100), 0u);
    // While a beep is playing, an error event ends it, and the provider gets the stopped
    // completion instead of waiting for one that will not come. With no beep playing the same
    // event is only traced.
    voice->inject(dsp->device(), PVEV_ERROR);
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{12, 23}));
}

TEST_F(Corvane, AnErrorToneStopsTheAnalysisWithoutItsStopResult)
{
    auto dsp = make(0, 1);
    const std::string d = dev(*dsp);
    // Turns on the error tone (0x40, template 105) and the voice analysis (0x2) that the tone is
    // going to interrupt.
    ASSERT_EQ(dsp->CpDetectEnable(0x40, 0x2), 0u);
    voice->clearCalls();
    voice->injectStatus(dsp->device(), 17, 105);
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{8, 0}));
    // The log is read as soon as the packet has arrived, so the stop has to be made before the
    // packet is sent.
    EXPECT_EQ(voice->calls(), (Calls{"pv_stopch " + d + " 0x8000"}));
    // The result of the stop that the error tone caused. It must send nothing, which the silence
    // event below shows by being the next packet.
    voice->inject(dsp->device(), PVEV_ANALYSIS, {}, {.cpterm = 12});
    // The next analysis's stop is reported again.
    voice->injectStatus(dsp->device(), 2, 0);
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{16, 32}));
    ASSERT_EQ(dsp->CpDetectEnable(0, 0x2), 0u);
    ASSERT_EQ(dsp->CpDetectEnable(0, 0), 0u);
    // The same result, but this time the stop came from a request, so it is reported. The
    // suppression therefore covers a single result and does not carry over.
    voice->inject(dsp->device(), PVEV_ANALYSIS, {}, {.cpterm = 12});
    EXPECT_EQ(sink.next(), std::optional<Bytes>(Bytes{7, 5}));
}

TEST_F(Corvane, ParametersReachTheDevice)
{
    // The silence parameter further down goes to a board, so the boards have to be there.
    ASSERT_TRUE(boards->Initialize(4, {}));
    auto dsp = make(1, 1);
    const std::string d = dev(*dsp);
    voice->clearCalls();
    uint32_t value = 12;
    for (uint32_t parm : {4u, 5u, 6u, 7u})
        ASSERT_EQ(dsp->setParm(parm, &value), 0u);
    // Parameters 4 to 7 each go straight to the channel's own device with the value unchanged.
    EXPECT_EQ(voice->calls(), (Calls{"pv_setparm " + d + " 0x20000208 12", "pv_setparm " + d + " 0x20000209 12",
                                     "pv_setparm " + d + " 0x20000101 12", "pv_setparm " + d + " 0x20000201 12"}));
    EXPECT_EQ(dsp->setParm(3, &value), 1u);
    EXPECT_EQ(dsp->setParm(2, &value), 1u);
    EXPECT_EQ(dsp->setParm(12, &value), 1u);
    value = 200;
    EXPECT_EQ(dsp->setParm(1, &value), 0u);
    // Parameter 1 belongs to the whole board: channel 1 is on board 1, so that device is opened
    // and not the channel's.
    EXPECT_EQ(voice->callsOf({"pv_open"}).back(), "pv_open pvxxB1 0");
    const std::string set = voice->callsOf({"pv_setparm"}).back();
    // The last 15 characters are the parameter and its value, so the check does not depend on the
    // number given to the board's device.
    EXPECT_EQ(set.substr(set.size() - 15), " 0x20800402 200");
    // Parameter 11 accepts a null pointer and still returns 0.
    EXPECT_EQ(dsp->setParm(11, nullptr), 0u);
}

TEST_F(Corvane, ATemplatesBuildAndAddAreOneHoldOverEveryChannel)
{
    // Makes it more likely that another channel's build falls between a build and its add, should
    // the two not be held together.
    voice->widenBuildWindow(true);
    // Sized in advance: each thread fills only its own element, and the vector never moves while
    // they run.
    std::vector<std::unique_ptr<CorvaneDSP>> dsps(8);
    std::vector<std::thread> threads;
    for (uint16_t c = 0; c < dsps.size(); ++c)
        threads.emplace_back([&, c] {
            CorvaneDSP::Context context;
            context.channel = c;
            context.integration = 2;
            context.voice = voice;
            context.trace = sink.trace();
            // The constructor builds templates too, so the channels compete from their first call,
            // and each SetTone repeats the whole rebuild.
            dsps[c] = std::make_unique<CorvaneDSP>(std::move(context), sink.sendPipe());
            for (int i = 0; i < 5; ++i)
                (void)dsps[c]->SetTone(1, &kTone);
        });
    for (auto& t : threads)
        t.join();
    // The add call names no template, as its NULL argument shows, so it has to follow its own
    // build directly. Zero means that no channel added a template which another had built.
    EXPECT_EQ(voice->foreignAdds(), 0);
}

// ---- the binding --------------------------------------------------------------------------------

TEST(VoiceBindingTest, MissingLibrariesLeaveStubsThatFailWithTheirLastErrors)
{
    VoiceBinding binding({"/nonexistent/libnone.so", "/nonexistent/libold.so", "/nonexistent/libev.so",
                          "/nonexistent/libevold.so"});
    // Both init calls return 0 although nothing was loaded, so callers have to ask voiceBound()
    // and eventsBound() to learn whether a library is there.
    EXPECT_EQ(binding.kq_libinit(1), 0);
    EXPECT_EQ(binding.pv_libinit(1), 0);
    EXPECT_FALSE(binding.voiceBound());
    EXPECT_FALSE(binding.eventsBound());
    EXPECT_EQ(binding.pv_open("pvxxB1C1", 0), -1);
    EXPECT_EQ(binding.lastError(-1), kVoiceStubError);
    EXPECT_STREQ(binding.lastErrorText(-1), "voice library not loaded");
    // This stub's return value of 0 does not show a failure; only the last error does.
    EXPECT_EQ(binding.ATPV_LINEST(3), 0);
    EXPECT_EQ(binding.lastError(3), kVoiceStubError);
    long event = 0;
    const int device = 3;
    EXPECT_EQ(binding.kq_waitevtEx(&device, 1, -1, &event), -1);
    EXPECT_EQ(binding.lastError(3), kEventStubError);
    EXPECT_EQ(binding.ATKQ_LASTERR(3), 9);
    // An empty string and not a null pointer, so the name can be printed without a check.
    EXPECT_STREQ(binding.ATKQ_NAMEP(3), "");
    EXPECT_EQ(binding.kq_getevtdatap(event), nullptr);

    // Each thread has its own last error.
    long other = 0;
    std::thread([&] {
        (void)binding.kq_putevt(3, 134, 0, nullptr, 0);
        other = binding.lastError(3);
    }).join();
    // The other thread's error is read there and compared after the join; the check below then
    // shows that this thread's own value follows its own last call.
    EXPECT_EQ(other, kEventStubError);
    (void)binding.pv_close(3);
    EXPECT_EQ(binding.lastError(3), kVoiceStubError);
}

TEST(VoiceBindingTest, AFoundLibraryBindsTheNamesItHasAndOnlyOnce)
{
    const std::string fake = TSDI_FAKE_VOICE_LIBRARY;
    // The same file serves under all four names, so whichever name is chosen, it loads.
    VoiceBinding binding({fake, fake, fake, fake});
    ASSERT_EQ(binding.pv_libinit(1), 0);
    ASSERT_EQ(binding.kq_libinit(0), 0);
    EXPECT_TRUE(binding.voiceBound());
    // A second init is refused while the library is bound.
    EXPECT_EQ(binding.pv_libinit(1), -1);
    EXPECT_EQ(binding.kq_libinit(1), -1);
    EXPECT_EQ(binding.pv_open("pvxxB1C1", 0), 42); // the fake's
    // Each name is bound separately: one that the library lacks keeps its stub while its
    // neighbours call the real functions.
    EXPECT_EQ(binding.pv_close(42), -1);           // missing there: a stub
    EXPECT_EQ(binding.lastError(42), kVoiceStubError);
    EXPECT_EQ(binding.ATKQ_LASTERR(42), 4242); // the fake's
    binding.pv_libuninit();
    binding.kq_libuninit();
    EXPECT_FALSE(binding.voiceBound());
    EXPECT_EQ(binding.pv_open("pvxxB1C1", 0), -1);
    // Uninit brings the stubs back and also allows a new init.
    EXPECT_EQ(binding.pv_libinit(1), 0);
}

TEST(VoiceBindingTest, TheLibraryNameByFlagsAndVersion)
{
    EXPECT_EQ(chooseVoiceLibrary(1, std::nullopt), "LIBPVXMT.DLL");
    EXPECT_EQ(chooseVoiceLibrary(1, 0x40000), "LIBPVXMT.DLL");
    EXPECT_EQ(chooseVoiceLibrary(0, std::nullopt), "LIBPVXX.DLL");
    // The major version is in the upper 16 bits and the minor in the lower: 0x4000A is 4.10 and
    // still takes the old library, 0x4000B is 4.11 and takes the multithreaded one. With flags 1
    // the version plays no part.
    EXPECT_EQ(chooseVoiceLibrary(0, 0x4000A), "LIBPVXX.DLL");
    EXPECT_EQ(chooseVoiceLibrary(0, 0x4000B), "LIBPVXMT.DLL");
    EXPECT_EQ(chooseVoiceLibrary(0, 0x50000), "LIBPVXMT.DLL");
    EXPECT_EQ(chooseEventLibrary(1), "LIBSKQMT.DLL");
    EXPECT_EQ(chooseEventLibrary(0), "LIBSKQ.DLL");
}

// Flags 0: the multithreaded library is taken only when its version block says it is newer than
// 4.10; up to 4.10, or without a block, the old library's name is loaded.
TEST(VoiceBindingTest, FlagsZeroChoosesByTheMultithreadedLibrarysVersionBlock)
{
    const std::string plain = TSDI_FAKE_VOICE_LIBRARY; // no version block
    const std::string v410 = TSDI_FAKE_VOICE_LIBRARY_4_10;
    const std::string v411 = TSDI_FAKE_VOICE_LIBRARY_4_11;
    // The names offered for the multithreaded and the old library, and the one that must be
    // loaded.
    struct Case {
        std::string multithreaded;
        std::string old;
        std::string expected;
    } cases[] = {
        {v411, plain, v411},
        {v410, plain, plain},
        {plain, v410, v410},
    };
    for (const auto& c : cases) {
        // The event libraries play no part here; any file that loads will do.
        VoiceBinding binding({c.multithreaded, c.old, plain, plain});
        ASSERT_EQ(binding.pv_libinit(0), 0) << c.multithreaded;
        EXPECT_EQ(binding.voiceName(), c.expected) << c.multithreaded;
        EXPECT_TRUE(binding.voiceBound());
        binding.pv_libuninit();
        // Flags 1 takes the multithreaded name whatever its version.
        ASSERT_EQ(binding.pv_libinit(1), 0);
        EXPECT_EQ(binding.voiceName(), c.multithreaded);
        // Released at the end of each round, since another init on a bound object would fail.
        binding.pv_libuninit();
    }
}

// ---- the module and the channel over kind 1 ------------------------------------------------------

class FakeDspSystem final : public DspSystem {
public:
    // What bind() is to answer; a test sets it before starting the system.
    Binding binding = Binding::Bound;
    bool initializes = true;
    // One shared list for all four calls, so that their order can be checked as well.
    std::vector<std::string> calls;
    Binding bind() override
    {
        calls.push_back("bind");
        return binding;
    }
    void unbind() override { calls.push_back("unbind"); }
    bool initialize(uint16_t channels) override
    {
        calls.push_back("initialize " + std::to_string(channels));
        return initializes;
    }
    bool shutdown() override
    {
        calls.push_back("shutdown");
        return true;
    }
};

class CorvaneModule : public testing::HskFixture {
protected:
    void makeKindOne()
    {
        // The old module goes first, because both would use the same native board.
        module.reset();
        // Local copies of the shared pointers let the factory capture them by value, so the fakes
        // live as long as the module that holds the factory.
        auto v = voice;
        auto b = boards;
        auto native = api;
        module = std::make_unique<Module>(
            api,
            [v, b, native](uint32_t, uint16_t channel, uint16_t integration, DSP::SendPipe send) {
                CorvaneDSP::Context context;
                context.channel = channel;
                context.integration = integration;
                context.voice = v;
                context.boards = b;
                context.native = native;
                return std::make_unique<CorvaneDSP>(std::move(context), std::move(send));
            },
            system);
        traceEverything();
    }
    std::shared_ptr<FakeVoice> voice = std::make_shared<FakeVoice>();
    std::shared_ptr<CorvaneBoards> boards = std::make_shared<CorvaneBoards>(voice);
    std::shared_ptr<FakeDspSystem> system = std::make_shared<FakeDspSystem>();
};

TEST_F(CorvaneModule, AMissingLibraryFailsTheSystemStart)
{
    for (auto missing : {DspSystem::Binding::NoVoiceLibrary, DspSystem::Binding::NoEventLibrary}) {
        // The fake system is shared by all rounds, so its log is emptied for each.
        system->calls.clear();
        system->binding = missing;
        makeKindOne();
        uint16_t count = 0;
        uint32_t kind = 0;
        EXPECT_EQ(module->StartSystem(&count, &kind), 1u);
        // After a failed bind nothing is initialized, but the unbind still follows, since one of
        // the two libraries may have been loaded.
        EXPECT_EQ(system->calls, (std::vector<std::string>{"bind", "unbind"}));
        // The native board has not been touched at this point.
        EXPECT_EQ(api->sysResets.load(), 0);
        EXPECT_TRUE(traced(missing == DspSystem::Binding::NoVoiceLibrary
                               ? "TSDI_StartSystem() voice library not loaded"
                               : "TSDI_StartSystem() event library not loaded"));
        EXPECT_FALSE(module->started());
    }

    system->calls.clear();
    system->binding = DspSystem::Binding::Bound;
    system->initializes = false;
    makeKindOne();
    uint16_t count = 0;
    uint32_t kind = 0;
    EXPECT_EQ(module->StartSystem(&count, &kind), 1u);
    EXPECT_TRUE(traced("CHANNEL::Initialize() failure starting DSP system"));
    EXPECT_EQ(api->sysReleases.load(), 1);
    // When initializing fails, the teardown still runs in full: the shutdown comes before the
    // unbind, while the library's functions are still bound.
    EXPECT_EQ(system->calls, (std::vector<std::string>{"bind", "initialize 24", "shutdown", "unbind"}));
}

TEST_F(CorvaneModule, AChannelIsRoutedToItsVoiceDeviceAndUnroutedAtItsStop)
{
    makeKindOne();
    uint32_t kind = 0;
    // Returns the number of channels, the same 24 that is handed to the DSP system below.
    ASSERT_EQ(startSystem(&kind), 24u);
    EXPECT_EQ(kind, uint32_t(TSDI_DSP_CORVANE));
    EXPECT_EQ(system->calls, (std::vector<std::string>{"bind", "initialize 24"}));
    ASSERT_EQ(module->StartChannel(5), 0u);
    // Channel 5 lies on board 2 as its second channel.
    const int d = voice->deviceOf("pvxxB2C2");
    ASSERT_GE(d, 0);
    const std::string ds = std::to_string(d);
    // The voice device first listens to the channel's slot and is then asked for its own transmit
    // slot, for the opposite direction.
    EXPECT_EQ(voice->callsOf({"pv_getxmitslot", "pv_listen"}),
              (Calls{"pv_listen " + ds + " 0", "pv_getxmitslot " + ds}));
    voice->clearCalls();
    ASSERT_EQ(module->StopChannel(5), 0u);
    const Calls stop = voice->calls();
    ASSERT_FALSE(stop.empty());
    // The route is taken down before anything else and the device is closed last, so it never
    // closes while it is still listening.
    EXPECT_EQ(stop.front(), "pv_unlisten " + ds);
    EXPECT_EQ(stop.back(), "pv_close " + ds);
    EXPECT_EQ(module->StopSystem(), 0u);
    EXPECT_EQ(system->calls, (std::vector<std::string>{"bind", "initialize 24", "shutdown", "unbind"}));
}

TEST_F(CorvaneModule, AStartWhoseRouteFailsHalfWayTakesTheHalfRouteDown)
{
    makeKindOne();
    ASSERT_EQ(startSystem(), 24u);
    // Fails the native half of the route, which comes after the voice device has begun to listen.
    api->failures["ql_listen"] = 3;
    EXPECT_EQ(module->StartChannel(0), 1u);
    EXPECT_TRUE(traced("CHANNEL::CHANNEL() nr_korvath() failure"));
    const int d = voice->deviceOf("pvxxB1C1");
    const std::string ds = std::to_string(d);
    // The voice device listened to the channel already: it stops before the device closes.
    const Calls calls = voice->callsOf({"pv_listen", "pv_unlisten", "pv_close"});
    EXPECT_EQ(calls, (Calls{"pv_listen " + ds + " 0", "pv_unlisten " + ds, "pv_close " + ds}));
    api->failures.erase("ql_listen");
    // Once the failure is lifted the same channel starts, so the failed start left no entry
    // behind.
    EXPECT_EQ(module->StartChannel(0), 0u);
}

} // namespace
} // namespace tsp::tsdi
