// CATT7400 over the fake hsk: its tables and translations, the configured keys and addresses,
// the board events, the lamp handler's calls and states, the checks, and the display given to
// and parsed for the calls.

#include "tsp/provider/pbx/lucent/tests/LucentFixture.h"

namespace tsp::provider::pbx::lucent::testing {
namespace {

using ATT7400Test = LucentTest;

// --- Tables ---------------------------------------------------------------------------------

TEST(LucentTables, TheLayoutIsTheFormulasTable)
{
    // 12 keypad rows + 5 fixed keys + 34 appearances; the null-named end row is not counted. This
    // must hold before the loops below index rows up to 50.
    ASSERT_EQ(TableRows(kLucentLayout), 51u);
    const char16_t* keypad = u"0123456789*#";
    for (size_t i = 0; i < 12; ++i) {
        const PhoneButtonInfo& r = kLucentLayout[i];
        EXPECT_EQ(r.name, std::u16string(1, keypad[i])) << i;
        EXPECT_EQ(r.mode, kModeKeypad);
        EXPECT_EQ(r.function, 46u);
        EXPECT_EQ(r.keyCode | r.lampID | r.secondLampID | r.lineKey, 0u);
        EXPECT_EQ(r.boardButtonID, kNoBoardButton);
    }
    const PhoneButtonInfo fixed[] = {
        {u"Conference", 4, 1, 0, 0x8006, 0, 0, 0, kNoBoardButton},
        {u"Drop", 4, 3, 0, 0x8004, 0, 0, 0, kNoBoardButton},
        {u"Hold", 4, 4, 0, 0x800A, 0, 0, 0, kNoBoardButton},
        {u"Message", 1, 38, 0, 0, 0, 0x800D, 0, kNoBoardButton},
        {u"Transfer", 4, 2, 0, 0x8008, 0, 0, 0, kNoBoardButton},
    };
    // Names are compared as strings, since two equal literals may sit at different addresses. Both
    // names must be non-null: building a std::u16string from a null pointer is undefined.
    auto same = [](const PhoneButtonInfo& a, const PhoneButtonInfo& b) {
        return std::u16string(a.name) == b.name && a.mode == b.mode && a.function == b.function &&
               a.lineKey == b.lineKey && a.keyCode == b.keyCode && a.secondKeyCode == b.secondKeyCode &&
               a.lampID == b.lampID && a.secondLampID == b.secondLampID && a.boardButtonID == b.boardButtonID;
    };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(same(kLucentLayout[12 + i], fixed[i])) << 12 + i;
    for (DWORD k = 1; k <= 34; ++k) {
        const std::string name = "Call Appearance/Feature " + std::to_string(k);
        // For k = 1 this gives key code and in-use lamp 0x800E, status lamp 0x800F and board
        // button 0; for k = 34 it gives 0x8050, 0x8051 and 33. The first ten are call keys, the
        // others feature keys, and row 16 + k runs from 17 to 50.
        const PhoneButtonInfo want{nullptr, k <= 10 ? 2u : 4u, 0, 1, 0x800C + 2 * k, 0, 0x800D + 2 * k,
                                   0x800C + 2 * k, k - 1};
        const PhoneButtonInfo& got = kLucentLayout[16 + k];
        EXPECT_EQ(WideToNarrow(got.name), name);
        // The name was compared above and want has none, so the row's own name is borrowed to keep
        // same() from reading a null pointer.
        PhoneButtonInfo named = want;
        named.name = got.name;
        EXPECT_TRUE(same(got, named)) << name;
    }
    EXPECT_EQ(TableRows(kLucentPhones), 2u);
    EXPECT_EQ(std::u16string(kLucentPhones[0].name), u"7434D");
    EXPECT_EQ(kLucentPhones[0].rows * 100 + kLucentPhones[0].columns, 140u);
    EXPECT_EQ(std::u16string(kLucentPhones[1].name), u"8434");
    EXPECT_EQ(kLucentPhones[1].rows * 100 + kLucentPhones[1].columns, 240u);
}

TEST_F(ATT7400Test, AnUnknownCaseOfTheModelMakesNoButtons)
{
    // Differs from the table's 7434D only in the case of the last letter, which is enough for no
    // match: the phone info stays null and 12 buttons are counted where the layout would give 51.
    start(u"7434d", false);
    EXPECT_EQ(line().GetPhoneInfo(), nullptr);
    EXPECT_EQ(line().GetNumButtons(), 12u);
    EXPECT_TRUE(logged("CATT7400 Constructor"));
    EXPECT_FALSE(logged("Create Buttons: Model not found"));
}

TEST_F(ATT7400Test, TranslationsFollowTheLayout)
{
    start();
    CATT7400& l = line();
    EXPECT_EQ(l.GetNumButtons(), 51u);
    // 0x8012 = 0x800C + 2 * 3 belongs to appearance 3, row 19. As a lamp it is the in-use lamp, so
    // the second-lamp bit is set; 0x8013 is the status lamp and gives the bare row.
    EXPECT_EQ(l.GetLampID_TSP(0x8012), static_cast<LONG>(19 | kSecondLampBit));
    EXPECT_EQ(l.GetLampID_TSP(0x8013), 19);
    EXPECT_EQ(l.GetLampID_TSP(0x800D), 15);
    EXPECT_EQ(l.GetLampID_TSP(0x8051), 50);
    // 0x8051 is the status lamp of the last row, so this is the first number past the table; the
    // failed lookup is traced with the number in hex.
    EXPECT_EQ(l.GetLampID_TSP(0x8052), -1);
    EXPECT_TRUE(logged("CATT7400::GetLampID_TSP(8052) error return"));
    EXPECT_EQ(l.GetLampID_TSP(0), -1);
    EXPECT_EQ(l.GetButtonID_TSP(0x8008), 16);
    EXPECT_EQ(l.GetButtonID_TSP(0x800E), 17);
    EXPECT_EQ(l.GetButtonID_TSP(0), -1);
    EXPECT_EQ(l.GetButtonKeyCode(14), 0x800A);
    EXPECT_EQ(l.GetButtonLampID(18, 0), 0x8011);
    EXPECT_EQ(l.GetButtonLampID(18, 1), 0x8010);
    // High byte 1 is above the only type, 0, so the trace is about the type; the next ID has a
    // valid type but index 0x22 = 34, one past the last appearance.
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x0122), -1);
    EXPECT_TRUE(logged("CATT7400::ostrelToPellam_buttonID(), invalid Type"));
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x0022), -1);
    EXPECT_TRUE(logged("CATT7400::ostrelToPellam_buttonID(), invalid ID"));
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x0021), 50);
    EXPECT_EQ(l.ostrelToPellam_buttonID(0x0000), 17);
    EXPECT_EQ(l.pellamToOstrel_buttonID(18), 1);
    EXPECT_EQ(l.pellamToOstrel_buttonID(51), -1);
    EXPECT_TRUE(logged("CATT7400::pellamToOstrel_buttonID() error return"));
    EXPECT_EQ(std::u16string(l.GetFeatureCodeDescription(0)), u"Call Park");
    EXPECT_EQ(std::u16string(l.GetDefaultFeatureCode(0)), u"115");
    EXPECT_EQ(l.GetFeatureCodeDescription(1), nullptr);
    EXPECT_EQ(std::u16string(l.GetConfigurableButtonFeature(2)), u"Busy Indicator");
    EXPECT_EQ(l.GetConfigurableButtonEntry(3), nullptr);
}

