#include <gtest/gtest.h>

#include <numeric>

#include "sim/board/FirmwareFrame.h"
#include "sim/board/ScriptedHandler.h"
#include "sim/board/tests/FrameHost.h"

using namespace sim::board;
using sim::board::testing::FrameHost;
using sim::images::BoardKind;

namespace {

constexpr uint16_t kPortStatus = 102; // a phone command with a two-byte answer
constexpr uint16_t kChannelStart = 71;
constexpr uint16_t kKind = static_cast<uint16_t>(frame::Kind::Command);
constexpr uint16_t kVoiceBusKind = static_cast<uint16_t>(frame::Kind::VoiceBusCommand);
constexpr uint16_t kResponse = static_cast<uint16_t>(frame::RecordType::Response);
constexpr uint16_t kEvent = static_cast<uint16_t>(frame::RecordType::Event);

class SimFrame : public ::testing::Test, public FrameHost {
protected:
    void make(BoardKind kind = BoardKind::Kwx)
    {
        handler = std::make_shared<ScriptedHandler>();
        frameObject = std::make_shared<FirmwareFrame>(handler);
        BoardConfig config;
        config.kind = kind;
        attach(Board::create(config, frameObject));
        ASSERT_TRUE(startApplication());
        settle();
        ASSERT_EQ(board->bootState(), BootState::Application);
        ASSERT_TRUE(frameObject->running());
        eventsOn();
        settle();
        ASSERT_TRUE(frameObject->eventsOn());
    }
    // Runs the board and clears its doorbell, until nothing is left to run.
    void settle()
    {
        do
            takeHostDoorbell();
        while (board->runUntilIdle() != 0);
    }
    uint32_t run()
    {
        board->runUntilIdle();
        return takeHostDoorbell();
    }

    std::shared_ptr<ScriptedHandler> handler;
    std::shared_ptr<FirmwareFrame> frameObject;
};

const std::vector<uint8_t> kTwoZeros = {0, 0};

} // namespace

TEST_F(SimFrame, CommandIsTakenAcknowledgedAndAnsweredWithItsSequence)
{
    make();
    struct Case {
        uint16_t kind;
        uint16_t responseType;
    } cases[] = {{kKind, kResponse}, {kVoiceBusKind, static_cast<uint16_t>(frame::RecordType::VoiceBusResponse)}};
    uint32_t sequence = 7;
    for (const Case& c : cases) {
        handler->answer(frame::kBoardSuccess, {0x01, 0x00});
        const uint32_t acks = reg(bridge::kMailbox5);
        sendCommand(3, c.kind, kPortStatus, sequence, kTwoZeros);
        const uint32_t doorbell = run();
        EXPECT_EQ(doorbell, bridge::kL2pChannelCommandAck | bridge::kL2pChannelEvent);
        EXPECT_EQ(reg(bridge::kMailbox5) ^ acks, 1u << 3);
        EXPECT_EQ(newEvents(), 1u << 3);
        const ReadRecord got = posted(3);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.record, (FrameRecord{c.responseType, 3, kPortStatus, frame::kBoardSuccess, sequence, {1, 0}}));
        EXPECT_EQ(handler->commands().back(), (HandledCommand{3, c.kind, kPortStatus, kTwoZeros}));
        acknowledge(1u << 3);
        EXPECT_EQ(run(), 0u);
        EXPECT_FALSE(frameObject->slotBusy(3));
        ++sequence;
    }
}

TEST_F(SimFrame, TwoChannelsInOneLook)
{
    make();
    writeCommand(0, kKind, kChannelStart, 1, {0xA});
    writeCommand(5, kKind, kChannelStart, 9, {0xB, 0xC});
    toggle(bridge::kMailbox4, 1u << 0 | 1u << 5);
    ring(bridge::kP2lChannelCommand);
    ring(bridge::kP2lChannelCommand); // a second ring before the board looked adds nothing
    EXPECT_EQ(run(), bridge::kL2pChannelCommandAck | bridge::kL2pChannelEvent);
    EXPECT_EQ(reg(bridge::kMailbox5), 1u << 0 | 1u << 5);
    EXPECT_EQ(newEvents(), 1u << 0 | 1u << 5);
    EXPECT_EQ(posted(0).record.sequence, 1u);
    EXPECT_EQ(posted(0).record.data, std::vector<uint8_t>{0xA});
    EXPECT_EQ(posted(5).record.sequence, 9u);
    EXPECT_EQ(posted(5).record.channel, 5u);
    EXPECT_EQ(handler->commands().size(), 2u);
}

