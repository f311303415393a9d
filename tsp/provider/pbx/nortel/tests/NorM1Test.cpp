// CNorM1: the M2616 tables, configuration and addresses, the lamp handler, the caller-id
// tracking with the Display key, the display timer and the feature checks.

#include "tsp/provider/pbx/nortel/tests/NorM1Fixture.h"

#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/vorka/Vorka.h"

namespace tsp::provider::pbx::nortel::testing {
namespace {

// --- Tables --------------------------------------------------------------------------------

TEST(NortelTablesTest, TheLayoutFollowsItsFormulas)
{
    // The count leaves out the null-named end row, so the array has 78 elements and the result is
    // 77.
    ASSERT_EQ(TableRows(kLayout), kLayoutRows);
    for (DWORD n = 0; n < kFeatureButtons; ++n) {
        SCOPED_TRACE(n);
        const PhoneButtonInfo& row = kLayout[kFirstFeatureRow + n];
        // The buttons fall into groups of sixteen, and base is the number of the group's first
        // button. For n = 33, base is 32, so the key is 0x2500 + 1 = 0x2501, the lamp 0x2401 and
        // the board button 32.
        const DWORD base = n < 16 ? 0 : n < 32 ? 16 : n < 48 ? 32 : 48;
        const DWORD keyBase = n < 16 ? 0x1100 : n < 32 ? 0x2100 : n < 48 ? 0x2500 : 0x2900;
        const DWORD lampBase = n < 16 ? 0x1000 : n < 32 ? 0x2000 : n < 48 ? 0x2400 : 0x2800;
        EXPECT_EQ(row.keyCode, keyBase + n - base);
        EXPECT_EQ(row.lampID, lampBase + n - base);
        // Button 7 has no board id, so from button 8 the ids lag by one: 8 has id 7 and 59 has id
        // 58.
        EXPECT_EQ(row.boardButtonID, n < 7 ? n : n == 7 ? kNoBoardButton : n - 1);
        const std::u16string name(row.name);
        // Names have a fixed width: 15 characters of "Feature Button " and two for the number,
        // with a trailing space after a single digit.
        EXPECT_EQ(name.size(), 17u);
        EXPECT_EQ(WideToNarrow(name), "Feature Button " + std::to_string(n) + (n < 10 ? " " : ""));
        EXPECT_EQ(row.mode, kModeCall);
        EXPECT_EQ(row.function, 0u);
        EXPECT_EQ(row.lineKey, 1u);
    }
    // The twelve keypad rows run through 0 to 9, then * and #, with consecutive codes from 0x1110
    // to 0x111B.
    for (DWORD d = 0; d < 12; ++d)
        EXPECT_EQ(kLayout[d].keyCode, 0x1110 + d);
    // The Message row is only a lamp. It has a lamp id but key code 0, so there is nothing to
    // press.
    EXPECT_EQ(kLayout[kMessageKey].lampID, 0x1010u);
    EXPECT_EQ(kLayout[kMessageKey].keyCode, 0u);
}

TEST_F(NorM1Test, TranslationsAnswerTheLayoutsRows)
{
    // The line is left closed on purpose: the translations need only the tables that are bound
    // when the provider starts.
    start(TSDI_DSP_CORVANE, u"2616", false);
    TestNorM1& l = line();
    ASSERT_EQ(l.GetNumButtons(), kLayoutRows);
    EXPECT_EQ(l.pellamToOstrel_buttonID(kFirstFeatureRow + 7), static_cast<LONG>(kNoBoardButton));
    // Board id 7 belongs to feature button 8 because of the gap at button 7, hence row 17 + 8 =
    // 25. The last id, 58, belongs to button 59 in row 76.
    EXPECT_EQ(l.ostrelToPellam_buttonID(7), 25);
    EXPECT_EQ(l.ostrelToPellam_buttonID(58), 76);
    capture.clear();
    // The high byte 1 exceeds the highest accepted type, 0, so the id is refused before its index
    // 7 can name a row.
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x0107), -1);
    EXPECT_TRUE(logged("CNorM1::ostrelToPellam_buttonID(), invalid Type"));
    // One past the last index. This refusal has a trace of its own, which tells a wrong index from
    // a wrong type.
    EXPECT_EQ(l.ostrelToPellam_buttonID(59), -1);
    EXPECT_TRUE(logged("CNorM1::ostrelToPellam_buttonID(), invalid ID"));
    // Lamp 0x2000 opens the second group of sixteen: feature button 16, row 33. The trace checked
    // below prints that row in hexadecimal, as x21.
    EXPECT_EQ(l.GetLampID_TSP(0x2000), 33);
    EXPECT_EQ(l.GetLampID_TSP(0x2800), 65);
    EXPECT_EQ(l.GetLampID_TSP(0x1010), 14);
    EXPECT_TRUE(logged("CNorM1::GetLampID_TSP() success return x21"));
    // The keypad's lamp id 0 and the Message key's key code 0 name no key.
    EXPECT_EQ(l.GetLampID_TSP(0), -1);
    EXPECT_TRUE(logged("CNorM1::GetLampID_TSP() error return"));
    EXPECT_EQ(l.GetButtonID_TSP(0), -1);
    EXPECT_EQ(l.GetButtonID_TSP(0x1110), 0);
    EXPECT_TRUE(logged("CNorM1::GetButtonID_TSP success return 0"));
    EXPECT_EQ(l.GetButtonID_TSP(0x2101), 34);
    EXPECT_EQ(std::u16string(l.GetFeatureCodeDescription(0)), u"Feature Codes Not Used");
    EXPECT_EQ(std::u16string(l.GetDefaultFeatureCode(0)), u"");
    // Index 1 is the end row. Its null name is handed out as it stands, so a caller can walk the
    // rows until it gets null.
    EXPECT_EQ(l.GetFeatureCodeDescription(1), nullptr);
    EXPECT_EQ(std::u16string(l.GetConfigurableButtonFeature(5)), u"Display");
    EXPECT_EQ(l.GetConfigurableButtonFeature(6), nullptr);
}

