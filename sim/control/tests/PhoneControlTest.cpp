// The emulated sets' and the PBX's control verbs: their records, the simulator file's PBX
// section, the qlpcsim command lines, and the verbs against a machine of stepped boards.

#include <gtest/gtest.h>

#include "sim/control/ControlClient.h"
#include "sim/control/ControlServer.h"
#include "sim/control/PhoneFrames.h"
#include "sim/control/qlpcsim/CommandLine.h"
#include "sim/control/qlpcsim/Run.h"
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

TEST(PhoneFramesTest, RingRequestAndCallListGoldenBytes)
{
    RingRequest ring;
    ring.station = {false, 0, 2, ""};
    ring.calling = "55";
    ring.withheld = false;
    ring.called = "4";
    ring.redirect = "7";
    ring.reason = 2;
    ring.trunk = true;
    ring.trunkGroup = "G";
    ring.trunkMember = "M";
    const Bytes ringGolden = {0, 0, 0, 0, 0, 2, 0, 0, 2, '5', '5', 0, 0, 1, '4', 1, '7', 2, 1, 1, 'G', 1, 'M'};
    EXPECT_EQ(encodeRingRequest(ring), ringGolden);
    EXPECT_EQ(decodeRingRequest(ringGolden), ring);
    // The short form an older client sends: a trunk call with nothing more.
    const Bytes shortForm = {0, 0, 0, 0, 0, 2, 0, 0, 2, '5', '5', 0, 1};
    const auto old = decodeRingRequest(shortForm);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->withheld);
    EXPECT_TRUE(old->trunk);
    EXPECT_TRUE(old->called.empty());

    CallRecord leg;
    leg.slot = 1;
    leg.port = 2;
    leg.extension = "41";
    leg.id = 7;
    leg.appearance = 0;
    leg.state = 4;
    leg.flags = callFlag::kPeer | callFlag::kCurrent;
    leg.peerSlot = 1;
    leg.peerPort = 3;
    leg.farNumber = "42";
    leg.farName = "B";
    const Bytes listGolden = {1, 0, 1, 0, 0, 0, 2, 0, 2, '4', '1', 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 6,
                              1, 0, 0, 0, 3, 0, 2, '4', '2', 1, 'B'};
    EXPECT_EQ(encodeCallList({leg}), listGolden);
    EXPECT_EQ(decodeCallList(listGolden), (std::vector<CallRecord>{leg}));
    EXPECT_EQ(decodeCallList(Bytes{0, 0}), (std::vector<CallRecord>{}));

    // What a reader refuses: every cut, a trailing byte, unknown flags, a peer without its flag,
    // a reason without a redirect.
    for (size_t cut = 0; cut < listGolden.size(); ++cut)
        EXPECT_FALSE(decodeCallList(std::span<const uint8_t>(listGolden.data(), cut))) << cut;
    Bytes longer = listGolden;
    longer.push_back(0);
    EXPECT_FALSE(decodeCallList(longer));
    Bytes flags = listGolden;
    flags[22] = 0x10;
    EXPECT_FALSE(decodeCallList(flags));
    flags[22] = callFlag::kCurrent;
    EXPECT_FALSE(decodeCallList(flags));
    // Two far parties the PBX joined: no station, and the other party's number and name last.
    CallRecord join;
    join.id = 9;
    join.state = 5;
    join.flags = callFlag::kFarJoin;
    join.farNumber = "55";
    join.joinedNumber = "66";
    join.joinedName = "C";
    const Bytes joinGolden = {1, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 5, 8,
                              0, 0, 0, 0, 0, 0, 2, '5', '5', 0, 2, '6', '6', 1, 'C'};
    EXPECT_EQ(encodeCallList({join}), joinGolden);
    EXPECT_EQ(decodeCallList(joinGolden), (std::vector<CallRecord>{join}));
    for (size_t cut = 0; cut < joinGolden.size(); ++cut)
        EXPECT_FALSE(decodeCallList(std::span<const uint8_t>(joinGolden.data(), cut))) << cut;
    Bytes joinWithPeer = joinGolden;
    joinWithPeer[20] = callFlag::kFarJoin | callFlag::kPeer;
    EXPECT_FALSE(decodeCallList(joinWithPeer));
    for (size_t cut = shortForm.size() + 1; cut < ringGolden.size(); ++cut)
        EXPECT_FALSE(decodeRingRequest(std::span<const uint8_t>(ringGolden.data(), cut))) << cut;
    // A hunt group comes last, and only when there is one.
    RingRequest hunt = ring;
    hunt.huntGroup = "77";
    Bytes huntGolden = ringGolden;
    huntGolden.insert(huntGolden.end(), {2, '7', '7'});
    EXPECT_EQ(encodeRingRequest(hunt), huntGolden);
    EXPECT_EQ(decodeRingRequest(huntGolden), hunt);
    Bytes emptyHunt = ringGolden;
    emptyHunt.push_back(0);
    EXPECT_FALSE(decodeRingRequest(emptyHunt));
    // The display-first flag follows the hunt group, which may then be empty.
    RingRequest first = ring;
    first.displayFirst = true;
    Bytes firstGolden = ringGolden;
    firstGolden.insert(firstGolden.end(), {0, 0x01});
    EXPECT_EQ(encodeRingRequest(first), firstGolden);
    EXPECT_EQ(decodeRingRequest(firstGolden), first);
    for (uint8_t bad : {uint8_t{0}, uint8_t{2}}) {
        Bytes badFlags = ringGolden;
        badFlags.insert(badFlags.end(), {0, bad});
        EXPECT_FALSE(decodeRingRequest(badFlags)) << int(bad);
    }
    Bytes trailing = firstGolden;
    trailing.push_back(0);
    EXPECT_FALSE(decodeRingRequest(trailing));
    RingRequest reasonOnly = ring;
    reasonOnly.redirect.clear();
    EXPECT_FALSE(decodeRingRequest(encodeRingRequest(reasonOnly)));
    RingRequest badReason = ring;
    badReason.reason = 4;
    EXPECT_FALSE(decodeRingRequest(encodeRingRequest(badReason)));

    // Inspection is open to whoever the socket lets in; what changes the machine is not.
    EXPECT_EQ(phoneVerbClass(PhoneVerb::Calls), VerbClass::Inspection);
    EXPECT_EQ(phoneVerbClass(PhoneVerb::SetState), VerbClass::Inspection);
    for (PhoneVerb verb : {PhoneVerb::Ring, PhoneVerb::Display, PhoneVerb::Lamp, PhoneVerb::LoadProgramming,
                           PhoneVerb::Directory, PhoneVerb::Timing, PhoneVerb::Program})
        EXPECT_EQ(phoneVerbClass(verb), VerbClass::Administration);
}

