// The line's device-specific requests (message waiting for another station, time slots, trace
// switches), its device configuration over TAPI, and the synchronous call entries (digits, tones,
// gathering, monitoring, call status), over the fake hsk on the test clock.

#include <cstring>
#include <functional>

#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

using tests::support::GenericSetLine;
using namespace devspecific;

// The button a test call sits on unless the test names another; addCall turns it into an address
// ID through the line.
constexpr int kAppearance1 = 17;
// Serves as input and as expected answer: TSP_lineDevSpecific returns the request ID when it
// queues. It is positive, while the LINEERR_ codes are negative as LONG, so the two cannot be
// confused in the tables below.
constexpr DRV_REQUESTID kRequestID = 41;

// Opaque stand-alone handles, distinct per n. addCall counts up before it uses one, so a test's
// first call gets 0x6601.
HTAPICALL tapiCall(uintptr_t n)
{
    return reinterpret_cast<HTAPICALL>(uintptr_t{0x6600} + n);
}

// Writes little-endian. A value that does not fit is dropped without a failure, and the debug test
// relies on that: its write at offset 2052 lands in the 2060-byte block and vanishes for the
// 396-byte ones.
void put32(std::vector<uint8_t>& block, size_t offset, uint32_t value)
{
    if (block.size() < offset + 4)
        return;
    for (size_t i = 0; i < 4; ++i)
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The reverse of put32, but without its range check: the caller must make sure that offset + 4
// lies inside the block.
uint32_t get32(const std::vector<uint8_t>& block, size_t offset)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= uint32_t{block[offset + i]} << (8 * i);
    return v;
}

// The block is first made at least 4 bytes long so that put32 accepts the command, then cut to the
// wanted length. With length 3 the result holds the command's three low bytes, which is how the
// too-short cases are made.
std::vector<uint8_t> block(DWORD command, size_t length)
{
    std::vector<uint8_t> out(std::max<size_t>(length, 4), 0);
    put32(out, 0, command);
    out.resize(length);
    return out;
}

// The generic set with its three sub-machines replaced by the test's scripts (none: the set's own).
class ScriptLine : public GenericSetLine {
public:
    using GenericSetLine::GenericSetLine;
    // The scripts capture a case's locals by reference, so each case installs its own before it
    // queues a request; one left from an earlier case must not run again.
    std::function<void(CAsyncRequest*)> mwi, seize, release;
    void processMWI(CAsyncRequest* r) override { mwi ? mwi(r) : GenericSetLine::processMWI(r); }
    void processSeizeAddress(CAsyncRequest* r) override { seize ? seize(r) : GenericSetLine::processSeizeAddress(r); }
    void processReleaseAppearance(CAsyncRequest* r) override
    {
        release ? release(r) : GenericSetLine::processReleaseAppearance(r);
    }
};

// Strips both kinds of message-waiting button from a record, which leaves the line with no way to
// switch message waiting. An ASSERT that fails in here ends only this helper, not the test that
// called it.
void removeMwiButtons(CDevConfig& config)
{
    ASSERT_EQ(config.Open(), 1);
    // Runs from the last element down, so that removing one does not shift those still to be
    // looked at. The decrement inside the condition makes the unsigned index stop after 0 instead
    // of wrapping, and an empty list is skipped.
    for (size_t i = config.ButtonElementCount(); i-- > 0;) {
        const uint32_t f = config.GetButtonElement(i)->keyFunction();
        if (f == line::kButtonFunctionMsgWaitOn || f == line::kButtonFunctionMsgWaitOff)
            config.RemoveButton(i);
    }
    ASSERT_EQ(config.Close(1), 1);
}

class DevSpecificTest : public LineTest {
protected:
    void SetUp() override
    {
        LineTest::SetUp();
        // Must be in place before startProvider creates the lines; sline's static_cast is valid
        // only because this factory builds a ScriptLine.
        lineFactory = [](CHardwareInstance* channel, std::u16string name) -> std::unique_ptr<GenericSetLine> {
            return std::make_unique<ScriptLine>(channel, std::move(name), std::make_unique<VPhone>());
        };
    }

    ScriptLine& sline() const { return static_cast<ScriptLine&>(line()); }

    // Line 0 configured as an open does it, with TAPI's callback but without its channel, so the
    // requests run only when the test pumps them.
    void startLine(bool mwiConfigured = true)
    {
        // The changed record has to be stored before the provider starts, because
        // SetupConfigurableParameters takes the buttons from storage.
        if (!mwiConfigured) {
            auto config = defaultRecord(1);
            removeMwiButtons(*config);
            storeRecord(0, config->StoredBytes());
        }
        startProvider();
        ASSERT_EQ(line().SetupConfigurableParameters(), 1);
        line().SendConfiguration();
        HDRVLINE handle = nullptr;
        // The qualified name runs the framework's open and bypasses the override that would open
        // the channel as well.
        ASSERT_EQ(line().CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        // Set by hand since no channel reports it here. Without it a message-waiting request is
        // refused with LINEERR_INVALLINESTATE.
        line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, true);
    }

    // Line 0 opened with its channel (the entries that hand work to the channel thread).
    void openLine()
    {
        startProvider();
        ASSERT_EQ(open(), 0);
        line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, true);
    }

    // Puts an outbound call on the line and hands the line the raw pointer. UNKNOWN means that no
    // state is set at all. Selecting is the default because digit and tone generation are refused
    // for a call that is not the selected one.
    CCall* addCall(DWORD state, bool select = true, int button = kAppearance1)
    {
        auto* call = new CCall(&line(), tapiCall(++m_calls), line().GetButtonAddressID(button), button);
        line().AddCall(call);
        call->SetOrigin(LINECALLORIGIN_OUTBOUND);
        if (state != LINECALLSTATE_UNKNOWN)
            call->SetState(state, 0);
        if (select)
            line().SetSelectedCall(call);
        return call;
    }

    void removeCalls()
    {
        // Deselected first, so the line does not keep a selected call that the loop below removes.
        line().SetSelectedCall(nullptr);
        std::lock_guard lock(line().Mutex());
        // Asks for the first call afresh each time, because the one just removed can no longer
        // serve as a position in the list.
        while (CTSPCall* c = line().GetNextCall(nullptr))
            line().RemoveCall(c);
    }

    // The bytes are taken by value and are gone when this returns. A request queued here runs
    // later, so it can work only from the copy the entry made, as it must with an application's
    // buffer.
    LONG devSpecific(std::vector<uint8_t> bytes, CTSPCall* call = nullptr, DWORD address = 0)
    {
        return line().TSP_lineDevSpecific(kRequestID, address, call, bytes.data(), static_cast<DWORD>(bytes.size()));
    }

    // Pumps until the request of kRequestID completes (at most `passes` passes); its result.
    std::optional<LONG> runToCompletion(int passes = 10)
    {
        // Completions are matched by ID alone, and the cases of a test share one ID. A test that
        // loops must call tapi.clear() first, or it would be given the previous case's result.
        // Running out of passes gives nullopt, which compares unequal to every expected result.
        for (int i = 0; i < passes; ++i) {
            line().RunAsyncRequests();
            for (const auto& c : tapi.completions())
                if (c.id == kRequestID)
                    return c.result;
        }
        return std::nullopt;
    }

    // The first queued device-specific record, or null when there is none. It belongs to its
    // request, so use it before DeleteAllRequests.
    CDevSpecificParams* queuedRecord() const
    {
        for (size_t i = 0; i < line().GetRequestCount(); ++i)
            if (auto* r = line().GetRequestAt(i); r && r->GetType() == REQUEST_DEVSPECIFIC)
                return r->GetParamsAs<CDevSpecificParams>();
        return nullptr;
    }

    // Counts the calls made so far, which gives each one its own handle.
    uintptr_t m_calls = 0;
};

