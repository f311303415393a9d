// Workers reporting to a window: order, windows that are gone, waiting while pumping, and
// descriptors and waitable objects heard on the GUI thread.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/Event.h"
#include "platform/ui/DescriptorNotifier.h"
#include "platform/ui/UiPost.h"
#include "platform/ui/testing/Harness.h"

namespace platform::ui::tests {
namespace {

using platform::ui::testing::WindowDriver;
using namespace std::chrono_literals;

// Each worker posts its own counter, so in-order delivery leaves arrived[w] holding 0, 1, 2 and so
// on up to 999. Order between different workers is not checked, since nothing here fixes it.
TEST(PostTest, EachWorkersPostsArriveOnTheWindowsThreadInOrder)
{
    QWidget window;
    UiPost post(&window);
    constexpr int kWorkers = 4;
    constexpr int kPosts = 1000;
    std::vector<std::vector<int>> arrived(kWorkers);
    std::atomic<int> offThread{0};
    int total = 0;
    {
        // The jthreads join when this block closes, so all 4 * 1000 posts have been made before
        // the wait below starts counting them.
        std::vector<std::jthread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            // w and report are captured by value because the loop moves on while the thread runs;
            // the rest is by reference and outlives the joined threads.
            workers.emplace_back([&, w, report = post.post()] {
                for (int i = 0; i < kPosts; ++i)
                    report([&, w, i] {
                        if (QThread::currentThread() != qApp->thread())
                            ++offThread;
                        // arrived and total need no lock: the callbacks run on the window's
                        // thread, which is also the one that reads them. offThread is atomic
                        // because it counts the case where that does not hold.
                        arrived[w].push_back(i);
                        ++total;
                    });
            });
        }
    }
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return total == kWorkers * kPosts; }, 10s));
    EXPECT_EQ(offThread.load(), 0);
    for (int w = 0; w < kWorkers; ++w) {
        // The size is asserted first so that the indexing below stays in range.
        ASSERT_EQ(arrived[w].size(), static_cast<size_t>(kPosts));
        for (int i = 0; i < kPosts; ++i)
            ASSERT_EQ(arrived[w][i], i) << "worker " << w;
    }
}

// The worker keeps posting while the window is deleted, so some posts are queued before the
// deletion and others made after it. Neither kind may run.
TEST(PostTest, PostsToAWindowThatIsGoneAreDropped)
{
    auto* window = new QWidget;
    Post report = UiPost(window).post(); // outlives the UiPost and the window
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0};
    std::atomic<int> posted{0};
    std::jthread worker([&] {
        while (!stop) {
            report([window, &ran] {
                window->setProperty("seen", true); // would touch a freed window if run late
                ++ran;
            });
            ++posted;
        }
    });
    // Waiting for more than 100 callbacks puts the deletion in the middle of a running stream of
    // posts.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return ran > 100; }));
    delete window;
    // Callbacks run on this thread, so none can slip in between the delete and this read.
    const int ranAtDelete = ran;
    // If 150 had run at the deletion, this waits for more than 1150 posts, which leaves over 1000
    // that must have been dropped.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return posted > ranAtDelete + 1000; }));
    stop = true;
    // Once the worker is joined, no further post can arrive, so the next processEvents meets
    // whatever is still queued.
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), ranAtDelete);
    report([] { FAIL() << "ran for a window that is gone"; });
    QCoreApplication::processEvents();
}

// The click is queued before the wait and the worker posts during it, so a wait that pumped
// everything would serve the click first and clicksSeenByWork would be 1.
TEST(PostTest, WaitingWhilePumpingRunsPostedWorkButHoldsUserInputBack)
{
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

    // A click as the window system delivers it: queued, served by the event loop.
    QWindow* handle = window.windowHandle();
    // The window system's events carry window coordinates, so the button's centre is mapped to the
    // window first and to the screen after that.
    const QPointF at = button->mapTo(&window, button->rect().center());
    const QPointF global = window.mapToGlobal(at.toPoint());
    // The first button argument is the state after the event: left held for the press, none for
    // the release. Both events are needed for clicked to fire.
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        handle, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        handle, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);

    UiPost post(&window);
    bool workerDone = false;
    // -1 tells work that did not run from work that ran and saw no clicks.
    int clicksSeenByWork = -1;
    // The sleep makes the post likely to arrive when the wait is already pumping. The worker is
    // declared after the variables it refers to, so it is joined before they go.
    std::jthread worker([report = post.post(), &workerDone, &clicksSeenByWork, &clicks] {
        std::this_thread::sleep_for(20ms);
        report([&] {
            clicksSeenByWork = clicks;
            workerDone = true;
        });
    });
    EXPECT_TRUE(waitWhilePumping([&] { return workerDone; }, 5s));
    EXPECT_EQ(clicksSeenByWork, 0);
    EXPECT_EQ(clicks, 0);
    // Held back, not lost: the window's own loop serves it at once.
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);

    // A condition that stays false ends the wait at its time limit, with false as the result.
    EXPECT_FALSE(waitWhilePumping([] { return false; }, 30ms));
}

TEST(PostTest, ADescriptorOrAWaitableObjectBecomesACallbackOnTheGuiThread)
{
    // Both entries start at -1, so if socketpair fails the destructor closes nothing.
    struct SocketPair {
        int fds[2] = {-1, -1};
        ~SocketPair()
        {
            for (int fd : fds)
                if (fd >= 0)
                    close(fd);
        }
    } pair; // closed after the notifiers are gone
    int* fds = pair.fds;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int readable = 0;
    DescriptorNotifier socketNotifier(fds[0], [&] {
        char byte;
        // Reading the single byte empties the socket, so nothing is left to report again.
        EXPECT_EQ(read(fds[0], &byte, 1), 1);
        ++readable;
    });
    std::jthread writer([&] { EXPECT_EQ(write(fds[1], "x", 1), 1); });
    EXPECT_TRUE(WindowDriver::waitUntil([&] { return readable == 1; }));

    auto event = platform::base::Event::create(platform::base::ResetMode::Auto, false);
    ASSERT_TRUE(event.ok());
    int signalled = 0;
    bool onGuiThread = false;
    DescriptorNotifier eventNotifier(*event, [&] {
        onGuiThread = QThread::currentThread() == qApp->thread();
        ++signalled;
    });
    // The thread keeps its own copy of the event handle, apart from the result it came from.
    std::jthread setter([e = *event] { e->set(); });
    EXPECT_TRUE(WindowDriver::waitUntil([&] { return signalled == 1; }));
    EXPECT_TRUE(onGuiThread);
    // The callback took the auto-reset event: it is not reported again.
    WindowDriver::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(signalled, 1);
    // The callback itself does not acquire the event, so finding it unsignalled shows that the
    // notifier consumed the signal.
    EXPECT_EQ((*event)->tryAcquire(), platform::base::Acquired::No);
}

} // namespace
} // namespace platform::ui::tests
