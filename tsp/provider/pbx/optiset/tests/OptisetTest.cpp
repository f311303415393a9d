// COptiset's tables, configuration and addresses, its lamp handler (the Connect key, the
// appearances) and its display handling, the test playing the channel thread.

#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/pbx/optiset/OptisetDisplay.h"
#include "tsp/provider/pbx/optiset/tests/OptisetFixture.h"

namespace tsp::provider::pbx::optiset::testing {
namespace {

// Checks the layout translations in both directions. Four numberings meet here: the button row
// used by TAPI, the key code, the lamp code and the board id. Mixing them up presses or lights the
// wrong key.
TEST_F(OptisetTest, TranslationsAnswerTheLayoutsRows)
{
    start();
    COptiset& l = line();
    EXPECT_EQ(l.GetNumButtons(), kLayoutRows);
    // Lamps from row 12 on.
    EXPECT_EQ(l.GetLampID_TSP(0x401D), 12);
    // Lamp codes fall by one while rows rise by one: 0x401D is row 12 and 0x4012, eleven lower, is
    // row 23, the last Line/Feature key.
    EXPECT_EQ(l.GetLampID_TSP(0x4012), 23);
    EXPECT_EQ(l.GetLampID_TSP(0), -1);
    EXPECT_TRUE(logged("COptiset::GetLampID_TSP() error return"));
    // Key codes from row 0 on.
    const DWORD codes[kLayoutRows] = {0x400A, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007,
                                      0x4008, 0x4009, 0x400B, 0x400C, 0x405D, 0x405C, 0x405B, 0x405A,
                                      0x4059, 0x4058, 0x4057, 0x4056, 0x4055, 0x4054, 0x4053, 0x4052,
                                      0x4051, 0x404F, 0x4050, 0x400D, 0x400E};
    // The codes do not follow the row order, so no formula replaces the table: row 0 is 0x400A,
    // row 1 is 0x4001, and rows 24 to 26 are 0x4051, 0x404F, 0x4050. Each pair is checked both
    // ways, so the two lookups stay inverse.
    for (DWORD row = 0; row < kLayoutRows; ++row) {
        EXPECT_EQ(l.GetButtonID_TSP(codes[row]), static_cast<LONG>(row)) << row;
        EXPECT_EQ(l.GetButtonKeyCode(row), static_cast<LONG>(codes[row])) << row;
    }
    // A code outside the table answers -1 rather than 0, because 0 is a valid row.
    EXPECT_EQ(l.GetButtonID_TSP(0x4060), -1);
    EXPECT_TRUE(logged("COptiset::GetButtonID_TSP() error return"));
    // Line/Feature k: board id k - 1; type 0 index 12 and type 2 refused; type 1 index 0 has no row.
    for (DWORD k = 1; k <= kLineFeatureKeys; ++k) {
        // For k = 9 the button is 20 and the board id 8; the next line must lead from 8 back to
        // 20.
        EXPECT_EQ(l.pellamToOstrel_buttonID(lf(k)), static_cast<LONG>(k - 1));
        EXPECT_EQ(l.ostrelToPellam_buttonID(k - 1), static_cast<LONG>(lf(k)));
        EXPECT_EQ(l.GetButtonLampID(lf(k), 0), static_cast<LONG>(kLineFeatureLampBase - k));
    }
    // LF12 has board id 11, so 12 is the first index past the keys of type 0. The type sits in the
    // byte above the index, which makes 0x200 type 2, index 0.
    EXPECT_EQ(l.ostrelToPellam_buttonID(12), -1);
    EXPECT_TRUE(logged("COptiset::ostrelToPellam_buttonID(), invalid ID"));
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x200), -1);
    EXPECT_TRUE(logged("COptiset::ostrelToPellam_buttonID(), invalid Type"));
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x100), -1);
    EXPECT_TRUE(logged("COptiset::ostrelToPellam_buttonID() error return"));
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x101), -1);
    EXPECT_EQ(l.pellamToOstrel_buttonID(kLayoutRows), -1);
    EXPECT_TRUE(logged("COptiset::pellamToOstrel_buttonID() error return"));
    // Feature codes and configurable rows, their lookups traced.
    EXPECT_EQ(std::u16string(l.GetFeatureCodeDescription(0)), u"Conference");
    EXPECT_TRUE(loggedLine("Optiset::GetFeatureCodeDescription |0|"));
    EXPECT_EQ(std::u16string(l.GetDefaultFeatureCode(0)), u"*4");
    EXPECT_EQ(std::u16string(l.GetDefaultFeatureCode(1)), u"*7");
    // An index past the defaults gives a null pointer, not an empty string, so a caller must test
    // it before building a string from it.
    EXPECT_EQ(l.GetDefaultFeatureCode(2), nullptr);
    EXPECT_TRUE(loggedLine("Optiset::GetDefaultFeatureCode |2|"));
    EXPECT_EQ(std::u16string(l.GetConfigurableButtonFeature(4)), u"Connect");
    EXPECT_TRUE(loggedLine("Optiset::GetConfigurableButtonFeature |4|"));
    EXPECT_EQ(l.GetConfigurableButtonEntry(4)->buttonFunction, kFunctionConnect);
    EXPECT_EQ(l.GetConfigurableButtonFeature(6), nullptr);
}

