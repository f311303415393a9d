// The provider's entry points as tapisrv calls them, over hsk's fake: device IDs against the
// provider's bases, the line-class table, the provider's initialisation count, the select and
// call-handle checks, and the entry points that answer themselves.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Format.h"
#include "platform/debugout/CapturedOutput.h"
#include "platform/registry/Key.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/ProviderHarness.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/TSP.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/TSPLineDevice.h"
#include "tsp/provider/framework/TSPPhoneDevice.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/vorka/Vorka.h"

namespace tsp::provider::testing {
namespace {

using tests::support::FakeTsdi;
using tests::support::ProviderHarness;

// Turns every trace channel and the TSP output on or off together and forgets the first line ID.
// Many tests look for text in the captured trace, so the switches must be on while they run.
// Clearing the ID lets a test see that the start sets it.
void traceSwitches(uint32_t value)
{
    DebugChannels().ModifyOutput(std::vector<uint32_t>(96, value), value);
    DebugChannels().ModifyTSPOutput(value ? 1 : 0);
    SetTraceFirstLineID(0);
}

// Gives each test a fake device interface with four channels, a fresh provider and a harness that
// calls the entry points. The provider is reached through TheProvider(), not owned here, so it has
// to be reset both before and after a test or its lines and its count would leak into the next
// one.
class EntryPointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: tracing is on before anything can log, and the fake has its channels
        // before a provider can read them. The harness comes last, once the old provider is gone.
        traceSwitches(0xFFFFFFFF);
        resetFake(4);
        ResetProviderForTests();
        harness = std::make_unique<ProviderHarness>(tests::support::linkedTspi(), tapi);
    }
    void TearDown() override
    {
        // The harness goes before the provider it works on is reset.
        harness.reset();
        ResetProviderForTests();
        traceSwitches(0);
    }

    static FakeTsdi& fake() { return FakeTsdi::instance(); }
    // Channels as the simulated Lucent stations report them (channel ID 0x100 + index).
    static void resetFake(uint16_t channels)
    {
        fake().reset(channels, TSDI_DSP_CORVANE);
        for (uint32_t i = 0; i < channels; ++i)
            setRecord(i, u"Lucen74");
    }
    // Describes one channel. The record starts zeroed, so the copied texts, which bring no
    // terminator of their own, still end in NUL. The integration name decides which line class the
    // channel gets, and the channel ID, 0x100 plus the index, shows up in line names and permanent
    // IDs.
    static void setRecord(uint32_t channel, std::u16string_view integration)
    {
        tsdi_channel_info_tag record{};
        record.dwChannelIndex = channel;
        record.dwChannelID = 0x100 + channel;
        const std::u16string_view sw = u"Lucent Definity G3 Series", phone = u"7434D";
        std::copy(sw.begin(), sw.end(), record.szSwitchName);
        std::copy(phone.begin(), phone.end(), record.szPhoneName);
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        fake().setChannelRecord(channel, record);
    }
    const tests::support::TspiFunctions& fn() const { return harness->fn(); }
    // Searches all the trace captured since the last clear, so a match says that the text was
    // logged but not when.
    bool logged(const std::string& text) const { return capture.joined().find(text) != std::string::npos; }
    // Counts matches by searching again from one character past the last hit.
    size_t timesLogged(const std::string& text) const
    {
        const std::string all = capture.joined();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
    // The handle lineOpen gives for line `index` (the line object's address), without opening it.
    HDRVLINE lineHandle(size_t index) const
    {
        // The static_cast comes first because it can adjust the address to that of the
        // CTSPLineDevice; the handle must be exactly that object's address.
        return reinterpret_cast<HDRVLINE>(static_cast<CTSPLineDevice*>(TheProvider().GetLineDevice(index)));
    }
    CTSPLineDevice& line(size_t index) const
    {
        return *static_cast<CTSPLineDevice*>(TheProvider().GetLineDevice(index));
    }
    // A call's handle after the call is gone.
    HDRVCALL deletedCall(size_t index = 0)
    {
        auto* call = new CTSPCall(&line(index), reinterpret_cast<HTAPICALL>(uintptr_t{0x4400}), 0, -1);
        line(index).AddCall(call);
        const HDRVCALL handle = reinterpret_cast<HDRVCALL>(call);
        line(index).RemoveCall(call); // deletes it
        return handle;
    }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    tests::support::TapiRecorder tapi;
    // Declared after the recorder it is given, so it would also be destroyed first if TearDown had
    // not released it.
    std::unique_ptr<ProviderHarness> harness;
};

// Reads a text out of a TAPI record, where offset and size are both in bytes; size / 2 gives the
// UTF-16 characters. Copying avoids any demand on alignment, and trailing NULs are dropped so the
// result compares with plain literals.
std::u16string textAt(const void* record, DWORD offset, DWORD size)
{
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), static_cast<const uint8_t*>(record) + offset, text.size() * 2);
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

