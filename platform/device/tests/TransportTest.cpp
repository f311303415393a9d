// The device-access interface over both transports: every case runs in-process and through the
// socket of a device host serving the same driver, and must give the same results.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/Wait.h"
#include "platform/device/DeviceError.h"
#include "platform/device/Frames.h"
#include "platform/device/tests/DeviceFixture.h"
#include "tests/support/Process.h"
#include "tests/support/TestClockScope.h"

using namespace platform;
using namespace platform::device;
using namespace tests::device;
using base::ErrorCode;

namespace {

constexpr const char* kUnit0 = "\\\\.\\Tovex-0";

std::vector<uint8_t> word(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

class TransportTest : public testing::TestWithParam<Via> {
protected:
    void SetUp() override
    {
        fixture = std::make_unique<DeviceFixture>(GetParam());
        auto opened = transport().open(kUnit0);
        ASSERT_TRUE(opened.ok()) << static_cast<uint32_t>(opened.error());
        handle = opened.value();
    }
    void TearDown() override
    {
        if (handle != kInvalidDeviceHandle) {
            EXPECT_TRUE(transport().close(handle).ok());
        }
        fixture.reset();
    }

    Transport& transport() { return *fixture->transport; }
    FakeDriver& driver() { return fixture->driver; }

    std::unique_ptr<DeviceFixture> fixture;
    DeviceHandle handle = kInvalidDeviceHandle;
};

TEST_P(TransportTest, EchoCompletesThroughEventAndRoutine)
{
    auto event = base::Event::create(base::ResetMode::Manual, false).value();
    std::atomic<int> routines{0};
    std::vector<uint8_t> seen;
    Overlapped overlapped(event, [&](const Completion& done) {
        seen.assign(done.output.begin(), done.output.end());
        ++routines;
    });
    const std::vector<uint8_t> input{1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(transport().ioctl(handle, kEchoCode, input, 16, overlapped).ok());
    ASSERT_TRUE(base::waitOne(event, base::kInfinite).signalled());
    auto result = overlapped.result(base::kInfinite);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), input.size());
    EXPECT_EQ(std::vector<uint8_t>(overlapped.output().begin(), overlapped.output().end()), input);
    EXPECT_EQ(overlapped.ntStatus(), kernel::STATUS_SUCCESS);
    EXPECT_EQ(routines.load(), 1);
    EXPECT_EQ(seen, input);

    // The record is reused; the output is cut to the output length asked for.
    ASSERT_TRUE(transport().ioctl(handle, kEchoCode, input, 4, overlapped).ok());
    ASSERT_TRUE(overlapped.wait(base::kInfinite));
    EXPECT_EQ(overlapped.output().size(), 4u);
}

TEST_P(TransportTest, DriverStatusesReachTheCallerAsWin32Errors)
{
    struct Case {
        kernel::NtStatus status;
        ErrorCode error;
    };
    const Case cases[] = {
        {kernel::STATUS_DEVICE_BUSY, ErrorCode::Busy},
        {kernel::STATUS_ACCESS_DENIED, ErrorCode::AccessDenied},
        {kernel::STATUS_INVALID_PARAMETER, ErrorCode::InvalidParameter},
        {kernel::STATUS_BUFFER_TOO_SMALL, ErrorCode::InsufficientBuffer},
        {kernel::STATUS_CANCELLED, ErrorCode::OperationAborted},
        {kernel::STATUS_DEVICE_NOT_READY, ErrorCode::NotReady},
        {kernel::STATUS_UNSUCCESSFUL, ErrorCode::GenFailure},
        {0xC0001234, ErrorCode::GenFailure},
    };
    for (const Case& c : cases) {
        Overlapped overlapped;
        ASSERT_TRUE(transport().ioctl(handle, kStatusCode, word(c.status), 8, overlapped).ok());
        auto result = overlapped.result(base::kInfinite);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error) << std::hex << c.status;
        EXPECT_EQ(overlapped.ntStatus(), c.status);
        EXPECT_TRUE(overlapped.output().empty());
    }
    // An unknown code is the driver's refusal, not the transport's.
    Overlapped overlapped;
    ASSERT_TRUE(transport().ioctl(handle, control(0x999), {}, 0, overlapped).ok());
    EXPECT_EQ(overlapped.result(base::kInfinite).error(), ErrorCode::InvalidParameter);
}

