// The ROLM line's feature workers run through the line's request pump on the test clock: the
// keys they press, the lamps they wait for, the hook flash, and the call-waiting wink a blind
// transfer makes for itself.

#include "RolmFixture.h"

namespace rolmtest {
namespace {

constexpr uint32_t kKeyTransfer = 0xEB;
constexpr uint32_t kKeyConnect = 0xF7;
constexpr uint32_t kDial = 0xD1A1;  // stands for a dial in the key list

class RolmWorkersTest : public RolmTest {
protected:
    void startTalking()
    {
        start();
        first = addCall(kLF9, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, u"3201");
        line().SetSelectedCall(first);
        phone().SetLampMode(kLF9, PHONELAMPMODE_STEADY, 0);
        fake().clearCalls();
    }
    std::vector<uint32_t> keys() const
    {
        std::vector<uint32_t> out;
        for (const auto& c : fake().calls()) {
            if (c.name == "TSDI_PressButton")
                out.push_back(c.args.at(0));
            else if (c.name == "TSDI_Dial" || c.name == "TSDI_DialString")
                out.push_back(kDial);
            else if (c.name == "TSDI_SetHookState")
                out.push_back(c.args.at(0) == TSDI_OFFHOOK ? 0xF0F : 0x0F0);
        }
        return out;
    }
    DRV_REQUESTID queue(DWORD type, CTSPCall* call, std::unique_ptr<CRequestParams> params)
    {
        auto request = std::make_unique<CAsyncRequest>(type, ++m_id, true);
        request->SetCall(call);
        request->SetParams(std::move(params));
        EXPECT_TRUE(line().QueueRequest(request));
        return m_id;
    }
    void pass(int64_t ms = 0)
    {
        if (ms)
            clock->advanceMs(ms);
        line().RunAsyncRequests();
    }
    std::vector<LONG> completions() const
    {
        std::vector<LONG> out;
        for (const auto& c : tapi.completions())
            if (c.id == m_id)
                out.push_back(c.result);
        return out;
    }
    std::unique_ptr<CTransferParams> transfer(const char16_t* digits)
    {
        auto p = std::make_unique<CTransferParams>();
        p->transferButton = kTransferKey;
        p->digits = digits;
        return p;
    }

    CCall* first = nullptr;
    DRV_REQUESTID m_id = 0;
};

// F1: the Transfer key's consultation hold winks the call-waiting lamp; the worker marks that
// wink as its own, so no call is made on the Connect key for it.
TEST_F(RolmWorkersTest, BlindTransferIgnoresItsOwnWinkAndFlashesTheHook)
{
    startTalking();
    queue(REQUEST_BLINDTRANSFER, first, transfer(u"4567"));
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer}));
    EXPECT_TRUE(line().IsCallWaitingWinkMarked());
    lamp(kCallWaiting, PHONELAMPMODE_WINK);
    EXPECT_TRUE(logged("EventLampStatus: Ignoring Call waiting wink event"));
    EXPECT_TRUE(liveCallsOn(kConnectKey).empty());
    pass();
    EXPECT_EQ(line().GetSelectedCall(), nullptr);
    line().SetLastDspEvent(line::kDspEventDialTone);
    pass();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial}));
    line().OnDialComplete(true);
    pass();
    EXPECT_EQ(line().GetSelectedCall(), first);
    pass();
    pass(999);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial, 0xF0F}));
    pass(1);
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kDial, 0xF0F, 0x0F0}));
    phone().SetLampMode(kLF9, PHONELAMPMODE_OFF, 0);
    pass();
    pass();
    EXPECT_EQ(completions(), (std::vector<LONG>{0}));
    EXPECT_EQ(first->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    EXPECT_TRUE(liveCallsOn(kConnectKey).empty());
}

TEST_F(RolmWorkersTest, BlindTransferWithoutTheConsultationHoldTakesTheCallBack)
{
    startTalking();
    queue(REQUEST_BLINDTRANSFER, first, transfer(u"4567"));
    pass();
    pass(4000);
    EXPECT_TRUE(logged("CRLM8000::processBlindTransfer - Failed"));
    EXPECT_EQ(completions(), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyTransfer, kKeyConnect}));
    EXPECT_EQ(line().GetSelectedCall(), first);
    EXPECT_FALSE(line().IsCallWaitingWinkMarked());
}

} // namespace
} // namespace rolmtest
