#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/board/tests/FrameHost.h"
#include "sim/phone/PhoneApplication.h"

using namespace sim::phone;
using sim::board::Board;
using sim::board::BoardConfig;
using sim::board::FrameRecord;
using sim::images::BoardKind;
namespace frame = sim::board::frame;
namespace bridge = sim::board::bridge;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kCommand = 1;
constexpr uint16_t kVoiceBus = 2;
constexpr unsigned kBoard = frame::kBoardPort;

constexpr uint16_t kAtt = 1, kNortel = 2, kRolm = 4, kOptiset = 5, kLucent8400 = 6, kMitel = 7, kNec = 8;

Bytes le16(std::initializer_list<uint16_t> values)
{
    Bytes bytes;
    for (uint16_t v : values) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    return bytes;
}

Bytes zeros(size_t n)
{
    return Bytes(n, 0);
}

// A text field as the board lays it out: the text, blanks to the field's last byte, a zero.
Bytes blankField(const std::string& text, size_t field)
{
    Bytes bytes(field, ' ');
    std::copy(text.begin(), text.end(), bytes.begin());
    bytes[field - 1] = 0;
    return bytes;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Records a PBX's view of the sets, and answers as told.
class RecordingPbx final : public PbxLink {
public:
    bool hookChanges = false;
    std::vector<std::string> log;
    bool dialResult = true;
    void hookChanged(unsigned port, uint16_t appearance, bool off) override
    {
        log.push_back("hook " + std::to_string(port) + " " + std::to_string(appearance) + (off ? " off" : " on"));
    }
    bool dialed(unsigned port, std::string_view digits) override
    {
        log.push_back("dial " + std::to_string(port) + " " + std::string(digits));
        return dialResult;
    }
    void keyPressed(unsigned port, uint16_t button, uint16_t type) override
    {
        log.push_back("key " + std::to_string(port) + " " + std::to_string(button) + " " + std::to_string(type));
    }
};

class SimPhone : public ::testing::Test, public sim::board::testing::FrameHost {
protected:
    void make(uint16_t pbxType = kRolm, uint16_t model = 2, BoardKind kind = BoardKind::Kwx)
    {
        FirmwareSettings settings;
        settings.pbx = pbx;
        app = PhoneApplication::create(settings);
        BoardConfig config;
        config.kind = kind;
        attach(Board::create(config, app));
        const auto image = sim::images::writeApplicationFile({});
        const auto file = sim::images::readApplicationFile(image);
        ASSERT_TRUE(file.ok());
        for (const auto& record : file.records)
            for (size_t i = 0; i < record.data.size(); ++i)
                memory->write8(record.address + i, record.data[i]);
        regs->write32(bridge::kMailbox1, file.entryPoint);
        regs->write32(bridge::kMailbox2, uint32_t(pbxType) | uint32_t(model) << 16);
        regs->write32(bridge::kMailbox0, static_cast<uint32_t>(sim::board::BootCommand::StartApplication));
        settle();
        ASSERT_TRUE(firmware().running());
        eventsOn();
        settle();
    }
    BoardFirmware& firmware() { return app->firmware(); }
    void settle()
    {
        do
            takeHostDoorbell();
        while (board->runUntilIdle() != 0);
    }
    // Runs the board and takes every record it posts, acknowledging each as the driver does.
    void drain()
    {
        for (int round = 0; round < 1000; ++round) {
            board->runUntilIdle();
            const uint32_t bell = takeHostDoorbell();
            const uint32_t lines = newEvents();
            for (unsigned p = 0; p < frame::kLineChannels; ++p)
                if (lines & (1u << p))
                    records[p].push_back(posted(p).record);
            if (lines)
                acknowledge(lines);
            if (bell & bridge::kL2pBoardEvent) {
                records[kBoard].push_back(posted(kBoard).record);
                acknowledgeBoard();
            }
            if (!lines && !(bell & bridge::kL2pBoardEvent))
                return;
        }
    }
    // Sends one command and gives its response (type 0 when none came); events stay in records.
    FrameRecord ask(unsigned port, uint16_t code, const Bytes& data, uint16_t kind = kCommand)
    {
        sendCommand(port, kind, code, ++sequence, data);
        drain();
        auto& list = records[port];
        for (auto it = list.begin(); it != list.end(); ++it)
            if (!it->unsolicited() && it->sequence == sequence) {
                FrameRecord response = *it;
                list.erase(it);
                return response;
            }
        return {};
    }
    // The events (code, datum) posted on a port since the last look.
    std::vector<SetEvent> events(unsigned port)
    {
        drain();
        std::vector<SetEvent> out;
        std::vector<FrameRecord> kept;
        for (const FrameRecord& r : records[port]) {
            if (r.type == static_cast<uint16_t>(frame::RecordType::Event))
                out.push_back({r.code, static_cast<uint16_t>(r.data.size() >= 2 ? r.data[0] | r.data[1] << 8 : 0)});
            else
                kept.push_back(r);
        }
        records[port] = kept;
        return out;
    }

    std::shared_ptr<RecordingPbx> pbx = std::make_shared<RecordingPbx>();
    std::shared_ptr<PhoneApplication> app;
    std::map<unsigned, std::vector<FrameRecord>> records;
    uint32_t sequence = 0;
};

} // namespace