TEST_F(SimFrame, CommandIntakeEdges)
{
    make(BoardKind::Kwmr); // eight channels
    ASSERT_EQ(frameObject->lineChannels(), 8u);
    // A bit past the board's channels is dropped unacknowledged.
    toggle(bridge::kMailbox4, 1u << 12);
    ring(bridge::kP2lChannelCommand);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(reg(bridge::kMailbox5), 0u);
    // A doorbell with mailbox 4 unchanged is a look that finds nothing.
    ring(bridge::kP2lChannelCommand | bridge::kP2lChannelEventAck);
    EXPECT_EQ(run(), 0u);
    // A declared length past 100 is cut.
    std::vector<uint8_t> big(frame::kMaxData + 8);
    std::iota(big.begin(), big.end(), uint8_t{0});
    writeCommand(2, kKind, kPortStatus, 4, big, 300);
    toggle(bridge::kMailbox4, 1u << 2);
    ring(bridge::kP2lChannelCommand);
    run();
    ASSERT_EQ(handler->commands().size(), 1u);
    EXPECT_EQ(handler->commands()[0].data, std::vector<uint8_t>(big.begin(), big.begin() + frame::kMaxData));
    EXPECT_EQ(frameObject->stats().commandsCut, 1u);
    EXPECT_EQ(posted(2).record.data.size(), frame::kMaxData);
    // A record that is no command is acknowledged and dropped.
    acknowledge(1u << 2);
    run();
    writeCommand(1, 9, kPortStatus, 5, {});
    toggle(bridge::kMailbox4, 1u << 1);
    ring(bridge::kP2lChannelCommand);
    EXPECT_EQ(run(), bridge::kL2pChannelCommandAck);
    EXPECT_EQ(handler->commands().size(), 1u);
    EXPECT_EQ(frameObject->stats().ignoredCommands, 2u);
}

TEST_F(SimFrame, SlotHoldsTheNextRecordUntilAcknowledged)
{
    make();
    const std::vector<uint8_t> first = {0x11, 0x00}, second = {0x22, 0x00};
    ASSERT_TRUE(frameObject->postEvent(4, 400, first));
    ASSERT_TRUE(frameObject->postEvent(4, 401, second));
    EXPECT_EQ(run(), bridge::kL2pChannelEvent);
    EXPECT_EQ(newEvents(), 1u << 4);
    EXPECT_EQ(posted(4).record, (FrameRecord{kEvent, 4, 400, 0, 0, first}));
    EXPECT_EQ(frameObject->queued(4), 1u);

    // Acknowledges of other channels, and the board channel's, do not free this slot.
    toggle(bridge::kMailbox6, 1u << 9);
    ring(bridge::kP2lChannelEventAck | bridge::kP2lBoardEventAck);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(posted(4).record.code, 400u);

    acknowledge(1u << 4);
    EXPECT_EQ(run(), bridge::kL2pChannelEvent);
    EXPECT_EQ(newEvents(), 1u << 4);
    EXPECT_EQ(posted(4).record, (FrameRecord{kEvent, 4, 401, 0, 0, second}));
    EXPECT_EQ(frameObject->queued(4), 0u);

    // Responses queue behind events in arrival order.
    ASSERT_TRUE(frameObject->postEvent(4, 402, {}));
    sendCommand(4, kKind, kChannelStart, 3);
    EXPECT_EQ(run(), bridge::kL2pChannelCommandAck);
    acknowledge(1u << 4);
    run();
    EXPECT_EQ(posted(4).record.code, 402u);
    acknowledge(1u << 4);
    run();
    EXPECT_EQ(posted(4).record.type, kResponse);
}

