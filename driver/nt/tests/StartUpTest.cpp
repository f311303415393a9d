// The PCI-scan start-up against simulated boards on a simulated bus: devices in scan order, each
// construction failure posted with its own entry and the scan going on, the no-board entry, the
// driver's parameters, and a teardown that leaves no request hanging.

#include <gtest/gtest.h>

#include <mutex>

#include "driver/nt/Tovex.h"
#include "driver/nt/TovexMessages.h"
#include "platform/kernel/ErrorLog.h"
#include "platform/kernel/Faults.h"
#include "platform/registry/Key.h"
#include "sim/board/Board.h"
#include "sim/control/FaultyFunction.h"
#include "sim/pci/SimBus.h"
#include "tests/support/TempRoots.h"

namespace driver::nt {
namespace {

using namespace platform::kernel;

// The same service key in two spellings: the kernel's full path, as loadDriver takes it, and below
// it a path relative to the local-machine hive, as Key::create takes it.
constexpr const char* kRegistryPath = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\qlpc";
constexpr const char* kParametersPath = "System\\CurrentControlSet\\Services\\qlpc\\Parameters";

// Records posted entries so that a test can check their order and content. Readers get a copy made
// under the lock, so an entry posted meanwhile does not disturb a check in progress.
class CapturingSink final : public ErrorLogSink {
public:
    void write(const ErrorLogEntry& entry) override
    {
        std::lock_guard lock(m_lock);
        m_entries.push_back(entry);
    }
    std::vector<ErrorLogEntry> entries()
    {
        std::lock_guard lock(m_lock);
        return m_entries;
    }
    std::vector<uint32_t> codes()
    {
        std::vector<uint32_t> codes;
        for (const auto& entry : entries())
            codes.push_back(entry.code);
        return codes;
    }

private:
    std::mutex m_lock;
    std::vector<ErrorLogEntry> m_entries;
};

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fault points are shared by the whole process. They are reset before and after each
        // test so that a failure armed in one cannot strike in another.
        faults().resetAll();
        m_previous = setErrorLogSink(sink);
    }
    void TearDown() override
    {
        // A test that unloads the driver itself must set `driver` to null afterwards, or it would
        // be unloaded a second time here.
        if (driver)
            io.unloadDriver(driver);
        faults().resetAll();
        setErrorLogSink(m_previous);
    }

    // Puts a board on the bus with the slot number doubling as its PCI device number, so boards
    // with different slots do not share a location.
    std::shared_ptr<sim::board::Board> addBoard(unsigned slot)
    {
        sim::board::BoardConfig config;
        config.slot = slot;
        config.location.device = static_cast<uint8_t>(slot);
        config.timing.immediateVpd = true;
        auto board = sim::board::Board::create(config);
        EXPECT_TRUE(bus.add(board));
        return board;
    }
    NtStatus load() { return io.loadDriver("qlpc", kRegistryPath, tovex.entry(), &driver); }
    // Tells whether the unit's name can be opened, and closes the handle at once so that the probe
    // leaves nothing open.
    bool opens(uint32_t unit)
    {
        Handle handle = kInvalidHandle;
        if (io.open("\\\\.\\Tovex-" + std::to_string(unit), handle) != STATUS_SUCCESS)
            return false;
        io.close(handle);
        return true;
    }

    // Members are destroyed in reverse order: the roots go after everything that may use them, and
    // the bus must stand before `tovex`, which keeps a reference to it.
    tests::support::TempRoots roots;
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    sim::pci::SimBus bus;
    IoManager io;
    Tovex tovex{bus};
    DriverObject* driver = nullptr;

private:
    std::shared_ptr<ErrorLogSink> m_previous;
};

TEST_F(StartUpTest, EveryBoardGetsADeviceInScanOrder)
{
    auto first = addBoard(0);
    auto second = addBoard(1);
    ASSERT_EQ(load(), STATUS_SUCCESS);
    ASSERT_EQ(tovex.deviceCount(), 2u);
    EXPECT_TRUE(opens(0));
    EXPECT_TRUE(opens(1));
    EXPECT_FALSE(opens(2));
    // Comparing the functions themselves shows which board became which unit; the count alone
    // would also pass with the two swapped.
    EXPECT_EQ(tovex.device(0)->deviceObject()->pciFunction().get(), first.get());
    EXPECT_EQ(tovex.device(1)->deviceObject()->pciFunction().get(), second.get());
    const auto entries = sink->entries();
    // Exactly two entries: one creation for each board and nothing else.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, messages::QLPC_DEVICE_CREATED);
    EXPECT_EQ(entries[0].device, "\\Device\\Tovex-0");
    EXPECT_EQ(entries[0].uniqueValue, kErrorLogUniqueValue);
}

