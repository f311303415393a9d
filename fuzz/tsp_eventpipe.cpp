// Any message on a channel's event pipe, written as hsk writes it, through the channel thread's
// whole read path: read, acknowledged, checked and unpacked, and handed to a recording line side
// as the thread hands it (DSP events; call-control events, passed on to the line's own handler).
// Every message is acknowledged and the channel keeps handling the next one: a known DSP packet
// written after each input must reach the line side. A message that unpacks reaches it with the
// record the unpacking gives; one that does not reaches it not at all.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/RecordingLineSide.h"
#include "tsp/provider/channel/ChannelEvent.h"
#include "tsp/provider/channel/HardwareInstanceSet.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;
using tests::support::FakeTsdi;
using tests::support::LineSideCall;
using tests::support::RecordingLineSide;

namespace {

// Larger than any packet: the thread reads a whole message whatever its length.
constexpr size_t kMaxInput = 64;
constexpr uint8_t kSentinelDigit = '#';
// Real time: the channel thread reads on its own; a loaded machine may be slow, a silent channel
// never answers.
constexpr uint32_t kBoundMs = 30000;

struct Fixture {
    Fixture()
    {
        root = std::filesystem::temp_directory_path() / ("fuzz-eventpipe-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "sys");
        std::filesystem::create_directories(root / "run");
        ::setenv("QLPC_SYSROOT", (root / "sys").c_str(), 1);
        ::setenv("QLPC_RUNDIR", (root / "run").c_str(), 1);
        ::setenv("QLPC_USERROOT", (root / "user").c_str(), 1);
        FakeTsdi::instance().reset(1, TSDI_DSP_CORVANE);
        set = std::make_unique<CHardwareInstanceSet>();
        if (set->GetNumHardwareInstances() != 1 || set->CreateHardwareInstances() != 1)
            abort();
        CHardwareInstance* channel = set->ForChannel(0);
        line = std::make_unique<RecordingLineSide>(channel);
        channel->SetLineSide(line.get());
        if (channel->OpenDeviceInterface() != 1)
            abort();
    }
    ~Fixture()
    {
        // The set closes the open channel (its thread ends) before the line side goes.
        set.reset();
        line.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path root;
    std::unique_ptr<RecordingLineSide> line;
    std::unique_ptr<CHardwareInstanceSet> set;
};

bool isSentinel(const LineSideCall& call)
{
    return call.name == "dspEvent" && call.count == 1 && call.record[0] == TSDI_DTMF &&
           call.record[1] == kSentinelDigit;
}

// The calls that carry a packet's record, in order, up to and without the sentinel's.
std::vector<LineSideCall> recordsBeforeSentinel(const RecordingLineSide& line)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    for (;;) {
        const std::vector<LineSideCall> calls = line.calls();
        const auto sentinel = std::find_if(calls.begin(), calls.end(), isSentinel);
        if (sentinel != calls.end()) {
            std::vector<LineSideCall> out;
            std::copy_if(calls.begin(), sentinel, std::back_inserter(out), [](const LineSideCall& c) {
                return c.name == "dspEvent" || c.name == "callControlEvent" || c.name == "onLineEvent";
            });
            return out;
        }
        if (std::chrono::steady_clock::now() > deadline)
            abort(); // the channel went silent after this input
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size == 0 || size > kMaxInput)
        return 0;
    const std::vector<uint8_t> message(data, data + size);
    FakeTsdi& fake = FakeTsdi::instance();
    fixture.line->clear();
    fake.clearCalls();
    // hsk's writer waits for the acknowledgement of the message before it writes the next one.
    if (!fake.inject(0, message, kBoundMs))
        abort();
    if (!fake.inject(0, tests::support::tsdiPacket(TSDI_DSP_EVENT, TSDI_DTMF, {kSentinelDigit}), kBoundMs))
        abort(); // this input was never acknowledged
    const std::vector<LineSideCall> seen = recordsBeforeSentinel(*fixture.line);

    const auto event = unpackChannelEvent({data, size});
    if (!event) {
        if (!seen.empty())
            abort();
        return 0;
    }
    if (event->count > event->record.size() - 1)
        abort();
    // Words past the count are 0.
    for (size_t i = event->count + 1; i < event->record.size(); ++i)
        if (event->record[i] != 0)
            abort();
    const bool dsp = event->klass == TSDI_DSP_EVENT;
    if (!dsp && event->klass != TSDI_CC_EVENT)
        abort();
    // A DSP event: the line's DSP handler; a call-control event: its handler, which passes it on
    // to the line's own (a lamp only outside message waiting, none here).
    const std::vector<std::string> expected =
        dsp ? std::vector<std::string>{"dspEvent"} : std::vector<std::string>{"callControlEvent", "onLineEvent"};
    if (seen.size() != expected.size())
        abort();
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].name != expected[i] || seen[i].record != event->record || seen[i].count != event->count)
            abort();
    return 0;
}
