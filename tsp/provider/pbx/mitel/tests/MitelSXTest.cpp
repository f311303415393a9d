// CMitelSX: the Superset 430 tables, configuration and addresses, the soft-key table and its
// presses, the bail decisions when Back to Held goes away, and caller identification by the
// shipped rules.

#include "tsp/provider/pbx/mitel/tests/MitelSXFixture.h"

#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/vorka/Vorka.h"

#include <fstream>
#include <iterator>

namespace tsp::provider::pbx::mitel::testing {
namespace {

// --- Tables --------------------------------------------------------------------------------

TEST(MitelTablesTest, TheLayoutFollowsItsFormulas)
{
    // The row count is asserted before any row is read, because the loops below index kLayout by
    // first row plus n and would run past the table if it were shorter.
    ASSERT_EQ(TableRows(kLayout), kLayoutRows);
    for (DWORD n = 0; n < kAppearances; ++n) {
        SCOPED_TRACE(n);
        const PhoneButtonInfo& row = kLayout[kFirstAppearanceRow + n];
        // Key codes and lamp ids count from 1, board button ids from 0. Appearance 11 therefore
        // has key code 12, lamp 12 and board button 11. Mixing the two bases would address the
        // neighbouring key.
        EXPECT_EQ(row.keyCode, n + 1);
        EXPECT_EQ(row.lampID, n + 1);
        EXPECT_EQ(row.boardButtonID, n);
        EXPECT_EQ(row.mode, kModeCall);
        EXPECT_EQ(row.lineKey, 1u);
        // One-digit names carry a trailing blank so that they are as long as the two-digit ones:
        // "Line Appearance 9 " and "Line Appearance 10" both have 18 characters.
        EXPECT_EQ(WideToNarrow(row.name), "Line Appearance " + std::to_string(n) + (n < 10 ? " " : ""));
    }
    for (DWORD n = 0; n < kSoftkeys; ++n) {
        const PhoneButtonInfo& row = kLayout[kFirstSoftkeyRow + n];
        EXPECT_EQ(row.keyCode, kFirstSoftkeyCode + n);
        EXPECT_EQ(row.mode, kModeDisplay);
        // A softkey row has no board button id, so it cannot be pressed by number like an
        // appearance; the line presses it by the position the board last reported.
        EXPECT_EQ(row.boardButtonID, kNoBoardButton);
        EXPECT_EQ(WideToNarrow(row.name), "Softkey " + std::to_string(n) + " ");
    }
    EXPECT_EQ(std::string(SoftkeyName(16)), "TSDI_SK_TRANSCONF");
    // Numbers on either side of the table, 17 above and 0 below, get the fallback text instead of
    // a read outside the table.
    EXPECT_EQ(std::string(SoftkeyName(17)), "TSDI_SK Unknown!");
    EXPECT_EQ(std::string(SoftkeyName(0)), "TSDI_SK Unknown!");
}

TEST_F(MitelSXTest, TranslationsAnswerTheLayoutsRows)
{
    // The line stays closed, since the translations need just the buttons made when the provider
    // starts.
    start(TSDI_DSP_CORVANE, u"Superset 430", false);
    CMitelSX& l = line();
    ASSERT_EQ(l.GetNumButtons(), kLayoutRows);
    // Key codes do not follow row order: 0x23 is row 0 while 0x01 is row 20. The last two entries
    // have no row: 0x00, and 0x2B, which is one past the code of row 37. Both must answer -1.
    const struct {
        DWORD keyCode;
        LONG row;
    } keys[] = {{0x23, 0}, {0x19, 1}, {0x21, 9}, {0x22, 10}, {0x24, 11}, {0x18, 12}, {0x16, 15}, {0x0D, 16},
                {0x01, 20}, {0x0C, 31}, {0x25, 32}, {0x2A, 37}, {0x00, -1}, {0x2B, -1}};
    for (const auto& k : keys)
        EXPECT_EQ(l.GetButtonID_TSP(k.keyCode), k.row) << std::hex << k.keyCode;
    EXPECT_TRUE(logged("CMitelSX::GetButtonID_TSP success return 32"));
    EXPECT_TRUE(logged("CMitelSX::GetButtonID_TSP() error return"));
    // Lamp ids are a separate numbering from key codes. Lamp 0x01 and key code 0x01 both lead to
    // row 20, but 0x0D is the key code of row 16 and no lamp id at all, so the lamp lookup further
    // down answers -1 for it.
    EXPECT_EQ(l.GetLampID_TSP(0xFF), 12);
    EXPECT_EQ(l.GetLampID_TSP(0xFE), 17);
    EXPECT_EQ(l.GetLampID_TSP(0x01), 20);
    // The lamp trace prints its row in hex, so x11 is row 17; the button trace above prints 32 in
    // decimal.
    EXPECT_TRUE(logged("CMitelSX::GetLampID_TSP(xfe) success return x11"));
    EXPECT_EQ(l.GetLampID_TSP(0x0D), -1);
    EXPECT_TRUE(logged("CMitelSX::GetLampID_TSP(xd) error return"));
    capture.clear();
    // The low byte of 0x0100 is 0, a valid id that translates to row 20, so the refusal comes from
    // the high byte. The trace tells this case from an id out of range.
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x0100), -1);
    EXPECT_TRUE(logged("CMitelSX::ostrelToPellam_buttonID(), invalid Type"));
    // Board ids run from 0 to 11 for the twelve appearances, rows 20 to 31; 12 is the first one
    // past the end.
    EXPECT_EQ(l.ostrelToPellam_buttonID(12), -1);
    EXPECT_TRUE(logged("CMitelSX::ostrelToPellam_buttonID(), invalid ID"));
    EXPECT_EQ(l.ostrelToPellam_buttonID(11), 31);
    EXPECT_EQ(l.ostrelToPellam_buttonID(0), 20);
    // Row 32 is a softkey, so the reverse translation gives the no-button marker, cast to LONG to
    // match the return type.
    EXPECT_EQ(l.pellamToOstrel_buttonID(32), static_cast<LONG>(kNoBoardButton));
    EXPECT_EQ(std::u16string(l.GetFeatureCodeDescription(0)), u"Feature Codes Not Used");
    EXPECT_EQ(l.GetFeatureCodeDescription(1), nullptr);
    EXPECT_EQ(std::u16string(l.GetConfigurableButtonFeature(0)), u"Call Appearance");
    EXPECT_EQ(l.GetConfigurableButtonFeature(1), nullptr);
}