TEST_F(SimFrame, EventsOffHoldsEventsButNotResponses)
{
    make();
    ring(bridge::kP2lEventsOff);
    run();
    EXPECT_FALSE(frameObject->eventsOn());
    ASSERT_TRUE(frameObject->postEvent(1, 14, {}));
    ASSERT_TRUE(frameObject->postTrace(1, 0, std::vector<uint8_t>{'h', 'i', 0}));
    sendCommand(1, kKind, kChannelStart, 0);
    EXPECT_EQ(run(), bridge::kL2pChannelCommandAck | bridge::kL2pChannelEvent);
    EXPECT_EQ(posted(1).record.type, kResponse);
    acknowledge(newEvents());
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(frameObject->queued(1), 1u);
    EXPECT_EQ(frameObject->queued(frame::kBoardPort), 1u);

    // A second "off" changes nothing; "on" after the driver's mailbox clear lets them out.
    ring(bridge::kP2lEventsOff);
    EXPECT_EQ(run(), 0u);
    eventsOn();
    EXPECT_EQ(run(), bridge::kL2pChannelEvent | bridge::kL2pBoardEvent);
    EXPECT_EQ(newEvents(), 1u << 1);
    EXPECT_EQ(posted(1).record.code, 14u);
    EXPECT_EQ(posted(frame::kBoardPort).record.type, static_cast<uint16_t>(frame::RecordType::Trace));
}

TEST_F(SimFrame, BoardChannelTakesOnlyANewSequence)
{
    make();
    // A look at the (still empty) board area takes nothing and does not use up sequence 0.
    ring(bridge::kP2lBoardCommand);
    EXPECT_EQ(run(), 0u);

    handler->answer(frame::kBoardSuccess, {0x42});
    sendCommand(frame::kBoardPort, kKind, kChannelStart, 0, {3, 0, 0, 0});
    EXPECT_EQ(run(), bridge::kL2pBoardCommandAck | bridge::kL2pBoardEvent);
    EXPECT_EQ(posted(frame::kBoardPort).record,
              (FrameRecord{kResponse, frame::kBoardChannelField, kChannelStart, frame::kBoardSuccess, 0, {0x42}}));
    EXPECT_EQ(handler->commands().back().port, frame::kBoardPort);

    // The same record looked at again is not a new command.
    ring(bridge::kP2lBoardCommand);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(handler->commands().size(), 1u);
    EXPECT_EQ(frameObject->stats().staleBoardCommands, 2u);

    // The answer to the next waits for the board-event acknowledge.
    constexpr uint16_t kVoiceBusSetup = 61;
    sendCommand(frame::kBoardPort, kVoiceBusKind, kVoiceBusSetup, 1, std::vector<uint8_t>(14, 1));
    EXPECT_EQ(run(), bridge::kL2pBoardCommandAck);
    acknowledgeBoard();
    EXPECT_EQ(run(), bridge::kL2pBoardEvent);
    const ReadRecord got = posted(frame::kBoardPort);
    EXPECT_EQ(got.record.type, static_cast<uint16_t>(frame::RecordType::VoiceBusResponse));
    EXPECT_EQ(got.record.sequence, 1u);
    EXPECT_EQ(got.record.data.size(), 14u);
}

TEST_F(SimFrame, TraceRecordLayout)
{
    make();
    std::vector<uint8_t> text(frame::kMaxTracePayload + 10, 'x');
    ASSERT_TRUE(frameObject->postTrace(7, 1, text));
    EXPECT_EQ(run(), bridge::kL2pBoardEvent);
    const ReadRecord got = posted(frame::kBoardPort);
    EXPECT_EQ(got.declaredLength, frame::kMaxTraceData);
    EXPECT_EQ(got.record.channel, frame::kBoardChannelField);
    EXPECT_EQ(got.record.code, 1u);
    std::vector<uint8_t> expected = {7, 0, 1, 0};
    expected.insert(expected.end(), frame::kMaxTracePayload, 'x');
    EXPECT_EQ(got.record.data, expected);
    // Ports outside the board are refused.
    EXPECT_FALSE(frameObject->postEvent(17, 1, {}));
    EXPECT_FALSE(frameObject->postTrace(0x1234, 0, {}));
}