TEST_F(SimPhone, EveryChannelCommandAnswersWithItsLayout)
{
    make(kRolm, 2); // a 2 x 30 display
    firmware().setLamp(0, 1, LampMode::Flash);
    firmware().setLamp(0, 0x0105, LampMode::Wink); // button 5's second lamp
    firmware().setRinger(0, {true, 2, 5});
    firmware().setCallerId(0, CallerId{"5551234", "", 'D', true, "TG1", "M7"});
    firmware().setDisplayRow(0, 1, "CALL FROM 5551234");
    events(0);

    const std::string row1 = "CALL FROM 5551234" + std::string(30 - 17, ' ');
    const Bytes blankRow30(30, ' ');
    // Rows of 41 bytes: the set's 30 columns, then zeros; the rows the set lacks are zero.
    const Bytes exText = cat({blankRow30, zeros(11), Bytes(row1.begin(), row1.end()), zeros(11), zeros(82)});
    const Bytes half0(exText.begin(), exText.begin() + 82);
    const Bytes half1(exText.begin() + 82, exText.end());
    const Bytes header38 = {'4', 1, 17, 0}; // last character, row, column, 0
    const Bytes cpid = cat({zeros(2), blankField("5551234", 20), blankField("", 24), {'D'}, zeros(3)});
    const Bytes cpidEx = cat({{'E'}, blankField("", 12), blankField("", 12), blankField("", 24), {0},
                              blankField("5551234", 24), {0}, blankField("TG1", 10), blankField("M7", 10), {'D'}});
    const Bytes display7 = cat({zeros(2), {17, 1, 0, '4'}, Bytes(40, ' '),
                                Bytes(row1.begin(), row1.end()), Bytes(10, ' ')});

    struct Case {
        const char* what;
        uint16_t code;
        Bytes request;
        uint16_t result;
        Bytes answer;
    } cases[] = {
        {"pbx type", cmd::kPbxType, zeros(2), 101, le16({kRolm})},
        {"carrier", cmd::kCarrierState, zeros(2), 101, le16({1})},
        {"line state", cmd::kReadLineState, zeros(2), 101, {1}},
        {"light letter", cmd::kGetLight, le16({1, 0, 0}), 101, le16({'F'})},
        {"second lamp", cmd::kGetLight, le16({5, 1, 0}), 101, le16({'W'})},
        {"dark lamp", cmd::kGetLight, le16({9, 0, 0}), 101, le16({'O'})},
        {"raw light", cmd::kRawLight, {1, 0, 0, 0, 0, 0}, 101, le16({3})},
        {"raw second lamp", cmd::kRawLight, {5, 1, 0, 0, 0, 0}, 101, le16({5})},
        {"ringer", cmd::kRingerState, zeros(6), 101, le16({1, 2, 5})},
        {"voice", cmd::kVoiceState, zeros(6), 101, le16({0, 0, 0})},
        {"soft key not shown", cmd::kSoftKey, zeros(6), 113, {}},
        {"port status", cmd::kPortStatus, zeros(2), 101, le16({1})},
        {"phone state", cmd::kPhoneState, zeros(4), 101, {1, 0, 0, 0}},
        {"voice state u32", cmd::kSetVoiceState, zeros(4), 101, {0, 0, 0, 0}},
        {"caller id", cmd::kCallerId, zeros(50), 101, cpid},
        {"caller id half 0", cmd::kCallerIdHalf, cat({le16({0, 0}), zeros(48)}), 101,
         Bytes(cpidEx.begin(), cpidEx.begin() + 48)},
        {"caller id half 1", cmd::kCallerIdHalf, cat({le16({0, 1}), zeros(48)}), 101,
         Bytes(cpidEx.begin() + 48, cpidEx.end())},
        {"display", cmd::kDisplay, zeros(86), 101, display7},
        {"display half 0", cmd::kDisplayHalf, cat({le16({0, 0}), zeros(86)}), 101, cat({zeros(4), header38, half0})},
        {"display half 1", cmd::kDisplayHalf, cat({le16({0, 1}), zeros(86)}), 101, cat({zeros(4), header38, half1})},
        {"display half 2", cmd::kDisplayHalf, cat({le16({0, 2}), zeros(86)}), 136, {}},
        {"set light, bad state", cmd::kSetLight, le16({0, 1, 'X'}), 112, {}},
        {"line state 2", cmd::kLineState, {0, 0, 2, 0}, 112, {}},
        {"set key", cmd::kSetKey, le16({7}), 101, zeros(0)},
        {"ring delay", cmd::kRingDelay, le16({3}), 101, {}},
        {"key state", cmd::kKeyState, cat({le16({4, 0}), {0x10, 0x27, 0, 0}}), 101, {}},
        {"set channel", cmd::kSetChannel, le16({1}), 101, {}},
        {"detect mask", cmd::kDetectMask, le16({0, 0xFFFF}), 101, {}},
        {"parameter", cmd::kParameter, cat({le16({1, 2}), {0, 0, 0, 0}, {0xF4, 1, 0, 0}}), 101, {}},
        {"caller-id parameters", cmd::kCallerIdParameters, zeros(52), 101, {}},
        {"press key", cmd::kPressKey, le16({12}), 101, {}},
        {"raw key", cmd::kRawKey, {0x21, 2, 0, 0}, 101, {}},
        {"raw soft key", cmd::kRawSoftKey, {1, 0, 3, 0, 0, 0}, 101, {}},
        {"seize", cmd::kSeize, le16({1}), 101, {}},
        {"unknown", 99, zeros(4), 121, {}},
    };
    for (const Case& c : cases) {
        const FrameRecord response = ask(0, c.code, c.request);
        EXPECT_EQ(response.type, static_cast<uint16_t>(frame::RecordType::Response)) << c.what;
        EXPECT_EQ(response.result, c.result) << c.what;
        if (c.result == 101) {
            EXPECT_EQ(response.data, c.answer) << c.what;
        }
    }
    const EmulatedSet set = firmware().set(0);
    EXPECT_EQ(set.stored().key, 7);
    EXPECT_EQ(set.stored().keyStateTimeout, 10000u);
    EXPECT_EQ((set.stored().parameters.at({1, 2})), 500u);
    EXPECT_EQ(pbx->log, (std::vector<std::string>{"key 0 12 0", "key 0 33 2"}));

    firmware().setSoftKey(0, 3, 7);
    EXPECT_EQ(ask(0, cmd::kSoftKey, {3, 0, 0, 0, 0, 0}).data, le16({7, 0}));
    // A short request gets an answer no longer than itself.
    EXPECT_EQ(ask(0, cmd::kCallerId, zeros(10)).data, Bytes(cpid.begin(), cpid.begin() + 10));
}