TEST_F(ATT7400Test, TheDefaultRecordConfiguresTwoAppearancesOfOneAddress)
{
    start();
    CATT7400& l = line();
    // The chosen model row and the addresses' making are traced.
    EXPECT_TRUE(logged(" PhoneInfo: |7434D|1|40|")) << capture.joined();
    EXPECT_FALSE(logged("m_pPhoneInfo"));
    EXPECT_TRUE(loggedLine("CATT7400::CreateAddresses"));
    EXPECT_EQ(l.GetDisplayRows() * 100 + l.GetDisplayColumns(), 140u);
    EXPECT_TRUE(logged("SetDisplaySize: |1|40|40|"));
    for (int b : {kCA1, kCA2}) {
        EXPECT_EQ(l.GetButton(b)->GetButtonFunction(), line::kButtonFunctionCallAppearance) << b;
        EXPECT_EQ(l.GetButton(b)->GetButtonMode(), kModeCall) << b;
        EXPECT_EQ(l.GetButtonAddressID(b), 0) << b;
    }
    // The message-waiting keys of the record keep their functions.
    EXPECT_EQ(l.GetButton(25)->GetButtonFunction(), line::kButtonFunctionMsgWaitOn);
    EXPECT_EQ(l.GetButton(26)->GetButtonFunction(), line::kButtonFunctionMsgWaitOff);
    // Both appearances map to address 0, so one address is made for the two keys, not one for
    // each.
    ASSERT_EQ(l.GetNumAddresses(), 1u);
    EXPECT_EQ(l.GetAddress(0)->GetDescription(), u"100");
    // Two appearances on the address leave room for a second call while one is on hold; the
    // transfer and conference checks refuse when this is 1.
    EXPECT_EQ(l.GetAddress(0)->GetAddressCaps().dwMaxNumOnHoldCalls, 2u);

    // The free appearance: the first whose status lamp is off.
    EXPECT_EQ(l.GetAvailableAppearance(-1, -1), kCA1);
    l.GetVPhone()->SetLampMode(kCA1, PHONELAMPMODE_STEADY, 0);
    EXPECT_EQ(l.GetAvailableAppearance(0, -1), kCA2);
    EXPECT_TRUE(logged("CATT7400::GetAvailableAppearance Address: 0 Appearance -1"));
    // A flashing key counts as taken just as a steady one does; with both lit there is no free
    // appearance and -1 comes back.
    l.GetVPhone()->SetLampMode(kCA2, PHONELAMPMODE_FLASH, 0);
    EXPECT_EQ(l.GetAvailableAppearance(0, -1), -1);
    EXPECT_TRUE(logged("CATT7400::GetAvailableAppearance failed!"));
    EXPECT_EQ(l.GetAvailableAppearance(5, -1), -1);
}

