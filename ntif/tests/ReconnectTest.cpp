// A driver service that stops and comes back under a running process: the library opens a
// board's device again by its serial number on the next request, without a new enumeration,
// and an event wait loop does not spin while the service is gone.

#include <future>
#include <mutex>
#include <set>

#include "ntif/tests/NtifFixture.h"
#include "platform/base/Wait.h"

using namespace tests::ntif;
using platform::base::ErrorCode;
using platform::device::DeviceHandle;
using platform::device::Overlapped;

namespace {

// The in-process transport with a service that can go away: opens made before lose() stay
// dead (their requests cannot be sent), and no device opens until restore().
class LosableTransport final : public platform::device::Transport {
public:
    explicit LosableTransport(std::shared_ptr<platform::device::InProcessTransport> inner) : m_inner(std::move(inner))
    {
    }

    void lose()
    {
        std::lock_guard guard(m_lock);
        m_down = true;
        m_dead.insert(m_live.begin(), m_live.end());
        m_live.clear();
    }
    void restore()
    {
        std::lock_guard guard(m_lock);
        m_down = false;
    }
    int opens() const
    {
        std::lock_guard guard(m_lock);
        return m_opens;
    }

    platform::base::Result<DeviceHandle> open(std::string_view name) override
    {
        {
            std::lock_guard guard(m_lock);
            ++m_opens;
            if (m_down)
                return platform::base::fail(ErrorCode::FileNotFound);
        }
        auto handle = m_inner->open(name);
        if (handle.ok()) {
            std::lock_guard guard(m_lock);
            m_live.insert(*handle);
        }
        return handle;
    }
    platform::base::Status close(DeviceHandle handle) override { return m_inner->close(handle); }
    platform::base::Status ioctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                                 uint32_t outputLength, Overlapped& overlapped) override
    {
        if (dead(handle))
            return platform::base::fail(ErrorCode::DeviceNotConnected);
        return m_inner->ioctl(handle, code, input, outputLength, overlapped);
    }
    platform::base::Status internalIoctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                                         uint32_t outputLength, Overlapped& overlapped) override
    {
        if (dead(handle))
            return platform::base::fail(ErrorCode::DeviceNotConnected);
        return m_inner->internalIoctl(handle, code, input, outputLength, overlapped);
    }
    platform::base::Status read(DeviceHandle handle, uint32_t key, uint32_t length, Overlapped& overlapped) override
    {
        if (dead(handle))
            return platform::base::fail(ErrorCode::DeviceNotConnected);
        return m_inner->read(handle, key, length, overlapped);
    }
    platform::base::Status write(DeviceHandle handle, uint32_t key, std::span<const uint8_t> bytes,
                                 Overlapped& overlapped) override
    {
        if (dead(handle))
            return platform::base::fail(ErrorCode::DeviceNotConnected);
        return m_inner->write(handle, key, bytes, overlapped);
    }
    platform::base::Status cancelThread(DeviceHandle handle, uint64_t thread) override
    {
        return m_inner->cancelThread(handle, thread);
    }

private:
    bool dead(DeviceHandle handle) const
    {
        std::lock_guard guard(m_lock);
        return m_dead.count(handle) != 0;
    }

    std::shared_ptr<platform::device::InProcessTransport> m_inner;
    mutable std::mutex m_lock;
    bool m_down = false;
    int m_opens = 0;
    std::set<DeviceHandle> m_live;
    std::set<DeviceHandle> m_dead;
};

constexpr uint32_t kOtherSerial = 0x02100009;

class ReconnectTest : public NtifTest {
protected:
    void SetUp() override
    {
        NtifTest::SetUp();
        // The board is unit 1: after the restart it is found by its serial, not by its old unit.
        boards({{kOtherSerial, 4}, {kSerial, 8}});
        losable = std::make_shared<LosableTransport>(transport);
        library = std::make_unique<::ntif::Library>(::ntif::LibraryOptions{
            [this] { return std::static_pointer_cast<platform::device::Transport>(losable); },
            [] { return true; }});
        library->attach();
        ASSERT_EQ(lib().getNumDevices(), 2u);
    }

    uint32_t status()
    {
        uint32_t state = 0, substate = 0;
        return lib().getStatus(kSerial, &state, &substate);
    }

    std::shared_ptr<LosableTransport> losable;
};

TEST_F(ReconnectTest, ABoardIsOpenedAgainByItsSerialOnceTheServiceIsBack)
{
    ASSERT_EQ(status(), KWXIF_SUCCESS);
    losable->lose();
    EXPECT_EQ(status(), KWXIF_REQUEST_FAILED);
    losable->restore();
    // The reopen is tried once per interval: the clock moves past it.
    clock->advanceMs(::ntif::Library::kReopenIntervalMs);
    EXPECT_EQ(status(), KWXIF_SUCCESS);
    EXPECT_EQ(lib().getNumDevices(), 2u);
    // The same board: the unit was read again by serial.
    EXPECT_EQ(lib().table()[1].serialNumber, kSerial);
    EXPECT_EQ(lib().table()[1].physicalId, 1u);
}

TEST_F(ReconnectTest, WhileTheServiceIsGoneAnEventWaitFailsNoSoonerThanTheReopenInterval)
{
    losable->lose();
    const int opensBefore = losable->opens();
    auto wait = std::async(std::launch::async, [&] {
        uint32_t code = 0, data = 0;
        return lib().getEvent(kSerial, 0, &code, &data, platform::base::kInfinite);
    });
    // The failure waits on the clock: nothing comes back until the interval has passed.
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock->advanceMs(::ntif::Library::kReopenIntervalMs);
    EXPECT_EQ(wait.get(), KWXIF_REQUEST_FAILED);
    // A wait with a shorter time-out keeps its own time-out.
    auto shortWait = std::async(std::launch::async, [&] {
        uint32_t code = 0, data = 0;
        return lib().getEvent(kSerial, 0, &code, &data, 30);
    });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceMs(30);
    EXPECT_EQ(shortWait.get(), KWXIF_REQUEST_FAILED);
    // One reopen per interval at most: the first call tried, the second was within the interval.
    EXPECT_LE(losable->opens() - opensBefore, 2);
}

} // namespace
