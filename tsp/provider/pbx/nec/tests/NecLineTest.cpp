// The NEC Dterm line: its tables and translations, the station-first addresses, the lamp and
// voice-state handlers, and the display tracking that follows transfers and conferences.

#include "NecFixture.h"

namespace nectest {
namespace {

// One row of the expected key table. Its position in kExpected is the button ID used all through
// these tests: row 12 is LF1, row 38 Conference, row 43 Speaker and row 44 MWI. A row put in or
// taken out in the middle therefore shifts the ID of each key after it.
struct Row {
    const char* name;
    // Line keys need three separate numbers, because their key codes do not run on as the lamp and
    // board IDs do. LF16 has key 0x1F, lamp 0x100F and board ID 0xF, while LF17 has key 0xA0, lamp
    // 0x1010 and board ID 0x10. A lamp-only row such as MWI has keyCode 0, and a key without a
    // lamp, such as Hold, has lampID 0.
    DWORD mode, function, lineKey, keyCode, secondKeyCode, lampID, boardButtonID;
};

// The Dterm Series III keys, row by row.
const Row kExpected[] = {
    {"0", 8, 46, 0, 0x2A, 0x2F, 0, 0x10000000},
    {"1", 8, 46, 0, 0x21, 0x2F, 0, 0x10000000},
    {"2", 8, 46, 0, 0x22, 0x2F, 0, 0x10000000},
    {"3", 8, 46, 0, 0x23, 0x2F, 0, 0x10000000},
    {"4", 8, 46, 0, 0x24, 0x2F, 0, 0x10000000},
    {"5", 8, 46, 0, 0x25, 0x2F, 0, 0x10000000},
    {"6", 8, 46, 0, 0x26, 0x2F, 0, 0x10000000},
    {"7", 8, 46, 0, 0x27, 0x2F, 0, 0x10000000},
    {"8", 8, 46, 0, 0x28, 0x2F, 0, 0x10000000},
    {"9", 8, 46, 0, 0x29, 0x2F, 0, 0x10000000},
    {"*", 8, 46, 0, 0x2B, 0x2F, 0, 0x10000000},
    {"#", 8, 46, 0, 0x2C, 0x2F, 0, 0x10000000},
    {"Line/Feature 1", 2, 0, 1, 0x10, 0x10, 0x1000, 0},
    {"Line/Feature 2", 2, 0, 1, 0x11, 0x11, 0x1001, 0x1},
    {"Line/Feature 3", 2, 0, 1, 0x12, 0x12, 0x1002, 0x2},
    {"Line/Feature 4", 2, 0, 1, 0x13, 0x13, 0x1003, 0x3},
    {"Line/Feature 5", 2, 0, 1, 0x14, 0x14, 0x1004, 0x4},
    {"Line/Feature 6", 2, 0, 1, 0x15, 0x15, 0x1005, 0x5},
    {"Line/Feature 7", 2, 0, 1, 0x16, 0x16, 0x1006, 0x6},
    {"Line/Feature 8", 2, 0, 1, 0x17, 0x17, 0x1007, 0x7},
    {"Line/Feature 9", 2, 0, 1, 0x18, 0x18, 0x1008, 0x8},
    {"Line/Feature 10", 2, 0, 1, 0x19, 0x19, 0x1009, 0x9},
    {"Line/Feature 11", 2, 0, 1, 0x1A, 0x1A, 0x100A, 0xA},
    {"Line/Feature 12", 2, 0, 1, 0x1B, 0x1B, 0x100B, 0xB},
    {"Line/Feature 13", 2, 0, 1, 0x1C, 0x1C, 0x100C, 0xC},
    {"Line/Feature 14", 2, 0, 1, 0x1D, 0x1D, 0x100D, 0xD},
    {"Line/Feature 15", 2, 0, 1, 0x1E, 0x1E, 0x100E, 0xE},
    {"Line/Feature 16", 2, 0, 1, 0x1F, 0x1F, 0x100F, 0xF},
    {"Line/Feature 17", 2, 0, 1, 0xA0, 0xA0, 0x1010, 0x10},
    {"Line/Feature 18", 2, 0, 1, 0xA1, 0xA1, 0x1011, 0x11},
    {"Line/Feature 19", 2, 0, 1, 0xA2, 0xA2, 0x1012, 0x12},
    {"Line/Feature 20", 2, 0, 1, 0xA3, 0xA3, 0x1013, 0x13},
    {"Line/Feature 21", 2, 0, 1, 0xA4, 0xA4, 0x1014, 0x14},
    {"Line/Feature 22", 2, 0, 1, 0xA5, 0xA5, 0x1015, 0x15},
    {"Line/Feature 23", 2, 0, 1, 0xA6, 0xA6, 0x1016, 0x16},
    {"Line/Feature 24", 2, 0, 1, 0xA7, 0xA7, 0x1017, 0x17},
    {"Transfer", 4, 2, 0, 0x50, 0, 0, 0x10000000},
    {"LNR SPD", 4, 46, 0, 0x51, 0, 0x5005, 0x10000000},
    {"Conference", 4, 1, 0, 0x52, 0, 0x5002, 0x10000000},
    {"Hold", 4, 4, 0, 0x53, 0, 0, 0x10000000},
    {"Recall", 4, 5, 0, 0x54, 0, 0, 0x10000000},
    {"FNC", 4, 46, 0, 0x55, 0, 0x5003, 0x10000000},
    {"Answer", 4, 46, 0, 0x56, 0, 0x5006, 0x10000000},
    {"Speaker", 4, 21, 0, 0x57, 0, 0x5007, 0x10000000},
    {"MWI", 4, 38, 0, 0, 0, 0x5001, 0x10000000},
    {"ICM", 4, 46, 0, 0, 0, 0x5008, 0x10000000},
    {"MIC", 4, 46, 0, 0, 0, 0x5009, 0x10000000},
    {"Application 1", 16, 46, 0, 0x30, 0x30, 0, 0x10000000},
    {"Application 2", 16, 46, 0, 0x31, 0x31, 0, 0x10000000},
    {"Application 3", 16, 46, 0, 0x32, 0x32, 0, 0x10000000},
    {"Application 4", 16, 46, 0, 0x33, 0x33, 0, 0x10000000},
    {"Application 5", 16, 46, 0, 0x34, 0x34, 0, 0x10000000},
    {"Application 6", 16, 46, 0, 0x35, 0x35, 0, 0x10000000},
    {"Application 7", 16, 46, 0, 0x36, 0x36, 0, 0x10000000},
    {"Application 8", 16, 46, 0, 0x37, 0x37, 0, 0x10000000},
    {"Application 9", 16, 46, 0, 0x38, 0x38, 0, 0x10000000},
    {"Application 10", 16, 46, 0, 0x39, 0x39, 0, 0x10000000},
    {"Application 11", 16, 46, 0, 0x3A, 0x3A, 0, 0x10000000},
    {"Application 12", 16, 46, 0, 0x3B, 0x3B, 0, 0x10000000},
    {"Application 13", 16, 46, 0, 0x3C, 0x3C, 0, 0x10000000},
    {"Application 14", 16, 46, 0, 0x3D, 0x3D, 0, 0x10000000},
    {"Application 15", 16, 46, 0, 0x3E, 0x3E, 0, 0x10000000},
    {"Application 16", 16, 46, 0, 0x3F, 0x3F, 0, 0x10000000},
    {"Application 17", 16, 46, 0, 0x40, 0x40, 0, 0x10000000},
    {"Application 18", 16, 46, 0, 0x41, 0x41, 0, 0x10000000},
    {"Application 19", 16, 46, 0, 0x42, 0x42, 0, 0x10000000},
    {"Application 20", 16, 46, 0, 0x43, 0x43, 0, 0x10000000},
    {"Volume Up", 16, 19, 0, 0x5F, 0, 0, 0x10000000},
    {"Volume Down", 16, 20, 0, 0x5E, 0, 0, 0x10000000},
};

// Compares the layout field by field with literal numbers, so a changed constant in the product
// code shows up here instead of changing both sides alike.
TEST_F(NecTest, TheDtermLayoutIsTheSetsKeys)
{
    // The sizes must agree before the loop starts, since it indexes both arrays with the same i.
    // ASSERT ends the test here, where EXPECT would go on and could read past the end of a shorter
    // layout.
    ASSERT_EQ(TableRows(kDtermLayout), std::size(kExpected));
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        SCOPED_TRACE(i);
        const PhoneButtonInfo& r = kDtermLayout[i];
        const Row& e = kExpected[i];
        EXPECT_EQ(WideToNarrow(r.name), e.name);
        EXPECT_EQ(r.mode, e.mode);
        EXPECT_EQ(r.function, e.function);
        EXPECT_EQ(r.lineKey, e.lineKey);
        EXPECT_EQ(r.keyCode, e.keyCode);
        EXPECT_EQ(r.secondKeyCode, e.secondKeyCode);
        EXPECT_EQ(r.lampID, e.lampID);
        // Row has no column for the second lamp because the value is the same for the whole set:
        // no key may have one.
        EXPECT_EQ(r.secondLampID, 0u);
        EXPECT_EQ(r.boardButtonID, e.boardButtonID);
    }
}

// Follows one set from construction to destruction. The start must leave its trace and 69 buttons,
// the lookups must map key codes, lamp IDs and board IDs to rows of the layout, and the one
// configurable feature must have reached LF1.
TEST_F(NecTest, TheSetMakesItsButtonsAndTranslatesKeysLampsAndBoardIds)
{
    start();
    CNECdt& l = line();
    EXPECT_TRUE(logged("CNECdt Constructor"));
    EXPECT_TRUE(logged("Start CNECdt::CreateButtons"));
    EXPECT_TRUE(logged("GetPhoneModel returns: |Dterm Series III|"));
    // The two numbers after the model are the rows and columns of the screen. SetDisplaySize then
    // traces them with their product, 2 x 20 = 40, which is also the length of the text the
    // fixture's screen() builds.
    EXPECT_TRUE(logged("m_pPhoneInfo: |Dterm Series III|2|20|"));
    EXPECT_TRUE(logged("Done creating 69 buttons"));
    EXPECT_TRUE(logged("End CNECdt::CreateButtons, return TRUE"));
    EXPECT_TRUE(logged("SetDisplaySize: |2|20|40|"));
    EXPECT_TRUE(logged("End CNECdt::GetConfiguration, return TRUE"));
    // 69 is 12 keypad keys, 24 line keys, 11 feature keys and lamps, 20 application keys and 2
    // volume keys. The lookups below expect IDs as high as 43, so a wrong count stops the test
    // first.
    ASSERT_EQ(l.GetNumButtons(), 69u);
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer, which lets one table
        // drive four different lookup methods. A null trace means that the row checks the returned
        // value only.
        LONG (*call)(CNECdt&);
        LONG expected;
        const char* trace;
    };
    // Failed lookups return -1 whatever the cause, so only the trace tells a bad type from a bad
    // ID or an ID that no key carries. Board IDs 0 to 0x17 are the 24 line keys, hence 0x17 gives
    // 35 and 0x18 is refused. Key code 0x2F stands in twelve keypad rows as the second code, and
    // its -1 shows that GetButtonID_TSP compares the first code alone.
    const Case cases[] = {
        {"key LF1", [](CNECdt& x) { return x.GetButtonID_TSP(0x10); }, 12, "CNECdt::GetButtonID_TSP success return 12"},
        {"key LF24", [](CNECdt& x) { return x.GetButtonID_TSP(0xA7); }, 35, nullptr},
        {"key Speaker", [](CNECdt& x) { return x.GetButtonID_TSP(0x57); }, 43, nullptr},
        // The keypad is searched too: row 0's code is the '0' key.
        {"key 0", [](CNECdt& x) { return x.GetButtonID_TSP(0x2A); }, 0, nullptr},
        {"second key code", [](CNECdt& x) { return x.GetButtonID_TSP(0x2F); }, -1, nullptr},
        {"lamp LF1", [](CNECdt& x) { return x.GetLampID_TSP(0x1000); }, 12, nullptr},
        {"lamp LF24", [](CNECdt& x) { return x.GetLampID_TSP(0x1017); }, 35, nullptr},
        {"lamp Conference", [](CNECdt& x) { return x.GetLampID_TSP(0x5002); }, 38, nullptr},
        {"lamp 0x10", [](CNECdt& x) { return x.GetLampID_TSP(0x0010); }, -1, "CNECdt::GetLampID_TSP() error return"},
        {"lamp 0x5004", [](CNECdt& x) { return x.GetLampID_TSP(0x5004); }, -1, "CNECdt::GetLampID_TSP() error return"},
        {"board 0", [](CNECdt& x) { return x.ostrelToPellam_buttonID(0); }, 12, nullptr},
        {"board 0x17", [](CNECdt& x) { return x.ostrelToPellam_buttonID(0x17); }, 35, nullptr},
        {"board 0x18", [](CNECdt& x) { return x.ostrelToPellam_buttonID(0x18); }, -1,
         "CNECdt::ostrelToPellam_buttonID(), invalid ID"},
        {"board 0x101", [](CNECdt& x) { return x.ostrelToPellam_buttonID(0x101); }, -1,
         "CNECdt::ostrelToPellam_buttonID(), invalid ID"},
        {"board 0x100", [](CNECdt& x) { return x.ostrelToPellam_buttonID(0x100); }, -1,
         "CNECdt::ostrelToPellam_buttonID() error return"},
        {"board 0x200", [](CNECdt& x) { return x.ostrelToPellam_buttonID(0x200); }, -1,
         "CNECdt::ostrelToPellam_buttonID(), invalid Type"},
        {"no board id", [](CNECdt& x) { return x.ostrelToPellam_buttonID(kNoBoardButton); }, -1,
         "CNECdt::ostrelToPellam_buttonID(), invalid Type"},
        {"board id of LF2", [](CNECdt& x) { return x.pellamToOstrel_buttonID(13); }, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied before each lookup, because the count below must cover the lines of this call
        // and nothing left from the start or from an earlier row.
        capture.clear();
        EXPECT_EQ(c.call(l), c.expected);
        if (c.trace) {
            // The one line of the lookup, exactly.
            EXPECT_TRUE(loggedLine(c.trace)) << capture.joined();
            EXPECT_EQ(capture.texts().size(), 1u) << capture.joined();
        }
    }
    // The line offers exactly one configurable feature, at index 0. Index 1 gives a null entry, so
    // a caller must test the pointer before it reads a field. The feature codes below end in the
    // same way.
    EXPECT_EQ(std::u16string(l.GetConfigurableButtonFeature(0)), u"Call Appearance");
    ASSERT_NE(l.GetConfigurableButtonEntry(0), nullptr);
    EXPECT_EQ(l.GetConfigurableButtonEntry(0)->buttonMode, 2u);
    EXPECT_EQ(l.GetConfigurableButtonEntry(0)->buttonFunction, 30u);
    EXPECT_EQ(std::u16string(l.GetConfigurableButtonEntry(0)->helpText), u"originate or answer a telephone call.");
    EXPECT_EQ(l.GetConfigurableButtonEntry(1), nullptr);
    EXPECT_EQ(std::u16string(l.GetFeatureCodeDescription(0)), u"Feature Codes Not Used");
    EXPECT_EQ(std::u16string(l.GetDefaultFeatureCode(0)), u"");
    EXPECT_EQ(l.GetFeatureCodeDescription(1), nullptr);
    // The configured appearance takes the table's mode and name.
    EXPECT_EQ(l.GetButton(kLF1)->GetButtonFunction(), 30u);
    EXPECT_EQ(l.GetButton(kLF1)->GetButtonMode(), 2u);
    EXPECT_EQ(l.GetButton(kLF1)->GetDescription(), u"Call Appearance");
    // Destroys the line, so that the destructor's trace can be checked next. The reference l
    // dangles from here on and must not be used again.
    provider.reset();
    EXPECT_TRUE(logged("Start CNECdt Destructor"));
}

// The model name is matched whole and with its case: "dterm series iii" differs from the known
// name in case alone and is still not found. The line object exists all the same, but with a null
// phone info, so code that uses GetPhoneInfo must allow for that.
TEST_F(NecTest, SeriesEAndAnotherCaseMakeNoButtons)
{
    for (std::u16string_view model : {u"Dterm Series E", u"dterm series iii"}) {
        SCOPED_TRACE(WideToNarrow(std::u16string(model)));
        capture.clear();
        start(model);
        EXPECT_EQ(line().CreateButtons(), 0);
        EXPECT_EQ(line().GetPhoneInfo(), nullptr);
        EXPECT_TRUE(logged("Create Buttons: Model not found"));
        provider.reset();
    }
}

// Address 0 must be the station's own number wherever its key sits. Here "4100" comes first on LF1
// and even ends in "100", so neither the order of the keys nor a match on the last digits would
// pick the right one.
TEST_F(NecTest, TheStationsOwnAppearanceIsAddressZero)
{
    start();
    CNECdt& l = line();
    ASSERT_EQ(l.GetNumAddresses(), 1u);
    {
        // This reference points into address 0, which DeleteAllAddresses removes further down. The
        // inner block ends its life before that, so it cannot be read afterwards.
        const LINEADDRESSCAPS& caps = l.GetAddress(0)->GetAddressCaps();
        EXPECT_EQ(caps.dwAddrCapFlags, 0x10420u);
        EXPECT_EQ(caps.dwMaxNumConference, 3u);
        EXPECT_EQ(caps.dwAddressSharing, kSharingPrivate);
    }
    // LF1 "4100", LF2 "100", LF3 a bridged "100", LF4 a bridged "200".
    l.DeleteAllAddresses();
    // Only changes what the button holds, its function and its number text. The addresses do not
    // follow until CreateAddresses runs, so all four keys are set up before that call.
    auto appearance = [&](int button, DWORD function, const char16_t* number) {
        l.GetButton(static_cast<DWORD>(button))->SetButtonFunction(function);
        l.GetButton(static_cast<DWORD>(button))->SetText(line::kButtonNumberText, number);
    };
    appearance(kLF1, 30, u"4100");
    appearance(kLF2, 30, u"100");
    appearance(14, 28, u"100");
    appearance(15, 28, u"200");
    capture.clear();
    ASSERT_EQ(l.CreateAddresses(), 1);
    EXPECT_TRUE(logged("Start CNECdt::CreateAddresses"));
    EXPECT_TRUE(logged("End CNECdt::CreateAddresses, return TRUE"));
    // Four appearances give three addresses, because LF2 and the bridged key 14 both carry "100"
    // and share address 0. The others follow in key order: "4100" from LF1 becomes 1 and "200"
    // from key 15 becomes 2.
    ASSERT_EQ(l.GetNumAddresses(), 3u);
    EXPECT_EQ(l.GetAddress(0)->GetDescription(), u"100");
    EXPECT_EQ(l.GetAddress(0)->GetAddressCaps().dwMaxNumOnHoldCalls, 2u);
    EXPECT_EQ(l.GetAddress(1)->GetDescription(), u"4100");
    EXPECT_EQ(l.GetAddress(2)->GetDescription(), u"200");
    EXPECT_EQ(l.GetAddress(2)->GetAddressCaps().dwAddressSharing, kSharingBridged);
    EXPECT_EQ(l.GetButtonAddressID(kLF1), 1);
    EXPECT_EQ(l.GetButtonAddressID(kLF2), 0);
    EXPECT_EQ(l.GetButtonAddressID(14), 0);

    // The free appearance: the first of the address whose lamp is off; any address: 0, 1, 2 ...
    phone().SetLampMode(kLF2, PHONELAMPMODE_STEADY, 0);
    // Address 0 has the keys 13 and 14. With 13 steady the answer is 14, and the search over all
    // addresses gives 14 too, although LF1 (12) is a lower free key, because it starts with
    // address 0 and not with the lowest button.
    EXPECT_EQ(l.GetAvailableAppearance(0, -1), 14);
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), 14);
    phone().SetLampMode(14, PHONELAMPMODE_FLASH, 0);
    // A flashing lamp counts as taken just as a steady one does, so address 0 is now used up and
    // gives -1. The search over all addresses moves on to address 1 and finds LF1. Address 7 does
    // not exist and also gives -1, so the result does not tell a full address from an unknown one.
    EXPECT_EQ(l.GetAvailableAppearance(0, -1), -1);
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), kLF1);
    EXPECT_EQ(l.GetAvailableAppearance(2, -1), 15);
    EXPECT_EQ(l.GetAvailableAppearance(7, -1), -1);
}