TEST_F(EntryPointTest, StartBuildsOneLineOfEachChannelOnTheGivenBases)
{
    ASSERT_EQ(harness->start(), 0);
    EXPECT_EQ(harness->numLines(), 4u);
    EXPECT_EQ(harness->numPhones(), 0u);
    EXPECT_TRUE(logged("CTSP::InitInstance - instances: 4"));
    // The line base, 5, is handed on to the device interface; at(0) throws instead of reading past
    // the end if the call was not made.
    EXPECT_EQ(fake().calls("TSDI_SetLineBaseID").at(0).args, std::vector<uint32_t>{5});
    // traceSwitches set this to 0 before the start, so the 5 comes from the initialisation.
    EXPECT_EQ(TraceFirstLineID(), 5u);
    ASSERT_EQ(TheProvider().GetLineDeviceCount(), 4u);

    for (DWORD i = 0; i < 4; ++i) {
        // Larger than LINEDEVCAPS itself because the texts follow the fixed part; dwTotalSize
        // tells the provider how much room there is.
        std::vector<uint8_t> buffer(4096);
        auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
        caps->dwTotalSize = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(fn().TSPI_lineGetDevCaps(harness->lineID(i), TSPI_VERSION, 0, caps), 0);
        EXPECT_EQ(textAt(caps, caps->dwLineNameOffset, caps->dwLineNameSize),
                  platform::base::formatText(u"Quillan 2000 (%X)", 0x100 + i));
        // Built from the channel ID, not the device ID, so it does not depend on the base TAPI
        // assigns.
        EXPECT_EQ(caps->dwPermanentLineID, 0x100 + i + kPermanentLineIDBase);
    }
    // The provider key and one device key per line.
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine,
                                             "Software\\Tessaro Labs, Inc.\\Telephony\\Provider3\\LineDevice3",
                                             platform::registry::Access::Read);
    EXPECT_TRUE(key.ok());
}

