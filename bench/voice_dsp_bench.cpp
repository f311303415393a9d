// A voice channel's signal processing against real time: one channel hearing a call (dial tone,
// DTMF, ringback, a voice) with DTMF detection, silence detection, twelve templates enabled and
// a call-progress analysis running, and the same for many channels at once. Each iteration is
// one 10 ms tick per channel; the "x_real_time" counter says how many times faster than the bus
// the channels are processed (the goal: at least 200 for one channel).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "sim/voicebus/dsp/ChannelDsp.h"
#include "sim/voicebus/dsp/G711.h"

using namespace sim::voicebus::dsp;

namespace {

std::vector<uint8_t> callAudio()
{
    std::vector<uint8_t> out;
    auto tone = [&](double f1, double f2, double ms) {
        for (int i = 0; i < int(ms * 8); ++i) {
            const double t = double(out.size()) / 8000.0;
            const double v = 5000 * std::sin(2 * std::numbers::pi * f1 * t) + (f2 > 0 ? 5000 * std::sin(2 * std::numbers::pi * f2 * t) : 0);
            out.push_back(encodeMuLaw(int32_t(v)));
        }
    };
    tone(350, 440, 1000);
    tone(697, 1209, 100);
    tone(0, 0, 100);
    tone(440, 480, 2000);
    tone(0, 0, 1000);
    for (int i = 0; i < 8 * 2000; ++i) {
        const double t = double(i) / 8000.0;
        double v = 0;
        for (int h = 1; h <= 10; ++h)
            v += 1500 * std::sin(2 * std::numbers::pi * 130 * h * t + h);
        out.push_back(encodeMuLaw(int32_t(v * std::abs(std::sin(2 * std::numbers::pi * 3 * t)))));
    }
    return out;
}

void setUp(ChannelDsp& dsp)
{
    const ToneTemplate templates[] = {
        {101, 327, 29, 441, 26, 50, 0, 0, 0, 0},       {102, 327, 29, 441, 26, 50, 0, 0, 0, 0},
        {103, 480, 45, 0, 0, 100, 0, 0, 0, 0},         {104, 438, 138, 438, 138, 130, 105, 580, 415, 0},
        {105, 620, 45, 0, 0, 50, 25, 50, 25, 1},       {106, 400, 50, 0, 0, 50, 0, 0, 0, 0},
        {107, 1400, 50, 0, 0, 50, 0, 0, 0, 0},         {108, 1100, 50, 0, 0, 50, 10, 300, 50, 0},
        {109, 2100, 50, 0, 0, 260, 60, 0, 0, 0},       {110, 300, 45, 0, 0, 25, 10, 25, 10, 1},
        {111, 350, 45, 440, 45, 10, 5, 10, 5, 2},      {112, 480, 50, 620, 50, 50, 25, 50, 25, 2},
    };
    for (const ToneTemplate& t : templates)
        dsp.addTone(t);
    CallProgressParameters p;
    p.mode = 5;
    p.rings = 100;
    p.noRingbackUnits = 60000;
    p.faxWindows = {{{900, 1100, 5, 50}, {1300, 1500, 5, 50}, {1700, 1900, 5, 50}}};
    (void)dsp.startAnalysis(p, CallProgressTones{});
}

void BM_VoiceChannels(benchmark::State& state)
{
    const size_t channels = size_t(state.range(0));
    const std::vector<uint8_t> audio = callAudio();
    std::vector<ChannelDsp> dsps(channels);
    for (ChannelDsp& dsp : dsps)
        setUp(dsp);
    std::vector<DspEvent> events;
    size_t at = 0;
    int64_t ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (at + 80 > audio.size())
            at = 0;
        for (ChannelDsp& dsp : dsps) {
            events.clear();
            dsp.hear(std::span(audio).subspan(at, 80), events);
            if (!dsp.analysing())
                setUp(dsp);
        }
        at += 80;
        ++ticks;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Real time is 10 ms of audio per tick for every channel at once.
    state.counters["x_real_time"] = seconds > 0 ? double(ticks) * 0.010 / seconds : 0;
}

} // namespace

BENCHMARK(BM_VoiceChannels)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK_MAIN();
