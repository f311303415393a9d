#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "tsp/provider/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

using tests::support::FrameworkLine;

std::vector<uint8_t> record(DWORD total)
{
    std::vector<uint8_t> buffer(std::max<size_t>(total, 4) + 16, 0xAA);
    std::memcpy(buffer.data(), &total, 4);
    return buffer;
}

template<typename T>
T fixedOf(const std::vector<uint8_t>& buffer)
{
    T t{};
    std::memcpy(&t, buffer.data(), sizeof t);
    return t;
}

std::u16string textAt(const std::vector<uint8_t>& buffer, DWORD offset)
{
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + offset));
}

class LineDeviceTest : public ProviderTest {};

// Each builder with the fixed part only, with room for its first item, and with room for all:
// the sizes it reports, and that nothing is written past dwTotalSize.
TEST_F(LineDeviceTest, BuildersFollowTheVariablePartRule)
{
    FrameworkLine& l = line();
    l.SetSwitchInfo(u"Lucent");
    l.addAddress(u"4001");
    l.DeviceClasses().AddDword(u"tapi/line", 0);
    const uint8_t block[] = {1, 2, 3, 4, 5, 6};
    l.SetDevStatusBlock(block, sizeof block);
    CTSPCall* call = newCall();
    call->SetDevSpecific(block, 2);
    call->SetDisplay(u"CALL 4002");

    struct Builder {
        const char* name;
        DWORD fixed;
        DWORD firstItem;
        size_t firstSizeField; // the Size word of the first item; its Offset word follows it
        std::function<LONG(void*)> build;
    } const builders[] = {
        {"LINEDEVCAPS", sizeof(LINEDEVCAPS), 34, offsetof(LINEDEVCAPS, dwProviderInfoSize),
         [&](void* b) { return l.TSP_lineGetDevCaps(TSPI_VERSION, 0, static_cast<LPLINEDEVCAPS>(b)); }},
        {"LINEDEVSTATUS", sizeof(LINEDEVSTATUS), 6, offsetof(LINEDEVSTATUS, dwDevSpecificSize),
         [&](void* b) { return l.TSP_lineGetLineDevStatus(static_cast<LPLINEDEVSTATUS>(b)); }},
        {"LINECALLSTATUS", sizeof(LINECALLSTATUS), 2, offsetof(LINECALLSTATUS, dwDevSpecificSize),
         [&](void* b) { return l.TSP_lineGetCallStatus(call, static_cast<LPLINECALLSTATUS>(b)); }},
        {"LINECALLINFO", sizeof(LINECALLINFO), 10, offsetof(LINECALLINFO, dwCalledIDSize),
         [&](void* b) { return l.TSP_lineGetCallInfo(call, static_cast<LPLINECALLINFO>(b)); }},
        {"LINEADDRESSCAPS", sizeof(LINEADDRESSCAPS), 10, offsetof(LINEADDRESSCAPS, dwAddressSize),
         [&](void* b) { return l.TSP_lineGetAddressCaps(0, TSPI_VERSION, 0, static_cast<LPLINEADDRESSCAPS>(b)); }},
    };
    for (const Builder& b : builders) {
        SCOPED_TRACE(b.name);
        auto tooSmall = record(b.fixed - 1);
        EXPECT_EQ(b.build(tooSmall.data()), LINEERR_STRUCTURETOOSMALL);
        EXPECT_EQ(fixedOf<uint32_t>(std::vector<uint8_t>(tooSmall.begin() + 4, tooSmall.end())), 0xAAAAAAAAu);

        auto fixedOnly = record(b.fixed);
        ASSERT_EQ(b.build(fixedOnly.data()), 0);
        const DWORD needed = fixedOf<uint32_t>(std::vector<uint8_t>(fixedOnly.begin() + 4, fixedOnly.end()));
        const DWORD used = fixedOf<uint32_t>(std::vector<uint8_t>(fixedOnly.begin() + 8, fixedOnly.end()));
        EXPECT_EQ(used, b.fixed);
        EXPECT_GT(needed, b.fixed);
        for (size_t i = b.fixed; i < fixedOnly.size(); ++i)
            ASSERT_EQ(fixedOnly[i], 0xAA) << i;
        auto word = [](const std::vector<uint8_t>& buffer, size_t offset) {
            return fixedOf<uint32_t>(std::vector<uint8_t>(buffer.begin() + offset, buffer.end()));
        };
        EXPECT_EQ(word(fixedOnly, b.firstSizeField), 0u);
        EXPECT_EQ(word(fixedOnly, b.firstSizeField + 4), 0u);

        auto first = record(b.fixed + b.firstItem);
        ASSERT_EQ(b.build(first.data()), 0);
        EXPECT_EQ(fixedOf<uint32_t>(std::vector<uint8_t>(first.begin() + 8, first.end())), b.fixed + b.firstItem);
        EXPECT_EQ(fixedOf<uint32_t>(std::vector<uint8_t>(first.begin() + 4, first.end())), needed);
        for (size_t i = b.fixed + b.firstItem; i < first.size(); ++i)
            ASSERT_EQ(first[i], 0xAA) << i;
        EXPECT_EQ(word(first, b.firstSizeField), b.firstItem);
        EXPECT_EQ(word(first, b.firstSizeField + 4), b.fixed);

        auto all = record(needed);
        ASSERT_EQ(b.build(all.data()), 0);
        EXPECT_EQ(fixedOf<uint32_t>(std::vector<uint8_t>(all.begin() + 8, all.end())), needed);
        for (size_t i = needed; i < all.size(); ++i)
            ASSERT_EQ(all[i], 0xAA) << i;
    }
}

