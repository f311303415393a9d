/*
 * Drives one line device through its whole life against a fake telephony driver: stored settings
 * and version are checked, sent to the channel on open, used for dialing, feature checks and
 * ringing, and undone on close. The tests follow one path: prepare the registry and the fake's
 * records, start the provider, open a line, then compare return codes, debug output, recorded
 * driver calls and registry content. The order matters, because the provider reads the registry
 * when it starts and again at an open, so a test that changes these inputs resets the provider
 * first or does it between close and open. The fake, the registry, the clock and the captured
 * output are shared with the channel thread, so tests clear old records before the step they
 * measure and wait for asynchronous work.
 */
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/line/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

using tests::support::GenericSetLine;

// Buttons of the generic set: the first two appearances carry the default record's "100", the
// ninth and tenth its message-waiting keys.
constexpr int kAppearance1 = 17;
// These are key codes, not button numbers. The message-waiting test compares them with dwParm200
// and dwParm201 of the TSDI_PARM_MWI value, while FindButtonByFunction reports the same two keys
// as buttons 25 and 26.
constexpr DWORD kMsgOnKey = 0x801E;
constexpr DWORD kMsgOffKey = 0x8020;

// A file that cannot be opened gives an empty vector instead of an error. The caller compares the
// result with a record that was just written, so a missing golden file shows up as a mismatch of
// the bytes.
std::vector<uint8_t> readFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are. In text mode Windows would translate line ends and
    // stop at a 0x1A byte, and a binary record can contain both.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the calls SendConfiguration makes (the channel thread's own calls interleave freely).
std::vector<std::string> configurationCalls(const std::vector<std::string>& calls)
{
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start, so this is a prefix test. "TSDI_DSPSet"
    // takes in TSDI_DSPSetTone and TSDI_DSPSetBeep but leaves out TSDI_DSPDial and
    // TSDI_DSPGenerateBeep. The order of the calls is kept, which the exact comparisons below
    // depend on.
    for (const auto& c : calls)
        if (c.rfind("TSDI_SetParm", 0) == 0 || c.rfind("TSDI_DSPSet", 0) == 0 || c.rfind("TSDI_Query", 0) == 0)
            out.push_back(c);
    return out;
}

// Edits the button list between Open and Close(1) and deletes the entries whose key function is in
// the list. A failed ASSERT here returns from this helper only; the calling test records the
// failure and runs on.
void removeButtons(CDevConfig& config, std::initializer_list<uint32_t> functions)
{
    ASSERT_EQ(config.Open(), 1);
    // Runs from the last entry to the first, so removing entry i does not shift the entries still
    // to be visited. With 10 entries i takes the values 9 down to 0, and an empty list skips the
    // body.
    for (size_t i = config.ButtonElementCount(); i-- > 0;) {
        for (uint32_t f : functions)
            if (config.GetButtonElement(i)->keyFunction() == f) {
                config.RemoveButton(i);
                // Entry i has just been removed, so comparing the remaining functions would look
                // at a different entry or past the end of the list.
                break;
            }
    }
    ASSERT_EQ(config.Close(1), 1);
}

// Stores the two access codes directly in the record, without the Open and Close that the button
// list needs. An empty text stands for a code that is not configured, which the message-waiting
// cases use to provoke the "not found" results.
void setCodes(CDevConfig& config, std::u16string_view on, std::u16string_view off)
{
    config.SetText(devconfig::kMwiSetCode, devconfig::kCodeChars, devconfig::kCodeWriteChars, on);
    config.SetText(devconfig::kMwiClearCode, devconfig::kCodeChars, devconfig::kCodeWriteChars, off);
}

// --- Company/Version and the stored record -----------------------------------------------------

TEST_F(LineTest, CompanyVersionIsAcceptedExactlyForItsDspKind)
{
    // One row is a stored Company/Version, the DSP kind the fake reports, and the result of the
    // open. The log texts show the split of the value: 0x20003 is reported as company 0x2, its
    // upper 16 bits. The rows accept 1 and 0x20002 for kind 1 and 0x10001 for kind 2. These three
    // values with the other kind are a "Mismatch", and the remaining stored values are an "Invalid
    // company" with either kind.
    struct Case {
        uint32_t stored; // 0: absent
        uint32_t dspKind;
        LONG open;
        const char* log;
        // The value expected in the registry after the open. It differs from the stored one only
        // in the two rows that start without a value, where the default of the DSP kind is saved:
        // 1 for kind 1 and 0x10001 for kind 2.
        uint32_t after;
    } cases[] = {
        {0, 1, 0, "Saving default.", 1},
        {0, 2, 0, "Saving default.", 0x10001},
        {1, 1, 0, "Using dwCompVer: 0x1", 1},
        {1, 2, LINEERR_NODRIVER, "Mismatch! From reg: 0x1 Company: 0x0 DSP: 0x2", 1},
        {0x10001, 1, LINEERR_NODRIVER, "Mismatch! From reg: 0x10001 Company: 0x1 DSP: 0x1", 0x10001},
        {0x10001, 2, 0, "Using dwCompVer: 0x10001", 0x10001},
        {0x20002, 1, 0, "Using dwCompVer: 0x20002", 0x20002},
        {0x20002, 2, LINEERR_NODRIVER, "Mismatch! From reg: 0x20002 Company: 0x2 DSP: 0x2", 0x20002},
        {0x20003, 1, LINEERR_NODRIVER, "Invalid company! From reg: 0x20003 Company: 0x2 DSP: 0x1", 0x20003},
        {0x20003, 2, LINEERR_NODRIVER, "Invalid company! From reg: 0x20003 Company: 0x2 DSP: 0x2", 0x20003},
        {2, 1, LINEERR_NODRIVER, "Invalid company! From reg: 0x2 Company: 0x0 DSP: 0x1", 2},
        {2, 2, LINEERR_NODRIVER, "Invalid company! From reg: 0x2 Company: 0x0 DSP: 0x2", 2},
        {0x10000, 1, LINEERR_NODRIVER, "Invalid company! From reg: 0x10000 Company: 0x1 DSP: 0x1", 0x10000},
        {0x10000, 2, LINEERR_NODRIVER, "Invalid company! From reg: 0x10000 Company: 0x1 DSP: 0x2", 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "stored 0x" << c.stored << " kind " << c.dspKind);
        // The old provider goes first, so that its lines and channels no longer use the fake and
        // the registry values that the next statements change. Without the two deletions a row
        // would find the version or the record the previous row had saved.
        provider.reset();
        (void)providerKey().deleteValue(devconfig::kVersionValueName);
        (void)lineKey(0).deleteValue(devconfig::kValueName);
        // A stored value of 0 leaves the registry value absent, which is a different case from a
        // value that exists and holds 0.
        if (c.stored)
            setCompanyVersion(c.stored);
        resetFake(c.dspKind);
        // Init reads the configuration already; every open reads it again.
        capture.clear();
        startProvider();
        EXPECT_EQ(open(), c.open);
        EXPECT_TRUE(logged(c.log)) << capture.joined();
        // valueOr(0) turns an absent value into 0, which no row expects, so a version that was
        // deleted or not saved fails here.
        EXPECT_EQ(providerKey().readDword(devconfig::kVersionValueName).valueOr(0), c.after);
        EXPECT_EQ(channel().IsOpen(), c.open == 0);
        EXPECT_EQ(line().IsOpen(), c.open == 0);
        // A refused open writes no record.
        EXPECT_EQ(storedRecord(0).empty(), c.open != 0);
        // A refused version must also give the channel back: the open stops it exactly once. The
        // count is per row, since the fake was reset for this row.
        if (c.open != 0) {
            EXPECT_EQ(fake().count("TSDI_StopChannel"), 1u);
        }
    }
}

// Covers the first use of a line: no record is stored, so the open writes the default of the
// channel's integration and works from it. The second half repeats this with an integration that
// has no default, where nothing may be written.
TEST_F(LineTest, AMissingRecordIsWrittenAsTheIntegrationsDefault)
{
    ASSERT_TRUE(storedRecord(0).empty());
    startProvider();
    EXPECT_EQ(lineKey(2).readString("LineName").valueOr(""), "Quillan 2000 (2)");
    ASSERT_EQ(open(), 0);
    EXPECT_TRUE(logged("CLineDevice::GetProfileBinary() using default - [DeviceConfiguration]"));
    EXPECT_TRUE(logged("DefaultConfig saved."));
    EXPECT_TRUE(logged("CLineDevice::Verify() OK"));
    // The saved record is compared byte for byte with the golden file, so a change to one default
    // value or to the layout fails here even if the line would still open with it.
    EXPECT_EQ(storedRecord(0), readFile(QLPC_TSP_GOLDEN_DIR "/default-1-kind1.bin"));
    EXPECT_EQ(providerKey().readDword(devconfig::kVersionValueName).valueOr(0), 1u);
    // The record's appearances "100" make the line's one address and its station.
    EXPECT_EQ(line().GetNumAddresses(), 1u);
    EXPECT_EQ(line().GetAddress(0)->GetDescription(), u"100");
    EXPECT_EQ(line().GetAddress(0)->GetAddressCaps().dwMaxNumOnHoldCalls, 2u);
    // Both appearance buttons carry "100", so both lead to address 0 and the line has one address
    // instead of two.
    EXPECT_EQ(line().GetButtonAddressID(kAppearance1), 0);
    EXPECT_EQ(line().GetButtonAddressID(kAppearance1 + 1), 0);
    EXPECT_EQ(line().GetStation(), u"100");
    EXPECT_EQ(line().GetDisplayColumns(), 40u);

    // An unknown integration has no defaults: the open fails and writes nothing.
    (void)lineKey(1).deleteValue(devconfig::kValueName);
    // The provider must be gone before the fake gets new channel records, because a new provider
    // builds its lines from them when it starts.
    provider.reset();
    resetFake(TSDI_DSP_CORVANE, u"Unknown");
    capture.clear();
    startProvider();
    EXPECT_EQ(open(1), LINEERR_NODRIVER);
    EXPECT_TRUE(logged("Trouble with DefaultConfig."));
    EXPECT_TRUE(storedRecord(1).empty());
}

