// The service provider end to end: the configured system with a KWX and a KWMR board and the
// voice software running, tapisrv hosting the test provider first and the provider's test
// variant second (so its line base is 2), and the TAPI client of this process listing, opening,
// closing and reopening the provider's 24 lines; and the provider driven in this process over
// real hsk by ProviderHarness, shut down and initialised again in one load.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/Format.h"
#include "platform/registry/Key.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "platform/wave/Wave.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Exports.h"
#include "tests/support/Process.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"
#include "tests/support/tsp/ProviderHarness.h"
#include "tests/support/tsp/TapiRecorder.h"

using namespace platform::tapi;

namespace tests::e2e {
namespace {

// The two boards here give the 24 lines the tests count on, so a change of boards has to go along
// with kLines.
constexpr const char* kSystem =
    "voice boards=6\nboard slot=0 serial=QL000100 kind=kwx\nboard slot=1 serial=QL000200 kind=kwmr\n";
constexpr DWORD kVoice = LINEMEDIAMODE_INTERACTIVEVOICE;
constexpr DWORD kLines = 24;
constexpr DWORD kBase = 2; // after the test provider's two lines

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// lineInitialize wants a callback, but the test checks only what its calls return, so every event
// is dropped.
void ignore(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// A text of a record the client repacked (8-bit, terminated inside its size).
std::string textOf(const std::vector<uint8_t>& record, size_t sizeField)
{
    // sizeField is the byte offset of the record's size member; the matching offset member is the
    // DWORD right after it, hence the + 4.
    const uint32_t size = fieldAt(record, sizeField);
    const uint32_t offset = fieldAt(record, sizeField + 4);
    // The sum is taken in 64 bits, so an offset near the top of the 32-bit range can't wrap round
    // and pass the check. An absent text and one reaching outside the record both come back empty.
    if (size == 0 || uint64_t{offset} + size > record.size())
        return {};
    return std::string(reinterpret_cast<const char*>(record.data() + offset), strnlen(
        reinterpret_cast<const char*>(record.data() + offset), size));
}

// The device class names of a LINEDEVCAPS (each terminated, the list ending with an empty name).
std::vector<std::string> deviceClasses(const std::vector<uint8_t>& caps)
{
    const uint32_t size = fieldAt(caps, offsetof(LINEDEVCAPS, dwDeviceClassesSize));
    const uint32_t offset = fieldAt(caps, offsetof(LINEDEVCAPS, dwDeviceClassesOffset));
    std::vector<std::string> names;
    // Checked before any pointer is formed; a list that reaches outside the record gives no names,
    // which fails the comparison in the test.
    if (uint64_t{offset} + size > caps.size())
        return names;
    const char* at = reinterpret_cast<const char*>(caps.data() + offset);
    const char* end = at + size;
    // For "tapi/line", "wave/in" and the closing empty name, the pointer moves 10 bytes, then 8,
    // then stops at the empty name. The bound is tested first, so a list of size 0 is never read.
    while (at < end && *at) {
        names.emplace_back(at, strnlen(at, static_cast<size_t>(end - at)));
        at += names.back().size() + 1;
    }
    return names;
}

// Asks twice: the first call, with only the fixed part as room, learns the needed size, and the
// second gets the whole record with its texts. An empty result means that either call failed.
std::vector<uint8_t> devCaps(HLINEAPP app, DWORD device)
{
    std::vector<uint8_t> caps(sizeof(LINEDEVCAPS), 0);
    setFieldAt(caps, 0, static_cast<uint32_t>(caps.size()));
    if (lineGetDevCaps(app, device, TSPI_VERSION, 0, reinterpret_cast<LPLINEDEVCAPS>(caps.data())) != 0)
        return {};
    // Field 4 is dwNeededSize. The lower bound keeps every fixed field readable by offset even if
    // the answer names a smaller size. Since assign zeroes the buffer, the total size has to be
    // set again before the second call.
    caps.assign(std::max<uint32_t>(fieldAt(caps, 4), sizeof(LINEDEVCAPS)), 0);
    setFieldAt(caps, 0, static_cast<uint32_t>(caps.size()));
    if (lineGetDevCaps(app, device, TSPI_VERSION, 0, reinterpret_cast<LPLINEDEVCAPS>(caps.data())) != 0)
        return {};
    return caps;
}

// A binary lineGetID answer: the u32, or -1.
long long lineId(HLINE line, const char* deviceClass)
{
    // Ample for the 24-byte VARSTRING header and the 4-byte ID behind it.
    std::vector<uint8_t> id(64, 0);
    setFieldAt(id, 0, static_cast<uint32_t>(id.size()));
    if (lineGetID(line, 0, 0, LINECALLSELECT_LINE, reinterpret_cast<LPVARSTRING>(id.data()), deviceClass) != 0)
        return -1;
    if (fieldAt(id, offsetof(VARSTRING, dwStringFormat)) != STRINGFORMAT_BINARY
        || fieldAt(id, offsetof(VARSTRING, dwStringSize)) != 4)
        return -1;
    // The ID lies at the offset the answer names, not at a fixed place. The wider return type
    // keeps an ID of 0xFFFFFFFF apart from the -1 of a failure.
    return fieldAt(id, fieldAt(id, offsetof(VARSTRING, dwStringOffset)));
}

// The index of the wave-out device of a voice channel in this process's wave device list, or -2.
long long voiceWaveOut(const std::string& channel)
{
    for (unsigned i = 0; i < platform::wave::outDeviceCount(); ++i) {
        platform::wave::DeviceCaps caps;
        if (platform::wave::outCaps(static_cast<int>(i), caps) == platform::wave::kNoError
            && caps.manufacturerId == platform::wave::kVoiceManufacturerId && contains(caps.name, channel))
            return i;
    }
    // Differs from lineId's -1, so a failed lineGetID and a missing wave device can't compare
    // equal and pass the test.
    return -2;
}

class TspProviderE2e : public ::testing::Test {
protected:
    // Each step builds on the one before, and a fatal failure here makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(system.installImages());
        const auto configured = system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto voice = system.installVoice();
        ASSERT_EQ(voice.code, 0) << voice.output;
    }

    // Must stay declared before system, which is built from its roots and is destroyed first.
    DaemonHarness harness{kSystem};
    support::KwxSystem system{harness.roots()};
};

TEST_F(TspProviderE2e, TapisrvHostsTheProvidersLinesAfterTheTestProvider)
{
    support::TapiServer server(harness.roots());
    // The number given here is the provider's ID: it returns in the registry key "Provider2" and
    // as the first number of the relay calls.
    server.addProviderToList(1, "TESTTSP.TSP");
    server.addProviderToList(2, "QLTSP32Generic.TSP");
    ASSERT_TRUE(server.start());

    HLINEAPP app = 0;
    DWORD count = 0;
    ASSERT_EQ(lineInitialize(&app, nullptr, ignore, "Provider test", &count), 0);
    EXPECT_EQ(count, kBase + kLines);

    for (DWORD i = 0; i < kLines; ++i) {
        SCOPED_TRACE(i);
        const DWORD device = kBase + i;
        DWORD version = 0;
        LINEEXTENSIONID extension{};
        ASSERT_EQ(lineNegotiateAPIVersion(app, device, 0x10000, 0x20000, &version, &extension), 0);
        const std::vector<uint8_t> caps = devCaps(app, device);
        ASSERT_FALSE(caps.empty());
        EXPECT_EQ(textOf(caps, offsetof(LINEDEVCAPS, dwLineNameSize)),
                  platform::base::formatText("Quillan 2000 (%X)", i));
        EXPECT_EQ(textOf(caps, offsetof(LINEDEVCAPS, dwProviderInfoSize)), "Quillan 2000 TSP");
        EXPECT_EQ(textOf(caps, offsetof(LINEDEVCAPS, dwSwitchInfoSize)), "Lucent Definity G3 Series");
        // Runs from 108622 to 108645, following the provider's own index and not the device ID.
        EXPECT_EQ(fieldAt(caps, offsetof(LINEDEVCAPS, dwPermanentLineID)), i + 108622);
        EXPECT_EQ(fieldAt(caps, offsetof(LINEDEVCAPS, dwNumAddresses)), 1u);
        // Sorted because the order of the classes doesn't matter here, only the set.
        std::vector<std::string> classes = deviceClasses(caps);
        std::sort(classes.begin(), classes.end());
        EXPECT_EQ(classes, (std::vector<std::string>{"tapi/line", "wave/in", "wave/out"}));
    }

    // The Lucent integration's default configuration record on DSP kind 1.
    std::ifstream file(std::string(QLPC_SOURCE_DIR) + "/tsp/provider/config/tests/golden/default-1-kind1.bin",
                       std::ios::binary);
    const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that can't be read gives an empty vector, which would equal the fallback for a
    // missing registry value below; so the test stops here.
    ASSERT_FALSE(golden.empty());

    std::vector<HLINE> lines(kLines, 0);
    // The second round shows that closing frees the lines for another open and that the stored
    // configuration is still the default record. All 24 lines are open together before anything is
    // checked.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (DWORD i = 0; i < kLines; ++i)
            ASSERT_EQ(lineOpen(app, kBase + i, &lines[i], TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice, nullptr),
                      0)
                << i;
        for (DWORD i = 0; i < kLines; ++i) {
            const std::string key = "Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice" +
                                    std::to_string(i);
            auto device = platform::registry::Key::open(platform::registry::Hive::LocalMachine, key);
            ASSERT_TRUE(device.ok()) << key;
            EXPECT_EQ(device->readString("LineName").valueOr(""), platform::base::formatText("Quillan 2000 (%X)", i));
            // The integration's default record, written at the first open.
            EXPECT_EQ(device->readBinary("DeviceConfiguration").valueOr({}), golden) << key;
        }
        auto provider = platform::registry::Key::open(platform::registry::Hive::LocalMachine,
                                                      "Software\\Tessaro Labs, Inc.\\Telephony\\Provider2");
        ASSERT_TRUE(provider.ok());
        // A missing value reads as 0 and so fails.
        EXPECT_EQ(provider->readDword("Company/Version").valueOr(0), 1u);
        // The client gets the system-wide device ID, 7, rather than the provider's index 5.
        EXPECT_EQ(lineId(lines[5], "tapi/line"), kBase + 5);
        EXPECT_EQ(lineId(lines[5], "wave/out"), voiceWaveOut("pvxxB2C2"));
        for (DWORD i = 0; i < kLines; ++i)
            EXPECT_EQ(lineClose(lines[i]), 0) << i;
    }

