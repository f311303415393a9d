// The boards' side of the trace monitor: the lines of a trace record, board discovery and the
// apply worker, the per-board workers on the test clock, and dialog 137's model.

#include "admin/trace/BoardTrace.h"
#include "admin/trace/BoardTraceRecord.h"
#include "admin/trace/EmbeddedDebugOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "admin/common/testing/FakeKwxDevice.h"
#include "admin/trace/tests/BoardFakes.h"
#include "admin/trace/tests/Fakes.h"
#include "tests/support/TestClockScope.h"

using namespace admin::trace;
using admin::testing::FakeBoard;
using admin::testing::FakeKwxDevice;
using admin::testing::FakeTrace;
using admin::trace::testing::BoxRecorder;
using admin::trace::testing::FakeNativeApi;
using admin::trace::testing::LineCollector;

namespace {

constexpr uint32_t kSerial0 = 0x00100065; // "QL000101"-like; only its hex matters here

std::vector<uint8_t> textRecord(uint16_t port, const std::string& text, bool nul = true)
{
    std::string record{char(port & 0xFF), char(port >> 8), '\0', '\0'};
    record += text;
    if (nul)
        record += '\0';
    return std::vector<uint8_t>(record.begin(), record.end());
}

std::vector<uint8_t> binaryRecord(uint16_t port, uint8_t code, uint8_t count, bool first, size_t dataBytes)
{
    std::vector<uint8_t> bytes = {uint8_t(port), uint8_t(port >> 8), 1, 0, code, 0, count, 0, uint8_t(first ? 1 : 0), 0};
    for (size_t i = 0; i < dataBytes; ++i)
        bytes.push_back(static_cast<uint8_t>(i + 1));
    return bytes;
}

std::string hexOf(size_t from, size_t count, size_t zeros)
{
    std::string hex;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t i = from; i < from + count; ++i) {
        const auto byte = static_cast<uint8_t>(i + 1);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex + std::string(2 * zeros, '0');
}

std::vector<std::string> linesOf(const std::vector<uint8_t>& record, std::optional<uint32_t> length = std::nullopt)
{
    BoardTraceBuffer buffer{};
    std::copy_n(record.begin(), std::min(record.size(), buffer.size()), buffer.begin());
    BoardTraceSource source;
    source.identifier = kSerial0;
    source.serialText = "QL000101";
    source.channelOf = [](uint16_t port) -> std::optional<uint32_t> {
        if (port == 3)
            return 17;
        return std::nullopt;
    };
    // What the monitor's buffer holds past what arrived: zeros (the library copies at most 96).
    const uint32_t returned = length.value_or(static_cast<uint32_t>(record.size()));
    std::fill(buffer.begin() + std::min<size_t>(returned, kBoardTraceReceived), buffer.end(), uint8_t{0});
    return boardTraceLines(buffer, returned, source);
}

TEST(BoardTraceLinesTest, TextAndBinaryRecordsBecomeTheirLines)
{
    const std::string id = "00100065";
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        std::optional<uint32_t> length;
        std::vector<std::string> lines;
    };
    const std::string x92(92, 'x');
    const std::vector<Case> cases = {
        {"mapped port", textRecord(3, "RINGER ON"), {}, {"KWX: Ch 17: RINGER ON\n"}},
        {"unmapped port", textRecord(5, "LAMP 3 1"), {}, {"KWX: Board QL000101 Chan 5:LAMP 3 1\n"}},
        {"text without NUL", textRecord(3, x92, false), {}, {"KWX: Ch 17: " + x92 + "\n"}},
        {"count 0", binaryRecord(3, 0x21, 0, true, 0), {}, {}},
        {"count 10 flagged", binaryRecord(3, 0x21, 10, true, 10), {}, {"KWXXX" + id + "218A" + hexOf(0, 10, 6) + "\n"}},
        {"count 10", binaryRecord(3, 0x21, 10, false, 10), {}, {"KWXXX" + id + "210A" + hexOf(0, 10, 6) + "\n"}},
        {"count 40", binaryRecord(3, 0x21, 40, true, 40), {},
         {"KWXXX" + id + "21A0" + hexOf(0, 32, 0) + "\n", "KWXXX" + id + "2108" + hexOf(32, 8, 0) + "\n"}},
        {"count 86", binaryRecord(3, 0x21, 86, false, 86), {},
         {"KWXXX" + id + "2120" + hexOf(0, 32, 0) + "\n", "KWXXX" + id + "2120" + hexOf(32, 32, 0) + "\n",
          "KWXXX" + id + "2116" + hexOf(64, 22, 2) + "\n"}},
        {"count 255 clamped", binaryRecord(3, 0x21, 255, true, 86), {},
         {"KWXXX" + id + "21A0" + hexOf(0, 32, 0) + "\n", "KWXXX" + id + "2120" + hexOf(32, 32, 0) + "\n",
          "KWXXX" + id + "2116" + hexOf(64, 22, 2) + "\n"}},
        {"count past what arrived", binaryRecord(3, 0x21, 40, false, 40), 20u,
         {"KWXXX" + id + "210A" + hexOf(0, 10, 6) + "\n"}},
        {"received 3", textRecord(3, "HI"), 3u, {}},
        {"kind 2", {3, 0, 2, 0, 'a', 'b', 0}, {}, {}},
        {"length above 96", textRecord(3, x92, false), 200u, {"KWX: Ch 17: " + x92 + "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOf(c.record, c.length), c.lines);
    }
}

// Two boards as the demo has them: a KWX board's ports carry channels 1-16, the KWMR board's 17-24.
void addDemoBoards(FakeKwxDevice& device)
{
    FakeBoard kwx;
    kwx.serial = 0x00B00065;
    kwx.ports = 16;
    for (uint32_t p = 0; p < 16; ++p)
        kwx.map[p] = p + 1;
    FakeBoard kwmr;
    kwmr.serial = 0x00B000CA;
    kwmr.ports = 8;
    kwmr.kind = KWX_KIND_KWMR;
    kwmr.unit = 1;
    for (uint32_t p = 0; p < 8; ++p)
        kwmr.map[p] = 17 + p;
    device.addBoard(kwx);
    device.addBoard(kwmr);
}

bool waitIdle(BoardTrace& boards)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!boards.applyIdle())
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::yield();
    return true;
}