// A damaged record must refuse the open and must not be replaced by the default: what was stored
// stays for whoever has to repair it.
TEST_F(LineTest, ARecordTooShortOrFailingVerifyRefusesTheOpenAndStaysAsStored)
{
    // Two kinds of damage are made from one valid default: the first 195 bytes alone, which is too
    // short, and a full-length copy in which only the board type byte is changed to 9.
    auto valid = defaultRecord(1)->StoredBytes();
    std::vector<uint8_t> badBoard = valid;
    badBoard[devconfig::kBoardType] = 9;
    const std::vector<uint8_t> cases[] = {std::vector<uint8_t>(valid.begin(), valid.begin() + 195), badBoard};
    for (const auto& bytes : cases) {
        provider.reset();
        storeRecord(0, bytes);
        startProvider();
        // Starting the provider already reads the record and can log the same failures. Clearing
        // the capture here makes sure that the messages checked below come from the open.
        capture.clear();
        EXPECT_EQ(open(), LINEERR_NODRIVER);
        // Either message is accepted, since the short record and the bad board type are refused at
        // different stages. The next check, that the set-up step as a whole failed, holds for
        // both.
        EXPECT_TRUE(logged("CLineDevice::GetProfileBinary() Failed") || logged("CLineDevice::Verify() Failed"));
        EXPECT_TRUE(logged("CLineDevice::TSP_lineOpen: Can't SetupConfigurableParameters"));
        EXPECT_FALSE(channel().IsOpen());
        EXPECT_EQ(storedRecord(0), bytes);
    }
}

// Two lines with different records are open at the same time, so a value kept once for the
// provider instead of once per line would be noticed.
TEST_F(LineTest, StationRingBackAndButtonsComeFromTheRecord)
{
    auto config = defaultRecord(1);
    config->SetText(devconfig::kStation, devconfig::kStationChars, devconfig::kStationWriteChars, u"");
    config->SetWord(devconfig::kNoRingBackTimeout, 0);
    storeRecord(0, config->StoredBytes());
    auto other = defaultRecord(1);
    other->SetText(devconfig::kStation, devconfig::kStationChars, devconfig::kStationWriteChars, u"4001");
    other->SetWord(devconfig::kNoRingBackTimeout, 2500);
    storeRecord(1, other->StoredBytes());
    startProvider();
    ASSERT_EQ(open(0), 0);
    ASSERT_EQ(open(1), 0);
    EXPECT_EQ(line(0).GetStation(), u"100");
    EXPECT_EQ(line(0).GetRingBackTime(), 4000u);
    EXPECT_EQ(line(1).GetStation(), u"4001");
    EXPECT_EQ(line(1).GetRingBackTime(), 2500u);
    // Board ids 0, 1 are the first appearances, 8 and 9 the message-waiting keys.
    EXPECT_EQ(line(0).GetButton(kAppearance1)->GetButtonFunction(), line::kButtonFunctionCallAppearance);
    EXPECT_EQ(line(0).GetButton(kAppearance1)->GetText(line::kButtonNumberText), u"100");
    // Board ids are counted from the first appearance, button 17: id 8 is button 17 + 8 = 25 and
    // id 9 is button 26.
    EXPECT_EQ(line(0).FindButtonByFunction(line::kButtonFunctionMsgWaitOn), 25);
    EXPECT_EQ(line(0).FindButtonByFunction(line::kButtonFunctionMsgWaitOff), 26);
    // Appearances the record does not name are reset at each open.
    EXPECT_EQ(line(0).GetButton(kAppearance1 + 2)->GetButtonFunction(), line::kButtonFunctionNone);
}

// The configuration tool writes the record while the line is closed: the next open verifies and
// uses it (the station, the ringback time, the call section sent to the channel).
TEST_F(LineTest, ARecordChangedWhileTheLineIsClosedIsUsedAtTheNextOpen)
{
    startProvider();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(line().GetStation(), u"100");
    // The line is closed but the provider stays, so the new values can reach the line only by the
    // second open reading the registry again.
    ASSERT_EQ(line().TSP_lineClose(), 0);
    auto changed = defaultRecord(1);
    changed->SetText(devconfig::kStation, devconfig::kStationChars, devconfig::kStationWriteChars, u"4003");
    changed->SetWord(devconfig::kNoRingBackTimeout, 5000);
    changed->SetWord(devconfig::kRingsNoAnswer, 5);
    storeRecord(0, changed->StoredBytes());
    // The first open also logged "Verify() OK" and sent its parameters. Without clearing both
    // records, those older entries could satisfy the checks below.
    capture.clear();
    fake().clearCalls();
    ASSERT_EQ(open(), 0);
    EXPECT_TRUE(logged("CLineDevice::Verify() OK"));
    EXPECT_EQ(line().GetStation(), u"4003");
    EXPECT_EQ(line().GetRingBackTime(), 5000u);
    EXPECT_TRUE(logged("uNumRingsForIncoming = 0, uNumRingsForAnswer = 5"));
    const auto calls = configurationCalls(callTrace());
    // The default record sends "TSDI_SetParm 8=4". Finding 8=5 therefore proves that the ring
    // count of the changed record went to the channel. Only its presence is tested here, not its
    // place among the calls.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "TSDI_SetParm 8=5"), calls.end());
}

// An entry that is not a button entry is already refused by the record's check; one whose key
// the set does not have is refused by the line.
TEST_F(LineTest, ButtonEntriesMustBeButtonsOfTheSet)
{
    // Each edit damages the first button entry of an otherwise valid default record. The type 7 is
    // reported as 0x7 by the record's own check; the key index 0x30 passes that check and is
    // reported by the line in decimal, as button 48.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* log;
    } cases[] = {
        {"entry type", [](std::vector<uint8_t>& b) {
             // The offset of the button entries is stored low byte first. The shift binds more
             // tightly than the OR, so the bytes 0x34 0x12 would give 0x1234. The write then hits
             // the type of entry 0, which is the entry named in the expected message.
             b[b[devconfig::kButtonOffset] | b[devconfig::kButtonOffset + 1] << 8] = 7;
         }, "Verifying cfg. bad button 0 [0x7]"},
        {"board id without a key", [](std::vector<uint8_t>& b) {
             // The first entry's key index (after its type word) names no key of the set.
             b[(b[devconfig::kButtonOffset] | b[devconfig::kButtonOffset + 1] << 8) + 4] = 0x30;
         }, "Invalid Button 48 in config:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider.reset();
        // The edit works on a copy of the raw bytes after the record was built, so the config
        // class has no chance to reject or correct the bad entry before it is stored.
        auto bytes = defaultRecord(1)->StoredBytes();
        c.edit(bytes);
        storeRecord(0, bytes);
        startProvider();
        capture.clear();
        EXPECT_EQ(open(), LINEERR_NODRIVER);
        EXPECT_TRUE(logged(c.log)) << capture.joined();
        EXPECT_FALSE(channel().IsOpen());
    }
}

// --- SendConfiguration ------------------------------------------------------------------------