    // GETPROVIDERID through the UI relay.
    const auto relay = server.tapicfg({"relay", "2", "3", "1"});
    EXPECT_EQ(relay.code, 0) << relay.output;
    EXPECT_TRUE(contains(relay.output, "result 0x0 provider 2 line base 2 phone base 0 lines 24 phones 0"))
        << relay.output;

    // PROVIDERINSTALL: the provider finds its own file name ("QLTSP32Generic.TSP", from its
    // library's name) in the list and refuses a second installation.
    const auto install = server.tapicfg({"relay", "2", "3", "3"});
    EXPECT_TRUE(contains(install.output, "result 0x80000056 ")) << install.output;

    EXPECT_EQ(lineShutdown(app), 0);
    EXPECT_TRUE(server.stop());
}

// Here the provider's entry points are called directly, without tapisrv. The library stays loaded
// throughout, so the second init meets whatever state the shutdown left in it.
TEST_F(TspProviderE2e, OverRealHskTheProviderComesBackAfterItsShutdownInOneLoad)
{
    support::TapiRecorder tapi;
    // Declared before the harness that uses its functions, so it is destroyed after it.
    support::TspiLibrary library(support::libraryPath("libQLTSP32Generic.so"));
    ASSERT_TRUE(library.loaded()) << library.error();
    support::ProviderHarness provider(library.fn(), tapi);
    ASSERT_EQ(provider.start(), 0);
    ASSERT_EQ(provider.numLines(), kLines);
    // Counts the lines that answer a capabilities query, as a measure of whether the provider is
    // up: 24, then 0 after shutdown, then 24 again.
    auto countLines = [&] {
        DWORD n = 0;
        for (DWORD i = 0; i < kLines; ++i) {
            std::vector<uint8_t> caps(4096, 0);
            setFieldAt(caps, 0, static_cast<uint32_t>(caps.size()));
            if (library.fn().TSPI_lineGetDevCaps(provider.lineID(i), TSPI_VERSION, 0,
                                                 reinterpret_cast<LPLINEDEVCAPS>(caps.data())) == 0)
                ++n;
        }
        return n;
    };
    EXPECT_EQ(countLines(), kLines);
    ASSERT_EQ(provider.open(3), 0);
    EXPECT_EQ(provider.close(3), 0);
    ASSERT_EQ(provider.shutdown(), 0);
    // The entry points are still called after the shutdown and have to answer with an error for
    // every line.
    EXPECT_EQ(countLines(), 0u);
    ASSERT_EQ(provider.init(), 0);
    EXPECT_EQ(countLines(), kLines);
    // Opening the channel used before the shutdown shows that it works again, beyond the lines
    // merely being listed.
    ASSERT_EQ(provider.open(3), 0);
    EXPECT_EQ(provider.close(3), 0);
    EXPECT_EQ(provider.shutdown(), 0);
}

} // namespace
} // namespace tests::e2e
