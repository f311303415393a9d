// The provider's device-specific requests and its device configuration end to end: the configured
// system with the voice software running, tapisrv hosting the test provider first and the
// provider's test variant second (line base 2), a TAPI client of this process owning the lines of
// the KWX board's stations. The test process is the debug-output reader of its system root, as
// the trace monitor is of a real one.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/debugout/Reader.h"
#include "platform/registry/Key.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Process.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"
#include "tsp/provider/config/DevConfig.h"

using namespace platform::tapi;

namespace tests::e2e {
namespace {

// Drives the provider through a real TAPI client and checks the outcome from outside TAPI: the PBX
// simulator's output, the registry and the debug output. TAPI messages reach callback() only while
// tapiDispatchCallbacks runs, which until() does in a loop; callback() appends them to g_seen, and
// seen() filters copies of that list. Requests answer twice: a positive id at once, then a
// LINE_REPLY carrying that id, which reply() waits for. Messages stay in g_seen until forget(), so
// a test that looks for the first match must clear older ones beforehand.
constexpr const char* kSystem = "voice boards=6\nboard slot=0 serial=QL000100 kind=kwx\n"
                                "board slot=1 serial=QL000200 kind=kwmr\n"
                                "[pbx]\n"
                                "far 5551234 answer trunk Outside Caller\n";
constexpr DWORD kBase = 2; // after the test provider's two lines
constexpr DWORD kVoice = LINEMEDIAMODE_INTERACTIVEVOICE;
constexpr DWORD kTimeslotCommand = 0x00080002;
constexpr DWORD kDebugExCommand = 0x00080101;
constexpr DWORD kMwiCommand = 0x00080001;
constexpr DWORD kMwiSet = 1;
constexpr DWORD kMwiClear = 0;
constexpr DWORD kGetTransmitSlot = 5;
constexpr size_t kTraceMonitorBlock = 2060;
constexpr size_t kSystemSwitch = 388;
// The six 4-byte fields in front of a VARSTRING's data: total, needed and used size, then format,
// data size and data offset.
constexpr size_t kVarStringHeader = 24;
constexpr DWORD kButtonFunctionCallAppearance = 30;
constexpr const char* kProviderKey = "Software\\Tessaro Labs, Inc.\\Telephony\\Provider2";

// One message as delivered, without the callback instance. What the fields mean depends on the
// message: for LINE_CALLSTATE, device is the call handle and p1 the state; for LINE_REPLY, p1 is
// the request id and p2 its result.
struct Seen {
    DWORD device, message;
    DWORD_PTR p1, p2, p3;
};
std::mutex g_lock;
std::vector<Seen> g_seen;

void callback(DWORD device, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    std::lock_guard guard(g_lock);
    g_seen.push_back({device, message, p1, p2, p3});
}

// Returns copies in order of arrival and removes nothing, so the same message can be found again
// later. The predicate runs with g_lock held: it must not call seen() or forget(), as the mutex is
// not recursive. Without a predicate every message of that kind matches.
std::vector<Seen> seen(DWORD message, std::function<bool(const Seen&)> match = nullptr)
{
    std::lock_guard guard(g_lock);
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.message == message && (!match || match(s)))
            out.push_back(s);
    return out;
}

void forget()
{
    std::lock_guard guard(g_lock);
    g_seen.clear();
}

// Dispatches the client's messages until `done` holds (real time, generous bounds).
bool until(HLINEAPP app, const std::function<bool()>& done, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        (void)tapiDispatchCallbacks(app);
        // Tested right after the dispatch, so that messages just delivered count at once.
        if (done())
            return true;
        // Wakes early when a message is waiting. The 20 ms limit matters for conditions that no
        // TAPI message announces, such as a lamp in the simulator: they are still tested again
        // regularly.
        pollfd fd{tapiCallbackFd(app), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
    return false;
}

// The result LINE_REPLY gave the request, once it came.
std::optional<LONG> reply(HLINEAPP app, LONG request)
{
    // Stays empty when no reply came in time, so a comparison with optional(0) fails on a timeout
    // as well as on an error code. Callers check first that the request id is positive; an
    // immediate error has no reply to wait for.
    std::optional<LONG> result;
    (void)until(app, [&] {
        const auto replies = seen(LINE_REPLY, [&](const Seen& s) { return s.p1 == static_cast<DWORD_PTR>(request); });
        if (!replies.empty())
            result = static_cast<LONG>(replies.front().p2);
        return result.has_value();
    });
    return result;
}

// Writes little-endian, whatever the host's order: 0x00080002 becomes 02 00 08 00. The block must
// already reach offset + 4, as nothing is grown or checked here.
void put32(std::vector<uint8_t>& block, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Follows a size field and the offset field 4 bytes after it to the text within the same record.
// The sum is taken in 64 bits so that a large offset cannot wrap past the range check. The text
// ends at the first NUL, so a terminator counted in the size is not returned.
std::string textOf(const std::vector<uint8_t>& record, size_t sizeField)
{
    const uint32_t size = fieldAt(record, sizeField);
    const uint32_t offset = fieldAt(record, sizeField + 4);
    if (size == 0 || uint64_t{offset} + size > record.size())
        return {};
    return std::string(reinterpret_cast<const char*>(record.data() + offset),
                       strnlen(reinterpret_cast<const char*>(record.data() + offset), size));
}

std::vector<uint8_t> callInfo(HCALL call)
{
    std::vector<uint8_t> info(4096, 0);
    // The total size has to be in the record before the call: it tells TAPI how much room there is
    // for the variable part, which holds the numbers and names.
    setFieldAt(info, 0, static_cast<uint32_t>(info.size()));
    if (lineGetCallInfo(call, reinterpret_cast<LPLINECALLINFO>(info.data())) != 0)
        return {};
    return info;
}

// The expected default record, byte for byte. If the file cannot be read the result is empty, and
// the comparison with the non-empty stored record fails.
std::vector<uint8_t> golden()
{
    std::ifstream file(std::string(QLPC_SOURCE_DIR) + "/tsp/provider/config/tests/golden/default-1-kind1.bin",
                       std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The record with every call appearance carrying `number` (as the configuration UI edits it).
std::vector<uint8_t> withAppearances(const std::vector<uint8_t>& stored, std::u16string_view number)
{
    tsp::provider::CDevConfig config(0, tsp::provider::devconfig::kDspKindVoiceBoards,
                                     tsp::provider::devconfig::kVersion1);
    // An empty result stands for a record the library would not take.
    if (!config.ReadStored(stored) || !config.Verify() || !config.Open())
        return {};
    for (size_t i = 0; i < config.ButtonElementCount(); ++i) {
        tsp::provider::ButtonElement* button = config.GetButtonElement(i);
        if (button->keyFunction() != kButtonFunctionCallAppearance)
            continue;
        auto& entry = button->entry;
        // Clears up to the end of the entry, so that a number shorter than the old text leaves
        // none of its tail behind.
        std::fill(entry.begin() + tsp::provider::devconfig::kButtonText, entry.end(), uint8_t{0});
        for (size_t c = 0; c < number.size(); ++c) {
            // UTF-16LE with the high byte forced to zero, so the number must be plain ASCII and
            // fit in the entry: "4003" becomes 34 00 30 00 30 00 33 00.
            entry[tsp::provider::devconfig::kButtonText + 2 * c] = static_cast<uint8_t>(number[c]);
            entry[tsp::provider::devconfig::kButtonText + 2 * c + 1] = 0;
        }
    }
    // The bytes are taken only after the close has succeeded.
    if (!config.Close(1))
        return {};
    return config.StoredBytes();
}

class ProviderDevSpecificE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The message list is global and outlives a fixture; a call of the previous test would
        // otherwise be found first.
        forget();
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(system.installImages());
        const auto configured = system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto voice = system.installVoice();
        ASSERT_EQ(voice.code, 0) << voice.output;
        // The order decides the line numbers: the test provider's two lines become devices 0 and
        // 1, and the provider under test starts at kBase.
        server.addProviderToList(1, "TESTTSP.TSP");
        server.addProviderToList(2, "QLTSP32Generic.TSP");
        ASSERT_TRUE(server.start());
        DWORD count = 0;
        ASSERT_EQ(lineInitialize(&app, nullptr, callback, "Device-specific test", &count), 0);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at a failed assertion, and app is then still 0.
        // The client leaves before its server is stopped.
        if (app)
            (void)lineShutdown(app);
        EXPECT_TRUE(server.stop());
    }

    // Opens station `index` as device kBase + index, so 3 is device 5. Owner privilege is what
    // gets incoming calls offered to this client. A failure is only recorded here, since ASSERT
    // cannot be used in a function that returns a value; callers therefore test the handle against
    // 0.
    HLINE openLine(DWORD index)
    {
        DWORD version = 0;
        LINEEXTENSIONID extension{};
        EXPECT_EQ(lineNegotiateAPIVersion(app, kBase + index, 0x10000, 0x20000, &version, &extension), 0);
        HLINE line = 0;
        EXPECT_EQ(lineOpen(app, kBase + index, &line, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice, nullptr),
                  0);
        return line;
    }

    // Returns what the tool printed and ignores its exit code; harness.qlpcsim is used where the
    // code matters.
    std::string simulator(const std::vector<std::string>& arguments) const
    {
        return support::run(support::program("qlpcsim"), arguments, harness.clientOptions()).output;
    }

    // A ring on the station of `index` from outside: the offering call's called number; the
    // caller then gives up and the call is gone.
    std::string calledNumberOfARing(DWORD index)
    {
        // With the list cleared, the first OFFERING found below belongs to this ring. Messages a
        // caller still needs must be looked at before calling this.
        forget();
        EXPECT_EQ(harness.qlpcsim({"ring", "0", std::to_string(index), "--from", "5551234"}), 0);
        auto offering = [](const Seen& s) { return s.p1 == LINECALLSTATE_OFFERING; };
        // This text can equal no number, so the caller's comparison fails and shows why.
        if (!until(app, [&] { return !seen(LINE_CALLSTATE, offering).empty(); }))
            return "(no call)";
        const HCALL call = seen(LINE_CALLSTATE, offering).front().device;
        const std::string called = textOf(callInfo(call), offsetof(LINECALLINFO, dwCalledIDSize));
        EXPECT_EQ(harness.qlpcsim({"far", "0", std::to_string(index), "hangup"}), 0);
        // Waiting for IDLE leaves the line without a call before the caller closes it or rings
        // again.
        EXPECT_TRUE(until(app, [&] {
            return !seen(LINE_CALLSTATE, [&](const Seen& s) {
                        return s.device == call && s.p1 == LINECALLSTATE_IDLE;
                    }).empty();
        }));
        (void)lineDeallocateCall(call);
        return called;
    }

    // Reads the registry directly, as a check independent of lineGetDevConfig. A missing key or
    // value gives an empty record.
    std::vector<uint8_t> storedRecord(DWORD index) const
    {
        auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine,
                                                 std::string(kProviderKey) + "\\LineDevice" + std::to_string(index));
        return key.ok() ? key->readBinary("DeviceConfiguration").valueOr({}) : std::vector<uint8_t>{};
    }

    // Declared first because the system and the server are built from its roots; it is also
    // destroyed last.
    DaemonHarness harness{kSystem};
    support::KwxSystem system{harness.roots()};
    support::TapiServer server{harness.roots()};
    HLINEAPP app = 0;
};

TEST_F(ProviderDevSpecificE2e, TimeSlotAndTraceSwitchRequests)
{
    // The trace monitor's place: this process reads the system root's debug output.
    auto reader = platform::debugout::Reader::open();
    ASSERT_TRUE(reader.ok());
    const HLINE line = openLine(3);
    ASSERT_NE(line, 0u);

    // The channel's transmit slot, as the simulated voice bus has it.
    const std::string bus = simulator({"bus", "0", "3"});
    const size_t at = bus.find("bearer 0 transmits ");
    ASSERT_NE(at, std::string::npos) << bus;
    // Skips the marker text; stoul then stops at the first character that is not a digit.
    const DWORD slot = static_cast<DWORD>(std::stoul(bus.substr(at + std::strlen("bearer 0 transmits "))));
    std::vector<uint8_t> timeslot(12, 0);
    put32(timeslot, 0, kTimeslotCommand);
    put32(timeslot, 4, kGetTransmitSlot);
    const LONG asked = lineDevSpecific(line, 0, 0, timeslot.data(), static_cast<DWORD>(timeslot.size()));
    ASSERT_GT(asked, 0);
    EXPECT_EQ(reply(app, asked), std::optional<LONG>(0));
    // The reply carries only success or failure. The slot itself arrives in a separate
    // LINE_DEVSPECIFIC message, as its first parameter.
    ASSERT_TRUE(until(app, [] { return !seen(LINE_DEVSPECIFIC).empty(); }));
    EXPECT_EQ(seen(LINE_DEVSPECIFIC).front().p1, slot);

    // The trace monitor's block: channel 3 gets six switches, the system switch at 388.
    std::vector<uint8_t> debug(kTraceMonitorBlock, 0);
    put32(debug, 0, kDebugExCommand);
    // One 4-byte word per channel follows the command, so channel 3 is at 4 + 12 = 16; 0x3F sets
    // the low six bits.
    put32(debug, 4 + 4 * 3, 0x3F);
    put32(debug, kSystemSwitch, 1);
    const LONG on = lineDevSpecific(line, 0, 0, debug.data(), static_cast<DWORD>(debug.size()));
    ASSERT_GT(on, 0);
    EXPECT_EQ(reply(app, on), std::optional<LONG>(0));

    // The next ring of line 3 is traced: the line's general lines and its lamps.
    bool general = false, lamp = false;
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "3", "--from", "5551234"}), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Not until(), because each pass also has to read the debug output. The two flags keep their
    // value, so the traces may come in either order and in different messages.
    while ((!general || !lamp) && std::chrono::steady_clock::now() < deadline) {
        (void)tapiDispatchCallbacks(app);
        platform::debugout::Message message;
        if (!reader->read(message, 50).ok())
            continue;
        general = general || message.text.find("V03T05 Quillan 2000 TSP: ENG") != std::string::npos;
        lamp = lamp || (message.text.find("V03T05") != std::string::npos &&
                        message.text.find("LAMP") != std::string::npos);
    }
    EXPECT_TRUE(general);
    EXPECT_TRUE(lamp);