std::vector<std::string> maskCalls(const FakeNativeApi& api)
{
    std::vector<std::string> calls;
    for (const std::string& call : api.calls())
        if (call.rfind("ql_set_trace_mask", 0) == 0)
            calls.push_back(call);
    return calls;
}

TEST(BoardTraceTest, DiscoveryBoxesWhenTheNativeApiOrTheMapHasNothing)
{
    BoxRecorder boxes;
    FakeNativeApi api;
    {
        FakeKwxDevice device;
        addDemoBoards(device);
        api.resetResult = 104;
        BoardTrace boards(device, api, boxes);
        boards.discover();
        EXPECT_TRUE(boards.table().empty());
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, "Did not detect any KWX devices");
        EXPECT_EQ(boxes.boxes()[0].caption, "KWX");
        EXPECT_EQ(boxes.boxes()[0].icon, platform::ui::Icon::Error);
        EXPECT_EQ(boxes.boxes()[0].owner, nullptr);
    }
    boxes.clear();
    api.resetResult = 101;
    {
        FakeKwxDevice device;
        FakeBoard empty;
        empty.serial = 0x00B00065;
        device.addBoard(empty);
        BoardTrace boards(device, api, boxes);
        boards.discover();
        EXPECT_TRUE(boards.table().empty());
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, "Did not detect any KWX devices");
        EXPECT_TRUE(maskCalls(api).empty());
    }
    boxes.clear();
    {
        // The last channel of the system is found too.
        FakeKwxDevice device;
        FakeBoard board;
        board.serial = 0x00B00065;
        board.map[2] = 512;
        device.addBoard(board);
        BoardTrace boards(device, api, boxes);
        boards.discover();
        ASSERT_EQ(boards.table().size(), 1u);
        EXPECT_EQ(boards.table()[0].channel, 512);
        EXPECT_EQ(boards.table()[0].mask, kBoardMaskDefault);
        EXPECT_TRUE(boxes.boxes().empty());
        ASSERT_TRUE(waitIdle(boards));
        EXPECT_EQ(maskCalls(api), (std::vector<std::string>{"ql_set_trace_mask(0,0x102,0x8000,0x003F)"}));
    }
}