TEST_F(LineTest, TheOpenSendsTheRecordInOrderByDspKind)
{
    // The lamp queries that close the configuration for both DSP kinds. The list is in the order
    // of sending, which is not ascending, and the tests compare whole vectors, so a change of
    // order is a failure.
    const std::vector<std::string> lamps = {
        "TSDI_Query 3:0x800D", "TSDI_Query 3:0x800F", "TSDI_Query 3:0x800E", "TSDI_Query 3:0x8011",
        "TSDI_Query 3:0x8010", "TSDI_Query 3:0x801F", "TSDI_Query 3:0x801E", "TSDI_Query 3:0x8021",
        "TSDI_Query 3:0x8020",
    };
    // DSP kind 1, version 1: tones, beep, the DTMF timings and the call analysis too.
    startProvider();
    // The provider's start may have made calls of its own. Clearing here limits the trace to what
    // the open sends.
    fake().clearCalls();
    ASSERT_EQ(open(), 0);
    // Parameter 10 carries the message-waiting block. It appears without "=value" because
    // callTrace leaves the value out for kParmMwi.
    std::vector<std::string> expected = {"TSDI_SetParm 10"};
    const auto config = defaultRecord(1);
    // The expected tones are taken from the same default record that the open uses. The first byte
    // of an entry is the tone's number plus 15, so an entry that starts with 16 is expected as
    // "TSDI_DSPSetTone 1".
    for (uint32_t i = 0; i < config->Word(devconfig::kToneCount); ++i) {
        const uint8_t* entry = config->GetToneEntry(i);
        expected.push_back("TSDI_DSPSetTone " + std::to_string(entry[0] - 15));
    }
    // The times are sent in units of 10 ms: a pause of 2000 ms is 1=200, a digit of 100 ms is 4=10
    // and a gap of 50 ms is 5=5. The device capabilities checked further down hold the same three
    // values in milliseconds.
    for (const char* c : {"TSDI_DSPSetBeep", "TSDI_SetParm 1=200", "TSDI_SetParm 4=10", "TSDI_SetParm 5=5",
                          "TSDI_SetParm 2=0", "TSDI_SetParm 8=4", "TSDI_SetParm 6=5", "TSDI_SetParm 7=0",
                          "TSDI_SetParm 9=1", "TSDI_Query 1", "TSDI_Query 2", "TSDI_Query 4"})
        expected.push_back(c);
    expected.insert(expected.end(), lamps.begin(), lamps.end());
    EXPECT_EQ(configurationCalls(callTrace()), expected);
    EXPECT_EQ(line().GetDevCapsImage().DefaultDialParams.dwDialPause, 2000u);
    EXPECT_EQ(line().GetDevCapsImage().DefaultDialParams.dwDigitDuration, 100u);
    EXPECT_EQ(line().GetDevCapsImage().DefaultDialParams.dwDialSpeed, 50u);

    // DSP kind 2, version 0x10001: no tones, no beep, the pause and the two ring counts.
    provider.reset();
    (void)providerKey().deleteValue(devconfig::kVersionValueName);
    (void)lineKey(0).deleteValue(devconfig::kValueName);
    // Both registry values have to be gone before this point. The version 1 saved by the first
    // half would be refused with DSP kind 2, and the record left behind was written for kind 1.
    resetFake(TSDI_DSP_NORTEL);
    startProvider();
    fake().clearCalls();
    ASSERT_EQ(open(), 0);
    // Compared with kind 1, parameters 4, 5, 6, 7 and 9 are missing as well as the tones and the
    // beep. The three general queries and the nine lamp queries stay the same.
    expected = {"TSDI_SetParm 10", "TSDI_SetParm 1=200", "TSDI_SetParm 2=0", "TSDI_SetParm 8=4",
                "TSDI_Query 1", "TSDI_Query 2", "TSDI_Query 4"};
    expected.insert(expected.end(), lamps.begin(), lamps.end());
    EXPECT_EQ(configurationCalls(callTrace()), expected);
    EXPECT_EQ(line().GetMaxIntExtLen(), 6u);

    // No carrier: the configuration ends after the carrier query, and the open still succeeds.
    line().TSP_lineClose();
    fake().clearCalls();
    // The result applies to TSDI_Query as a whole, so the first query of the configuration, number
    // 1, already reports the missing carrier. Queries 2 and 4 and the lamps must then not follow.
    fake().setResult("TSDI_Query", TSDI_NO_CARRIER);
    ASSERT_EQ(open(), 0);
    const auto calls = configurationCalls(callTrace());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "TSDI_Query 1");
    EXPECT_TRUE(logged("TSDI_Query line no carrier"));
}

TEST_F(LineTest, MessageWaitingIsConfiguredByButtonsOrAccessCodesPerIntegration)
{
    // What the hook saw of the message-waiting block. Method 0 works with the two key codes and
    // method 1 with the two access codes; the pair that is not used stays zero or empty. A
    // default-constructed value means that the parameter was not sent.
    struct Mwi {
        bool set = false;
        uint32_t method = 0, on = 0, off = 0;
        std::u16string onCode, offCode;
    };
    // An empty edit leaves the integration's default record as it is. The log text is the part
    // after "CLineDevice::SendConfiguration ". The rows show three behaviours: sets that need both
    // keys and do not fall back to codes, one that uses its on key for both directions and tries
    // the codes when the keys are gone, and sets configured by codes. One missing half is enough
    // to leave message waiting unconfigured.
    struct Case {
        const char* integration;
        std::function<void(CDevConfig&)> edit;
        Mwi expected;
        const char* log;
    } cases[] = {
        {"Lucen74", nullptr, {true, 0, kMsgOnKey, kMsgOffKey}, "Lucent/M-1/NEC MWI config"},
        {"Lucen84", [](CDevConfig& c) { removeButtons(c, {8, 9}); }, {}, "Lucent/M-1/NEC MWI on not found"},
        {"NorM1", nullptr, {true, 0, kMsgOnKey, kMsgOffKey}, "Lucent/M-1/NEC MWI config"},
        {"NEC", [](CDevConfig& c) { removeButtons(c, {9}); }, {}, "Lucent/M-1/NEC MWI off not found"},
        {"RLM8000", nullptr, {true, 0, kMsgOnKey, kMsgOnKey}, "Rolm MWI tsp button 801e"},
        {"RLM8000", [](CDevConfig& c) { removeButtons(c, {8, 9}); setCodes(c, u"#41", u"#42"); },
         {true, 1, 0, 0, u"#41", u"#42"}, "Rolm MWI on access code #41"},
        {"RLM8000", [](CDevConfig& c) { removeButtons(c, {8, 9}); }, {}, "Rolm MWI on access code not found"},
        {"MitelSX", [](CDevConfig& c) { setCodes(c, u"#411", u"#412"); }, {true, 1, 0, 0, u"#411", u"#412"},
         "Mitel MWI off access code #412"},
        {"MitelSX", [](CDevConfig& c) { setCodes(c, u"#411", u""); }, {}, "Mitel MWI off access code not found"},
        {"Optiset", [](CDevConfig& c) { setCodes(c, u"#*1", u"#*2"); }, {true, 1, 0, 0, u"#*1", u"#*2"},
         "Optiset MWI on access code #*1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.integration << " " << c.log);
        provider.reset();
        auto config = defaultRecord(1);
        if (c.edit)
            c.edit(*config);
        // The record has to be in the registry before the provider starts, since the start reads
        // it too and would otherwise save or use another one.
        storeRecord(0, config->StoredBytes());
        const std::u16string integration = NarrowToWide(c.integration);
        resetFake(TSDI_DSP_CORVANE, integration);
        // Shared ownership, because the hook stays installed in the fake, which is one static
        // instance, after this pass of the loop has ended. A reference to a local would dangle if
        // a late call reached the old hook.
        auto seen = std::make_shared<Mwi>();
        // The fake's recorded arguments hold numbers only, so the content of the block has to be
        // taken while the call is running. The codes are copied into strings here, so nothing
        // refers to the caller's buffer afterwards.
        fake().setSetParmHook([seen](uint32_t, uint32_t parameter, const void* value) {
            if (parameter != TSDI_PARM_MWI)
                return;
            tsdi_mwi_info_tag mwi;
            // Copying the bytes avoids any assumption about the alignment of the untyped pointer.
            std::memcpy(&mwi, value, sizeof mwi);
            *seen = {true, mwi.dwMethod, mwi.dwParm200, mwi.dwParm201, mwi.szMWIonCode, mwi.szMWIoffCode};
        });
        startProvider();
        capture.clear();
        ASSERT_EQ(open(), 0);
        EXPECT_TRUE(logged(std::string("CLineDevice::SendConfiguration ") + c.log)) << capture.joined();
        EXPECT_EQ(seen->set, c.expected.set);
        // The fields are compared only if the block was sent. Otherwise the line must say that
        // message waiting is not configured and report kMwiNone, so that no later request tries to
        // use it.
        if (c.expected.set) {
            EXPECT_EQ(seen->method, c.expected.method);
            EXPECT_EQ(seen->on, c.expected.on);
            EXPECT_EQ(seen->off, c.expected.off);
            EXPECT_EQ(seen->onCode, c.expected.onCode);
            EXPECT_EQ(seen->offCode, c.expected.offCode);
            EXPECT_EQ(line().GetMessageWaitingKind(), c.expected.method == 0 ? line::kMwiBySetButtons
                                                                              : line::kMwiByAccessCodes);
        } else {
            EXPECT_TRUE(logged("CLineDevice::SendConfiguration MWIs NOT configured"));
            EXPECT_EQ(line().GetMessageWaitingKind(), line::kMwiNone);
        }
    }
}

// SendConfiguration is called here directly with a block of call parameters, as for a single call,
// instead of with the record alone as in an open. The first part checks the ring count, the second
// how far the block may be read.
TEST_F(LineTest, CallParametersGiveRingsAndTheirDeviceSpecificPartInsideTheBlock)
{
    // The same timeout gives different ring counts by integration: 30 seconds are 5 rings for
    // "Lucen74" and 7 for "Lucen84" and "NorM1". A timeout as short as 3 seconds still gives one
    // ring, not zero. A timeout of 0 takes the 4 rings of the record.
    struct Case {
        const char* integration;
        DWORD seconds;
        DWORD rings;
    } cases[] = {{"Lucen74", 30, 5}, {"Lucen84", 30, 7}, {"NorM1", 30, 7}, {"Lucen74", 3, 1}, {"Lucen84", 3, 1},
                 {"Lucen74", 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.integration << " " << c.seconds);
        provider.reset();
        resetFake(TSDI_DSP_CORVANE, NarrowToWide(c.integration));
        startProvider();
        ASSERT_EQ(open(), 0);
        fake().clearCalls();
        LINECALLPARAMS params{};
        // The rest of the block is zero, so it has no device-specific part and no dial parameters.
        // Only the timeout can change what is sent.
        params.dwTotalSize = sizeof params;
        params.dwNoAnswerTimeout = c.seconds;
        EXPECT_EQ(line().SendConfiguration(&params), 1);
        const auto calls = configurationCalls(callTrace());
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "TSDI_SetParm 8=" + std::to_string(c.rings));
    }

    // The device-specific part {call analysis, caps, no-ring-back time} is read only when it is 12
    // bytes inside dwTotalSize; without a selected call the media mode stays.
    struct Block {
        // The three values follow the parameters directly, because a LINECALLPARAMS consists of
        // 4-byte fields and needs no padding before them. The offset sizeof(LINECALLPARAMS)
        // therefore points exactly at devSpecific[0].
        LINECALLPARAMS params;
        DWORD devSpecific[3];
    };
    // The block goes to the line left open by the last row above, a "Lucen74" one, which is why 30
    // seconds are again expected as 5 rings.
    auto block = std::make_unique<Block>();
    std::memset(block.get(), 0, sizeof(Block));
    block->params.dwTotalSize = sizeof(Block);
    block->params.dwNoAnswerTimeout = 30;
    block->params.dwDevSpecificSize = 12;
    block->params.dwDevSpecificOffset = sizeof(LINECALLPARAMS);
    // The first value replaces the call analysis setting and is seen as 9=0. The third is a time
    // in milliseconds and is seen as 11=300. The second, the caps, causes no call to the channel;
    // its effect shows only once a call is selected.
    block->devSpecific[0] = 0;
    block->devSpecific[1] = 2;
    block->devSpecific[2] = 3000;
    fake().clearCalls();
    line().SendConfiguration(&block->params);
    EXPECT_EQ(configurationCalls(callTrace()),
              (std::vector<std::string>{"TSDI_SetParm 8=5", "TSDI_SetParm 9=0", "TSDI_SetParm 11=300",
                                        "TSDI_SetParm 1=200", "TSDI_SetParm 4=10", "TSDI_SetParm 5=5"}));
    // Past dwTotalSize (also by a wrapping offset): not read.
    for (DWORD offset : {DWORD{sizeof(LINECALLPARAMS) + 4}, DWORD{0xFFFFFFF8}}) {
        // The first offset makes the 12 bytes end 4 bytes behind dwTotalSize. The second would
        // pass a plain sum: 0xFFFFFFF8 + 12 wraps to 4 in 32 bits and looks small enough. Both
        // must be treated as if there were no device-specific part.
        block->params.dwDevSpecificOffset = offset;
        fake().clearCalls();
        line().SendConfiguration(&block->params);
        // With the part ignored, neither 9 nor 11 is sent, so the dial pause follows directly
        // after the ring count as the second call.
        EXPECT_EQ(configurationCalls(callTrace())[1], "TSDI_SetParm 1=200");
    }
    // With a selected call, caps 2 makes it voice without answering machine.
    block->params.dwDevSpecificOffset = sizeof(LINECALLPARAMS);
    auto* call = new CTSPCall(&line(), nullptr, 0, kAppearance1);
    line().AddCall(call);
    // The call starts with a media mode other than the expected one, so the check below can pass
    // only if SendConfiguration changed it.
    call->SetMediaMode(LINEMEDIAMODE_AUTOMATEDVOICE);
    line().SetSelectedCall(call);
    line().SendConfiguration(&block->params);
    EXPECT_EQ(call->GetMediaMode(), DWORD{LINEMEDIAMODE_INTERACTIVEVOICE});
    // The dial parameters of the block, in 10 ms units; a zero takes the record's.
    block->params.DialParams = {1000, 0, 250, 0};
    fake().clearCalls();
    line().SendConfiguration(&block->params);
    const auto calls = configurationCalls(callTrace());
    // Only the last three calls are compared, as the ones before them were checked above. The
    // pause of 1000 ms gives 1=100 and the digit duration of 250 ms gives 4=25. The dial speed is
    // 0, so the record's 50 ms are sent as 5=5.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"TSDI_SetParm 1=100", "TSDI_SetParm 4=25", "TSDI_SetParm 5=5"}));
}

