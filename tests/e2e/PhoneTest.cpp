// The emulated sets and the PBX behind them in a running driver service: a station rung through
// qlpcsim shows the call on its set as the driver reads it (display and lamp commands) and
// raises its ring and lamp events on the channel's event wait; the firmware's injections and
// the PBX's carrier reach the host the same way.

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "driver/include/TovexIoctl.h"
#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/device/Overlapped.h"
#include "platform/device/SocketTransport.h"
#include "platform/kernel/Status.h"
#include "sim/control/ControlClient.h"
#include "sim/phone/EmulatedSet.h"
#include "sim/phone/PhoneCodes.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/BoardBoot.h"

namespace tests::e2e {
namespace {

using namespace platform::kernel;
using namespace driver;
using platform::device::Overlapped;
using support::program;
namespace cmd = sim::phone::cmd;
namespace evt = sim::phone::evt;
namespace res = sim::phone::res;

constexpr uint32_t kEventWaitMs = 5'000;
constexpr uint16_t kAllDetections = 0xFFFF;
constexpr uint16_t kWholeSet = sim::phone::detect::kSetWide;
// The first call appearance of the set the PBX gives the board (the Lucent keys): its ringing
// names board id 0, its lamps are 0x800E and 0x800F; each is armed by its own mask.
constexpr uint16_t kFirstAppearanceIds[] = {0x00, 0x0E, 0x0F};
constexpr size_t kDisplayRequest = 86;
constexpr size_t kDisplayTextOffset = 2 + 4; // the answer's 2 zero bytes and the display header
constexpr size_t kLightRequest = 6;
constexpr unsigned kPort = 0;
constexpr const char* kCaller = "5551234";

std::vector<uint8_t> u32(uint32_t value)
{
    platform::base::ByteWriter out;
    out.u32(value);
    return out.take();
}

std::vector<uint8_t> u16s(std::initializer_list<uint16_t> values, size_t size)
{
    platform::base::ByteWriter out;
    for (uint16_t value : values)
        out.u16(value);
    std::vector<uint8_t> bytes = out.take();
    bytes.resize(size, 0);
    return bytes;
}

// A booted board 0 of a running service, with port 0 started as the native API starts a
// channel: the board's channel command, the event queue armed, every detection on.
class PhoneE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.start());
        auto images = support::BootImages::write(harness.roots().base() + "/images");
        ASSERT_TRUE(images);
        boot = std::make_unique<support::BoardBoot>(transport, "\\\\.\\Tovex-0");
        ASSERT_TRUE(boot->valid());
        ASSERT_EQ(boot->boot(*images), STATUS_SUCCESS);
        ASSERT_EQ(command(kBoardChannelId, cmd::kChannel, u32(kPort)).result, res::kOk);
        ASSERT_EQ(boot->request(IOCTL_TOVEX_INIT_CMD_EVT_QUEUE, u32(kPort), 0).status, STATUS_SUCCESS);
        ASSERT_EQ(command(kPort, cmd::kDetectMask, u16s({kAllDetections, kWholeSet}, 4)).result, res::kOk);
        for (uint16_t appearance : kFirstAppearanceIds)
            ASSERT_EQ(command(kPort, cmd::kDetectMask, u16s({kAllDetections, appearance}, 4)).result, res::kOk);
    }
    void TearDown() override
    {
        boot.reset();
        EXPECT_TRUE(harness.stop());
    }

    TOVEX_RESPONSE command(uint16_t channel, uint16_t code, const std::vector<uint8_t>& data)
    {
        const auto request = TOVEX_COMMAND{kCommandKindChannel, channel, code, static_cast<uint16_t>(data.size()), data};
        const auto answer = boot->request(IOCTL_TOVEX_SEND_COMMAND, request.encode(),
                                          TOVEX_RESPONSE::kHeaderSize + kMaxCommandData);
        TOVEX_RESPONSE response;
        EXPECT_EQ(answer.status, STATUS_SUCCESS);
        EXPECT_TRUE(TOVEX_RESPONSE::decode(answer.output, response));
        return response;
    }

    // The events of the port until every code of `wanted` came (or the wait ran out).
    std::vector<TOVEX_EVENT> eventsUntil(std::set<uint16_t> wanted)
    {
        std::vector<TOVEX_EVENT> events;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        while (!wanted.empty() && std::chrono::steady_clock::now() < deadline) {
            const auto got = boot->request(IOCTL_TOVEX_GET_CMD_EVT, u32(kPort), TOVEX_EVENT::kSize, kEventWaitMs);
            TOVEX_EVENT event;
            if (got.status != STATUS_SUCCESS || !TOVEX_EVENT::decode(got.output, event))
                break;
            events.push_back(event);
            wanted.erase(event.code);
        }
        return events;
    }

    sim::control::ControlClient control()
    {
        auto connected = sim::control::ControlClient::connect(harness.roots().runDir() + "/qlpcsim.sock");
        EXPECT_TRUE(connected.ok());
        return std::move(*connected);
    }

    DaemonHarness harness{"[pbx]\n"
                          "station 0.0 4001 Alice Able\n"
                          "[boards]\n"
                          "board slot=0 serial=QL000042\n"};
    platform::device::SocketTransport transport;
    std::unique_ptr<support::BoardBoot> boot;
};