TEST(BoardTraceTest, AppliesOnAWorkerTakingTheLatestTableAndTurnsOffAtTheEnd)
{
    BoxRecorder boxes;
    FakeNativeApi api;
    FakeKwxDevice device;
    addDemoBoards(device);
    BoardTrace boards(device, api, boxes);
    api.hold(true);
    boards.discover();
    ASSERT_EQ(boards.table().size(), 24u);
    EXPECT_EQ(boards.table()[16].channel, 17);
    // The first apply waits in its first board command: the window goes on.
    ASSERT_TRUE(api.waitEntered(1));
    boards.table()[3].mask |= BoardBit::Eng;
    boards.apply();
    boards.table()[4].mask = 0;
    boards.apply();
    api.hold(false);
    ASSERT_TRUE(waitIdle(boards));
    const auto calls = maskCalls(api);
    // The first table whole, then the latest once.
    ASSERT_EQ(calls.size(), 48u);
    EXPECT_EQ(calls[3], "ql_set_trace_mask(0,0x103,0x8000,0x003F)");
    EXPECT_EQ(calls[16], "ql_set_trace_mask(1,0x100,0x8000,0x003F)");
    EXPECT_EQ(calls[24 + 3], "ql_set_trace_mask(0,0x103,0x8800,0x003F)");
    EXPECT_EQ(calls[24 + 4], "ql_set_trace_mask(0,0x104,0x8000,0x0000)");
    EXPECT_EQ(calls[24 + 23], "ql_set_trace_mask(1,0x107,0x8000,0x003F)");

    api.clearCalls();
    boards.beginTurnOff();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!boards.turnedOff() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(boards.turnedOff());
    const auto off = api.calls();
    ASSERT_EQ(off.size(), 25u);
    EXPECT_EQ(off[0], "ql_set_trace_mask(0,0x100,0x0000,0x0000)");
    EXPECT_EQ(off[23], "ql_set_trace_mask(1,0x107,0x0000,0x0000)");
    EXPECT_EQ(off[24], "ql_sys_release()");
    // Nothing is sent after the end.
    boards.apply();
    EXPECT_EQ(api.calls().size(), 25u);
}

TEST(BoardTraceTest, WorkersBackOffAfterAFailureAndStopAtOnce)
{
    tests::support::TestClockScope clock;
    BoxRecorder boxes;
    FakeNativeApi api;
    FakeKwxDevice device;
    addDemoBoards(device);
    LineCollector lines;
    BoardTrace boards(device, api, boxes, lines.writer());
    const uint32_t serial = device.KWXIF_GetUniqueIdentifier(0);
    const uint32_t second = device.KWXIF_GetUniqueIdentifier(1);
    FakeTrace failure;
    failure.result = KWXIF_REQUEST_FAILED;
    device.pushTrace(serial, failure);
    device.pushTrace(second, failure);
    auto traceCalls = [&](uint32_t which) {
        const std::string call = "KWXIF_GetTraceEvent(" + std::to_string(which) + ",";
        const auto all = device.calls();
        return std::count_if(all.begin(), all.end(), [&](const std::string& c) { return c.rfind(call, 0) == 0; });
    };
    boards.startWorkers();
    EXPECT_EQ(boards.workerCount(), 2u);
    // Both fail at once and back off for a second of the clock.
    const int64_t start = clock->steadyNs();
    ASSERT_TRUE(clock->waitForSleepers(2));
    EXPECT_EQ(traceCalls(serial), 1);
    EXPECT_EQ(traceCalls(second), 1);
    clock->advanceMs(999);
    EXPECT_EQ(traceCalls(serial), 1);
    clock->advanceMs(1);
    // Then each waits for a record again, for a second.
    ASSERT_TRUE(clock->waitForSleepers(2));
    EXPECT_EQ(clock->steadyNs(), start + 1000 * platform::base::kNsPerMs);
    EXPECT_EQ(traceCalls(serial), 2);
    EXPECT_EQ(traceCalls(second), 2);

    // A record on each board comes out with its own board's channel.
    device.pushTrace(serial, {0, textRecord(2, "HOOK OFF")});
    device.pushTrace(second, {0, textRecord(5, "hello")});
    ASSERT_TRUE(lines.waitFor(2));
    auto got = lines.lines();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"KWX: Ch 22: hello\n", "KWX: Ch 3: HOOK OFF\n"}));

    // Stop ends a back-off wait without the clock moving.
    device.pushTrace(serial, failure);
    device.pushTrace(second, failure);
    ASSERT_TRUE(clock->waitForSleepers(2));
    boards.stopWorkers();
    EXPECT_EQ(boards.workerCount(), 0u);
}