TEST_F(MitelSXTest, AModelNameThatDiffersMakesNoButtons)
{
    // The name differs from the layout's in the case of its first letter alone, which shows that
    // models are matched case-sensitively.
    start(TSDI_DSP_CORVANE, u"superset 430", false);
    EXPECT_EQ(line().GetPhoneInfo(), nullptr);
    // The line still reports 12 buttons without a layout. Code that uses a row such as kLA0, which
    // is 20, must not assume that the row exists after this failure.
    EXPECT_EQ(line().GetNumButtons(), 12u);
    EXPECT_TRUE(logged("Create Buttons: Model not found"));
}

TEST_F(MitelSXTest, TheDefaultRecordMakesLineAppearanceZeroThePrimaryDN)
{
    start();
    CMitelSX& l = line();
    // The primary DN is a layout row, 20 for appearance 0, and not a board button id or a key
    // code.
    EXPECT_EQ(l.GetPrimaryDN(), static_cast<LONG>(kLA0));
    EXPECT_EQ(l.GetButton(kLA0)->GetDescription(), u"Call Appearance");
    EXPECT_EQ(l.GetDisplayRows(), 4u);
    EXPECT_EQ(l.GetDisplayColumns(), 40u);
    EXPECT_TRUE(logged("Primary DN=20"));
    EXPECT_TRUE(logged("Set Mode, Function, and Type |2|30|0|"));
    // The three numbers are rows, columns and their product, 4 * 40 = 160 characters. This is also
    // the length of the text that screen() builds.
    EXPECT_TRUE(logged("SetDisplaySize: |4|40|160|"));
    EXPECT_TRUE(logged("End CMitelSX::CreateButtons, return TRUE"));
}

TEST_F(MitelSXTest, TwoAppearancesOfOneNumberShareAnAddress)
{
    fake().reset(kChannels, TSDI_DSP_CORVANE);
    // Board button 1, which is LA1, gets the number that LA0 has in the default record. The record
    // is stored before start() so that the line is built from it.
    storeRecord({{1, 30, u"100"}});
    start();
    CMitelSX& l = line();
    ASSERT_EQ(l.GetNumAddresses(), 1u);
    const LINEADDRESSCAPS& caps = l.GetAddress(0)->GetAddressCaps();
    // The address allows two held calls, matching the two keys that carry its number.
    EXPECT_EQ(caps.dwMaxNumOnHoldCalls, 2u);
    EXPECT_EQ(caps.dwAddrCapFlags, 0x10420u);
    EXPECT_EQ(caps.dwMaxNumConference, 5u);
    EXPECT_EQ(caps.dwAddressSharing, static_cast<DWORD>(kSharingPrivate));
    // Both keys point at address 0, and the second key does not take over as primary DN.
    EXPECT_EQ(l.GetButton(kLA1)->GetAddressID(), 0u);
    EXPECT_EQ(l.GetPrimaryDN(), static_cast<LONG>(kLA0));
}

// --- Soft keys -----------------------------------------------------------------------------

std::vector<std::pair<uint32_t, uint32_t>> softPresses()
{
    // Each pair is (position, function) in the order of the presses. args.at() throws if a
    // recorded call has fewer arguments, so a changed call signature fails the test instead of
    // reading past the end.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& c : tests::support::FakeTsdi::instance().calls("TSDI_PressSoftKeyButton"))
        out.emplace_back(c.args.at(0), c.args.at(1));
    return out;
}