// --- Dial strings -----------------------------------------------------------------------------

TEST_F(LineTest, SplitDialStringAndTheFilters)
{
    startProvider();
    // The string is cut at the first W or after 32 characters, whichever comes first. The W is not
    // consumed: it stays at the front of the rest, so "W1" gives an empty part and leaves "W1"
    // unchanged.
    struct Case {
        std::u16string digits, out, rest;
    } cases[] = {
        {u"12W34", u"12", u"W34"},
        {std::u16string(40, u'5'), std::u16string(32, u'5'), std::u16string(8, u'5')},
        {u"W1", u"", u"W1"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        // SplitDialString changes both strings, so it works on a copy of the digits. The output
        // starts with other text to show that it is replaced even when the result is empty.
        std::u16string digits = c.digits, out = u"stale";
        line().SplitDialString(out, digits);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(digits, c.rest);
    }
    // The two filters differ in the W: the dial filter keeps it, in upper case, as a wait mark,
    // while the DTMF filter drops it and keeps A to D instead. Both keep the comma and remove the
    // hyphen, and the dial filter ends the result at 32 characters.
    EXPECT_EQ(CLineDevice::FilterDialString(u"9,555-1212w"), u"9,5551212W");
    EXPECT_EQ(CLineDevice::FilterDTMFString(u"12abcd#*,w-"), u"12ABCD#*,");
    EXPECT_EQ(CLineDevice::FilterDialString(std::u16string(40, u'7')), std::u16string(32, u'7'));
    EXPECT_EQ(CLineDevice::FilterDTMFString(u"W"), u"");
}

TEST_F(LineTest, ADialWhileAnotherIsPendingIsRefusedAndDtmfGoesOn)
{
    startProvider();
    ASSERT_EQ(open(), 0);
    // Without the fake's answers nothing completes a dial, so the first request stays pending for
    // as long as the test needs it.
    fake().setAnswers(false);
    EXPECT_EQ(line().requestDialString(u"4001"), 1);
    EXPECT_FALSE(line().IsDialComplete());
    EXPECT_TRUE(channel().RequestInProgress());
    // The refused request must not reach the channel or touch the pending digits: the log still
    // names "4001" and the count below stays at one TSDI_Dial.
    EXPECT_EQ(line().requestDialString(u"4002"), 0);
    EXPECT_TRUE(logged("Already Dialing! phwInst->m_lpbBufferDial = 4001"));
    ASSERT_EQ(fake().count("TSDI_Dial"), 1u);
    EXPECT_EQ(fake().calls("TSDI_Dial")[0].text, "4001");

    // DTMF digits are not held back by the pending dial. They take over the dial buffer, which
    // holds "55" instead of "4001" afterwards.
    EXPECT_EQ(line().requestDTMFString(u"55", nullptr), 1);
    EXPECT_TRUE(logged("Nested Digit Generation!"));
    // The line's default timings (100 ms, 50 ms) go with the digits, in 10 ms units.
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPDial", 1));
    const auto parms = fake().calls("TSDI_SetParm");
    ASSERT_GE(parms.size(), 2u);
    // The last two parameters before the digits are 4=10 and 5=5. Looking from the end of the list
    // leaves aside the parameters that the open had sent.
    EXPECT_EQ(parms[parms.size() - 2].args, (std::vector<uint32_t>{4, 10}));
    EXPECT_EQ(parms.back().args, (std::vector<uint32_t>{5, 5}));
    EXPECT_EQ(fake().calls("TSDI_DSPDial")[0].text, "55");

    // DTMF digits the channel refuses (more than 32) leave the dial buffer as it was.
    EXPECT_EQ(line().requestDTMFString(std::u16string(33, u'1'), nullptr), 0);
    // One digit more than the 32 allowed refuses the whole string. The buffer keeps the digits of
    // the earlier request, so a refusal does not make a running one look finished.
    EXPECT_EQ(channel().DialBuffer().value_or(""), "55");
    channel().ClearDialBuffer();
    // The same refusal with an empty buffer leaves it empty, and the line does not wait for digits
    // that were not sent.
    EXPECT_EQ(line().requestDTMFString(std::u16string(33, u'1'), nullptr), 0);
    EXPECT_TRUE(line().IsDialComplete());

    // A refused dial leaves no buffer and no mark.
    channel().ClearDialBuffer();
    // No answer will come to clear the mark of the accepted dial, so the test does it by hand.
    // Otherwise the check after the failed dial could not tell an old mark from a new one.
    channel().SetRequestInProgress(false);
    fake().setResult("TSDI_Dial", TSDI_FAILURE);
    EXPECT_EQ(line().requestDialString(u"4003"), 0);
    EXPECT_TRUE(line().IsDialComplete());
    EXPECT_FALSE(channel().RequestInProgress());
    EXPECT_TRUE(logged("TSDI_Dial failure"));
}

TEST_F(LineTest, HookAndKeyRequestsReachTheChannel)
{
    startProvider();
    ASSERT_EQ(open(), 0);
    fake().setAnswers(false);
    EXPECT_EQ(line().requestOffHook(), 1);
    EXPECT_TRUE(channel().RequestInProgress());
    // Takes away the mark of the accepted off-hook request, so that the check after the refused
    // on-hook request speaks for that request alone.
    channel().SetRequestInProgress(false);
    fake().setResult("TSDI_SetHookState", TSDI_FAILURE);
    EXPECT_EQ(line().requestOnHook(), 0);
    EXPECT_FALSE(channel().RequestInProgress());
    const auto hooks = fake().calls("TSDI_SetHookState");
    // The refused call is recorded too: the line did try both hook states, in this order, before
    // it reported the failure.
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].args, std::vector<uint32_t>{TSDI_OFFHOOK});
    EXPECT_EQ(hooks[1].args, std::vector<uint32_t>{TSDI_ONHOOK});
    // Hold (button 14) is key code 0x800A; no mark.
    EXPECT_EQ(line().requestBtnPress(14), 1);
    EXPECT_EQ(fake().calls("TSDI_PressButton").back().args, std::vector<uint32_t>{0x800A});
    EXPECT_FALSE(channel().RequestInProgress());
    EXPECT_TRUE(logged("KEYPRESS Hold,e"));
}

// --- Feature checks ---------------------------------------------------------------------------

