// The RolmPhone 400's call-waiting lamp and Connect key: a waiting call offered on the Connect
// key, the consultation hold taken back or its held party gone, the wink a worker asked to be
// ignored; and the moves of calls between keys the workers make.

#include "RolmFixture.h"
#include "tsp/provider/pbx/frame/CallMoves.h"

namespace rolmtest {
namespace {

class RolmLampTest : public RolmTest {};

TEST_F(RolmLampTest, TheCallWaitingLampAndTheConnectKey)
{
    enum Selected { kNone, kAppearanceCall, kConnectCall };
    struct Case {
        const char* what;
        DWORD mode;
        bool callOnConnect;     // a held call (C1) waits on the Connect key
        bool callOnLF9;         // a connected call (C2) on LF9, the consultation button
        Selected selected;
        bool winkMark;
        // Expected:
        bool newOnConnect;      // a new OFFERING call on the Connect key
        bool newSelected;
        bool connectCallIdle;   // C1 idled
        bool lf9CallIdle;       // C2 idled
        bool swapped;           // C1 now on LF9
        Selected selectedAfter;
    };
    const Case cases[] = {
        {"wink, nothing on Connect, nothing selected", PHONELAMPMODE_WINK, false, false, kNone, false,
         true, true, false, false, false, kNone},
        // F2: a waiting call leaves the connected call selected.
        {"wink while a call is selected", PHONELAMPMODE_WINK, false, true, kAppearanceCall, false,
         true, false, false, false, false, kAppearanceCall},
        {"flash while a call is selected", PHONELAMPMODE_FLASH, false, true, kAppearanceCall, false,
         true, false, false, false, false, kAppearanceCall},
        // F1: the wink a worker marked is not a waiting call.
        {"marked wink", PHONELAMPMODE_WINK, false, true, kAppearanceCall, true,
         false, false, false, false, false, kAppearanceCall},
        {"wink with a call on Connect", PHONELAMPMODE_WINK, true, true, kAppearanceCall, false,
         false, false, false, false, false, kAppearanceCall},
        {"off: the held party went on hook", PHONELAMPMODE_OFF, true, true, kAppearanceCall, false,
         false, false, true, false, false, kAppearanceCall},
        {"off: the held call taken back", PHONELAMPMODE_OFF, true, true, kConnectCall, false,
         false, false, false, true, true, kConnectCall},
        {"off: nothing held", PHONELAMPMODE_OFF, false, true, kAppearanceCall, false,
         false, false, false, false, false, kAppearanceCall},
        {"steady", PHONELAMPMODE_STEADY, false, true, kAppearanceCall, false,
         false, false, false, false, false, kAppearanceCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        CCall* held = c.callOnConnect ? addCall(kConnectKey, LINECALLSTATE_ONHOLDPENDTRANSFER) : nullptr;
        CCall* consult = c.callOnLF9 ? addCall(kLF9, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE) : nullptr;
        line().SetConsultationButton(c.callOnConnect ? kLF9 : -1);
        line().SetSelectedCall(c.selected == kAppearanceCall ? consult : c.selected == kConnectCall ? held : nullptr);
        line().SetCallWaitingWinkMark(c.winkMark);
        lamp(kCallWaiting, c.mode);

        std::vector<CTSPCall*> made;
        for (CTSPCall* call : liveCallsOn(kConnectKey))
            if (call != held)
                made.push_back(call);
        ASSERT_EQ(made.size(), c.newOnConnect ? 1u : 0u);
        if (c.newOnConnect) {
            EXPECT_EQ(made[0]->GetCallState(), static_cast<DWORD>(LINECALLSTATE_OFFERING));
            EXPECT_EQ(made[0]->GetCallStateMode(), static_cast<DWORD>(LINEOFFERINGMODE_ACTIVE));
            EXPECT_TRUE(made[0]->GetFlags() & line::kCallFlagMarked);
            EXPECT_EQ(line().GetSelectedCall() == made[0], c.newSelected);
        }
        if (held) {
            EXPECT_EQ(held->GetCallState() == LINECALLSTATE_IDLE, c.connectCallIdle);
            EXPECT_EQ(held->GetButtonID() == kLF9, c.swapped);
        }
        if (consult) {
            EXPECT_EQ(consult->GetCallState() == LINECALLSTATE_IDLE, c.lf9CallIdle);
        }
        if (!c.newOnConnect || !c.newSelected) {
            CTSPCall* expected = c.selectedAfter == kAppearanceCall ? consult : c.selectedAfter == kConnectCall ? held : nullptr;
            EXPECT_EQ(line().GetSelectedCall(), expected);
        }
        EXPECT_FALSE(line().IsCallWaitingWinkMarked());
        provider.reset();
    }
}

TEST_F(RolmLampTest, SwapCallsAndPutCallsOnButtonMoveTheLiveCalls)
{
    start();
    CCall* a1 = addCall(kLF8, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    CCall* a2 = addCall(kLF8, LINECALLSTATE_CONFERENCED);
    CCall* aIdle = addCall(kLF8, LINECALLSTATE_IDLE);
    CCall* b1 = addCall(kConnectKey, LINECALLSTATE_ONHOLDPENDTRANSFER);
    {
        std::lock_guard lock(line().Mutex());
        SwapCalls(line(), kLF8, kConnectKey);
    }
    EXPECT_EQ(a1->GetButtonID(), kConnectKey);
    EXPECT_EQ(a2->GetButtonID(), kConnectKey);
    EXPECT_EQ(aIdle->GetButtonID(), kLF8);
    EXPECT_EQ(b1->GetButtonID(), kLF8);
    EXPECT_TRUE(logged("SwapCalls: swapping calls on button 19 with call on button 48"));
    EXPECT_TRUE(logged("SwapCalls: finished"));
    {
        std::lock_guard lock(line().Mutex());
        // A key without calls gives nothing to the other.
        SwapCalls(line(), kTransferKey, kLF8);
        PutCallsOnButton(line(), kConnectKey, kLF9);
        PutCallsOnButton(line(), kHoldKey, kLF9);
    }
    EXPECT_EQ(b1->GetButtonID(), kTransferKey);
    EXPECT_EQ(a1->GetButtonID(), kLF9);
    EXPECT_EQ(a2->GetButtonID(), kLF9);
    EXPECT_EQ(aIdle->GetButtonID(), kLF8);
    EXPECT_TRUE(logged("PutCallsOnButton: src = 48, dest = 20"));
    EXPECT_TRUE(logged("PutCallsOnButton: finished"));
}

} // namespace
} // namespace rolmtest