TEST_F(ATT7400Test, TheEightFourThirtyFourHasTwoRows)
{
    start(u"8434");
    EXPECT_EQ(line().GetDisplayRows() * 100 + line().GetDisplayColumns(), 240u);
    EXPECT_TRUE(logged("SetDisplaySize: |2|40|80|"));
}

TEST_F(ATT7400Test, BoardEventsTraceWhatTheyAre)
{
    start();
    struct Case {
        ChannelRecord record;
        uint32_t count;
        // Text that each trace line must contain, in order. For the unknown message 99 the code
        // and its values are printed in hex, so it appears as "Msg 63".
        std::vector<std::string> lines;
    } cases[] = {
        {rec(TSDI_VOICE_STATE, 1, 2), 2, {"CATT7400::OnLineEvent() Voice Status"}},
        {rec(TSDI_RINGER_ENABLE, 0), 1, {"CATT7400::OnLineEvent() Ringer Off"}},
        {rec(TSDI_RINGER_ENABLE, 1), 1, {"CATT7400::OnLineEvent() Ringer On"}},
        {rec(TSDI_RINGER_ENABLE, 3), 1, {"CATT7400::OnLineEvent() Ringer Cadence"}},
        {rec(TSDI_RINGER_DISABLE), 0, {"CATT7400::OnLineEvent() Ringer Disable"}},
        {rec(TSDI_DISPLAY_CLEAR), 0, {"CATT7400::OnLineEvent() Display Cleared"}},
        {rec(TSDI_CHAN_INFO, 7, 1, 2), 3, {"TSDI_CHAN_INFO SET: 7 INT: 1 SWITCH: 2"}},
        {rec(99, 0xA, 0xB, 0xC), 3, {"UNKNOWN dwMsg!", "Msg 63", "a", "b", "c"}},
        {rec(275, 1, 2, 3), 3, {}},
    };
    for (const Case& c : cases) {
        // Each case must see only its own lines, because their number is compared exactly; the 275
        // record has to add none.
        capture.clear();
        line().OnLineEvent(c.record, c.count);
        const std::vector<std::string> got = capture.texts();
        ASSERT_EQ(got.size(), c.lines.size()) << c.record[0] << ": " << capture.joined();
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NE(got[i].find(c.lines[i]), std::string::npos) << got[i];
    }
}

// --- The lamp handler ----------------------------------------------------------------------