// Follows the stored default record through to the buttons and the address. Of the keys in the
// table below only LF1 is a call appearance, and the line ends up with a single address.
TEST_F(OptisetTest, TheDefaultRecordProgramsTheLineFeatureKeys)
{
    start();
    COptiset& l = line();
    EXPECT_EQ(l.GetDisplayRows(), 2u);
    EXPECT_EQ(l.GetDisplayColumns(), 24u);
    EXPECT_TRUE(logged("Start CCOptiset::GetConfiguration"));
    EXPECT_TRUE(logged("m_pPhoneInfo: |Advance Plus|2|24|"));
    struct Row {
        DWORD button;
        DWORD function;
        DWORD mode;
        const char16_t* name;
    };
    const Row rows[] = {
        {kLF1, line::kButtonFunctionCallAppearance, kModeCall, u"Line Key"},
        {kHoldKey, kFunctionHold, kModeFeature, u"Hold"},
        {kConnectKey, kFunctionConnect, kModeFeature, u"Connect"},
        {kTransferKey, kFunctionTransfer, kModeFeature, u"Transfer"},
        {kConferenceKey, kFunctionConference, kModeFeature, u"Conference"},
    };
    for (const Row& r : rows) {
        CTSPButton* b = l.GetButton(r.button);
        EXPECT_EQ(b->GetButtonFunction(), r.function) << r.button;
        EXPECT_EQ(b->GetButtonMode(), r.mode) << r.button;
        EXPECT_EQ(b->GetDescription(), r.name) << r.button;
    }
    ASSERT_EQ(l.GetNumAddresses(), 1u);
    const LINEADDRESSCAPS& caps = l.GetAddress(0)->GetAddressCaps();
    EXPECT_EQ(caps.dwAddrCapFlags, 0x10420u);
    EXPECT_EQ(caps.dwMaxNumConference, 8u);
    EXPECT_EQ(l.GetButtonAddressID(kLF1), 0);
}

// The station number decides the address order, not the key order. LF1 is "100" and LF2 "200";
// with station "200", LF2 becomes address 0 and LF1 moves to address 1.
TEST_F(OptisetTest, TheStationsKeyGivesAddressZero)
{
    storeRecord({{0, line::kButtonFunctionCallAppearance, u"100"}, {1, line::kButtonFunctionCallAppearance, u"200"}},
                0, true, u"200");
    start();
    COptiset& l = line();
    ASSERT_EQ(l.GetNumAddresses(), 2u);
    EXPECT_EQ(l.GetButtonAddressID(kLF2), 0);
    EXPECT_EQ(l.GetButtonAddressID(kLF1), 1);
    // Any free appearance: address 0's first.
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), static_cast<LONG>(kLF2));
    // A lit lamp makes the appearance busy, so the search passes over LF2 and goes on to address
    // 1's key.
    setLamp(kLF2, PHONELAMPMODE_STEADY);
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), static_cast<LONG>(kLF1));
    EXPECT_EQ(l.GetAvailableAppearance(0, 5), -1);
}