struct CallSetup {
    // The defaults describe a connected, selected call on the first appearance of a line in
    // service, with no other call and nothing pending. The "ok" rows of hold, blind transfer and
    // dial use them unchanged, so a row only has to name what differs.
    DWORD state = LINECALLSTATE_CONNECTED;
    bool selected = true;
    bool marked = false;
    // The appearance the call sits on; -1 is a call without a button, as the conference calls made
    // by the test are.
    int button = kAppearance1;
    bool inService = true;
    // An exclusive request is waiting in the line's queue. Where a check tests for it, the answer
    // is LINEERR_INUSE.
    bool exclusive = false;
    DWORD otherState = 0;      // another call on the line in this state
    bool otherSelected = false; // ...and it is the selected call
    int withoutButton = -1;     // a feature key whose function is taken away
    DWORD conference = 0;       // the call is a member of a conference call in this state
    bool ownConference = false; // the call is its own conference call
    DWORD members = 0;          // conferenced members of its own conference
    // Used only together with ownConference and members. With LINECALLSTATE_CONNECTED the members
    // have not yet joined, which makes the conference unfit for a further one.
    DWORD memberState = LINECALLSTATE_CONFERENCED;
    // Digits are put into the channel's dial buffer, which is what the dial check takes for a dial
    // still running.
    bool dialPending = false;
};

using Check = std::function<LONG(CLineDevice&, CTSPCall*)>;
// The qualified name calls CLineDevice's own version and bypasses virtual dispatch. This matters
// because the test's set overrides at least the hold check: the base gives 0 for a plain connected
// call, while the "hold: generic set" row, which calls through the object, expects
// LINEERR_OPERATIONUNAVAIL.
#define BASE_CHECK(name) [](CLineDevice& l, CTSPCall* c) { return l.CLineDevice::name(c); }