TEST_P(TransportTest, CompletionsArriveInAnyOrder)
{
    constexpr uint32_t kRequests = 3;
    std::vector<std::unique_ptr<Overlapped>> records;
    for (uint32_t tag = 0; tag < kRequests; ++tag) {
        records.push_back(std::make_unique<Overlapped>());
        ASSERT_TRUE(transport().ioctl(handle, kLaterCode, word(100 + tag), 4, *records.back()).ok());
    }
    ASSERT_TRUE(tests::support::waitUntil([&] { return driver().pending() == kRequests; }));
    bool first = true;
    for (uint32_t tag : {2u, 0u, 1u}) {
        std::thread completer([&] { EXPECT_TRUE(driver().completeLater(100 + tag)); });
        completer.join();
        ASSERT_TRUE(records[tag]->wait(base::kInfinite));
        EXPECT_EQ(std::vector<uint8_t>(records[tag]->output().begin(), records[tag]->output().end()),
                  word(100 + tag));
        if (first) {
            EXPECT_TRUE(records[0]->isPending());
            EXPECT_TRUE(records[1]->isPending());
            first = false;
        }
    }
    EXPECT_EQ(driver().pending(), 0u);
}

TEST_P(TransportTest, PendingRequestTimesOutOnTheClockThenCancels)
{
    Overlapped overlapped;
    ASSERT_TRUE(transport().ioctl(handle, kPendCode, {}, 0, overlapped).ok());
    EXPECT_EQ(overlapped.result(0).error(), ErrorCode::IoIncomplete);
    EXPECT_EQ(overlapped.error(), ErrorCode::IoPending);
    {
        tests::support::TestClockScope clock;
        std::atomic<bool> timedOut{false};
        std::thread waiter([&] { timedOut = overlapped.result(5000).error() == ErrorCode::WaitTimeout; });
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advanceMs(5000);
        waiter.join();
        EXPECT_TRUE(timedOut);
    }
    // The request pattern: CancelIo on time-out, then collect the cancelled request.
    ASSERT_TRUE(transport().cancelIo(handle).ok());
    EXPECT_EQ(overlapped.result(base::kInfinite).error(), ErrorCode::OperationAborted);
    EXPECT_EQ(overlapped.ntStatus(), kernel::STATUS_CANCELLED);
    EXPECT_EQ(driver().pending(), 0u);
}

TEST_P(TransportTest, CancelByRequestLeavesTheOthers)
{
    Overlapped first, second;
    ASSERT_TRUE(transport().ioctl(handle, kPendCode, {}, 0, first).ok());
    ASSERT_TRUE(transport().ioctl(handle, kPendCode, {}, 0, second).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return driver().pending() == 2; }));
    ASSERT_TRUE(transport().cancel(second).ok());
    EXPECT_EQ(second.result(base::kInfinite).error(), ErrorCode::OperationAborted);
    EXPECT_TRUE(first.isPending());
    EXPECT_EQ(driver().pending(), 1u);
    // A record that is pending cannot carry a second request.
    EXPECT_EQ(transport().ioctl(handle, kEchoCode, {}, 0, first).error(), ErrorCode::InvalidParameter);
    ASSERT_TRUE(transport().cancel(first).ok());
    EXPECT_EQ(first.result(base::kInfinite).error(), ErrorCode::OperationAborted);
    // Cancelling a completed request does nothing.
    EXPECT_TRUE(transport().cancel(first).ok());
    EXPECT_EQ(first.ntStatus(), kernel::STATUS_CANCELLED);
}

TEST_P(TransportTest, CancelByThreadCancelsOnlyThatThreadsRequests)
{
    Overlapped mine, theirs;
    uint64_t theirThread = 0;
    std::thread other([&] {
        theirThread = Transport::currentThread();
        EXPECT_TRUE(transport().ioctl(handle, kPendCode, {}, 0, theirs).ok());
    });
    other.join();
    ASSERT_TRUE(transport().ioctl(handle, kPendCode, {}, 0, mine).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return driver().pending() == 2; }));

    ASSERT_TRUE(transport().cancelThread(handle, theirThread).ok());
    EXPECT_EQ(theirs.result(base::kInfinite).error(), ErrorCode::OperationAborted);
    EXPECT_TRUE(mine.isPending());
    ASSERT_TRUE(transport().cancelIo(handle).ok());
    EXPECT_EQ(mine.result(base::kInfinite).error(), ErrorCode::OperationAborted);
}