TEST_F(SimPhone, BoardCommandsAnswerWithTheirRecords)
{
    struct Case {
        uint16_t pbxType;
        uint16_t model;
        Bytes switchInfo;
    } cases[] = {
        {kAtt, 0, le16({1, 0xFFFF, 51})},      {kRolm, 1, le16({2, 1, 1})},       {kRolm, 3, le16({2, 3, 1})},
        {kRolm, 0, le16({2, 0xFFFF, 1})},      {kNortel, 0, le16({3, 0xFFFF, 101})}, {kMitel, 0, le16({4, 0xFFFF, 151})},
        {kLucent8400, 0, le16({5, 0xFFFF, 201})}, {kOptiset, 0, le16({6, 0xFFFF, 251})}, {kNec, 0, le16({7, 0xFFFF, 301})},
        {3, 0, le16({0, 0xFFFF, 0})},
    };
    for (const Case& c : cases) {
        make(c.pbxType, c.model);
        EXPECT_EQ(ask(kBoard, cmd::kSwitchInfo, zeros(6)).data, c.switchInfo) << c.pbxType;
        EXPECT_EQ(ask(0, cmd::kPbxType, zeros(2)).data, le16({c.pbxType}));
    }

    const FrameRecord info = ask(kBoard, cmd::kFirmwareInfo, zeros(68));
    ASSERT_EQ(info.data.size(), 68u);
    EXPECT_EQ(Bytes(info.data.begin(), info.data.begin() + 4), (Bytes{0x01, 0, 0x03, 0})); // boot code 3.1
    EXPECT_NE(info.data[4], 0);                                                         // the basesys text
    EXPECT_EQ(info.data[63], 0);
    EXPECT_EQ(info.data[65], 0x04); // host CPLD
    EXPECT_EQ(info.data[66], 0x01); // board CPLD
    EXPECT_EQ(info.data[67], 0);

    // Start, close and release are the same idempotent command.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ask(kBoard, cmd::kChannel, {3, 0, 0, 0}).result, 101);
    EXPECT_TRUE(firmware().channelInUse(3));
    EXPECT_EQ(ask(kBoard, cmd::kChannel, {16, 0, 0, 0}).result, 110);

    EXPECT_EQ(ask(kBoard, cmd::kParameter, cat({le16({0, 101}), {0, 0, 0, 0}, {0xF4, 1, 0, 0}})).result, 101);
    EXPECT_EQ(ask(kBoard, cmd::kParameter, cat({le16({0, 100}), {',', 0, 0, 0}, {0, 0, 0, 0}})).result, 101);
    EXPECT_EQ((firmware().boardParameters().at({0, 101})), 500u);

    // The trace monitor's mask for port 3: flags = port | 0x100, the mask's halves high then low.
    EXPECT_EQ(ask(kBoard, cmd::kTraceMask, le16({0x103, 0x8000, 63})).result, 101);
    EXPECT_EQ(firmware().traceMask(3), 0x8000003Fu);
    EXPECT_EQ(ask(kBoard, cmd::kTraceMask, le16({0x110, 0x8000, 63})).result, 110);
    EXPECT_EQ(ask(kBoard, 55, zeros(4)).result, 121);
}

