// Brovic's logic over scripted line functions: the list and its device table, the record
// reads, the call buttons and texts, the messages and the boxes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "samples/brovic/LineClient.h"
#include "samples/brovic/Records.h"
#include "samples/brovic/tests/ScriptedTapi.h"
#include "samples/brovic/tests/WaveTestOwner.h"
#include "platform/wave/FakeWave.h"
#include "platform/wave/Riff.h"

#include <fcntl.h>
#include <unistd.h>

namespace brovic {
namespace {

using testing::ScriptedCall;
using testing::ScriptedTapi;

// Records each message box instead of displaying it and answers Ok at once, so a test runs without
// a user and can compare what was shown, in order.
class Boxes final : public platform::ui::MessageService {
public:
    int show(platform::ui::Owner, const std::string& text, const std::string& caption, platform::ui::Icon icon,
             platform::ui::Buttons buttons) override
    {
        // The caption is stored first although the parameters bring the text first. Both are
        // strings, so a swap would still compile and only the comparisons with warning() would
        // fail.
        shown.push_back({caption, text, icon, buttons});
        return platform::ui::Answer::Ok;
    }
    std::vector<platform::ui::MessageBox> shown;
};

// Builds the expected box. The caption defaults to empty because the boxes for refused line and
// call requests have none; only the TAPI errors pass one.
platform::ui::MessageBox warning(const std::string& text, const std::string& caption = "")
{
    return {caption, text, platform::ui::Icon::Warning, platform::ui::Buttons::Ok};
}

struct Fixture {
    // The client is constructed from the two members before it. Members are initialised in
    // declaration order and destroyed in reverse, so tapi and boxes must stay above client.
    ScriptedTapi tapi;
    Boxes boxes;
    LineClient client{tapi, boxes};