// --- Lamps and voice state ---------------------------------------------------------------------

TEST_F(NecTest, AppearanceLampsMakeAndMoveCalls)
{
    // The rows fill this struct by position and leave out the defaulted members at its end. A new
    // member must go last and have a default, or the values of existing rows land in the wrong
    // fields.
    struct Case {
        const char* what;
        // Played one after another through lamp(). For STEADY, OFF, STEADY, STEADY the first makes
        // a call, OFF idles it, the next makes a second call and the last one adds nothing, which
        // leaves one live call.
        std::vector<DWORD> lamps;  // LF1's modes in order
        bool offHook;
        DWORD existing;            // the state of a call already on LF1 (0: none)
        bool existingSelected;
        size_t liveCalls;          // non-idle calls on LF1 afterwards
        DWORD state, mode;         // the first live call's state
        bool selected;             // it is the selected call
        bool lastBridged;          // it is the last bridged call
        // The mark is found on calls that a steady or winking lamp made where the line knew of
        // none. A call made by a flash, or one that was there before the lamp changed, does not
        // carry it.
        DWORD flags;               // call flag 0x20000
        int button = kLF1;         // the appearance the lamps are on (LF2: made a bridged one)
        bool selectedElsewhere = false; // a connected call on LF2 is the selected call
        DWORD second = 0;          // the state of an older call on the button (0: none)
        DWORD secondAfter = 0;     // its state afterwards
    };
    // For a steady lamp two things decide whose call it is: the hook and the selected call. Off
    // hook with nothing selected elsewhere, the call is the set's own and becomes selected and
    // active. On hook, or with another call selected on LF2, someone else has it: an offering call
    // turns connected but inactive, an unselected connected one turns unknown, and either becomes
    // the last bridged call. A wink holds a call and takes the selection from it.
    const Case cases[] = {
        {"flash makes an offering call", {PHONELAMPMODE_FLASH}, false, 0, false, 1, LINECALLSTATE_OFFERING, 1, false,
         false, 0},
        {"flash twice makes one", {PHONELAMPMODE_FLASH, PHONELAMPMODE_FLASH}, false, 0, false, 1,
         LINECALLSTATE_OFFERING, 1, false, false, 0},
        {"steady after off on hook: a call picked up elsewhere", {PHONELAMPMODE_STEADY}, false, 0, false, 1,
         LINECALLSTATE_UNKNOWN, 0, false, true, line::kCallFlagMarked},
        {"steady after off off hook: the set's own call", {PHONELAMPMODE_STEADY}, true, 0, false, 1,
         LINECALLSTATE_UNKNOWN, 0, true, false, line::kCallFlagMarked},
        {"steady after steady with no call makes none", {PHONELAMPMODE_STEADY, PHONELAMPMODE_OFF,
         PHONELAMPMODE_STEADY, PHONELAMPMODE_STEADY}, false, 0, false, 1, LINECALLSTATE_UNKNOWN, 0, false, true,
         line::kCallFlagMarked},
        {"steady on an offering call on hook", {PHONELAMPMODE_STEADY}, false, LINECALLSTATE_OFFERING, false, 1,
         LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_INACTIVE, false, true, 0},
        {"steady on an offering call off hook", {PHONELAMPMODE_STEADY}, true, LINECALLSTATE_OFFERING, false, 1,
         LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, true, false, 0},
        {"steady on a held call off hook", {PHONELAMPMODE_STEADY}, true, LINECALLSTATE_ONHOLD, false, 1,
         LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, true, false, 0},
        {"steady on the selected dial-tone call", {PHONELAMPMODE_STEADY}, true, LINECALLSTATE_DIALTONE, true, 1,
         LINECALLSTATE_DIALTONE, 0, true, false, 0},
        {"wink holds the selected call", {PHONELAMPMODE_WINK}, true, LINECALLSTATE_CONNECTED, true, 1,
         LINECALLSTATE_ONHOLD, 0, false, false, 0},
        {"wink with no call makes a held call", {PHONELAMPMODE_WINK}, false, 0, false, 1, LINECALLSTATE_ONHOLD, 0,
         false, false, line::kCallFlagMarked},
        {"off idles the calls", {PHONELAMPMODE_OFF}, true, LINECALLSTATE_CONNECTED, true, 0, 0, 0, false, false, 0},
        {"flutter does nothing", {PHONELAMPMODE_FLUTTER}, false, 0, false, 0, 0, 0, false, false, 0},
        {"bridged appearance: steady on an offering call on hook", {PHONELAMPMODE_STEADY}, false,
         LINECALLSTATE_OFFERING, false, 1, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_INACTIVE, false, true, 0, kLF2},
        {"bridged appearance: flash makes an offering call", {PHONELAMPMODE_FLASH}, false, 0, false, 1,
         LINECALLSTATE_OFFERING, 1, false, false, 0, kLF2},
        {"steady on an offering call, off hook with a call selected elsewhere", {PHONELAMPMODE_STEADY}, true,
         LINECALLSTATE_OFFERING, false, 1, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_INACTIVE, false, true, 0, kLF1,
         true},
        {"steady on a connected call, off hook with a call selected elsewhere", {PHONELAMPMODE_STEADY}, true,
         LINECALLSTATE_CONNECTED, false, 1, LINECALLSTATE_UNKNOWN, 0, false, true, 0, kLF1, true},
        {"steady on hook on a call not taken up", {PHONELAMPMODE_STEADY}, false, LINECALLSTATE_CONNECTED, false, 1,
         LINECALLSTATE_UNKNOWN, 0, false, true, 0},
        {"wink with two calls holds the first not held", {PHONELAMPMODE_WINK}, true, LINECALLSTATE_CONFERENCED, false,
         2, LINECALLSTATE_CONFERENCED, 0, false, false, 0, kLF1, false, LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        // The hook state has to be in place before the lamps are played, because the same steady
        // lamp gives an active or an inactive call depending on it.
        offHook(c.offHook);
        if (c.button != kLF1) {
            // Changes the key's function and number only, and the addresses are not built again.
            // The call that addCall makes therefore goes to the address the key already has, or to
            // address 0.
            line().GetButton(static_cast<DWORD>(c.button))->SetButtonFunction(line::kButtonFunctionBridgedAppearance);
            line().GetButton(static_cast<DWORD>(c.button))->SetText(line::kButtonNumberText, u"100");
        }
        if (c.selectedElsewhere) {
            line().SetSelectedCall(addCall(kLF2, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE));
            // Written straight to the virtual phone and not through lamp(), so the line's handler
            // does not run and the call just selected keeps the state it was given.
            phone().SetLampMode(kLF2, PHONELAMPMODE_STEADY, 0);
        }
        // The older call: the line finds the newest call on a button first.
        CCall* second = c.second ? addCall(c.button, c.second, c.second == LINECALLSTATE_CONNECTED ? 1 : 0) : nullptr;
        // Added after the older call, so that this one is the newest on the key. In the row with
        // two calls the line meets the CONFERENCED call first, passes over it and holds the older
        // CONNECTED one.
        if (c.existing) {
            CCall* call = addCall(c.button, c.existing, c.existing == LINECALLSTATE_CONNECTED ? 1 : 0);
            // Sets the starting lamp without telling the line, so no handler touches the prepared
            // call. The first mode of the row is then a change from flash and not from off.
            phone().SetLampMode(static_cast<DWORD>(c.button), PHONELAMPMODE_FLASH, 0);
            if (c.existingSelected)
                line().SetSelectedCall(call);
        }
        for (DWORD mode : c.lamps)
            lamp(c.button, mode);
        if (second) {
            EXPECT_EQ(second->GetCallState(), c.secondAfter);
        }
        // Idle calls can still be in the line's list, so they are filtered out before counting.
        // ASSERT guards the reading of front(), which is the newest live call on the key.
        const auto live = liveCallsOn(c.button);
        ASSERT_EQ(live.size(), c.liveCalls);
        if (!live.empty()) {
            CTSPCall* call = live.front();
            EXPECT_EQ(call->GetCallState(), c.state);
            EXPECT_EQ(call->GetCallStateMode(), c.mode);
            // Compares in both directions: a row with false also fails when the call is selected
            // although it should not be. The same holds for the last bridged call.
            EXPECT_EQ(line().GetSelectedCall() == call, c.selected);
            EXPECT_EQ(line().GetLastBridgedCall() == call, c.lastBridged);
            EXPECT_EQ(call->GetFlags() & line::kCallFlagMarked, c.flags);
        }
        provider.reset();
    }
}

// The steady lamp on hook leaves the offering call connected but inactive, as a call someone else
// has. The same voice record is then sent twice with only the hook changed between, so the hook
// alone decides whether the call is taken up.
TEST_F(NecTest, TheVoicePathTakesUpTheLastBridgedCall)
{
    start();
    CCall* call = addCall(kLF1, LINECALLSTATE_OFFERING, 1);
    phone().SetLampMode(kLF1, PHONELAMPMODE_FLASH, 0);
    lamp(kLF1, PHONELAMPMODE_STEADY);
    ASSERT_EQ(line().GetLastBridgedCall(), call);
    // Still on hook: the voice path says nothing.
    line().OnLineEvent(ChannelRecord{TSDI_VOICE_STATE, 1, 1}, 2);
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    // Lifting the hook sends no event to the line. The call stays with the other party until the
    // next voice record makes the line look at the hook again.
    offHook(true);
    line().OnLineEvent(ChannelRecord{TSDI_VOICE_STATE, 1, 1}, 2);
    EXPECT_TRUE(logged("CNECdt::EventVoiceState:  device=0x1  volume=0x1"));
    EXPECT_TRUE(logged("EventVoiceState: Active Voice triggering selecting of call"));
    EXPECT_EQ(line().GetSelectedCall(), call);
    EXPECT_EQ(call->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
    // Once taken up, the call is no longer remembered as bridged: it has moved from one pointer to
    // the other, and a later voice record finds nothing left to take up.
    EXPECT_EQ(line().GetLastBridgedCall(), nullptr);
}

// The line keeps plain pointers to these two calls beside its call list. Removing a call must
// clear both, or they would go on pointing at a call the line no longer has.
TEST_F(NecTest, InvalidateCallForgetsTheBaseAndLastBridgedCall)
{
    start();
    CCall* call = addCall(kLF1, LINECALLSTATE_CONNECTED, 2);
    line().SetBaseCall(call);
    line().Appearances().SetLastBridgedCall(call);
    line().RemoveCall(call);
    EXPECT_EQ(line().GetBaseCall(), nullptr);
    EXPECT_EQ(line().GetLastBridgedCall(), nullptr);
    EXPECT_TRUE(logged("CNECdt::InvalidateCall m_pBaseCall set to NULL"));
    EXPECT_TRUE(logged("CNECdt::InvalidateCall m_pLastBridgedCall set to NULL"));
}

TEST_F(NecTest, FeatureLampsSetTheConferenceFlagAndMessageWaiting)
{
    start();
    // lamp() sends the raw ID 0x5002 as its low byte 0x02 and high byte 0x50, and the line turns
    // it back into row 38. The trace prints that button ID in hexadecimal, hence "ID=26".
    lamp(kConferenceButton, PHONELAMPMODE_STEADY);
    EXPECT_TRUE(line().IsConferenceLampOn());
    EXPECT_TRUE(logged("Conference lamp Steady. ID=26"));
    lamp(kConferenceButton, PHONELAMPMODE_OFF);
    EXPECT_FALSE(line().IsConferenceLampOn());
    lamp(kMwiKey, PHONELAMPMODE_STEADY);
    EXPECT_TRUE(line().GetDevStatusFlags() & LINEDEVSTATUSFLAGS_MSGWAIT);
    // A flashing lamp means a waiting message just as a steady one does; of the modes played here
    // only OFF clears the flag.
    lamp(kMwiKey, PHONELAMPMODE_FLASH);
    EXPECT_TRUE(line().GetDevStatusFlags() & LINEDEVSTATUSFLAGS_MSGWAIT);
    lamp(kMwiKey, PHONELAMPMODE_OFF);
    EXPECT_FALSE(line().GetDevStatusFlags() & LINEDEVSTATUSFLAGS_MSGWAIT);
    // A lamp no key carries reaches no handler.
    capture.clear();
    // The bytes 0x04 and 0x50 make the lamp ID 0x5004, which no row of the layout has. The lookup
    // gives -1, and the trace shows it as the unsigned ffffffff.
    line().OnLineEvent(ChannelRecord{TSDI_LAMP_RAW, PHONELAMPMODE_STEADY, 0x04, 0x50}, 3);
    EXPECT_TRUE(logged("GetButtonDescription(ffffffff) error"));
    // The lamp modes of TAPI are single bits, so 3 is none of them and must get the fallback text.
    EXPECT_EQ(std::string(pbx::LampTraceName(DWORD{3})), "INVALID PHONELAMPMODE!");
}

TEST_F(NecTest, OtherBoardEventsAreTraced)
{
    start();
    // The last argument is the number of data words that follow the event code in the record: 1
    // here, 0 for the ringer disable and 3 for the channel information. For the ringer, 0 is
    // traced as off, 1 as on and 5 as a cadence.
    line().OnLineEvent(ChannelRecord{TSDI_RINGER_ENABLE, 0}, 1);
    line().OnLineEvent(ChannelRecord{TSDI_RINGER_ENABLE, 1}, 1);
    line().OnLineEvent(ChannelRecord{TSDI_RINGER_ENABLE, 5}, 1);
    line().OnLineEvent(ChannelRecord{TSDI_RINGER_DISABLE}, 0);
    line().OnLineEvent(ChannelRecord{TSDI_DISPLAY_CLEAR}, 0);
    line().OnLineEvent(ChannelRecord{TSDI_CHAN_INFO, 1, 7, 3}, 3);
    for (const char* text : {"CNECdt::OnLineEvent() Ringer Off", "CNECdt::OnLineEvent() Ringer On",
                             "CNECdt::OnLineEvent() Ringer Cadence", "CNECdt::OnLineEvent() Ringer Disable",
                             "CNECdt::OnLineEvent() Display Cleared",
                             "CNECdt::OnLineEvent() TSDI_CHAN_INFO SET: 1 INT: 7 SWITCH: 3"})
        EXPECT_TRUE(logged(text)) << text;
}

// --- Display ---------------------------------------------------------------------------------------

TEST_F(NecTest, ANewDisplayNamesTheCallerOnce)
{
    // The call is never selected, so the line has to find it as the offering one. The first screen
    // gives it a caller and a redirecting party, and the later steps check what must not overwrite
    // them.
    start();
    CCall* call = addCall(kLF1, LINECALLSTATE_OFFERING, 1);
    display(screen("  FDA 4567   5551234"));
    EXPECT_TRUE(line().IsDisplayParsed());
    // The parsed text goes to the line's diagnostic trace too.
    EXPECT_TRUE(logged("DISPLAY_PARSED [  FDA 4567   5551234"));
    EXPECT_EQ(call->GetCallerID(), u"5551234");
    EXPECT_EQ(call->GetRedirectingID(), u"4567");
    EXPECT_EQ(call->GetCallInfo().dwReason, LINECALLREASON_FWDUNCOND);
    EXPECT_EQ(call->GetOrigin(), LINECALLORIGIN_INTERNAL);
    // Known caller: the next screen is kept, not parsed.
    display(screen("                3201"));
    EXPECT_FALSE(line().IsDisplayParsed());
    EXPECT_TRUE(logged("Display is already populated."));
    EXPECT_EQ(call->GetCallerID(), u"5551234");
    // A re-parse of a call with a redirecting party keeps its reason.
    call->SetDisplay(screen("  FDB 4567   5551234"));
    // Parsed afresh, the FDB tag would give reason 2, forwarded on busy. The call already has the
    // redirecting party 4567 from the FDA screen, so it keeps the unconditional reason, 8.
    line().RefreshCallInfo(call);
    EXPECT_EQ(call->GetCallInfo().dwReason, LINECALLREASON_FWDUNCOND);

    // An outbound call is not parsed; a display with no call is dropped.
    CCall* out = addCall(kLF2, LINECALLSTATE_DIALTONE, 1);
    // The origin is set before the screen arrives, since it is what stops the parsing. The
    // offering call on LF1 is still there, but the selected call comes first, so the screen is
    // judged for this one.
    out->SetOrigin(LINECALLORIGIN_OUTBOUND);
    line().SetSelectedCall(out);
    display(screen("                4567"));
    EXPECT_TRUE(logged("OnNewDisplay - Call is outbound, do not parse."));
    EXPECT_TRUE(out->GetCallerID().empty());
    // Both calls must be idle before the next screen, or the line would still have one to give it
    // to.
    out->IdleIt();
    call->IdleIt();
    display(screen("                4567"));
    EXPECT_TRUE(logged("OnNewDisplay: No call - Discard Display."));
}

// The display tracking of transfers and conferences: (XFR, held call, the selected call's state,
// conference flag, shown number) -> states and selection.
TEST_F(NecTest, TheScreenTellsWhoLeftATransferOrConference)
{
    // The expected states after the screen. In rows without a held call or without a consultation
    // the matching value is 0 and is not checked.
    struct Result {
        DWORD held, consult;
        bool consultSelected, heldSelected;
    };
    struct Case {
        const char* what;
        bool xfr;
        bool withHeld;
        DWORD consultState;
        const char* shown;
        Result result;
        bool conferenceLamp = false; // the Conference lamp is on
        bool noCall = false;         // neither a selected nor an offering call
    };
    constexpr DWORD kPT = LINECALLSTATE_ONHOLDPENDTRANSFER, kC = LINECALLSTATE_CONNECTED;
    // The held call is 3201 on LF1 and the consultation is 4567 on the Transfer key. The number on
    // the screen is the party still there: 3201 means that the consulted party left, so the held
    // call is connected and selected again, and 4567 means that the held party left. Dial tone and
    // special information are told by the consultation's own state.
    const Case cases[] = {
        {"XFR on screen changes nothing", true, true, kC, "  XFR           4567", {kPT, kC, true, false}},
        {"consulted party left", false, true, kC, "                3201", {kC, LINECALLSTATE_IDLE, false, true}},
        {"held party left", false, true, kC, "                4567", {LINECALLSTATE_IDLE, kC, true, false}},
        {"dial tone: the held party left", false, true, LINECALLSTATE_DIALTONE, "                    ",
         {LINECALLSTATE_IDLE, LINECALLSTATE_DIALTONE, true, false}},
        {"special information: the consultation failed", false, true, LINECALLSTATE_SPECIALINFO,
         "                3201", {kC, LINECALLSTATE_IDLE, false, true}},
        // Without a held call a new screen on a plain connected call changes nothing.
        {"plain connected call", false, false, kC, "                3201", {0, kC, true, false}},
        // No call to read the screen for: the held call is taken back.
        {"no call, a held call", false, true, 0, "                3201", {kC, 0, false, true}, false, true},
        // While the Conference lamp is on a changed number says nothing about who left.
        {"conference lamp on", false, true, kC, "                3201", {kPT, kC, true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        CCall* held = nullptr;
        if (c.withHeld) {
            held = addCall(kLF1, kPT, 0, u"3201");
            // Records the key of the first call. When the held party leaves, the consultation has
            // to move from the Transfer key to this one, which is checked at the end of the loop.
            line().SetFirstCallButton(kLF1);
        }
        // The lamp must be on before the screen arrives, because the flag it sets is read when the
        // new number is compared.
        if (c.conferenceLamp)
            lamp(kConferenceButton, PHONELAMPMODE_STEADY);
        CCall* consult = c.noCall ? nullptr : addCall(kTransferButton, c.consultState, 1, u"4567");
        line().SetSelectedCall(consult);
        // Joined by hand instead of through screen(), so each shown text must be exactly 20
        // characters. A shorter one would pull blanks of row 2 into row 1 without any error.
        display(NarrowToWide(std::string(c.shown) + std::string(20, ' ')));
        EXPECT_EQ(line().IsTransferDisplay(), c.xfr);
        if (held) {
            EXPECT_EQ(held->GetCallState(), c.result.held);
            if (c.result.held == kC) {
                EXPECT_EQ(held->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
            }
            EXPECT_EQ(line().GetSelectedCall() == held, c.result.heldSelected);
        }
        if (consult) {
            EXPECT_EQ(consult->GetCallState(), c.result.consult);
            EXPECT_EQ(line().GetSelectedCall() == consult, c.result.consultSelected);
        }
        if (consult && c.result.held == LINECALLSTATE_IDLE && c.result.consult == kC) {
            // The consultation takes the first call's appearance.
            EXPECT_EQ(consult->GetButtonID(), kLF1);
        }
        provider.reset();
    }
}

// Both runs build the same conference and differ only in the number shown. That number is the
// party who stayed, so 3201 ends the added call and 4567 ends the first one. In both runs the
// conference call itself goes idle and one member is left connected.
TEST_F(NecTest, AThreeWayThatFallsToTwoKeepsTheRemainingParty)
{
    for (bool addedLeft : {true, false}) {
        SCOPED_TRACE(addedLeft ? "the added party left" : "the first party left");
        start();
        // Cf on LF1 connected and selected, C1 (3201) and C2 (4567, on the Conference key)
        // its members; the Conference lamp has just gone out.
        CCall* conf = addCall(kLF1, LINECALLSTATE_CONNECTED, 1);
        // A conference call is its own conference, while its members point to it. Both conf and
        // first sit on LF1, so the key alone does not tell them apart.
        conf->SetConferenceCall(conf);
        CCall* first = addCall(kLF1, LINECALLSTATE_CONFERENCED, 0, u"3201");
        first->SetConferenceCall(conf);
        CCall* added = addCall(kConferenceButton, LINECALLSTATE_CONFERENCED, 0, u"4567");
        added->SetConferenceCall(conf);
        line().SetFirstCallButton(kLF1);
        line().SetSelectedCall(conf);
        display(screen(addedLeft ? "                3201" : "                4567"));
        EXPECT_TRUE(logged("someone abandoned a conference"));
        if (addedLeft) {
            EXPECT_EQ(added->GetCallState(), LINECALLSTATE_IDLE);
            EXPECT_EQ(first->GetCallState(), LINECALLSTATE_CONNECTED);
            EXPECT_EQ(first->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
            EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_IDLE);
        } else {
            // The first party's call leaves with the conference it belonged to.
            EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_IDLE);
            EXPECT_EQ(first->GetCallState(), LINECALLSTATE_IDLE);
            EXPECT_EQ(added->GetCallState(), LINECALLSTATE_CONNECTED);
            EXPECT_EQ(added->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
            // The remaining call leaves the Conference key for the first call's key, LF1, and
            // takes over the selection from the conference that has just gone idle.
            EXPECT_EQ(added->GetButtonID(), kLF1);
            EXPECT_EQ(line().GetSelectedCall(), added);
        }
        provider.reset();
    }
}

} // namespace
} // namespace nectest