TEST_F(SimFrame, ResetStopsTheFrameAndEmptiesItsQueues)
{
    make();
    handler->answer(frame::kBoardSuccess, {}, 5 * kNsPerMsec);
    sendCommand(6, kKind, kPortStatus, 0, kTwoZeros);
    board->step(); // taken; its answer still ahead on the time line
    for (uint16_t code = 1; code <= 3; ++code)
        ASSERT_TRUE(frameObject->postEvent(6, code, {}));
    ASSERT_TRUE(board->step()); // the first event goes out, the answer is still due
    EXPECT_EQ(frameObject->queued(6), 2u);
    EXPECT_TRUE(frameObject->slotBusy(6));

    // The frame stops on the board's time line, first of what is due there, not on the thread
    // that wrote the control register.
    regs->write32(bridge::kControl, bridge::kLocalBusReset);
    EXPECT_TRUE(frameObject->running());
    ASSERT_TRUE(board->step());
    EXPECT_FALSE(frameObject->running());
    EXPECT_EQ(frameObject->queued(6), 0u);
    EXPECT_FALSE(frameObject->slotBusy(6));
    EXPECT_FALSE(frameObject->postEvent(6, 4, {}));
    const uint32_t events = reg(bridge::kMailbox7);
    board->runUntilIdle();
    EXPECT_EQ(reg(bridge::kMailbox7), events) << "the late answer died with the reset";
}

TEST_F(SimFrame, LateAndMissingAnswers)
{
    make();
    handler->answer(frame::kBoardSuccess, {5}, 2 * kNsPerMsec);
    sendCommand(0, kKind, kPortStatus, 10);
    ASSERT_TRUE(board->step());
    EXPECT_EQ(takeHostDoorbell(), bridge::kL2pChannelCommandAck);
    EXPECT_EQ(newEvents(), 0u);
    board->runUntilIdle();
    EXPECT_EQ(takeHostDoorbell(), bridge::kL2pChannelEvent);
    EXPECT_EQ(posted(0).record.sequence, 10u);
    acknowledge(newEvents());
    run();

    // Silenced by the script, and by the fault: taken and acknowledged, never answered.
    handler->silence();
    sendCommand(0, kKind, kPortStatus, 11);
    EXPECT_EQ(run(), bridge::kL2pChannelCommandAck);
    FrameFaults faults;
    faults.noResponse = true;
    frameObject->setFaults(faults);
    sendCommand(0, kKind, kPortStatus, 12);
    EXPECT_EQ(run(), bridge::kL2pChannelCommandAck);
    EXPECT_EQ(newEvents(), 0u);
    EXPECT_EQ(handler->commands().size(), 3u);

    // The fault's delay adds to every answer.
    faults = {};
    faults.lateResponseNs = kNsPerMsec;
    frameObject->setFaults(faults);
    sendCommand(0, kKind, kPortStatus, 13);
    board->step();
    EXPECT_EQ(takeHostDoorbell(), bridge::kL2pChannelCommandAck);
    EXPECT_EQ(run(), bridge::kL2pChannelEvent);
    EXPECT_EQ(posted(0).record.sequence, 13u);
}

