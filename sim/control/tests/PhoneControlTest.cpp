// The emulated sets' and the PBX's control verbs: their records, the simulator file's PBX
// section, the qlpcsim command lines, and the verbs against a machine of stepped boards.

#include <gtest/gtest.h>

#include "sim/control/ControlServer.h"
#include "sim/control/PhoneFrames.h"
#include "sim/control/qlpcsim/CommandLine.h"
#include "sim/phone/PhoneApplication.h"

namespace sim::control {
namespace {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::base::ErrorCode;
using Bytes = std::vector<uint8_t>;

TEST(PhoneFramesTest, GoldenBytesAndSizes)
{
    ByteWriter rule;
    writeFaultRule(rule, {FaultKind::Result, kWireBoardChannel, 76, 0, 136, 2});
    EXPECT_EQ(rule.size(), kFaultRuleSize);
    EXPECT_EQ(rule.bytes(), (Bytes{2, 3, 0xFF, 0xFF, 76, 0, 0, 0, 0, 0, 0, 0, 0, 0, 136, 0, 2, 0, 0, 0}));

    ByteWriter station;
    writeStationAddress(station, {true, 0, 0, "4001"});
    EXPECT_EQ(station.bytes(), (Bytes{1, 0, 0, 0, 0, 0, 0, 4, '4', '0', '0', '1'}));
    ByteWriter set;
    writeSetAddress(set, {2, 5});
    EXPECT_EQ(set.size(), kSetAddressSize);
    EXPECT_EQ(set.bytes(), (Bytes{2, 0, 0, 0, 5, 0}));

    SetState state;
    state.flags = setFlag::kOffHook | setFlag::kRunning;
    state.ringerMode = 1;
    state.voiceDevices = 1;
    state.cursorColumn = 3;
    state.rows = {"AB"};
    state.calling = "55";
    state.lamps = {{0x800F, 3}};
    const Bytes golden = {0x21, 1, 0, 0, 0, 1, 0, 0, 0, 0, 3, 1, 2, 'A', 'B', 2, '5', '5', 0, 1, 0, 0x0F, 0x80, 3};
    EXPECT_EQ(encodeSetState(state), golden);
    EXPECT_EQ(decodeSetState(golden), state);

    BusState bus{1, 1, 0, {{0, 12, std::nullopt, {{1, 4, 3}}}}};
    const Bytes busGolden = {1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 4, 0, 3, 0};
    EXPECT_EQ(encodeBusState(bus), busGolden);
    EXPECT_EQ(decodeBusState(busGolden), bus);
}

TEST(PhoneFramesTest, MalformedBodiesAreRefused)
{
    SetState state;
    state.lamps = {{1, 2}};
    Bytes bytes = encodeSetState(state);
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(decodeSetState(std::span<const uint8_t>(bytes.data(), cut))) << cut;
    bytes.push_back(0);
    EXPECT_FALSE(decodeSetState(bytes)); // trailing byte
    bytes.pop_back();
    bytes.back() = 8; // lamp mode past 7
    EXPECT_FALSE(decodeSetState(bytes));

    const std::pair<const char*, Bytes> stations[] = {
        {"form 2", {2, 0, 0, 0, 0, 0, 0, 0}},
        {"extension form with a slot", {1, 1, 0, 0, 0, 0, 0, 1, '4'}},
        {"extension form without extension", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"port form with an extension", {0, 0, 0, 0, 0, 0, 0, 1, '4'}},
        {"text past the body", {0, 0, 0, 0, 0, 0, 0, 3, '4'}},
    };
    for (const auto& [name, body] : stations) {
        SCOPED_TRACE(name);
        ByteReader in(body);
        StationAddress address;
        EXPECT_FALSE(readStationAddress(in, address));
    }
    ByteWriter negative;
    writeFaultRule(negative, {FaultKind::Late, std::nullopt, std::nullopt, -1, 0, 1});
    ByteReader in(negative.bytes());
    FaultRule rule;
    EXPECT_FALSE(readFaultRule(in, rule));
}

TEST(SimulatorFilePbxTest, SectionDefaultFirmwareAndFaultLines)
{
    auto file = parseSimulatorFile("board slot=1\n"
                                   "[pbx]\n"
                                   "# the stations\n"
                                   "station 0.0 4001 Alice Able\n"
                                   "\n"
                                   "[boards]\n"
                                   "board slot=0 frame=echo\n");
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(file->boards.size(), 2u);
    EXPECT_EQ(file->boards[0].frame, kPhoneFrame);
    EXPECT_EQ(file->boards[1].frame, kEchoFrame);
    EXPECT_NE(file->pbxProgramming.find("station 0.0 4001 Alice Able"), std::string::npos);

    const std::pair<const char*, size_t> cases[] = {
        {"[pbx]\nstation 0.0 4001 A\nstation 0.1 4001 B\n", 1}, // one extension twice: the section's
        {"board slot=0\n\n[pbx]\n# c\nnonsense here\n", 5},
        {"[pbx]\n[boards]\n[pbx]\n", 3}, // a second section
    };
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        size_t errorLine = 0;
        EXPECT_FALSE(parseSimulatorFile(text, &errorLine).ok());
        EXPECT_EQ(errorLine, line);
    }
}

TEST(QlpcsimPhoneCommandLineTest, VerbsAndTheirArguments)
{
    using tool::Command;
    const auto parse = [](std::vector<std::string> arguments) { return tool::parseCommandLine(arguments).options; };

    auto ring = parse({"ring", "0", "3", "--from", "5551234", "--name", "Outside Caller"});
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->command, Command::Ring);
    EXPECT_EQ(ring->station, (StationAddress{false, 0, 3, ""}));
    EXPECT_EQ(ring->calling, "5551234");
    EXPECT_EQ(ring->name, "Outside Caller");
    auto byExtension = parse({"far", "ext", "4001", "busy"});
    ASSERT_TRUE(byExtension);
    EXPECT_EQ(byExtension->station, (StationAddress{true, 0, 0, "4001"}));
    EXPECT_EQ(byExtension->farAction, FarAction::Busy);
    auto inject = parse({"inject", "1", "board", "76", "late", "30", "--times", "0"});
    ASSERT_TRUE(inject);
    EXPECT_EQ(inject->rule, (FaultRule{FaultKind::Late, kWireBoardChannel, 76, 30'000'000, 0, 0}));
    auto anyCommand = parse({"inject", "1", "any", "any", "no-answer"});
    ASSERT_TRUE(anyCommand);
    EXPECT_EQ(anyCommand->rule, (FaultRule{FaultKind::NoAnswer, std::nullopt, std::nullopt, 0, 0, 1}));
    auto carrier = parse({"carrier", "2", "drop"});
    ASSERT_TRUE(carrier);
    EXPECT_FALSE(carrier->carrierPort);
    EXPECT_FALSE(carrier->on);
    auto press = parse({"phone", "0", "1", "press", "0x12"});
    ASSERT_TRUE(press);
    EXPECT_EQ(press->phoneAction, PhoneAction::ButtonPress);
    EXPECT_EQ(press->button, 0x12);
    auto station = parse({"station", "0", "2", "4010", "Carol", "Case"});
    ASSERT_TRUE(station);
    EXPECT_EQ(station->extension, "4010");
    EXPECT_EQ(station->name, "Carol Case");

