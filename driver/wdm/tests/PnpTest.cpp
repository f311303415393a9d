// The Plug and Play start-up driven by the simulated bus's hot-plug: units numbered from the
// lowest free one, a client scan that still finds every board after a removal, stop that turns
// the board's interrupt off and refuses requests until the next start, and power.

#include <gtest/gtest.h>

#include <future>

#include "platform/base/ByteReader.h"

#include "driver/wdm/TovexPnp.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/PnpManager.h"
#include "sim/board/Board.h"
#include "sim/pci/SimBus.h"
#include "tests/support/TempRoots.h"

namespace driver::wdm {
namespace {

using namespace platform::kernel;

constexpr const char* kRegistryPath = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\qlpc";

class PnpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(io.loadDriver("qlpc", kRegistryPath, tovex.entry(), &driver), STATUS_SUCCESS);
        pnp = std::make_unique<PnpManager>(io, *driver, bus);
    }
    void TearDown() override
    {
        pnp.reset();
        io.unloadDriver(driver);
    }

    std::shared_ptr<sim::board::Board> makeBoard(unsigned slot)
    {
        sim::board::BoardConfig config;
        config.slot = slot;
        config.location.device = static_cast<uint8_t>(slot);
        config.serialNumber = 1000 + slot;
        config.timing.immediateVpd = true;
        return sim::board::Board::create(config);
    }
    // The library's scan: units from 0 until the first open that fails.
    std::vector<uint32_t> scanSerials()
    {
        std::vector<uint32_t> serials;
        for (uint32_t unit = 0;; ++unit) {
            Handle handle = kInvalidHandle;
            if (io.open("\\\\.\\Tovex-" + std::to_string(unit), handle) != STATUS_SUCCESS)
                break;
            serials.push_back(serialOf(handle));
            io.close(handle);
        }
        return serials;
    }
    uint32_t serialOf(Handle handle)
    {
        std::promise<uint32_t> answer;
        io.ioctl(handle, IOCTL_TOVEX_GET_SERIAL_NUM, {}, 8, [&](const IoResult& result) {
            answer.set_value(result.status == STATUS_SUCCESS && result.output.size() >= 4
                                 ? platform::base::ByteReader(result.output).u32()
                                 : 0);
        });
        return answer.get_future().get();
    }
    NtStatus sendPnp(const sim::board::Board& board, PnpMinor minor)
    {
        DeviceObject* device = pnp->functionDevice(&board);
        if (!device)
            return STATUS_NO_SUCH_DEVICE;
        Irp::Parameters parameters;
        parameters.major = MajorFunction::Pnp;
        parameters.minor = static_cast<uint8_t>(minor);
        auto irp = Irp::create(parameters);
        if (minor == PnpMinor::StartDevice)
            irp->setResources(device->pciFunction()->resources());
        return io.callDriverAndWait(*device, irp);
    }

    tests::support::TempRoots roots;
    sim::pci::SimBus bus;
    IoManager io;
    TovexPnp tovex;
    DriverObject* driver = nullptr;
    std::unique_ptr<PnpManager> pnp;
};

TEST_F(PnpTest, RemovedUnitZeroIsReusedAndTheScanFindsBoth)
{
    auto first = makeBoard(0);
    auto second = makeBoard(1);
    ASSERT_TRUE(bus.add(first));
    ASSERT_TRUE(bus.add(second));
    pnp->start();
    EXPECT_EQ(tovex.units(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(scanSerials(), (std::vector<uint32_t>{1000, 1001}));
    EXPECT_EQ(tovex.device(0)->deviceObject()->powerState(), DevicePowerState::D0);

    ASSERT_TRUE(bus.remove(first->location()));
    pnp->drain();
    EXPECT_EQ(tovex.units(), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(scanSerials().empty()); // unit 0 is missing: the scan stops at once

    ASSERT_TRUE(bus.add(first));
    pnp->drain();
    EXPECT_EQ(tovex.units(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(scanSerials(), (std::vector<uint32_t>{1000, 1001}));
}

TEST_F(PnpTest, StopTurnsTheInterruptOffAndRefusesRequestsUntilStarted)
{
    auto board = makeBoard(0);
    ASSERT_TRUE(bus.add(board));
    pnp->start();
    Handle handle = kInvalidHandle;
    ASSERT_EQ(io.open("\\\\.\\Tovex-0", handle), STATUS_SUCCESS);
    std::atomic<NtStatus> waiter{STATUS_PENDING};
    const uint8_t channel[4] = {0, 0, 0, 0};
    ASSERT_EQ(io.ioctl(handle, IOCTL_TOVEX_GET_CMD_EVT, channel, TOVEX_EVENT::kSize,
                       [&](const IoResult& result) { waiter = result.status; })
                  .status,
              STATUS_PENDING);

    ASSERT_EQ(sendPnp(*board, PnpMinor::StopDevice), STATUS_SUCCESS);
    EXPECT_EQ(waiter.load(), STATUS_CANCELLED);
    board->forceDoorbellActive();
    EXPECT_FALSE(board->interruptAsserted());
    std::atomic<NtStatus> refused{STATUS_PENDING};
    io.ioctl(handle, IOCTL_TOVEX_RD_DRAM, TOVEX_MEM_XFER{0, 4, {}}.encode(), 4,
             [&](const IoResult& result) { refused = result.status; });
    EXPECT_EQ(refused.load(), STATUS_DEVICE_NOT_READY);

    ASSERT_EQ(sendPnp(*board, PnpMinor::StartDevice), STATUS_SUCCESS);
    EXPECT_EQ(serialOf(handle), 1000u);
    io.close(handle);
}

TEST_F(PnpTest, PowerAndUnknownRequestsArePassedOrTaken)
{
    auto board = makeBoard(0);
    ASSERT_TRUE(bus.add(board));
    pnp->start();
    DeviceObject* device = pnp->functionDevice(board.get());
    ASSERT_NE(device, nullptr);
    Irp::Parameters parameters;
    parameters.major = MajorFunction::Power;
    parameters.minor = static_cast<uint8_t>(PowerMinor::SetPower);
    auto sleep = Irp::create(parameters);
    sleep->setPower(PowerType::Device, DevicePowerState::D3);
    EXPECT_EQ(io.callDriverAndWait(*device, sleep), STATUS_SUCCESS);
    EXPECT_EQ(device->powerState(), DevicePowerState::D3);
    parameters.minor = static_cast<uint8_t>(PowerMinor::QueryPower);
    EXPECT_EQ(io.callDriverAndWait(*device, Irp::create(parameters)), STATUS_SUCCESS);
    parameters.major = MajorFunction::SystemControl;
    parameters.minor = 0;
    EXPECT_EQ(io.callDriverAndWait(*device, Irp::create(parameters)), STATUS_SUCCESS);
    EXPECT_EQ(sendPnp(*board, PnpMinor::Other), STATUS_SUCCESS);
}

} // namespace
} // namespace driver::wdm