TEST_F(SimFrame, MisshapenResponses)
{
    struct Case {
        const char* name;
        FrameFaults faults;
        uint16_t type;
        uint32_t sequence;
        uint32_t declaredLength;
    };
    FrameFaults wrongType, longRecord, badSequence;
    wrongType.responseType = 9;
    longRecord.declaredLength = 200;
    badSequence.sequenceSkew = 5;
    const Case cases[] = {
        {"wrong type", wrongType, 9, 20, 2},
        {"length past 100", longRecord, kResponse, 20, 200},
        {"bad sequence", badSequence, kResponse, 25, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        frameObject->setFaults(c.faults);
        sendCommand(8, kKind, kPortStatus, 20, kTwoZeros);
        EXPECT_EQ(run(), bridge::kL2pChannelCommandAck | bridge::kL2pChannelEvent);
        const ReadRecord got = posted(8);
        EXPECT_EQ(got.record.type, c.type);
        EXPECT_EQ(got.record.sequence, c.sequence);
        EXPECT_EQ(got.declaredLength, c.declaredLength);
    }
}

TEST_F(SimFrame, DuplicateResponsesAndUnwaitedPostings)
{
    make();
    FrameFaults faults;
    faults.duplicateResponse = true;
    frameObject->setFaults(faults);
    sendCommand(2, kKind, kPortStatus, 30);
    run();
    EXPECT_EQ(newEvents(), 1u << 2);
    acknowledge(1u << 2);
    EXPECT_EQ(run(), bridge::kL2pChannelEvent);
    EXPECT_EQ(newEvents(), 1u << 2);
    EXPECT_EQ(posted(2).record.sequence, 30u);
    acknowledge(1u << 2);
    EXPECT_EQ(run(), 0u);

    // Without waiting for the acknowledge, two records toggle mailbox 7 back: the host sees
    // its doorbell but no channel, and the slot holds the second record.
    faults = {};
    faults.ignoreAcknowledge = true;
    frameObject->setFaults(faults);
    ASSERT_TRUE(frameObject->postEvent(2, 500, {}));
    ASSERT_TRUE(frameObject->postEvent(2, 501, {}));
    EXPECT_EQ(run(), bridge::kL2pChannelEvent);
    EXPECT_EQ(newEvents(), 0u);
    EXPECT_EQ(posted(2).record.code, 501u);
}

TEST_F(SimFrame, SpuriousDoorbells)
{
    make();
    const uint32_t events = reg(bridge::kMailbox7);
    frameObject->injectSpuriousDoorbell(bridge::kL2pChannelEvent | bridge::kL2pBoardEvent);
    EXPECT_EQ(takeHostDoorbell(), bridge::kL2pChannelEvent | bridge::kL2pBoardEvent);
    EXPECT_EQ(reg(bridge::kMailbox7), events);
    // Host-side bits with nothing behind them, and bits the frame does not know, are looks
    // that find nothing.
    ring(bridge::kP2lChannelEventAck | bridge::kP2lBoardEventAck | bridge::kP2lChannelCommand | (1u << 7));
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(reg(bridge::kPciToLocalDoorbell), 0u);
    EXPECT_EQ(frameObject->stats().commandsTaken, 0u);
}

TEST(SimFrameDefault, ABoardWithoutAFrameEchoes)
{
    FrameHost host;
    host.attach(Board::create({}));
    ASSERT_TRUE(host.startApplication());
    do
        host.takeHostDoorbell();
    while (host.board->runUntilIdle() != 0);
    ASSERT_TRUE(std::dynamic_pointer_cast<FirmwareFrame>(host.board->applicationFrame()));
    host.eventsOn();
    host.board->runUntilIdle();
    host.sendCommand(15, kKind, kPortStatus, 3, {9, 8, 7});
    host.board->runUntilIdle();
    EXPECT_EQ(host.posted(15).record, (FrameRecord{kResponse, 15, kPortStatus, frame::kBoardSuccess, 3, {9, 8, 7}}));
}

TEST(SimFrameRecord, HeaderBytesAndBounds)
{
    const FrameRecord record{3, 0xFFFF, 0x1234, 101, 0x01020304, {0xAA, 0xBB}};
    const std::vector<uint8_t> golden = {0x03, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x65, 0x00,
                                         0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(frameHeaderBytes(record, 2), golden);
    ASSERT_EQ(golden.size(), frame::kHeaderSize);

    std::vector<uint8_t> memory(frame::kHeaderSize + 2);
    ASSERT_TRUE(writeFrameRecord(memory, 0, record, 2, frame::kMaxData));
    const ReadRecord back = readFrameRecord(memory, 0);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.record, record);
    // Nothing is read or written outside the memory, whatever the offset or declared length.
    EXPECT_FALSE(readFrameRecord(memory, 3).ok);
    EXPECT_FALSE(readFrameRecord(memory, UINT64_MAX - 4).ok);
    EXPECT_FALSE(writeFrameRecord(memory, 3, record, 2, frame::kMaxData));
    ASSERT_TRUE(writeFrameRecord(memory, 0, record, 0xFFFFFFFFu, frame::kMaxData));
    const ReadRecord cut = readFrameRecord(memory, 0);
    EXPECT_FALSE(cut.ok) << "100 bytes do not follow the header";
    EXPECT_TRUE(cut.cut);
}