    const std::vector<std::vector<std::string>> refused = {
        {"ring", "0", "0"},                      // no caller
        {"ring", "0", "16", "--from", "1"},      // past the ports
        {"ring", "ext"},
        {"far", "0", "0", "wave"},
        {"mwi", "0", "0", "maybe"},
        {"carrier", "0", "1", "2", "drop"},
        {"phone", "0", "0", "press"},            // no button
        {"phone", "0", "0", "handset-off", "1"},
        {"inject", "0", "0", "14", "result"},    // no result
        {"inject", "0", "0", "14", "late", "700000"},
        {"inject", "0", "0", "14", "result", "136", "--times"},
        {"set", "0"},
        {"bus", "16", "0"},
        {"station", "0", "0"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.front() + " " + std::to_string(arguments.size()));
        EXPECT_FALSE(parse(arguments));
    }
}

class PhoneVerbsTest : public ::testing::Test {
protected:
    ControlAnswer call(PhoneVerb verb, const Bytes& body)
    {
        return server.handle({static_cast<uint16_t>(verb), 1, body});
    }
    static Bytes setAddress(uint32_t slot, uint16_t port)
    {
        ByteWriter out;
        writeSetAddress(out, {slot, port});
        return out.take();
    }
    static Bytes station(StationAddress address, std::initializer_list<uint8_t> tail)
    {
        ByteWriter out;
        writeStationAddress(out, address);
        for (uint8_t byte : tail)
            out.u8(byte);
        return out.take();
    }

    Machine machine{board::RunMode::Stepped};
    ControlServer server{machine};
};