TEST_F(StartUpTest, NoBoardPostsNoDevicesAndTheDriverDoesNotLoad)
{
    EXPECT_EQ(load(), STATUS_NO_SUCH_DEVICE);
    // A failed load leaves the pointer null, which also keeps TearDown from unloading.
    EXPECT_EQ(driver, nullptr);
    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, messages::QLPC_NO_DEVICES);
    EXPECT_EQ(entries[0].finalStatus, STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(entries[0].uniqueValue, kErrorLogUniqueValue);
    EXPECT_FALSE(opens(0));
}

TEST_F(StartUpTest, ABoardFromAnotherVendorIsNotOurs)
{
    sim::board::BoardConfig config;
    // Only the vendor differs from a default board, so the scan must end just as it does on an
    // empty bus.
    config.vendorId = 0x1234;
    ASSERT_TRUE(bus.add(sim::board::Board::create(config)));
    EXPECT_EQ(load(), STATUS_NO_SUCH_DEVICE);
}

// One way for a board's construction to fail: the fault point to arm, how many calls to let
// through first, the code expected in the first entry, and whether that entry carries the board's
// configuration header as dump data.
struct FailureCase {
    const char* name;
    FaultPoint Faults::*point;
    uint32_t skip;
    uint32_t code;
    bool dump;
};

TEST_F(StartUpTest, AFailingFirstBoardIsPostedAndTheSecondBecomesUnitZero)
{
    // The three range cases share one fault point and differ in `skip`: 0 fails the first mapping
    // (the bridge), 1 the second (the memory), 2 the third (the flash). Changing the order in
    // which the driver maps its ranges breaks these rows.
    const FailureCase cases[] = {
        {"assign", &Faults::pciAssign, 0, messages::QLPC_PCI_RESOURCES, true},
        {"bridge range", &Faults::pciMap, 0, messages::QLPC_CONTROLLER_RANGE, true},
        {"memory range", &Faults::pciMap, 1, messages::QLPC_RAM_RANGE, true},
        {"flash range", &Faults::pciMap, 2, messages::QLPC_ROM_RANGE, true},
        {"interrupt", &Faults::interruptConnect, 0, messages::QLPC_CONNECT_IRQ, true},
        {"pool", &Faults::pool, 0, messages::QLPC_NO_MEMORY, false},
    };
    auto first = addBoard(0);
    auto second = addBoard(1);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        faults().resetAll();
        (faults().*c.point).failNext(1, c.skip);
        // A new sink for each case, so that the entry indexes below start again at 0.
        sink = std::make_shared<CapturingSink>();
        setErrorLogSink(sink);
        // Each case loads through its own manager and driver object; the fixture's `driver` stays
        // null.
        IoManager io2;
        Tovex scan(bus);
        DriverObject* loaded = nullptr;
        ASSERT_EQ(io2.loadDriver("qlpc", kRegistryPath, scan.entry(), &loaded), STATUS_SUCCESS);
        ASSERT_EQ(scan.deviceCount(), 1u);
        EXPECT_EQ(scan.device(0)->deviceObject()->pciFunction().get(), second.get());
        const auto entries = sink->entries();
        // The failure itself, the kernel initialisation entry that repeats its status, then the
        // second board's creation. Later entries are allowed.
        ASSERT_GE(entries.size(), 3u);
        EXPECT_EQ(entries[0].code, c.code);
        EXPECT_EQ(entries[0].dumpData.size(), c.dump ? platform::kernel::pci::kCommonHeaderSize : 0u);
        EXPECT_EQ(entries[1].code, messages::QLPC_KERNEL_INIT);
        EXPECT_EQ(entries[1].finalStatus, entries[0].finalStatus);
        EXPECT_EQ(entries[2].code, messages::QLPC_DEVICE_CREATED);
        io2.unloadDriver(loaded);
        // The failed board's resources were given back: it can be claimed again.
        PciConfig again(first);
        std::vector<PciResource> list;
        EXPECT_EQ(again.assign(list), STATUS_SUCCESS);
        // Released again so that the next case's scan can claim this board.
        again.release();
    }
}