// --- lineDevSpecific: the entry ------------------------------------------------------------

TEST_F(DevSpecificTest, EntryAnswersByCommandLengthCallMwiAndExclusiveRequest)
{
    // The last three members have defaults, so only the rows that depart from them spell them out.
    struct Case {
        const char* name;
        DWORD command;
        size_t length;
        bool withCall;
        bool mwiConfigured;
        bool exclusiveRunning;
        LONG expected; // kRequestID: queued
        bool inService = true;
        DWORD address = 0;
        bool noBlock = false;
    };
    const LONG q = kRequestID;
    // Several rows fix the order of the checks as well as their answers. Three bytes while an
    // exclusive request runs gives INVALPARAM, so the length comes before the exclusive check; 100
    // bytes on a line without message waiting gives OPERATIONFAILED, so the configuration comes
    // before the size. Message waiting takes exactly 120 bytes or at least 216: 121 and 215 fail,
    // 400 passes.
    const Case cases[] = {
        {"no block", kMessageWaiting, 216, false, true, false, LINEERR_INVALPARAM, true, 0, true},
        {"3 bytes", kDebugConfigEx, 3, false, true, false, LINEERR_INVALPARAM},
        {"3 bytes while exclusive: length first", kMessageWaiting, 3, false, true, true, LINEERR_INVALPARAM},
        {"MWI while exclusive", kMessageWaiting, 216, false, true, true, LINEERR_INUSE},
        {"time slot while exclusive", kTimeslot, 12, false, true, true, LINEERR_INUSE},
        {"debug while exclusive", kDebugConfig, 396, false, true, true, LINEERR_INUSE},
        {"extended debug while exclusive", kDebugConfigEx, 396, false, true, true, q},
        {"unknown address", kTimeslot, 12, false, true, false, LINEERR_INVALADDRESSID, true, 7},
        {"MWI out of service", kMessageWaiting, 216, false, true, false, LINEERR_INVALLINESTATE, false},
        {"MWI with a call", kMessageWaiting, 120, true, true, false, LINEERR_INVALPARAM},
        {"MWI not configured", kMessageWaiting, 120, false, false, false, LINEERR_OPERATIONFAILED},
        {"MWI not configured before the length", kMessageWaiting, 100, false, false, false, LINEERR_OPERATIONFAILED},
        {"MWI 100 bytes", kMessageWaiting, 100, false, true, false, LINEERR_INVALPARAM},
        {"MWI 215 bytes", kMessageWaiting, 215, false, true, false, LINEERR_INVALPARAM},
        {"MWI 121 bytes", kMessageWaiting, 121, false, true, false, LINEERR_INVALPARAM},
        {"MWI 8-bit", kMessageWaiting, 120, false, true, false, q},
        {"MWI wide", kMessageWaiting, 216, false, true, false, q},
        {"MWI wide, longer", kMessageWaiting, 400, false, true, false, q},
        {"time slot", kTimeslot, 12, false, true, false, q},
        {"time slot 11 bytes", kTimeslot, 11, false, true, false, LINEERR_INVALPARAM},
        {"time slot with a call", kTimeslot, 12, true, true, false, LINEERR_INVALPARAM},
        {"debug", kDebugConfig, 396, false, true, false, q},
        {"debug 395 bytes", kDebugConfig, 395, false, true, false, LINEERR_INVALPARAM},
        {"debug with a call", kDebugConfig, 396, true, true, false, LINEERR_INVALPARAM},
        {"extended debug 395 bytes", kDebugConfigEx, 395, false, true, false, LINEERR_INVALPARAM},
        {"extended debug of the trace monitor", kDebugConfigEx, 2060, false, true, false, q},
        {"extended debug with a call", kDebugConfigEx, 396, true, true, false, q},
        {"unknown command", 0x00080003, 400, false, true, false, LINEERR_OPERATIONUNAVAIL},
        {"unknown command with a call", 0x00080000, 400, true, true, false, LINEERR_OPERATIONUNAVAIL},
    };
    bool configured = true;
    startLine(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The provider is rebuilt only when a row needs the other configuration. Going back to the
        // configured form means storing the default record again, since the stripped one would
        // otherwise still be in storage.
        if (c.mwiConfigured != configured) {
            provider.reset();
            if (c.mwiConfigured)
                storeRecord(0, defaultRecord(1)->StoredBytes());
            startLine(c.mwiConfigured);
            configured = c.mwiConfigured;
        }
        // Confirms that the set-up took effect; without this a row could get the expected error
        // for the wrong reason.
        ASSERT_EQ(line().GetMessageWaitingKind() != line::kMwiNone, c.mwiConfigured);
        CCall* call = c.withCall ? addCall(LINECALLSTATE_CONNECTED) : nullptr;
        if (c.exclusiveRunning) {
            // This test does not pump the queue, so the park request stays unfinished and holds
            // the line exclusive for the whole case.
            auto request = std::make_unique<CAsyncRequest>(REQUEST_PARK, 77, true);
            ASSERT_TRUE(line().QueueRequest(request));
        }
        line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, c.inService);
        // Counted after the set-up, so the case's own call and the park request are not mistaken
        // for something the entry added.
        const size_t callsBefore = line().GetNumCalls();
        const size_t requestsBefore = line().GetRequestCount();

        std::vector<uint8_t> bytes = block(c.command, c.length);
        // The null block comes with a valid size of 216, which leaves the pointer as the only
        // reason to refuse.
        const LONG result = c.noBlock ? line().TSP_lineDevSpecific(kRequestID, c.address, call, nullptr, 216)
                                      : devSpecific(bytes, call, c.address);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(line().GetRequestCount(), requestsBefore + (result == q ? 1 : 0));
        if (result == q) {
            // The new request is the last one, as the park request may stand before it.
            CAsyncRequest* request = line().GetRequestAt(line().GetRequestCount() - 1);
            EXPECT_EQ(request->GetType(), REQUEST_DEVSPECIFIC);
            // Only the trace monitor's switches run beside an exclusive request.
            EXPECT_EQ(request->IsExclusive(), c.command != kDebugConfigEx);
            EXPECT_EQ(request->GetParamsAs<CDevSpecificParams>()->length, c.length);
        }
        // A message-waiting request brings its own call; a refused one leaves none behind.
        const bool mwiQueued = result == q && c.command == kMessageWaiting;
        EXPECT_EQ(line().GetNumCalls(), callsBefore + (mwiQueued ? 1 : 0));

        // Requests go before calls, because a queued request can refer to its call. The service
        // flag is put back for the next row.
        line().DeleteAllRequests();
        removeCalls();
        line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, true);
    }
}