TEST_P(TransportTest, CloseCancelsPendingRequestsAndRunsCleanup)
{
    Overlapped held, later;
    ASSERT_TRUE(transport().ioctl(handle, kPendCode, {}, 0, held).ok());
    ASSERT_TRUE(transport().ioctl(handle, kLaterCode, word(7), 4, later).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return driver().pending() == 2; }));
    ASSERT_TRUE(transport().close(handle).ok());
    const DeviceHandle closed = handle;
    handle = kInvalidDeviceHandle;
    // Close returns once the cleanup is done: the requests have completed already.
    EXPECT_FALSE(held.isPending());
    EXPECT_FALSE(later.isPending());
    EXPECT_EQ(held.ntStatus(), kernel::STATUS_CANCELLED);
    EXPECT_EQ(later.ntStatus(), kernel::STATUS_CANCELLED);
    EXPECT_EQ(driver().pending(), 0u);
    EXPECT_EQ(driver().cleanups.load(), 1);
    ASSERT_TRUE(tests::support::waitUntil([&] { return driver().closes.load() == 1; }));
    EXPECT_EQ(fixture->io.openHandles(), 0u);

    Overlapped after;
    EXPECT_EQ(transport().ioctl(closed, kEchoCode, {}, 0, after).error(), ErrorCode::InvalidHandle);
    EXPECT_EQ(transport().close(closed).error(), ErrorCode::InvalidHandle);
}

TEST_P(TransportTest, OpenOfAMissingUnitOrAnotherNameForm)
{
    EXPECT_EQ(transport().open("\\\\.\\Tovex-7").error(), ErrorCode::FileNotFound);
    EXPECT_EQ(transport().open("Tovex-0").error(), ErrorCode::InvalidName);
    EXPECT_EQ(transport().open("\\\\.\\").error(), ErrorCode::InvalidName);
    EXPECT_EQ(transport().open("\\\\.\\a/b").error(), ErrorCode::InvalidName);
    // Any number of handles to one device.
    auto second = transport().open("\\\\.\\tovex-0");
    ASSERT_TRUE(second.ok());
    EXPECT_NE(second.value(), handle);
    EXPECT_TRUE(transport().close(second.value()).ok());
}

TEST_P(TransportTest, ReadAndWriteByKey)
{
    Overlapped overlapped;
    ASSERT_TRUE(transport().read(handle, 3, 16, overlapped).ok());
    ASSERT_EQ(overlapped.result(base::kInfinite).valueOr(0), 16u);
    EXPECT_EQ(std::vector<uint8_t>(overlapped.output().begin(), overlapped.output().end()),
              std::vector<uint8_t>(16, 3));

    const std::vector<uint8_t> bytes{9, 8, 7, 6};
    ASSERT_TRUE(transport().write(handle, 2, bytes, overlapped).ok());
    ASSERT_EQ(overlapped.result(base::kInfinite).valueOr(0), bytes.size());
    EXPECT_EQ(driver().written(2), bytes);

    ASSERT_TRUE(transport().read(handle, kKeyCount, 4, overlapped).ok());
    EXPECT_EQ(overlapped.result(base::kInfinite).error(), ErrorCode::InvalidParameter);
    // Larger than any request carries: refused before it reaches the driver.
    EXPECT_EQ(transport().read(handle, 0, kMaxTransferBytes + 1, overlapped).error(), ErrorCode::InvalidParameter);
}

TEST_P(TransportTest, LargestTransferEchoes)
{
    std::vector<uint8_t> input(kMaxTransferBytes);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<uint8_t>(i * 7);
    Overlapped overlapped;
    ASSERT_TRUE(transport().ioctl(handle, kEchoCode, input, kMaxTransferBytes, overlapped).ok());
    ASSERT_TRUE(overlapped.wait(base::kInfinite));
    EXPECT_EQ(std::vector<uint8_t>(overlapped.output().begin(), overlapped.output().end()), input);
}

TEST_P(TransportTest, InternalIoctlForThePrivilegedCaller)
{
    // In-process callers are the service's own components; over the socket the test runs as
    // root, which the default privilege lets through.
    Overlapped overlapped;
    ASSERT_TRUE(transport().internalIoctl(handle, kEchoCode, word(5), 4, overlapped).ok());
    EXPECT_EQ(overlapped.result(base::kInfinite).valueOr(0), 4u);
    EXPECT_EQ(driver().internals.load(), 1);
}

TEST_P(TransportTest, RoutineMayStartTheNextRequestOnItsRecord)
{
    std::atomic<int> completions{0};
    Overlapped overlapped;
    Transport& device = transport();
    const DeviceHandle h = handle;
    overlapped.setCompletionRoutine([&](const Completion&) {
        if (++completions < 3) {
            EXPECT_TRUE(device.ioctl(h, kEchoCode, {}, 0, overlapped).ok());
        }
    });
    ASSERT_TRUE(device.ioctl(h, kEchoCode, {}, 0, overlapped).ok());
    ASSERT_TRUE(tests::support::waitUntil([&] { return completions.load() == 3 && !overlapped.isPending(); }));
}

INSTANTIATE_TEST_SUITE_P(Both, TransportTest, testing::Values(Via::InProcess, Via::Socket), viaName);

} // namespace
