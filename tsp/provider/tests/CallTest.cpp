/*
 * Drives one call object directly and checks both its getters and the events it posts to a
 * recorder standing in for TAPI. The fixture gives each test a line that handles interactive
 * voice, one address, and one call on it, then empties the recorder so that a test starts from
 * silence. Expectations mostly compare whole event lists, so an extra or missing post fails them
 * as much as a wrong one. That is why tests clear the recorder again between steps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tsp/provider/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

class CallTest : public ProviderTest {
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        // Voice is both the supported media and the detected media. StateRules finds this bit
        // OR-ed into the posted state, and the media tests use G3FAX as the mode the line lacks.
        line().GetDevCapsImage().dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
        line().TSP_lineSetDefaultMediaDetection(LINEMEDIAMODE_INTERACTIVEVOICE);
        line().addAddress(u"4001");
        call = newCall();
        // Must come last: events posted while the address and the call were set up would otherwise
        // be counted in the test's first comparison.
        tapi.clear();
    }

    // Collects p1 of the events of one message in the order they were posted. Comparing the result
    // with a one-element list checks that the value is right and also that it was posted once.
    std::vector<DWORD> posted(DWORD message) const
    {
        std::vector<DWORD> out;
        for (const auto& e : tapi.events(message))
            out.push_back(static_cast<DWORD>(e.p1));
        return out;
    }

    // Each element is the bit mask of one LINE_CALLINFO event. {CALLERID | CALLEDID} therefore
    // means one event carrying two bits, not two events.
    std::vector<DWORD> callInfoBits() const
    {
        std::vector<DWORD> out;
        for (const auto& e : tapi.events(LINE_CALLINFO))
            out.push_back(static_cast<DWORD>(e.p1));
        return out;
    }

    // Not owned here: the line holds the call, and after RemoveCall this pointer must not be
    // followed.
    CTSPCall* call = nullptr;
};

TEST_F(CallTest, StateRules)
{
    call->SetState(LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
    EXPECT_EQ(line().GetCallLastOffering(), call);
    EXPECT_EQ(posted(LINE_CALLSTATE), std::vector<DWORD>{LINECALLSTATE_OFFERING});
    // The call's media is unknown: the line's modes are added to what is posted.
    EXPECT_EQ(tapi.events(LINE_CALLSTATE)[0].p3, LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_INTERACTIVEVOICE);

    // While a request is pending the state changes but TAPI hears nothing; the first change
    // after it posts.
    tapi.clear();
    call->SetRequestPending(true);
    call->SetState(LINECALLSTATE_ACCEPTED, 0);
    EXPECT_TRUE(tapi.events(LINE_CALLSTATE).empty());
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_ACCEPTED);
    // The line forgets its last offering call when the call leaves OFFERING, even though the
    // pending request kept that change from TAPI.
    EXPECT_EQ(line().GetCallLastOffering(), nullptr);
    call->SetRequestPending(false);
    call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    // The silent ACCEPTED is not posted late: CONNECTED is the sole entry in the list.
    EXPECT_EQ(posted(LINE_CALLSTATE), std::vector<DWORD>{LINECALLSTATE_CONNECTED});
    EXPECT_EQ(callInfoBits(), std::vector<DWORD>{LINECALLINFOSTATE_CONNECTEDID});

    // Hold-type states count the calls of the address and the line.
    tapi.clear();
    call->SetState(LINECALLSTATE_ONHOLD, 0);
    // The size is asserted first because the next line indexes the list. LINE_ADDRESSSTATE carries
    // the address ID in p1 and the state in p2, so posted() would read the wrong value here.
    ASSERT_EQ(tapi.events(LINE_ADDRESSSTATE).size(), 1u);
    EXPECT_EQ(tapi.events(LINE_ADDRESSSTATE)[0].p2, LINEADDRESSSTATE_NUMCALLS);
    EXPECT_EQ(posted(LINE_LINEDEVSTATE), std::vector<DWORD>{LINEDEVSTATE_NUMCALLS});

    // Leaving CONFERENCED unlinks the call from its conference.
    CTSPCall* conference = newCall();
    // A call whose conference is itself is the conference. It stays one after the member has left,
    // as the checks below show.
    conference->SetConferenceCall(conference);
    call->SetConferenceCall(conference);
    call->SetState(LINECALLSTATE_CONFERENCED, 0);
    EXPECT_TRUE(call->IsInConference());
    call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    EXPECT_FALSE(call->IsInConference());
    EXPECT_TRUE(conference->IsConferenceCall());
    EXPECT_EQ(conference->GetRemoteParty().name, u"Conference");

    // An IDLE call stays IDLE.
    call->SetState(LINECALLSTATE_IDLE, 0);
    // Drops the events of the change to IDLE itself, so the empty list below proves that the
    // refused change posts nothing of any kind.
    tapi.clear();
    call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_TRUE(tapi.events().empty());
}

TEST_F(CallTest, AnAnnouncedCallOfAnotherMediaIsNotReported)
{
    call->NotifyNewCall();
    // Fax is not among the line's modes. With the call already announced, this is what keeps
    // OFFERING from being posted.
    call->SetMediaMode(LINEMEDIAMODE_G3FAX);
    tapi.clear();
    call->SetState(LINECALLSTATE_OFFERING, 0);
    EXPECT_TRUE(tapi.events(LINE_CALLSTATE).empty());
    call->SetState(LINECALLSTATE_IDLE, 0);
    // The end is reported despite the foreign media, so TAPI can let go of a call it was told
    // about.
    EXPECT_EQ(posted(LINE_CALLSTATE), std::vector<DWORD>{LINECALLSTATE_IDLE});
}

TEST_F(CallTest, NewCallGetsTheTapiHandleWrittenBack)
{
    // Built by hand to pass a null TAPI handle. From AddCall on the call belongs to the line.
    auto* fresh = new CTSPCall(&line(), nullptr, 0, 2);
    line().AddCall(fresh);
    fresh->SetState(LINECALLSTATE_OFFERING, 0);
    EXPECT_TRUE(tapi.events().empty()); // no TAPI handle yet: nothing is posted
    fresh->NotifyNewCall();
    const auto news = tapi.events(LINE_NEWCALL);
    ASSERT_EQ(news.size(), 1u);
    // LINE_NEWCALL carries the driver's handle, which is the call's address, in p1. TAPI's own
    // handle comes back through a pointer in the event, so GetTapiCall is filled once the post
    // returns.
    EXPECT_EQ(news[0].p1, reinterpret_cast<DWORD_PTR>(fresh));
    EXPECT_NE(fresh->GetTapiCall(), nullptr);
    EXPECT_TRUE(fresh->GetFlags() & CALLFLAG_NEWCALL);
    fresh->SetDisplay(u"RING");
    ASSERT_EQ(tapi.events(LINE_CALLINFO).size(), 1u);
    EXPECT_EQ(tapi.events(LINE_CALLINFO)[0].htCall, fresh->GetTapiCall());
}

TEST_F(CallTest, PartySetters)
{
    EXPECT_EQ(call->GetRemoteParty().flags, LINECALLPARTYID_UNKNOWN);
    call->SetCallerID(u"555", 0);
    // The first known part replaces UNKNOWN instead of being added to it.
    EXPECT_EQ(call->GetRemoteParty().flags, LINECALLPARTYID_ADDRESS);
    EXPECT_EQ(callInfoBits(), std::vector<DWORD>{LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID});
    tapi.clear();
    // The same number again changes nothing and so posts nothing.
    call->SetCallerID(u"555", 0);
    EXPECT_TRUE(tapi.events().empty());
    // Text that is not a number goes to the name and leaves the stored number alone: after "555"
    // and then "John" both are kept, with both flags.
    call->SetCallerID(u"John", 0);
    EXPECT_EQ(call->GetRemoteParty().flags, LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME);
    EXPECT_EQ(call->GetCallerID(), u"555");
    EXPECT_EQ(call->GetCallerName(), u"John");

    // Without a text: the caller slot adds flags, the redirection slots set them (32 for 0).
    tapi.clear();
    call->SetCallerID(nullptr, LINECALLPARTYID_BLOCKED);
    EXPECT_EQ(call->GetRemoteParty().flags, LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME | LINECALLPARTYID_BLOCKED);
    call->SetRedirectingID(nullptr, LINECALLPARTYID_BLOCKED);
    EXPECT_EQ(call->GetRedirectingParty().flags, LINECALLPARTYID_BLOCKED);
    call->SetRedirectionID(nullptr, 0);
    EXPECT_EQ(call->GetRedirectionParty().flags, LINECALLPARTYID_UNKNOWN);
    // One event for each of the three setters, in call order. The extra parentheses keep the macro
    // from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(callInfoBits(), (std::vector<DWORD>{LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID,
                                                  LINECALLINFOSTATE_REDIRECTINGID, LINECALLINFOSTATE_REDIRECTIONID}));
    call->SetRedirectingID(u"4100", 0);
    EXPECT_EQ(call->GetRedirectingID(), u"4100");
    EXPECT_EQ(call->GetRedirectingName(), u"");
}

TEST_F(CallTest, DigitGathering)
{
    struct Case {
        const char* name;
        DWORD count;
        const char16_t* terminators;
        std::u16string digits;
        DWORD reason;
        std::u16string buffer;
    } const cases[] = {
        {"buffer full", 3, u"#", u"123", LINEGATHERTERM_BUFFERFULL, u"123"},
        {"terminator", 5, u"#", u"12#", LINEGATHERTERM_TERMDIGIT, u"12#"},
        {"terminator on a full buffer", 3, u"#", u"12#", LINEGATHERTERM_TERMDIGIT, u"12#"},
        {"no terminators", 2, nullptr, u"#1", LINEGATHERTERM_BUFFERFULL, u"#1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler shows which positions were written. The call stores digits straight into this
        // memory, so the buffer has to outlive the gathering.
        std::u16string buffer(8, u'x');
        tapi.clear();
        call->GatherDigitsInit(7, LINEDIGITMODE_DTMF, buffer.data(), c.count, c.terminators, 0, 0);
        EXPECT_TRUE(call->IsGathering());
        for (char16_t d : c.digits)
            call->OnDigit(d, LINEDIGITMODE_DTMF);
        const auto ends = tapi.events(LINE_GATHERDIGITS);
        ASSERT_EQ(ends.size(), 1u);
        // With count 3 and "12#" the third digit both fills the buffer and is a terminator; the
        // terminator wins and the reason is TERMDIGIT.
        EXPECT_EQ(ends[0].p1, c.reason);
        EXPECT_EQ(ends[0].p2, 7u);
        // A full buffer may hold no NUL, in which case c_str() runs on into the filler; substr
        // cuts the text back to the expected length.
        EXPECT_EQ(std::u16string(buffer.c_str()).substr(0, c.buffer.size()), c.buffer);
        // A terminator follows the digits when the buffer had room left.
        if (c.count > c.digits.size()) {
            // Reached by the "terminator" case alone: 5 places, 3 digits, so buffer[3] must be
            // NUL.
            EXPECT_EQ(buffer[c.digits.size()], u'\0');
        }
        EXPECT_FALSE(call->IsGathering());
    }

    // Digits of another mode do not count; a cancel ends with 0x10; monitoring posts each digit.
    std::u16string buffer(8, u'x');
    tapi.clear();
    // Monitoring listens for pulse while gathering waits for DTMF, so a single pulse digit shows
    // that the two filters are independent.
    call->SetMonitorDigitModes(LINEDIGITMODE_PULSE);
    call->GatherDigitsInit(8, LINEDIGITMODE_DTMF, buffer.data(), 4, u"", 0, 0);
    call->OnDigit(u'5', LINEDIGITMODE_PULSE);
    EXPECT_TRUE(call->IsGathering());
    ASSERT_EQ(tapi.events(LINE_MONITORDIGITS).size(), 1u);
    EXPECT_EQ(tapi.events(LINE_MONITORDIGITS)[0].p1, u'5');
    call->GatherDigitsCancel();
    ASSERT_EQ(tapi.events(LINE_GATHERDIGITS).size(), 1u);
    EXPECT_EQ(tapi.events(LINE_GATHERDIGITS)[0].p1, LINEGATHERTERM_CANCEL);
    EXPECT_EQ(tapi.events(LINE_GATHERDIGITS)[0].p2, 8u);
}

TEST_F(CallTest, GenerationIdsAndTheirEnd)
{
    LINEDEVCAPS& caps = line().GetDevCapsImage();
    caps.MinDialParams.dwDigitDuration = 50;
    caps.MaxDialParams.dwDigitDuration = 500;
    caps.DefaultDialParams.dwDigitDuration = 100;
    call->SetGenerateDigits(11, LINEDIGITMODE_DTMF, u"12", 40);
    // 40 is below the minimum of 50, so the default of 100 is used, not the nearest limit.
    EXPECT_EQ(call->GetGenerateDigitDuration(), 100u);
    call->SetGenerateDigits(12, LINEDIGITMODE_DTMF, u"34", 200);
    // A second request waits behind the running one: 11 stays current and 12 is next until 11 is
    // reported done.
    EXPECT_EQ(call->GetGenerateDigitsID(), 11u);
    EXPECT_EQ(call->GetGenerateDigitsNextID(), 12u);
    call->GenerateDigitsDone(true);
    EXPECT_EQ(call->GetGenerateDigitsID(), 12u);
    ASSERT_EQ(tapi.events(LINE_GENERATE).size(), 1u);
    EXPECT_EQ(tapi.events(LINE_GENERATE)[0].p1, LINEGENERATETERM_DONE);
    EXPECT_EQ(tapi.events(LINE_GENERATE)[0].p2, 11u);

    // Generation still running when the call goes ends cancelled.
    const LINEGENERATETONE tone{440, 100, 100, 0};
    call->SetGenerateTone(13, LINETONEMODE_CUSTOM, 500, 1, &tone);
    tapi.clear();
    // Digits 12 and tone 13 are both running here. Removing the call ends each with its own CANCEL
    // event, digits first.
    line().RemoveCall(call);
    std::vector<std::pair<DWORD_PTR, DWORD_PTR>> ends;
    for (const auto& e : tapi.events(LINE_GENERATE))
        ends.emplace_back(e.p1, e.p2);
    EXPECT_EQ(ends, (std::vector<std::pair<DWORD_PTR, DWORD_PTR>>{{LINEGENERATETERM_CANCEL, 12},
                                                                  {LINEGENERATETERM_CANCEL, 13}}));
}

TEST_F(CallTest, ValidPtrAnswersOnlyLiveUnmarkedCalls)
{
    EXPECT_EQ(CTSPCall::ValidPtr(call), call);
    EXPECT_EQ(CTSPCall::FromCallID(call->GetCallID()), call);
    EXPECT_NE(call->GetCallID(), 0u);
    CTSPCall* other = newCall();
    EXPECT_NE(other->GetCallID(), call->GetCallID());
    // A call marked for deletion still exists, as its ID can be read below, but lookups by pointer
    // and by ID no longer find it.
    other->ModifyFlags(CALLFLAG_DELETE, 1);
    EXPECT_EQ(CTSPCall::ValidPtr(other), nullptr);
    EXPECT_EQ(CTSPCall::FromCallID(other->GetCallID()), nullptr);
    // ID and address are saved before RemoveCall, since the object cannot be asked afterwards.
    const DWORD id = call->GetCallID();
    const void* gone = call;
    line().RemoveCall(call);
    EXPECT_EQ(CTSPCall::ValidPtr(gone), nullptr);
    EXPECT_EQ(CTSPCall::FromCallID(id), nullptr);
    EXPECT_EQ(CTSPCall::ValidPtr(&line()), nullptr);
}

TEST_F(CallTest, TonesAndMedia)
{
    LINEMONITORTONE tones[] = {{0xA1, 300, 0, 0, 0}, {0xA2, 300, 350, 440, 0}};
    EXPECT_EQ(line().TSP_lineMonitorTones(call, 5, tones, 2), 0);
    EXPECT_EQ(call->GetNumMonitorTones(), 2u);
    // The index counts from 0, so 1 is the second tone. Its first field, 0xA2, comes back in p1
    // and the list's ID, 5, in p2.
    call->OnToneDetected(1, false);
    call->OnToneDetected(2, false); // past the list: nothing
    ASSERT_EQ(tapi.events(LINE_MONITORTONE).size(), 1u);
    EXPECT_EQ(tapi.events(LINE_MONITORTONE)[0].p1, 0xA2u);
    EXPECT_EQ(tapi.events(LINE_MONITORTONE)[0].p2, 5u);
    // A new list while one is kept drops both.
    EXPECT_EQ(line().TSP_lineMonitorTones(call, 6, tones, 1), 0);
    // The request returned 0 even though neither list is kept, so success does not mean that tones
    // are being monitored.
    EXPECT_EQ(call->GetNumMonitorTones(), 0u);

    call->OnMediaDetected(LINEMEDIAMODE_G3FAX);
    EXPECT_TRUE(tapi.events(LINE_MONITORMEDIA).empty());
    call->OnMediaDetected(LINEMEDIAMODE_INTERACTIVEVOICE);
    EXPECT_EQ(tapi.events(LINE_MONITORMEDIA).size(), 1u);
}

} // namespace
} // namespace tsp::provider::testing