TEST_F(PhoneE2e, ARingFromQlpcsimShowsOnTheSetThroughTheDriverAndRaisesItsEvents)
{
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "0", "--from", kCaller, "--name", "Outside Caller"}), 0);
    const auto events = eventsUntil({evt::kRinging, evt::kLightChange, evt::kDisplayChanged});
    std::set<uint16_t> codes;
    for (const TOVEX_EVENT& event : events)
        codes.insert(event.code);
    EXPECT_TRUE(codes.count(evt::kRinging)) << events.size() << " events";
    EXPECT_TRUE(codes.count(evt::kLightChange));
    EXPECT_TRUE(codes.count(evt::kDisplayChanged));

    const TOVEX_RESPONSE display = command(kPort, cmd::kDisplay, u16s({0}, kDisplayRequest));
    ASSERT_EQ(display.result, res::kOk);
    ASSERT_GT(display.data.size(), kDisplayTextOffset);
    const std::string text(display.data.begin() + kDisplayTextOffset, display.data.end());
    EXPECT_NE(text.find(kCaller), std::string::npos) << text;

    // The lamp the PBX flashes for the call, as the simulator sees it, reads 'F' through the driver.
    auto set = control().setState({0, kPort});
    ASSERT_TRUE(set.ok());
    std::optional<uint16_t> flashing;
    for (const auto& lamp : set->lamps)
        if (lamp.mode == static_cast<uint8_t>(sim::phone::LampMode::Flash))
            flashing = lamp.id;
    ASSERT_TRUE(flashing.has_value());
    constexpr uint16_t kLampByte = 0xFF;
    constexpr unsigned kSecondLampShift = 8;
    const TOVEX_RESPONSE light = command(
        kPort, cmd::kGetLight,
        u16s({static_cast<uint16_t>(*flashing & kLampByte), static_cast<uint16_t>(*flashing >> kSecondLampShift)},
             kLightRequest));
    ASSERT_EQ(light.result, res::kOk);
    ASSERT_GE(light.data.size(), sizeof(uint16_t));
    EXPECT_EQ(platform::base::ByteReader(light.data).u16(), 'F');

    // qlpcsim's own reading of the set says the same.
    const auto shown = support::run(program("qlpcsim"), {"set", "0", "0"}, harness.clientOptions());
    EXPECT_EQ(shown.code, 0);
    EXPECT_NE(shown.output.find(kCaller), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("flash"), std::string::npos) << shown.output;
    // The station is also reachable by its extension; a far hang-up ends the ringing call.
    EXPECT_EQ(harness.qlpcsim({"far", "ext", "4001", "hangup"}), 0);
    EXPECT_NE(harness.qlpcsim({"ring", "ext", "4999", "--from", kCaller}), 0);
}

TEST_F(PhoneE2e, InjectedResultsAndACarrierDropReachTheHost)
{
    ASSERT_EQ(harness.qlpcsim({"inject", "0", "0", "14", "result", "136"}), 0);
    EXPECT_EQ(command(kPort, cmd::kPbxType, u16s({}, 2)).result, res::kBadParameter);
    EXPECT_EQ(command(kPort, cmd::kPbxType, u16s({}, 2)).result, res::kOk); // it hit once

    ASSERT_EQ(harness.qlpcsim({"carrier", "0", "drop"}), 0);
    auto events = eventsUntil({evt::kCarrierLost});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, evt::kCarrierLost);
    ASSERT_EQ(harness.qlpcsim({"carrier", "0", "0", "return"}), 0);
    events = eventsUntil({evt::kCarrierGained});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, evt::kCarrierGained);

    const auto bus = support::run(program("qlpcsim"), {"bus", "0", "0"}, harness.clientOptions());
    EXPECT_EQ(bus.code, 0);
    EXPECT_NE(bus.output.find("bearer 0 transmits none"), std::string::npos) << bus.output;
}

} // namespace
} // namespace tests::e2e