TEST_F(ATT7400Test, AStatusLampGoingSteadyMakesTheSetsCall)
{
    start();
    // In-use steady first: the new call is the set's own, selected and outbound.
    lamp(inUseLamp(kCA2), PHONELAMPMODE_STEADY);
    // The status lamp makes the call, and what the in-use lamp showed before decides its kind.
    // Sent in the other order, the call would be made while the in-use lamp is still dark, as for
    // CA1 below.
    lamp(statusLamp(kCA2), PHONELAMPMODE_STEADY);
    std::vector<CTSPCall*> calls = callsOn(kCA2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(line().GetSelectedCall(), calls[0]);
    EXPECT_EQ(calls[0]->GetOrigin(), LINECALLORIGIN_OUTBOUND);
    EXPECT_EQ(calls[0]->GetCallState(), LINECALLSTATE_UNKNOWN);
    EXPECT_TRUE(calls[0]->GetFlags() & line::kCallFlagMarked);
    EXPECT_TRUE(logged("EventLampStatus: new CCall(zero, 0, 18) at"));
    EXPECT_EQ(line().GetInUseAppearance(), kCA2);

    // CA1's status lamp with its in-use lamp dark and the in-use marker set: unselected.
    lamp(statusLamp(kCA1), PHONELAMPMODE_STEADY);
    calls = callsOn(kCA1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(line().GetSelectedCall(), calls[0]);
    EXPECT_EQ(calls[0]->GetCallState(), LINECALLSTATE_UNKNOWN);
    EXPECT_FALSE(calls[0]->GetFlags() & line::kCallFlagMarked);
    EXPECT_EQ(line().GetHeldAppearance(), -1);
}

TEST_F(ATT7400Test, FlashesOfferOneCallAndAWinkHoldsTheSelectedCall)
{
    start();
    lamp(statusLamp(kCA2), PHONELAMPMODE_FLASH);
    // The second flash finds the call made by the first and must not add another.
    lamp(statusLamp(kCA2), PHONELAMPMODE_FLASH);
    std::vector<CTSPCall*> calls = callsOn(kCA2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->GetCallState(), LINECALLSTATE_OFFERING);

    // Answered: in-use, then status steady connect it.
    lamp(inUseLamp(kCA2), PHONELAMPMODE_STEADY);
    // The in-use lamp alone leaves the call offering; the connection is taken from the status lamp
    // turning steady.
    EXPECT_EQ(calls[0]->GetCallState(), LINECALLSTATE_OFFERING);
    lamp(statusLamp(kCA2), PHONELAMPMODE_STEADY);
    EXPECT_EQ(calls[0]->GetCallState(), LINECALLSTATE_CONNECTED);
    EXPECT_EQ(calls[0]->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
    EXPECT_EQ(line().GetSelectedCall(), calls[0]);

    // Held: in-use dark first (connected inactive, none selected), then the status lamp winks.
    lamp(inUseLamp(kCA2), PHONELAMPMODE_OFF);
    EXPECT_EQ(calls[0]->GetCallStateMode(), LINECONNECTEDMODE_INACTIVE);
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    // The in-use lamp going dark has already cleared the selection, so it is put back by hand;
    // otherwise the null check after the wink would pass without the wink doing anything.
    line().SetSelectedCall(calls[0]);
    lamp(statusLamp(kCA2), PHONELAMPMODE_WINK);
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    EXPECT_EQ(calls[0]->GetCallState(), LINECALLSTATE_ONHOLD);

    // Taken back with the in-use lamp dark: connected inactive and marked held; its in-use lamp
    // going steady then makes it active.
    lamp(statusLamp(kCA2), PHONELAMPMODE_STEADY);
    EXPECT_EQ(calls[0]->GetCallStateMode(), LINECONNECTEDMODE_INACTIVE);
    EXPECT_EQ(line().GetHeldAppearance(), kCA2);
    lamp(inUseLamp(kCA2), PHONELAMPMODE_STEADY);
    EXPECT_EQ(calls[0]->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE);
    EXPECT_EQ(line().GetSelectedCall(), calls[0]);

    // Both lamps off: idle.
    lamp(inUseLamp(kCA2), PHONELAMPMODE_OFF);
    lamp(statusLamp(kCA2), PHONELAMPMODE_OFF);
    // The call object is still there when idle, which is why calls[0] can be read on; the wink
    // below has to leave it idle.
    EXPECT_EQ(calls[0]->GetCallState(), LINECALLSTATE_IDLE);
    // A wink on an appearance whose call is idle brings no call back.
    lamp(statusLamp(kCA2), PHONELAMPMODE_WINK);
    EXPECT_EQ(calls[0]->GetCallState(), LINECALLSTATE_IDLE);
}

TEST_F(ATT7400Test, TheMessageLampIsTheLinesMessageWaiting)
{
    start();
    struct Case {
        DWORD mode;
        bool waiting;
        DWORD posted; // 0: nothing
    } cases[] = {
        {PHONELAMPMODE_STEADY, true, LINEDEVSTATE_MSGWAITON},
        {PHONELAMPMODE_FLASH, true, 0},
        {PHONELAMPMODE_OFF, false, LINEDEVSTATE_MSGWAITOFF},
    };
    for (const Case& c : cases) {
        const size_t before = tapi.events(LINE_LINEDEVSTATE).size();
        lamp(0x800D, c.mode);
        // Steady and flash both mean waiting. An event is posted only when this flag changes:
        // steady turns it on, flash finds it on already and posts nothing, off clears it.
        EXPECT_EQ((line().GetDevStatusFlags() & LINEDEVSTATUSFLAGS_MSGWAIT) != 0, c.waiting) << c.mode;
        const auto events = tapi.events(LINE_LINEDEVSTATE);
        if (c.posted) {
            ASSERT_EQ(events.size(), before + 1) << c.mode;
            EXPECT_EQ(events.back().p1, c.posted);
        } else {
            EXPECT_EQ(events.size(), before) << c.mode;
        }
    }
}

TEST_F(ATT7400Test, WhileWatchingSteadyLampsFindTheConsultationAppearance)
{
    start();
    CCall* c1 = addCall(LINECALLSTATE_CONNECTED, kCA1);
    auto request = std::make_unique<CAsyncRequest>(REQUEST_SETUPTRANSFER, 77, false);
    // Taken before queueing, because QueueRequest is handed the owning pointer itself and the
    // watch still needs the request's address afterwards.
    CAsyncRequest* raw = request.get();
    ASSERT_TRUE(line().QueueRequest(request));
    line().StartWatch(raw);
    EXPECT_TRUE(line().IsWatching());
    lamp(inUseLamp(kCA2), PHONELAMPMODE_STEADY);
    // Lit alone, the in-use lamp is not enough; the appearance counts as found when its status
    // lamp goes steady too.
    EXPECT_EQ(line().GetFoundAppearance(), -1);
    lamp(statusLamp(kCA2), PHONELAMPMODE_STEADY);
    EXPECT_EQ(line().GetFoundAppearance(), kCA2);
    EXPECT_TRUE(logged("bNextActiveCallAppFound TRUE on ButtonID 18"));
    // Outside a watch the same two lamps would make a call on this key. During one they record the
    // appearance instead, and the in-use marker moves all the same.
    EXPECT_TRUE(callsOn(kCA2).empty());
    EXPECT_EQ(line().GetInUseAppearance(), kCA2);
    (void)c1;

    // The request gone (a close deletes requests unfinished): the watch has ended with it.
    line().DeleteAllRequests();
    EXPECT_FALSE(line().IsWatching());
    EXPECT_EQ(line().GetFoundAppearance(), -1);
    lamp(statusLamp(kCA2), PHONELAMPMODE_STEADY);
    EXPECT_EQ(callsOn(kCA2).size(), 1u);
}

TEST_F(ATT7400Test, TheStatusLampOffDissolvesAOneMemberConference)
{
    start();
    // The conference call shares kCA2 with its connected member c3; the other member, c1, has
    // kCA1.
    CCall* conference = addCall(LINECALLSTATE_ONHOLDPENDCONF, kCA2, false);
    CCall* c1 = addCall(LINECALLSTATE_CONFERENCED, kCA1, false);
    CCall* c3 = addCall(LINECALLSTATE_CONNECTED, kCA2);
    conference->SetConferenceCall(conference);
    c1->SetConferenceCall(conference);
    c3->SetConferenceCall(conference);
    ASSERT_EQ(line().GetNumCallsInConference(conference), 2u);
    line().GetVPhone()->SetLampMode(kCA1, PHONELAMPMODE_STEADY, 0);
    // c1 goes idle and leaves one member, which is no conference any more: the conference call
    // goes idle too, and c3 is detached but stays connected.
    lamp(statusLamp(kCA1), PHONELAMPMODE_OFF);
    EXPECT_EQ(c1->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(conference->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(c3->GetConferenceCall(), nullptr);
    EXPECT_EQ(c3->GetCallState(), LINECALLSTATE_CONNECTED);
}

TEST_F(ATT7400Test, AFlashTakesTheDisplayOnlyWhenItNamesTheKey)
{
    start();
    ASSERT_NE(line().GetConfig(), nullptr);
    line().GetConfig()->SetWord(devconfig::kRingsReported, 2);
    struct Case {
        std::u16string display;
        bool parsed;
    } cases[] = {{u"a=3201", false}, {u"b=3201", true}};
    // The unparsed case has to come first: the trace is not cleared between the cases, so a line
    // logged for b=3201 would still be found when a=3201 is checked.
    for (const Case& c : cases) {
        // The letter a names row 17 and b row 18. The flash is on kCA2, row 18, so 3201 is taken
        // from b=3201 only.
        line().GetVPhone()->SetDisplay(c.display);
        lamp(statusLamp(kCA2), PHONELAMPMODE_FLASH);
        std::vector<CTSPCall*> calls = callsOn(kCA2);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0]->GetCallerID(), c.parsed ? u"3201" : u"") << WideToNarrow(c.display);
        EXPECT_EQ(logged("EventLampStatus: parsing disp due to RD"), c.parsed);
        lamp(statusLamp(kCA2), PHONELAMPMODE_OFF);
        // The lamp going off does not remove the call from the appearance; it is closed and pumped
        // away so that the next case again finds exactly one.
        line().TSP_lineCloseCall(calls[0]);
        line().PumpAndCollect();
    }
    // No rings configured: never parsed.
    line().GetConfig()->SetWord(devconfig::kRingsReported, 0);
    // The display still reads b=3201, so the ring setting alone now keeps it from being parsed.
    // The old trace lines go first, since one of them holds the very text looked for.
    capture.clear();
    lamp(statusLamp(kCA2), PHONELAMPMODE_FLASH);
    EXPECT_FALSE(logged("parsing disp due to RD"));
}

// --- Checks ---------------------------------------------------------------------------------

TEST_F(ATT7400Test, TransferAndConferenceNeedASecondAppearanceAndNoConference)
{
    start();
    CCall* c1 = addCall(LINECALLSTATE_CONNECTED, kCA1);
    EXPECT_EQ(line().CanCallSetupTransfer(c1), 0);
    EXPECT_EQ(line().CanCallSetupConference(c1), 0);
    EXPECT_EQ(line().CanCallBlindTransfer(c1), 0);

    c1->SetConferenceCall(c1);
    EXPECT_EQ(line().CanCallSetupTransfer(c1), LINEERR_INVALCALLSTATE);
    EXPECT_EQ(line().CanCallSetupConference(c1), LINEERR_INVALCALLSTATE);
    EXPECT_EQ(line().CanCallBlindTransfer(c1), LINEERR_INVALCALLSTATE);
    c1->SetConferenceCall(nullptr);

    // With room for one call only there is no second appearance for the consultation, so the error
    // is about the operation, not the call's state.
    line().GetAddress(0)->GetAddressCaps().dwMaxNumOnHoldCalls = 1;
    EXPECT_EQ(line().CanCallSetupTransfer(c1), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(line().CanCallSetupConference(c1), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(line().CanCallBlindTransfer(c1), LINEERR_OPERATIONUNAVAIL);
    // Put back so that the OPERATIONUNAVAIL expected at the end cannot come from this limit.
    line().GetAddress(0)->GetAddressCaps().dwMaxNumOnHoldCalls = 2;

    // The base's check comes first: a call the set began cannot be transferred.
    c1->ModifyFlags(line::kCallFlagMarked, 1);
    // A conference alone would give INVALCALLSTATE; with both reasons present, the code returned
    // shows which check ran first.
    c1->SetConferenceCall(c1);
    EXPECT_EQ(line().CanCallBlindTransfer(c1), LINEERR_OPERATIONUNAVAIL);
}

// --- Display ---------------------------------------------------------------------------------

TEST_F(ATT7400Test, TheDisplayGoesToTheCallOfItsAppearance)
{
    start();
    CCall* offered = addCall(LINECALLSTATE_OFFERING, kCA2, false);
    CCall* outbound = addCall(LINECALLSTATE_CONNECTED, kCA1, true, LINECALLORIGIN_OUTBOUND);
    // b names row 18 and so the offered call, although the other one is connected. The seven
    // digits before "to" are the caller, the number after it the redirecting party, and the lone f
    // at the end gives unconditional forwarding.
    line().ProcessDisplayBuffer(u"b=5551234 to 4567   f");
    EXPECT_EQ(offered->GetDisplay(), u"b=5551234 to 4567   f");
    EXPECT_EQ(offered->GetCallerID(), u"5551234");
    EXPECT_EQ(offered->GetRedirectingID(), u"4567");
    EXPECT_EQ(offered->GetOrigin(), LINECALLORIGIN_EXTERNAL);
    EXPECT_EQ(offered->GetCallInfo().dwReason, LINECALLREASON_FWDUNCOND);
    EXPECT_TRUE(logged("Display is for button ID 18"));

    // An outbound call keeps the display's text, but 4001 is not made its caller ID and its origin
    // does not change.
    line().ProcessDisplayBuffer(u"a=4001");
    EXPECT_EQ(outbound->GetDisplay(), u"a=4001");
    EXPECT_EQ(outbound->GetCallerID(), u"");
    EXPECT_EQ(outbound->GetOrigin(), LINECALLORIGIN_OUTBOUND);

    // A letter of no appearance, and a blank display, reach no call.
    capture.clear();
    line().ProcessDisplayBuffer(u"k=3201");
    EXPECT_FALSE(logged("Display is for button ID"));
    offered->SetDisplay(u"    ");
    line().ParseDisplay(offered);
    EXPECT_TRUE(logged("ParseDisplay:GetDisplay() blank or empty "));
    EXPECT_TRUE(logged("DISPLAY_PARSED [    ]"));

    // A hunt-group display marks the call: a later short number stays external.
    CCall* hunted = addCall(LINECALLSTATE_OFFERING, kCA3, false);
    // The default record sets up only the first two appearances, so the third is made a call
    // appearance by hand before a display names it.
    line().GetButton(kCA3)->SetButtonFunction(line::kButtonFunctionCallAppearance);
    line().ProcessDisplayBuffer(u"c=1234 to HUNT GROUP 77 h");
    EXPECT_EQ(hunted->GetCallerID(), u"1234");
    EXPECT_EQ(hunted->GetOrigin(), LINECALLORIGIN_EXTERNAL);
    EXPECT_TRUE(logged("ParseDisplay: Call to a Hunt Group"));
    // A two-digit number would read as internal for an unmarked call; the refresh parses the
    // display again and the hunt-group mark keeps it external.
    hunted->SetDisplay(u"c=12");
    line().RefreshCallInfo(hunted);
    EXPECT_EQ(hunted->GetCallerID(), u"12");
    EXPECT_EQ(hunted->GetOrigin(), LINECALLORIGIN_EXTERNAL);
    EXPECT_TRUE(logged("CATT7400::RefreshCallInfo 0x"));
}

TEST_F(ATT7400Test, LoadedRulesTakeThePlaceOfTheGrammar)
{
    start();
    const std::string path = roots.base() + "/lucent.cfg";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("diag none\nrule #+ *.*.*\ncalling 1\ntranslate reason \"\" D\ntranslate calltype \"\" E\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(VORKA_read_config(path.c_str(), 0), 0);
    CCall* call = addCall(LINECALLSTATE_OFFERING, kCA1, false);
    // The rule finds no redirecting number; its empty result must leave this value in place.
    call->SetRedirectingID(u"777", 0);
    // Without a letter and an equals sign the grammar takes no number from such a display, so the
    // caller ID below can only come from the rule.
    call->SetDisplay(u"1234");
    line().ParseDisplay(call);
    EXPECT_TRUE(logged("ParseDisplay: Vorka Found:"));
    // The four results are caller, redirecting party, reason and call type; D becomes
    // LINECALLREASON_DIRECT and E the external origin.
    EXPECT_TRUE(logged("ParseDisplay(vorka): Result=(1234,,D,E)")) << capture.joined();
    EXPECT_EQ(call->GetCallerID(), u"1234");
    EXPECT_EQ(call->GetRedirectingID(), u"777");
    EXPECT_EQ(call->GetCallInfo().dwReason, LINECALLREASON_DIRECT);
    EXPECT_EQ(call->GetOrigin(), LINECALLORIGIN_EXTERNAL);
    EXPECT_FALSE(logged("Vorka Not Found"));

    // 199 characters reach the engine, 200 do not.
    for (size_t length : {199u, 200u}) {
        capture.clear();
        call->SetDisplay(u"5" + std::u16string(length - 1, u' '));
        line().ParseDisplay(call);
        EXPECT_EQ(logged("ParseDisplay(vorka): Display too big: 200"), length == 200) << length;
        EXPECT_FALSE(logged("Vorka Not Found"));
    }
}

} // namespace
} // namespace tsp::provider::pbx::lucent::testing