TEST_F(DevSpecificTest, MessageWaitingBlocksAreCopiedTerminatedAndTheirCallSelected)
{
    startLine();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::u16string extension;
        const char* log;
    };
    std::vector<Case> cases;
    {
        // A wide extension that fills its field without a terminator keeps 95 characters.
        auto wide = block(kMessageWaiting, 216);
        // Character i is the digit i % 10, stored low byte first, and the whole field is filled.
        // The copy therefore has to supply the terminator itself, which costs the last character.
        put32(wide, kMwiStateOffset, kMwiSet);
        for (size_t i = 0; i < kMwiWideChars; ++i) {
            wide[kMwiExtensionOffset + 2 * i] = static_cast<uint8_t>('0' + i % 10);
            wide[kMwiExtensionOffset + 2 * i + 1] = 0;
        }
        std::u16string expected;
        for (size_t i = 0; i < kMwiWideChars - 1; ++i)
            expected.push_back(static_cast<char16_t>(u'0' + i % 10));
        cases.push_back({"wide, unterminated", wide, expected, nullptr});
    }
    {
        auto narrow = block(kMessageWaiting, 120);
        put32(narrow, kMwiStateOffset, kMwiSet);
        // Five bytes: the four digits and the terminating zero.
        std::memcpy(narrow.data() + kMwiExtensionOffset, "4002", 5);
        cases.push_back({"8-bit", narrow, u"4002", "Converted to: [4002]"});
    }
    {
        // An 8-bit text running past byte 55 ends there: 31 characters.
        auto narrow = block(kMessageWaiting, 120);
        for (size_t i = kMwiExtensionOffset; i < 120; ++i)
            narrow[i] = 'x';
        cases.push_back({"8-bit, unterminated", narrow, std::u16string(31, u'x'), nullptr});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        ASSERT_EQ(devSpecific(c.bytes), kRequestID);
        // Read while the request is still queued; nothing has pumped the line yet.
        CDevSpecificParams* record = queuedRecord();
        ASSERT_NE(record, nullptr);
        // A 120-byte block is kept at the full wide size too, so later code finds one layout
        // whichever form the application sent.
        EXPECT_EQ(record->block.size(), kMwiWideSize);
        EXPECT_EQ(record->GetMwiExtension(), c.extension);
        EXPECT_EQ(record->GetMwiState(), get32(c.bytes, kMwiStateOffset));
        if (c.log) {
            EXPECT_TRUE(logged(c.log)) << capture.joined();
        }
        // The message-waiting call: no TAPI handle, no button, outbound, selected, request pending.
        auto* call = static_cast<CCall*>(line().GetSelectedCall());
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->GetTapiCall(), nullptr);
        EXPECT_EQ(call->GetButtonID(), -1);
        EXPECT_EQ(call->GetOrigin(), LINECALLORIGIN_OUTBOUND);
        EXPECT_TRUE(call->GetFlags() & CALLFLAG_REQUESTPENDING);
        // Index 0 is this case's request, because each case empties the queue at its end.
        EXPECT_EQ(line().GetRequestAt(0)->GetCall(), call);
        // The set's message-waiting machine reads the same record.
        EXPECT_EQ(line().GetRequestAt(0)->GetParamsAs<CMessageWaitingParams>(), record);
        line().DeleteAllRequests();
        removeCalls();
    }
}

// --- processDevSpecific -------------------------------------------------------------------