TEST_F(NorM1Test, AModelNameThatDiffersMakesNoButtons)
{
    // The trailing space is the whole difference from the table's name. There is no trimming, so
    // no model is bound to the line.
    start(TSDI_DSP_CORVANE, u"2616 ", false);
    EXPECT_EQ(line().GetPhoneInfo(), nullptr);
    EXPECT_TRUE(logged("Create Buttons: Model not found"));
}

TEST_F(NorM1Test, ConfiguredKeysTakeTheirRowsAndTheFirstDirectoryNumberIsPrimary)
{
    // FB1 ACD pilot, FB2 conference, FB16 a DN, FB17 Display, FB18 bridged "300", FB19 function 8.
    storeRecord({{1, 0x80000001, u"200"}, {2, 1, nullptr}, {15, 30, u"101"}, {16, 34, nullptr},
                 {17, 28, u"300"}, {18, 8, nullptr}});
    // The record has to be stored before the start, because the keys are configured from it while
    // the line is being set up.
    start();
    TestNorM1& l = line();
    struct Expect {
        DWORD button;
        DWORD mode;
        const char16_t* name;
    };
    // The record numbers keys by board button, and this table by layout row. Record key 15 is
    // therefore feature button 16 and row 33, since the ids lag by one after button 7. FB0 and
    // FB15 are not in the list above; they come from the default record.
    const Expect rows[] = {
        {kFB0, kModeCall, u"Directory Number"},
        {kFB0 + 1, kModeCall, u"ACD Pilot"},
        {kFB0 + 2, kModeFeature, u"Six Party Conference"},
        {kFB15, kModeFeature, u"Call Transfer"},
        {kFB16, kModeCall, u"Directory Number"},
        {kFB17, kModeFeature, u"Display"},
    };
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.button);
        EXPECT_EQ(l.GetButton(e.button)->GetButtonMode(), e.mode);
        EXPECT_EQ(l.GetButton(e.button)->GetDescription(), e.name);
    }
    // Function 8 is no row of the table: the key stays as the layout made it.
    EXPECT_EQ(l.GetButton(kFB0 + 19)->GetButtonMode(), kModeCall);
    // The description comes from the configurable row and not from the layout, so a key without
    // such a row has an empty one.
    EXPECT_EQ(l.GetButton(kFB0 + 19)->GetDescription(), u"");
    // Three keys are plain or bridged directory numbers and one is an ACD pilot; the primary is
    // the lowest plain directory number, row 17.
    EXPECT_EQ(l.GetPrimaryDN(), static_cast<LONG>(kFB0));
    EXPECT_TRUE(logged("Primary DN=17"));
    // The function 1 key was matched to the six-party row, so the three-party mark stays clear.
    EXPECT_FALSE(l.GetLineMarks() & CNorM1::kMarkThreeParty);
    EXPECT_TRUE(logged("End CNorM1::GetConfiguration, return TRUE"));

    // Addresses: "100", "200" (the ACD pilot, private), "101", "300" bridged.
    ASSERT_EQ(l.GetNumAddresses(), 4u);
    // Only keys with a number have an address. The conference, Transfer and Display keys add none,
    // which leaves four.
    for (DWORD a = 0; a < 4; ++a) {
        const LINEADDRESSCAPS& caps = l.GetAddress(a)->GetAddressCaps();
        EXPECT_EQ(caps.dwMaxNumConference, 6u);
        EXPECT_EQ(caps.dwAddrCapFlags, 0x10020u);
        // Function 28 makes "300" a bridged address. The other three, the ACD pilot's included,
        // are private.
        EXPECT_EQ(caps.dwAddressSharing, l.GetAddress(a)->GetDescription() == u"300" ? kSharingBridged
                                                                                     : kSharingPrivate);
    }
    // Goes from key to address and back to the number, which proves that the ACD pilot's key is
    // tied to its own address and not to the primary one.
    EXPECT_EQ(l.GetAddress(static_cast<DWORD>(l.GetButtonAddressID(kFB0 + 1)))->GetDescription(), u"200");
}

TEST_F(NorM1Test, AnUnconfiguredFirstKeyIsNoPrimaryDirectoryNumber)
{
    // The record's DN on FB1 only: FB0 keeps the layout's call mode, yet the DN is FB1.
    Base::storeRecord(3, {}, false, [](CDevConfig& config) {
        // The default first key is taken out and its number put on board button 1. Each call must
        // report 1, or the test would run on a record other than the one it means to check.
        ASSERT_EQ(config.RemoveButton(0), 1);
        ASSERT_EQ(config.AddButton(1, 30, u"100"), 1);
    });
    start();
    // Being in call mode is not enough to be the primary: the key must have been configured as a
    // directory number.
    EXPECT_EQ(line().GetPrimaryDN(), static_cast<LONG>(kFB1));
}

// --- Lamps ---------------------------------------------------------------------------------