    // Scripts devices 0 to lines - 1, each with a name, and a wave identifier that gives device 5.
    // Nothing is started here, so a test can still change names, results or records before it
    // calls start(). With 0 lines, start() fails.
    explicit Fixture(int lines = 3)
    {
        tapi.devices = lines;
        for (int d = 0; d < lines; ++d)
            tapi.names[d] = "Quillan 2000 (" + std::to_string(d) + ")";
        tapi.waveId = ScriptedTapi::binaryWaveId(5);
    }
    // Opens line 0 and gives it an outbound call in `state` with `features`.
    HCALL openWithCall(DWORD state, DWORD features)
    {
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns HCALL.
        EXPECT_TRUE(client.start());
        client.openOrClose();
        // No call is current yet, so this makes a new call, and currentCall() then gives the
        // handle under which the script keeps its record.
        client.dial("4001");
        const HCALL call = client.currentCall();
        // The record is changed before the message goes out. The client takes the features from
        // the call's record when the message arrives, so sending first would leave the view with
        // the old ones.
        tapi.calls[call].state = state;
        tapi.calls[call].features = features;
        tapi.send(call, LINE_CALLSTATE, state);
        return call;
    }
};

TEST(BrovicLineClientTest, StartListsTheNamedDevicesAndOpenLineOpensTheDeviceShown)
{
    Fixture f(4);
    f.tapi.names.erase(1); // device 1 has no name: positions and device numbers part
    ASSERT_TRUE(f.client.start());
    EXPECT_EQ(f.tapi.log.front(), "lineInitialize Brovic Application");
    EXPECT_EQ(f.client.view().names,
              (std::vector<std::string>{"Quillan 2000 (0)", "Quillan 2000 (2)", "Quillan 2000 (3)"}));
    EXPECT_EQ(f.client.view().selected, 0);
    EXPECT_FALSE(f.client.view().playWave);
    EXPECT_FALSE(f.client.view().mwiShown);
    EXPECT_FALSE(f.client.view().dial);

    // Position 1 of the list is "Quillan 2000 (2)", because device 1 was left out. The open below
    // must therefore ask for device 2; using the position as the device number would give 1.
    f.client.select(1);
    f.client.openOrClose();
    // The media modes add up as 2 + 4 + 8 = 14.
    EXPECT_EQ(f.tapi.count("lineOpen 2 4 14"), 1); // owner, unknown + interactive + automated voice
    EXPECT_EQ(f.tapi.count("lineGetID wave/out 1"), 1);
    EXPECT_TRUE(f.client.view().lineOpen);
    EXPECT_TRUE(f.client.view().dial);
    EXPECT_TRUE(f.client.view().playWave);
    EXPECT_EQ(f.client.waveOutDevice(), 5);

    // The same call closes the line when it is open. The wave device then goes back to -1, which
    // stands for none, and the play button goes with it.
    f.client.openOrClose();
    EXPECT_EQ(f.tapi.count("lineClose"), 1);
    EXPECT_FALSE(f.client.view().lineOpen);
    EXPECT_FALSE(f.client.view().playWave);
    EXPECT_EQ(f.client.waveOutDevice(), -1);
    EXPECT_TRUE(f.boxes.shown.empty());
}

TEST(BrovicLineClientTest, StartFailuresShowTheirBoxAndEndTheProgram)
{
    {
        Fixture f;
        // Initialization itself fails, so there is no session to end, and the later shutDown()
        // must not call lineShutdown.
        f.tapi.initializeResult = LINEERR_NODRIVER;
        EXPECT_FALSE(f.client.start());
        EXPECT_EQ(f.boxes.shown, (std::vector{warning("TAPI Initialization Failed, Closing!", "TAPI Error")}));
        f.client.shutDown();
        EXPECT_EQ(f.tapi.count("lineShutdown"), 0);
    }
    {
        // Here initialization succeeds but reports no devices. start() still returns false, yet
        // the session exists, so shutDown() owes exactly one lineShutdown.
        Fixture f(0);
        EXPECT_FALSE(f.client.start());
        EXPECT_EQ(f.boxes.shown, (std::vector{warning("No TAPI Lines Found, Closing!", "TAPI Error")}));
        f.client.shutDown();
        EXPECT_EQ(f.tapi.count("lineShutdown"), 1);
    }
}

TEST(BrovicLineClientTest, ShutDownClosesAnOpenLineThenShutsTapiDownOnce)
{
    Fixture f;
    ASSERT_TRUE(f.client.start());
    f.client.openOrClose();
    f.client.shutDown();
    // The second call must find nothing left to do. With lineShutdown last in the log and one
    // lineClose counted, the close is also shown to come before the shutdown.
    f.client.shutDown();
    EXPECT_EQ(f.tapi.log.back(), "lineShutdown");
    EXPECT_EQ(f.tapi.count("lineClose"), 1);
    EXPECT_EQ(f.tapi.count("lineShutdown"), 1);
}

TEST(BrovicLineClientTest, OpenRefusedShowsItsBoxAndStaysClosed)
{
    Fixture f;
    // Results are scripted by function name, so only the open is refused; start() still succeeds
    // and lists the devices.
    f.tapi.results["lineOpen"] = LINEERR_ALLOCATED;
    ASSERT_TRUE(f.client.start());
    f.client.openOrClose();
    EXPECT_FALSE(f.client.view().lineOpen);
    EXPECT_EQ(f.boxes.shown, (std::vector{warning("Attempt to open line device failed!")}));
}

TEST(BrovicLineClientTest, WaveOutNeedsABinaryIdentifierInsideTheRecord)
{
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> id;
        long device;
    };
    auto textual = ScriptedTapi::binaryWaveId(5);
    // Byte 12 is the low byte of the string format field, the fourth 32-bit field of the record.
    // Only the format changes; the size, the offset and the value 5 remain valid.
    textual[12] = STRINGFORMAT_ASCII;
    auto outside = ScriptedTapi::binaryWaveId(5);
    outside[20] = 42; // offset 42 + 4 beyond the 28 bytes used
    auto short3 = ScriptedTapi::binaryWaveId(5);
    // Byte 16 is the low byte of the string size. A device number takes 4 bytes, so 3 must be
    // rejected rather than read with one byte too many.
    short3[16] = 3;
    const Case cases[] = {{"binary", ScriptedTapi::binaryWaveId(9), 9},
                          {"call fails", std::nullopt, -1},
                          {"ascii", textual, -1},
                          {"offset outside", outside, -1},
                          {"3 bytes", short3, -1}};
    for (const auto& c : cases) {
        Fixture f;
        // The identifier is read when the line is opened, so it has to be scripted before
        // openOrClose(). A new Fixture for each case keeps an earlier device number from showing
        // through.
        f.tapi.waveId = c.id;
        ASSERT_TRUE(f.client.start());
        f.client.openOrClose();
        EXPECT_EQ(f.client.waveOutDevice(), c.device) << c.what;
        EXPECT_EQ(f.client.view().playWave, c.device >= 0) << c.what;
    }
}

TEST(BrovicLineClientTest, MwiButtonsShownOnlyOnQl2000LinesAndEnabledWithoutACall)
{
    Fixture f;
    f.tapi.names[0] = "QL-2000 station 4000";
    ASSERT_TRUE(f.client.start());
    f.client.openOrClose();
    EXPECT_TRUE(f.client.view().mwiShown);
    EXPECT_TRUE(f.client.view().mwiEnabled);
    // The message waiting buttons are enabled only while the open line has no call, so the same
    // line that had them enabled loses them once a call is current.
    f.client.dial("4001");
    f.tapi.send(f.client.currentCall(), LINE_CALLSTATE, LINECALLSTATE_DIALTONE);
    EXPECT_FALSE(f.client.view().mwiEnabled);
    f.client.openOrClose();
    f.client.select(1);
    f.client.openOrClose();
    EXPECT_FALSE(f.client.view().mwiShown);
}

// Lays out a device record as the fixed part, then the name with its ending zero. Size, offset and
// used size are stored just as given, so a caller can make them disagree with the bytes; only the
// needed size is always the true length.
std::vector<uint8_t> capsWithName(const std::string& name, DWORD size, DWORD offset, DWORD used)
{
    std::vector<uint8_t> bytes(sizeof(LINEDEVCAPS) + name.size() + 1, 0);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(bytes.data());
    caps->dwNeededSize = DWORD(bytes.size());
    caps->dwUsedSize = used;
    caps->dwLineNameSize = size;
    caps->dwLineNameOffset = offset;
    std::memcpy(bytes.data() + sizeof(LINEDEVCAPS), name.c_str(), name.size() + 1);
    return bytes;
}

TEST(BrovicLineClientTest, LineNamesAreReadOnlyInsideTheRecordAndCutAtACharacter)
{
    const DWORD fixed = sizeof(LINEDEVCAPS);
    const std::string longName(200, 'n');
    // The 126 letters fill bytes 0 to 125 and the accented letter bytes 126 and 127. A plain cut
    // to 127 bytes would keep its first byte alone, so the name has to end after 126.
    std::string accented = std::string(126, 'a') + "\xC3\xA9" + "z"; // é straddles byte 127
    struct Case {
        const char* what;
        std::vector<uint8_t> caps;
        std::string name;
    };
    // The size near 2^32 is the case for overflow: fixed + 0xFFFFFFFF wraps in 32 bits to fixed -
    // 1, which is below the used size and would pass a check made on the sum. The used size of
    // 0x7FFFFFFF is still limited by the byte count passed to lineNameOf, so that name is read
    // normally.
    const Case cases[] = {
        {"inside", capsWithName("Line A", 7, fixed, fixed + 7), "Line A"},
        {"no zero: up to its size", capsWithName("Line A", 4, fixed, fixed + 7), "Line"},
        {"offset past the used size", capsWithName("Line A", 7, fixed, fixed), ""},
        {"offset near 2^32", capsWithName("Line A", 7, 0xFFFFFFF0u, fixed + 7), ""},
        {"size near 2^32", capsWithName("Line A", 0xFFFFFFFFu, fixed, fixed + 7), ""},
        {"used size beyond the bytes", capsWithName("Line A", 7, fixed, 0x7FFFFFFF), "Line A"},
        {"empty", capsWithName("", 0, fixed, fixed + 1), ""},
        {"200 characters", capsWithName(longName, 201, fixed, fixed + 201), std::string(127, 'n')},
        {"cut before a whole character", capsWithName(accented, DWORD(accented.size() + 1), fixed,
                                                      DWORD(fixed + accented.size() + 1)),
         std::string(126, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lineNameOf(c.caps.data(), c.caps.size()), c.name) << c.what;
}

TEST(BrovicLineClientTest, CapsAreGrownToTheNeededSizeButNotBeyondTheClientsBound)
{
    Fixture f(3);
    f.tapi.names[0] = std::string(1400, 'x'); // more than the first 1276 bytes
    auto huge = capsWithName("Big", 4, sizeof(LINEDEVCAPS), sizeof(LINEDEVCAPS) + 4);
    // One byte above 1 << 20, that is 1048577. The name inside this record is valid, so only the
    // needed size can make the client leave device 1 out.
    reinterpret_cast<LINEDEVCAPS*>(huge.data())->dwNeededSize = (1u << 20) + 1;
    f.tapi.rawCaps[1] = huge;
    ASSERT_TRUE(f.client.start());
    EXPECT_EQ(f.client.view().names, (std::vector<std::string>{std::string(127, 'x'), "Quillan 2000 (2)"}));
    // Device 0 stays in the list with its name cut to 127 characters and device 1 is left out, so
    // position 1 leads to device 2.
    EXPECT_EQ(f.client.deviceAt(1), 2);
}

TEST(BrovicLineClientTest, CallFeaturesDecideTheButtons)
{
    struct Case {
        DWORD features;
        bool answer, drop, hold, unhold, transfer;
    };
    // One button serves both hold and unhold. The unhold feature therefore enables hold and also
    // switches the caption, while the hold feature enables it with the caption unchanged.
    const Case cases[] = {
        {0, false, false, false, false, false},
        {LINECALLFEATURE_DROP, false, true, false, false, false},
        {LINECALLFEATURE_ANSWER, true, false, false, false, false},
        {LINECALLFEATURE_HOLD, false, false, true, false, false},
        {LINECALLFEATURE_UNHOLD, false, false, true, true, false},
        {LINECALLFEATURE_BLINDTRANSFER, false, false, false, false, true},
        {LINECALLFEATURE_DROP | LINECALLFEATURE_HOLD | LINECALLFEATURE_BLINDTRANSFER, false, true, true, false, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        // The state is the same in every row, so any difference between the buttons comes from the
        // features alone. Dial stays enabled even with no features.
        f.openWithCall(LINECALLSTATE_CONNECTED, c.features);
        const auto& v = f.client.view();
        EXPECT_TRUE(v.dial);
        EXPECT_EQ(v.answer, c.answer) << std::hex << c.features;
        EXPECT_EQ(v.drop, c.drop) << std::hex << c.features;
        EXPECT_EQ(v.hold, c.hold) << std::hex << c.features;
        EXPECT_EQ(v.unholdCaption, c.unhold) << std::hex << c.features;
        EXPECT_EQ(v.transfer, c.transfer) << std::hex << c.features;
    }
}

TEST(BrovicLineClientTest, EveryCallStateHasItsText)
{
    // Each state is a single bit. The last entry, 0x3, has the Idle and Offering bits together and
    // matches neither, so it must get the fallback text.
    const std::pair<DWORD, const char*> texts[] = {
        {0x1, "Idle"},         {0x2, "Offering"},    {0x4, "Accepted"},     {0x8, "Dialtone"},
        {0x10, "Dialing"},     {0x20, "Ringback"},   {0x40, "Busy"},        {0x80, "SpecialInfo"},
        {0x100, "Connected"},  {0x200, "Proceeding"}, {0x400, "On-Hold"},   {0x800, "Conferenced"},
        {0x1000, "On-Hold Pending Conf."}, {0x2000, "On-Hold Pending Transfer"}, {0x4000, "Disconnected"},
        {0x8000, "Unknown"},   {0x3, "Unknown"}};
    for (const auto& [state, text] : texts)
        EXPECT_STREQ(callStateText(state), text) << std::hex << state;

    Fixture f;
    f.openWithCall(LINECALLSTATE_RINGBACK, 0);
    EXPECT_EQ(f.client.view().state, "Ringback");
}

TEST(BrovicLineClientTest, ACallGoingIdleIsDeallocatedOnceAndDialThenMakesANewCall)
{
    Fixture f;
    const HCALL call = f.openWithCall(LINECALLSTATE_CONNECTED, LINECALLFEATURE_DROP);
    // The number appears only after a call information message; for this outbound call it is the
    // called number, 4001.
    f.tapi.send(call, LINE_CALLINFO, LINECALLINFOSTATE_CALLEDID);
    EXPECT_EQ(f.client.view().number, "4001");
    EXPECT_EQ(f.client.view().state, "Connected");

    f.client.dial("55"); // a current call: further digits on it
    EXPECT_EQ(f.tapi.count("lineDial 55"), 1);
    EXPECT_EQ(f.tapi.count("lineMakeCall 55"), 0);

    // Asking for the drop does not end the call on the client's side. The handle is released and
    // the view reset only when the idle state arrives, which the script sends below.
    f.client.drop();
    f.tapi.calls[call].state = LINECALLSTATE_IDLE;
    f.tapi.calls[call].features = 0;
    f.tapi.send(call, LINE_CALLSTATE, LINECALLSTATE_IDLE);
    EXPECT_EQ(f.tapi.count("lineDeallocateCall " + std::to_string(call)), 1);
    EXPECT_EQ(f.client.currentCall(), 0u);
    EXPECT_EQ(f.client.view().state, "Idle");
    EXPECT_EQ(f.client.view().number, "Unknown");
    EXPECT_FALSE(f.client.view().drop);

    // With no current call left, the same method makes a new call instead of sending more digits
    // as it did with "55".
    f.client.dial("4002");
    EXPECT_EQ(f.tapi.count("lineMakeCall 4002"), 1);
    EXPECT_NE(f.client.currentCall(), 0u);
}

TEST(BrovicLineClientTest, AnInboundCallBecomesCurrentAndShowsTheCaller)
{
    Fixture f;
    ASSERT_TRUE(f.client.start());
    f.client.openOrClose();
    // This handle did not come from the client's own dial(). The client learns of it from the
    // offering message and adopts it because no call is current.
    f.tapi.calls[0x900] = ScriptedCall{LINECALLSTATE_OFFERING, LINECALLFEATURE_ANSWER, 0x2, "5551234", "4000"};
    f.tapi.send(0x900, LINE_CALLSTATE, LINECALLSTATE_OFFERING);
    EXPECT_EQ(f.client.currentCall(), 0x900u);
    EXPECT_EQ(f.client.view().state, "Offering");
    EXPECT_TRUE(f.client.view().answer);
    EXPECT_EQ(f.client.view().number, "Unknown"); // until the call information tells
    f.tapi.send(0x900, LINE_CALLINFO, LINECALLINFOSTATE_CALLERID);
    EXPECT_EQ(f.client.view().number, "5551234");
    f.tapi.calls[0x900].caller.clear();
    f.tapi.send(0x900, LINE_CALLINFO, LINECALLINFOSTATE_CALLERID);
    // An empty caller number is shown as empty. "Unknown" is kept for the time before any call
    // information has come.
    EXPECT_EQ(f.client.view().number, "");
    // Another call's state does not take over the current one; its idle end deallocates it.
    f.tapi.calls[0x901] = ScriptedCall{LINECALLSTATE_IDLE, 0, 0x2, "", ""};
    f.tapi.send(0x901, LINE_CALLSTATE, LINECALLSTATE_IDLE);
    EXPECT_EQ(f.client.currentCall(), 0x900u);
    // 2305 is 0x901 in decimal, the form in which the script logs handles.
    EXPECT_EQ(f.tapi.count("lineDeallocateCall 2305"), 1);
    f.client.answer();
    EXPECT_EQ(f.tapi.count("lineAnswer"), 1);
}

TEST(BrovicLineClientTest, RefusedRequestsShowTheirBoxes)
{
    // The function name is both the key under which the refusal is scripted and the label of a
    // failed expectation; press is the user action that should reach that function.
    struct Case {
        const char* function;
        std::function<void(Fixture&)> press;
        const char* text;
    };
    const Case cases[] = {
        {"lineMakeCall", [](Fixture& f) { f.client.dial("4001"); }, "Call origination failed!"},
        {"lineDial", [](Fixture& f) { f.client.dial("9"); }, "Dialing failed!"},
        {"lineAnswer", [](Fixture& f) { f.client.answer(); }, "Call answer failed!"},
        {"lineDrop", [](Fixture& f) { f.client.drop(); }, "Call drop failed!"},
        {"lineHold", [](Fixture& f) { f.client.holdOrUnhold(); }, "Call hold failed!"},
        {"lineBlindTransfer", [](Fixture& f) { f.client.transfer("4002"); }, "Call transfer failed!"},
    };
    for (const auto& c : cases) {
        Fixture f;
        // dial() reaches lineMakeCall only while no call is current, so this case just opens the
        // line. The other cases need a call to act on.
        if (std::string(c.function) == "lineMakeCall") {
            ASSERT_TRUE(f.client.start());
            f.client.openOrClose();
        } else {
            // The features are 0, yet each request below still reaches its function and is refused
            // there. Features decide the buttons, not whether these methods act.
            f.openWithCall(LINECALLSTATE_CONNECTED, 0);
        }
        f.tapi.results[c.function] = LINEERR_OPERATIONFAILED;
        c.press(f);
        EXPECT_EQ(f.boxes.shown, (std::vector{warning(c.text)})) << c.function;
    }
    // Unhold when the last state was on hold.
    Fixture f;
    const HCALL call = f.openWithCall(LINECALLSTATE_ONHOLD, LINECALLFEATURE_UNHOLD);
    f.tapi.results["lineUnhold"] = LINEERR_OPERATIONFAILED;
    f.client.holdOrUnhold();
    EXPECT_EQ(f.boxes.shown, (std::vector{warning("Call unhold failed!")}));
    // A request without its condition does nothing.
    f.client.transfer("");
    // A call is still current, so any digits here would go to lineDial; the empty string alone
    // holds the request back.
    f.client.dial("");
    EXPECT_EQ(f.tapi.count("lineBlindTransfer "), 0);
    EXPECT_EQ(f.tapi.count("lineDial "), 0);
    (void)call;
}

TEST(BrovicLineClientTest, AFailedReplyShowsItsCode)
{
    Fixture f;
    f.openWithCall(LINECALLSTATE_DIALTONE, 0);
    // The first value is the request number and the second its result. Zero means success and
    // shows nothing; in the next reply the error code goes into the caption in hexadecimal.
    f.tapi.send(0, LINE_REPLY, 3, 0);
    EXPECT_TRUE(f.boxes.shown.empty());
    f.tapi.send(0, LINE_REPLY, 4, static_cast<DWORD>(LINEERR_OPERATIONFAILED));
    EXPECT_EQ(f.boxes.shown, (std::vector{warning("TAPI Function Failed!", "Error Code 0x80000048")}));
}

TEST(BrovicLineClientTest, MissingLibraryAnswersOperationUnavailableWithoutCalling)
{
    // The process number in the name keeps test runs that go on at the same time from sharing, and
    // removing, one directory.
    const auto empty = std::filesystem::temp_directory_path() / ("brovic-nolib-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    const char* saved = std::getenv("QLPC_LIB_DIR");
    // The value is copied because the pointer from getenv may no longer be valid after setenv
    // changes the variable.
    const std::string savedValue = saved ? saved : "";
    ::setenv("QLPC_LIB_DIR", empty.c_str(), 1);
    // The library directory now points to an empty one, so no library is found. An object is
    // returned all the same, and its functions can be called and answer with an error.
    auto tapi = bindTapi32();
    HLINEAPP app = 0;
    DWORD devices = 0;
    EXPECT_EQ(tapi->lineInitialize(&app, {}, "Brovic Application", &devices), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(tapi->lineShutdown(app), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(tapi->callbackFd(app), -1);
    Boxes boxes;
    LineClient client(*tapi, boxes);
    EXPECT_FALSE(client.start());
    EXPECT_EQ(boxes.shown, (std::vector{warning("TAPI Initialization Failed, Closing!", "TAPI Error")}));
    // The environment belongs to the whole process, so later tests would inherit the empty
    // directory. A variable that was not set is removed rather than set to an empty value.
    if (saved)
        ::setenv("QLPC_LIB_DIR", savedValue.c_str(), 1);
    else
        ::unsetenv("QLPC_LIB_DIR");
    std::filesystem::remove_all(empty);
}


// Stands in for the file dialog: open() returns the prepared answer, where no value means that the
// user cancelled. Each request adds its filter, so the length of filters also tells how often a
// file was asked for.
class Files final : public platform::ui::FileDialogService {
public:
    std::optional<std::string> open(platform::ui::Owner, const platform::ui::FileRequest& request) override
    {
        filters.push_back(request.filter);
        return answer;
    }
    std::optional<std::string> save(platform::ui::Owner, const platform::ui::FileRequest&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> answer;
    std::vector<std::string> filters;
};

TEST(BrovicLineClientTest, PlayWavePlaysTheChosenFileOnTheLinesWaveOutDevice)
{
    ::setenv("QLPC_WAVE", "fake", 1);
    platform::wave::fake::configure({6, 1});
    // Declared before the fixture, as is files, because the client is given both through setWave;
    // they are then destroyed after the client.
    testing::WaveTestOwner waves;
    Files files;
    Fixture f;
    f.client.setWave(files, waves.owner());
    ASSERT_TRUE(f.client.start());
    f.client.playWave(); // no line open: nothing asked
    EXPECT_TRUE(files.filters.empty());
    f.client.openOrClose();
    ASSERT_EQ(f.client.waveOutDevice(), 5);

    // Cancelled, or a file that does not load: the wave and its player are gone at once.
    f.client.playWave();
    // Exactly one entry, although playWave() has now been called twice: the call made with no line
    // open did not ask.
    EXPECT_EQ(files.filters, (std::vector<std::string>{"Wave files (*.WAV)|*.WAV|All files (*.*)|*.*||"}));
    const std::string path = ::testing::TempDir() + "/brovic-play.wav";
    // The bytes count up and start again after 255, so a lost, repeated or shifted block would
    // show in the comparison with what was played.
    std::vector<uint8_t> audio(3000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<uint8_t>(i);
    auto file = platform::wave::waveFileHeader(platform::wave::pcmFormat(11025, 16), 3000);
    file.insert(file.end(), audio.begin(), audio.end());
    // The descriptor stays open across both attempts, so the file can first be read incomplete and
    // then be completed from where the writing stopped.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Ten bytes do not even hold the 12 bytes that open a RIFF file, so loading has to fail before
    // any format is known.
    ASSERT_EQ(::write(fd, file.data(), 10), 10); // cut short
    files.answer = path;
    f.client.playWave();
    EXPECT_EQ(f.boxes.shown.back().text, "Failed to load file");
    EXPECT_EQ(waves.owner().liveWaves(), 0u);
    EXPECT_EQ(waves.posted(), 0u); // no device was opened, so no window waits to go

    // Writing continues at byte 10 and completes the same file, so the next attempt differs from
    // the failed one only in the content.
    ASSERT_EQ(::write(fd, file.data() + 10, file.size() - 10), static_cast<ssize_t>(file.size() - 10));
    ::close(fd);
    f.client.playWave();
    // playWave() returns while the sound is still playing, so one wave is alive here. It goes away
    // only as messages are handled, which is why the test pumps until the count is 0 before it
    // looks at the output.
    EXPECT_EQ(waves.owner().liveWaves(), 1u);
    ASSERT_TRUE(waves.pumpUntil([&] { return waves.owner().liveWaves() == 0; }));
    EXPECT_EQ(platform::wave::fake::takePlayed(5), audio);
    std::remove(path.c_str());
    // The fake's configuration is not tied to an object of this test and would otherwise remain in
    // force for the tests that follow.
    platform::wave::fake::configure({1, 1});
    ::unsetenv("QLPC_WAVE");
}

} // namespace
} // namespace brovic