TEST_F(DevSpecificTest, MessageWaitingRunsTheSetsMachineThenIdlesAndRemovesItsCall)
{
    startLine();
    struct Case {
        const char* name;
        std::vector<DWORD> innerEnds; // the step the set's machine leaves on each pass
        bool disconnect;              // the call is DISCONNECTED when it ends
        LONG expected;
    };
    // The third row is the one to note: the set's machine finishes normally, yet a call that is
    // DISCONNECTED by then turns the request into a failure.
    const Case cases[] = {
        {"done at once", {STEP_COMPLETE}, false, 0},
        {"waits twice, then done", {10, 10, STEP_COMPLETE}, false, 0},
        {"done, but the call was disconnected", {STEP_COMPLETE}, true, LINEERR_OPERATIONFAILED},
        {"failed", {10, STEP_FAIL}, false, LINEERR_OPERATIONFAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tapi.clear();
        std::vector<DWORD> seen;
        size_t pass = 0;
        sline().mwi = [&](CAsyncRequest* r) {
            seen.push_back(r->GetState());
            // Once the list is used up its last step repeats, so an extra pass cannot read beyond
            // the end.
            const DWORD next = c.innerEnds[std::min(pass++, c.innerEnds.size() - 1)];
            if (next == STEP_FAIL)
                r->SetResult(LINEERR_OPERATIONFAILED);
            // Done before the step is set, so whatever looks at the finished request already finds
            // the call disconnected.
            if (next == STEP_COMPLETE && c.disconnect)
                r->GetCall()->SetState(LINECALLSTATE_DISCONNECTED, 0);
            r->SetState(next);
        };
        auto bytes = block(kMessageWaiting, 120);
        std::memcpy(bytes.data() + kMwiExtensionOffset, "4002", 5);
        ASSERT_EQ(devSpecific(bytes), kRequestID);
        EXPECT_EQ(runToCompletion(), std::optional<LONG>(c.expected));
        // The machine starts at its step 0 and sees its own step again on each later pass.
        std::vector<DWORD> expectedSeen{STEP_START};
        for (size_t i = 0; i + 1 < c.innerEnds.size(); ++i)
            expectedSeen.push_back(c.innerEnds[i]);
        EXPECT_EQ(seen, expectedSeen);
        EXPECT_EQ(line().GetNumCalls(), 0u);
        EXPECT_EQ(line().GetSelectedCall(), nullptr);
        // One more pass before counting, since a completed request may still be in the queue when
        // its completion is seen.
        line().RunAsyncRequests();
        EXPECT_EQ(line().GetRequestCount(), 0u);
    }
}

TEST_F(DevSpecificTest, TimeSlotOperationsReachHskAndOnlyAnAnsweredSlotIsReported)
{
    startLine();
    struct Case {
        DWORD operation;
        uint32_t slot;
        bool fails;
        LONG expected;
        bool reported;
    };
    // Setting and clearing a slot succeed without a report. Reading one reports the slot, but not
    // when hsk fails, as the two TSDI_GET_XMIT rows show.
    const Case cases[] = {
        {TSDI_SET_XMIT, 7, false, 0, false},   {TSDI_SET_RCV, 9, false, 0, false},
        {TSDI_UNSET_XMIT, 7, false, 0, false}, {TSDI_UNSET_RCV, 9, false, 0, false},
        {TSDI_GET_XMIT, 0, false, 0, true},    {TSDI_GET_XMIT, 0, true, LINEERR_OPERATIONFAILED, false},
        {TSDI_SET_XMIT, 7, true, LINEERR_OPERATIONFAILED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "operation " << c.operation << (c.fails ? " failing" : ""));
        tapi.clear();
        fake().clearCalls();
        // Set on every case in both directions; a failure left over from one row would otherwise
        // spoil the next.
        fake().setResult("TSDI_ConfigTimeslot", c.fails ? TSDI_FAILURE : TSDI_SUCCESS);
        auto bytes = block(kTimeslot, 12);
        put32(bytes, kTimeslotOperationOffset, c.operation);
        put32(bytes, kTimeslotSlotOffset, c.slot);
        ASSERT_EQ(devSpecific(bytes), kRequestID);
        EXPECT_EQ(runToCompletion(), std::optional<LONG>(c.expected));
        const auto calls = fake().calls("TSDI_ConfigTimeslot");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].channel, 0u);
        // Operation and slot arrive unchanged and in this order, and the slot is passed even for a
        // read, where it is 0.
        EXPECT_EQ(calls[0].args, (std::vector<uint32_t>{c.operation, c.slot}));
        const auto reports = tapi.events(LINE_DEVSPECIFIC);
        ASSERT_EQ(reports.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            // The block carried slot 0, so 40 can only have come from hsk's answer and not from an
            // echo of the request.
            EXPECT_EQ(reports[0].p1, 40u); // the fake's transmit slot of channel 0
            EXPECT_EQ(reports[0].p2, 0u);
            EXPECT_EQ(reports[0].p3, 0u);
        }
    }
}