TEST_F(NorM1Test, ADirectoryNumberLampMakesAndEndsTheCalls)
{
    // Walks one call through its life by lamp modes alone: flash offers it, steady connects it,
    // wink holds it and off ends it. Each step relies on the state left by the step before.
    start();
    TestNorM1& l = line();
    // Flash: a new offering call that may be answered, on voice.
    lamp(kFB0, PHONELAMPMODE_FLASH);
    // Looked up once and kept, so the later checks show that the same call object changes state
    // and is not replaced.
    CTSPCall* ringing = callOn(kFB0);
    ASSERT_NE(ringing, nullptr);
    EXPECT_EQ(ringing->GetCallState(), LINECALLSTATE_OFFERING);
    EXPECT_EQ(ringing->GetCallStateMode(), 1u);
    EXPECT_EQ(ringing->GetCallInfo().dwBearerMode, static_cast<DWORD>(LINEBEARERMODE_VOICE));
    EXPECT_EQ(ringing->GetCallStatus().dwCallFeatures, static_cast<DWORD>(LINECALLFEATURE_ANSWER));
    // No display timer on DSP kind 1.
    EXPECT_FALSE(logged("Timer Set"));

    // Steady on the offering call, set off hook, none selected: connected and selected.
    hook(true);
    // The hook has to be up before this lamp. With the set on hook the same steady lamp would
    // connect the call as inactive and leave it unselected.
    lamp(kFB0, PHONELAMPMODE_STEADY);
    EXPECT_EQ(ringing->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(ringing->GetCallStateMode(), static_cast<DWORD>(LINECONNECTEDMODE_ACTIVE));
    EXPECT_EQ(l.GetSelectedCall(), ringing);

    // Wink with no exclusive request: on hold, deselected.
    lamp(kFB0, PHONELAMPMODE_WINK);
    EXPECT_EQ(ringing->GetCallState(), LINECALLSTATE_ONHOLD);
    EXPECT_EQ(l.GetSelectedCall(), nullptr);

    // The same mode again changes nothing.
    lamp(kFB0, PHONELAMPMODE_WINK);
    EXPECT_EQ(ringing->GetCallState(), LINECALLSTATE_ONHOLD);

    // Off: idle.
    lamp(kFB0, PHONELAMPMODE_OFF);
    EXPECT_EQ(ringing->GetCallState(), LINECALLSTATE_IDLE);
}

TEST_F(NorM1Test, AFlashOnAKeyWithACallIdlesItAndRingsAnew)
{
    start();
    lamp(kFB0, PHONELAMPMODE_FLASH);
    CTSPCall* first = callOn(kFB0);
    ASSERT_NE(first, nullptr);
    // The wink is needed between the two flashes, because a lamp event that repeats the key's mode
    // is ignored. It also shows that a call on hold does not stop the key from ringing anew.
    lamp(kFB0, PHONELAMPMODE_WINK);
    lamp(kFB0, PHONELAMPMODE_FLASH);
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_IDLE);
    CTSPCall* second = callOn(kFB0);
    ASSERT_NE(second, nullptr);
    // The new ring has a call object of its own; the old one stays idle and is not brought back to
    // offering.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetCallState(), LINECALLSTATE_OFFERING);
}

TEST_F(NorM1Test, SteadyAfterOffMakesAnUnselectedOutboundCall)
{
    start();
    // No flash came first, so nobody was calling in: the key was picked up at the set. The call is
    // therefore taken as outbound, and its state stays unknown because a lamp tells nothing about
    // dialling.
    lamp(kFB0, PHONELAMPMODE_STEADY);
    CTSPCall* call = callOn(kFB0);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetOrigin(), static_cast<DWORD>(LINECALLORIGIN_OUTBOUND));
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_UNKNOWN);
    EXPECT_TRUE(call->GetFlags() & line::kCallFlagMarked);
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    // The last number in the trace is the layout row of the key, 17 for feature button 0.
    EXPECT_TRUE(logged("EventLampStatus: new CCall(zero, 0, 17) at"));
}

TEST_F(NorM1Test, AnOnHookPickUpWaitsForTheVoiceStateToSelectTheCall)
{
    start();
    TestNorM1& l = line();
    // The hook is deliberately not touched here. A steady lamp on hook cannot tell whether this
    // set or another station answered, so the selection is put off.
    lamp(kFB0, PHONELAMPMODE_FLASH);
    CTSPCall* call = callOn(kFB0);
    ASSERT_NE(call, nullptr);
    // On hook: connected, inactive, remembered as bridged.
    lamp(kFB0, PHONELAMPMODE_STEADY);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(call->GetCallStateMode(), static_cast<DWORD>(LINECONNECTEDMODE_INACTIVE));
    EXPECT_EQ(l.GetLastBridgedCall(), call);
    // The voice path, off hook: selected, active.
    hook(true);
    // Voice state with device 1 and volume 2. Together with the raised hook it settles that the
    // remembered call is the set's own, which selects it and empties the memory.
    event(1, {1, 2});
    EXPECT_TRUE(logged("EventVoiceState:  device=0x1  volume=0x2"));
    EXPECT_EQ(l.GetSelectedCall(), call);
    EXPECT_EQ(call->GetCallStateMode(), static_cast<DWORD>(LINECONNECTEDMODE_ACTIVE));
    EXPECT_EQ(l.GetLastBridgedCall(), nullptr);
}

TEST_F(NorM1Test, AnyLampEventForgetsTheLastBridgedCall)
{
    start();
    TestNorM1& l = line();
    // Brings the line to the same point as the on-hook pick-up: a connected, inactive call that is
    // remembered as bridged.
    lamp(kFB0, PHONELAMPMODE_FLASH);
    lamp(kFB0, PHONELAMPMODE_STEADY);
    ASSERT_NE(l.GetLastBridgedCall(), nullptr);
    // Another key's lamp in the mode it had: nothing else happens, yet the call is forgotten.
    lamp(kFB0 + 5, PHONELAMPMODE_OFF);
    EXPECT_EQ(l.GetLastBridgedCall(), nullptr);
    hook(true);
    event(1, {1, 2});
    // The same voice event selected the call in the previous test. Here it finds nothing
    // remembered, so the call is not selected.
    EXPECT_EQ(l.GetSelectedCall(), nullptr);
}