TEST_F(SimPhone, CompletionsAlwaysComeWhateverTheMasks)
{
    make(kAtt, 0);
    // Both masks clear, as the device interface leaves them when it stops a channel.
    EXPECT_EQ(ask(2, cmd::kLineState, {1, 0, 0, 0}).result, 101);
    EXPECT_EQ(events(2), (std::vector<SetEvent>{{evt::kOffHook, 1}}));
    EXPECT_TRUE(firmware().set(2).offHook());
    EXPECT_EQ(ask(2, cmd::kReadLineState, zeros(2)).data, Bytes{0});
    EXPECT_EQ(ask(2, cmd::kLineState, {1, 0, 1, 0}).result, 101);
    EXPECT_EQ(events(2), (std::vector<SetEvent>{{evt::kOnHook, 1}}));

    Bytes dial(40, 0);
    const std::string digits = "93125550100";
    std::copy(digits.begin(), digits.end(), dial.begin());
    EXPECT_EQ(ask(2, cmd::kDial, dial).result, 101);
    EXPECT_EQ(events(2), (std::vector<SetEvent>{{evt::kDialOk, 0}}));
    EXPECT_EQ(firmware().set(2).stored().lastDialed, digits);

    Bytes mwi(24, 0);
    mwi[0] = 7;
    mwi[2] = '2', mwi[3] = '0', mwi[4] = '1';
    mwi[22] = '1';
    EXPECT_EQ(ask(2, cmd::kMessageWaiting, mwi).result, 101);
    EXPECT_EQ(events(2), (std::vector<SetEvent>{{evt::kMwiOk, 0}}));
    EXPECT_TRUE(firmware().set(2).stored().messageWaiting);
    mwi[22] = 'x';
    EXPECT_EQ(ask(2, cmd::kMessageWaiting, mwi).result, 101);
    EXPECT_EQ(events(2), (std::vector<SetEvent>{{evt::kMwiFail, 0}}));

    // The PBX refusing a dial, and injected failures.
    pbx->dialResult = false;
    ask(2, cmd::kDial, dial);
    EXPECT_EQ(events(2), (std::vector<SetEvent>{{evt::kDialFail, 0}}));
    firmware().failCompletion(2, Completion::Hook, CompletionFault::Fail);
    ask(2, cmd::kLineState, {1, 0, 0, 0});
    EXPECT_EQ(events(2), (std::vector<SetEvent>{{evt::kHookFailed, 1}}));
    EXPECT_FALSE(firmware().set(2).offHook()); // a failed change leaves the set alone
    firmware().failCompletion(2, Completion::Hook, CompletionFault::Silent);
    ask(2, cmd::kLineState, {1, 0, 0, 0});
    EXPECT_TRUE(events(2).empty());
    ask(2, cmd::kLineState, {1, 0, 1, 0});
    EXPECT_EQ(events(2), (std::vector<SetEvent>{{evt::kOnHook, 1}}));
    EXPECT_EQ(pbx->log.front(), "hook 2 1 off");
}