    // An all-zero block stops them.
    std::fill(debug.begin() + 4, debug.end(), uint8_t{0});
    const LONG off = lineDevSpecific(line, 0, 0, debug.data(), static_cast<DWORD>(debug.size()));
    ASSERT_GT(off, 0);
    EXPECT_EQ(reply(app, off), std::optional<LONG>(0));
    platform::debugout::Message message;
    // Drains what was written before the switches went off; those traces would otherwise be
    // counted below.
    while (reader->read(message, 200).ok()) {
    }
    // Ending the call makes the line active again, so the silence that follows shows the switches
    // at work and not merely an idle line.
    ASSERT_EQ(harness.qlpcsim({"far", "0", "3", "hangup"}), 0);
    ASSERT_TRUE(until(app, [] {
        return !seen(LINE_CALLSTATE, [](const Seen& s) { return s.p1 == LINECALLSTATE_IDLE; }).empty();
    }));
    size_t traced = 0;
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Runs its full second on purpose: absence can only be shown by waiting.
    while (std::chrono::steady_clock::now() < quiet) {
        if (reader->read(message, 50).ok() && message.text.find("Quillan 2000 TSP: ENG") != std::string::npos)
            ++traced;
    }
    EXPECT_EQ(traced, 0u);
    EXPECT_EQ(lineClose(line), 0);
}

