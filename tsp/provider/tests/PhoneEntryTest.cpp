// The phone entry points as tapisrv calls them, over hsk's fake, on a phone device the test gives
// the linked provider (no part of the product makes one): device ID and handle, caps, open and
// close of its channel, the PHONE_STATE events of its channel's board events, and its answers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/ProviderHarness.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/provider/TSP.h"

namespace tsp::provider::testing {
namespace {

using tests::support::FakeTsdi;
using tests::support::ProviderHarness;

// Polls every millisecond for up to five seconds. The predicate is tested before the deadline, so
// a condition that already holds returns at once. It is called many times and must therefore have
// no side effects.
template<typename Predicate>
bool eventually(Predicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Makes a zeroed record with its total size in the first DWORD, as the caller of a TSPI function
// must provide it. The size must be at least 4.
template<typename T>
std::vector<uint8_t> record(size_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    const DWORD total = static_cast<DWORD>(size);
    std::memcpy(bytes.data(), &total, 4);
    return bytes;
}

// Reads one DWORD at a byte offset, which may be a field offset from offsetof or an offset that
// the record itself contains. The copy works at any alignment; offset + 4 must lie within the
// bytes.
DWORD word(const std::vector<uint8_t>& bytes, size_t offset)
{
    DWORD w = 0;
    std::memcpy(&w, bytes.data() + offset, 4);
    return w;
}

// Runs the linked provider over a fake board with four channels. The harness is declared last and
// is thus destroyed before the recorder it was given, even if TearDown has not released it.
class PhoneEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeTsdi& fake = FakeTsdi::instance();
        fake.reset(4, TSDI_DSP_CORVANE);
        for (uint32_t i = 0; i < 4; ++i) {
            // Zeroed first, because the copies below write no terminator; the zeros left behind
            // the text end each name.
            tsdi_channel_info_tag info{};
            info.dwChannelIndex = i;
            // Channel IDs start at 0x100, so a mix-up of channel index and channel ID would not go
            // unnoticed.
            info.dwChannelID = 0x100 + i;
            const std::u16string_view sw = u"Lucent Definity G3 Series", phone = u"8434", integration = u"Lucen84";
            std::copy(sw.begin(), sw.end(), info.szSwitchName);
            std::copy(phone.begin(), phone.end(), info.szPhoneName);
            std::copy(integration.begin(), integration.end(), info.szIntegration);
            fake.setChannelRecord(i, info);
        }
        // The provider outlives a single test, so its state is reset before the harness starts it
        // and again in TearDown, once the harness is gone.
        ResetProviderForTests();
        harness = std::make_unique<ProviderHarness>(tests::support::linkedTspi(), tapi);
        ASSERT_EQ(harness->start(), 0);
    }
    void TearDown() override
    {
        harness.reset();
        ResetProviderForTests();
    }
    const tests::support::TspiFunctions& fn() const { return harness->fn(); }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    tests::support::TapiRecorder tapi;
    std::unique_ptr<ProviderHarness> harness;
};

// Lamp and button number of the first call appearance on this phone.
constexpr DWORD kCA1 = 17;

TEST_F(PhoneEntryTest, APhoneDeviceOfAChannelAnswersThroughTheEntryPoints)
{
    const LONG first = tests::support::addLinkedPhone(0);
    ASSERT_EQ(first, LONG{ProviderHarness::kPhoneBase});
    // The fake has channels 0 to 3, so channel 9 gets no phone.
    EXPECT_EQ(tests::support::addLinkedPhone(9), -1);
    const DWORD id = static_cast<DWORD>(first);

    // Caps at the fixed size count what they leave out; the whole answer carries the line's keys.
    auto caps = record<PHONECAPS>(sizeof(PHONECAPS));
    ASSERT_EQ(fn().TSPI_phoneGetDevCaps(id, TSPI_VERSION, 0, reinterpret_cast<LPPHONECAPS>(caps.data())), 0);
    EXPECT_EQ(word(caps, offsetof(PHONECAPS, dwUsedSize)), 180u);
    EXPECT_GT(word(caps, offsetof(PHONECAPS, dwNeededSize)), 180u);
    EXPECT_EQ(word(caps, offsetof(PHONECAPS, dwNumButtonLamps)), 27u);
    EXPECT_EQ(word(caps, offsetof(PHONECAPS, dwDisplayNumRows)), 2u);
    EXPECT_EQ(word(caps, offsetof(PHONECAPS, dwDisplayNumColumns)), 40u);
    EXPECT_EQ(word(caps, offsetof(PHONECAPS, dwPhoneFeatures)), 0x6061EDDu);
    // There is just one phone, so the next ID is unknown. The error is a LINEERR code although a
    // phone function was called.
    EXPECT_EQ(fn().TSPI_phoneGetDevCaps(id + 1, TSPI_VERSION, 0, reinterpret_cast<LPPHONECAPS>(caps.data())),
              LINEERR_BADDEVICEID);
    DWORD version = 0;
    EXPECT_EQ(fn().TSPI_phoneNegotiateTSPIVersion(id, 0x10000, 0x20000, &version), 0);
    EXPECT_EQ(version, TSPI_VERSION);

    HDRVPHONE hd = nullptr;
    const auto htPhone = reinterpret_cast<HTAPIPHONE>(uintptr_t{0x9100});
    ASSERT_EQ(fn().TSPI_phoneOpen(id, htPhone, &hd, TSPI_VERSION, tapi.phoneEvent()), 0);
    // A second open of the same phone succeeds too but must not start the channel again, as the
    // count below shows.
    ASSERT_EQ(fn().TSPI_phoneOpen(id, htPhone, &hd, TSPI_VERSION, tapi.phoneEvent()), 0);
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(FakeTsdi::instance().count("TSDI_StartChannel"), 1u);

    // The set rings on appearance 1: ring mode and lamp reach the phone through its channel.
    tapi.clear();
    ASSERT_TRUE(FakeTsdi::instance().inject(0, tests::support::tsdiPacket(TSDI_CC_EVENT, TSDI_RINGER_ENABLE, {1})));
    ASSERT_TRUE(FakeTsdi::instance().inject(
        0, tests::support::tsdiPacket(TSDI_CC_EVENT, TSDI_LAMP_RAW, {3, 0x0F, 0x80})));
    // The events may arrive after inject has returned, so wait for them. The test asks for exactly
    // two: a surplus event would also make it fail.
    ASSERT_TRUE(eventually([&] { return tapi.events(PHONE_STATE).size() == 2; }));
    const auto states = tapi.events(PHONE_STATE);
    EXPECT_EQ(states[0].htPhone, htPhone);
    EXPECT_EQ(states[0].p1, PHONESTATE_RINGMODE);
    EXPECT_EQ(states[1].p1, PHONESTATE_LAMP);
    EXPECT_EQ(states[1].p2, kCA1);
    DWORD mode = 0, volume = 0;
    ASSERT_EQ(fn().TSPI_phoneGetLamp(hd, kCA1, &mode), 0);
    EXPECT_EQ(mode, PHONELAMPMODE_FLASH);
    // With 27 lamps the valid numbers are 0 to 26, so 27 is the first one refused.
    EXPECT_EQ(fn().TSPI_phoneGetLamp(hd, 27, &mode), PHONEERR_INVALBUTTONLAMPID);
    ASSERT_EQ(fn().TSPI_phoneGetRing(hd, &mode, &volume), 0);
    EXPECT_EQ(mode, 1u);

    auto lineID = record<VARSTRING>(64);
    ASSERT_EQ(fn().TSPI_phoneGetID(hd, reinterpret_cast<LPVARSTRING>(lineID.data()), u"tapi/line", nullptr), 0);
    // The inner call reads where the string starts, the outer one reads the ID stored there. The
    // phone sits on channel 0, so the answer is the first line.
    EXPECT_EQ(word(lineID, word(lineID, offsetof(VARSTRING, dwStringOffset))), ProviderHarness::kLineBase);
    EXPECT_EQ(fn().TSPI_phoneGetID(hd, reinterpret_cast<LPVARSTRING>(lineID.data()), u"wave/out", nullptr),
              PHONEERR_INVALDEVICECLASS);
    // Gain and volume give a different error here than the device does when called directly, where
    // every set function answers PHONEERR_OPERATIONUNAVAIL.
    EXPECT_EQ(fn().TSPI_phoneSetGain(7, hd, PHONEHOOKSWITCHDEV_HANDSET, 100), PHONEERR_OPERATIONFAILED);
    EXPECT_EQ(fn().TSPI_phoneSetVolume(7, hd, PHONEHOOKSWITCHDEV_HANDSET, 100), PHONEERR_OPERATIONFAILED);
    EXPECT_EQ(fn().TSPI_phoneSetLamp(7, hd, kCA1, PHONELAMPMODE_OFF), PHONEERR_OPERATIONUNAVAIL);
    auto info = record<PHONEBUTTONINFO>(sizeof(PHONEBUTTONINFO));
    ASSERT_EQ(fn().TSPI_phoneGetButtonInfo(hd, kCA1, reinterpret_cast<LPPHONEBUTTONINFO>(info.data())), 0);
    EXPECT_EQ(word(info, offsetof(PHONEBUTTONINFO, dwButtonMode)), PHONEBUTTONMODE_CALL);

    EXPECT_EQ(fn().TSPI_phoneClose(hd), 0);
    // One close stops the channel although the phone was opened twice: opens are not counted.
    EXPECT_EQ(FakeTsdi::instance().count("TSDI_StopChannel"), 1u);
    // A value that belongs to no phone is answered with an error.
    EXPECT_EQ(fn().TSPI_phoneClose(reinterpret_cast<HDRVPHONE>(uintptr_t{0x1234})), PHONEERR_INVALPHONEHANDLE);
}

} // namespace
} // namespace tsp::provider::testing