TEST_F(NorM1Test, TheTransferKeyMakesTheConsultationAndTheMessageLampTheStatus)
{
    start();
    TestNorM1& l = line();
    hook(true);
    // Builds a connected, selected call. The wink below then puts it on hold and deselects it, as
    // the set does when a transfer is begun.
    lamp(kFB0, PHONELAMPMODE_FLASH);
    lamp(kFB0, PHONELAMPMODE_STEADY);
    CTSPCall* first = callOn(kFB0);
    ASSERT_EQ(l.GetSelectedCall(), first);
    lamp(kFB0, PHONELAMPMODE_WINK);
    // The Transfer key lights: a selected consultation call on it, outbound, unknown state.
    lamp(kFB15, PHONELAMPMODE_STEADY);
    CTSPCall* consult = callOn(kFB15);
    ASSERT_NE(consult, nullptr);
    // Unlike a steady lamp on a directory number without a call, the Transfer key's lamp selects
    // the call it makes.
    EXPECT_EQ(l.GetSelectedCall(), consult);
    EXPECT_EQ(consult->GetOrigin(), static_cast<DWORD>(LINECALLORIGIN_OUTBOUND));
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_UNKNOWN);
    // The key's own address: the Transfer key has none.
    EXPECT_EQ(consult->GetAddressID(), static_cast<DWORD>(l.GetButtonAddressID(kFB15)));
    // Off: its calls idle.
    lamp(kFB15, PHONELAMPMODE_OFF);
    EXPECT_EQ(consult->GetCallState(), LINECALLSTATE_IDLE);

    // The conference being built gives the consultation its address and is forgotten.
    l.SetBaseCall(first);
    lamp(kFB15, PHONELAMPMODE_STEADY);
    EXPECT_EQ(l.GetBaseCall(), nullptr);
    // The walk goes through the whole call list and skips idle calls, because the first
    // consultation had the same key and could otherwise be taken for the second.
    CTSPCall* second = nullptr;
    for (CTSPCall* c = l.GetNextCall(nullptr); c; c = l.GetNextCall(c))
        if (c->GetButtonID() == static_cast<int>(kFB15) && c->GetCallState() != LINECALLSTATE_IDLE)
            second = c;
    ASSERT_NE(second, nullptr);
    // The Transfer key has no address of its own, so this one can only have come from the base
    // call set above.
    EXPECT_EQ(second->GetAddressID(), first->GetAddressID());

    // Drops the events of the calls above, so the lists read below start with the message lamp.
    tapi.clear();
    lamp(kMessageKey, PHONELAMPMODE_STEADY);
    EXPECT_TRUE(l.GetDevStatusFlags() & LINEDEVSTATUSFLAGS_MSGWAIT);
    lamp(kMessageKey, PHONELAMPMODE_OFF);
    EXPECT_FALSE(l.GetDevStatusFlags() & LINEDEVSTATUSFLAGS_MSGWAIT);
    // The lamp's two status events, in order (other line-state events of the earlier steps may
    // still be arriving and are not this check's).
    std::vector<DWORD_PTR> waits;
    for (const auto& e : tapi.events(LINE_LINEDEVSTATE))
        if (e.p1 == LINEDEVSTATE_MSGWAITON || e.p1 == LINEDEVSTATE_MSGWAITOFF)
            waits.push_back(e.p1);
    EXPECT_EQ(waits, (std::vector<DWORD_PTR>{LINEDEVSTATE_MSGWAITON, LINEDEVSTATE_MSGWAITOFF}));
}

TEST_F(NorM1Test, AnUnknownLampIsTracedAndDropped)
{
    start();
    ChannelRecord record{};
    // The record is built by hand because the fixture's lamp helper takes a layout row, and lamp
    // 0x77 has none. The failed translation gives -1, which the trace prints as ffffffff.
    record[0] = TSDI_LAMP_RAW;
    record[1] = PHONELAMPMODE_FLASH;
    record[2] = 0x77;
    record[3] = 0x30;
    line().OnLineEvent(record, 3);
    EXPECT_TRUE(logged("GetButtonDescription(ffffffff) error"));
    // An unknown lamp must make no call, even when its mode is the flash that would ring on a
    // directory number.
    EXPECT_EQ(line().GetNumCalls(), 0u);
}

TEST_F(NorM1Test, TheOtherEventsAreTraced)
{
    start();
    // Seven events without a call. They are all sent first and the traces checked afterwards, so
    // the loop below proves that each text appeared but not in which order.
    event(2, {0});
    event(2, {1});
    event(2, {3});
    event(3);
    event(6);
    event(13, {6, 3, 1});
    event(7, {1});
    for (const char* text : {"CNorM1::OnLineEvent() Ringer Off", "CNorM1::OnLineEvent() Ringer On",
                             "CNorM1::OnLineEvent() Ringer Cadence", "CNorM1::OnLineEvent() Ringer Disable",
                             "CNorM1::OnLineEvent() Display Cleared",
                             "CNorM1::OnLineEvent() TSDI_CHAN_INFO SET: 6 INT: 3 SWITCH: 1",
                             "CNorM1::OnLineEvent() Call Status"})
        EXPECT_TRUE(logged(text)) << text;
    // The call status event does more than trace: it leaves a mark that the line acts on at a
    // later event, as the conference test further down shows.
    EXPECT_TRUE(line().GetLineMarks() & CNorM1::kMarkCallStatusSeen);
}

// --- Caller identification -----------------------------------------------------------------

TEST_F(NorM1Test, TheDisplayNamesTheRingingCallsCaller)
{
    start();
    lamp(kFB0, PHONELAMPMODE_FLASH);
    CTSPCall* call = callOn(kFB0);
    ASSERT_NE(call, nullptr);
    // None selected: the primary DN's offering call takes the display.
    show("JOHN SMITH", "3201");
    EXPECT_TRUE(logged("OnNewDisplay, Select Prime DN"));
    // The caller came from the second display row. The call was still offering and unselected, so
    // the display went to it through the primary directory number.
    EXPECT_EQ(call->GetCallerID(), u"3201");
    EXPECT_EQ(call->GetOrigin(), static_cast<DWORD>(LINECALLORIGIN_INTERNAL));
    EXPECT_EQ(call->GetCallInfo().dwReason, static_cast<DWORD>(LINECALLREASON_DIRECT));
    // The mark records that the screen was parsed.
    EXPECT_TRUE(line().GetLineMarks() & CNorM1::kMarkDisplayParsed);
    // Populated: a later screen does not replace the caller.
    show("", "5551234-");
    EXPECT_TRUE(logged("OnNewDisplay, Display is already populated."));
    EXPECT_EQ(call->GetCallerID(), u"3201");
}

TEST_F(NorM1Test, AnOutboundCallsDisplayIsKeptNotParsed)
{
    start();
    hook(true);
    // A steady lamp on a key without a call makes an outbound call.
    lamp(kFB0, PHONELAMPMODE_STEADY);
    CTSPCall* call = callOn(kFB0);
    ASSERT_NE(call, nullptr);
    // The lamp leaves that call unselected even off hook, so the test selects it by hand to give
    // the display an owner.
    line().SetSelectedCall(call);
    show("", "4001");
    EXPECT_TRUE(logged("OnNewDisplay - Call is outbound, do not parse."));
    EXPECT_EQ(call->GetCallerID(), u"");
    // The stored display is the full 48 characters. The first row is padded to 24 columns, so the
    // second row's text starts at offset 24.
    EXPECT_EQ(call->GetDisplay().substr(24, 4), u"4001");
}