// Calls every listed function that takes a device ID with IDs just outside and just inside the
// provider's range. Each entry wraps its function with otherwise usable arguments, so that the ID
// alone decides whether BADDEVICEID comes back.
TEST_F(EntryPointTest, DeviceIDsBelowTheBaseOrPastTheLastDeviceAreRefused)
{
    ASSERT_EQ(harness->start(), 0);
    std::vector<uint8_t> buffer(4096);
    // Zeroes the shared buffer and writes its size into the first word, where the TAPI structures
    // expect it. It runs anew inside each call, since the one before may have left its output
    // there, and returns the pointer so that it can stand as an argument.
    auto reset = [&] {
        std::fill(buffer.begin(), buffer.end(), 0);
        DWORD total = static_cast<DWORD>(buffer.size());
        std::memcpy(buffer.data(), &total, 4);
        return buffer.data();
    };
    DWORD word = 0;
    HICON icon = nullptr;
    HDRVLINE hdLine = nullptr;
    HDRVPHONE hdPhone = nullptr;
    struct Entry {
        const char* name;
        std::function<LONG(DWORD)> call;
    };
    const Entry lines[] = {
        {"lineConfigDialog", [&](DWORD id) { return fn().TSPI_lineConfigDialog(id, nullptr, nullptr); }},
        {"lineConfigDialogEdit",
         [&](DWORD id) {
             return fn().TSPI_lineConfigDialogEdit(id, nullptr, nullptr, nullptr, 0,
                                                   reinterpret_cast<LPVARSTRING>(reset()));
         }},
        {"lineGetAddressCaps",
         [&](DWORD id) {
             return fn().TSPI_lineGetAddressCaps(id, 0, TSPI_VERSION, 0, reinterpret_cast<LPLINEADDRESSCAPS>(reset()));
         }},
        {"lineGetDevCaps",
         [&](DWORD id) {
             return fn().TSPI_lineGetDevCaps(id, TSPI_VERSION, 0, reinterpret_cast<LPLINEDEVCAPS>(reset()));
         }},
        {"lineGetDevConfig",
         [&](DWORD id) { return fn().TSPI_lineGetDevConfig(id, reinterpret_cast<LPVARSTRING>(reset()), u"tapi/line"); }},
        {"lineGetExtensionID",
         [&](DWORD id) {
             return fn().TSPI_lineGetExtensionID(id, TSPI_VERSION, reinterpret_cast<LPLINEEXTENSIONID>(reset()));
         }},
        {"lineGetIcon", [&](DWORD id) { return fn().TSPI_lineGetIcon(id, nullptr, &icon); }},
        {"lineNegotiateExtVersion",
         [&](DWORD id) { return fn().TSPI_lineNegotiateExtVersion(id, TSPI_VERSION, 0, 0xFFFFFFFE, &word); }},
        {"lineNegotiateTSPIVersion",
         [&](DWORD id) { return fn().TSPI_lineNegotiateTSPIVersion(id, TSPI_VERSION, TSPI_VERSION, &word); }},
        {"lineSetDevConfig", [&](DWORD id) { return fn().TSPI_lineSetDevConfig(id, reset(), 0, u"tapi/line"); }},
        {"lineOpen",
         [&](DWORD id) {
             const LONG result = fn().TSPI_lineOpen(id, ProviderHarness::tapiLine(0), &hdLine, TSPI_VERSION,
                                                    tapi.lineEvent());
             // The one open that succeeds is undone at once, so the line is not left open for the
             // entries that follow.
             if (result == 0)
                 fn().TSPI_lineClose(hdLine);
             return result;
         }},
    };
    // With base 5 and four lines the valid IDs are 5 to 8, so 4 and 9 are the nearest refused
    // ones.
    const DWORD base = harness->lineBase();
    for (const Entry& entry : lines) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.call(base - 1), LINEERR_BADDEVICEID);
        EXPECT_EQ(entry.call(base + 4), LINEERR_BADDEVICEID);
        // 0 is far below the base: 0 - 5 in a DWORD wraps to 0xFFFFFFFB, so a check made after
        // subtracting has to treat that as out of range too.
        EXPECT_EQ(entry.call(0), LINEERR_BADDEVICEID);
        // Says no more than that the ID was accepted. A function may still fail for another
        // reason, such as the null arguments.
        EXPECT_NE(entry.call(base + 3), LINEERR_BADDEVICEID);
    }

    // The provider has no phones: every phone device ID is past the list, the base itself too.
    const Entry phones[] = {
        {"phoneConfigDialog", [&](DWORD id) { return fn().TSPI_phoneConfigDialog(id, nullptr, nullptr); }},
        {"phoneGetDevCaps",
         [&](DWORD id) {
             return fn().TSPI_phoneGetDevCaps(id, TSPI_VERSION, 0, reinterpret_cast<LPPHONECAPS>(reset()));
         }},
        {"phoneGetExtensionID",
         [&](DWORD id) {
             return fn().TSPI_phoneGetExtensionID(id, TSPI_VERSION, reinterpret_cast<LPPHONEEXTENSIONID>(reset()));
         }},
        {"phoneGetIcon", [&](DWORD id) { return fn().TSPI_phoneGetIcon(id, nullptr, &icon); }},
        {"phoneNegotiateExtVersion",
         [&](DWORD id) { return fn().TSPI_phoneNegotiateExtVersion(id, TSPI_VERSION, 0, 1, &word); }},
        {"phoneNegotiateTSPIVersion",
         [&](DWORD id) { return fn().TSPI_phoneNegotiateTSPIVersion(id, TSPI_VERSION, TSPI_VERSION, &word); }},
        {"phoneOpen",
         [&](DWORD id) { return fn().TSPI_phoneOpen(id, nullptr, &hdPhone, TSPI_VERSION, tapi.phoneEvent()); }},
    };
    for (const Entry& entry : phones) {
        SCOPED_TRACE(entry.name);
        // The phone functions answer with the line code LINEERR_BADDEVICEID, not a PHONEERR value.
        for (DWORD id : {harness->phoneBase() - 1, harness->phoneBase(), harness->phoneBase() + 1, DWORD{0}})
            EXPECT_EQ(entry.call(id), LINEERR_BADDEVICEID) << id;
    }
}