TEST_F(MitelSXTest, SoftKeyEventsMoveThePositionsThePressesUse)
{
    start();
    // Whatever the start sent to the board is dropped, so that the recorded presses are those of
    // this test.
    fake().clearCalls();
    // Nothing shown yet: no press.
    EXPECT_EQ(line().requestSoftkey(kSkTransConf), 0);
    EXPECT_TRUE(softPresses().empty());
    // A missing position is kept as -1, which the trace prints as the unsigned value 0xffffffff.
    EXPECT_TRUE(logged("CMitelSX::requestSoftkey TSDI_SK_TRANSCONF->0xffffffff."));
    // A function the line keeps no position of changes nothing.
    softkey(kSkBackspace, 0x25);
    // The board did report the key as shown, yet the position stays -1: the enable event updates
    // functions the line has a slot for and ignores others.
    EXPECT_EQ(line().SoftkeyPosition(kSkBackspace), -1);
    softkey(kSkTransConf, 0x25);
    EXPECT_EQ(line().SoftkeyPosition(kSkTransConf), 0x25);
    // The trace gives the position in decimal: 37 is 0x25.
    EXPECT_TRUE(logged("CMitelSX::OnLineEvent() TSDI_SK_ENABLE: 16 Button: 37"));
    EXPECT_EQ(line().requestSoftkey(kSkTransConf), 1);
    // The board is given the position first and the function second. The result 1 above means that
    // the press was sent and accepted.
    EXPECT_EQ(softPresses(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x25, 16}}));
    // A refused press.
    fake().setResult("TSDI_PressSoftKeyButton", 1);
    // The key is still shown here, so the 0 comes from the board's status: callers get the same
    // answer for a hidden key and for a refused press, and the trace tells them apart.
    EXPECT_EQ(line().requestSoftkey(kSkTransConf), 0);
    EXPECT_TRUE(logged("CMitelSX::requestSoftkey failure"));
    fake().setResult("TSDI_PressSoftKeyButton", TSDI_SUCCESS);
    softkey(kSkTransConf, -1);
    EXPECT_EQ(line().SoftkeyPosition(kSkTransConf), -1);
    EXPECT_TRUE(logged("CMitelSX::OnLineEvent() TSDI_SK_DISABLE: 16"));
    // The position's high byte counts.
    softkey(kSkRelease, 0x127);
    // The fixture sends 0x127 as two event values, 0x27 and 1. A line that kept just the low byte
    // would press position 0x27.
    EXPECT_EQ(line().SoftkeyPosition(kSkRelease), 0x127);
}

// A consultation on LA0: c1 on hold pending transfer, c2 the consultation, selected; the
// transfer party saved from c1's screen.
struct Consultation {
    // Neither pointer is owned by the struct: the calls are handed to the line with AddCall, and
    // the tests never delete them.
    CTSPCall* held;
    CTSPCall* consult;
};

class MitelBailTest : public MitelSXTest {
protected:
    // Builds the state that the bail decision starts from. An empty `party` means that no transfer
    // party was saved.
    Consultation consultation(const std::u16string& party)
    {
        start();
        CMitelSX& l = line();
        auto* held = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
        auto* consult = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
        // The calls, their states, the selection and the transfer party are set under one lock, so
        // that no other thread taking the line's mutex sees a half-built consultation.
        std::lock_guard lock(l.Mutex());
        l.AddCall(held);
        l.AddCall(consult);
        held->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
        consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        l.SetSelectedCall(consult);
        l.SetTransferParty(party);
        // Back to Held has to be shown first, so that the tests' later disable event takes away a
        // key the line knows.
        softkey(kSkBackToHeld, 0x26);
        return {held, consult};
    }
};