TEST_F(NorM1Test, ADisplayWithoutACallIsDiscarded)
{
    start();
    // No lamp has lit, so there is neither a selected call nor one ringing on the primary
    // directory number to take the screen.
    show("", "3201");
    EXPECT_TRUE(logged("OnNewDisplay, Discard Display."));
}

TEST_F(NorM1Test, ASecondaryDnRingingIsShownThroughTheDisplayKey)
{
    // Board button 1 becomes a second directory number and board button 16, which is feature
    // button 17, the Display key. Both are needed: the first to ring, the second to ask for its
    // caller.
    storeRecord({{1, 30, u"101"}, {16, 34, nullptr}});
    start();
    TestNorM1& l = line();
    hook(true);
    lamp(kFB0, PHONELAMPMODE_FLASH);
    lamp(kFB0, PHONELAMPMODE_STEADY);
    CTSPCall* first = callOn(kFB0);
    ASSERT_EQ(l.GetSelectedCall(), first);
    // Gives the selected call a known caller. The check further down can then show that the second
    // call's screen did not overwrite it.
    first->SetCallerID(u"4444", 0);

    // Forgets the presses made while starting, so that the ones listed below come from this ring.
    fake().clearCalls();
    lamp(kFB1, PHONELAMPMODE_FLASH);
    CTSPCall* second = callOn(kFB1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(l.GetCallToDisplay(), second);
    // The next event (the idle tick) presses Display, then the call's key; once.
    tick();
    // The codes follow from the layout: the Display key is row 34 with 0x2101, and the ringing key
    // is row 18 with 0x1101. The order matters, since the Display key tells the set to show the
    // key pressed next and not to answer it.
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x2101", "0x1101"}));
    EXPECT_TRUE(logged("Display configured on button 34"));
    EXPECT_TRUE(l.GetLineMarks() & CNorM1::kMarkDisplayKeyPressed);
    tick();
    // The pressed mark holds until the screen arrives. Without it each idle tick would press the
    // two keys again.
    EXPECT_EQ(presses().size(), 2u);
    // The caller's screen: the call to display takes it, though the first call is selected.
    show("", "5551234-");
    EXPECT_TRUE(logged("OnNewDisplay, Display key used"));
    // The number is taken without its trailing dash.
    EXPECT_EQ(second->GetCallerID(), u"5551234");
    EXPECT_EQ(second->GetOrigin(), static_cast<DWORD>(LINECALLORIGIN_EXTERNAL));
    EXPECT_EQ(first->GetCallerID(), u"4444");
    // The answer has come, so the mark is cleared and the Display key may be used for another
    // call.
    EXPECT_FALSE(l.GetLineMarks() & CNorM1::kMarkDisplayKeyPressed);
    // Known now: the next event hands the display back to the selected call.
    tick();
    // The call's caller is known now, so it no longer needs the display. Later screens belong to
    // the selected call again.
    EXPECT_EQ(l.GetCallToDisplay(), first);
}

TEST_F(NorM1Test, ARefusedDisplayPressIsTriedAgainAndNoneDuringAnExclusiveRequest)
{
    storeRecord({{1, 30, u"101"}, {16, 34, nullptr}});
    start();
    TestNorM1& l = line();
    lamp(kFB1, PHONELAMPMODE_FLASH);
    ASSERT_NE(l.GetCallToDisplay(), nullptr);
    fake().clearCalls();
    // Makes the fake channel refuse the press, so the sequence breaks off at the Display key and
    // the call's key is not tried.
    fake().setResult("TSDI_PressButton", TSDI_FAILURE);
    tick();
    EXPECT_TRUE(logged("Display key failure"));
    // The mark is set only by a successful sequence. Had the failure set it, the next tick would
    // not try again.
    EXPECT_FALSE(l.GetLineMarks() & CNorM1::kMarkDisplayKeyPressed);
    fake().setResult("TSDI_PressButton", TSDI_SUCCESS);
    tick();
    EXPECT_TRUE(l.GetLineMarks() & CNorM1::kMarkDisplayKeyPressed);
    // One refused press of the Display key, then the Display key and the call's key on the second
    // try: 1 + 2 = 3.
    EXPECT_EQ(fake().count("TSDI_PressButton"), 3u);
}

TEST_F(NorM1Test, ACallToDisplayGoneBeforeItsScreenLetsTheNextOneBePressedFor)
{
    storeRecord({{1, 30, u"101"}, {2, 30, u"102"}, {16, 34, nullptr}});
    start();
    TestNorM1& l = line();
    lamp(kFB1, PHONELAMPMODE_FLASH);
    // Presses the keys for the first caller and leaves the mark set, waiting for a screen that
    // does not come.
    tick();
    ASSERT_TRUE(l.GetLineMarks() & CNorM1::kMarkDisplayKeyPressed);
    // The caller hangs up before the screen came; another secondary DN rings.
    lamp(kFB1, PHONELAMPMODE_OFF);
    lamp(kFB1 + 1, PHONELAMPMODE_FLASH);
    CTSPCall* next = callOn(kFB1 + 1);
    ASSERT_NE(next, nullptr);
    // Removes the first caller's presses from the record, so only those for the new call are
    // compared.
    fake().clearCalls();
    tick();
    EXPECT_EQ(l.GetCallToDisplay(), next);
    // The pair is pressed again, now with 0x1102, the key of feature button 2. A mark left behind
    // by the vanished call would have blocked this.
    EXPECT_EQ(presses(), (std::vector<std::string>{"0x2101", "0x1102"}));
}

TEST_F(NorM1Test, ASecondaryDnWithoutADisplayKeyGetsNoCaller)
{
    // Two directory numbers but no Display key, so the line has no way of asking the set for the
    // second caller.
    storeRecord({{1, 30, u"101"}});
    start();
    hook(true);
    lamp(kFB0, PHONELAMPMODE_FLASH);
    lamp(kFB0, PHONELAMPMODE_STEADY);
    CTSPCall* first = callOn(kFB0);
    fake().clearCalls();
    lamp(kFB1, PHONELAMPMODE_FLASH);
    CTSPCall* second = callOn(kFB1);
    ASSERT_NE(second, nullptr);
    // Without the key the ringing call is not even noted as waiting for the display; otherwise the
    // next screen would be credited to it.
    EXPECT_EQ(line().GetCallToDisplay(), nullptr);
    tick();
    EXPECT_EQ(fake().count("TSDI_PressButton"), 0u);
    // The screen that follows describes the selected call.
    show("", "5551234-");
    EXPECT_EQ(second->GetCallerID(), u"");
    // The first call had no caller yet, so it takes this screen. The second stays empty and is not
    // given a number that belongs to someone else.
    EXPECT_EQ(first->GetCallerID(), u"5551234");
}

TEST_F(NorM1Test, AConferenceTakesTheRememberedParty)
{
    start();
    TestNorM1& l = line();
    hook(true);
    lamp(kFB0, PHONELAMPMODE_FLASH);
    lamp(kFB0, PHONELAMPMODE_STEADY);
    // "CONFERENCE" in the second row is not a number. The name in the first row is remembered on
    // the line instead, cut to its first word.
    show("JOHN SMITH", "CONFERENCE");
    EXPECT_EQ(l.GetConferenceParty(), u"JOHN");
    // A selected conference call of unknown caller (flags 0x20) takes the remembered party.
    auto* conference = new CCall(&l, nullptr, 0, static_cast<int>(kFB0));
    l.AddCall(conference);
    // The origin marks the call as a conference, and it must also be connected and selected for
    // the remembered party to be given to it.
    conference->SetOrigin(LINECALLORIGIN_CONFERENCE);
    conference->SetState(LINECALLSTATE_CONNECTED, 1);
    l.SetSelectedCall(conference);
    event(7, {1}); // the call status mark, seen at the next event
    tick();
    EXPECT_TRUE(logged("CNorM1::CheckNoCallID: Conference Call found"));
    // The name comes from the line's memory; no new screen was shown after the conference call was
    // made.
    EXPECT_EQ(conference->GetCallerName(), u"JOHN");
}

TEST_F(NorM1Test, AnOutboundCallInRingbackReadsTheDisplayOnce)
{
    start();
    TestNorM1& l = line();
    hook(true);
    lamp(kFB0, PHONELAMPMODE_STEADY);
    CTSPCall* call = callOn(kFB0);
    l.SetSelectedCall(call);
    // Ringback is set by hand, as no lamp tells of it.
    call->SetState(LINECALLSTATE_RINGBACK, 0);
    // The text is only put into the virtual phone. Parsing is left out, so that it is the
    // following tick which finds and reads it.
    show("", "4001", false);
    capture.clear();
    tick();
    EXPECT_TRUE(logged("CNorM1::CheckNoCallID: Call found"));
    // Outbound: the display is kept, not parsed, and only once.
    EXPECT_TRUE(logged("OnNewDisplay - Call is outbound, do not parse."));
    // Cleared again, so that the check below sees only the second tick. The call already has its
    // display and must not be looked at once more.
    capture.clear();
    tick();
    EXPECT_FALSE(logged("CNorM1::CheckNoCallID: Call found"));
}

TEST_F(NorM1Test, AFlashParsesTheDisplayOnlyWithNoOtherCallUp)
{
    // Stores 2 as the rings reported, where the helper's default is 0.
    storeRecord({{1, 30, u"101"}}, 2);
    start();
    // Alone: the screen on the set is the ringing call's.
    show("", "3201", false);
    lamp(kFB0, PHONELAMPMODE_FLASH);
    CTSPCall* first = callOn(kFB0);
    EXPECT_TRUE(logged("EventLampStatus: parsing disp due to RD"));
    EXPECT_EQ(first->GetCallerID(), u"3201");
    // With that call up, a second call's ring does not take its screen.
    capture.clear();
    // The same 3201 is still on the display, but it belongs to the first call. Parsing it here
    // would give the second caller the first one's number.
    lamp(kFB1, PHONELAMPMODE_FLASH);
    EXPECT_FALSE(logged("parsing disp due to RD"));
    EXPECT_EQ(callOn(kFB1)->GetCallerID(), u"");
}

TEST_F(NorM1Test, WithRulesLoadedTheRuleEngineParses)
{
    start();
    // Rules read by the test: a number and two letters give "1234,,A,I".
    const std::string path = roots.base() + "/nortel.cfg";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("diag none\nrule = #+ ~+ ~+ *.*.*\ncalling 1\nreason 1\ncalltype 2\n", f);
        std::fclose(f);
    }
    // Zero means that the rules were read. From then on the engine parses the displays in place of
    // the line's own parsing.
    ASSERT_EQ(VORKA_read_config(path.c_str(), 0), 0);
    lamp(kFB0, PHONELAMPMODE_FLASH);
    CTSPCall* call = callOn(kFB0);
    show("1234 A I", "");
    EXPECT_TRUE(logged("ParseDisplay(vorka): Result=(1234,,A,I)"));
    // The whole line is compared, which ties this check to the formats in the class values.
    EXPECT_TRUE(loggedLine("ParseDisplay: SetCallParty(1234)")) << capture.joined();
    EXPECT_TRUE(loggedLine("ParseDisplay(vorka): SetReason(8)"));
    EXPECT_TRUE(loggedLine("ParseDisplay(vorka): SetOrigin(2)"));
    EXPECT_TRUE(logged("DISPLAY_PARSED [1234 A I"));
    EXPECT_EQ(call->GetCallerID(), u"1234");
    EXPECT_EQ(call->GetCallInfo().dwReason, 8u);
    EXPECT_EQ(call->GetOrigin(), static_cast<DWORD>(LINECALLORIGIN_INTERNAL));
    // A display of 200 characters is not given to the engine: the call keeps what it has.
    auto* other = new CCall(&line(), nullptr, 0, static_cast<int>(kFB0));
    line().AddCall(other);
    // The text is set directly on a second call, since the set's own display holds just 48
    // characters and could not reach the limit.
    other->SetDisplay(std::u16string(200, u'1'));
    EXPECT_FALSE(line().ParseDisplay(other));
    EXPECT_TRUE(logged("ParseDisplay(vorka): Display too big: 200"));
    EXPECT_EQ(other->GetCallerID(), u"");
    // The loaded rules belong to the engine and not to the line. Left in place, they would decide
    // how later tests in the same process parse their displays.
    vorka::resetForTests();
}