TEST_F(ProviderDevSpecificE2e, TheConfigurationRecordOverTheRegistryAndOverTapi)
{
    HLINE line = openLine(3);
    ASSERT_NE(line, 0u);
    // The provider's own default, written at the first open.
    const std::vector<uint8_t> stored = storedRecord(3);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored, golden());
    EXPECT_EQ(calledNumberOfARing(3), "100");

    // lineGetDevConfig: a header alone hears the size it needs, then the stored record.
    std::vector<uint8_t> small(kVarStringHeader, 0);
    setFieldAt(small, 0, static_cast<uint32_t>(small.size()));
    // A buffer too small for the record is no error: the call succeeds and field 4 gives the size
    // to come back with.
    ASSERT_EQ(lineGetDevConfig(kBase + 3, reinterpret_cast<LPVARSTRING>(small.data()), "tapi/line"), 0);
    EXPECT_EQ(fieldAt(small, 4), kVarStringHeader + stored.size());
    EXPECT_EQ(fieldAt(small, 8), kVarStringHeader);
    std::vector<uint8_t> full(kVarStringHeader + stored.size(), 0);
    setFieldAt(full, 0, static_cast<uint32_t>(full.size()));
    ASSERT_EQ(lineGetDevConfig(kBase + 3, reinterpret_cast<LPVARSTRING>(full.data()), "tapi/line"), 0);
    EXPECT_EQ(fieldAt(full, 12), STRINGFORMAT_BINARY);
    ASSERT_EQ(fieldAt(full, 16), stored.size());
    const uint32_t offset = fieldAt(full, 20);
    // Checked before the copy below builds iterators from an offset the provider supplied.
    ASSERT_LE(uint64_t{offset} + stored.size(), full.size());
    EXPECT_EQ(std::vector<uint8_t>(full.begin() + offset, full.begin() + offset + stored.size()), stored);

    // A record the configuration library writes, as the configuration UI does: taken at the
    // next open.
    const std::vector<uint8_t> edited = withAppearances(stored, u"4003");
    ASSERT_FALSE(edited.empty());
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                   std::string(kProviderKey) + "\\LineDevice3");
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setBinary("DeviceConfiguration", edited).ok());
    }
    // A running line keeps the record it was opened with, so the change needs a close and an open
    // to show.
    ASSERT_EQ(lineClose(line), 0);
    line = openLine(3);
    ASSERT_NE(line, 0u);
    EXPECT_EQ(calledNumberOfARing(3), "4003");

    // lineSetDevConfig refuses what the next open could not take, and writes nothing then.
    std::vector<uint8_t> shortBlock(edited.begin(), edited.begin() + 100);
    EXPECT_EQ(lineSetDevConfig(kBase + 3, shortBlock.data(), static_cast<DWORD>(shortBlock.size()), "tapi/line"),
              LINEERR_INVALPARAM);
    std::vector<uint8_t> otherKind = edited;
    // The length stays right and only the version field differs, so the refusal must come from
    // that field.
    put32(otherKind, tsp::provider::devconfig::kVersion, tsp::provider::devconfig::kVersionCompany1);
    EXPECT_EQ(lineSetDevConfig(kBase + 3, otherKind.data(), static_cast<DWORD>(otherKind.size()), "tapi/line"),
              LINEERR_INVALPARAM);
    // Still the record written through the registry, so neither refused call changed it.
    EXPECT_EQ(storedRecord(3), edited);
    // A good one is stored as given and taken at the next open.
    std::vector<uint8_t> mine = withAppearances(stored, u"4100");
    ASSERT_EQ(lineSetDevConfig(kBase + 3, mine.data(), static_cast<DWORD>(mine.size()), "tapi/line"), 0);
    EXPECT_EQ(storedRecord(3), mine);
    ASSERT_EQ(lineClose(line), 0);
    line = openLine(3);
    ASSERT_NE(line, 0u);
    EXPECT_EQ(calledNumberOfARing(3), "4100");
    EXPECT_EQ(lineClose(line), 0);
}