// Each row builds a small scene of calls, runs one check and compares its code. All rows share one
// open line, so the end of the loop has to restore everything the scene changed.
TEST_F(LineTest, FeatureChecksAnswerTheirFirstFailingCondition)
{
    constexpr DWORD CONNECTED = LINECALLSTATE_CONNECTED, OFFERING = LINECALLSTATE_OFFERING,
                    ONHOLD = LINECALLSTATE_ONHOLD, PENDXFER = LINECALLSTATE_ONHOLDPENDTRANSFER,
                    PENDCONF = LINECALLSTATE_ONHOLDPENDCONF;
    // Button numbers of the feature keys. A row puts one of them into withoutButton to test a set
    // on which that function is not programmed.
    constexpr int kConference = 12, kHold = 14, kTransfer = 16;
    constexpr LONG UNAVAIL = LINEERR_OPERATIONUNAVAIL, STATE = LINEERR_INVALCALLSTATE, INUSE = LINEERR_INUSE,
                   LINESTATE = LINEERR_INVALLINESTATE, FULL = LINEERR_CONFERENCEFULL;
    struct Row {
        const char* name;
        Check check;
        CallSetup setup;
        LONG expected;
    };
    // Applies a change to a fresh default setup and returns the copy, so that a row can name
    // single fields inside the table.
    auto with = [](auto f) {
        CallSetup s;
        f(s);
        return s;
    };
    // The rows also fix limits that are easy to miss. A conference with 4 members can take
    // another, with 5 it is full. An offering call can be dropped without being selected.
    // Generating a tone does not require the line to be in service, while dropping or dialing
    // does. Completing a transfer works from the held call as well as from the consultation call.
    const Row rows[] = {
        {"add: marked", BASE_CHECK(CanCallAddToConference), with([](CallSetup& s) { s.marked = true; }), UNAVAIL},
        {"add: no button", BASE_CHECK(CanCallAddToConference), with([](CallSetup& s) { s.button = -1; }), UNAVAIL},
        {"add: no Conference key", BASE_CHECK(CanCallAddToConference),
         with([&](CallSetup& s) { s.withoutButton = kConference; }), UNAVAIL},
        {"add: not selected", BASE_CHECK(CanCallAddToConference), with([](CallSetup& s) { s.selected = false; }), STATE},
        {"add: no conference", BASE_CHECK(CanCallAddToConference), CallSetup{}, STATE},
        {"add: conference not pending", BASE_CHECK(CanCallAddToConference),
         with([](CallSetup& s) { s.conference = ONHOLD; }), STATE},
        {"add: exclusive", BASE_CHECK(CanCallAddToConference),
         with([](CallSetup& s) { s.conference = PENDCONF; s.exclusive = true; }), INUSE},
        {"add: ok", BASE_CHECK(CanCallAddToConference), with([](CallSetup& s) { s.conference = PENDCONF; }), 0},

        {"answer: out of service", BASE_CHECK(CanCallAnswer),
         with([](CallSetup& s) { s.state = OFFERING; s.selected = false; s.inService = false; }), LINESTATE},
        {"answer: no button", BASE_CHECK(CanCallAnswer),
         with([](CallSetup& s) { s.state = OFFERING; s.selected = false; s.button = -1; }), UNAVAIL},
        {"answer: connected", BASE_CHECK(CanCallAnswer), with([](CallSetup& s) { s.selected = false; }), STATE},
        {"answer: a selected call", BASE_CHECK(CanCallAnswer),
         with([](CallSetup& s) { s.state = OFFERING; s.selected = false; s.otherState = CONNECTED;
                             s.otherSelected = true; }), INUSE},
        {"answer: exclusive", BASE_CHECK(CanCallAnswer),
         with([](CallSetup& s) { s.state = OFFERING; s.selected = false; s.exclusive = true; }), INUSE},
        {"answer: accepted", BASE_CHECK(CanCallAnswer),
         with([](CallSetup& s) { s.state = LINECALLSTATE_ACCEPTED; s.selected = false; }), 0},

        {"blind: out of service", BASE_CHECK(CanCallBlindTransfer), with([](CallSetup& s) { s.inService = false; }),
         LINESTATE},
        {"blind: marked", BASE_CHECK(CanCallBlindTransfer), with([](CallSetup& s) { s.marked = true; }), UNAVAIL},
        {"blind: not selected", BASE_CHECK(CanCallBlindTransfer), with([](CallSetup& s) { s.selected = false; }), STATE},
        {"blind: no Transfer key", BASE_CHECK(CanCallBlindTransfer),
         with([&](CallSetup& s) { s.withoutButton = kTransfer; }), UNAVAIL},
        {"blind: pending", BASE_CHECK(CanCallBlindTransfer), with([](CallSetup& s) { s.otherState = PENDXFER; }), STATE},
        {"blind: exclusive", BASE_CHECK(CanCallBlindTransfer), with([](CallSetup& s) { s.exclusive = true; }), INUSE},
        {"blind: on hold", BASE_CHECK(CanCallBlindTransfer), with([](CallSetup& s) { s.state = ONHOLD; }), STATE},
        {"blind: ok", BASE_CHECK(CanCallBlindTransfer), CallSetup{}, 0},
        {"setup transfer: not selected", BASE_CHECK(CanCallSetupTransfer),
         with([](CallSetup& s) { s.selected = false; }), STATE},
        {"setup transfer: ok", BASE_CHECK(CanCallSetupTransfer), CallSetup{}, 0},

        {"complete: no Transfer key", BASE_CHECK(CanCallCompleteTransfer),
         with([&](CallSetup& s) { s.withoutButton = kTransfer; }), UNAVAIL},
        {"complete: exclusive", BASE_CHECK(CanCallCompleteTransfer),
         with([](CallSetup& s) { s.state = PENDXFER; s.otherState = CONNECTED; s.exclusive = true; }), INUSE},
        {"complete: held with a consultation", BASE_CHECK(CanCallCompleteTransfer),
         with([](CallSetup& s) { s.state = PENDXFER; s.selected = false; s.otherState = LINECALLSTATE_RINGBACK; }), 0},
        {"complete: consultation with a held call", BASE_CHECK(CanCallCompleteTransfer),
         with([](CallSetup& s) { s.otherState = PENDXFER; }), 0},
        {"complete: alone", BASE_CHECK(CanCallCompleteTransfer), CallSetup{}, STATE},

        {"drop: out of service", BASE_CHECK(CanCallDrop), with([](CallSetup& s) { s.inService = false; }), LINESTATE},
        {"drop: idle", BASE_CHECK(CanCallDrop), with([](CallSetup& s) { s.state = LINECALLSTATE_IDLE; }), STATE},
        {"drop: not selected", BASE_CHECK(CanCallDrop), with([](CallSetup& s) { s.selected = false; }), STATE},
        {"drop: offering", BASE_CHECK(CanCallDrop), with([](CallSetup& s) { s.state = OFFERING; s.selected = false; }),
         0},
        {"drop: exclusive", BASE_CHECK(CanCallDrop), with([](CallSetup& s) { s.exclusive = true; }), INUSE},
        {"drop: no button", BASE_CHECK(CanCallDrop), with([](CallSetup& s) { s.button = -1; }), UNAVAIL},

        {"tone: not selected", BASE_CHECK(CanCallGenerateTone), with([](CallSetup& s) { s.selected = false; }), STATE},
        {"tone: ringback", BASE_CHECK(CanCallGenerateTone),
         with([](CallSetup& s) { s.state = LINECALLSTATE_RINGBACK; }), STATE},
        {"tone: exclusive", BASE_CHECK(CanCallGenerateTone), with([](CallSetup& s) { s.exclusive = true; }), INUSE},
        {"tone: ok out of service", BASE_CHECK(CanCallGenerateTone), with([](CallSetup& s) { s.inService = false; }), 0},

        {"hold: not selected", BASE_CHECK(CanCallHold), with([](CallSetup& s) { s.selected = false; }), STATE},
        {"hold: no Hold key", BASE_CHECK(CanCallHold), with([&](CallSetup& s) { s.withoutButton = kHold; }), UNAVAIL},
        {"hold: exclusive", BASE_CHECK(CanCallHold), with([](CallSetup& s) { s.exclusive = true; }), INUSE},
        {"hold: on hold", BASE_CHECK(CanCallHold), with([](CallSetup& s) { s.state = ONHOLD; }), STATE},
        {"hold: ok", BASE_CHECK(CanCallHold), CallSetup{}, 0},
        {"hold: generic set", [](CLineDevice& l, CTSPCall* c) { return l.CanCallHold(c); }, CallSetup{}, UNAVAIL},

        {"prepare: marked", BASE_CHECK(CanCallPrepareAddToConference), with([](CallSetup& s) { s.marked = true; }),
         UNAVAIL},
        {"prepare: not its own conference", BASE_CHECK(CanCallPrepareAddToConference), CallSetup{}, STATE},
        {"prepare: a member still connected", BASE_CHECK(CanCallPrepareAddToConference),
         with([](CallSetup& s) { s.ownConference = true; s.members = 1; s.memberState = CONNECTED; }), STATE},
        {"prepare: no Conference key", BASE_CHECK(CanCallPrepareAddToConference),
         with([&](CallSetup& s) { s.ownConference = true; s.members = 2; s.withoutButton = kConference; }), UNAVAIL},
        {"prepare: full", BASE_CHECK(CanCallPrepareAddToConference),
         with([](CallSetup& s) { s.ownConference = true; s.members = 5; }), FULL},
        {"prepare: pending", BASE_CHECK(CanCallPrepareAddToConference),
         with([](CallSetup& s) { s.ownConference = true; s.members = 2; s.otherState = PENDCONF; }), STATE},
        {"prepare: exclusive", BASE_CHECK(CanCallPrepareAddToConference),
         with([](CallSetup& s) { s.ownConference = true; s.members = 2; s.exclusive = true; }), INUSE},
        {"prepare: ok", BASE_CHECK(CanCallPrepareAddToConference),
         with([](CallSetup& s) { s.ownConference = true; s.members = 4; }), 0},

        {"setup conference: in a conference", BASE_CHECK(CanCallSetupConference),
         with([](CallSetup& s) { s.conference = CONNECTED; }), STATE},
        {"setup conference: no Conference key", BASE_CHECK(CanCallSetupConference),
         with([&](CallSetup& s) { s.withoutButton = kConference; }), UNAVAIL},
        {"setup conference: exclusive", BASE_CHECK(CanCallSetupConference),
         with([](CallSetup& s) { s.exclusive = true; }), INUSE},
        {"setup conference: pending", BASE_CHECK(CanCallSetupConference),
         with([](CallSetup& s) { s.otherState = PENDXFER; }), STATE},
        {"setup conference: ok", BASE_CHECK(CanCallSetupConference), CallSetup{}, 0},

        {"unhold: out of service", BASE_CHECK(CanCallUnhold),
         with([](CallSetup& s) { s.state = ONHOLD; s.selected = false; s.inService = false; }), LINESTATE},
        {"unhold: no button", BASE_CHECK(CanCallUnhold),
         with([](CallSetup& s) { s.state = ONHOLD; s.selected = false; s.button = -1; }), UNAVAIL},
        {"unhold: another call selected", BASE_CHECK(CanCallUnhold),
         with([](CallSetup& s) { s.state = ONHOLD; s.selected = false; s.otherState = CONNECTED;
                             // Another selected call gives a different code here than for
                             // answering: LINEERR_INVALCALLSTATE instead of LINEERR_INUSE. Callers
                             // see this code, so the two checks cannot simply be merged.
                             s.otherSelected = true; }), STATE},
        {"unhold: exclusive", BASE_CHECK(CanCallUnhold),
         with([](CallSetup& s) { s.state = PENDCONF; s.selected = false; s.exclusive = true; }), INUSE},
        {"unhold: connected", BASE_CHECK(CanCallUnhold), with([](CallSetup& s) { s.selected = false; }), STATE},
        {"unhold: ok", BASE_CHECK(CanCallUnhold), with([](CallSetup& s) { s.state = ONHOLD; s.selected = false; }), 0},

        {"dial: out of service", BASE_CHECK(CanCallDial), with([](CallSetup& s) { s.inService = false; }), LINESTATE},
        {"dial: not selected", BASE_CHECK(CanCallDial), with([](CallSetup& s) { s.selected = false; }), STATE},
        {"dial: pending", BASE_CHECK(CanCallDial), with([](CallSetup& s) { s.dialPending = true; }), INUSE},
        {"dial: exclusive", BASE_CHECK(CanCallDial), with([](CallSetup& s) { s.exclusive = true; }), INUSE},
        {"dial: ok", BASE_CHECK(CanCallDial), CallSetup{}, 0},
        {"digits: not selected", BASE_CHECK(CanCallGenerateDigits), with([](CallSetup& s) { s.selected = false; }),
         STATE},
        {"digits: exclusive", BASE_CHECK(CanCallGenerateDigits), with([](CallSetup& s) { s.exclusive = true; }), INUSE},
        {"digits: ok", BASE_CHECK(CanCallGenerateDigits), CallSetup{}, 0},
        {"accept: offering", BASE_CHECK(CanCallAccept), with([](CallSetup& s) { s.state = OFFERING; }), 0},
        {"accept: accepted", BASE_CHECK(CanCallAccept), with([](CallSetup& s) { s.state = LINECALLSTATE_ACCEPTED; }),
         STATE},
    };

    startProvider();
    ASSERT_EQ(open(), 0);
    ASSERT_TRUE(openAnswersHandled()); // else the carrier's answer can put the line back in service
    GenericSetLine& l = line();
    fake().setAnswers(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CallSetup& s = row.setup;
        // Adds a call to the line in the given state. The line holds it from then on, and the end
        // of the loop takes it off again through RemoveCall.
        auto newCall = [&](DWORD state, int button) {
            auto* call = new CTSPCall(&l, nullptr, 0, button);
            l.AddCall(call);
            call->SetState(state, 0);
            return call;
        };
        CTSPCall* call = newCall(s.state, s.button);
        if (s.selected)
            l.SetSelectedCall(call);
        if (s.marked)
            call->ModifyFlags(line::kCallFlagMarked, 1);
        // The state 0 means that there is no other call. The other call uses the second
        // appearance, so that it does not share a button with the call under test.
        if (s.otherState) {
            CTSPCall* other = newCall(s.otherState, kAppearance1 + 1);
            if (s.otherSelected)
                l.SetSelectedCall(other);
        }
        // A conference call is recognised by pointing to itself. The call under test is linked to
        // it as a member, and the conference call has no button of its own.
        if (s.conference) {
            CTSPCall* conference = newCall(s.conference, -1);
            conference->SetConferenceCall(conference);
            call->SetConferenceCall(conference);
        }
        if (s.ownConference) {
            call->SetConferenceCall(call);
            for (DWORD i = 0; i < s.members; ++i)
                newCall(s.memberState, kAppearance1)->SetConferenceCall(call);
        }
        DWORD savedFunction = 0;
        if (s.withoutButton >= 0) {
            // The function is remembered because the button belongs to the line, not to the row.
            // If it were lost, later rows that need the key would fail with
            // LINEERR_OPERATIONUNAVAIL.
            savedFunction = l.GetButton(s.withoutButton)->GetButtonFunction();
            l.GetButton(s.withoutButton)->SetButtonFunction(line::kButtonFunctionNone);
        }
        if (!s.inService)
            l.SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, false);
        if (s.exclusive) {
            auto request = std::make_unique<CAsyncRequest>(REQUEST_PARK, 77, true);
            ASSERT_TRUE(l.QueueRequest(request));
        }
        if (s.dialPending)
            channel().SetDialBuffer("123");

        EXPECT_EQ(row.check(l, call), row.expected);

        channel().ClearDialBuffer();
        // The clean-up runs for every row, also where nothing was changed; emptying an empty queue
        // or setting a flag that is already set does no harm to the next scene.
        l.DeleteAllRequests();
        l.SetDevStatus(LINEDEVSTATUSFLAGS_INSERVICE, true);
        if (s.withoutButton >= 0)
            l.GetButton(s.withoutButton)->SetButtonFunction(savedFunction);
        // The selection goes first, so that the line does not keep pointing to a call that is
        // about to be removed.
        l.SetSelectedCall(nullptr);
        // The channel thread also walks the line's calls and can collect them. The mutex keeps the
        // list unchanged between finding a call and removing it.
        std::lock_guard lock(l.Mutex());
        // The conference links are cut in a pass of their own. Removing the calls in one go would
        // leave members pointing to a conference call that is already off the line.
        for (CTSPCall* c = l.GetNextCall(nullptr); c; c = l.GetNextCall(c))
            c->SetConferenceCall(nullptr);
        // Asks for the first call again each time, because a removed call can no longer serve as
        // the position for GetNextCall.
        while (CTSPCall* c = l.GetNextCall(nullptr))
            l.RemoveCall(c);
    }
}

// --- Ringing, open and close ------------------------------------------------------------------