// --- Display timer -------------------------------------------------------------------------

TEST_F(NorM1Test, OnDspKindTwoARingArmsTheTimerThatReadsTheDisplay)
{
    // This DSP kind takes the timer path: a ring does not read the display at once but arms a
    // timer, and the routine reads it when the timer expires.
    start(TSDI_DSP_NORTEL);
    TestNorM1& l = line();
    ASSERT_TRUE(l.IsDisplayTimerIdle());
    // Put into the virtual phone without telling the line, so the caller found at the end can only
    // have come from the timer's routine.
    show("", "3201", false);
    lamp(kFB0, PHONELAMPMODE_FLASH);
    EXPECT_TRUE(logged("CNorM1::EventLampStatus() SetWaitableTimer : Timer Set"));
    EXPECT_FALSE(l.IsDisplayTimerIdle());
    // The timer's routine (as the channel thread's alertable wait runs it).
    l.DisplayTimerProc();
    EXPECT_TRUE(logged("CNorM1::OnNewDisplay() CancelWaitableTimer : Timer Cancelled"));
    // The routine ends in the ordinary display handling, which cancels the timer, so the timer is
    // idle and the next ring can arm it again.
    EXPECT_TRUE(l.IsDisplayTimerIdle());
    EXPECT_EQ(callOn(kFB0)->GetCallerID(), u"3201");
}

