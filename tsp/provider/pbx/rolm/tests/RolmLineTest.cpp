// The ROLM RolmPhone 400 line: its tables and translations, the configured keys, the switch
// variants from the switch name and from the channel's information, and the rule file it reads.

#include <filesystem>
#include <fstream>

#include "RolmFixture.h"
#include "tsp/vorka/Vorka.h"

namespace rolmtest {
namespace {

// One expected row of the phone's key table, with the name narrow so that it compares with the
// table's wide name through WideToNarrow. A row's position in kExpected is its button ID, so
// "Line/Feature 9", the 21st row, is button 20 (kLF9 in the fixture). Inserting or moving a row
// shifts every later button.
struct Row {
    const char* name;
    DWORD mode, function, lineKey, keyCode, secondKeyCode, lampID, boardButtonID;
};

// The RolmPhone 400 keys, row by row.
const Row kExpected[] = {
    {"0", 8, 46, 0, 0xCA, 0x8A, 0, 0x10000000},
    {"1", 8, 46, 0, 0xC1, 0x81, 0, 0x10000000},
    {"2", 8, 46, 0, 0xC2, 0x82, 0, 0x10000000},
    {"3", 8, 46, 0, 0xC3, 0x83, 0, 0x10000000},
    {"4", 8, 46, 0, 0xC4, 0x84, 0, 0x10000000},
    {"5", 8, 46, 0, 0xC5, 0x85, 0, 0x10000000},
    {"6", 8, 46, 0, 0xC6, 0x86, 0, 0x10000000},
    {"7", 8, 46, 0, 0xC7, 0x87, 0, 0x10000000},
    {"8", 8, 46, 0, 0xC8, 0x88, 0, 0x10000000},
    {"9", 8, 46, 0, 0xC9, 0x89, 0, 0x10000000},
    {"*", 8, 46, 0, 0xCC, 0x8C, 0, 0x10000000},
    {"#", 8, 46, 0, 0xCD, 0x8D, 0, 0x10000000},
    {"Line/Feature 1", 2, 0, 1, 0xD3, 0x93, 0x54, 0x8},
    {"Line/Feature 2", 2, 0, 1, 0xDD, 0x9D, 0x55, 0x9},
    {"Line/Feature 3", 2, 0, 1, 0xD1, 0x91, 0x56, 0xA},
    {"Line/Feature 4", 2, 0, 1, 0xE9, 0xA9, 0x57, 0xB},
    {"Line/Feature 5", 2, 0, 1, 0xF5, 0xB5, 0x50, 0xC},
    {"Line/Feature 6", 2, 0, 1, 0xD9, 0x99, 0x51, 0x3},
    {"Line/Feature 7", 2, 0, 1, 0xE0, 0xA0, 0x52, 0x2},
    {"Line/Feature 8", 2, 0, 1, 0xDC, 0x9C, 0x49, 0x1},
    {"Line/Feature 9", 2, 0, 1, 0xD8, 0x98, 0x4A, 0},
    {"Line/Feature 10", 2, 0, 1, 0xCF, 0x8F, 0x4C, 0xD},
    {"Line/Feature 11", 2, 0, 1, 0xDA, 0x9A, 0x4D, 0xE},
    {"Line/Feature 12", 2, 0, 1, 0xCE, 0x8E, 0x4E, 0xF},
    {"Line/Feature 13", 2, 0, 1, 0xE6, 0xA6, 0x4F, 0x10},
    {"Line/Feature 14", 2, 0, 1, 0xF2, 0xB2, 0x48, 0x11},
    {"Line/Feature 15", 2, 0, 1, 0xE7, 0xA7, 0x44, 0x12},
    {"Line/Feature 16", 2, 0, 1, 0xE2, 0xA2, 0x45, 0x13},
    {"Line/Feature 17", 2, 0, 1, 0xD6, 0x96, 0x46, 0x14},
    {"Line/Feature 18", 2, 0, 1, 0xEE, 0xAE, 0x47, 0x15},
    {"Line/Feature 19", 2, 0, 1, 0xFA, 0xBA, 0x40, 0x16},
    {"Line/Feature 20", 2, 0, 1, 0xF3, 0xB3, 0x5C, 0x17},
    {"Line/Feature 21", 2, 0, 1, 0xDE, 0x9E, 0x5D, 0x18},
    {"Line/Feature 22", 2, 0, 1, 0xD2, 0x92, 0x5E, 0x19},
    {"Line/Feature 23", 2, 0, 1, 0xEA, 0xAA, 0x5F, 0x1A},
    {"Line/Feature 24", 2, 0, 1, 0xF6, 0xB6, 0x58, 0x1B},
    {"Line/Feature 25", 2, 0, 1, 0xF0, 0xB0, 0x59, 0x7},
    {"Line/Feature 26", 2, 0, 1, 0xF4, 0xB4, 0x5A, 0x6},
    {"Line/Feature 27", 2, 0, 1, 0xF8, 0xB8, 0x41, 0x5},
    {"Line/Feature 28", 2, 0, 1, 0xF1, 0xB1, 0x42, 0x4},
    {"Line/Feature 29", 2, 0, 1, 0xDB, 0x9B, 0x64, 0x1C},
    {"Line/Feature 30", 2, 0, 1, 0xE1, 0xA1, 0x65, 0x1D},
    {"Line/Feature 31", 2, 0, 1, 0xD5, 0x95, 0x66, 0x1E},
    {"Line/Feature 32", 2, 0, 1, 0xED, 0xAD, 0x67, 0x1F},
    {"Line/Feature 33", 2, 0, 1, 0xF9, 0xB9, 0x60, 0x20},
    {"Line/Feature 34", 2, 0, 1, 0xEC, 0xAC, 0x62, 0x21},
    {"Line/Feature 35", 2, 0, 1, 0xE5, 0xA5, 0x61, 0x22},
    {"Feature 1", 4, 0, 1, 0xDF, 0x9F, 0, 0x100},
    {"Feature 2", 4, 0, 1, 0xF7, 0xB7, 0, 0x101},
    {"Feature 3", 4, 0, 1, 0xEB, 0xAB, 0, 0x102},
    {"Volume Up", 16, 19, 0, 0xE4, 0xA4, 0x63, 0x10000000},
    {"Volume Down", 16, 20, 0, 0xE8, 0xA8, 0x53, 0x10000000},
    {"Call Waiting", 1, 0x80000000, 0, 0, 0, 0x5B, 0x10000000},
};

// Pins the key table cell by cell. The fixture's button constants and the lookups tested below are
// all row positions in this table, so a change of order here breaks them too.
TEST_F(RolmTest, TheRolmPhone400LayoutIsTheSetsKeys)
{
    // An assertion that stops the test, because the loop indexes both tables with the same i and
    // would read past the end of a shorter kRolm400Layout.
    ASSERT_EQ(TableRows(kRolm400Layout), std::size(kExpected));
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        SCOPED_TRACE(i);
        const PhoneButtonInfo& r = kRolm400Layout[i];
        const Row& e = kExpected[i];
        EXPECT_EQ(WideToNarrow(r.name), e.name);
        EXPECT_EQ(r.mode, e.mode);
        EXPECT_EQ(r.function, e.function);
        EXPECT_EQ(r.lineKey, e.lineKey);
        EXPECT_EQ(r.keyCode, e.keyCode);
        EXPECT_EQ(r.secondKeyCode, e.secondKeyCode);
        EXPECT_EQ(r.lampID, e.lampID);
        // Row has no column for this field, because it is 0 for all the keys.
        EXPECT_EQ(r.secondLampID, 0u);
        EXPECT_EQ(r.boardButtonID, e.boardButtonID);
    }
    // Must hold before kRolmPhones[0] is read.
    ASSERT_EQ(TableRows(kRolmPhones), 1u);
    EXPECT_EQ(WideToNarrow(kRolmPhones[0].name), "400");
    EXPECT_EQ(kRolmPhones[0].rows, 2u);
    // Two rows of 30 make the 60 characters that the next test finds in the SetDisplaySize trace,
    // and the fixture's screen() pads each row to this width.
    EXPECT_EQ(kRolmPhones[0].columns, 30u);
}

// Checks the traces of line creation, then the lookups between the set's codes and button IDs in
// both directions. The creation traces have to be checked first, since the lookup loop clears the
// capture.
TEST_F(RolmTest, TheSetMakesItsButtonsAndTranslatesKeysLampsAndBoardIds)
{
    start();
    CRLM8000& l = line();
    EXPECT_TRUE(logged("CROLM8000 Constructor"));
    EXPECT_TRUE(logged("Start ROLM8000::CreateButtons"));
    EXPECT_TRUE(logged("GetPhoneModel returns: |400|"));
    EXPECT_TRUE(logged("m_pPhoneInfo: |400|2|30|"));
    EXPECT_TRUE(logged("Done creating 53 buttons"));
    EXPECT_TRUE(logged("End CRolm8000::CreateButtons, return TRUE"));
    EXPECT_TRUE(logged("Start CROLM8000::GetConfiguration"));
    EXPECT_TRUE(logged("SetDisplaySize: |2|30|60|"));
    EXPECT_TRUE(logged("End CROLM8000::CreateAddresses, return TRUE"));
    // 12 keypad keys, 35 line/feature keys, 3 feature keys, 2 volume keys and the call-waiting
    // lamp, which has a row and so a button ID (52) although its key codes are 0.
    ASSERT_EQ(l.GetNumButtons(), 53u);
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so each converts to this plain function pointer and
        // one loop can drive four different lookups.
        LONG (*call)(CRLM8000&);
        LONG expected;
        const char* trace;
    };
    // Hits and near misses. 0x98 is LF9's second key code, and only the first code (0xD8) finds
    // the key. Lamp 0 gives -1 although many rows hold 0 as their lamp ID, while board ID 0 is a
    // real key, LF9. Board IDs 0 to 0x22 are the 35 line/feature keys and 0x100 to 0x102 the three
    // feature keys, so 0x23 and 0x103 are the first beyond each range; 0x200 belongs to neither
    // and gets a different message.
    const Case cases[] = {
        {"key LF9", [](CRLM8000& x) { return x.GetButtonID_TSP(0xD8); }, 20, nullptr},
        {"key LF35", [](CRLM8000& x) { return x.GetButtonID_TSP(0xE5); }, 46, nullptr},
        // The keypad is searched too: row 0's code is the '0' key.
        {"key 0", [](CRLM8000& x) { return x.GetButtonID_TSP(0xCA); }, 0, nullptr},
        {"second key code", [](CRLM8000& x) { return x.GetButtonID_TSP(0x98); }, -1,
         "CRolm8000::GetButtonID_TSP() error return"},
        {"lamp LF9", [](CRLM8000& x) { return x.GetLampID_TSP(0x4A); }, 20, nullptr},
        {"lamp call waiting", [](CRLM8000& x) { return x.GetLampID_TSP(0x5B); }, 52, nullptr},
        {"lamp volume up", [](CRLM8000& x) { return x.GetLampID_TSP(0x63); }, 50, nullptr},
        {"lamp LF20", [](CRLM8000& x) { return x.GetLampID_TSP(0x5C); }, 31, nullptr},
        {"no lamp", [](CRLM8000& x) { return x.GetLampID_TSP(0x00); }, -1, "CRolm8000::GetLampID_TSP() error return"},
        {"board 0", [](CRLM8000& x) { return x.ostrelToPellam_buttonID(0); }, 20, nullptr},
        {"board 0x22", [](CRLM8000& x) { return x.ostrelToPellam_buttonID(0x22); }, 46, nullptr},
        {"board 0x100", [](CRLM8000& x) { return x.ostrelToPellam_buttonID(0x100); }, 47, nullptr},
        {"board 0x102", [](CRLM8000& x) { return x.ostrelToPellam_buttonID(0x102); }, 49, nullptr},
        {"board 0x23", [](CRLM8000& x) { return x.ostrelToPellam_buttonID(0x23); }, -1,
         "CRLM8000::ostrelToPellam_buttonID(), invalid ID"},
        {"board 0x103", [](CRLM8000& x) { return x.ostrelToPellam_buttonID(0x103); }, -1,
         "CRLM8000::ostrelToPellam_buttonID(), invalid ID"},
        {"board 0x200", [](CRLM8000& x) { return x.ostrelToPellam_buttonID(0x200); }, -1,
         "CRLM8000::ostrelToPellam_buttonID(), invalid Type"},
        {"board id of LF9", [](CRLM8000& x) { return x.pellamToOstrel_buttonID(20); }, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the traces of start() and of the previous case, so that the count below covers
        // this lookup alone.
        capture.clear();
        EXPECT_EQ(c.call(l), c.expected);
        if (c.trace) {
            // The one line of the lookup, exactly.
            EXPECT_TRUE(loggedLine(c.trace)) << capture.joined();
            // A failed lookup logs its error and nothing else; an extra trace in that path fails
            // here.
            EXPECT_EQ(capture.texts().size(), 1u) << capture.joined();
        }
    }
}

// Reads two separate lists, each by its own index: the seven functions a key can be configured
// with, and the two feature codes. Transfer, for instance, is row 3 of the first and row 1 of the
// second.
TEST_F(RolmTest, TheConfigurableAndFeatureCodeRowsAreTheClasss)
{
    start();
    struct Expected {
        const char* name;
        DWORD mode, function, sixth;
        const char* help;
    };
    // The modes match the key table: 2 as on the line/feature rows, 4 as on "Feature 1" to
    // "Feature 3". The sixth value is compared with reserved3 and is 1 for the two line keys only.
    const Expected rows[] = {
        {"Line Key", 2, 30, 1, "originate or answer a telephone call."},
        {"Bridged Call Line Key", 2, 28, 1, "originate or answer a telephone call, but it is owned by another station."},
        {"Hold", 4, 4, 0, "temporarily hang up a line without disconnecting the other party."},
        {"Transfer", 4, 2, 0, "transfer a call to another station."},
        {"Flash", 4, 23, 0, "put a call on consultation hold and get a dial tone."},
        {"Connect", 4, 7, 0, "reconnect with a call placed on consultation hold."},
        {"Conference", 4, 1, 0, "join a new call into a conference."},
    };
    for (DWORD i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const ConfigurableButtonEntry* e = line().GetConfigurableButtonEntry(i);
        // Stops the test before a null entry would be dereferenced in the lines below.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(WideToNarrow(e->featureName), rows[i].name);
        EXPECT_EQ(e->buttonMode, rows[i].mode);
        EXPECT_EQ(e->buttonFunction, rows[i].function);
        EXPECT_EQ(e->reserved3, rows[i].sixth);
        EXPECT_EQ(WideToNarrow(e->helpText), rows[i].help);
        EXPECT_EQ(WideToNarrow(line().GetConfigurableButtonFeature(i)), rows[i].name);
    }
    // Rows 0 to 6 exist, so 7 is the first index past the end, and it answers null.
    EXPECT_EQ(line().GetConfigurableButtonEntry(7), nullptr);
    // Left by the call for i = 0 in the loop above, so this check relies on the capture not having
    // been cleared since.
    EXPECT_TRUE(logged("ROLM8000::GetConfigurableButtonFeature |0|"));
    EXPECT_EQ(WideToNarrow(line().GetFeatureCodeDescription(0)), "Conference");
    EXPECT_EQ(WideToNarrow(line().GetDefaultFeatureCode(0)), "*4");
    EXPECT_EQ(WideToNarrow(line().GetFeatureCodeDescription(1)), "Transfer");
    EXPECT_EQ(WideToNarrow(line().GetDefaultFeatureCode(1)), "*7");
    EXPECT_EQ(line().GetFeatureCodeDescription(2), nullptr);
    // The trace is written for index 2 as well, although that index has no description.
    EXPECT_TRUE(logged("ROLM8000::GetFeatureCodeDescription |2|"));
    EXPECT_TRUE(logged("ROLM8000::GetDefaultFeatureCode |1|"));
}

// In the key table these line/feature and feature keys all have function 0; what they do comes
// from the line record. The searches by function must therefore return the keys configured there,
// such as Conference on button 36, which is LF25 (12 keypad rows, then the 25th line/feature row).
TEST_F(RolmTest, TheDefaultRecordsKeysAreTheSetsAppearanceAndFeatures)
{
    start();
    CRLM8000& l = line();
    EXPECT_EQ(l.GetButton(kLF9)->GetButtonFunction(), line::kButtonFunctionCallAppearance);
    EXPECT_EQ(l.GetButtonAddressID(kLF9), 0);
    EXPECT_EQ(l.ConnectButton(), kConnectKey);
    EXPECT_EQ(l.CallWaitingButton(), kCallWaiting);
    EXPECT_EQ(l.FindButtonByFunction(line::kButtonFunctionTransfer), kTransferKey);
    EXPECT_EQ(l.FindButtonByFunction(line::kButtonFunctionHold), kHoldKey);
    EXPECT_EQ(l.FindButtonByFunction(line::kButtonFunctionConference), kConferenceKey);
}

TEST_F(RolmTest, TheSwitchNameSetsTheVariant)
{
    start();
    CRLM8000& l = line();
    EXPECT_EQ(l.GetVariant(), kVariant8000);
    // The same line takes these names one after another, so each starts from the variant the
    // previous one left. The 8000 name comes last, after 9005, so that it has to change the
    // variant back; placed first, it would pass without doing anything.
    const struct {
        const char16_t* name;
        int variant;
    } cases[] = {
        {u"Rolm 9751 Series (9006 and later)", kVariant9006},
        {u"Unknown Rolm Switch", kVariant9006},
        {u"Rolm 9751 Series (9005 and earlier)", kVariant9005},
        {u"Rolm 8000 Series", kVariant8000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(l.SetSwitchType(c.name, u"400"), 1);
        EXPECT_EQ(l.GetVariant(), c.variant) << WideToNarrow(c.name);
    }
}

// Here the unknown name is the one the line starts with, and the variant is kVariant8000; in the
// test above the same name follows a 9006 name and leaves kVariant9006.
TEST_F(RolmTest, TheSwitchTypeFromTheChannelAnUnknownOneKeepsTheVariant)
{
    start(u"Unknown Rolm Switch");
    EXPECT_EQ(line().GetVariant(), kVariant8000);
    // The name is still reported as configured, even though it selects no variant of its own.
    EXPECT_EQ(line().GetSwitchName(), u"Unknown Rolm Switch");
}

// The channel's information for switch types 1-3 and another, with rules loaded before or not and
// the variant's file present or not: the file read, the variant, the names, the conference size.
TEST_F(RolmTest, ChannelInformationSetsTheVariantAndReadsTheRuleFile)
{
    const std::string folder = roots.installRoot() + "/pbx/rolm";
    std::filesystem::create_directories(folder);
    // Each file holds a rule the test tells apart by the call type of its parse of "X".
    auto rule = [](const std::string& mark) {
        // Matches any text beginning with X and sets the call type to the mark, so parsing "X"
        // later tells which file was loaded.
        return "rule = X.*\ntranslate calltype \"\" " + mark + "\n";
    };
    auto writeFile = [&](int v) {
        // The mark is the variant plus one: variant 2's file yields "3". The temporary stream
        // closes at the end of the statement, so the file is complete before the line reads it.
        std::ofstream(folder + "/" + VariantRuleFile(v)) << rule(std::to_string(v + 1));
    };
    struct Case {
        uint32_t switchType;
        bool loadedBefore;
        bool filePresent;
        int variant;
        bool readsFile;
    };
    // Types 1 to 3 give variants 0 to 2, and 15 stands for an unknown type. The file is read only
    // when it exists and no rules are loaded yet: with type 3 after an earlier load, the variant
    // still becomes 2, but "X" keeps parsing to "9" and not to "3".
    const Case cases[] = {
        {1, false, true, 0, true},  {2, false, true, 1, true},  {3, false, true, 2, true},
        {15, false, true, 0, true}, {3, true, true, 2, false},  {1, true, true, 0, false},
        {2, false, false, 1, false}, {15, true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.switchType << " loaded " << c.loadedBefore << " file " << c.filePresent);
        // Removes the file an earlier case wrote; otherwise a case with filePresent false could
        // find it.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ::vorka::resetForTests();
        start();
        if (c.loadedBefore) {
            const std::string other = roots.installRoot() + "/other.cfg";
            // Rules from outside the variant's folder, marked "9", which no variant file uses, so
            // they can't be mistaken for one.
            std::ofstream(other) << rule("9");
            ASSERT_EQ(VORKA_read_config(other.c_str(), 0), 0);
        }
        if (c.filePresent)
            writeFile(c.variant);
        // The third argument is the switch type under test; the other two are the same in all
        // cases.
        line().OnChannelInfo(1, 2, c.switchType);
        EXPECT_EQ(line().GetVariant(), c.variant);
        const bool known = c.switchType >= 1 && c.switchType <= 3;
        // An unknown type leaves the name start() configured.
        EXPECT_EQ(line().GetSwitchName(), known ? VariantName(c.variant) : u"Rolm 8000 Series");
        EXPECT_EQ(line().GetSwitchInfo(), known ? VariantName(c.variant) : u"Rolm 8000 Series");
        // The conference size must reach each address of the line: 8 for a known type, 3 for an
        // unknown one.
        for (DWORD a = 0; a < line().GetNumAddresses(); ++a)
            EXPECT_EQ(line().GetAddress(a)->GetAddressCaps().dwMaxNumConference, known ? 8u : 3u);
        // Parses through the rules now loaded; the call type of the result is the mark of the file
        // they came from.
        const std::optional<::vorka::Fields> f = ::vorka::parseFields("X", 0);
        if (c.readsFile) {
            ASSERT_TRUE(f.has_value());
            EXPECT_EQ(f->callType, std::to_string(c.variant + 1));
        } else if (c.loadedBefore) {
            ASSERT_TRUE(f.has_value());
            EXPECT_EQ(f->callType, "9");
        } else {
            // Nothing was loaded in this case, so there is no mark to compare; a read with a null
            // path must answer non-zero, where a successful read gives 0.
            EXPECT_NE(VORKA_read_config(nullptr, 0), 0);
        }
        // Ends this case's provider, so that the next start() builds a new line and does not
        // inherit the variant and names set here.
        provider.reset();
    }
    ::vorka::resetForTests();
}

} // namespace
} // namespace rolmtest
