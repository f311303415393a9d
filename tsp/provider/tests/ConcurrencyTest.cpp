#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/tsp/FrameworkProvider.h"
#include "tests/support/tsp/TapiRecorder.h"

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

} // namespace
} // namespace tsp::provider
