// The PBX frame's table-driven part over a small test class: model choice and buttons, the
// key, lamp and board-button translations, the configured keys and the appearance addresses.

#include "tsp/provider/pbx/frame/tests/FrameFixture.h"

namespace tsp::provider::pbx::testing {
namespace {

// Start-up reaches the line through its traces and accessors: the model name picks a row, and that
// row's layout fixes how many buttons exist, their order and key codes, and the display size.
TEST_F(PbxFrameTest, TheModelRowMakesTheButtonsInLayoutOrder)
{
    start();
    TestPbxLine& l = line();
    EXPECT_TRUE(logged("CTestPbx Constructor"));
    EXPECT_TRUE(logged("m_pPhoneInfo: |TestSet|2|24|"));
    ASSERT_NE(l.GetPhoneInfo(), nullptr);
    ASSERT_EQ(l.GetNumButtons(), 19u);
    EXPECT_TRUE(logged("GetVPhone()->AllocateButtons(19)"));
    // Button 11 is '#', button 12 the first set key.
    EXPECT_EQ(l.GetButton(11)->GetButtonMode(), kModeKeypad);
    EXPECT_EQ(l.GetButton(12)->GetButtonFunction(), 1u);
    EXPECT_EQ(l.GetButtonKeyCode(12), 0x8006);
    // Line keys are configurable; the fixed keys are not.
    EXPECT_TRUE(l.GetButton(15)->GetKind() & line::kButtonKindLineKey);
    EXPECT_FALSE(l.GetButton(12)->GetKind() & line::kButtonKindLineKey);
    EXPECT_EQ(l.GetDisplayColumns(), 24u);
    // The last field is the product of the first two: 2 rows of 24 columns make 48 characters.
    EXPECT_TRUE(logged("SetDisplaySize: |2|24|48|"));
    // The destructor's trace can only be looked for once the provider is gone, and the line goes
    // with it, so l must not be used after this.
    provider.reset();
    EXPECT_TRUE(logged("CTestPbx Destructor"));
}

TEST_F(PbxFrameTest, AnUnknownOrLayoutlessModelMakesNoButtons)
{
    // "testset" differs from the known "TestSet" only in case, so the model name has to match
    // exactly.
    for (std::u16string_view model : {u"testset", u"NoKeys", u"Other"}) {
        SCOPED_TRACE(WideToNarrow(std::u16string(model)));
        // The three models leave the same "Model not found" trace; without the clear, the first
        // model's trace would satisfy the check for the next two.
        capture.clear();
        start(model);
        TestPbxLine& l = line();
        // Start-up goes through without a layout. The direct call shows the result, 0, and that
        // asking again does not find a model either.
        EXPECT_EQ(l.CreateButtons(), 0);
        EXPECT_EQ(l.GetPhoneInfo(), nullptr);
        EXPECT_TRUE(logged("Create Buttons: Model not found"));
        // No layout: every translation answers "none".
        EXPECT_EQ(l.GetButtonKeyCode(12), -1);
        EXPECT_EQ(l.GetLampID_TSP(0x800F), -1);
        EXPECT_EQ(l.ostrelToPellam_buttonID(0x0100), -1);
        provider.reset();
    }
}

// Key codes, lamp ids and board ids are each looked up in both directions against one layout. A
// miss answers -1, and the trace tells which test turned the value away.
TEST_F(PbxFrameTest, TranslationsAnswerTheLayoutsRowsOrNone)
{
    start();
    TestPbxLine& l = line();
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the line comes
        // in as the argument.
        LONG (*call)(TestPbxLine&);
        LONG expected;
        const char* trace;
    };
    const Case cases[] = {
        {"key code", [](TestPbxLine& x) { return x.GetButtonID_TSP(0x8010); }, 16, nullptr},
        // Key code 0 is "none": the keypad and the message key carry it, yet it names no button.
        {"key code 0", [](TestPbxLine& x) { return x.GetButtonID_TSP(0); }, -1,
         "CTestPbx::GetButtonID_TSP(0) error return"},
        {"unknown key code", [](TestPbxLine& x) { return x.GetButtonID_TSP(0x9999); }, -1,
         "CTestPbx::GetButtonID_TSP(9999) error return"},
        {"lamp", [](TestPbxLine& x) { return x.GetLampID_TSP(0x8011); }, 16, nullptr},
        {"second lamp", [](TestPbxLine& x) { return x.GetLampID_TSP(0x8031); }, static_cast<LONG>(16 | kSecondLampBit),
         nullptr},
        // Lamp id 0 is "no lamp": neither the lampless keys nor Line 4's missing second lamp match.
        {"lamp 0", [](TestPbxLine& x) { return x.GetLampID_TSP(0); }, -1, "CTestPbx::GetLampID_TSP(0) error return"},
        {"unknown lamp", [](TestPbxLine& x) { return x.GetLampID_TSP(0x7777); }, -1,
         "CTestPbx::GetLampID_TSP(7777) error return"},
        {"button lamp 0", [](TestPbxLine& x) { return x.GetButtonLampID(13, 0); }, 0x800D, nullptr},
        {"button lamp 1", [](TestPbxLine& x) { return x.GetButtonLampID(15, 1); }, 0x8030, nullptr},
        {"button lamp 2", [](TestPbxLine& x) { return x.GetButtonLampID(15, 2); }, -1, nullptr},
        {"button past the end", [](TestPbxLine& x) { return x.GetButtonLampID(19, 0); }, -1, nullptr},
        {"key code of a button", [](TestPbxLine& x) { return x.GetButtonKeyCode(18); }, 0x8014, nullptr},
        {"key code past the end", [](TestPbxLine& x) { return x.GetButtonKeyCode(19); }, -1, nullptr},
        {"board id of a button", [](TestPbxLine& x) { return x.pellamToOstrel_buttonID(17); }, 0x0002, nullptr},
        {"board id of a keyless button", [](TestPbxLine& x) { return x.pellamToOstrel_buttonID(12); },
         static_cast<LONG>(kNoBoardButton), nullptr},
        {"board id past the end", [](TestPbxLine& x) { return x.pellamToOstrel_buttonID(19); }, -1,
         "CTestPbx::pellamToOstrel_buttonID() error return"},
        {"board id", [](TestPbxLine& x) { return x.ostrelToPellam_buttonID(0x0103); }, 18, nullptr},
        // "No board button id" is no id of type 0 index 0: it finds no row.
        {"no board id", [](TestPbxLine& x) { return x.ostrelToPellam_buttonID(kNoBoardButton); }, -1,
         "CTestPbx::ostrelToPellam_buttonID(), invalid Type"},
        {"board id above 16 bits", [](TestPbxLine& x) { return x.ostrelToPellam_buttonID(0x1000000A); }, -1,
         "CTestPbx::ostrelToPellam_buttonID(), invalid Type"},
        {"board type past the limit", [](TestPbxLine& x) { return x.ostrelToPellam_buttonID(0x0200); }, -1,
         "CTestPbx::ostrelToPellam_buttonID(), invalid Type"},
        {"board index past the limit", [](TestPbxLine& x) { return x.ostrelToPellam_buttonID(0x0010); }, -1,
         "CTestPbx::ostrelToPellam_buttonID(), invalid ID"},
        {"unknown board id", [](TestPbxLine& x) { return x.ostrelToPellam_buttonID(0x0105); }, -1,
         "CTestPbx::ostrelToPellam_buttonID() error return"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Neighbouring cases can expect the same text, such as the three "invalid Type" rows, so
        // each needs a log holding only its own call.
        capture.clear();
        EXPECT_EQ(c.call(l), c.expected);
        // A null trace means the log is not checked for that case, not that the call has to be
        // silent.
        if (c.trace) {
            EXPECT_TRUE(logged(c.trace)) << capture.joined();
        }
    }
}

// Index lookups into the class's tables answer null just past the last entry: index 2 for the two
// configurable features, index 1 for the single feature code.
TEST_F(PbxFrameTest, TheClassTablesAnswerByIndex)
{
    start();
    TestPbxLine& l = line();
    EXPECT_EQ(std::u16string(l.GetConfigurableButtonFeature(1)), u"Busy Indicator");
    EXPECT_EQ(l.GetConfigurableButtonFeature(2), nullptr);
    ASSERT_NE(l.GetConfigurableButtonEntry(0), nullptr);
    EXPECT_EQ(l.GetConfigurableButtonEntry(0)->buttonFunction, 0x21u);
    EXPECT_EQ(l.GetConfigurableButtonEntry(2), nullptr);
    EXPECT_EQ(std::u16string(l.GetFeatureCodeDescription(0)), u"Send All Calls");
    EXPECT_EQ(std::u16string(l.GetDefaultFeatureCode(0)), u"*21");
    EXPECT_EQ(l.GetFeatureCodeDescription(1), nullptr);
    EXPECT_EQ(l.GetDefaultFeatureCode(1), nullptr);
    // Letters are case-sensitive: 'D' gives 1, while 'd' falls to 0x400 like the unlisted 'X'. 'A'
    // and 'F' share reason 8.
    for (auto [letter, reason] : std::vector<std::pair<char, DWORD>>{{'A', 8}, {'B', 2}, {'D', 1}, {'N', 4},
                                                                     {'F', 8}, {'X', 0x400}, {'d', 0x400}})
        EXPECT_EQ(l.ReasonOfLetter(letter), reason) << letter;
}

// Appearances with the same number share an address, and the address's hold limit and sharing mode
// follow from the appearances behind it.
TEST_F(PbxFrameTest, AppearancesMakeOneAddressPerDirectoryNumber)
{
    start();
    TestPbxLine& l = line();
    // The default record: Line 1 and Line 2 are appearances of "100".
    ASSERT_EQ(l.GetNumAddresses(), 1u);
    EXPECT_EQ(l.GetAddress(0)->GetDescription(), u"100");
    {
        const LINEADDRESSCAPS& caps = l.GetAddress(0)->GetAddressCaps();
        EXPECT_EQ(caps.dwMaxNumOnHoldCalls, 2u);
        EXPECT_EQ(caps.dwAddressSharing, kSharingPrivate);
        EXPECT_EQ(caps.dwCallFeatures, 0x0B217FEFu);
        EXPECT_EQ(caps.dwAddrCapFlags, 0x10020u);
        EXPECT_EQ(caps.dwMaxNumConference, 3u);
        EXPECT_EQ(caps.dwMaxNumActiveCalls, 1u);
    }
    EXPECT_EQ(l.GetButtonAddressID(15), 0);
    EXPECT_EQ(l.GetButtonAddressID(16), 0);

    // Line 3 a bridged appearance of "200", Line 4 an appearance with neither number nor
    // description, and Line 1's number read from its description.
    l.DeleteAllAddresses();
    // The number text has to be emptied first, so that the description "300" is what names the
    // address.
    l.GetButton(15)->SetText(line::kButtonNumberText, {});
    l.GetButton(15)->SetDescription(u"300");
    l.GetButton(17)->SetButtonFunction(line::kButtonFunctionBridgedAppearance);
    l.GetButton(17)->SetText(line::kButtonNumberText, u"200");
    l.GetButton(18)->SetButtonFunction(line::kButtonFunctionCallAppearance);
    l.GetButton(18)->SetText(line::kButtonNumberText, {});
    l.GetButton(18)->SetDescription({});
    // Start-up builds addresses too, so the log is emptied to tie the warning below to this
    // CreateAddresses call.
    capture.clear();
    // Addresses are numbered in button order: 15 gives "300" as 0, 16 gives "100" as 1, 17 gives
    // "200" as 2. Button 18 has nothing to name an address, so it is skipped with a warning and
    // the call still answers 1.
    ASSERT_EQ(l.CreateAddresses(), 1);
    ASSERT_EQ(l.GetNumAddresses(), 3u);
    EXPECT_EQ(l.GetAddress(0)->GetDescription(), u"300");
    EXPECT_EQ(l.GetAddress(1)->GetDescription(), u"100");
    EXPECT_EQ(l.GetAddress(1)->GetAddressCaps().dwMaxNumOnHoldCalls, 1u);
    EXPECT_EQ(l.GetAddress(2)->GetDescription(), u"200");
    EXPECT_EQ(l.GetAddress(2)->GetAddressCaps().dwAddressSharing, kSharingBridged);
    EXPECT_EQ(l.GetButtonAddressID(17), 2);
    EXPECT_TRUE(logged("Warning: No number/description for btn 18")) << capture.joined();
}

// GetConfiguration works from the function already set on each button: a function listed in the
// class's table brings its mode and name, while an appearance stays a call key.
TEST_F(PbxFrameTest, AConfiguredFeatureKeyTakesTheTablesModeAndName)
{
    start();
    TestPbxLine& l = line();
    // The set-up reset every line key; the record gave 15 and 16 appearances, 13 and 14 the
    // message keys. Line 3 becomes "Send All Calls", Line 4 a function the table does not list.
    EXPECT_EQ(l.GetButton(17)->GetDescription(), u"");
    // 0x21 is the function of the table's entry 0. The description was empty just before, so the
    // name seen later must come from GetConfiguration.
    l.GetButton(17)->SetButtonFunction(0x21);
    l.GetButton(18)->SetButtonFunction(0x30);
    ASSERT_EQ(l.GetConfiguration(), 1);
    EXPECT_EQ(l.GetButton(15)->GetButtonMode(), kModeCall);
    EXPECT_EQ(l.GetButton(15)->GetButtonFunction(), line::kButtonFunctionCallAppearance);
    EXPECT_EQ(l.GetButton(17)->GetButtonMode(), kModeFeature);
    EXPECT_EQ(l.GetButton(17)->GetDescription(), u"Send All Calls");
    // An unlisted function is not an error: 0x30 leaves the key in call mode with an empty
    // description, and GetConfiguration still answers 1.
    EXPECT_EQ(l.GetButton(18)->GetButtonMode(), kModeCall);
    EXPECT_EQ(l.GetButton(18)->GetDescription(), u"");
}

} // namespace
} // namespace tsp::provider::pbx::testing