TEST_F(OptisetTest, TheModelsWithoutADisplayMakeButtonsButShowNothing)
{
    for (const char16_t* model : {u"Basic", u"Standard"}) {
        start(model);
        EXPECT_EQ(line().GetNumButtons(), kLayoutRows);
        // The product is zero as soon as either dimension is, so the check does not depend on
        // which of the two the model leaves empty.
        EXPECT_EQ(line().GetDisplayRows() * line().GetDisplayColumns(), 0u);
        EXPECT_EQ(line().GetNumAddresses(), 1u);
        // Ends this model's provider, so the next round builds its line from the other model
        // alone.
        provider.reset();
    }
    // A name in another case is no model.
    start(u"advance plus", false);
    // Without a matching model the line keeps only the keypad's buttons and gets no Line/Feature
    // rows.
    EXPECT_EQ(line().GetNumButtons(), line::kKeypadButtons);
}

// --- The Connect key ----------------------------------------------------------------------

// A consultation as the setup transfer leaves it: c1 parked on Connect (its key LF1 saved), the
// consultation c2 on LF1 and selected.
struct Consultation {
    CCall* held;
    CCall* consult;
};

class OptisetConnectTest : public OptisetTest {
protected:
    // Builds the state by hand instead of running a transfer, so a test can begin right at the
    // lamp event. `selectConsult` sets whether the consultation is the selected call, and that
    // decides which of the two calls survives when Connect goes out.
    Consultation consultation(bool selectConsult = true)
    {
        CCall* held = addCall(kConnectKey, LINECALLSTATE_ONHOLDPENDTRANSFER);
        CCall* consult = addCall(kLF1, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, selectConsult,
                                 LINECALLORIGIN_OUTBOUND);
        // The key the held call came from. When Connect goes out, the surviving call is put on
        // this key.
        line().SetSavedKey(kLF1);
        setLamp(kConnectKey, PHONELAMPMODE_FLASH);
        setLamp(kLF1, PHONELAMPMODE_STEADY);
        return {held, consult};
    }
};