TEST_F(EntryPointTest, TheInitialisationNegotiationNeedsTheHostsRangeToHoldTheVersion)
{
    struct Case {
        DWORD low, high;
        LONG result;
    };
    // Both ends of the range count: a host offering exactly TSPI_VERSION is accepted. The last two
    // ranges stop below the version and begin above it.
    const Case cases[] = {
        {TSPI_VERSION, TSPI_VERSION, 0},
        {0x00010003, 0x00030000, 0},
        {0x00010003, 0x00010004, LINEERR_INCOMPATIBLEAPIVERSION},
        {0x00020001, 0x00030000, LINEERR_INCOMPATIBLEAPIVERSION},
    };
    for (const Case& c : cases) {
        // Set to 0 for each case, so a refused negotiation is also seen to leave no version
        // behind.
        DWORD version = 0;
        EXPECT_EQ(fn().TSPI_lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, c.low, c.high, &version), c.result)
            << std::hex << c.low << "-" << c.high;
        EXPECT_EQ(version, c.result == 0 ? TSPI_VERSION : 0u);
    }
    // It needs no device: the provider has none yet.
    EXPECT_EQ(TheProvider().GetLineDeviceCount(), 0u);
}

TEST_F(EntryPointTest, ChannelsGetTheLineClassOfTheirIntegrationNameAndAnUnknownNameNoLine)
{
    setRecord(0, u"Lucen84");
    setRecord(1, u"Unknown");
    setRecord(2, u"lucen74"); // names compare with their case
    ASSERT_EQ(harness->start(), 0);
    // Every channel counts; only the Lucent ones have lines, in channel order.
    EXPECT_EQ(harness->numLines(), 4u);
    ASSERT_EQ(TheProvider().GetLineDeviceCount(), 2u);
    EXPECT_EQ(line(0).GetName(), u"Quillan 2000 (100)");
    EXPECT_EQ(line(1).GetName(), u"Quillan 2000 (103)");
    // The trace is written before it is known whether a class exists, so a channel without a line
    // appears in it as well.
    EXPECT_TRUE(logged("Create Line Device: |Quillan 2000 (101)| |Lucent Definity G3 Series| |7434D| |Unknown|"));
    DWORD version = 0;
    // Four lines were reported to the host but two exist. ID base + 2 is within the reported count
    // yet past the list, and is refused.
    EXPECT_EQ(fn().TSPI_lineNegotiateTSPIVersion(harness->lineID(2), TSPI_VERSION, TSPI_VERSION, &version),
              LINEERR_BADDEVICEID);
}

// Follows the initialisation count through 1, 2, 1, 0. Lines and the device interface belong to
// the first init and the last shutdown; the calls between them change the count and nothing else.
TEST_F(EntryPointTest, ASecondInitOnlyCountsAndTheLastShutdownDeletes)
{
    ASSERT_EQ(harness->start(), 0);
    ASSERT_EQ(harness->init(), 0);
    EXPECT_TRUE(logged("Already Initialized"));
    EXPECT_EQ(TheProvider().GetLineDeviceCount(), 4u);
    // Still one start after two inits.
    EXPECT_EQ(fake().count("TSDI_StartSystem"), 1u);

    EXPECT_EQ(harness->shutdown(), 0);
    // The first of the two shutdowns takes the count from 2 to 1 and leaves everything running.
    EXPECT_EQ(TheProvider().GetLineDeviceCount(), 4u);
    EXPECT_EQ(fake().count("TSDI_StopSystem"), 0u);
    EXPECT_EQ(harness->shutdown(), 0);
    EXPECT_TRUE(logged("Deleting TSP objects."));
    EXPECT_EQ(TheProvider().GetLineDeviceCount(), 0u);
    EXPECT_EQ(fake().count("TSDI_StopSystem"), 1u);

    // A shutdown at 0 does nothing: the next init still builds the lines.
    EXPECT_EQ(harness->shutdown(), 0);
    // The count stops at 0. If it went to -1, the next init would bring it to 0 instead of 1 and
    // the pairing of inits and shutdowns would be off by one.
    EXPECT_EQ(TheProvider().GetInitCount(), 0);
    EXPECT_EQ(fake().count("TSDI_StopSystem"), 1u);
    ASSERT_EQ(harness->init(), 0);
    EXPECT_EQ(TheProvider().GetLineDeviceCount(), 4u);
}