TEST_F(DevSpecificTest, DebugBlocksSetTheProvidersSwitchesAndHsks)
{
    startLine();
    const uint32_t all = 0xFFFFFFFF;
    struct Case {
        const char* name;
        DWORD command;
        size_t length;
        uint32_t channel2, channel95, system;
        bool hskFails;
        LONG expected;
        uint32_t want2, want95, wantSystem; // the words in effect afterwards
        uint32_t output;
    };
    // The plain form widens a nonzero switch to all bits, so 5 becomes 0xFFFFFFFF, while the
    // extended form keeps 5 as it is. The two also differ when every word is 0: the extended form
    // stops the output and the plain form leaves it on. In the last row hsk refuses, yet the
    // provider's own switches have already changed.
    const Case cases[] = {
        {"every bit of a nonzero switch", kDebugConfig, 396, 5, 0, 1, false, 0, all, 0, all, 1},
        {"switches as given", kDebugConfigEx, 396, 5, 0x80, 0x3F, false, 0, 5, 0x80, 0x3F, 1},
        {"the trace monitor's long block", kDebugConfigEx, 2060, 0x3F, 0, 0, false, 0, 0x3F, 0, 0, 1},
        {"all zero stops the output", kDebugConfigEx, 396, 0, 0, 0, false, 0, 0, 0, 0, 0},
        {"all zero, plain form: output stays on", kDebugConfig, 396, 0, 0, 0, false, 0, 0, 0, 0, 1},
        {"hsk refuses", kDebugConfigEx, 396, 1, 0, 0, true, LINEERR_OPERATIONFAILED, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tapi.clear();
        fake().clearCalls();
        fake().setResult("TSDI_SetDebugStateEx", c.hskFails ? TSDI_FAILURE : TSDI_SUCCESS);
        auto bytes = block(c.command, c.length);
        // Channel n has its word at kDebugChannelsOffset + 4 * n. Channels 2 and 95 are written,
        // 95 being the last, so a slip at the end of the array would show.
        put32(bytes, kDebugChannelsOffset + 4 * 2, c.channel2);
        put32(bytes, kDebugChannelsOffset + 4 * 95, c.channel95);
        put32(bytes, kDebugSystemOffset, c.system);
        // Past the 396 bytes read: a word the trace monitor puts at 2052 is not the system switch.
        put32(bytes, 2052, 0x12345678);
        ASSERT_EQ(devSpecific(bytes), kRequestID);
        EXPECT_EQ(runToCompletion(), std::optional<LONG>(c.expected));
        auto& switches = DebugChannels();
        // The all-ones mask lets every bit through, so the result is the channel's whole word.
        EXPECT_EQ(switches.OutputOnChannel(2, all), c.want2);
        // Channel 3 was not written; a value here would mean that the words had been read one
        // place off.
        EXPECT_EQ(switches.OutputOnChannel(3, all), 0u);
        EXPECT_EQ(switches.OutputOnChannel(95, all), c.want95);
        EXPECT_EQ(switches.OutputOnChannel(common::CDebugChannels::kSystemChannel, all), c.wantSystem);
        EXPECT_EQ(switches.Output(), c.output);
        // hsk gets the same words: the system word first, then the channels.
        const auto calls = fake().calls("TSDI_SetDebugStateEx");
        ASSERT_EQ(calls.size(), 1u);
        // One system word and 96 channel words. Channel n is therefore argument 1 + n, which is
        // how the indexes below are written.
        ASSERT_EQ(calls[0].args.size(), 97u);
        EXPECT_EQ(calls[0].args[0], c.wantSystem);
        EXPECT_EQ(calls[0].args[1 + 2], c.want2);
        EXPECT_EQ(calls[0].args[1 + 3], 0u);
        EXPECT_EQ(calls[0].args[1 + 95], c.want95);
    }
}

TEST_F(DevSpecificTest, ExtendedDebugRunsWhileAnExclusiveRequestWorks)
{
    startLine();
    // A request of the set that stays unfinished (an answer waiting for its lamp, say).
    auto busy = std::make_unique<CAsyncRequest>(REQUEST_PARK, 77, true);
    ASSERT_TRUE(line().QueueRequest(busy));
    auto bytes = block(kDebugConfigEx, 396);
    // Only channel 3 gets a word, and the extended form passes it on unwidened, hence 0x3F below.
    put32(bytes, kDebugChannelsOffset + 4 * 3, 0x3F);
    ASSERT_EQ(devSpecific(bytes), kRequestID);
    EXPECT_EQ(runToCompletion(), std::optional<LONG>(0));
    EXPECT_EQ(DebugChannels().OutputOnChannel(3, 0xFFFFFFFF), 0x3Fu);
    // The park request is still unfinished, so the debug request ran beside it and did not merely
    // wait for it to end.
    EXPECT_TRUE(line().IsExclusiveAsyncRunning());
}

TEST_F(DevSpecificTest, DeviceSpecificFeaturesAreRefusedAndTheirStepRunsTheSetsMachines)
{
    startLine();
    // The entry itself refuses the feature, so the cases below queue their request by hand to
    // reach the step behind it.
    EXPECT_EQ(line().TSP_lineDevSpecificFeature(kRequestID, kFeatureSeizeAddress, nullptr, 0),
              LINEERR_OPERATIONUNAVAIL);
    struct Case {
        DWORD feature;
        std::vector<DWORD> innerEnds;
        LONG expected;
        const char* ran; // which machine
    };
    // The last row carries a feature code that belongs to neither machine: it must fail without
    // running one, which the empty name checks.
    const Case cases[] = {
        {kFeatureSeizeAddress, {10, STEP_COMPLETE}, 0, "seize"},
        {kFeatureSeizeAddress, {STEP_FAIL}, LINEERR_OPERATIONFAILED, "seize"},
        {kFeatureReleaseAppearance, {STEP_COMPLETE}, 0, "release"},
        {kFeatureReleaseAppearance, {10, 10, STEP_FAIL}, LINEERR_OPERATIONFAILED, "release"},
        {0x80000202, {STEP_COMPLETE}, LINEERR_OPERATIONFAILED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.feature);
        tapi.clear();
        std::string ran;
        size_t pass = 0;
        // Makes one script per machine, so that the name left in ran tells which was called. The
        // name is captured by value because the parameter is gone once script returns; the rest
        // outlives the request and is captured by reference.
        auto script = [&](const char* name) {
            return [&, name](CAsyncRequest* r) {
                ran = name;
                // No result is set here, unlike in the message-waiting script: STEP_FAIL alone has
                // to end as LINEERR_OPERATIONFAILED.
                r->SetState(c.innerEnds[std::min(pass++, c.innerEnds.size() - 1)]);
            };
        };
        sline().seize = script("seize");
        sline().release = script("release");
        auto request = std::make_unique<CAsyncRequest>(REQUEST_DEVSPECIFICFEATURE, kRequestID, true);
        auto record = std::make_unique<CDevSpecificParams>();
        // Four bytes hold the feature code and nothing else.
        record->block = block(c.feature, 4);
        request->SetParams(std::move(record));
        ASSERT_TRUE(line().QueueRequest(request));
        EXPECT_EQ(runToCompletion(), std::optional<LONG>(c.expected));
        EXPECT_EQ(ran, c.ran);
    }
}

// --- Device configuration over TAPI -------------------------------------------------------

TEST_F(DevSpecificTest, GetDevConfigReportsTheNeededSizeThenTheStoredRecord)
{
    startLine();
    const std::vector<uint8_t> stored = storedRecord(0);
    ASSERT_GE(stored.size(), devconfig::kHeaderSize);

    // Room for the header only. The entry still answers 0 and writes no data; the caller learns
    // from dwNeededSize how much to allocate for a second call.
    alignas(8) uint8_t small[sizeof(VARSTRING)] = {};
    reinterpret_cast<VARSTRING*>(small)->dwTotalSize = sizeof(VARSTRING);
    EXPECT_EQ(line().TSP_lineGetDevConfig(reinterpret_cast<VARSTRING*>(small), u"tapi/line"), 0);
    const auto* head = reinterpret_cast<VARSTRING*>(small);
    EXPECT_EQ(head->dwNeededSize, sizeof(VARSTRING) + stored.size());
    EXPECT_EQ(head->dwUsedSize, sizeof(VARSTRING));
    EXPECT_EQ(head->dwStringSize, 0u);

    // A vector of 64-bit words keeps the VARSTRING aligned. The sum rounds up and adds a spare
    // word: a 24-byte header and 196 stored bytes give 227 / 8 + 1 = 29 words, 232 bytes for the
    // 220 needed. The spare room shows that dwUsedSize is the data's size and not the buffer's.
    std::vector<uint64_t> big((sizeof(VARSTRING) + stored.size() + 7) / 8 + 1, 0);
    auto* out = reinterpret_cast<VARSTRING*>(big.data());
    out->dwTotalSize = static_cast<DWORD>(big.size() * 8);
    EXPECT_EQ(line().TSP_lineGetDevConfig(out, u"tapi/line"), 0);
    EXPECT_EQ(out->dwNeededSize, sizeof(VARSTRING) + stored.size());
    EXPECT_EQ(out->dwUsedSize, out->dwNeededSize);
    EXPECT_EQ(out->dwStringFormat, STRINGFORMAT_BINARY);
    EXPECT_EQ(out->dwStringOffset, sizeof(VARSTRING));
    ASSERT_EQ(out->dwStringSize, stored.size());
    const auto* data = reinterpret_cast<const uint8_t*>(out) + out->dwStringOffset;
    EXPECT_EQ(std::vector<uint8_t>(data, data + stored.size()), stored);

    // The phone class and a missing class are both refused, even though the buffer is large
    // enough.
    EXPECT_EQ(line().TSP_lineGetDevConfig(out, u"tapi/phone"), LINEERR_INVALDEVICECLASS);
    EXPECT_EQ(line().TSP_lineGetDevConfig(out, nullptr), LINEERR_INVALDEVICECLASS);
}

TEST_F(DevSpecificTest, SetDevConfigWritesOnlyARecordTheNextOpenTakes)
{
    startLine();
    const std::vector<uint8_t> before = storedRecord(0);
    auto good = defaultRecord(1);
    // The station text differs from the stored record's, so the end of the test can tell which of
    // the two is in effect.
    good->SetText(devconfig::kStation, devconfig::kStationChars, devconfig::kStationWriteChars, u"4100");
    const std::vector<uint8_t> record = good->StoredBytes();

    auto withVersion = [&](uint32_t version) {
        auto copy = record;
        put32(copy, devconfig::kVersion, version);
        return copy;
    };
    // Puts the button entries' offset at the block's own size, so the first entry would start just
    // past the end.
    auto brokenLayout = [&] {
        auto copy = record;
        put32(copy, devconfig::kButtonOffset, static_cast<uint32_t>(copy.size()));
        return copy;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t size;
        const char16_t* deviceClass;
        bool noBlock;
        LONG expected;
    };
    // The row with neither class nor block expects INVALDEVICECLASS, which fixes the class check
    // before the pointer check. The two short rows pass a size smaller than the real record, while
    // their bytes stay complete.
    const Case cases[] = {
        {"no class", record, record.size(), nullptr, false, LINEERR_INVALDEVICECLASS},
        {"no block", record, record.size(), u"tapi/line", true, LINEERR_INVALPOINTER},
        {"no class and no block", record, record.size(), nullptr, true, LINEERR_INVALDEVICECLASS},
        {"another class", record, record.size(), u"tapi/phone", false, LINEERR_INVALDEVICECLASS},
        {"100 bytes", record, 100, u"tapi/line", false, LINEERR_INVALPARAM},
        {"195 bytes", record, 195, u"tapi/line", false, LINEERR_INVALPARAM},
        {"version of the other DSP kind", withVersion(devconfig::kVersionCompany1), record.size(), u"tapi/line", false,
         LINEERR_INVALPARAM},
        {"unknown version", withVersion(7), record.size(), u"tapi/line", false, LINEERR_INVALPARAM},
        {"entries outside the block", brokenLayout(), record.size(), u"tapi/line", false, LINEERR_INVALPARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry takes a writable pointer and the cases are const, so each row works on a copy.
        auto bytes = c.bytes;
        EXPECT_EQ(line().TSP_lineSetDevConfig(c.noBlock ? nullptr : bytes.data(), static_cast<DWORD>(c.size),
                                              c.deviceClass),
                  c.expected);
        // Checked after every refusal: a rejected record must leave the stored one untouched, byte
        // for byte.
        EXPECT_EQ(storedRecord(0), before);
    }

    // A good record is stored as given and is what the next open reads.
    setCompanyVersion(devconfig::kVersion1);
    auto bytes = record;
    EXPECT_EQ(line().TSP_lineSetDevConfig(bytes.data(), static_cast<DWORD>(bytes.size()), u"tapi/line"), 0);
    EXPECT_EQ(storedRecord(0), record);
    EXPECT_EQ(providerKey().readDword(devconfig::kVersionValueName).valueOr(0), devconfig::kVersion1);
    // Storing alone does not change the running line. It keeps station 100 until
    // SetupConfigurableParameters reads the record again, and has 4100 after that.
    EXPECT_EQ(line().GetStationText(), u"100");
    ASSERT_EQ(line().SetupConfigurableParameters(), 1);
    EXPECT_EQ(line().GetStationText(), u"4100");
}

// --- The synchronous entries -------------------------------------------------------------

TEST_F(DevSpecificTest, GenerateDigitsClampsTheToneLengthAndReportsTheDspDial)
{
    openLine();
    struct Case {
        DWORD duration;
        uint32_t tenMs; // the digit duration and dial speed hsk gets, in 10 ms
    };
    // 0 takes the default of 100 ms, 5 is raised to 30 ms, 250 lies within the limits and 20000 is
    // cut to 10000 ms. The second number is the same length in units of 10 ms.
    const Case cases[] = {{0, 10}, {5, 3}, {250, 25}, {20000, 1000}};
    CCall* call = addCall(LINECALLSTATE_CONNECTED);
    DWORD id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        fake().clearCalls();
        tapi.clear();
        // A new ID for each case, so the completion's p2 proves which generation ended.
        ASSERT_EQ(line().TSP_lineGenerateDigits(call, ++id, LINEDIGITMODE_DTMF, u"1x2#", c.duration), 0);
        // The dial goes out on the channel's thread, so it has to be waited for before the
        // recorded calls are read.
        ASSERT_TRUE(fake().waitForCalls("TSDI_DSPDial", 1));
        const auto dial = fake().calls("TSDI_DSPDial");
        EXPECT_EQ(dial[0].text, "12#");
        std::vector<uint32_t> timings;
        // Other parameters can pass through TSDI_SetParm, so only the two timings are collected.
        // Both must carry the same value, which makes their order irrelevant.
        for (const auto& p : fake().calls("TSDI_SetParm"))
            if (p.args[0] == channel::kParmDigitDuration || p.args[0] == channel::kParmDialSpeed)
                timings.push_back(p.args[1]);
        EXPECT_EQ(timings, (std::vector<uint32_t>{c.tenMs, c.tenMs}));
        // hsk's DTMF-dial completion ends the generation.
        ASSERT_EQ(fake().deliverAnswers(0), 1u);
        ASSERT_TRUE(eventually([&] { return !tapi.events(LINE_GENERATE).empty(); }));
        const auto generated = tapi.events(LINE_GENERATE);
        EXPECT_EQ(generated[0].p1, LINEGENERATETERM_DONE);
        EXPECT_EQ(generated[0].p2, id);
        // The event alone is not enough: the line must also regard the dial as complete before the
        // next case asks for another.
        ASSERT_TRUE(eventually([&] { return line().IsDialComplete(); }));
    }

    struct Refusal {
        const char* name;
        DWORD mode;
        const char16_t* digits;
        bool selected;
        LONG expected;
    };
    const Refusal refusals[] = {
        {"pulse", LINEDIGITMODE_PULSE, u"12", true, LINEERR_INVALDIGITMODE},
        {"nothing dialable", LINEDIGITMODE_DTMF, u"xyz", true, LINEERR_INVALPOINTER},
        {"not the selected call", LINEDIGITMODE_DTMF, u"12", false, LINEERR_INVALCALLSTATE},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // Only the last row takes the selection away, to show that digits are refused for a call
        // that is not selected.
        line().SetSelectedCall(r.selected ? call : nullptr);
        EXPECT_EQ(line().TSP_lineGenerateDigits(call, ++id, r.mode, r.digits, 0), r.expected);
    }
    line().SetSelectedCall(call);

    // A call at dial tone is proceeding once digits go out; a cancel stops the DSP dial.
    call->SetState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_NORMAL);
    fake().clearCalls();
    ASSERT_EQ(line().TSP_lineGenerateDigits(call, ++id, LINEDIGITMODE_DTMF, u"5", 0), 0);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_PROCEEDING);
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPDial", 1));
    ASSERT_EQ(line().TSP_lineGenerateDigits(call, ++id, LINEDIGITMODE_DTMF, nullptr, 0), 0);
    // Two, because the digit 5 was the first dial and the stop is sent through the same hsk call.
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPDial", 2));
    EXPECT_EQ(fake().calls("TSDI_DSPDial")[1].args, std::vector<uint32_t>{0u}); // the stop
    removeCalls();
}

