// The display-rule engine's parse: a four-row screen of 40 characters a row through the test rule
// file of such screens (a redirected call fits rule 1; a plain one fits rule 2 after rule 1
// fails; a screen that no rule fits), a rule made to try every split (".*.*.*.*.*X" on 199
// characters), and the redirected screen on 8 threads at once. The baseline is the same run's
// narrowing copy of the display, which a line device makes of every display it parses.
//
// Goals: at most 20 us per four-row display; the adversarial rule at most 1 ms; 8 threads at
// least 6 times one thread's parses per second.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tsp/vorka/Vorka.h"

namespace {

std::string row(std::string_view text)
{
    std::string padded(text);
    padded.resize(40, ' ');
    return padded;
}

const std::string kRedirected = row("FWD 4001 FROM 5551234") + row("J SMITH") + row("") + row("RINGING");
const std::string kPlain = row("5551234") + row("J SMITH") + row("") + row("RINGING");
const std::string kNoRule = row("") + row("J SMITH") + row("") + row("RINGING");

// A temporary install root for the engine (it logs nothing at level none), and the rule files.
struct Root {
    std::string base;

    Root()
    {
        char name[] = "/tmp/vorka-bench-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        base = name;
        ::setenv("QLPCPATH", base.c_str(), 1);
        std::ofstream(adversarialFile()) << "rule .*.*.*.*.*X\ncalling 1\n";
    }
    ~Root()
    {
        ::unlink(adversarialFile().c_str());
        ::rmdir(base.c_str());
    }
    std::string adversarialFile() const { return base + "/adversarial.cfg"; }
};

const Root& root()
{
    static const Root instance;
    return instance;
}

void load(const std::string& path)
{
    if (VORKA_read_config(path.c_str(), 0) != 0)
        std::abort();
}

void loadScreens() { load(VORKA_BENCH_RULES "/screen4x40.cfg"); }

void parseLoop(benchmark::State& state, const std::string& display, int expected)
{
    std::string result;
    for (auto _ : state) {
        const int answer = VORKA_parse(display, result, state.thread_index());
        if (answer != expected)
            state.SkipWithError("unexpected answer");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_NarrowingCopy(benchmark::State& state)
{
    const std::u16string wide(kRedirected.begin(), kRedirected.end());
    for (auto _ : state) {
        std::string narrow(wide.size(), ' ');
        for (size_t i = 0; i < wide.size(); ++i)
            narrow[i] = static_cast<char>(wide[i]);
        benchmark::DoNotOptimize(narrow);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ParseRedirected(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        root();
        loadScreens();
    }
    parseLoop(state, kRedirected, 0);
}

void BM_ParsePlain(benchmark::State& state)
{
    root();
    loadScreens();
    parseLoop(state, kPlain, 0);
}

void BM_ParseNoRuleFits(benchmark::State& state)
{
    root();
    loadScreens();
    parseLoop(state, kNoRule, 16);
}

void BM_ParseAdversarial(benchmark::State& state)
{
    load(root().adversarialFile());
    parseLoop(state, std::string(199, 'a'), 16);
}

} // namespace

BENCHMARK(BM_NarrowingCopy)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ParseRedirected)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ParsePlain);
BENCHMARK(BM_ParseNoRuleFits);
BENCHMARK(BM_ParseAdversarial);

BENCHMARK_MAIN();