TEST_F(LineDeviceTest, DevCapsCarryTheTextsAndTheAddressCount)
{
    line().SetSwitchInfo(u"Lucent");
    line().addAddress(u"4001");
    line().addAddress(u"4002");
    line().GetDevCapsImage().dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
    auto buffer = record(1024);
    ASSERT_EQ(line().TSP_lineGetDevCaps(TSPI_VERSION, 0, reinterpret_cast<LPLINEDEVCAPS>(buffer.data())), 0);
    const auto caps = fixedOf<LINEDEVCAPS>(buffer);
    EXPECT_EQ(caps.dwNumAddresses, 2u);
    EXPECT_EQ(caps.dwPermanentLineID, 0x1A84Eu);
    EXPECT_EQ(caps.dwStringFormat, STRINGFORMAT_UNICODE);
    EXPECT_EQ(caps.dwMediaModes, LINEMEDIAMODE_INTERACTIVEVOICE);
    EXPECT_EQ(textAt(buffer, caps.dwProviderInfoOffset), u"Quillan 2000 TSP");
    EXPECT_EQ(textAt(buffer, caps.dwSwitchInfoOffset), u"Lucent");
    EXPECT_EQ(textAt(buffer, caps.dwLineNameOffset), u"Quillan 2000 (0)");
    EXPECT_EQ(caps.dwUsedSize, caps.dwNeededSize);
}

TEST_F(LineDeviceTest, TerminalTextEntriesAreAsLongAsTheLongestName)
{
    line().setTerminals({{1, 3, 1}, {2, 3, 1}}, {u"Handset", u"Spk"});
    auto buffer = record(1024);
    ASSERT_EQ(line().TSP_lineGetDevCaps(TSPI_VERSION, 0, reinterpret_cast<LPLINEDEVCAPS>(buffer.data())), 0);
    const auto caps = fixedOf<LINEDEVCAPS>(buffer);
    EXPECT_EQ(caps.dwNumTerminals, 2u);
    EXPECT_EQ(caps.dwTerminalCapsSize, 24u);
    EXPECT_EQ(caps.dwTerminalTextEntrySize, 16u);
    EXPECT_EQ(caps.dwTerminalTextSize, 32u);
    EXPECT_EQ(textAt(buffer, caps.dwTerminalTextOffset + 16), u"Spk");
}