TEST_F(ProviderDevSpecificE2e, AnAnsweredCallGeneratesDigitsAndTheSwitchesChangeWhileTheAnswerRuns)
{
    const HLINE line = openLine(3);
    ASSERT_NE(line, 0u);
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "3", "--from", "5551234"}), 0);
    auto offering = [](const Seen& s) { return s.p1 == LINECALLSTATE_OFFERING; };
    ASSERT_TRUE(until(app, [&] { return !seen(LINE_CALLSTATE, offering).empty(); }));
    const HCALL call = seen(LINE_CALLSTATE, offering).front().device;

    // The trace monitor's block goes in while the answer (an exclusive request) runs.
    const LONG answer = lineAnswer(call, nullptr, 0);
    ASSERT_GT(answer, 0);
    std::vector<uint8_t> debug(kTraceMonitorBlock, 0);
    put32(debug, 0, kDebugExCommand);
    put32(debug, 4 + 4 * 3, 0x3F);
    const LONG switches = lineDevSpecific(line, 0, 0, debug.data(), static_cast<DWORD>(debug.size()));
    ASSERT_GT(switches, 0);
    EXPECT_EQ(reply(app, switches), std::optional<LONG>(0));
    // The order of the two waits does not matter: an answer reply that came first is still in
    // g_seen.
    EXPECT_EQ(reply(app, answer), std::optional<LONG>(0));
    auto connected = [&](const Seen& s) { return s.device == call && s.p1 == LINECALLSTATE_CONNECTED; };
    ASSERT_TRUE(until(app, [&] { return !seen(LINE_CALLSTATE, connected).empty(); }));

    // Digits on the connected call: LINE_GENERATE once hsk's DSP has dialled them.
    ASSERT_EQ(lineGenerateDigits(call, LINEDIGITMODE_DTMF, "123", 0), 0);
    auto generated = [&](const Seen& s) { return s.device == call; };
    ASSERT_TRUE(until(app, [&] { return !seen(LINE_GENERATE, generated).empty(); }));
    // DONE tells digits played to the end from a generation that was cancelled.
    EXPECT_EQ(seen(LINE_GENERATE, generated).front().p1, LINEGENERATETERM_DONE);

    const LONG drop = lineDrop(call, nullptr, 0);
    ASSERT_GT(drop, 0);
    EXPECT_EQ(reply(app, drop), std::optional<LONG>(0));
    (void)lineDeallocateCall(call);
    EXPECT_EQ(lineClose(line), 0);
}