TEST_F(DevSpecificTest, GenerateToneTakesBeepsOnly)
{
    openLine();
    CCall* call = addCall(LINECALLSTATE_CONNECTED);
    // The tone mode is judged before the call: these two fail although the call is selected and
    // connected.
    EXPECT_EQ(line().TSP_lineGenerateTone(call, 1, LINETONEMODE_CUSTOM, 100, 0, nullptr), LINEERR_INVALTONEMODE);
    EXPECT_EQ(line().TSP_lineGenerateTone(call, 1, 4, 100, 0, nullptr), LINEERR_INVALTONEMODE);
    line().SetSelectedCall(nullptr);
    // The same beep that succeeds below, so the missing selection is what gets it refused.
    EXPECT_EQ(line().TSP_lineGenerateTone(call, 1, LINETONEMODE_BEEP, 100, 0, nullptr), LINEERR_INVALCALLSTATE);
    line().SetSelectedCall(call);

    struct Case {
        DWORD mode, duration;
        uint32_t beep;
    };
    // The last row is the cancel: mode 0 sends 0 to hsk even though a duration of 500 came with
    // it.
    const Case cases[] = {{LINETONEMODE_BEEP, 0, 0xFFFFFFFF}, {LINETONEMODE_BEEP, 500, 500}, {0, 500, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.duration);
        fake().clearCalls();
        tapi.clear();
        ASSERT_EQ(line().TSP_lineGenerateTone(call, 7, c.mode, c.duration, 0, nullptr), 0);
        ASSERT_TRUE(fake().waitForCalls("TSDI_DSPGenerateBeep", 1));
        EXPECT_EQ(fake().calls("TSDI_DSPGenerateBeep")[0].args, std::vector<uint32_t>{c.beep});
        // The beep's completion ends the generation (and the channel's beep) before the next.
        ASSERT_EQ(fake().deliverAnswers(0), 1u);
        ASSERT_TRUE(eventually([&] { return !tapi.events(LINE_GENERATE).empty(); }));
        EXPECT_FALSE(channel().BeepInProgress());
    }
    removeCalls();
}