TEST_F(LineTest, RingingIsCountedOnTheTestClockUntilACallIsSelected)
{
    startProvider();
    ASSERT_EQ(open(), 0);
    // Else the pass that follows the carrier's answer can come after the call is added and note
    // the ringing before the first pass of the clock.
    ASSERT_TRUE(openAnswersHandled());
    const size_t sleepers = 2; // the channel thread and GlobalThread
    // Both threads must be waiting on the test clock before it is advanced. A thread that goes to
    // sleep only after the advance would miss it, and the pass times below would shift.
    ASSERT_TRUE(clock->waitForSleepers(sleepers));
    auto* call = new CTSPCall(&line(), nullptr, 0, kAppearance1);
    line().AddCall(call);
    call->SetState(LINECALLSTATE_OFFERING, 0);
    tapi.clear();
    // Collects the ring counts of the RINGING events in the order they were sent; the ring mode in
    // p2 is expected to be 1 in each of them.
    auto ringEvents = [&] {
        std::vector<DWORD> counts;
        for (const auto& e : tapi.events(LINE_LINEDEVSTATE))
            if (e.p1 == LINEDEVSTATE_RINGING) {
                EXPECT_EQ(e.p2, DWORD_PTR{1});
                counts.push_back(static_cast<DWORD>(e.p3));
            }
        return counts;
    };
    // Makes exactly one pass: the clock moves by one period, and the wait returns when the woken
    // threads sleep again, so the events of the pass are already recorded.
    auto pass = [&] {
        clock->advanceMs(channel::kIdlePassMs);
        ASSERT_TRUE(clock->waitForSleepers(sleepers));
    };
    pass(); // the first pass notes the ringing
    std::vector<int> at;
    // Notes the time of a pass in which a new event appeared. The last expected time is 14000 ms,
    // so 70 passes suffice only while kIdlePassMs is at least 200; a shorter period needs more
    // passes.
    for (int i = 1; i <= 70; ++i) {
        pass();
        if (ringEvents().size() > at.size())
            at.push_back(i * static_cast<int>(channel::kIdlePassMs));
    }
    // Counted from the pass that noted the ringing, the first ring is reported after 2 seconds and
    // the next ones 6 seconds apart, with the count going up by one.
    EXPECT_EQ(at, (std::vector<int>{2000, 8000, 14000}));
    EXPECT_EQ(ringEvents(), (std::vector<DWORD>{1, 2, 3}));

    line().SetSelectedCall(call);
    // At 200 ms or more a pass, 40 passes cover at least 8 seconds. That is longer than the 6
    // seconds between rings, so a ring count that went on after the selection would be seen.
    for (int i = 0; i < 40; ++i)
        pass();
    EXPECT_EQ(ringEvents().size(), 3u);
}

// Follows the answer of periodicWorkDue through the states of a line: closed, open and idle, with
// a call, and with a request. An idle line must answer no, since otherwise its channel thread
// would keep waking up without need.
TEST_F(LineTest, PeriodicWorkIsDueOnAnOpenLineWithRequestsOrCallsOnly)
{
    startProvider();
    EXPECT_FALSE(line().periodicWorkDue());
    ASSERT_EQ(open(), 0);
    ASSERT_TRUE(openAnswersHandled());
    EXPECT_FALSE(line().periodicWorkDue());
    auto* call = new CTSPCall(&line(), nullptr, 0, kAppearance1);
    line().AddCall(call);
    EXPECT_TRUE(line().periodicWorkDue());
    line().RemoveCall(call);
    EXPECT_FALSE(line().periodicWorkDue());
    {
        // Held, so that the pump the queueing wakes cannot finish the request before it is seen.
        std::lock_guard lock(line().Mutex());
        auto request = std::make_unique<CAsyncRequest>(REQUEST_DROP, 1, false);
        // The plain pointer is taken before queueing, because the request is handed over there,
        // and is needed to remove it again.
        CAsyncRequest* queued = request.get();
        ASSERT_TRUE(line().QueueRequest(request));
        EXPECT_TRUE(line().periodicWorkDue());
        // Removed while the mutex is still held, so the woken thread finds no request when it gets
        // its turn.
        line().RemoveRequest(queued);
    }
}

// On the real clock the channel of an idle open line waits on its events alone: a call added
// from another thread (here the test's) takes it out of that wait, and its pass collects the call.
TEST_F(LineTest, OnTheRealClockACallAddedFromAnotherThreadGetsTheIdleLinesPass)
{
    // Installing no clock selects the real one and returns the test clock for later. It has to
    // happen before the provider starts, so that its threads wait on the real clock from the
    // beginning.
    const auto testClock = platform::base::installClock(nullptr);
    startProvider();
    ASSERT_EQ(open(), 0);
    ASSERT_TRUE(openAnswersHandled());
    ASSERT_FALSE(line().periodicWorkDue());
    auto* call = new CTSPCall(&line(), nullptr, 0, kAppearance1);
    // The flag is set before the call is added. The first pass that sees the call can then collect
    // it, and the test does not depend on a second one.
    call->ModifyFlags(CALLFLAG_DELETE, 1);
    line().AddCall(call);
    EXPECT_TRUE(eventually([&] { return line().GetNumCalls() == 0; }));
    EXPECT_TRUE(logged("TSPCLASS Garbage Collect - deleting"));
    // The provider ends while the real clock is still installed, so none of its threads is in a
    // wait when the clock is exchanged.
    provider.reset();
    platform::base::installClock(testClock);
}

// A channel that does not start must leave the line closed but usable: the same line opens as soon
// as the channel accepts the start.
TEST_F(LineTest, ARefusedChannelStartFailsTheOpen)
{
    startProvider();
    fake().setResult("TSDI_StartChannel", TSDI_FAILURE);
    EXPECT_EQ(open(), LINEERR_NODRIVER);
    EXPECT_TRUE(logged("CLineDevice::TSP_lineOpen: Can't OpenDeviceInterface"));
    EXPECT_FALSE(channel().IsOpen());
    EXPECT_FALSE(line().IsOpen());
    fake().setResult("TSDI_StartChannel", TSDI_SUCCESS);
    EXPECT_EQ(open(), 0);
}

// The line is closed while a call, a request, digits and a beep are all present, to show that
// nothing of them survives into the next open.
TEST_F(LineTest, CloseRemovesTheCallsStopsTheChannelAndTheLineOpensAgain)
{
    startProvider();
    ASSERT_EQ(open(), 0);
    auto* call = new CTSPCall(&line(), nullptr, 0, kAppearance1);
    line().AddCall(call);
    auto request = std::make_unique<CAsyncRequest>(REQUEST_PARK, 5, false);
    ASSERT_TRUE(line().QueueRequest(request));
    channel().SetDialBuffer("12");

    // A beep in progress is cancelled and waited for (100 ms steps of the clock) before the close.
    channel().SetBeepInProgress(true);
    // The close runs on its own thread because it waits on the test clock for the beep to end.
    // Only this test moves that clock, so calling the close directly would block for good.
    std::thread closer([&] { EXPECT_EQ(line().TSP_lineClose(), 0); });
    ASSERT_TRUE(fake().waitForCalls("TSDI_DSPGenerateBeep", 1));
    EXPECT_EQ(fake().calls("TSDI_DSPGenerateBeep")[0].args, std::vector<uint32_t>{0});
    ASSERT_TRUE(clock->waitForSleepers(3)); // the closer's poll, the channel thread, GlobalThread
    // The beep is ended before the clock moves. The next poll then finds it finished, and one step
    // of the clock is enough for the close to return.
    channel().SetBeepInProgress(false);
    clock->advanceMs(line::kBeepCancelPollMs);
    closer.join();
    EXPECT_TRUE(logged("CLineDevice::TSP_lineClose() Cancelling a beep in progress on channel: 0"));
    EXPECT_FALSE(channel().IsOpen());
    EXPECT_FALSE(line().IsOpen());
    EXPECT_EQ(line().GetNumCalls(), 0u);
    EXPECT_EQ(line().GetRequestCount(), 0u);
    EXPECT_EQ(line().GetTapiLine(), nullptr);
    // The closing mark stays set after the close has returned; it is the next open that takes it
    // back.
    EXPECT_TRUE(line().IsClosing());

    ASSERT_EQ(open(), 0);
    // The digits put into the dial buffer before the close are gone. Had they stayed, the line
    // would refuse its first dial as one already running.
    EXPECT_TRUE(line().IsDialComplete());
    EXPECT_FALSE(line().IsClosing());
    EXPECT_EQ(fake().count("TSDI_StartChannel"), 2u);
}

// --- Utilities and the generic set's numbering ---------------------------------------------------