TEST_F(LineDeviceTest, CallInfoPartiesByDirectionAndConnection)
{
    line().addAddress(u"4001");
    CTSPCall* call = newCall();
    call->SetCallerID(u"5551234", 0);
    call->SetCallerID(u"Ann", 0);

    auto info = [&] {
        auto buffer = record(1024);
        EXPECT_EQ(line().TSP_lineGetCallInfo(call, reinterpret_cast<LPLINECALLINFO>(buffer.data())), 0);
        return std::make_pair(fixedOf<LINECALLINFO>(buffer), buffer);
    };

    // Inbound (origin unknown): the remote party is the caller, the own address the called.
    auto [in, inBuf] = info();
    EXPECT_EQ(in.dwCallerIDFlags, LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME);
    EXPECT_EQ(textAt(inBuf, in.dwCallerIDOffset), u"5551234");
    EXPECT_EQ(textAt(inBuf, in.dwCallerIDNameOffset), u"Ann");
    EXPECT_EQ(in.dwCalledIDFlags, LINECALLPARTYID_ADDRESS);
    EXPECT_EQ(textAt(inBuf, in.dwCalledIDOffset), u"4001");
    EXPECT_EQ(in.dwConnectedIDFlags, LINECALLPARTYID_UNKNOWN);
    EXPECT_EQ(in.dwConnectedIDSize, 0u);
    EXPECT_EQ(in.dwCallID, call->GetCallID());

    // Outbound and connected: the reverse, and the connected party is the remote one.
    call->SetOrigin(LINECALLORIGIN_OUTBOUND);
    call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    auto [out, outBuf] = info();
    EXPECT_EQ(out.dwCallerIDFlags, LINECALLPARTYID_ADDRESS);
    EXPECT_EQ(textAt(outBuf, out.dwCallerIDOffset), u"4001");
    EXPECT_EQ(textAt(outBuf, out.dwCalledIDOffset), u"5551234");
    EXPECT_EQ(textAt(outBuf, out.dwCalledIDNameOffset), u"Ann");
    EXPECT_EQ(out.dwConnectedIDFlags, LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME);
    EXPECT_EQ(textAt(outBuf, out.dwConnectedIDOffset), u"5551234");

    // Without an address and station text the own party is unknown.
    CTSPCall* bare = newCall(7);
    auto buffer = record(1024);
    ASSERT_EQ(line().TSP_lineGetCallInfo(bare, reinterpret_cast<LPLINECALLINFO>(buffer.data())), 0);
    EXPECT_EQ(fixedOf<LINECALLINFO>(buffer).dwCalledIDFlags, LINECALLPARTYID_UNKNOWN);
}

TEST_F(LineDeviceTest, HandlesInTraceLinesArePrintedWhole)
{
    DebugChannels().ModifyTSPOutput(1);
    DebugChannels().ModifyChannelOutput(kNoChannel, kTraceGeneral);
    capture.clear();
    CTSPCall* call = newCall();
    const std::string expected = platform::base::formatText("AddCall(%llx)", reinterpret_cast<uint64_t>(call));
    ASSERT_GT(expected.size(), std::string("AddCall(ffffffff)").size()); // an address above 4 GiB
    EXPECT_NE(capture.joined().find("V *T * Quillan 2000 TSP: ENG " + expected + "\n"), std::string::npos);
    call->SetState(LINECALLSTATE_OFFERING, 0);
    EXPECT_NE(capture.joined().find(platform::base::formatText("LINE_CALLSTATE      %llX 2 0 ",
                                                               uint64_t{0x4400})),
              std::string::npos);
}

TEST_F(LineDeviceTest, SetDevStatusPostsTheLineStates)
{
    const struct {
        DWORD bits;
        bool on;
        std::vector<DWORD> posted;
        DWORD flags;
    } steps[] = {
        {1, true, {LINEDEVSTATE_CONNECTED}, 1},
        {2, true, {LINEDEVSTATE_MSGWAITON}, 3},
        {4, true, {LINEDEVSTATE_INSERVICE}, 7},
        {8, true, {LINEDEVSTATE_LOCK}, 15},
        {8, false, {}, 7},
        {1 | 4, false, {LINEDEVSTATE_DISCONNECTED, LINEDEVSTATE_OUTOFSERVICE}, 2},
        {2, false, {LINEDEVSTATE_MSGWAITOFF}, 0},
    };
    for (const auto& step : steps) {
        tapi.clear();
        line().SetDevStatus(step.bits, step.on);
        std::vector<DWORD> posted;
        for (const auto& e : tapi.events(LINE_LINEDEVSTATE))
            posted.push_back(static_cast<DWORD>(e.p1));
        EXPECT_EQ(posted, step.posted) << step.bits << " " << step.on;
        EXPECT_EQ(line().GetDevStatusFlags(), step.flags);
    }
}

