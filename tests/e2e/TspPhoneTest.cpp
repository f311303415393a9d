// The phone device of a channel end to end: the configured system with the voice software
// running, the provider's test variant linked into this process over real hsk (no tapisrv: one
// hsk per run root), a phone device given to it on channel 3 (station "0 3") by the harness's
// test-only path. The ring reaches the phone as ring mode, lamp and display; an off-hook request
// of the line brings the set's voice state and so the phone's hook switch.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/tapi/RecordCodec.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tsp/ProviderHarness.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/provider/TSP.h"
#include "tsp/provider/line/LineDevice.h"

using namespace platform::tapi;

namespace tests::e2e {
namespace {

constexpr const char* kSystem =
    "voice boards=6\nboard slot=0 serial=QL000100 kind=kwx\nboard slot=1 serial=QL000200 kind=kwmr\n";
constexpr uint32_t kChannel = 3;
constexpr DWORD kAppearance1 = 17;

bool eventually(const std::function<bool()>& done, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class TspPhoneE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(system.installImages());
        const auto configured = system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto voice = system.installVoice();
        ASSERT_EQ(voice.code, 0) << voice.output;
    }

    DaemonHarness harness{kSystem};
    support::KwxSystem system{harness.roots()};
};

TEST_F(TspPhoneE2e, ThePhoneOfChannel3FollowsItsSet)
{
    support::TapiRecorder tapi;
    support::ProviderHarness provider(support::linkedTspi(), tapi);
    ASSERT_EQ(provider.start(), 0);
    // One phone per channel up to channel 3, so that its device index is its line's.
    LONG id = -1;
    for (uint32_t channel = 0; channel <= kChannel; ++channel)
        id = support::addLinkedPhone(channel);
    ASSERT_EQ(id, LONG(support::ProviderHarness::kPhoneBase + kChannel));
    const auto& fn = provider.fn();

    HDRVPHONE phone = nullptr;
    const auto htPhone = reinterpret_cast<HTAPIPHONE>(uintptr_t{0x9103});
    ASSERT_EQ(fn.TSPI_phoneOpen(static_cast<DWORD>(id), htPhone, &phone, TSPI_VERSION, tapi.phoneEvent()), 0);
    std::vector<uint8_t> lineID(64, 0);
    setFieldAt(lineID, 0, 64);
    ASSERT_EQ(fn.TSPI_phoneGetID(phone, reinterpret_cast<LPVARSTRING>(lineID.data()), u"tapi/line", nullptr), 0);
    EXPECT_EQ(fieldAt(lineID, fieldAt(lineID, offsetof(VARSTRING, dwStringOffset))), provider.lineID(kChannel));

    auto posted = [&](DWORD state) {
        for (const auto& e : tapi.events(PHONE_STATE))
            if (e.htPhone == htPhone && e.p1 == state)
                return true;
        return false;
    };
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "3", "--from", "5551234", "--name", "J SMITH"}), 0);
    ASSERT_TRUE(eventually([&] {
        return posted(PHONESTATE_RINGMODE) && posted(PHONESTATE_LAMP) && posted(PHONESTATE_DISPLAY);
    }));
    DWORD mode = 0;
    ASSERT_TRUE(eventually([&] {
        return fn.TSPI_phoneGetLamp(phone, kAppearance1, &mode) == 0 && mode == PHONELAMPMODE_FLASH;
    }));
    std::vector<uint8_t> display(256, 0);
    setFieldAt(display, 0, static_cast<uint32_t>(display.size()));
    ASSERT_EQ(fn.TSPI_phoneGetDisplay(phone, reinterpret_cast<LPVARSTRING>(display.data())), 0);
    const std::string text(reinterpret_cast<const char*>(display.data() +
                                                         fieldAt(display, offsetof(VARSTRING, dwStringOffset))));
    EXPECT_NE(text.find("5551234"), std::string::npos) << text;

    DWORD devices = 0xFF;
    ASSERT_EQ(fn.TSPI_phoneGetHookSwitch(phone, &devices), 0);
    EXPECT_EQ(devices, 0u);
    auto* line = dynamic_cast<tsp::provider::CLineDevice*>(tsp::provider::TheProvider().GetLineDevice(kChannel));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->requestOffHook(), 1);
    ASSERT_TRUE(eventually([&] { return posted(PHONESTATE_HANDSETHOOKSWITCH); }));
    ASSERT_EQ(fn.TSPI_phoneGetHookSwitch(phone, &devices), 0);
    EXPECT_EQ(devices, PHONEHOOKSWITCHDEV_HANDSET);
    ASSERT_EQ(line->requestOnHook(), 1);

    EXPECT_EQ(fn.TSPI_phoneClose(phone), 0);
    EXPECT_EQ(provider.shutdown(), 0);
}

} // namespace
} // namespace tests::e2e
