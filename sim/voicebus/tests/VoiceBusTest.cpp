/*
 * Drives two simulated voice boards that share one bus and checks the result codes and bytes they
 * answer with. Requests are built as raw little-endian byte vectors and go in through handle();
 * the tests then read the outcome from the answer or straight from the bus. Both devices hold the
 * same VoiceBus, so a slot taken through one board is refused to the other, and a listener on one
 * can hear a talker on the other. A listen succeeds only after some board has started to transmit
 * on that slot.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/voicebus/VoiceBusDevice.h"

using namespace sim::voicebus;

namespace {

// Twelve bytes, low byte first: 16-bit port and bearer, then 32-bit count and slot. Slot 500
// (0x1F4) becomes F4 01 00 00. The defaults of zero serve the get and unlisten requests, which
// name only a port and bearer.
std::vector<uint8_t> slotRequest(uint16_t port, uint16_t bearer, uint32_t count = 0, uint32_t slot = 0)
{
    return {uint8_t(port), uint8_t(port >> 8), uint8_t(bearer), uint8_t(bearer >> 8),
            uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24),
            uint8_t(slot), uint8_t(slot >> 8), uint8_t(slot >> 16), uint8_t(slot >> 24)};
}

// Two bytes per word, low byte first, so the seven words of a set-up make 14 bytes.
std::vector<uint8_t> setUpRequest(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t word : words) {
        bytes.push_back(uint8_t(word));
        bytes.push_back(uint8_t(word >> 8));
    }
    return bytes;
}

// GoogleTest builds a new fixture for each test, so slots and settings never carry over from one
// test to the next.
class SimVoiceBus : public ::testing::Test {
protected:
    // Must stay declared before the devices: members are initialised in declaration order, and
    // both devices take this pointer.
    std::shared_ptr<VoiceBus> bus = std::make_shared<VoiceBus>();
    // The leading 1 and 2 are the device numbers that the Endpoint values in the tests start with.
    VoiceBusDevice kwx{bus, {1, 0x3000, 16, false}};
    VoiceBusDevice kwmr{bus, {2, 0x3100, 8, true}};
};

} // namespace

TEST_F(SimVoiceBus, SetUpChecksBusTypeSpeedAndTranslationInEitherWordOrder)
{
    struct Case {
        std::vector<uint8_t> request;
        uint16_t result;
    } cases[] = {
        // the loader: timing, speed, translation, 1, 0, bus type, termination
        {setUpRequest({1, 2, 1, 1, 0, 2, 1}), result::kOk},
        {setUpRequest({0, 3, 0, 1, 0, 1, 0}), result::kInvalidClockSpeed},
        {setUpRequest({0, 1, 2, 1, 0, 1, 0}), result::kInvalidTranslation},
        {setUpRequest({0, 1, 0, 1, 0, 3, 0}), result::kInvalidClockMode},
        {setUpRequest({0, 1, 0, 1, 0, 0, 0}), result::kInvalidClockMode},
        // the native API's bus call: a, b, c, d, 0, 1, 0 (timing and termination are not checked)
        {setUpRequest({7, 0, 1, 9, 0, 1, 0}), result::kOk},
        // bus type is checked before speed
        {setUpRequest({0, 9, 9, 1, 0, 9, 0}), result::kInvalidClockMode},
    };
    // Order matters here: the cases run on one device, and the checks after the loop depend on
    // which accepted case came last.
    for (const Case& c : cases)
        EXPECT_EQ(kwx.handle(command::kSetUp, c.request).result, c.result);
    // Only the accepted set-ups count: the last good one was the API's.
    EXPECT_EQ(bus->settings(), (BusSettings{1, 0, 1}));
    // The words are kept as sent, including the unchecked 7 and 9. The refused request that
    // followed did not replace them.
    EXPECT_EQ(kwx.setUpWords(), (std::array<uint16_t, 7>{7, 0, 1, 9, 0, 1, 0}));
}

TEST_F(SimVoiceBus, SixteenPortBoardAndEightPortKwmrBoardTakeTheirSlots)
{
    // As the slot assigner does it: every channel its slot, KWMR channels a second one toward the set.
    for (uint16_t port = 0; port < 16; ++port)
        ASSERT_EQ(kwx.handle(command::kSetTransmit, slotRequest(port, 0, 1, port)).result, result::kOk);
    // Port p talks on slot 16 + p toward the PBX and 24 + p toward the set, filling slots 16 to 31
    // with no overlap.
    for (uint16_t port = 0; port < 8; ++port) {
        ASSERT_EQ(kwmr.handle(command::kSetTransmit, slotRequest(port, kBearerTowardPbx, 1, 16 + port)).result,
                  result::kOk);
        ASSERT_EQ(kwmr.handle(command::kSetTransmit, slotRequest(port, kBearerTowardSet, 1, 24 + port)).result,
                  result::kOk);
    }
    const BusAnswer got = kwmr.handle(command::kGetTransmit, slotRequest(5, kBearerTowardSet));
    EXPECT_EQ(got.result, result::kOk);
    // Count 1, then slot 29 (24 + port 5), each as 32 bits with the low byte first.
    EXPECT_EQ(got.data, (std::vector<uint8_t>{1, 0, 0, 0, 29, 0, 0, 0}));
    EXPECT_EQ(bus->talkerOn(15), (Endpoint{1, 15, 0}));
    EXPECT_EQ(bus->talkerOn(31), (Endpoint{2, 7, 3}));

    // Slot 100 is free, so where it is used the refusal can come only from the port, bearer or
    // count under test.
    struct Case {
        VoiceBusDevice* device;
        std::vector<uint8_t> request;
        uint16_t result;
    } refused[] = {
        {&kwx, slotRequest(16, 0, 1, 100), result::kInvalidChannel},
        {&kwmr, slotRequest(8, 0, 1, 100), result::kInvalidChannel},
        {&kwx, slotRequest(0, 3, 1, 100), result::kInvalidBearer}, // a KWX port has one bearer
        {&kwmr, slotRequest(0, 1, 1, 100), result::kInvalidBearer},
        {&kwx, slotRequest(0, 0, 2, 100), result::kInvalidSlotCount},
        {&kwx, slotRequest(0, 0, 1, 2048), result::kInvalidSlot}, // speed 1: 2048 slots
        {&kwx, slotRequest(0, 0, 1, 20), result::kTransmitFailed},   // KWMR port 4 has it
    };
    for (const Case& c : refused)
        EXPECT_EQ(c.device->handle(command::kSetTransmit, c.request).result, c.result);
    // A talker moving to a new slot frees its old one.
    ASSERT_EQ(kwx.handle(command::kSetTransmit, slotRequest(0, 0, 1, 500)).result, result::kOk);
    // Port 0 took slot 0 in the first loop and has just moved to 500.
    EXPECT_FALSE(bus->talkerOn(0));
}

TEST_F(SimVoiceBus, ListenNeedsATalkerAndUnlistenIsIdempotent)
{
    EXPECT_EQ(kwx.handle(command::kGetTransmit, slotRequest(3, 0)).result, result::kNotTransmitting);
    EXPECT_EQ(kwx.handle(command::kListen, slotRequest(3, 0, 1, 40)).result, result::kNotTransmitting);
    ASSERT_EQ(kwmr.handle(command::kSetTransmit, slotRequest(2, kBearerTowardSet, 1, 40)).result, result::kOk);
    EXPECT_EQ(kwx.handle(command::kListen, slotRequest(3, 0, 1, 40)).result, result::kOk);
    EXPECT_EQ(kwx.handle(command::kListen, slotRequest(3, 0, 2, 40)).result, result::kInvalidSlotCount);
    // The refused two-slot listen left the earlier one in place.
    EXPECT_EQ(bus->listeningTo({1, 3, 0}), 40u);
    EXPECT_EQ(bus->listenersOf(40), (std::vector<Endpoint>{{1, 3, 0}}));
    EXPECT_EQ(kwx.handle(command::kUnlisten, slotRequest(3, 0)).result, result::kOk);
    EXPECT_EQ(kwx.handle(command::kUnlisten, slotRequest(3, 0)).result, result::kOk);
    EXPECT_FALSE(bus->listeningTo({1, 3, 0}));
    // The bearer is checked even though the port no longer listens to anything.
    EXPECT_EQ(kwx.handle(command::kUnlisten, slotRequest(3, 3)).result, result::kInvalidBearer);

    // A reset of the KWMR board takes its talker off the bus.
    kwmr.reset();
    EXPECT_EQ(kwx.handle(command::kListen, slotRequest(3, 0, 1, 40)).result, result::kNotTransmitting);
}

TEST_F(SimVoiceBus, DeviceInfoGoldenBytes)
{
    ASSERT_EQ(kwmr.handle(command::kSetUp, setUpRequest({0, 1, 1, 1, 0, 2, 0})).result, result::kOk);
    const BusAnswer info = kwmr.handle(command::kDeviceInfo, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(info.result, result::kOk);
    // The first two bytes are 0x3100, the value the KWMR device was constructed with, low byte
    // first.
    EXPECT_EQ(info.data, (std::vector<uint8_t>{0x00, 0x31, 0, 0, 1, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(kwx.handle(99, {}).result, kNotImplemented);
}
