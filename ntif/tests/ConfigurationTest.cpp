// The configuration store on a temporary registry: the system record, enumeration of
// configured, present and new boards, numbering, the channel map, moves and removal.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "ntif/ConfigLock.h"
#include "ntif/SystemRecord.h"
#include "ntif/tests/NtifFixture.h"
#include "platform/base/Clock.h"
#include "tests/support/Privilege.h"
#include "tests/support/TestClockScope.h"

using namespace tests::ntif;
using namespace platform::kernel;
using platform::registry::ValueType;
namespace d = driver;

namespace {

constexpr uint32_t kSerialA = 0x02100001; // "AA000001"
constexpr uint32_t kSerialB = 0x02100002;
constexpr uint32_t kSerialC = 0x02100003;
constexpr uint32_t kGhost = 0x02100009;

class ConfigurationTest : public NtifTest {
protected:
    std::vector<uint8_t> rawValue(const std::string& name)
    {
        return configurationKey().readBinary(name).valueOr({});
    }
    static std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
    std::vector<uint32_t> channels(uint32_t serial, uint32_t ports)
    {
        std::vector<uint32_t> map;
        for (uint32_t port = 0; port < ports; ++port)
            map.push_back(boardValue(serial, "Map" + std::to_string(port)).value_or(0xFFFF));
        return map;
    }
    // The channels as the library answers them (its own copy where the store has none).
    std::vector<uint32_t> mapOf(uint32_t logicalId, uint32_t ports)
    {
        std::vector<uint32_t> map;
        for (uint32_t port = 0; port < ports; ++port) {
            uint32_t channel = 0xFFFF;
            (void)lib().configGetChannelMap(logicalId, port, &channel);
            map.push_back(channel);
        }
        return map;
    }
    // Another process's hold of the configuration lock, as a move keeps it.
    static int holdConfigurationLock()
    {
        const int holder = ::open(::ntif::ConfigLock::path().c_str(), O_RDWR | O_CREAT, 0660);
        if (holder >= 0 && ::flock(holder, LOCK_EX) != 0) {
            ::close(holder);
            return -1;
        }
        return holder;
    }
    // Runs `call` to its end, moving the test clock on whenever the call sleeps on it.
    template<typename T>
    static T drive(tests::support::TestClockScope& clock, std::future<T>& call)
    {
        while (call.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            if (clock->waitForSleepers(1, 50))
                clock->advanceMs(10);
        return call.get();
    }
    static std::vector<uint32_t> range(uint32_t first, uint32_t last)
    {
        std::vector<uint32_t> values;
        for (uint32_t v = first; v <= last; ++v)
            values.push_back(v);
        return values;
    }
};

TEST_F(ConfigurationTest, TheSystemRecordIsReadFromItsValues)
{
    auto key = configurationKey();
    ASSERT_TRUE(key.setString("PBX Type", "rolm").ok());
    ASSERT_TRUE(key.setString("PBX Model", "9006").ok());
    ASSERT_TRUE(key.setDword("Bus Type", 2).ok());
    ASSERT_TRUE(key.setDword("Reference Master", 1).ok());
    ASSERT_TRUE(key.setString("Bus Speed", "2").ok()); // of the wrong type: the default stays
    start();
    KWX_SystemConfig record{};
    ASSERT_EQ(lib().configGetSystem(&record), 101u);
    EXPECT_EQ(record.pbxType, 4u);
    EXPECT_EQ(record.rolmModel, 3u);
    EXPECT_STREQ(record.pbxTypeText, "rolm");
    EXPECT_EQ(record.busType, 2u);
    EXPECT_EQ(record.busSpeed, 1u);
    EXPECT_EQ(record.referenceMaster, 1);
    EXPECT_EQ(record.pcmTranslation, 0u);

    ASSERT_EQ(lib().configSetSystem(&record), 101u);
    EXPECT_EQ(rawValue("PBX Type"), bytes("ROLM"));
    EXPECT_EQ(rawValue("PBX Model"), bytes("9006"));
    KWX_SystemConfig back{};
    ASSERT_EQ(lib().configGetSystem(&back), 101u);
    EXPECT_STREQ(back.pbxTypeText, "ROLM");

    for (const char* text : {"XYZ", ""}) {
        ASSERT_TRUE(key.setString("PBX Type", text).ok());
        EXPECT_EQ(::ntif::store::readSystem().pbxType, 2u) << text;
    }
    ASSERT_TRUE(key.deleteValue("PBX Type").ok());
    EXPECT_EQ(::ntif::store::readSystem().pbxType, 2u);
}

TEST_F(ConfigurationTest, OnlyAcceptableSystemRecordsAreStored)
{
    start();
    KWX_SystemConfig good = ::ntif::defaultSystemRecord();
    good.pbxType = 1;
    std::memcpy(good.reserved, "\x01\x02\x03\x04\x05\x06\x07\x08", sizeof(good.reserved));
    ASSERT_EQ(lib().configSetSystem(&good), 101u);
    EXPECT_EQ(rawValue("PBX Type"), bytes("ATT"));
    EXPECT_EQ(rawValue("PBX Model"), std::vector<uint8_t>{});
    EXPECT_EQ(configurationKey().valueInfo("Bus Type")->type, ValueType::Dword);
    KWX_SystemConfig back{};
    ASSERT_EQ(lib().configGetSystem(&back), 101u);
    EXPECT_EQ(std::memcmp(back.reserved, good.reserved, sizeof(good.reserved)), 0);

    const std::vector<std::function<void(KWX_SystemConfig&)>> faults = {
        [](KWX_SystemConfig& r) { r.pbxType = 3; },       [](KWX_SystemConfig& r) { r.pbxType = 9; },
        [](KWX_SystemConfig& r) { r.busType = 0; },       [](KWX_SystemConfig& r) { r.busType = 3; },
        [](KWX_SystemConfig& r) { r.busSpeed = 3; },      [](KWX_SystemConfig& r) { r.pcmTranslation = 2; },
    };
    for (const auto& fault : faults) {
        KWX_SystemConfig bad = good;
        bad.pbxType = 7;
        fault(bad);
        EXPECT_EQ(lib().configSetSystem(&bad), 136u);
    }
    EXPECT_EQ(rawValue("PBX Type"), bytes("ATT"));
    ASSERT_EQ(lib().configGetSystem(&back), 101u);
    EXPECT_EQ(back.pbxType, 1u);
}

TEST_F(ConfigurationTest, ConfiguredPresentAndNewBoardsAreEnumerated)
{
    configure(kSerialA, 0, 1);
    configure(kSerialB, 1);
    configure(kGhost, 2);
    ASSERT_TRUE(configurationKey().createSubKey("Not a board").ok());
    for (uint32_t port = 0; port < 8; ++port) {
        ASSERT_TRUE(configurationKey().openSubKey(::ntif::boardKeyName(kSerialA), platform::registry::Access::All)
                        ->setDword("Map" + std::to_string(port), port + 1).ok());
    }
    boards({{kSerialB, 8}, {kSerialA, 8}, {kSerialC, 8}});
    start();

    ASSERT_EQ(lib().getNumDevices(), 4u);
    EXPECT_EQ(lib().newBoards(), 1u);
    const auto table = lib().table();
    auto entryOf = [&](uint32_t serial) {
        for (const auto& entry : table)
            if (entry.valid && entry.serialNumber == serial)
                return entry;
        return KWX_DEVICE_ENTRY{};
    };
    EXPECT_EQ(entryOf(kSerialA).physicalId, 1u);
    EXPECT_EQ(entryOf(kSerialA).timing, 1u);
    EXPECT_EQ(entryOf(kSerialB).physicalId, 0u);
    EXPECT_EQ(entryOf(kGhost).present, 0u);
    EXPECT_EQ(entryOf(kGhost).physicalId, KWXIF_NONE);
    EXPECT_EQ(entryOf(kGhost).deviceHandle, 0u);
    EXPECT_NE(entryOf(kSerialC).deviceHandle, 0u);
    EXPECT_EQ(boardValue(kGhost, "Valid"), 0u);
    EXPECT_EQ(boardValue(kSerialA, "Valid"), 1u);
    EXPECT_EQ(boardValue(kSerialA, "PhysicalId"), 1u);

    // The new board comes last; after the new-board step the channels run 1 to 32 by logical id
    // (the ghost keeps its 8 ports by default).
    EXPECT_EQ(lib().configGetDevId(kSerialC), 3u);
    EXPECT_EQ(boardValue(kSerialC, "LogicalId"), 3u);
    EXPECT_EQ(channels(kSerialA, 8), range(1, 8));
    EXPECT_EQ(channels(kSerialB, 8), range(9, 16));
    EXPECT_EQ(channels(kSerialC, 8), range(25, 32));
    EXPECT_EQ(lib().configGetNumPorts(), 32u);

    // Board calls reach present boards only.
    uint32_t kind = 0;
    EXPECT_EQ(lib().getProductId(kGhost, &kind), KWXIF_UNKNOWN_BOARD);
    KWX_DevStatus status{};
    ASSERT_EQ(lib().configGetDevStatus(2, &status), 101u);
    EXPECT_EQ(status.serialNumber, kGhost);
    EXPECT_EQ(status.present, 0u);
    EXPECT_EQ(lib().configGetDevStatus(4, &status), 107u);

    // Enumerating again finds the same boards, none of them new.
    EXPECT_EQ(lib().configGetNumDevices(), 4u);
    EXPECT_EQ(lib().newBoards(), 1u);
}

TEST_F(ConfigurationTest, ANewBoardAfterConfiguredOnesGetsTheNextChannels)
{
    configure(kSerialA, 0);
    configure(kSerialB, 1);
    boards({{kSerialA, 8}, {kSerialB, 8}, {kSerialC, 8}});
    start();
    EXPECT_EQ(lib().configGetDevId(kSerialC), 2u);
    EXPECT_EQ(channels(kSerialC, 8), range(17, 24));
    EXPECT_EQ(channels(kSerialA, 8), range(1, 8));
}

// One new KWMR board after two configured ones: it is the new board that moves to the end
// (it is already there), and the configured boards keep their ids and channels.
TEST_F(ConfigurationTest, ANewVoiceBoardAfterTwoConfiguredOnesKeepsTheirOrder)
{
    configure(kSerialA, 0);
    configure(kSerialB, 1);
    boards({{kSerialA, 8}, {kSerialB, 8}, {kSerialC, 4, KWX_KIND_KWMR}});
    start();
    EXPECT_EQ(lib().newBoards(), 1u);
    EXPECT_EQ(lib().configGetDevId(kSerialA), 0u);
    EXPECT_EQ(lib().configGetDevId(kSerialB), 1u);
    EXPECT_EQ(lib().configGetDevId(kSerialC), 2u);
    EXPECT_EQ(channels(kSerialA, 8), range(1, 8));
    EXPECT_EQ(channels(kSerialC, 4), range(17, 20));
}

// The new boards are the last entries, and only they are looked at: a configured voice board
// before a new ordinary one keeps its place (counting from position `new` would move it last).
TEST_F(ConfigurationTest, AConfiguredVoiceBoardBeforeANewOneKeepsItsPlace)
{
    configure(kSerialA, 0);
    configure(kSerialB, 1);
    boards({{kSerialA, 8}, {kSerialB, 4, KWX_KIND_KWMR}, {kSerialC, 8}});
    start();
    EXPECT_EQ(lib().newBoards(), 1u);
    EXPECT_EQ(lib().configGetDevId(kSerialA), 0u);
    EXPECT_EQ(lib().configGetDevId(kSerialB), 1u);
    EXPECT_EQ(lib().configGetDevId(kSerialC), 2u);
    EXPECT_EQ(boardValue(kSerialB, "LogicalId"), 1u);
    EXPECT_EQ(channels(kSerialA, 8), range(1, 8));
    EXPECT_EQ(channels(kSerialB, 4), range(9, 12));
    EXPECT_EQ(channels(kSerialC, 8), range(13, 20));
}

// Another process keeps the configuration lock through the whole start: the new-board step
// waits for it once, within its bound, and writes nothing; the process works with the order and
// channels the step computed, and the next enumeration, with the lock free, does the step and
// stores them.
TEST_F(ConfigurationTest, ANewBoardStepThatCannotTakeTheConfigurationLockIsLeftToTheNextEnumeration)
{
    boards({{kSerialA, 4, KWX_KIND_KWMR}, {kSerialB, 8}});
    const int holder = holdConfigurationLock();
    ASSERT_GE(holder, 0);
    {
        tests::support::TestClockScope clock;
        const int64_t began = platform::base::steadyMs();
        auto started = std::async(std::launch::async, [&] { return start().getNumDevices(); });
        EXPECT_EQ(drive(clock, started), 2u);
        const int64_t waited = platform::base::steadyMs() - began;
        EXPECT_GE(waited, int64_t{::ntif::ConfigLock::kWaitMs});
        EXPECT_LT(waited, int64_t{2 * ::ntif::ConfigLock::kWaitMs}); // one wait for the whole step
    }
    EXPECT_EQ(lib().configGetDevId(kSerialA), 1u);
    EXPECT_EQ(lib().configGetDevId(kSerialB), 0u);
    EXPECT_EQ(mapOf(0, 8), range(1, 8));
    EXPECT_EQ(mapOf(1, 4), range(9, 12));
    uint32_t owner = 99, port = 99;
    ASSERT_EQ(lib().configGetChannelOwner(10, &owner, &port), KWX_SUCCESS);
    EXPECT_EQ(owner, 1u);
    EXPECT_EQ(port, 1u);
    // Nothing reached the store: both boards are still new there.
    EXPECT_FALSE(configurationKey().openSubKey(::ntif::boardKeyName(kSerialA)).ok());
    EXPECT_FALSE(configurationKey().openSubKey(::ntif::boardKeyName(kSerialB)).ok());
    EXPECT_EQ(lib().newBoards(), 0u);

    ::close(holder);
    EXPECT_EQ(lib().configGetNumDevices(), 2u);
    EXPECT_EQ(lib().newBoards(), 2u);
    EXPECT_EQ(lib().configGetDevId(kSerialA), 1u);
    EXPECT_EQ(boardValue(kSerialA, "LogicalId"), 1u);
    EXPECT_EQ(boardValue(kSerialB, "LogicalId"), 0u);
    EXPECT_EQ(boardValue(kSerialA, "Valid"), 1u);
    EXPECT_EQ(channels(kSerialB, 8), range(1, 8));
    EXPECT_EQ(channels(kSerialA, 4), range(9, 12));
    EXPECT_EQ(mapOf(1, 4), range(9, 12));
    // Done once: a further enumeration finds both boards configured.
    EXPECT_EQ(lib().configGetNumDevices(), 2u);
    EXPECT_EQ(lib().newBoards(), 2u);
}

TEST_F(ConfigurationTest, NewVoiceBoardsStandLast)
{
    boards({{kSerialA, 4, KWX_KIND_KWMR}, {kSerialB, 8}, {kSerialC, 2}});
    start();
    EXPECT_EQ(lib().newBoards(), 3u);
    EXPECT_EQ(lib().configGetDevId(kSerialA), 2u);
    EXPECT_EQ(lib().configGetDevId(kSerialB), 0u);
    EXPECT_EQ(lib().configGetDevId(kSerialC), 1u);
    EXPECT_EQ(channels(kSerialB, 8), range(1, 8));
    EXPECT_EQ(channels(kSerialC, 2), range(9, 10));
    EXPECT_EQ(channels(kSerialA, 4), range(11, 14));
}

TEST_F(ConfigurationTest, WithoutTheDriverServiceNoBoardIsReadButTheSystemIs)
{
    configure(kSerialA, 0);
    ASSERT_TRUE(configurationKey().setDword("Bus Type", 2).ok());
    boards({{kSerialA, 8}});
    driverServiceUp = false;
    start();
    EXPECT_EQ(lib().getNumDevices(), 0u);
    EXPECT_EQ(lib().configGetDevId(kSerialA), KWXIF_NONE);
    uint32_t state = 0, substate = 0;
    EXPECT_EQ(lib().getStatus(kSerialA, &state, &substate), KWXIF_UNKNOWN_BOARD);
    KWX_SystemConfig record{};
    ASSERT_EQ(lib().configGetSystem(&record), 101u);
    EXPECT_EQ(record.busType, 2u);
    EXPECT_EQ(driver->count(0, d::IOCTL_TOVEX_GET_SERIAL_NUM), 0u);
}

TEST_F(ConfigurationTest, ADeviceWhoseSerialCannotBeReadIsNotUsed)
{
    boards({{kSerialA, 8}, {kSerialB, 8}});
    driver->script(0, d::IOCTL_TOVEX_GET_SERIAL_NUM, {Mode::Refused});
    start();
    EXPECT_EQ(lib().getNumDevices(), 1u);
    EXPECT_EQ(lib().getUniqueIdentifier(0), kSerialB);
    EXPECT_EQ(lib().table()[0].physicalId, 1u);
}

TEST_F(ConfigurationTest, TheThirtyThirdNewBoardIsRefusedAndLogged)
{
    std::vector<BoardScript> machine;
    for (uint32_t i = 0; i < KWX_MAX_BOARDS + 1; ++i)
        machine.push_back({0x02100100 + i, 1});
    boards(machine);
    start();
    EXPECT_EQ(lib().getNumDevices(), 32u);
    EXPECT_EQ(lib().configGetDevId(0x02100100 + 32), KWXIF_NONE);
    EXPECT_EQ(configurationKey().subKeyNames()->size(), 32u);
    const auto texts = eventTexts(4116);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("AA000288"), std::string::npos) << texts[0];
}

TEST_F(ConfigurationTest, PortsAreClampedToSixteen)
{
    boards({{kSerialA, 24}});
    start();
    EXPECT_EQ(lib().table()[0].numberOfPorts, 16u);
    EXPECT_FALSE(boardValue(kSerialA, "Map16").has_value());
}

TEST_F(ConfigurationTest, LogicalIdsThatAreNotAPermutationAreRenumberedInTableOrder)
{
    configure(kSerialA, 5);
    configure(kSerialB, 5);
    configure(kSerialC, 0);
    start();
    // Subkeys come in name order: A, B, C.
    EXPECT_EQ(lib().configGetDevId(kSerialA), 0u);
    EXPECT_EQ(lib().configGetDevId(kSerialB), 1u);
    EXPECT_EQ(lib().configGetDevId(kSerialC), 2u);
    EXPECT_EQ(boardValue(kSerialB, "LogicalId"), 1u);
    EXPECT_EQ(lib().getUniqueIdentifier(2), kSerialC);
}

// The configuration manager moves a board by writing the ids board by board under the
// configuration lock: an enumeration that reads the ids half written renumbers them for itself
// but leaves the store to the move.
TEST_F(ConfigurationTest, AnEnumerationDuringAMoveLeavesTheStoredIdsToTheMove)
{
    configure(kSerialA, 0);
    configure(kSerialB, 1);
    const int mover = ::open(::ntif::ConfigLock::path().c_str(), O_RDWR | O_CREAT, 0660);
    ASSERT_GE(mover, 0);
    ASSERT_EQ(::flock(mover, LOCK_EX), 0);
    configure(kSerialA, 1); // A moved to 1, B not yet to 0
    start();
    EXPECT_EQ(lib().configGetDevId(kSerialA), 0u);
    EXPECT_EQ(lib().configGetDevId(kSerialB), 1u);
    EXPECT_EQ(boardValue(kSerialA, "LogicalId"), 1u);
    configure(kSerialB, 0);
    ::close(mover);
    // The next enumeration reads the finished move.
    EXPECT_EQ(lib().configGetNumDevices(), 2u);
    EXPECT_EQ(lib().configGetDevId(kSerialA), 1u);
    EXPECT_EQ(lib().configGetDevId(kSerialB), 0u);
}

TEST_F(ConfigurationTest, TheConfigurationLockIsForTheConfigurationsWritersOnly)
{
    configure(kSerialA, 0);
    start();
    ASSERT_EQ(lib().configSetDevId(kSerialA, 0), KWX_SUCCESS);
    ASSERT_EQ(lib().configRemoveDevice(kSerialA), KWX_SUCCESS);
    struct stat info{};
    ASSERT_EQ(::stat(::ntif::ConfigLock::path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
}

// A move waits for a busy configuration lock a bounded time only (on the process's clock): while
// another process holds it, the move gives up with 114 after two seconds and changes nothing;
// a holder that lets go within that time lets the move through.
TEST_F(ConfigurationTest, AMoveWaitsForABusyConfigurationLockTwoSecondsAtMost)
{
    configure(kSerialA, 0);
    configure(kSerialB, 1);
    start();
    const int mover = ::open(::ntif::ConfigLock::path().c_str(), O_RDWR | O_CREAT, 0660);
    ASSERT_GE(mover, 0);
    ASSERT_EQ(::flock(mover, LOCK_EX), 0);

    tests::support::TestClockScope clock;
    const int64_t began = platform::base::steadyMs();
    auto refused = std::async(std::launch::async, [&] { return lib().configSetDevId(kSerialA, 1); });
    EXPECT_EQ(drive(clock, refused), KWX_WRITE_FAILED);
    EXPECT_GE(platform::base::steadyMs() - began, int64_t{::ntif::ConfigLock::kWaitMs});
    EXPECT_EQ(lib().configGetDevId(kSerialA), 0u);
    EXPECT_EQ(boardValue(kSerialA, "LogicalId"), 0u);
    EXPECT_EQ(boardValue(kSerialB, "LogicalId"), 1u);

    auto moved = std::async(std::launch::async, [&] { return lib().configSetDevId(kSerialA, 1); });
    ASSERT_TRUE(clock->waitForSleepers(1, 5000)); // the move waits on the lock
    clock->advanceMs(100);
    ::close(mover);
    EXPECT_EQ(drive(clock, moved), KWX_SUCCESS);
    EXPECT_EQ(boardValue(kSerialA, "LogicalId"), 1u);
    EXPECT_EQ(boardValue(kSerialB, "LogicalId"), 0u);
}

TEST_F(ConfigurationTest, MovingABoardShiftsTheBoardsBetween)
{
    const uint32_t d4 = 0x02100004;
    for (uint32_t i = 0; i < 4; ++i)
        configure(kSerialA + i, i, 0, i % 2);
    start();
    EXPECT_EQ(lib().configSetDevId(kSerialA, 4), 136u);
    EXPECT_EQ(lib().configSetDevId(0x0210FFFF, 1), 107u);
    EXPECT_EQ(lib().configSetDevId(kSerialB, 1), 101u);

    // Down: D from 3 to 1; B and C move up by one.
    ASSERT_EQ(lib().configSetDevId(d4, 1), 101u);
    EXPECT_EQ(lib().configGetDevId(kSerialA), 0u);
    EXPECT_EQ(lib().configGetDevId(d4), 1u);
    EXPECT_EQ(lib().configGetDevId(kSerialB), 2u);
    EXPECT_EQ(lib().configGetDevId(kSerialC), 3u);
    EXPECT_EQ(boardValue(kSerialC, "LogicalId"), 3u);
    EXPECT_EQ(boardValue(kSerialB, "Bus Termination"), 1u);

    // Up: A from 0 to 2; D and B move down by one.
    ASSERT_EQ(lib().configSetDevId(kSerialA, 2), 101u);
    EXPECT_EQ(lib().configGetDevId(d4), 0u);
    EXPECT_EQ(lib().configGetDevId(kSerialB), 1u);
    EXPECT_EQ(lib().configGetDevId(kSerialA), 2u);
    EXPECT_EQ(lib().configGetDevId(kSerialC), 3u);
    EXPECT_EQ(boardValue(kSerialA, "LogicalId"), 2u);
}

TEST_F(ConfigurationTest, RemovingABoardKeepsTheTablePackedAndClosesItsDevice)
{
    configure(kSerialA, 0);
    configure(kSerialB, 1);
    configure(kSerialC, 2);
    boards({{kSerialA, 8}, {kSerialB, 4}, {kSerialC, 2}});
    start();
    const int closesBefore = driver->closes();
    EXPECT_EQ(lib().configRemoveDevice(0x0210FFFF), 107u);
    ASSERT_EQ(lib().configRemoveDevice(kSerialB), 101u);
    EXPECT_GT(driver->closes(), closesBefore);
    EXPECT_EQ(lib().getNumDevices(), 2u);
    EXPECT_EQ(lib().configGetDevId(kSerialC), 1u);
    EXPECT_EQ(boardValue(kSerialC, "LogicalId"), 1u);
    EXPECT_FALSE(configurationKey().openSubKey(::ntif::boardKeyName(kSerialB)).ok());
    // The last board is still counted and still reached.
    EXPECT_EQ(lib().configGetNumPorts(), 10u);
    EXPECT_EQ(lib().getUniqueIdentifier(1), kSerialC);
    uint32_t kind = 0;
    EXPECT_EQ(lib().getProductId(kSerialC, &kind), 0u);
    EXPECT_EQ(lib().getProductId(kSerialB, &kind), KWXIF_UNKNOWN_BOARD);
}

TEST_F(ConfigurationTest, TheChannelMapIsCheckedAndItsOwnerIsTheFirstPortInTableOrder)
{
    configure(kSerialA, 1);
    configure(kSerialB, 0);
    boards({{kSerialA, 8}, {kSerialB, 8}});
    start();
    EXPECT_EQ(lib().configSetChannelMap(0, 0, 0), 101u);
    EXPECT_EQ(lib().configSetChannelMap(0, 0, 17), 110u);
    EXPECT_EQ(lib().configSetChannelMap(0, 0, 0xFFFFFFFF), 110u);
    EXPECT_EQ(lib().configSetChannelMap(0, 8, 3), 114u);
    EXPECT_EQ(lib().configSetChannelMap(7, 0, 3), 107u);

    ASSERT_EQ(lib().configSetChannelMap(0, 5, 16), 101u); // B port 5
    ASSERT_EQ(lib().configSetChannelMap(1, 6, 16), 101u); // A port 6
    ASSERT_EQ(lib().configSetChannelMap(1, 2, 16), 101u); // A port 2
    uint32_t logicalId = 99, port = 99, channel = 0;
    ASSERT_EQ(lib().configGetChannelOwner(16, &logicalId, &port), 101u);
    // A is first in the table (its key sorts first), and port 2 is its lowest holding 16.
    EXPECT_EQ(logicalId, 1u);
    EXPECT_EQ(port, 2u);
    EXPECT_EQ(lib().configGetChannelOwner(400, &logicalId, &port), 110u);

    EXPECT_EQ(lib().configGetChannelMap(0, 5, &channel), 101u);
    EXPECT_EQ(channel, 16u);
    EXPECT_EQ(lib().configGetChannelMap(0, 8, &channel), 136u);
    channel = 55;
    EXPECT_EQ(lib().configGetChannelMap(0, 3, &channel), 136u); // never written
    EXPECT_EQ(channel, 55u);
}

TEST_F(ConfigurationTest, DeviceSettingsAreCheckedAndWritten)
{
    configure(kSerialA, 0);
    start();
    KWX_DevConfig config{2, 1};
    ASSERT_EQ(lib().configSetDevCfg(0, &config), 101u);
    EXPECT_EQ(boardValue(kSerialA, "Timing"), 2u);
    EXPECT_EQ(boardValue(kSerialA, "Bus Termination"), 1u);
    for (KWX_DevConfig bad : {KWX_DevConfig{3, 0}, KWX_DevConfig{0, 2}})
        EXPECT_EQ(lib().configSetDevCfg(0, &bad), 136u);
    EXPECT_EQ(lib().configSetDevCfg(1, &config), 107u);
    KWX_DevConfig back{};
    ASSERT_EQ(lib().configGetDevCfg(0, &back), 101u);
    EXPECT_EQ(back.timing, 2u);
    EXPECT_EQ(lib().configGetDevCfg(1, &back), 107u);
}

// A caller who may read the store but not write it (no administrator) is told so by every set
// function, while the library's own copy takes the change as before.
TEST_F(ConfigurationTest, TheSetFunctionsReportAStoreTheCallerCannotWrite)
{
    const auto user = tests::support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    configure(kSerialA, 0);
    configure(kSerialB, 1);
    configure(kGhost, 2);
    start();
    const gid_t admins = tests::support::spareGroup();
    ASSERT_EQ(::chown(roots.sysRoot().c_str(), 0, admins), 0);
    roots.shareWith(admins);

    // Each call's result in its own byte: 1 for 114; the library's copy checked too (bit 7).
    const int results = tests::support::runAs(*user, {}, [this] {
        int got = 0;
        KWX_SystemConfig record{};
        (void)lib().configGetSystem(&record);
        record.busSpeed = 2;
        got |= lib().configSetSystem(&record) == KWX_WRITE_FAILED ? 1 : 0;
        const KWX_DevConfig config{1, 1};
        got |= lib().configSetDevCfg(0, &config) == KWX_WRITE_FAILED ? 2 : 0;
        got |= lib().configSetDevId(kSerialB, 0) == KWX_WRITE_FAILED ? 4 : 0;
        got |= lib().configRemoveDevice(kGhost) == KWX_WRITE_FAILED ? 8 : 0;
        KWX_SystemConfig copy{};
        (void)lib().configGetSystem(&copy);
        KWX_DevConfig back{};
        (void)lib().configGetDevCfg(1, &back);
        const bool copied = copy.busSpeed == 2 && back.timing == 1 && lib().configGetDevId(kSerialB) == 0
                            && lib().getNumDevices() == 2;
        return got | (copied ? 0x80 : 0);
    });
    EXPECT_EQ(results, 0x8F);
    // Nothing reached the store.
    EXPECT_EQ(boardValue(kSerialA, "Timing"), 0u);
    EXPECT_EQ(boardValue(kSerialB, "LogicalId"), 1u);
    EXPECT_TRUE(configurationKey().openSubKey(::ntif::boardKeyName(kGhost)).ok());
    EXPECT_NE(configurationKey().readDword("Bus Speed").valueOr(0), 2u);
}

TEST_F(ConfigurationTest, AutomaticMasterAssignmentMakesTheFirstBoardMaster)
{
    configure(kSerialA, 0);
    configure(kSerialB, 1);
    ASSERT_TRUE(configurationKey().setDword("AutoMasterAssign", 1).ok());
    start();
    EXPECT_EQ(boardValue(kSerialA, "Timing"), 1u);
    EXPECT_EQ(boardValue(kSerialB, "Timing"), 0u);
}

TEST_F(ConfigurationTest, VersionAndPortStatusComeFromTheBoard)
{
    configure(kSerialA, 0);
    configure(kGhost, 1);
    boards({{kSerialA, 8, KWX_KIND_KWMR}});
    start();
    KWX_DevVersion version{};
    ASSERT_EQ(lib().configGetDevVersion(0, &version), 101u);
    EXPECT_EQ(version.items[0], 11u);
    EXPECT_EQ(version.items[5], 16u);
    EXPECT_EQ(version.boardKind, KWX_KIND_KWMR);
    EXPECT_EQ(lib().configGetDevVersion(1, &version), 114u);
    EXPECT_EQ(lib().configGetDevVersion(2, &version), 107u);
    driver->script(0, d::IOCTL_TOVEX_GET_SUBSYSTEMID, {Mode::Refused});
    ASSERT_EQ(lib().configGetDevVersion(0, &version), 101u);
    EXPECT_EQ(version.boardKind, KWX_KIND_KWX);
    driver->script(0, d::IOCTL_TOVEX_GET_CONFIG_INF, {Mode::Refused});
    version.items[0] = 77;
    EXPECT_EQ(lib().configGetDevVersion(0, &version), 114u);
    EXPECT_EQ(version.items[0], 77u);

    driver->script(0, d::IOCTL_TOVEX_SEND_COMMAND, {Mode::Immediate, STATUS_SUCCESS, {0x65, 0, 2, 0, 0x02, 0x00}});
    uint32_t status = 0;
    EXPECT_EQ(lib().configGetPortStatus(0, 3, &status), 101u);
    EXPECT_EQ(status, 2u);
    const auto sent = driver->requests(0, d::IOCTL_TOVEX_SEND_COMMAND).back();
    EXPECT_EQ(sent.input, (std::vector<uint8_t>{1, 0, 3, 0, 102, 0, 2, 0, 0, 0}));
    driver->script(0, d::IOCTL_TOVEX_SEND_COMMAND, {Mode::Immediate, STATUS_SUCCESS, {0x66, 0, 2, 0, 0x01, 0x00}});
    EXPECT_EQ(lib().configGetPortStatus(0, 3, &status), 107u);
    EXPECT_EQ(status, 0xFFFFFFFFu);
    status = 5;
    EXPECT_EQ(lib().configGetPortStatus(1, 3, &status), 107u);
    EXPECT_EQ(status, 5u);
}

} // namespace