TEST_F(LineDeviceTest, DefaultMediaDetectionResendsOnlyNewlyMonitoredCalls)
{
    line().GetDevCapsImage().dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM;
    ASSERT_EQ(line().TSP_lineSetDefaultMediaDetection(LINEMEDIAMODE_DATAMODEM), 0);
    CTSPCall* voice = newCall(0, reinterpret_cast<HTAPICALL>(uintptr_t{0x100}));
    CTSPCall* data = newCall(0, reinterpret_cast<HTAPICALL>(uintptr_t{0x200}));
    voice->SetMediaMode(LINEMEDIAMODE_INTERACTIVEVOICE);
    data->SetMediaMode(LINEMEDIAMODE_DATAMODEM);
    voice->SetState(LINECALLSTATE_OFFERING, 0);
    data->SetState(LINECALLSTATE_OFFERING, 0);
    tapi.clear();

    EXPECT_EQ(line().TSP_lineSetDefaultMediaDetection(LINEMEDIAMODE_G3FAX), LINEERR_INVALMEDIAMODE);
    EXPECT_EQ(line().GetDefaultMediaDetection(), LINEMEDIAMODE_DATAMODEM);
    EXPECT_TRUE(tapi.events().empty());

    ASSERT_EQ(line().TSP_lineSetDefaultMediaDetection(LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM), 0);
    const auto states = tapi.events(LINE_CALLSTATE);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].htCall, reinterpret_cast<HTAPICALL>(uintptr_t{0x100}));
    EXPECT_EQ(states[0].p1, LINECALLSTATE_OFFERING);
}

TEST_F(LineDeviceTest, DefaultsOfTheLineFunctions)
{
    line().addAddress(u"4001");
    DWORD id = 9;
    const std::u16string known = u"4001";
    EXPECT_EQ(line().TSP_lineGetAddressID(&id, LINEADDRESSMODE_DIALABLEADDR, known.c_str(), 10), 0);
    EXPECT_EQ(id, 0u);
    const std::u16string unknown = u"4999";
    EXPECT_EQ(line().TSP_lineGetAddressID(&id, LINEADDRESSMODE_DIALABLEADDR, unknown.c_str(), 10),
              LINEERR_INVALADDRESS);
    EXPECT_EQ(line().TSP_lineSetTerminal(5, 0, nullptr, LINECALLSELECT_LINE, 1, 0, 1), LINEERR_INVALTERMINALID);
    EXPECT_EQ(line().TSP_lineAnswer(1, nullptr, nullptr, 0), LINEERR_OPERATIONUNAVAIL);
    DWORD version = 0;
    EXPECT_EQ(line().TSP_lineNegotiateTSPIVersion(0x10003, 0x10004, &version), LINEERR_INCOMPATIBLEAPIVERSION);
    EXPECT_EQ(line().TSP_lineNegotiateTSPIVersion(0x10003, 0x30000, &version), 0);
    EXPECT_EQ(version, 0x00020000u);
    EXPECT_EQ(line().TSP_lineNegotiateExtVersion(TSPI_VERSION, 2, 3, &version), LINEERR_INCOMPATIBLEEXTVERSION);
    EXPECT_EQ(line().TSP_lineGetID(0, nullptr, LINECALLSELECT_LINE, nullptr, u"wave/in", nullptr),
              LINEERR_INVALDEVICECLASS);
    DWORD count = 0;
    EXPECT_EQ(line().TSP_lineGetNumAddressIDs(&count), 0);
    EXPECT_EQ(count, 1u);
}

TEST_F(LineDeviceTest, SetCallParamsQueuesAndTakesTheValues)
{
    CTSPCall* call = newCall();
    LINEDIALPARAMS params{100, 200, 300, 400};
    EXPECT_EQ(line().TSP_lineSetCallParams(61, call, LINEBEARERMODE_DATA, 0, 0, &params), 61);
    EXPECT_EQ(call->GetCallInfo().dwBearerMode, LINEBEARERMODE_DATA);
    EXPECT_EQ(call->GetCallInfo().DialParams.dwDigitDuration, 300u);
    line().RunAsyncRequests();
    ASSERT_EQ(tapi.completions().size(), 1u);
    EXPECT_EQ(tapi.completions()[0].result, 0);
    EXPECT_EQ(call->GetRequest(), nullptr);
}

TEST_F(LineDeviceTest, DialParamsOutsideTheCapsTakeTheDefaults)
{
    LINEDEVCAPS& caps = line().GetDevCapsImage();
    caps.MinDialParams = {0, 50, 50, 0};
    caps.MaxDialParams = {2000, 150, 150, 5000};
    caps.DefaultDialParams = {1000, 100, 100, 3000};
    LINEDIALPARAMS p{2001, 50, 151, 5000};
    line().ClampDialParams(p);
    EXPECT_EQ(p.dwDialPause, 1000u);
    EXPECT_EQ(p.dwDialSpeed, 50u);
    EXPECT_EQ(p.dwDigitDuration, 100u);
    EXPECT_EQ(p.dwWaitForDialtone, 5000u);
}