// A board whose resource list has no interrupt: "Failed to assign IRQ to device." is posted with
// the kernel initialisation failure, and the next board becomes unit 0.
TEST_F(StartUpTest, ABoardWithoutAnInterruptFailsToAssignIt)
{
    // Built by hand because the bus must get the wrapper that hides the interrupt, not the board
    // itself.
    sim::board::BoardConfig config;
    config.slot = 0;
    config.location.device = 0;
    config.timing.immediateVpd = true;
    auto noInterrupt = std::make_shared<sim::control::FaultyFunction>(sim::board::Board::create(config),
                                                                      sim::control::AttachFault::Interrupt);
    ASSERT_TRUE(bus.add(noInterrupt));
    auto second = addBoard(1);
    ASSERT_EQ(load(), STATUS_SUCCESS);
    ASSERT_EQ(tovex.deviceCount(), 1u);
    EXPECT_EQ(tovex.device(0)->deviceObject()->pciFunction().get(), second.get());
    const auto entries = sink->entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, messages::QLPC_ASSIGN_IRQ);
    // The literal pins the number, so renumbering the constant fails here.
    EXPECT_EQ(entries[0].code, 0xC0070005u);
    EXPECT_EQ(entries[1].code, messages::QLPC_KERNEL_INIT);
    EXPECT_EQ(entries[1].finalStatus, entries[0].finalStatus);
}

TEST_F(StartUpTest, BreakOnEntryAndTraceLevelComeFromParameters)
{
    addBoard(0);
    int breaks = 0;
    tovex.setBreakHandler([&] { ++breaks; });
    ASSERT_EQ(load(), STATUS_SUCCESS);
    EXPECT_EQ(breaks, 0);
    EXPECT_EQ(tovex.parameters().traceLevel, 0u);
    // The same object is loaded twice: the first run has no Parameters key and shows the defaults,
    // the second must read the values afresh.
    io.unloadDriver(driver);
    driver = nullptr;

    auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kParametersPath);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setDword("BreakOnEntry", 1).ok());
    ASSERT_TRUE(key->setDword("TraceLevel", 3).ok());
    ASSERT_EQ(load(), STATUS_SUCCESS);
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(tovex.parameters().traceLevel, 3u);
}

TEST_F(StartUpTest, UnloadCompletesHeldRequestsAndStopsTheInterrupt)
{
    auto board = addBoard(0);
    ASSERT_EQ(load(), STATUS_SUCCESS);
    Handle handle = kInvalidHandle;
    ASSERT_EQ(io.open("\\\\.\\Tovex-0", handle), STATUS_SUCCESS);
    // The completion callback writes this during the unload, so it has to outlive that call.
    std::atomic<NtStatus> status{STATUS_PENDING};
    const uint8_t channel[4] = {0, 0, 0, 0};
    auto submitted = io.ioctl(handle, IOCTL_TOVEX_GET_CMD_EVT, channel, TOVEX_EVENT::kSize,
                              [&](const IoResult& result) { status = result.status; });
    // The request must still be held at this point, or the unload would have nothing to cancel.
    ASSERT_EQ(submitted.status, STATUS_PENDING);
    io.unloadDriver(driver);
    driver = nullptr;
    EXPECT_EQ(status.load(), STATUS_CANCELLED);
    io.close(handle);
    // The bridge's interrupt is off: the line stays quiet whatever the board does.
    board->forceDoorbellActive();
    EXPECT_FALSE(board->interruptAsserted());
}

TEST(MessageTableTest, FacilitySevenTextsEndWithCrLf)
{
    const auto table = messageTable();
    // Ten codes of the driver's own and three taken from the core; a new row in the table must
    // raise this number.
    EXPECT_EQ(table.size(), 13u);
    for (const auto& entry : table.entries()) {
        // The shift binds before the mask: 0xC0070002 >> 16 is 0xC007, and & 0xFFF drops the
        // severity bits and leaves 7.
        EXPECT_EQ(entry.id >> 16 & 0xFFF, 7u);
        EXPECT_TRUE(entry.text.ends_with("\r\n"));
    }
    ErrorLogEntry entry;
    entry.device = "\\Device\\Tovex-0";
    entry.code = messages::QLPC_DEVICE_CREATED;
    EXPECT_EQ(render(entry, table), "Device \\Device\\Tovex-0 created successfully.\r\n");
}

} // namespace
} // namespace driver::nt