TEST_F(MitelBailTest, TheHeldPartysDigitsOnTheScreenMeanTheConsultationWasDropped)
{
    const Consultation c = consultation(u"5551234");
    // The new screen is placed in the fake before the key goes, because the decision is taken
    // while the disable event is handled.
    fake().setDisplay(0, screen("5551234", "EXT"));
    softkey(kSkBackToHeld, -1);
    EXPECT_TRUE(logged("Consultation bailed"));
    EXPECT_EQ(c.consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_EQ(c.held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    // The held call takes over both the connected state and the selection. The transfer party is
    // then cleared, so a later soft-key event cannot decide again on old digits.
    EXPECT_EQ(line().GetSelectedCall(), c.held);
    EXPECT_EQ(line().GetTransferParty(), u"");
    EXPECT_EQ(line().SoftkeyPosition(kSkBackToHeld), -1);
}

TEST_F(MitelBailTest, OtherDigitsMeanTheHeldPartyHungUp)
{
    const Consultation c = consultation(u"5551234");
    // 5552000 differs from the saved 5551234, so the set is still talking to the consulted party
    // and the held call is the one that ended.
    fake().setDisplay(0, screen("5552000"));
    softkey(kSkBackToHeld, -1);
    EXPECT_TRUE(logged("Original bailed"));
    EXPECT_EQ(c.held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_NE(c.consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_EQ(line().GetTransferParty(), u"");
}

TEST_F(MitelBailTest, WithoutATransferPartyOnlyThePositionMoves)
{
    const Consultation c = consultation(u"");
    fake().setDisplay(0, screen("5551234"));
    softkey(kSkBackToHeld, -1);
    // The word is common to both outcomes' traces, so its absence shows that neither branch ran,
    // although the screen does carry digits.
    EXPECT_FALSE(logged("bailed"));
    EXPECT_EQ(c.held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
    EXPECT_EQ(c.consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(line().SoftkeyPosition(kSkBackToHeld), -1);
}

// The set sent its new screen just before the soft key went; display handling has not run yet,
// so the virtual phone still shows the consultation's screen. The decision reads the set's
// current screen and still finds the consultation dropped.
TEST_F(MitelBailTest, TheDecisionReadsTheSetsCurrentScreenNotTheLastHandledOne)
{
    const Consultation c = consultation(u"5551234");
    // These digits would lead to "Original bailed" if the decision read the virtual phone, so the
    // two sources give opposite outcomes and the test can tell which was used.
    line().GetVPhone()->SetDisplay(NarrowToWide(screen("5552000")));
    fake().setDisplay(0, screen("5551234", "EXT"));
    softkey(kSkBackToHeld, -1);
    EXPECT_TRUE(logged("Consultation bailed"));
    EXPECT_EQ(c.consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_EQ(c.held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
}

// A consultation made from a conference: the conference call on hold pending the conference,
// its first party conferenced, the consultation (its conference link set) selected. When the
// held side hangs up, a conference of two members is dissolved (its party and the conference
// call idle, the consultation stays); one of three members is kept.
class MitelConferenceBailTest : public MitelSXTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MitelConferenceBailTest, OriginalBailedDissolvesAConferenceOfTwoMembers)
{
    // True adds a second conferenced party, which brings the conference to three members.
    const bool third = GetParam();
    {
        start();
        CMitelSX& l = line();
        auto* conference = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
        auto* party = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
        auto* other = third ? new CCall(&l, nullptr, 0, static_cast<int>(kLA0)) : nullptr;
        auto* consult = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
        {
            std::lock_guard lock(l.Mutex());
            // `other` is null in the two-member case, hence the check before AddCall.
            for (CTSPCall* c : {static_cast<CTSPCall*>(conference), static_cast<CTSPCall*>(party),
                                static_cast<CTSPCall*>(other), static_cast<CTSPCall*>(consult)})
                if (c)
                    l.AddCall(c);
            // The conference call is linked to itself, and the parties and the consultation are
            // linked to it. These links tie the group together, and the checks below look at
            // whether the consultation's link survives.
            conference->SetConferenceCall(conference);
            conference->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
            party->SetConferenceCall(conference);
            party->SetState(LINECALLSTATE_CONFERENCED, 0);
            if (other) {
                other->SetConferenceCall(conference);
                other->SetState(LINECALLSTATE_CONFERENCED, 0);
            }
            consult->SetConferenceCall(conference);
            consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            l.SetSelectedCall(consult);
            l.SetTransferParty(u"5551234");
        }
        softkey(kSkBackToHeld, 0x26);
        fake().setDisplay(0, screen("5552000"));
        // Traces from the setup are dropped, so the checks for and against the dissolving message
        // concern the last event alone.
        capture.clear();
        softkey(kSkBackToHeld, -1);
        EXPECT_TRUE(logged("Original bailed"));
        // The consultation stays connected in both cases; what differs is the fate of the
        // conference behind it.
        EXPECT_EQ(consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
        if (!third) {
            EXPECT_TRUE(logged("Kill this abandoner"));
            EXPECT_EQ(conference->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
            EXPECT_EQ(party->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
            // The link has to be cleared along with the conference, or the surviving call would go
            // on pointing at a call that is idle.
            EXPECT_EQ(consult->GetConferenceCall(), nullptr);
            EXPECT_EQ(l.GetTransferParty(), u"");
        } else {
            EXPECT_FALSE(logged("Kill this abandoner"));
            EXPECT_EQ(conference->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDCONF));
            EXPECT_EQ(party->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONFERENCED));
            // With another party left, the conference stays on hold and the consultation keeps its
            // link to it.
            EXPECT_EQ(consult->GetConferenceCall(), conference);
        }
    }
}
// Bool() runs the test with false and then true, named Two and Three after the member count.
INSTANTIATE_TEST_SUITE_P(Members, MitelConferenceBailTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Three" : "Two"; });

TEST(MitelDigitsTest, TheConnectedPartysDigitsLeadTheScreen)
{
    // Leading blanks are skipped and digits are taken up to the first other character. Any text
    // before the digits gives an empty result, as "JOHN 3201" shows, so a name is never mistaken
    // for a number.
    EXPECT_EQ(CMitelSX::DisplayDigits(u"   3201 INT"), u"3201");
    EXPECT_EQ(CMitelSX::DisplayDigits(u"5551234"), u"5551234");
    EXPECT_EQ(CMitelSX::DisplayDigits(u"    "), u"");
    EXPECT_EQ(CMitelSX::DisplayDigits(u"JOHN 3201"), u"");
    EXPECT_EQ(CMitelSX::DisplayDigits(u""), u"");
}

// --- Lamps --------------------------------------------------------------------------------

TEST_F(MitelSXTest, LampRowsFollowTheMitelRules)
{
    start();
    // A flashing appearance makes the offering call; flashing again with the call on the key
    // makes no second one.
    lamp(kLA0, PHONELAMPMODE_FLASH);
    CTSPCall* call = callOn(kLA0);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_OFFERING));
    lamp(kLA0, PHONELAMPMODE_OFF);
    // An offering call whose lamp goes dark was never answered here, so it goes straight to idle.
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    lamp(kLA0, PHONELAMPMODE_FLASH);
    call = callOn(kLA0);
    ASSERT_NE(call, nullptr);
    // The count is the baseline for both checks below that a flash adds no call: one with the mode
    // unchanged, one from steady back to flashing.
    const size_t calls = line().GetNumCalls();
    // The same mode again: nothing.
    lamp(kLA0, PHONELAMPMODE_FLASH);
    EXPECT_EQ(line().GetNumCalls(), calls);
    // Steady on the offering call: connected, active and selected.
    lamp(kLA0, PHONELAMPMODE_STEADY);
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    // An answered offering call becomes active. A held call that turns steady with the set on hook
    // becomes inactive instead, as AnUnchangedLampKeepsTheLastBridgedCall shows.
    EXPECT_EQ(call->GetCallStateMode(), static_cast<DWORD>(LINECONNECTEDMODE_ACTIVE));
    EXPECT_EQ(line().GetSelectedCall(), call);
    EXPECT_TRUE(logged("picked up, selecting and changing state to CONNECTED"));
    // Flashing on a key that carries a call (a second caller on the appearance) makes no call.
    lamp(kLA0, PHONELAMPMODE_FLASH);
    EXPECT_EQ(line().GetNumCalls(), calls);
    // The lamp goes back to steady first, so that the wink is a change from a talking key and not
    // from a flashing one.
    lamp(kLA0, PHONELAMPMODE_STEADY);
    // Wink: on hold, no longer selected.
    lamp(kLA0, PHONELAMPMODE_WINK);
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
}

// A wink on a key whose calls are in a conference holds the conference call, not a party.
TEST_F(MitelSXTest, AWinkOnAConferencedKeyHoldsItsConferenceCall)
{
    start();
    CMitelSX& l = line();
    auto* party = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
    auto* conference = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
    auto* second = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
    {
        std::lock_guard lock(l.Mutex());
        // The conference call is added between its two parties. Taking the first or the last call
        // on the key would therefore hold a party, and the test passes only if the conference call
        // itself is found.
        l.AddCall(party);
        l.AddCall(conference);
        l.AddCall(second);
        conference->SetConferenceCall(conference);
        conference->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        for (CCall* c : {party, second}) {
            c->SetConferenceCall(conference);
            c->SetState(LINECALLSTATE_CONFERENCED, 0);
        }
        l.SetSelectedCall(conference);
    }
    // The key's lamp was steady through the conference.
    setLamp(kLA0, PHONELAMPMODE_STEADY);
    // The wink changes the conference call and the selection; the parties must stay CONFERENCED,
    // since they are held through the conference and not one by one.
    lamp(kLA0, PHONELAMPMODE_WINK);
    EXPECT_EQ(conference->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
    EXPECT_EQ(party->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONFERENCED));
    EXPECT_EQ(second->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONFERENCED));
    EXPECT_EQ(l.GetSelectedCall(), nullptr);
}

// A held call picked up elsewhere (the set on hook) is the last bridged call; a lamp event that
// does not change the key's mode keeps it.
TEST_F(MitelSXTest, AnUnchangedLampKeepsTheLastBridgedCall)
{
    start();
    CMitelSX& l = line();
    lamp(kLA0, PHONELAMPMODE_FLASH);
    CTSPCall* call = callOn(kLA0);
    ASSERT_NE(call, nullptr);
    lamp(kLA0, PHONELAMPMODE_STEADY);
    lamp(kLA0, PHONELAMPMODE_WINK);
    ASSERT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
    lamp(kLA0, PHONELAMPMODE_STEADY);
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    // Inactive marks a call that is connected on the shared appearance but not at this set, in
    // contrast to the active mode after answering.
    EXPECT_EQ(call->GetCallStateMode(), static_cast<DWORD>(LINECONNECTEDMODE_INACTIVE));
    ASSERT_EQ(l.GetLastBridgedCall(), call);
    const size_t calls = l.GetNumCalls();
    // The event repeats the stored mode. If it were handled as a change, it could drop the last
    // bridged call, make the call active or add another one; the checks below rule out each of
    // these.
    lamp(kLA0, PHONELAMPMODE_STEADY);
    EXPECT_EQ(l.GetLastBridgedCall(), call);
    EXPECT_EQ(call->GetCallStateMode(), static_cast<DWORD>(LINECONNECTEDMODE_INACTIVE));
    EXPECT_EQ(l.GetNumCalls(), calls);
}

TEST_F(MitelSXTest, AFailedCallIsReleasedByHangUpWhenShown)
{
    start();
    fake().clearCalls();
    // Hang Up is not shown yet, so there is no position to press and the board gets nothing. The
    // null call shows that the release works from the soft key without needing a call.
    line().ReleaseFailedCall(nullptr);
    EXPECT_EQ(fake().count("TSDI_PressSoftKeyButton"), 0u);
    softkey(kSkHangUp, 0x2A);
    line().ReleaseFailedCall(nullptr);
    ASSERT_EQ(fake().count("TSDI_PressSoftKeyButton"), 1u);
    // Position first, then function, as in softPresses().
    EXPECT_EQ(fake().calls("TSDI_PressSoftKeyButton")[0].args, (std::vector<uint32_t>{0x2A, 5}));
}

// --- Caller identification by the shipped rules -------------------------------------------

class MitelRulesTest : public MitelSXTest {
protected:
    void SetUp() override
    {
        MitelSXTest::SetUp();
        // 0 means that the rules were loaded. A failed assertion here makes gtest skip the test
        // body, so no test runs against an engine without rules.
        ASSERT_EQ(VORKA_read_config(MITEL_RULE_FILE, 0), 0);
    }
    void TearDown() override
    {
        // The engine is reached through free functions and keeps its rules between calls, so they
        // are dropped here or the next test would start with them.
        vorka::resetForTests();
        MitelSXTest::TearDown();
    }
};

// The shipped file with a level-hi line in front: its table as the engine's dump shows it.
TEST_F(MitelRulesTest, TheShippedRulesDumpAtLevelHi)
{
    std::ifstream in(MITEL_RULE_FILE, std::ios::binary);
    const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable file would give an empty string, and the dump below would then differ for a
    // misleading reason.
    ASSERT_FALSE(shipped.empty());
    const std::string path = roots.base() + "/mitel-hi.cfg";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the engine reads it.
    std::ofstream(path, std::ios::binary) << "diag hi mitel\n" << shipped;
    // SetUp has already loaded the shipped rules, so they are dropped before the extended copy is
    // read.
    vorka::resetForTests();
    ASSERT_EQ(VORKA_read_config(path.c_str(), 2), 0);
    std::ifstream log(roots.installRoot() + "/log/mitel2.LOG", std::ios::binary);
    const std::string dump((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The whole text is compared, so any edit of the shipped rules has to be repeated here. In it,
    // a "+" appears as min 1 and a "*" as min 0. The second rule's translations turn INT or EXT
    // into D for the reason, which is where the D in the answers of the next test comes from.
    EXPECT_EQ(dump, "\n===  Begin Configuration ===\n"
                    "Regexp: #+ +~+ +~+ +#+.*.*\n"
                    "#[min 1 max 100 pos 0 len 0]\n"
                    " [min 1 max 100 pos 0 len 0]\n"
                    "~[min 1 max 100 pos 0 len 0]\n"
                    " [min 1 max 100 pos 0 len 0]\n"
                    "~[min 1 max 100 pos 0 len 0]\n"
                    " [min 1 max 100 pos 0 len 0]\n"
                    "#[min 1 max 100 pos 0 len 0]\n"
                    ".[min 0 max 100 pos 0 len 0]\n"
                    ".[min 0 max 100 pos 0 len 0]\n"
                    "Calling Rule:\n1 \n"
                    "Called Rule:\n2 \n"
                    "Reason Rule:\n2 \n"
                    "CallType Rule:\n1 \n"
                    "Translations:\n"
                    "\n"
                    "Regexp: #+ +~+.*.*\n"
                    "#[min 1 max 100 pos 0 len 0]\n"
                    " [min 1 max 100 pos 0 len 0]\n"
                    "~[min 1 max 100 pos 0 len 0]\n"
                    ".[min 0 max 100 pos 0 len 0]\n"
                    ".[min 0 max 100 pos 0 len 0]\n"
                    "Calling Rule:\n1 \n"
                    "Called Rule:\n\n"
                    "Reason Rule:\n1 \n"
                    "CallType Rule:\n1 \n"
                    "Translations:\n"
                    "tr[0,3]=INT to D\n"
                    "tr[1,3]=EXT to D\n"
                    "\n"
                    "\n=== End of Configuration ===\n");
}

TEST_F(MitelRulesTest, TheShippedRulesReadTheSimulatedScreens)
{
    start();
    // "3201", "INT BUSY 4567" fits the first rule: the first number 3201 is the caller, the second
    // number 4567 the redirecting party, the second word BUSY gives reason 2, and the first word
    // INT gives origin 2. Without a second number the second rule applies, its reason being the
    // translated first word, D, or 1. A screen that lacks the leading number or the word after it
    // fits neither.
    const struct {
        const char* row1;
        const char* row2;
        const char* row3;
        const char* answer; // nullptr: no rule fits
        const char16_t* calling;
        const char16_t* redirecting;
        DWORD reason; // no rule fits: the call's reason unchanged
        DWORD origin;
    } cases[] = {
        {"3201", "INT", "JOHN SMITH", "3201,,D,INT", u"3201", u"", 1, 2},
        {"3201", "INT", "", "3201,,D,INT", u"3201", u"", 1, 2},
        {"5551234", "EXT", "OUTSIDE", "5551234,,D,EXT", u"5551234", u"", 1, 4},
        {"3201", "INT BUSY 4567", "JOHN SMITH", "3201,4567,BUSY,INT", u"3201", u"4567", 2, 2},
        {"3201", "EXT NOANSWER 4567", "", "3201,4567,NOANSWER,EXT", u"3201", u"4567", 4, 4},
        {"3201", "EXT ALWAYS 4567", "", "3201,4567,ALWAYS,EXT", u"3201", u"4567", 8, 4},
        {"", "EXT", "", nullptr, u"", u"", 0, 0},
        {"4002", "", "", nullptr, u"", u"", 0, 0},
        {"JOHN SMITH", "3201", "", nullptr, u"", u"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row1) + "/" + c.row2);
        CMitelSX& l = line();
        // Each case gets a new call, so ids found for an earlier screen cannot satisfy a later
        // check.
        auto* call = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
        {
            std::lock_guard lock(l.Mutex());
            l.AddCall(call);
        }
        // Origin and reason are noted before the parse, because a screen that fits no rule must
        // leave both as they were.
        const DWORD originBefore = call->GetOrigin();
        const DWORD reasonBefore = call->GetCallInfo().dwReason;
        call->SetDisplay(NarrowToWide(screen(c.row1, c.row2, c.row3)));
        capture.clear();
        EXPECT_EQ(l.ParseDisplay(call), c.answer != nullptr);
        if (c.answer) {
            EXPECT_TRUE(logged(std::string("ParseDisplay: Result=(") + c.answer + ")"));
            EXPECT_EQ(call->GetOrigin(), c.origin);
        } else {
            EXPECT_EQ(call->GetOrigin(), originBefore);
        }
        EXPECT_EQ(call->GetCallerID(), c.calling);
        EXPECT_EQ(call->GetRedirectingID(), c.redirecting);
        EXPECT_EQ(call->GetCallInfo().dwReason, c.answer ? c.reason : reasonBefore);
    }
}

TEST_F(MitelRulesTest, TheBridgeGivesTheFieldsByTheClasssLetters)
{
    start();
    CMitelSX& l = line();
    auto* call = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
    {
        std::lock_guard lock(l.Mutex());
        l.AddCall(call);
    }
    // 199 characters go to the engine, 200 do not.
    call->SetDisplay(NarrowToWide(screen("1234", "INT") + std::string(39, ' ')));
    // screen() gives 160 characters, and 39 more blanks make 199, the longest text accepted. One
    // more is refused before the rules are tried, although the added blanks mean nothing.
    EXPECT_TRUE(l.ParseDisplay(call));
    call->SetDisplay(NarrowToWide(screen("1234", "INT") + std::string(40, ' ')));
    EXPECT_FALSE(l.ParseDisplay(call));
    EXPECT_TRUE(logged("ParseDisplay: Display too big: 200"));
    EXPECT_TRUE(logged("DISPLAY_PARSED [1234"));
    // Empty or blank text: the engine is not asked.
    call->SetDisplay(std::u16string(160, u' '));
    // The parses above left traces of their own, which would defeat the two checks that the engine
    // was not asked.
    capture.clear();
    EXPECT_FALSE(l.ParseDisplay(call));
    EXPECT_FALSE(logged("Vorka"));
    EXPECT_FALSE(logged("Result="));
    // The letter is the first one of the engine's reason field, so BUSY counts as B. F and A both
    // mean unconditional forwarding, and a letter outside the set gives TAPI's unknown reason,
    // 0x400.
    EXPECT_EQ(l.ReasonOfLetter('F'), 8u);
    EXPECT_EQ(l.ReasonOfLetter('A'), 8u);
    EXPECT_EQ(l.ReasonOfLetter('B'), 2u);
    EXPECT_EQ(l.ReasonOfLetter('D'), 1u);
    EXPECT_EQ(l.ReasonOfLetter('N'), 4u);
    EXPECT_EQ(l.ReasonOfLetter('Q'), 0x400u);
}

// The engine's answers as CMitelSX's own parse turns them into call fields (test rules that
// answer each field string exactly), and the engine's failing statuses.
TEST_F(MitelRulesTest, TheEnginesFieldsGiveTheCallItsFields)
{
    start();
    CMitelSX& l = line();
    // An empty id in the answer keeps what the call had: "F I" leaves caller 4321 in place. The
    // origin is different: an empty or unlisted type letter overwrites it with UNKNOWN. When the
    // engine fails, all four fields stay untouched.
    struct Case {
        const char* display;
        const char* rules; // nullptr: no file read (status 17); "": a file that cannot be read (1)
        bool parsed;
        std::u16string caller, redirecting;
        DWORD reason, origin;
        const char* trace;
    };
    // Before a parse the call carries caller "4321", redirecting "555", reason 0x20, origin 0x80.
    const Case cases[] = {
        {"1234 D E", "bridge.cfg", true, u"1234", u"555", 1, LINECALLORIGIN_EXTERNAL, "Result=(1234,,D,E)"},
        {"F I", "bridge.cfg", true, u"4321", u"555", 8, LINECALLORIGIN_INTERNAL, "Result=(,,F,I)"},
        {"1 2 A X", "bridge.cfg", true, u"1", u"2", 8, LINECALLORIGIN_UNKNOWN, "Result=(1,2,A,X)"},
        {"1 2 Q", "bridge.cfg", true, u"1", u"2", 0x400, LINECALLORIGIN_UNKNOWN, "Result=(1,2,Q,)"},
        {"1234 D E", nullptr, false, u"4321", u"555", 0x20, 0x80, "ParseDisplay: Vorka Failure: 0x11"},
        {"1234 D E", "", false, u"4321", u"555", 0x20, 0x80, "ParseDisplay: Vorka Failure: 0x1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " / " + (c.rules ? c.rules : "(none)"));
        // Each case starts with an engine that has read nothing, so the status of one case does
        // not reach the next.
        vorka::resetForTests();
        if (c.rules) {
            const std::string path = std::string(MITEL_TEST_RULES) + "/" + (*c.rules ? c.rules : "missing.cfg");
            // An empty name stands for missing.cfg, whose read must fail with 1; the engine keeps
            // that status and reports it again when asked to parse.
            EXPECT_EQ(VORKA_read_config(path.c_str(), 0), *c.rules ? 0 : 1);
        }
        auto* call = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
        {
            std::lock_guard lock(l.Mutex());
            l.AddCall(call);
        }
        // The preset values differ from what the rules yield, so a field that was kept can be told
        // from one that was written.
        call->SetCallerID(u"4321", 0);
        call->SetRedirectingID(u"555", 0);
        call->SetReason(0x20);
        call->SetOrigin(0x80);
        call->SetDisplay(NarrowToWide(c.display));
        capture.clear();
        EXPECT_EQ(l.ParseDisplay(call), c.parsed);
        EXPECT_EQ(call->GetCallerID(), c.caller);
        EXPECT_EQ(call->GetRedirectingID(), c.redirecting);
        EXPECT_EQ(call->GetCallInfo().dwReason, c.reason);
        EXPECT_EQ(call->GetOrigin(), c.origin);
        EXPECT_TRUE(logged(c.trace)) << capture.joined();
        if (c.rules && !*c.rules) {
            // The text "0x1" is also the beginning of "0x11", so the trace check above would
            // accept either status; this one rules out 0x11.
            EXPECT_FALSE(logged("0x11"));
        }
        // The call is taken off the line under the lock before the next case adds its own to the
        // same key.
        std::lock_guard lock(l.Mutex());
        l.RemoveCall(call);
    }
}

TEST_F(MitelSXTest, WithoutRulesThereIsNoCallerIdentification)
{
    start();
    // The reset comes after start(), so no rules are loaded at the parse, whatever the start may
    // have read.
    vorka::resetForTests();
    CMitelSX& l = line();
    auto* call = new CCall(&l, nullptr, 0, static_cast<int>(kLA0));
    {
        std::lock_guard lock(l.Mutex());
        l.AddCall(call);
    }
    call->SetDisplay(NarrowToWide(screen("5551234", "EXT")));
    EXPECT_FALSE(l.ParseDisplay(call));
    EXPECT_TRUE(logged("ParseDisplay: Vorka Failure: 0x1"));
    // The shipped rules would find 5551234 on this screen. Without them the parse fails and the
    // caller id stays empty, and no digits are guessed from the text.
    EXPECT_EQ(call->GetCallerID(), u"");
}

} // namespace
} // namespace tsp::provider::pbx::mitel::testing