TEST(BoardTraceTest, ThreeBoardsEachReadTheirOwnIdentifier)
{
    BoxRecorder boxes;
    FakeNativeApi api;
    FakeKwxDevice device;
    for (uint32_t b = 0; b < 3; ++b) {
        FakeBoard board;
        board.serial = 0x00B00100 + b;
        board.unit = b;
        if (b == 1)
            board.map[6] = 7;
        device.addBoard(board);
        FakeTrace failure;
        failure.result = KWXIF_UNKNOWN_BOARD;
        device.pushTrace(board.serial, {0, binaryRecord(0, uint8_t(b), 1, false, 1)});
        // A port the map gives channel 0 has no channel: the board's line.
        if (b == 0)
            device.pushTrace(board.serial, {0, textRecord(2, "unmapped")});
        if (b == 1)
            device.pushTrace(board.serial, {0, textRecord(6, "mapped")});
        device.pushTrace(board.serial, failure);
    }
    LineCollector lines;
    BoardTrace boards(device, api, boxes, lines.writer());
    boards.startWorkers();
    ASSERT_TRUE(lines.waitFor(5));
    boards.stopWorkers();
    auto got = lines.lines();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"KWX: Board " + device.KWX_SerialNumberToString(0x00B00100) +
                                                 " Chan 2:unmapped\n",
                                             "KWX: Ch 7: mapped\n",
                                             "KWXXX00B001000001" + hexOf(0, 1, 7) + "\n",
                                             "KWXXX00B001010101" + hexOf(0, 1, 7) + "\n",
                                             "KWXXX00B001020201" + hexOf(0, 1, 7) + "\n"}));
}

TEST(EmbeddedDebugOptionsTest, TheChanColumnTogglesDispToLinkAndAnEmptySelectionShowsTheBox)
{
    BoxRecorder boxes;
    FakeNativeApi api;
    FakeKwxDevice device;
    addDemoBoards(device);
    BoardTrace boards(device, api, boxes);
    boards.discover();
    ASSERT_TRUE(waitIdle(boards));
    int refreshed = 0;
    EmbeddedDebugOptions options(boards, boxes, nullptr, [&] { ++refreshed; });
    const MaskGrid& grid = options.grid();
    ASSERT_EQ(grid.rowCount(), 24);
    EXPECT_EQ(grid.text(0, 0), "1");
    EXPECT_EQ(grid.text(23, 0), "24");
    EXPECT_EQ(grid.text(3, 1), "*");
    EXPECT_EQ(grid.text(3, 7), " ");
    EXPECT_EQ(grid.text(3, 8), " ");

    boards.table()[3].mask = kBoardMaskDefault | BoardBit::Inter | BoardBit::Eng;
    options.toggle({3, 0});
    EXPECT_EQ(boards.table()[3].mask, BoardBit::Inter | BoardBit::Eng);
    EXPECT_EQ(refreshed, 1);
    options.toggle({3, 0});
    EXPECT_EQ(boards.table()[3].mask, kBoardMaskDefault | BoardBit::Inter | BoardBit::Eng);
    // No "Unk" row: a cell past the table is nothing.
    options.toggle({24, 1});
    EXPECT_EQ(refreshed, 2);

    options.debug({{3, 0}}, true);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Select one or more items from the list and try again");
    EXPECT_EQ(boxes.boxes()[0].caption, "No Items Selected");
    options.debug({{5, 8}, {6, 2}}, true);
    EXPECT_EQ(boards.table()[5].mask, kBoardMaskDefault | BoardBit::Eng);
    options.debug({{6, 2}}, false);
    EXPECT_EQ(boards.table()[6].mask, kBoardMaskDefault & ~BoardBit::Lamp);
    ASSERT_TRUE(waitIdle(boards));
    const auto calls = maskCalls(api);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "ql_set_trace_mask(1,0x107,0x8000,0x003F)");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ql_set_trace_mask(0,0x105,0x8800,0x003F)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ql_set_trace_mask(0,0x106,0x8000,0x003D)"), calls.end());
}

} // namespace