TEST_F(SimPhone, DetectionMasksGateWhatTheyShouldAndNothingElse)
{
    make(kRolm, 2);
    const auto lampChange = [&](uint16_t id, LampMode mode) {
        firmware().setLamp(4, id, mode);
        return events(4);
    };
    // Nothing is asked for: no ordinary or raw event.
    EXPECT_TRUE(lampChange(1, LampMode::On).empty());
    firmware().setCarrier(4, false);
    firmware().setDisplayRow(4, 0, "HELLO");
    firmware().ring(4, 1);
    EXPECT_TRUE(events(4).empty());

    // An appearance's own mask: its lamps pass, by the bits of the host's table, and another
    // appearance's do not.
    ask(4, cmd::kDetectMask, le16({detect::kLampChange | detect::kFlash | detect::kSteady | detect::kLampOn, 2}));
    EXPECT_TRUE(lampChange(1, LampMode::Flash).empty());
    EXPECT_EQ(lampChange(2, LampMode::Flash),
              (std::vector<SetEvent>{{evt::kLightChange, 2}, {evt::kLightFlash, 2}, {evt::kLampCameOn, 2}}));
    EXPECT_EQ(lampChange(0x0102, LampMode::On), // the red lamp of button 2
              (std::vector<SetEvent>{{evt::kLightChange, 2},
                                     {evt::kLightSteady + evt::kRedLampOffset, 2},
                                     {evt::kLampCameOn, 2}}));
    EXPECT_EQ(lampChange(2, LampMode::Wink), (std::vector<SetEvent>{{evt::kLightChange, 2}})); // no wink bit
    ask(4, cmd::kDetectMask, le16({detect::kDark | detect::kLampOff | detect::kRing, 2}));
    EXPECT_EQ(lampChange(2, LampMode::Off),
              (std::vector<SetEvent>{{evt::kLightDark, 2}, {evt::kLampCameOff, 2}}));
    firmware().ring(4, 2);
    firmware().ring(4, 1);
    EXPECT_EQ(events(4), (std::vector<SetEvent>{{evt::kRinging, 2}}));

    // The set's mask (appearance 0xFFFF): display filled and cleared, carrier on and off, the
    // lamps of no armed appearance; the host's start mask 27 is display and carrier.
    ask(4, cmd::kDetectMask, le16({27, 0xFFFF}));
    firmware().setDisplayRow(4, 1, "X");
    firmware().setCarrier(4, true);
    EXPECT_EQ(events(4), (std::vector<SetEvent>{{evt::kDisplayChanged, 1}, {evt::kCarrierGained, 0}}));
    EXPECT_EQ(lampChange(7, LampMode::On), (std::vector<SetEvent>{}));
    firmware().clearDisplay(4);
    EXPECT_EQ(events(4), (std::vector<SetEvent>{{evt::kDisplayChanged, 0}, {evt::kClearDisplay, 0}}));
    ask(4, cmd::kDetectMask, le16({detect::kOtherLampChange | detect::kCallWaitingChange, 0xFFFF}));
    EXPECT_EQ(lampChange(7, LampMode::Off), (std::vector<SetEvent>{{evt::kMiscLightChange, 7}}));
    EXPECT_EQ(lampChange(0x5B, LampMode::Wink), // Rolm's Call Waiting lamp
              (std::vector<SetEvent>{{evt::kMiscLightChange, 0x5B}, {evt::kCallWaitingChange, 0x5B}}));
    EXPECT_TRUE(lampChange(2, LampMode::On).empty()); // appearance 2 is armed: its own mask decides
    firmware().setDisplayRow(4, 1, "Y");
    EXPECT_TRUE(events(4).empty());

    // Completions are never held back by a mask.
    ask(4, cmd::kDetectMask, le16({0, 0xFFFF}));
    ask(4, cmd::kDrop, le16({1}));
    EXPECT_EQ(events(4), (std::vector<SetEvent>{{evt::kDropOk, 1}}));

    // The raw mask alone: lamp states, voice, ringer, soft keys; the Rolm set tells its channel
    // information (set 1, switch type 2, integration 2) when that bit comes on.
    ask(4, cmd::kDetectMask, le16({0, 0xFFFF}));
    ask(4, cmd::kDetectMask, le16({0, 2}));
    ask(4, cmd::kRawDetectMask, {0xFF, 0x2B, 0, 0});
    EXPECT_EQ(events(4), (std::vector<SetEvent>{{evt::kRawChannelInfo, 0x2201}}));
    EXPECT_EQ(lampChange(0x5B, LampMode::Flicker), (std::vector<SetEvent>{{405, 0x5B}}));
    firmware().setRinger(4, {true, 1, 3});
    firmware().setRinger(4, {false, 0, 0});
    firmware().setSoftKey(4, 4, 9); // soft keys need bit 0x1000, not in 0x2BFF
    EXPECT_EQ(events(4), (std::vector<SetEvent>{{evt::kRawRingerOn, 0x0301}, {evt::kRawRingerOff, 0}}));
    ask(4, cmd::kRawDetectMask, {0, 0x10, 0, 0});
    firmware().setSoftKey(4, 4, std::nullopt);
    EXPECT_EQ(events(4), (std::vector<SetEvent>{{415, 0xFFFF}}));

    // Hook changes raise the voice state for the handset with the raw voice bit.
    ask(4, cmd::kRawDetectMask, {0x02, 0, 0, 0});
    ask(4, cmd::kLineState, {1, 0, 0, 0});
    EXPECT_EQ(events(4), (std::vector<SetEvent>{{evt::kOffHook, 1}, {evt::kRawVoiceState, voiceDevice::kHandset}}));
    EXPECT_EQ(ask(4, cmd::kVoiceState, zeros(6)).data, le16({1, 1, 0}));
    EXPECT_EQ(ask(4, cmd::kPortStatus, zeros(2)).data, le16({2}));
}