TEST_F(NorM1Test, AFailedArmKeepsTheMarkAndADisplayCancelsAnArmedTimer)
{
    start(TSDI_DSP_NORTEL);
    TestNorM1& l = line();
    // The overridden arm call fails with error 0x57, which the trace prints in hexadecimal as 57.
    l.failArm = true;
    lamp(kFB0, PHONELAMPMODE_FLASH);
    EXPECT_TRUE(logged("CNorM1::EventLampStatus SetWaitableTimer channel error (57)"));
    EXPECT_TRUE(l.IsDisplayTimerIdle());
    // The lamp goes off first to end the call. A second ring on a key that still had one would not
    // arm the timer, and the retry would prove nothing.
    lamp(kFB0, PHONELAMPMODE_OFF);
    l.failArm = false;
    lamp(kFB0, PHONELAMPMODE_FLASH);
    ASSERT_FALSE(l.IsDisplayTimerIdle());
    l.failCancel = true;
    show("", "3201");
    EXPECT_TRUE(logged("CNorM1::OnNewDisplay() CancelWaitableTimer channel error (6)"));
    // A failed cancel leaves the timer counted as armed, because it may still fire. The next
    // display tries the cancel again and succeeds.
    EXPECT_FALSE(l.IsDisplayTimerIdle());
    l.failCancel = false;
    show("", "3201");
    EXPECT_TRUE(l.IsDisplayTimerIdle());
}

TEST_F(NorM1Test, NoTimerOnKindOneNorForAKeyThatHadACall)
{
    start(TSDI_DSP_NORTEL);
    TestNorM1& l = line();
    lamp(kFB0, PHONELAMPMODE_FLASH);
    // Takes the timer back to idle after the first ring. Otherwise an armed timer would hide
    // whether the second ring armed one.
    l.DisplayTimerProc();
    ASSERT_TRUE(l.IsDisplayTimerIdle());
    // The first ring logged "Timer Set" too, so the log has to be emptied before the check that it
    // does not appear.
    capture.clear();
    lamp(kFB0, PHONELAMPMODE_WINK);
    // The wink made this flash a change of mode, so it is not dropped as a repeat. It arms nothing
    // because the key already had a call.
    lamp(kFB0, PHONELAMPMODE_FLASH);
    EXPECT_FALSE(logged("Timer Set"));
    EXPECT_TRUE(l.IsDisplayTimerIdle());
}

// --- Feature checks ------------------------------------------------------------------------

TEST_F(NorM1Test, TheFeatureChecksRefuseConferencesAndFeatureKeys)
{
    // Puts function 1 on board button 15, which makes feature button 16 a conference key for the
    // checks below.
    storeRecord({{15, 1, nullptr}});
    start();
    TestNorM1& l = line();
    hook(true);
    lamp(kFB0, PHONELAMPMODE_FLASH);
    lamp(kFB0, PHONELAMPMODE_STEADY);
    CTSPCall* call = callOn(kFB0);
    ASSERT_EQ(l.GetSelectedCall(), call);
    ASSERT_EQ(call->GetCallState(), LINECALLSTATE_CONNECTED);
    // Zero means allowed. This is the baseline: the refusals that follow each change one thing
    // about this connected, selected call.
    EXPECT_EQ(l.CanCallSetupTransfer(call), 0);
    EXPECT_EQ(l.CanCallSetupConference(call), 0);
    // On the Transfer key.
    call->SetButtonID(static_cast<int>(kFB15));
    EXPECT_EQ(l.CanCallSetupTransfer(call), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(l.CanCallSetupConference(call), LINEERR_OPERATIONUNAVAIL);
    // Moves the call to the conference key, which refuses a new conference just as the Transfer
    // key does.
    call->SetButtonID(static_cast<int>(kFB16));
    EXPECT_EQ(l.CanCallSetupConference(call), LINEERR_OPERATIONUNAVAIL);
    // The call goes back to its directory number, so the next refusals come from the conference
    // alone.
    call->SetButtonID(static_cast<int>(kFB0));
    // In a conference.
    auto* conference = new CCall(&l, nullptr, 0, static_cast<int>(kFB0));
    l.AddCall(conference);
    call->SetConferenceCall(conference);
    // The error differs from the one for feature keys: membership in a conference counts as a
    // wrong call state, not as an unavailable operation.
    EXPECT_EQ(l.CanCallSetupTransfer(call), LINEERR_INVALCALLSTATE);
    EXPECT_EQ(l.CanCallBlindTransfer(call), LINEERR_INVALCALLSTATE);
}

TEST_F(NorM1Test, InvalidatingACallClearsTheReferencesThatHoldIt)
{
    storeRecord({{1, 30, u"101"}, {16, 34, nullptr}});
    start();
    TestNorM1& l = line();
    lamp(kFB1, PHONELAMPMODE_FLASH);
    CTSPCall* call = callOn(kFB1);
    // The ringing secondary number with a Display key configured makes this call the one to
    // display, without any tick.
    ASSERT_EQ(l.GetCallToDisplay(), call);
    // The line now holds the call in two places, and both must be let go when it is removed.
    l.SetBaseCall(call);
    // Removal goes through the invalidation, which sets both pointers to null. Otherwise later
    // events would use a call that the line no longer has.
    l.RemoveCall(call);
    EXPECT_TRUE(logged("CNorM1::InvalidateCall m_pBaseCall set to NULL"));
    EXPECT_TRUE(logged("CNorM1::InvalidateCall m_pCallToDisplay set to NULL"));
    EXPECT_EQ(l.GetCallToDisplay(), nullptr);
    EXPECT_EQ(l.GetBaseCall(), nullptr);
}

TEST_F(NorM1Test, AFreeAppearanceIsADirectoryNumberWithItsLampOff)
{
    storeRecord({{1, 30, u"101"}});
    start();
    TestNorM1& l = line();
    // With -1 for both arguments the search is not narrowed, and the first free directory number
    // is the answer.
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), static_cast<LONG>(kFB0));
    lamp(kFB0, PHONELAMPMODE_FLASH);
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), static_cast<LONG>(kFB1));
    // Narrowed to 0, the search has only the key that is ringing. It fails with -1 although FB1 is
    // still free.
    EXPECT_EQ(l.GetAvailableAppearance(0, -1), -1);
    EXPECT_TRUE(logged("CNorM1::GetAvailableAppearance failed!"));
}

} // namespace
} // namespace tsp::provider::pbx::nortel::testing