// One round has no call selected, the other the held call; both must end alike. The held call
// returns from Connect to LF1, connected and selected, and the consultation goes idle. Being
// connected does not save the consultation, only being selected would.
TEST_F(OptisetConnectTest, ConnectOutWithItsCallOrNoneSelectedTakesTheHeldCallBack)
{
    for (bool selectHeld : {false, true}) {
        startWithoutChannel();
        Consultation c = consultation(false);
        if (selectHeld)
            line().SetSelectedCall(c.held);
        c.consult->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE); // not selected
        lamp(kConnectKey, PHONELAMPMODE_OFF);
        EXPECT_TRUE(logged("Connect Light Went Out"));
        EXPECT_TRUE(logged("not conferenced"));
        EXPECT_EQ(c.held->GetButtonID(), static_cast<int>(kLF1));
        EXPECT_EQ(c.held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
        EXPECT_EQ(c.held->GetCallStateMode(), static_cast<DWORD>(LINECONNECTEDMODE_ACTIVE));
        EXPECT_EQ(c.consult->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
        EXPECT_EQ(line().GetSelectedCall(), c.held);
        provider.reset();
    }
}

// After a join the conference call and both its members sit on Connect. The lamp going out must
// reconnect the conference as a whole, where a plain consultation would lose one of its calls.
TEST_F(OptisetConnectTest, ConnectOutAfterAJoinReconnectsTheConferenceCall)
{
    startWithoutChannel();
    CCall* conference = addCall(kConnectKey, LINECALLSTATE_ONHOLDPENDCONF);
    CCall* a = addCall(kConnectKey, LINECALLSTATE_CONFERENCED);
    CCall* b = addCall(kConnectKey, LINECALLSTATE_CONFERENCED);
    a->SetConferenceCall(conference);
    b->SetConferenceCall(conference);
    line().SetSavedKey(kLF1);
    setLamp(kConnectKey, PHONELAMPMODE_FLASH);
    lamp(kConnectKey, PHONELAMPMODE_OFF);
    EXPECT_TRUE(logged("conferenced"));
    // "not conferenced" contains "conferenced", so the check above could be met by the other
    // branch's message. This one rules that out.
    EXPECT_FALSE(logged("not conferenced"));
    EXPECT_EQ(conference->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(line().GetSelectedCall(), conference);
    // The members move to the saved key with their conference; left on Connect, they would be
    // taken for held calls at its next lamp event.
    EXPECT_EQ(a->GetButtonID(), static_cast<int>(kLF1));
}

// The counterpart of taking the held call back: here the consultation is selected, so it survives
// and the call parked on Connect goes idle.
TEST_F(OptisetConnectTest, ConnectOutWithAnotherCallSelectedEndsTheHeldCall)
{
    startWithoutChannel();
    Consultation c = consultation();
    c.consult->SetButtonID(static_cast<int>(kLF2)); // the selected call elsewhere: it takes the saved key
    lamp(kConnectKey, PHONELAMPMODE_OFF);
    EXPECT_TRUE(logged("Connect Light Went Out - Ext A Went On-Hook"));
    EXPECT_EQ(c.held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_EQ(c.consult->GetButtonID(), static_cast<int>(kLF1));
    EXPECT_EQ(line().GetSelectedCall(), c.consult);
}

// A Connect lamp going out with no call on it (a hold taken back, an add) changes nothing: the
// selected call keeps its key, whatever the saved key says.
TEST_F(OptisetConnectTest, ConnectOutWithoutACallChangesNothing)
{
    startWithoutChannel();
    CCall* call = connected(kLF2);
    // The saved key differs from the call's key on purpose: a wrong move would show as button 12
    // instead of 13.
    line().SetSavedKey(kLF1);
    setLamp(kConnectKey, PHONELAMPMODE_WINK);
    lamp(kConnectKey, PHONELAMPMODE_OFF);
    EXPECT_EQ(call->GetButtonID(), static_cast<int>(kLF2));
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(line().GetSelectedCall(), call);
    EXPECT_FALSE(logged("Connect Light Went Out"));
}

// Connect starting to flash means the selected call was parked there. The line moves that call to
// Connect and makes a new outbound call on the key it left, LF1, which becomes the selected one.
// Its state stays unknown, since the flash says nothing about how far it has got.
TEST_F(OptisetConnectTest, AConnectFlashParksTheSelectedCall)
{
    startWithoutChannel();
    CCall* call = connected();
    lamp(kConnectKey, PHONELAMPMODE_FLASH);
    EXPECT_EQ(call->GetButtonID(), static_cast<int>(kConnectKey));
    CTSPCall* fresh = line().GetSelectedCall();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, call);
    EXPECT_EQ(fresh->GetButtonID(), static_cast<int>(kLF1));
    EXPECT_EQ(fresh->GetOrigin(), static_cast<DWORD>(LINECALLORIGIN_OUTBOUND));
    EXPECT_EQ(fresh->GetCallState(), static_cast<DWORD>(LINECALLSTATE_UNKNOWN));
    EXPECT_TRUE(fresh->GetFlags() & line::kCallFlagMarked);
    EXPECT_TRUE(logged("EventLampStatus: connect flash creating new call"));
}

// A hold makes two lamps wink, Connect and then the call's own key. The first must not move the
// call, so the request leaves a mark that the Connect wink uses up; the wink on LF1 then puts the
// call on hold.
TEST_F(OptisetConnectTest, TheHoldsWinkIsIgnoredOnce)
{
    startWithoutChannel();
    CCall* call = connected();
    // The return value is the request id, which means the request is accepted but not finished;
    // its result arrives later as a reply under the same id.
    ASSERT_EQ(line().TSP_lineHold(7, call), 7);
    pump();
    // 0x4055 is the key code of row 20, the Hold key LF9.
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x4055"}));
    EXPECT_TRUE(line().GetLineMarks() & COptiset::kMarkIgnoreNextWink);
    lamp(kConnectKey, PHONELAMPMODE_WINK);
    EXPECT_TRUE(logged("EventLampStatus: Ignoring Call waiting wink event"));
    EXPECT_FALSE(line().GetLineMarks() & COptiset::kMarkIgnoreNextWink);
    EXPECT_EQ(call->GetButtonID(), static_cast<int>(kLF1));
    lamp(kLF1, PHONELAMPMODE_WINK);
    EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    EXPECT_EQ(replies(7), (std::vector<LONG>{0}));
    // Neither wink may create a call, although a wink on an appearance without a call does.
    EXPECT_EQ(line().GetNumCalls(), 1u);
}

// --- Appearances --------------------------------------------------------------------------

TEST_F(OptisetTest, AppearanceLampsMakeAndEndCalls)
{
    startWithoutChannel();
    // Wink with no call: a held call the line did not know of.
    lamp(kLF1, PHONELAMPMODE_WINK);
    CTSPCall* held = callOn(kLF1);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
    EXPECT_TRUE(held->GetFlags() & line::kCallFlagMarked);
    // Off: the key's calls idle.
    lamp(kLF1, PHONELAMPMODE_OFF);
    EXPECT_EQ(held->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    // 12 is LF1's button row.
    EXPECT_TRUE(logged("IdleAllOnButton(12)"));
    // Flash twice: one ringing call.
    lamp(kLF1, PHONELAMPMODE_FLASH);
    lamp(kLF1, PHONELAMPMODE_FLASH);
    // A repeated flash finds the ringing call and adds none. The call that went idle before does
    // not add to the count either.
    EXPECT_EQ(callsOn(kLF1), 1u);
    CTSPCall* ringing = callOn(kLF1);
    EXPECT_EQ(ringing->GetCallState(), static_cast<DWORD>(LINECALLSTATE_OFFERING));
    EXPECT_EQ(ringing->GetCallInfo().dwBearerMode, static_cast<DWORD>(LINEBEARERMODE_VOICE));
    // Wink on a key with a call: the call is held and no longer selected.
    line().SetSelectedCall(ringing);
    ringing->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    lamp(kLF1, PHONELAMPMODE_WINK);
    EXPECT_EQ(ringing->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    EXPECT_EQ(callsOn(kLF1), 1u);
}

// With a ring count in the record, the flash itself makes the line read the caller from the
// screen, without waiting for a display event.
TEST_F(OptisetTest, ARingingKeyWithRingsCountedParsesTheScreenAtOnce)
{
    storeRecord({}, 2);
    startWithoutChannel();
    // Put straight into the virtual phone, so no display event reaches the line and only the lamp
    // can have caused the parsing.
    line().GetVPhone()->SetDisplay(NarrowToWide(screen("FROM 5551234")));
    lamp(kLF1, PHONELAMPMODE_FLASH);
    CTSPCall* call = callOn(kLF1);
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(logged("EventLampStatus: parsing disp due to RD"));
    EXPECT_EQ(call->GetCallerID(), u"5551234");
    EXPECT_EQ(call->GetOrigin(), static_cast<DWORD>(LINECALLORIGIN_EXTERNAL));
    EXPECT_TRUE(line().GetLineMarks() & COptiset::kMarkDisplayParsed);
}

// --- The display --------------------------------------------------------------------------

TEST_F(OptisetTest, TheScreenGoesToTheSelectedCallElseTheLastRingingOne)
{
    startWithoutChannel();
    show(screen("3201 JOHN SMITH"));
    EXPECT_TRUE(logged("OnNewDisplay: No call - Discard Display."));
    CCall* first = addCall(kLF1, LINECALLSTATE_OFFERING, 1);
    CCall* second = addCall(kLF2, LINECALLSTATE_OFFERING, 1);
    show(screen("FROM 5551234"));
    EXPECT_TRUE(logged("OnNewDisplay: No Call yet."));
    EXPECT_EQ(second->GetCallerID(), u"5551234");
    EXPECT_TRUE(logged("DISPLAY_PARSED [FROM 5551234"));
    EXPECT_EQ(second->GetCallInfo().dwReason, kReasonDirect);
    EXPECT_TRUE(first->GetCallerID().empty());
    // A caller already known is not parsed again.
    show(screen("3201"));
    EXPECT_TRUE(logged("Display is already populated."));
    EXPECT_EQ(second->GetCallerID(), u"5551234");
    // The selected call before any other.
    line().SetSelectedCall(first);
    show(screen("3201", "FWD 4567 BFWD"));
    EXPECT_EQ(first->GetCallerID(), u"3201");
    // The second row carries the forwarding: "FWD 4567" gives the redirecting number and "BFWD"
    // the busy reason. "3201" without "FROM" counts as internal, unlike the external caller in the
    // ringing test.
    EXPECT_EQ(first->GetRedirectingID(), u"4567");
    EXPECT_EQ(first->GetCallInfo().dwReason, kReasonFwdBusy);
    EXPECT_EQ(first->GetOrigin(), static_cast<DWORD>(LINECALLORIGIN_INTERNAL));
}

struct SpecialInfoRow {
    const char* name;
    std::string text;
    DWORD otherState;      // the held call's state
    DWORD consultState;    // the consultation's state
    // Gives the consultation a caller id before the screen arrives.
    bool callerKnown;
    bool special;
};

// Four conditions must hold together: another call on hold pending transfer, the consultation
// connected or at dial tone, its caller unknown, and no '>' in the last column. Each row expecting
// false breaks just one of them.
TEST_F(OptisetTest, ARefusedConsultationGetsSpecialInformation)
{
    const std::string rejected = std::string(24, ' ') + "REJECTED";
    std::string arrow = screen("", "REJECTED");
    // Index 47 is the last column of the second row: 24 for the first row plus 23.
    arrow[47] = '>';
    const SpecialInfoRow rows[] = {
        {"rejected", screen("4002", "REJECTED"), LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_DIALTONE, false, true},
        {"a '>' in the last column", arrow, LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_DIALTONE, false, false},
        {"no call connected or at dial tone", screen("4002", "REJECTED"), LINECALLSTATE_ONHOLDPENDTRANSFER,
         LINECALLSTATE_PROCEEDING, false, false},
        {"the caller known", screen("4002", "REJECTED"), LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_DIALTONE,
         true, false},
        {"no consultation", screen("4002", "REJECTED"), LINECALLSTATE_ONHOLD, LINECALLSTATE_DIALTONE, false, false},
        {"a short text", rejected, LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_DIALTONE, false, true},
    };
    for (const SpecialInfoRow& r : rows) {
        SCOPED_TRACE(r.name);
        startWithoutChannel();
        addCall(kConnectKey, r.otherState);
        CCall* consult = addCall(kLF1, r.consultState, 0, true, LINECALLORIGIN_OUTBOUND);
        if (r.callerKnown)
            consult->SetCallerID(u"4002", 0);
        show(r.text);
        EXPECT_EQ(consult->GetCallState() == LINECALLSTATE_SPECIALINFO, r.special);
        if (r.special) {
            EXPECT_EQ(consult->GetCallStateMode(), 2u);
        }
        // The row with a known caller is excused from this message; in the others an outbound
        // call's screen must not be parsed for a caller.
        EXPECT_TRUE(logged("OnNewDisplay - Call is outbound, do not parse.") || r.callerKnown);
        provider.reset();
    }
}

// Display processing may hand over less than the set's 48 characters: the rows are read inside
// the padded text (the address sanitizer watches the reads).
TEST_F(OptisetTest, AShortScreenIsReadAsPaddedWithBlanks)
{
    startWithoutChannel();
    CCall* call = addCall(kLF1, LINECALLSTATE_OFFERING, 1);
    const std::string text = "3201" + std::string(20, ' ') + "FWD 4567 NAFWD 12"; // 41 characters
    // Cuts off the final "12": 24 characters of row one and the 15 of "FWD 4567 NAFWD " remain.
    // Nine blanks bring the text back to 48, and the forwarding must still be read from it.
    show(text.substr(0, 39));
    EXPECT_EQ(call->GetCallerID(), u"3201");
    EXPECT_EQ(call->GetRedirectingID(), u"4567");
    EXPECT_EQ(call->GetDisplay().size(), 48u);
    EXPECT_EQ(call->GetCallInfo().dwReason, kReasonFwdNoAnswer);
}

TEST_F(OptisetTest, RefreshParsesTheDisplayOfAnIncomingCallOnly)
{
    startWithoutChannel();
    CCall* in = addCall(kLF1, LINECALLSTATE_CONNECTED, 1, false, LINECALLORIGIN_INTERNAL);
    // The text is stored on the call itself, not on the phone, so the refresh works from what the
    // call last showed.
    in->SetDisplay(NarrowToWide(screen("3201")));
    line().RefreshCallInfo(in);
    EXPECT_EQ(in->GetCallerID(), u"3201");
    // Same state and same text as the incoming call, only the origin differs; on an outbound call
    // the screen must not become the caller id.
    CCall* out = addCall(kLF2, LINECALLSTATE_CONNECTED, 1, false, LINECALLORIGIN_OUTBOUND);
    out->SetDisplay(NarrowToWide(screen("3201")));
    line().RefreshCallInfo(out);
    EXPECT_TRUE(out->GetCallerID().empty());
}

} // namespace
} // namespace tsp::provider::pbx::optiset::testing