TEST_F(EntryPointTest, AShutdownWithLinesLeftOpenStopsTheirChannelsFirst)
{
    ASSERT_EQ(harness->start(), 0);
    // Opening a line starts its channel, which is what gives the shutdown something to stop. 0 and
    // 2 are opened with a closed line between them.
    ASSERT_EQ(harness->open(0), 0);
    ASSERT_EQ(harness->open(2), 0);
    ASSERT_TRUE(fake().started(0) && fake().started(2));
    // No lineClose comes first: the shutdown itself has to stop both channels before the lines are
    // deleted.
    ASSERT_EQ(harness->shutdown(), 0);
    EXPECT_FALSE(fake().started(0));
    EXPECT_FALSE(fake().started(2));
    EXPECT_EQ(TheProvider().GetLineDeviceCount(), 0u);
    EXPECT_EQ(fake().count("TSDI_StopSystem"), 1u);
}

TEST_F(EntryPointTest, AnUnloadWithoutShutdownClosesTheChannelsAndStopsTheDeviceInterface)
{
    ASSERT_EQ(harness->start(), 0);
    ASSERT_EQ(harness->open(1), 0);
    ASSERT_TRUE(fake().started(1));
    // As the library's unload: the provider object goes without providerShutdown.
    harness->forget();
    // Destroying the provider object has to do the work of the skipped shutdown: channel 1 is
    // stopped and the device interface is stopped once.
    ResetProviderForTests();
    EXPECT_FALSE(fake().started(1));
    EXPECT_EQ(fake().count("TSDI_StopSystem"), 1u);
}