TEST_F(DevSpecificTest, GatherDigitsTakesDtmfAndKeepsItsTimeoutsUnused)
{
    openLine();
    CCall* call = addCall(LINECALLSTATE_CONNECTED);
    // Handed to the gathering, which outlives the entry call, so it is declared for the whole
    // test. Its 8 characters are more than the 4 asked for.
    char16_t buffer[8] = {};
    EXPECT_EQ(line().TSP_lineGatherDigits(call, 1, LINEDIGITMODE_DTMFEND, buffer, 4, u"#", 0, 0),
              LINEERR_INVALDIGITMODE);
    EXPECT_EQ(line().TSP_lineGatherDigits(call, 1, LINEDIGITMODE_PULSE, buffer, 4, nullptr, 0, 0),
              LINEERR_INVALDIGITMODE);
    // Neither character is a DTMF digit, so the list filters to nothing and is refused instead of
    // being taken as no termination digit.
    EXPECT_EQ(line().TSP_lineGatherDigits(call, 1, LINEDIGITMODE_DTMF, buffer, 4, u"xy", 0, 0), LINEERR_INVALDIGITS);
    // None of the three refusals may leave a gathering behind.
    EXPECT_FALSE(call->IsGathering());

    ASSERT_EQ(line().TSP_lineGatherDigits(call, 9, LINEDIGITMODE_DTMF, buffer, 4, u"x#", 1000, 500), 0);
    EXPECT_TRUE(call->IsGathering());
    // The first-digit and inter-digit time-outs never end a gathering.
    clock->advanceMs(60000);
    // A minute on the test clock is far beyond both time-outs, and the pump gives the line its
    // chance to act on them.
    line().RunAsyncRequests();
    EXPECT_TRUE(call->IsGathering());
    EXPECT_TRUE(tapi.events(LINE_GATHERDIGITS).empty());
    // The filtered termination digit ends it.
    call->OnDigit(u'4', LINEDIGITMODE_DTMF);
    // Only the second digit of the four asked for, so the gathering ends because of the terminator
    // and not because it is full.
    call->OnDigit(u'#', LINEDIGITMODE_DTMF);
    const auto gathered = tapi.events(LINE_GATHERDIGITS);
    ASSERT_EQ(gathered.size(), 1u);
    EXPECT_EQ(gathered[0].p1, LINEGATHERTERM_TERMDIGIT);
    EXPECT_EQ(gathered[0].p2, 9u);
    removeCalls();
}