TEST_F(LineDeviceTest, ClosingTheLineDeletesQueuedRequestsWithoutCompletion)
{
    line().queue(REQUEST_DIAL, 71);
    line().queue(REQUEST_HOLD, 72);
    EXPECT_EQ(line().TSP_lineClose(), 0);
    EXPECT_EQ(line().GetRequestCount(), 0u);
    EXPECT_TRUE(tapi.completions().empty());
    EXPECT_EQ(line().PostLineEvent(nullptr, LINE_LINEDEVSTATE, 0, 0, 0), 0);
}

TEST_F(LineDeviceTest, ClosingACallFailsItsPendingRequestAndTheCollectionDeletesIt)
{
    CTSPCall* call = newCall();
    line().setScript(REQUEST_DROP, [](FrameworkLine& l, CAsyncRequest* r) {
        if (r->GetState() == STEP_START) {
            r->SetStateTimeout(STEP_WORKING, 0);
            return;
        }
        l.CompleteRequestWithResult();
    });
    ASSERT_EQ(line().queue(REQUEST_DROP, 81, call, true), 81);
    EXPECT_EQ(call->GetRequest(), line().GetRequestAt(0));
    line().RunAsyncRequests();

    EXPECT_EQ(line().TSP_lineCloseCall(call), 0);
    EXPECT_EQ(call->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(CTSPCall::ValidPtr(call), nullptr);
    // The drop is exclusive and unfinished: the collection keeps the call for now.
    line().RunAsyncRequests();
    ASSERT_EQ(tapi.completions().size(), 1u);
    EXPECT_EQ(tapi.completions()[0].result, LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(line().GetRequestCount(), 0u);
    EXPECT_TRUE(line().HasCall(call));
    line().PumpAndCollect();
    EXPECT_FALSE(line().HasCall(call));
}

TEST_F(LineDeviceTest, TheCollectionWaitsForAnUnfinishedExclusiveRequest)
{
    CTSPCall* call = newCall();
    line().queue(REQUEST_ANSWER, 91, nullptr, true);
    line().TSP_lineCloseCall(call);
    line().PumpAndCollect();
    EXPECT_TRUE(line().HasCall(call));
    line().TSP_lineClose();
    line().PumpAndCollect();
    EXPECT_FALSE(line().HasCall(call));
}

TEST_F(LineDeviceTest, RegistryHelpersAndTheirDefaults)
{
    FrameworkLine& l = line(1);
    EXPECT_EQ(l.GetSubKeyName(), "LineDevice1");
    EXPECT_EQ(l.ReadRegistryDword("Missing", 77), 77u);
    EXPECT_EQ(l.ReadRegistryString("Missing", u"dflt"), u"dflt");
    std::vector<uint8_t> bytes{1};
    EXPECT_EQ(l.ReadRegistryBinary("Missing", bytes), 0);
    EXPECT_EQ(bytes, std::vector<uint8_t>{1});

    EXPECT_TRUE(l.WriteRegistryDword("Dword", 5));
    EXPECT_TRUE(l.WriteRegistryString("Text", u"Quillan"));
    const uint8_t blob[] = {9, 8, 7};
    EXPECT_TRUE(l.WriteRegistryBinary("Blob", blob, sizeof blob));
    EXPECT_EQ(l.ReadRegistryDword("Dword", 0), 5u);
    EXPECT_EQ(l.ReadRegistryString("Text"), u"Quillan");
    EXPECT_EQ(l.ReadRegistryBinary("Blob", bytes), 1);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 8, 7}));
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine,
                                             "Software\\Tessaro Labs, Inc.\\Telephony\\Provider3\\LineDevice1");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->readDword("Dword").valueOr(0), 5u);

    // With the provider key closed nothing is read or written.
    provider->TSP_providerShutdown(TSPI_VERSION, 3);
    tests::support::FrameworkLine orphan(u"orphan");
    orphan.SetSubKeyName("LineDevice", true);
    EXPECT_FALSE(orphan.WriteRegistryDword("Dword", 6));
    EXPECT_EQ(orphan.ReadRegistryDword("Dword", 1), 1u);
}

} // namespace
} // namespace tsp::provider::testing