TEST_F(ProviderDevSpecificE2e, MessageWaitingForAnotherStation)
{
    const HLINE line = openLine(0);
    ASSERT_NE(line, 0u);
    auto lampOn = [&] { return simulator({"set", "0", "2"}).find("lamp 0x800d on") != std::string::npos; };
    // The lamp must start dark, or the set step would pass without any effect.
    ASSERT_FALSE(lampOn()) << simulator({"set", "0", "2"});
    // The 8-bit block of 120 bytes: set, then clear, the lamp of station 4002.
    for (const DWORD state : {kMwiSet, kMwiClear}) {
        // Both passes run the same lines; this names the failing one.
        SCOPED_TRACE(state);
        std::vector<uint8_t> mwi(120, 0);
        put32(mwi, 0, kMwiCommand);
        put32(mwi, 4, state);
        // Five bytes: the four digits and their NUL, in 8-bit characters.
        std::memcpy(mwi.data() + 24, "4002", 5);
        const LONG request = lineDevSpecific(line, 0, 0, mwi.data(), static_cast<DWORD>(mwi.size()));
        ASSERT_GT(request, 0);
        EXPECT_EQ(reply(app, request), std::optional<LONG>(0));
        // Polled, because the reply does not by itself show that the lamp has changed.
        EXPECT_TRUE(until(app, [&] { return lampOn() == (state == kMwiSet); })) << simulator({"set", "0", "2"});
    }
    EXPECT_EQ(lineClose(line), 0);
}

} // namespace
} // namespace tests::e2e