TEST_F(LineTest, TheGenericSetsNumberingAndTheLinesUtilities)
{
    startProvider();
    ASSERT_EQ(open(), 0);
    GenericSetLine& l = line();
    // Lamps: the status lamp, the in-use lamp (bit 31), none.
    EXPECT_EQ(l.GetLampID_TSP(0x8013), 19);
    // Codes 0x8012 and 0x8013 are two lamps of the same button 19. The result with bit 31 set is a
    // negative int, so it is not the -1 for "no lamp" but must be compared as a DWORD.
    EXPECT_EQ(static_cast<DWORD>(l.GetLampID_TSP(0x8012)), 19u | GenericSetLine::kSecondLampBit);
    EXPECT_EQ(l.GetLampID_TSP(0x800D), 15);
    EXPECT_EQ(l.GetLampID_TSP(0x1234), -1);
    EXPECT_EQ(l.GetButtonLampID(17, 1), 0x800E);
    // The button has no lamp at index 2, so a caller can go through the lamps until it gets -1.
    EXPECT_EQ(l.GetButtonLampID(17, 2), -1);
    // Keys and board ids.
    EXPECT_EQ(l.GetButtonID_TSP(0x800A), 14);
    EXPECT_EQ(l.GetButtonKeyCode(14), 0x800A);
    EXPECT_EQ(l.GetButtonKeyCode(27), -1);
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x0122), -1);
    EXPECT_TRUE(logged("GenericSetLine::ostrelToPellam_buttonID(), invalid Type"));
    // Board id 9 is the last one with a key: 17 + 9 = 26, and the set has the buttons 0 to 26. Id
    // 0x0A has none, and 0x0122 is refused earlier for its type.
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x0009), 26);
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x000A), -1);
    EXPECT_EQ(l.pellamToOstrel_buttonID(17), 0);
    EXPECT_EQ(l.pellamToOstrel_buttonID(27), -1);
    EXPECT_EQ(l.GetButton(11)->GetDescription(), u"Keypad #");
    EXPECT_EQ(l.GetButton(12)->GetDescription(), u"Conference");

    // Free appearances: the record's two "100" appearances, while their status lamps are off.
    EXPECT_EQ(l.GetAvailableAppearance(0, -1), 17);
    l.GetVPhone()->SetLampMode(17, PHONELAMPMODE_STEADY, 0);
    // An address of -1 accepts an appearance of any address. Button 17 is skipped because its lamp
    // is lit, which leaves 18; once that lamp flashes too, none is free.
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), 18);
    l.GetVPhone()->SetLampMode(18, PHONELAMPMODE_FLASH, 0);
    EXPECT_EQ(l.GetAvailableAppearance(0, -1), -1);
    // GetCallAppearance does not look at the lamps: it still gives 17 although both appearances
    // are busy. It fails only for an address that no appearance carries.
    EXPECT_EQ(l.GetCallAppearance(0, -1), 17);
    EXPECT_EQ(l.GetCallAppearance(3, -1), -1);
    EXPECT_TRUE(logged("CLineDevice::GetCallAppearance failed!"));

    EXPECT_TRUE(l.IsPhoneOnHook());
    // Hands-free use counts as off hook, so the check cannot rely on the handset alone.
    l.GetVPhone()->SetHookSwitchMode(PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_MICSPEAKER);
    EXPECT_FALSE(l.IsPhoneOnHook());

    // A conference left with one member: the member takes its state and the selection, the
    // conference call goes idle.
    auto* conference = new CTSPCall(&l, nullptr, 0, -1);
    auto* member = new CTSPCall(&l, nullptr, 0, 17);
    l.AddCall(conference);
    l.AddCall(member);
    conference->SetConferenceCall(conference);
    member->SetConferenceCall(conference);
    conference->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    member->SetState(LINECALLSTATE_CONFERENCED, 0);
    l.SetSelectedCall(conference);
    // The member sits on button 17, but while it is in a conference the search gives the
    // conference call. After the conference is dissolved below, the same search gives the member
    // itself.
    EXPECT_EQ(l.FindCallOnButton(17, nullptr), conference);
    EXPECT_EQ(l.CheckForInvalidConsCall(u"Transfer"), 0);
    member->SetDisplay(u"Transfer to 4002");
    // The answer depends on the display text of a call: it is 0 as long as no call shows the word
    // and 1 once the member's display contains it.
    EXPECT_EQ(l.CheckForInvalidConsCall(u"Transfer"), 1);
    l.CheckConferences();
    EXPECT_EQ(member->GetCallState(), DWORD{LINECALLSTATE_CONNECTED});
    EXPECT_EQ(member->GetCallStateMode(), DWORD{LINECONNECTEDMODE_ACTIVE});
    EXPECT_EQ(member->GetConferenceCall(), nullptr);
    EXPECT_EQ(conference->GetCallState(), DWORD{LINECALLSTATE_IDLE});
    EXPECT_EQ(l.GetSelectedCall(), member);
    EXPECT_EQ(l.FindCallOnButton(17, nullptr), member);
}

// The generic set's models come from the frame's table: the two Lucent models by their exact
// names, each with the 27 keys; another spelling makes no keys of the set.
TEST_F(LineTest, TheGenericSetsModelsAreTheFramesRows)
{
    // A row count of 0 stands for a model without phone information. The name is compared with its
    // case, so "7434d" is unknown and gets 12 buttons, the numbers 0 to 11 that end with "Keypad
    // #".
    struct Case {
        const char16_t* phone;
        DWORD buttons, rows;
    } const cases[] = {{u"7434D", 27, 1}, {u"8434", 27, 2}, {u"7434d", 12, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToNarrow(c.phone));
        provider.reset();
        // The phone name is part of the channel's record, so it has to be replaced while no
        // provider exists; the next start builds the set from it.
        for (uint32_t i = 0; i < kChannels; ++i)
            setRecord(i, u"Lucen74", c.phone);
        startProvider();
        GenericSetLine& l = line();
        EXPECT_EQ(l.GetNumButtons(), c.buttons);
        EXPECT_EQ(l.GetPhoneInfo() != nullptr, c.rows != 0);
        if (l.GetPhoneInfo()) {
            EXPECT_EQ(l.GetPhoneInfo()->rows, c.rows);
            EXPECT_EQ(l.GetPhoneInfo()->columns, 40u);
        }
    }
}

// --- Framework slots --------------------------------------------------------------------------

TEST_F(LineTest, CapsIdsIconAndExtensionVersions)
{
    startProvider();
    const LINEDEVCAPS& caps = line().GetDevCapsImage();
    EXPECT_EQ(caps.dwMediaModes, 62u);
    EXPECT_EQ(caps.dwLineStates, 0x8CEu);
    EXPECT_EQ(caps.dwDevCapFlags, 0x120u);
    EXPECT_EQ(caps.dwPermanentLineID, 108622u);
    EXPECT_EQ(line().GetSwitchInfo(), u"Lucent Definity G3 Series");
    EXPECT_EQ(line().GetLineFeatures(), 8u);
    EXPECT_EQ(line().GetDevStatusFlags() & 5u, 5u);
    ASSERT_EQ(open(), 0);

    // A VARSTRING is a header followed by its data in the same memory. The header takes 24 bytes,
    // so 40 of the 64 are left for the value, and the alignment lets the buffer be used as the
    // structure.
    alignas(8) uint8_t buffer[64] = {};
    auto* id = reinterpret_cast<VARSTRING*>(buffer);
    id->dwTotalSize = sizeof buffer;
    EXPECT_EQ(line(2).TSP_lineGetID(0, nullptr, LINECALLSELECT_LINE, id, u"tapi/line", nullptr), 0);
    DWORD value = 0;
    std::memcpy(&value, buffer + id->dwStringOffset, sizeof value);
    EXPECT_EQ(value, 2u);
    // The record gives the line one address, number 0, so 1 is the first invalid one.
    EXPECT_EQ(line().TSP_lineGetID(1, nullptr, LINECALLSELECT_ADDRESS, id, u"tapi/line", nullptr),
              LINEERR_INVALADDRESSID);
    EXPECT_EQ(line().TSP_lineGetID(0, nullptr, LINECALLSELECT_ADDRESS, id, u"tapi/line", nullptr), 0);

    HICON icon = nullptr;
    EXPECT_EQ(line().TSP_lineGetIcon(u"tapi/phone", &icon), LINEERR_INVALDEVICECLASS);
    EXPECT_EQ(line().TSP_lineGetIcon(u"tapi/line", nullptr), LINEERR_INVALPOINTER);
    EXPECT_EQ(line().TSP_lineGetIcon(u"tapi/line", &icon), 0);
    EXPECT_NE(icon, nullptr);
    LINEEXTENSIONID ext{};
    EXPECT_EQ(line().TSP_lineGetExtensionID(TSPI_VERSION, &ext), 0);
    EXPECT_EQ(ext.dwExtensionID0, 0xC50CA2E0u);
    EXPECT_EQ(ext.dwExtensionID3, 0xA8F65A97u);

    DWORD version = 0;
    // DSP kind 1 can work with 1 and 0x20002. Both lie in the offered range, and the higher one is
    // chosen.
    EXPECT_EQ(line().TSP_lineNegotiateExtVersion(TSPI_VERSION, 1, 0x30000, &version), 0);
    EXPECT_EQ(version, 0x20002u);
    // 0x10001 is inside the range but belongs to DSP kind 2, so nothing is left to agree on. The
    // request is repeated to show that the first refusal does not change the answer to the second.
    EXPECT_EQ(line().TSP_lineNegotiateExtVersion(TSPI_VERSION, 0x10000, 0x10001, &version),
              LINEERR_INCOMPATIBLEEXTVERSION);
    EXPECT_EQ(line().TSP_lineNegotiateExtVersion(TSPI_VERSION, 0x10000, 0x10001, &version),
              LINEERR_INCOMPATIBLEEXTVERSION);
    // Init read the configuration of every line, opened or not.
    EXPECT_EQ(line(1).TSP_lineNegotiateExtVersion(TSPI_VERSION, 1, 2, &version), 0);
    EXPECT_EQ(version, 1u);
    // Version 0 selects no extension and is accepted without negotiation, unlike 0x10001, which
    // this DSP kind cannot use.
    EXPECT_EQ(line().TSP_lineSelectExtVersion(0), 0);
    EXPECT_EQ(line().TSP_lineSelectExtVersion(0x10001), LINEERR_INCOMPATIBLEEXTVERSION);
    EXPECT_TRUE(logged("CLineDevice::TSP_lineSelectExtVersion() Invalid version: 0x10001"));
    EXPECT_EQ(line().TSP_lineSelectExtVersion(0x20002), 0);
    // The selection is written to the provider's key, replacing the 1 saved by the open. That key
    // is shared by the provider's lines, so the choice made on one line is what the others read at
    // their next open.
    EXPECT_EQ(providerKey().readDword(devconfig::kVersionValueName).valueOr(0), 0x20002u);
}

} // namespace
} // namespace tsp::provider::testing
