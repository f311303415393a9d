#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/tsp/FrameworkProvider.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/provider/framework/VPhone.h"

namespace tsp::provider {
namespace {

using tests::support::FrameworkLine;

// Two TAPI threads queue exclusive requests (an answer and a drop of one call) while the channel
// thread pumps: at no time may two unfinished exclusive requests be queued.
TEST(RequestQueueConcurrency, TwoThreadsQueueingExclusiveRequestsNeverLeaveTwoUnfinished)
{
    tests::support::TapiRecorder tapi;
    FrameworkLine line(u"line");
    std::atomic<int> violations{0};
    auto check = [&](FrameworkLine& l, CAsyncRequest*) {
        int unfinished = 0;
        for (size_t i = 0; i < l.GetRequestCount(); ++i) {
            CAsyncRequest* r = l.GetRequestAt(i);
            if (r->IsExclusive() && !r->IsFinished())
                ++unfinished;
        }
        if (unfinished > 1)
            violations.fetch_add(1);
        l.CompleteRequest(0, true);
    };
    line.setScript(REQUEST_ANSWER, check);
    line.setScript(REQUEST_DROP, check);

    constexpr int kRounds = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> queued{0};
    auto queuer = [&](DWORD type) {
        for (int i = 0; i < kRounds; ++i) {
            if (line.queue(type, static_cast<DRV_REQUESTID>(i + 1), nullptr, true) > 0)
                queued.fetch_add(1);
        }
    };
    std::thread pump([&] {
        while (!done.load())
            line.RunAsyncRequests();
        line.RunAsyncRequests();
    });
    std::thread a(queuer, REQUEST_ANSWER);
    std::thread b(queuer, REQUEST_DROP);
    a.join();
    b.join();
    done.store(true);
    pump.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_GT(queued.load(), 0);
    EXPECT_EQ(line.GetRequestCount(), 0u);
}

// The channel thread writes the virtual phone while TAPI threads read it (run under TSan).
TEST(VPhoneConcurrency, DisplayAndLampsAreReadWhileTheyAreWritten)
{
    VPhone phone;
    phone.AllocateButtons(4);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 5000; ++i) {
            phone.SetDisplay(i % 2 ? u"4001 CALLING 5551234" : u"");
            phone.SetLampMode(static_cast<DWORD>(i % 4), i % 2 ? 4u : 16u);
            phone.SetHookSwitchMode(1, i % 2 ? 1u : 4u);
        }
        done.store(true);
    });
    size_t seen = 0;
    while (!done.load()) {
        const std::u16string text = phone.GetDisplay();
        EXPECT_TRUE(text.empty() || text == u"4001 CALLING 5551234");
        seen += phone.GetLampMode(1) + phone.GetHookSwitchMode(1);
    }
    writer.join();
    EXPECT_GT(seen + 1, 0u);
}

// Events are posted on the channel thread while TAPI opens and closes the line: the callback and
// the line handle are read and written under the device mutex.
TEST(LineEventConcurrency, PostingWhileTheLineOpensAndCloses)
{
    tests::support::TapiRecorder tapi;
    FrameworkLine line(u"line");
    std::atomic<bool> done{false};
    std::thread poster([&] {
        while (!done.load())
            line.PostLineEvent(nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_OTHER, 0, 0);
    });
    for (int i = 0; i < 2000; ++i) {
        HDRVLINE handle = nullptr;
        line.TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent());
        line.TSP_lineClose();
    }
    done.store(true);
    poster.join();
    for (const auto& e : tapi.events())
        EXPECT_EQ(e.htLine, tapi.line());
}

} // namespace
} // namespace tsp::provider