namespace tsp::provider::pbx::nortel::testing {
namespace {

// The shared lamp handler with another class's rules (those of the Mitel set), on a CNorM1 line.
class OtherRulesTest : public NorM1Test {
protected:
    // Gives the shared handler a parse hook that does nothing, so the results below come from the
    // lamp rules alone.
    struct NoHooks : NortelFamilyHooks {
        bool ParseDisplay(CTSPCall*) override { return false; }
    };
    // Stores the mode in the virtual phone first, as the real path does, and then calls the shared
    // handler directly with this fixture's state, rules and hooks. The line's own lamp handling
    // and its state are bypassed.
    void otherLamp(DWORD button, DWORD mode)
    {
        line().GetVPhone()->SetLampMode(button, mode, 0);
        nortelshared::EventLampStatus(line(), state, rules, hooks, button, mode);
    }
    // Directory numbers (30) and bridged ones (28). The ACD pilot's function is left out, so a key
    // with it is no call appearance under these rules.
    static constexpr DWORD kAppearancesOnly[] = {30, 28};
    // The three marks need separate bits, as they are kept together in one word.
    NortelLineState state{NortelMarkBits{0x1, 0x2, 0x4}};
    NortelLampRules rules = [] {
        NortelLampRules r;
        r.appearanceFunctions = kAppearancesOnly;
        // CNorM1 forgets the last bridged call on any lamp event; with this off the handler keeps
        // it.
        r.clearLastBridgedOnEntry = false;
        // Lets a steady lamp connect and select an offering call even on hook, without waiting for
        // a voice state.
        r.steadyConnectsOffering = true;
        // Lets a wink on a conferenced party's key act on the conference call it belongs to.
        r.conferenceAwareWink = true;
        // Keeps the call when its key flashes again, where CNorM1 idles it and makes a new one.
        r.flashOnlyWithoutCall = true;
        return r;
    }();
    NoHooks hooks;
};

TEST_F(OtherRulesTest, TheRulesChangeWhatTheLampsDo)
{
    // Puts an ACD pilot on feature button 1, the key that CNorM1 would treat as an appearance and
    // these rules do not.
    storeRecord({{1, 0x80000001, u"200"}});
    start();
    // A flash on a key that has a call makes no second call.
    otherLamp(kFB0, PHONELAMPMODE_FLASH);
    CTSPCall* first = callOn(kFB0);
    ASSERT_NE(first, nullptr);
    otherLamp(kFB0, PHONELAMPMODE_OFF);
    EXPECT_EQ(first->GetCallState(), LINECALLSTATE_IDLE);
    otherLamp(kFB0, PHONELAMPMODE_FLASH);
    CTSPCall* ringing = callOn(kFB0);
    ASSERT_NE(ringing, nullptr);
    // Changes the stored mode without running the handler. The flash that follows is then a change
    // of mode, while the call is still offering and has not been put on hold.
    line().GetVPhone()->SetLampMode(kFB0, PHONELAMPMODE_WINK, 0);
    otherLamp(kFB0, PHONELAMPMODE_FLASH);
    EXPECT_EQ(callOn(kFB0), ringing);
    EXPECT_EQ(ringing->GetCallState(), LINECALLSTATE_OFFERING);
    // Steady on the offering call, on hook: connected, active and selected at once.
    otherLamp(kFB0, PHONELAMPMODE_STEADY);
    EXPECT_EQ(ringing->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(ringing->GetCallStateMode(), static_cast<DWORD>(LINECONNECTEDMODE_ACTIVE));
    EXPECT_EQ(line().GetSelectedCall(), ringing);
    // A wink on a key whose party is conferenced holds the conference call.
    auto* conference = new CCall(&line(), nullptr, 0, static_cast<int>(kFB0));
    // The conference shares the key with its party. The party gets the conferenced state below, so
    // the wink has to reach the conference through it.
    line().AddCall(conference);
    conference->SetState(LINECALLSTATE_CONNECTED, 1);
    ringing->SetConferenceCall(conference);
    ringing->SetState(LINECALLSTATE_CONFERENCED, 0);
    otherLamp(kFB0, PHONELAMPMODE_WINK);
    EXPECT_EQ(conference->GetCallState(), LINECALLSTATE_ONHOLD);
    // The ACD pilot is no appearance here: its lamp makes no call.
    otherLamp(kFB1, PHONELAMPMODE_FLASH);
    // A flash makes a call only on a key whose function is in the list of appearances, and
    // 0x80000001 is not.
    EXPECT_EQ(callOn(kFB1), nullptr);
}

} // namespace
} // namespace tsp::provider::pbx::nortel::testing