// The far party's hang-up as the client frames it: the station, the action, and (by number) the
// party's text after them; the plain form ends at the action.
TEST(PhoneFramesTest, AFarPartyHangUpByNumberGoldenBytes)
{
    std::vector<ControlRequest> sent;
    ControlClient client = ControlClient::inProcess([&sent](const ControlRequest& request) {
        sent.push_back(request);
        ControlAnswer answer;
        answer.verb = request.verb;
        answer.id = request.id;
        return answer;
    });
    ASSERT_TRUE(client.farHangUp({false, 0, 3, ""}, "5551234").ok());
    ASSERT_TRUE(client.farParty({false, 0, 3, ""}, FarAction::HangUp).ok());
    ASSERT_TRUE(client.farHangUp({true, 0, 0, "4003"}, "77").ok());
    ASSERT_EQ(sent.size(), 3u);
    for (const ControlRequest& request : sent)
        EXPECT_EQ(request.verb, static_cast<uint16_t>(PhoneVerb::FarParty));
    EXPECT_EQ(sent[0].body, (Bytes{0, 0, 0, 0, 0, 3, 0, 0, 3, 7, '5', '5', '5', '1', '2', '3', '4'}));
    EXPECT_EQ(sent[1].body, (Bytes{0, 0, 0, 0, 0, 3, 0, 0, 3}));
    EXPECT_EQ(sent[2].body, (Bytes{1, 0, 0, 0, 0, 0, 0, 4, '4', '0', '0', '3', 3, 2, '7', '7'}));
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
    auto party = parse({"far", "0", "0", "hangup", "--party", "5551234"});
    ASSERT_TRUE(party);
    EXPECT_EQ(party->farAction, FarAction::HangUp);
    EXPECT_EQ(party->farParty, "5551234");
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

    auto full = parse({"ring", "ext", "4001", "--from", "5551234", "--called", "8005550100", "--redirect", "4567",
                       "--reason", "noanswer", "--trunk-group", "12", "--trunk-member", "3"});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->ring.called, "8005550100");
    EXPECT_EQ(full->ring.redirect, "4567");
    EXPECT_EQ(full->ring.reason, 2);
    EXPECT_TRUE(full->ring.trunk);
    EXPECT_EQ(full->ring.trunkGroup, "12");
    EXPECT_EQ(full->ring.trunkMember, "3");
    auto huntGroup = parse({"ring", "0", "1", "--from", "1234", "--hunt-group", "77"});
    ASSERT_TRUE(huntGroup);
    EXPECT_EQ(huntGroup->ring.huntGroup, "77");
    EXPECT_FALSE(huntGroup->ring.displayFirst);
    auto displayFirst = parse({"ring", "0", "1", "--from", "3201", "--display-first"});
    ASSERT_TRUE(displayFirst);
    EXPECT_TRUE(displayFirst->ring.displayFirst);
    auto internal = parse({"ring", "0", "1", "--from", "4002", "--internal"});
    ASSERT_TRUE(internal);
    EXPECT_FALSE(internal->ring.trunk);
    auto display = parse({"display", "0", "1", "1", "HELLO", "THERE"});
    ASSERT_TRUE(display);
    EXPECT_EQ(display->command, Command::Display);
    EXPECT_EQ(display->row, 1);
    EXPECT_EQ(display->text, "HELLO THERE");
    auto lamp = parse({"lamp", "0", "1", "0x800F", "wink"});
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->lampId, 0x800F);
    EXPECT_EQ(lamp->lampMode, 5);
    auto calls = parse({"calls"});
    ASSERT_TRUE(calls);
    EXPECT_FALSE(calls->oneStation);
    auto oneStation = parse({"calls", "ext", "4001"});
    ASSERT_TRUE(oneStation);
    EXPECT_TRUE(oneStation->oneStation);
    auto directory = parse({"directory", "set", "5551111", "noanswer", "internal", "Far", "Away"});
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->number, "5551111");
    EXPECT_EQ(directory->behaviour, 2);
    EXPECT_FALSE(directory->trunk);
    EXPECT_EQ(directory->name, "Far Away");
    auto timing = parse({"timing", "2", "1", "20", "200"});
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->timing[3], 200u);

    const std::vector<std::vector<std::string>> refused = {
        {"ring", "0", "0"},                      // no caller
        {"ring", "0", "0", "--from", "1", "--redirect", "4567"},     // a redirect needs its reason
        {"ring", "0", "0", "--from", "1", "--reason", "busy"},       // and a reason its redirect
        {"ring", "0", "0", "--from", "1", "--redirect", "4", "--reason", "sometimes"},
        {"display", "0", "0"},
        {"display", "0", "0", "9", "X"},
        {"lamp", "0", "0", "0x800F", "blue"},
        {"calls", "0"},
        {"program"},
        {"directory", "set", "5551111", "answer"},
        {"directory", "set", "5551111", "maybe", "trunk"},
        {"directory", "drop", "5551111"},
        {"timing", "1", "2", "3"},
        {"timing", "1", "2", "3", "700000"},
        {"ring", "0", "16", "--from", "1"},      // past the ports
        {"ring", "ext"},
        {"far", "0", "0", "wave"},
        {"far", "0", "0", "hangup", "--party", "x"},
        {"far", "0", "0", "answer", "--party", "1"},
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
    EXPECT_EQ(decoded->flags & setFlag::kMessageWaiting, 0);
    // A message the PBX keeps for the station shows with its set, and qlpcsim prints it.
    ASSERT_TRUE(machine.pbx()->setMessageWaiting({0, 0}, true).ok());
    decoded = decodeSetState(call(PhoneVerb::SetState, setAddress(0, 0)).body);
    ASSERT_TRUE(decoded);
    EXPECT_NE(decoded->flags & setFlag::kMessageWaiting, 0);
    tool::ToolOutput printed;
    tool::printSet(printed, 0, 0, *decoded);
    EXPECT_NE(printed.output().find("\nmessage waiting\n"), std::string::npos) << printed.output();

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
    // A hang-up names its party with a text that is not empty.
    EXPECT_EQ(error(call(PhoneVerb::FarParty, station({false, 0, 0, ""}, {3, 0}))), ErrorCode::InvalidParameter);
    EXPECT_EQ(error(call(PhoneVerb::FarParty, station({false, 0, 0, ""}, {3, 2, '5'}))), ErrorCode::InvalidParameter);

    // Programming moves the extension; the old one no longer names the station.
    Bytes program = setAddress(0, 0);
    program.insert(program.end(), {4, '4', '1', '0', '0', 0});
    ASSERT_EQ(call(PhoneVerb::Program, program).error, 0u);
    EXPECT_EQ(machine.pbx()->stationFor("4100"), (pbx::StationRef{0, 0}));
    EXPECT_FALSE(machine.pbx()->stationFor("4001"));
}