TEST_F(DevSpecificTest, MonitoringIsRefusedOnIdleCallsAndTonesAreSilenceOnly)
{
    openLine();
    // The fields are the application's tag, the duration and three frequencies, so three zeros at
    // the end make a silence entry. The tags differ so that a kept entry can be recognised.
    LINEMONITORTONE silence{0x51, 3000, 0, 0, 0};
    LINEMONITORTONE tone440{0x52, 3000, 440, 0, 0};
    LINEMONITORTONE two[2] = {silence, silence};
    struct Case {
        const char* name;
        DWORD state;
        // A callable per row lets one table cover the digit, media and tone entries.
        std::function<LONG(CLineDevice&, CCall*)> entry;
        LONG expected;
    };
    // The DISCONNECTED rows show where the entries differ: digit monitoring is refused there,
    // media monitoring is accepted. IDLE is refused by all three.
    const Case cases[] = {
        {"digits on IDLE", LINECALLSTATE_IDLE, [](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorDigits(c, 2); },
         LINEERR_INVALCALLSTATE},
        {"digits on DISCONNECTED", LINECALLSTATE_DISCONNECTED,
         [](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorDigits(c, 2); }, LINEERR_INVALCALLSTATE},
        {"digits, pulse", LINECALLSTATE_CONNECTED,
         [](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorDigits(c, LINEDIGITMODE_PULSE); },
         LINEERR_INVALDIGITMODE},
        {"digits, DTMF", LINECALLSTATE_CONNECTED,
         [](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorDigits(c, LINEDIGITMODE_DTMF); }, 0},
        {"digits off", LINECALLSTATE_CONNECTED,
         [](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorDigits(c, 0); }, 0},
        {"media on IDLE", LINECALLSTATE_IDLE, [](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorMedia(c, 4); },
         LINEERR_INVALCALLSTATE},
        {"media on DISCONNECTED", LINECALLSTATE_DISCONNECTED,
         [](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorMedia(c, 4); }, 0},
        {"media the line lacks", LINECALLSTATE_CONNECTED,
         [](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorMedia(c, 0x100); }, LINEERR_INVALMEDIAMODE},
        {"tones on IDLE", LINECALLSTATE_IDLE,
         [&](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorTones(c, 3, &silence, 1); }, LINEERR_INVALCALLSTATE},
        {"440 Hz", LINECALLSTATE_CONNECTED,
         [&](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorTones(c, 3, &tone440, 1); },
         LINEERR_OPERATIONUNAVAIL},
        {"two entries", LINECALLSTATE_CONNECTED,
         [&](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorTones(c, 3, two, 2); }, LINEERR_OPERATIONUNAVAIL},
        {"silence", LINECALLSTATE_CONNECTED,
         [&](CLineDevice& l, CCall* c) { return l.TSP_lineMonitorTones(c, 3, &silence, 1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new call for every row, so monitoring accepted in one does not carry over to the next.
        CCall* call = addCall(c.state);
        EXPECT_EQ(c.entry(line(), call), c.expected);
        removeCalls();
    }

    // A new silence list replaces the kept one; no list drops it.
    CCall* call = addCall(LINECALLSTATE_CONNECTED);
    LINEMONITORTONE longer{0x53, 5000, 0, 0, 0};
    ASSERT_EQ(line().TSP_lineMonitorTones(call, 3, &silence, 1), 0);
    ASSERT_EQ(line().TSP_lineMonitorTones(call, 4, &longer, 1), 0);
    LINEMONITORTONE kept{};
    // Still one entry after two accepted lists, and its tag is the second list's: the new list
    // took the old one's place.
    ASSERT_EQ(call->GetNumMonitorTones(), 1u);
    ASSERT_TRUE(call->GetMonitorTone(0, kept));
    EXPECT_EQ(kept.dwAppSpecific, 0x53u);
    // Emptied so that the message looked for below can only come from the call that drops the
    // list.
    capture.clear();
    ASSERT_EQ(line().TSP_lineMonitorTones(call, 5, nullptr, 0), 0);
    EXPECT_TRUE(logged("Start in silence state.")) << capture.joined();
    EXPECT_EQ(call->GetNumMonitorTones(), 0u);
    removeCalls();
}

TEST_F(DevSpecificTest, CallStatusFeaturesFollowTheStateAndTheChecks)
{
    startLine();
    struct Case {
        const char* name;
        DWORD state;
        bool selected;
        bool exclusiveRunning;
        bool inService;
        DWORD features;
    };
    // The connected row is the one to compare with. DISCONNECTED differs from it only by
    // SETCALLPARAMS, 0x0077C0 against 0x2077C0. Out of service loses DIAL and DROP, which leaves
    // 0x207700. A running exclusive request also takes away digit and tone generation, which
    // leaves 0x207100.
    const Case cases[] = {
        {"offering", LINECALLSTATE_OFFERING, false, false, true, 0x207185},
        {"connected", LINECALLSTATE_CONNECTED, true, false, true, 0x2077C0},
        {"connected while exclusive", LINECALLSTATE_CONNECTED, true, true, true, 0x207100},
        {"connected out of service", LINECALLSTATE_CONNECTED, true, false, false, 0x207700},
        {"ringback", LINECALLSTATE_RINGBACK, true, false, true, 0x2073C0},
        {"disconnected", LINECALLSTATE_DISCONNECTED, true, false, true, 0x0077C0},
        {"idle", LINECALLSTATE_IDLE, false, false, true, 0x007100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCall* call = addCall(c.state, c.selected);
        if (c.exclusiveRunning) {
            auto request = std::make_unique<CAsyncRequest>(REQUEST_PARK, 77, true);
            ASSERT_TRUE(line().QueueRequest(request));
        }
        // Set after the call and the park request are in place, so the flag affects only the
        // status query.
        line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, c.inService);
        alignas(8) uint8_t buffer[sizeof(LINECALLSTATUS) + 64] = {};
        auto* status = reinterpret_cast<LINECALLSTATUS*>(buffer);
        // The caller states the buffer's size, as a TAPI application must; the 64 spare bytes
        // leave room beyond the fixed part.
        status->dwTotalSize = sizeof buffer;
        ASSERT_EQ(line().TSP_lineGetCallStatus(call, status), 0);
        EXPECT_EQ(status->dwCallState, c.state);
        EXPECT_EQ(status->dwCallFeatures, c.features) << std::hex << status->dwCallFeatures;
        // Set terminal is offered by every call and never passes the mask.
        EXPECT_EQ(status->dwCallFeatures & LINECALLFEATURE_SETTERMINAL, 0u);
        // Requests first, then calls, with the service flag restored in between, so each row
        // starts from the same line.
        line().DeleteAllRequests();
        line().SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, true);
        removeCalls();
    }
}

} // namespace
} // namespace tsp::provider::testing