TEST_F(SimPhone, LampQueriesGiveTheCurrentState)
{
    make(kOptiset, 0);
    const Bytes rawId = {23, 0, 0, 0, 0, 0};
    EXPECT_EQ(ask(6, cmd::kRawLight, rawId).data, le16({1}));
    firmware().setLamp(6, 23, LampMode::Flutter);
    EXPECT_EQ(ask(6, cmd::kRawLight, rawId).data, le16({4}));
    // Set by the host (light 0 of button 23, letter state), read back both ways.
    EXPECT_EQ(ask(6, cmd::kSetLight, le16({0, 23, 'W'})).result, 101);
    EXPECT_EQ(ask(6, cmd::kRawLight, rawId).data, le16({5}));
    EXPECT_EQ(ask(6, cmd::kGetLight, le16({23, 0, 0})).data, le16({'W'}));
    EXPECT_EQ(ask(6, cmd::kSetLight, le16({0, 23, 6})).result, 101);
    EXPECT_EQ(ask(6, cmd::kGetLight, le16({23, 0, 0})).data, le16({'B'}));
    EXPECT_EQ(firmware().set(6).lamp(23), LampMode::Flicker);
}

// The device interface's channel start: off hook, raw lamps on (integrations 2, 4-7), on hook,
// then wait for its integration's settle sign; without it integrations 2 and 4-7 settle only after
// their 5-second time-out, and 1 and 3 fail.
TEST_F(SimPhone, EachIntegrationSettlesAfterTheStartHookChanges)
{
    struct Case {
        uint16_t pbxType;
        uint16_t integration;
        bool litAppearance; // a call holds the appearance: no lamp-off to settle on
        bool settlesAtOnce;
    } cases[] = {
        {kAtt, 1, false, true},       {kRolm, 2, false, true},       {kNortel, 3, false, true},
        {kMitel, 4, false, true},     {kLucent8400, 5, false, true}, {kOptiset, 6, false, true},
        {kNec, 7, false, true},       {kRolm, 2, true, false},       {kLucent8400, 5, true, false},
    };
    const auto callAppearance = [](uint16_t integration, uint8_t low) {
        switch (integration) {
        case 2: return low != 0x5B;
        case 4: return low >= 1 && low <= 12;
        case 5: return low >= 15 && low <= 81 && (low & 1);
        case 6: return low >= 23 && low <= 29;
        case 7: return (low >= 16 && low <= 31) || (low >= 160 && low <= 167);
        default: return false;
        }
    };
    for (const Case& c : cases) {
        make(c.pbxType, 1);
        const uint16_t appearance = firmware().family().primaryAppearance;
        if (c.litAppearance)
            firmware().setLamp(0, appearance, LampMode::On);
        ask(0, cmd::kLineState, {0, 0, 0, 0});
        ASSERT_EQ(events(0), (std::vector<SetEvent>{{evt::kOffHook, 0}})) << c.integration;
        const bool raw = c.integration != 1 && c.integration != 3;
        if (raw)
            ask(0, cmd::kRawDetectMask, {1, 0, 0, 0});
        ask(0, cmd::kLineState, {0, 0, 1, 0});
        bool settled = false;
        for (const SetEvent& e : events(0)) {
            if (raw && e.code == 400 && callAppearance(c.integration, uint8_t(e.datum & 0xFF)))
                settled = true;
            if (!raw && e.code == evt::kOnHook)
                settled = true;
        }
        EXPECT_EQ(settled, c.settlesAtOnce) << c.integration;
    }
}