// The PBX's programming, far parties and timings through the socket; the calls of every station
// or of one; a forced display row and lamp on the set.
TEST_F(PhoneVerbsTest, ProgrammingDirectoryTimingCallsAndForcedSetState)
{
    ASSERT_TRUE(machine.addBoard(BoardSpec{}).ok());
    const auto error = [](const ControlAnswer& answer) { return static_cast<ErrorCode>(answer.error); };
    const auto lengthPrefixed = [](const std::string& text) {
        ByteWriter out;
        out.u32(static_cast<uint32_t>(text.size())).bytes(text.data(), text.size());
        return out.take();
    };
    const std::string section = "timing reaction 3\nstation 0.0 4101 Ann\nstation 0.1 4102 Ben\n"
                                "far 5557777 busy trunk Busy Far\n";
    ASSERT_EQ(call(PhoneVerb::LoadProgramming, lengthPrefixed(section)).error, 0u);
    EXPECT_EQ(machine.pbx()->stationFor("4102"), (pbx::StationRef{0, 1}));
    EXPECT_EQ(machine.pbx()->timing().reactionNs, 3'000'000);
    EXPECT_EQ(machine.pbx()->programming().directory.size(), 1u);
    EXPECT_EQ(error(call(PhoneVerb::LoadProgramming, lengthPrefixed("nonsense\n"))), ErrorCode::InvalidData);
    Bytes cut = lengthPrefixed(section);
    cut.pop_back();
    EXPECT_EQ(error(call(PhoneVerb::LoadProgramming, cut)), ErrorCode::InvalidParameter);

    ByteWriter far;
    far.u8(static_cast<uint8_t>(DirectoryAction::Set));
    writeText(far, "5558888");
    writeText(far, "New Far");
    far.u8(0).u8(static_cast<uint8_t>(pbx::FarBehaviour::NoAnswer));
    ASSERT_EQ(call(PhoneVerb::Directory, far.bytes()).error, 0u);
    const auto directory = machine.pbx()->programming().directory;
    ASSERT_EQ(directory.size(), 2u);
    EXPECT_EQ(directory[1], (pbx::FarParty{"5558888", "New Far", false, pbx::FarBehaviour::NoAnswer}));
    ByteWriter gone;
    gone.u8(static_cast<uint8_t>(DirectoryAction::Remove));
    writeText(gone, "5557777");
    writeText(gone, "");
    gone.u8(0).u8(0);
    ASSERT_EQ(call(PhoneVerb::Directory, gone.bytes()).error, 0u);
    EXPECT_EQ(error(call(PhoneVerb::Directory, gone.bytes())), ErrorCode::FileNotFound);

    ByteWriter timing;
    timing.u32(5).u32(2).u32(30).u32(400);
    ASSERT_EQ(call(PhoneVerb::Timing, timing.bytes()).error, 0u);
    EXPECT_EQ(machine.pbx()->timing(), (pbx::PbxTiming{5'000'000, 2'000'000, 30'000'000, 400'000'000}));
    ByteWriter tooLong;
    tooLong.u32(5).u32(2).u32(30).u32(pbx::kMaxTimingMs + 1);
    EXPECT_EQ(error(call(PhoneVerb::Timing, tooLong.bytes())), ErrorCode::InvalidParameter);

    // No call yet: an empty list, for every station and for one.
    Bytes every = {0};
    every.resize(1 + 8, 0);
    const ControlAnswer none = call(PhoneVerb::Calls, every);
    ASSERT_EQ(none.error, 0u);
    EXPECT_EQ(decodeCallList(none.body), (std::vector<CallRecord>{}));
    EXPECT_EQ(error(call(PhoneVerb::Calls, station({true, 0, 0, "4999"}, {}))), ErrorCode::InvalidParameter);
    Bytes one = {1};
    const Bytes ann = station({true, 0, 0, "4101"}, {});
    one.insert(one.end(), ann.begin(), ann.end());
    EXPECT_EQ(call(PhoneVerb::Calls, one).error, 0u);

    Bytes row = setAddress(0, 1);
    row.push_back(0);
    row.insert(row.end(), {5, 'H', 'E', 'L', 'L', 'O'});
    ASSERT_EQ(call(PhoneVerb::Display, row).error, 0u);
    EXPECT_EQ(machine.firmware(0)->set(1).displayText(0).substr(0, 6), "HELLO ");
    Bytes pastRows = setAddress(0, 1);
    pastRows.insert(pastRows.end(), {9, 1, 'X'});
    EXPECT_EQ(error(call(PhoneVerb::Display, pastRows)), ErrorCode::InvalidParameter);
    Bytes lamp = setAddress(0, 1);
    lamp.insert(lamp.end(), {0x0F, 0x80, static_cast<uint8_t>(phone::LampMode::Wink)});
    ASSERT_EQ(call(PhoneVerb::Lamp, lamp).error, 0u);
    EXPECT_EQ(machine.firmware(0)->set(1).lamp(0x800F), phone::LampMode::Wink);
    lamp.back() = 8;
    EXPECT_EQ(error(call(PhoneVerb::Lamp, lamp)), ErrorCode::InvalidParameter);
}

TEST_F(PhoneVerbsTest, AudioOnRunsTheClockOverThePortsPresentWithThePbxVoicePath)
{
    auto quiet = parseBoardSpec("slot=4 channels=4");
    auto loud = parseBoardSpec("slot=5 channels=4 audio=on");
    ASSERT_TRUE(quiet.ok() && loud.ok());
    EXPECT_EQ(parseBoardSpec(formatBoardSpec(*loud)).value(), *loud);
    EXPECT_FALSE(parseBoardSpec("slot=5 audio=loud").ok());
    auto looped = parseBoardSpec("slot=6 audio=loopback");
    ASSERT_TRUE(looped.ok());
    EXPECT_TRUE(looped->audio && looped->audioLoopback);
    EXPECT_EQ(parseBoardSpec(formatBoardSpec(*looped)).value(), *looped);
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