TEST_F(EntryPointTest, AnInitAfterTheLastShutdownStartsTheDeviceInterfaceAgain)
{
    ASSERT_EQ(harness->start(), 0);
    ASSERT_EQ(harness->shutdown(), 0);
    EXPECT_EQ(fake().count("TSDI_StopSystem"), 1u);
    ASSERT_EQ(harness->init(), 0);
    // The fake adds up calls over the whole test, so 2 is the first init plus this one.
    EXPECT_EQ(fake().count("TSDI_StartSystem"), 2u);
    EXPECT_EQ(TheProvider().GetLineDeviceCount(), 4u);
    DWORD lines = 0, phones = 0;
    // The count is asked for anew, so this checks that the lines were rebuilt and not just that
    // the old answer was remembered.
    EXPECT_EQ(fn().TSPI_providerEnumDevices(ProviderHarness::kProviderID, &lines, &phones, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(lines, 4u);
    std::vector<uint8_t> buffer(4096);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
    caps->dwTotalSize = static_cast<DWORD>(buffer.size());
    // The device IDs of the first start still lead to lines after the second init.
    EXPECT_EQ(fn().TSPI_lineGetDevCaps(harness->lineID(3), TSPI_VERSION, 0, caps), 0);
}

TEST_F(EntryPointTest, ConfiguringAOneLineProviderBeforeItsInitLeavesItWhole)
{
    // Replaces the four channels of SetUp. No provider exists at this point, so the one built
    // below sees a single channel.
    resetFake(1);
    // The host's first call builds the provider; the configuration runs before providerInit.
    DWORD version = 0;
    ASSERT_EQ(fn().TSPI_lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, TSPI_VERSION, TSPI_VERSION, &version), 0);
    EXPECT_EQ(fn().TSPI_providerConfig(nullptr, ProviderHarness::kProviderID), 0);
    EXPECT_TRUE(logged("TSP_providerConfig NumLines: 1"));
    // The configuration knows of one line but builds no device object.
    EXPECT_EQ(TheProvider().GetLineDeviceCount(), 0u);
    // The stop comes from the configuration itself, as no init has run. Having looked at the
    // channels, it leaves the device interface down for the init to start.
    EXPECT_EQ(fake().count("TSDI_StopSystem"), 1u);
    // The start after the configuration still has to build the line, so the configuration must not
    // leave the initialisation count raised.
    ASSERT_EQ(harness->start(), 0);
    EXPECT_EQ(harness->numLines(), 1u);
    EXPECT_EQ(TheProvider().GetLineDeviceCount(), 1u);
}

// Covers the checks made before a request reaches a line. lineGetID is tried with each kind of
// select, then functions that take a call handle are given one whose call has been deleted.
TEST_F(EntryPointTest, SelectsAndCallHandlesAreCheckedBeforeTheLineIsReached)
{
    ASSERT_EQ(harness->start(), 0);
    std::vector<uint8_t> buffer(256);
    auto* id = reinterpret_cast<VARSTRING*>(buffer.data());
    id->dwTotalSize = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(harness->open(1), 0);
    const HDRVLINE hdLine = harness->handle(1);
    ASSERT_EQ(hdLine, lineHandle(1));

    // A select of 0 names neither line, address nor call and is refused.
    EXPECT_EQ(fn().TSPI_lineGetID(hdLine, 0, nullptr, 0, id, u"tapi/line", nullptr), LINEERR_INVALCALLSELECT);
    ASSERT_EQ(fn().TSPI_lineGetID(hdLine, 0, nullptr, LINECALLSELECT_LINE, id, u"tapi/line", nullptr), 0);
    ASSERT_EQ(id->dwStringSize, 4u);
    DWORD deviceID = 0;
    // For "tapi/line" the data is the line's device ID as a DWORD. It is found through
    // dwStringOffset and copied out because nothing promises its alignment.
    std::memcpy(&deviceID, buffer.data() + id->dwStringOffset, 4);
    EXPECT_EQ(deviceID, harness->lineID(1));
    EXPECT_TRUE(logged("hTargetProcess: 0"));
    EXPECT_EQ(fn().TSPI_lineGetID(hdLine, 0, nullptr, LINECALLSELECT_ADDRESS, id, u"tapi/line", nullptr), 0);
    // The address ID is looked at because the select is ADDRESS: 0 exists on this line and 7 does
    // not.
    EXPECT_EQ(fn().TSPI_lineGetID(hdLine, 7, nullptr, LINECALLSELECT_ADDRESS, id, u"tapi/line", nullptr),
              LINEERR_INVALADDRESSID);

    // A live call leads to its line (made first: the gone call's memory is not reused for it).
    auto* call = new CTSPCall(&line(1), reinterpret_cast<HTAPICALL>(uintptr_t{0x4401}), 0, -1);
    line(1).AddCall(call);
    const HDRVCALL gone = deletedCall(1);
    EXPECT_EQ(fn().TSPI_lineGetID(hdLine, 0, gone, LINECALLSELECT_CALL, id, u"tapi/line", nullptr),
              LINEERR_INVALCALLHANDLE);
    // With LINECALLSELECT_CALL the call alone leads to the line, so a null line handle does no
    // harm.
    EXPECT_EQ(fn().TSPI_lineGetID(nullptr, 0, reinterpret_cast<HDRVCALL>(call), LINECALLSELECT_CALL, id,
                                  u"tapi/line", nullptr),
              0);

    // Every function on a call handle refuses a gone call, those that took the handle
    // unchecked included.
    HDRVCALL hdConf = nullptr;
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(fn().TSPI_lineGetCallStatus(gone, &status), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(fn().TSPI_lineDrop(1, gone, nullptr, 0), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(fn().TSPI_lineAddToConference(1, gone, reinterpret_cast<HDRVCALL>(call)), LINEERR_INVALCALLHANDLE);
    // The second handle is checked too and has its own error, INVALCONSULTCALLHANDLE, so a host
    // can tell which of the two was bad. lineSwapHold below gives the same error for both.
    EXPECT_EQ(fn().TSPI_lineAddToConference(1, reinterpret_cast<HDRVCALL>(call), gone),
              LINEERR_INVALCONSULTCALLHANDLE);
    EXPECT_EQ(fn().TSPI_linePrepareAddToConference(1, gone, nullptr, &hdConf, nullptr), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(fn().TSPI_lineSwapHold(1, gone, reinterpret_cast<HDRVCALL>(call)), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(fn().TSPI_lineSwapHold(1, reinterpret_cast<HDRVCALL>(call), gone), LINEERR_INVALCALLHANDLE);
    // The line handle is good here, so the refusal comes from the call handle.
    EXPECT_EQ(fn().TSPI_lineSetupConference(1, gone, hdLine, nullptr, &hdConf, nullptr, &hdConf, 3, nullptr),
              LINEERR_INVALCALLHANDLE);
    // Deletes the live call; from here on `call` is as stale as `gone`.
    line(1).RemoveCall(call);
}

TEST_F(EntryPointTest, PhoneFunctionsReachThePhoneDeviceOfTheirIDOrHandle)
{
    ASSERT_EQ(harness->start(), 0);
    // The provider makes no phones; one put in its list is reached through the phone base.
    TheProvider().AddPhoneDevice(std::make_unique<CTSPPhoneDevice>(u"Phone", std::make_unique<VPhone>(), 0x77));
    std::vector<uint8_t> buffer(1024, 0);
    auto* caps = reinterpret_cast<PHONECAPS*>(buffer.data());
    caps->dwTotalSize = static_cast<DWORD>(buffer.size());
    const DWORD base = harness->phoneBase();
    EXPECT_EQ(fn().TSPI_phoneGetDevCaps(base - 1, TSPI_VERSION, 0, caps), LINEERR_BADDEVICEID);
    // The list holds one phone, so base is the one valid ID and base + 1 is already past the end.
    EXPECT_EQ(fn().TSPI_phoneGetDevCaps(base + 1, TSPI_VERSION, 0, caps), LINEERR_BADDEVICEID);
    ASSERT_EQ(fn().TSPI_phoneGetDevCaps(base, TSPI_VERSION, 0, caps), 0);
    // The permanent ID is the value given to the constructor; no base is added to it as is done
    // for lines.
    EXPECT_EQ(caps->dwPermanentPhoneID, 0x77u);
    HICON icon = nullptr;
    EXPECT_EQ(fn().TSPI_phoneGetIcon(base - 1, nullptr, &icon), LINEERR_BADDEVICEID);

    HDRVPHONE hdPhone = nullptr;
    // The TAPI handle is an invented number: the provider has to pass it back in events, not
    // follow it.
    ASSERT_EQ(fn().TSPI_phoneOpen(base, reinterpret_cast<HTAPIPHONE>(uintptr_t{0x9A00}), &hdPhone, TSPI_VERSION,
                                  tapi.phoneEvent()),
              0);
    // The driver's handle is the phone object's address, which lets later calls be checked against
    // the provider's list.
    ASSERT_EQ(hdPhone, reinterpret_cast<HDRVPHONE>(TheProvider().GetPhoneDevice(0)));
    DWORD hook = 0xFFFF;
    EXPECT_EQ(fn().TSPI_phoneGetHookSwitch(hdPhone, &hook), 0);
    // A handle that is no phone device of the provider is refused, not followed.
    EXPECT_EQ(fn().TSPI_phoneGetHookSwitch(reinterpret_cast<HDRVPHONE>(uintptr_t{0x1234}), &hook),
              PHONEERR_INVALPHONEHANDLE);
    EXPECT_EQ(fn().TSPI_phoneClose(hdPhone), 0);
}

TEST_F(EntryPointTest, TheEntryPointsThatAnswerThemselves)
{
    // Filled to the full length the entry point may use, so the comparison through c_str() also
    // proves that the terminator was written.
    std::u16string name(kUiLibraryNameChars, u'x');
    EXPECT_EQ(fn().TSPI_providerUIIdentify(name.data()), 0);
    EXPECT_EQ(std::u16string(name.c_str()), u"QLTSPUI.DLL");
    EXPECT_TRUE(logged("TSPI_providerUIIdentify: QLTSPUI.DLL"));
    EXPECT_EQ(fn().TSPI_lineSetCurrentLocation(1), LINEERR_OPERATIONUNAVAIL);
}

TEST_F(EntryPointTest, GetProviderIDAnswersTheBasesAndCounts)
{
    ASSERT_EQ(harness->start(), 0);
    // The host and the provider's dialog share this block. The request code goes in at byte 88 and
    // the answer comes back in the same block on both sides of it: three words from byte 8 and two
    // from byte 92.
    std::vector<uint8_t> block(308, 0);
    const DWORD code = 1;
    std::memcpy(block.data() + 88, &code, 4);
    ASSERT_EQ(fn().TSPI_providerGenericDialogData(0, 3, block.data(), static_cast<DWORD>(block.size())), 0);
    DWORD words[5] = {};
    std::memcpy(&words[0], block.data() + 8, 12);
    std::memcpy(&words[3], block.data() + 92, 8);
    EXPECT_EQ(words[0], ProviderHarness::kProviderID);
    EXPECT_EQ(words[1], 5u);
    // The phone base follows the lines: 5 + 4.
    EXPECT_EQ(words[2], 9u);
    // The counts: four lines and no phones.
    EXPECT_EQ(words[3], 4u);
    EXPECT_EQ(words[4], 0u);
}

// The Mitel display rules are read at the first Mitel channel made, with channel 0, whether or not
// the line class exists, and serve the whole provider; other integrations read no file here.
TEST_F(EntryPointTest, TheFirstMitelChannelReadsTheMitelRuleFile)
{
    // One set-up and what it must lead to. No file means that the rule file is missing, which
    // differs from a file without rules. A null trace means that the provider must not read at
    // all, and status is what the rule reader answers afterwards.
    struct Case {
        const char* name;
        std::u16string integration;
        std::optional<std::string> file; // pbx/mitel/mitel.cfg under the install root
        bool channelZeroMissing;
        const char* trace;                // nullptr: no read
        int16_t status;
    };
    // The trace prints the status in hex, so -1 shows as 0xffffffff. 17 is the answer while
    // nothing has been read, which is what the Lucent case relies on.
    const Case cases[] = {
        {"rules", u"MitelSX", "rule #+ *\ncalling 1\n", false, "VORKA_read_config returns 0x0", 0},
        {"no file", u"MitelSX", std::nullopt, false, "VORKA_read_config returns 0x1", 1},
        {"only comments", u"MitelSX", "# none\n", false, "VORKA_read_config returns 0xffffffff", -1},
        {"channel 0 missing", u"MitelSX", "rule #+ *\ncalling 1\n", true, "VORKA_read_config returns 0x0", 0},
        {"Lucent", u"Lucen74", "rule #+ *\ncalling 1\n", false, nullptr, 17},
    };
    const std::filesystem::path folder = std::filesystem::path(roots.installRoot()) / "pbx" / "mitel";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts over, in the order harness, provider, rules. The rules outlive a
        // provider, so without their reset a case would see the status of the one before it.
        harness.reset();
        ResetProviderForTests();
        vorka::resetForTests();
        // Clears the trace of earlier cases, as the reads are counted below.
        capture.clear();
        resetFake(4);
        for (uint32_t i = 0; i < 4; ++i)
            setRecord(i, c.integration);
        if (c.channelZeroMissing)
            fake().dropChannelRecord(0);
        // Removes the rule file of the previous case, or "no file" would find one.
        std::filesystem::remove_all(folder);
        if (c.file) {
            std::filesystem::create_directories(folder);
            // The stream is a temporary, so the file is written and closed by the end of this
            // statement, before the provider starts.
            std::ofstream(folder / "mitel.cfg") << *c.file;
        }
        harness = std::make_unique<ProviderHarness>(tests::support::linkedTspi(), tapi);
        ASSERT_EQ(harness->start(), 0);

        // Asks for the status left by the provider's read. This direct call adds no trace line, as
        // the counts below show, so those lines stand for the provider's reads alone.
        EXPECT_EQ(VORKA_read_config(nullptr, 0), c.status);
        if (!c.trace) {
            EXPECT_FALSE(logged("VORKA_read_config returns"));
            continue;
        }
        // Four Mitel channels, or three with channel 0 missing, still make one read.
        EXPECT_EQ(timesLogged("VORKA_read_config returns"), 1u);
        EXPECT_TRUE(logged(c.trace));
        // Read at the first channel made: after its line's creation trace, before the next one's.
        const std::string all = capture.joined();
        // With channel 0 missing the first channel made is 0x101, and the read moves along with
        // it.
        const std::string first = c.channelZeroMissing ? "Quillan 2000 (101)" : "Quillan 2000 (100)";
        const std::string next = c.channelZeroMissing ? "Quillan 2000 (102)" : "Quillan 2000 (101)";
        const size_t read = all.find("VORKA_read_config returns");
        EXPECT_LT(all.find("Create Line Device: |" + first), read);
        EXPECT_GT(all.find("Create Line Device: |" + next), read);
        // The other statuses leave no rules to parse with.
        if (c.status == 0) {
            std::string fields;
            // Shows that the rules are really in use: "#+ *" matches the digits and the trailing
            // blanks, and "calling 1" puts the first match in the first of four fields. The other
            // three stay empty, hence "5551234,,,".
            EXPECT_EQ(VORKA_parse("5551234   ", fields, 3), 0);
            EXPECT_EQ(fields, "5551234,,,");
        }
    }
    // Leaves no rules behind for later tests; TearDown resets the harness and the provider but not
    // these.
    harness.reset();
    ResetProviderForTests();
    vorka::resetForTests();
}

} // namespace
} // namespace tsp::provider::testing