TEST_F(PhoneVerbsTest, BoardsThatCannotServeAVerbSayWhy)
{
    SimulatorFile file;
    file.pbxProgramming = "station 0.0 4001 Alice\n";
    BoardSpec phoneBoard;
    BoardSpec echoBoard;
    echoBoard.slot = 1;
    echoBoard.frame = kEchoFrame;
    file.boards = {phoneBoard, echoBoard};
    ASSERT_TRUE(machine.addBoards(file).ok());
    EXPECT_EQ(machine.pbx()->stationFor("4001"), (pbx::StationRef{0, 0}));

    // Inspection works before the application runs, and says it does not run.
    const ControlAnswer state = call(PhoneVerb::SetState, setAddress(0, 0));
    ASSERT_EQ(state.error, 0u);
    auto decoded = decodeSetState(state.body);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->flags & setFlag::kRunning, 0);

    const auto error = [](const ControlAnswer& answer) { return static_cast<ErrorCode>(answer.error); };
    EXPECT_EQ(error(call(PhoneVerb::SetState, setAddress(1, 0))), ErrorCode::NotSupported); // echo firmware
    EXPECT_EQ(error(call(PhoneVerb::SetState, setAddress(2, 0))), ErrorCode::FileNotFound);
    EXPECT_EQ(error(call(PhoneVerb::SetState, setAddress(0, 16))), ErrorCode::InvalidParameter);
    Bytes side = setAddress(0, 0);
    side.insert(side.end(), {static_cast<uint8_t>(PhoneAction::HandsetOff), 0, 0});
    EXPECT_EQ(error(call(PhoneVerb::PhoneSide, side)), ErrorCode::NotSupported); // a KWX board has no set side
    // The station exists but its board's application does not run yet.
    EXPECT_EQ(error(call(PhoneVerb::Ring, station({true, 0, 0, "4001"}, {1, '5', 0, 0}))), ErrorCode::NotReady);
    EXPECT_EQ(error(call(PhoneVerb::Ring, station({true, 0, 0, "4999"}, {1, '5', 0, 0}))), ErrorCode::FileNotFound);
    EXPECT_EQ(error(call(PhoneVerb::FarParty, station({false, 0, 0, ""}, {9}))), ErrorCode::InvalidParameter);

    // Programming moves the extension; the old one no longer names the station.
    Bytes program = setAddress(0, 0);
    program.insert(program.end(), {4, '4', '1', '0', '0', 0});
    ASSERT_EQ(call(PhoneVerb::Program, program).error, 0u);
    EXPECT_EQ(machine.pbx()->stationFor("4100"), (pbx::StationRef{0, 0}));
    EXPECT_FALSE(machine.pbx()->stationFor("4001"));
}

TEST_F(PhoneVerbsTest, AudioOnRunsTheClockOverThePortsPresentWithThePbxVoicePath)
{
    auto quiet = parseBoardSpec("slot=4 channels=4");
    auto loud = parseBoardSpec("slot=5 channels=4 audio=on");
    ASSERT_TRUE(quiet.ok() && loud.ok());
    EXPECT_EQ(parseBoardSpec(formatBoardSpec(*loud)).value(), *loud);
    EXPECT_FALSE(parseBoardSpec("slot=5 audio=loud").ok());
    ASSERT_TRUE(machine.addBoard(*quiet).ok());
    ASSERT_TRUE(machine.addBoard(*loud).ok());
    const auto clockOf = [&](unsigned slot) {
        return std::dynamic_pointer_cast<phone::PhoneApplication>(machine.frame(slot))->frame().audio().config();
    };
    EXPECT_EQ(clockOf(4).mask, 0u); // dark: the host's driver sees no audio interrupts
    EXPECT_EQ(clockOf(5).mask, 0xFu);
}

TEST_F(PhoneVerbsTest, VoiceBusShowsEachBearersSlotAndListeners)
{
    BoardSpec kwmr;
    kwmr.slot = 3;
    kwmr.kind = images::BoardKind::Kwmr;
    ASSERT_TRUE(machine.addBoard(kwmr).ok());
    voicebus::VoiceBus& bus = *machine.voiceBus();
    ASSERT_EQ(bus.setTransmit({3, 2, voicebus::kBearerTowardSet}, 40), voicebus::result::kOk);
    ASSERT_EQ(bus.setTransmit({9, 0, 0}, 41), voicebus::result::kOk);
    ASSERT_EQ(bus.listen({3, 2, voicebus::kBearerTowardPbx}, 41), voicebus::result::kOk);
    ASSERT_EQ(bus.listen({9, 0, 0}, 40), voicebus::result::kOk);

    const ControlAnswer answer = call(PhoneVerb::VoiceBus, setAddress(3, 2));
    ASSERT_EQ(answer.error, 0u);
    auto state = decodeBusState(answer.body);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->bearers.size(), 2u);
    EXPECT_EQ(state->bearers[0], (BearerState{voicebus::kBearerTowardPbx, std::nullopt, 41, {}}));
    EXPECT_EQ(state->bearers[1], (BearerState{voicebus::kBearerTowardSet, 40, std::nullopt, {{9, 0, 0}}}));
    EXPECT_EQ(static_cast<ErrorCode>(call(PhoneVerb::VoiceBus, setAddress(3, 8)).error), ErrorCode::InvalidParameter);
}

} // namespace
} // namespace sim::control