TEST_F(SimPhone, KwmrPhoneSideAndPhoneState)
{
    make(kAtt, 0, BoardKind::Kwmr);
    EXPECT_TRUE(firmware().kwmr());
    EXPECT_EQ(firmware().ports(), 8u);
    EXPECT_FALSE(firmware().setPhoneHandset(8, true));
    EXPECT_TRUE(firmware().setPhoneHandset(1, true));
    EXPECT_TRUE(firmware().setPhoneVoice(1, true));
    EXPECT_TRUE(firmware().phoneButton(1, 12, true));
    EXPECT_TRUE(firmware().phoneButton(1, 12, false));
    EXPECT_EQ(events(1), (std::vector<SetEvent>{{500, 0}, {502, 0}, {504, 12}, {505, 12}}));
    // The phone's own hook and voice, not the emulated set's.
    EXPECT_EQ(ask(1, cmd::kPhoneState, zeros(4)).data, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(ask(1, cmd::kSetVoiceState, zeros(4)).data, (Bytes{1, 0, 0, 0}));
    EXPECT_FALSE(firmware().set(1).offHook());

    // The board's voice bus: 8 ports, two bearers each.
    EXPECT_EQ(ask(kBoard, 62, cat({le16({7, 3}), {1, 0, 0, 0}, {40, 0, 0, 0}}), kVoiceBus).result, 101);
    EXPECT_EQ(ask(kBoard, 62, cat({le16({8, 0}), {1, 0, 0, 0}, {41, 0, 0, 0}}), kVoiceBus).result, 308);
    const FrameRecord slot = ask(kBoard, 64, cat({le16({7, 3}), zeros(8)}), kVoiceBus);
    EXPECT_EQ(slot.type, static_cast<uint16_t>(frame::RecordType::VoiceBusResponse));
    EXPECT_EQ(slot.data, (Bytes{1, 0, 0, 0, 40, 0, 0, 0}));
    EXPECT_EQ(ask(kBoard, 64, cat({le16({6, 0}), zeros(8)}), kVoiceBus).result, 316);
    EXPECT_EQ(ask(kBoard, 63, zeros(16), kVoiceBus).data,
              (Bytes{0x00, 0x31, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A KWX board has no phone side.
    make(kAtt, 0);
    EXPECT_FALSE(firmware().setPhoneHandset(1, true));
    EXPECT_EQ(ask(kBoard, 62, cat({le16({0, 3}), {1, 0, 0, 0}, {40, 0, 0, 0}}), kVoiceBus).result, 309);
}

TEST_F(SimPhone, AnswerFaults)
{
    make(kAtt, 0);
    firmware().injectFault({CommandFault::Kind::NoAnswer, 0u, cmd::kCarrierState});
    EXPECT_EQ(ask(0, cmd::kCarrierState, zeros(2)).type, 0); // never answered
    EXPECT_EQ(ask(0, cmd::kCarrierState, zeros(2)).data, le16({1}));

    firmware().injectFault({CommandFault::Kind::Result, std::nullopt, std::nullopt, 0, 114});
    EXPECT_EQ(ask(kBoard, cmd::kSwitchInfo, zeros(6)).result, 114);

    // A late answer is carried out and comes once its delay has passed on the board's time line.
    firmware().injectFault({CommandFault::Kind::Late, 0u, cmd::kLineState, 3'000'000'000});
    sendCommand(0, kCommand, cmd::kLineState, ++sequence, {0, 0, 0, 0});
    board->step(); // the board takes the command
    board->step();
    EXPECT_EQ(newEvents(), 0u);
    drain();
    ASSERT_EQ(records[0].size(), 2u);
    EXPECT_EQ(records[0][0].code, evt::kOffHook); // the set acted at once, the answer is late
    EXPECT_EQ(records[0][1].sequence, sequence);
    EXPECT_EQ(records[0][1].result, 101);
}

TEST_F(SimPhone, TraceRecordsForTheKindsTheMaskEnables)
{
    make(kAtt, 0);
    ask(kBoard, cmd::kTraceMask, le16({0x102, 0x8000, uint16_t(trace::kHook | trace::kLink)}));
    ask(2, cmd::kLineState, {0, 0, 0, 0});
    ask(3, cmd::kLineState, {0, 0, 0, 0}); // port 3 traces nothing
    drain();
    std::vector<FrameRecord> traces;
    for (const FrameRecord& r : records[kBoard])
        if (r.type == static_cast<uint16_t>(frame::RecordType::Trace))
            traces.push_back(r);
    ASSERT_EQ(traces.size(), 2u);
    // Link: {port, kind 1, code, 0, count, 0, first-chunk flag, the command's bytes}.
    EXPECT_EQ(traces[0].data, (Bytes{2, 0, 1, 0, cmd::kLineState, 0, 4, 0, 1, 0, 0, 0, 0, 0}));
    // Hook: {port, kind 0, text}.
    EXPECT_EQ(traces[1].data, cat({{2, 0, 0, 0}, Bytes{'H', 'O', 'O', 'K', ' ', 'O', 'F', 'F', 0}}));
    for (const FrameRecord& r : traces)
        EXPECT_LE(r.data.size(), 96u);
}
