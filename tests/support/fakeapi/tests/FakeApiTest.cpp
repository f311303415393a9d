// The scripted native API and detection as the samples' tests use them: answers and outputs,
// the event waits on the test clock and their ends, and the shared builds bound by name.

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "platform/base/DynamicLibrary.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/fakeapi/FakeApi.h"
#include "tests/support/fakeapi/FakeQlinQLDetect.h"

namespace {

using fakeapi::Answer;
using fakeapi::Script;

TEST(FakeApiTest, AnswersComeQueuedThenByDefaultAndOutputsStayInTheirRecords)
{
    Script script;
    script.push("ql_sys_reset", Answer{QL_OK, {fakeapi::u32(7), fakeapi::u32(24)}});
    script.push("ql_sys_reset", QL_NO_BOARD);
    script.setDefault("ql_sys_reset", QL_SYS_BUSY);
    UINT_T unused = 0, channels = 0;
    EXPECT_EQ(ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels), QL_OK);
    EXPECT_EQ(unused, 7u);
    EXPECT_EQ(channels, 24u);
    EXPECT_EQ(ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels), QL_NO_BOARD);
    EXPECT_EQ(ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels), QL_SYS_BUSY);
    EXPECT_EQ(ql_dial(3, const_cast<char*>("4002")), QL_OK);

    // A longer output is cut at the record; a shorter one leaves the rest as it was; the
    // 16-bit light state leaves the upper half.
    fakeapi::Bytes big(500, 'x');
    script.push("ql_get_switch_info", Answer{QL_OK, {big}});
    script.push("ql_get_light", Answer{QL_OK, {fakeapi::u32(0xFFFF0053)}});
    struct {
        QL_SWITCH_INFO info;
        uint8_t guard[4];
    } held{{}, {1, 2, 3, 4}};
    EXPECT_EQ(ql_get_switch_info(0, &held.info), QL_OK);
    EXPECT_EQ(held.info.phone_set_code, 0x7878);
    EXPECT_EQ(held.guard[0], 1);
    UINT_T state = 0xAAAA0000u;
    EXPECT_EQ(ql_get_light(1, 2, 3, &state), QL_OK);
    EXPECT_EQ(state, 0xAAAA0053u);

    EXPECT_EQ(script.callTexts(),
              (std::vector<std::string>{"ql_sys_reset(80)", "ql_sys_reset(80)", "ql_sys_reset(80)", "ql_dial(3, 4002)",
                                        "ql_get_switch_info(0)", "ql_get_light(1, 2, 3)"}));
    EXPECT_STREQ(ql_get_err_mnemonic(QL_OK), "QL_OK");
    EXPECT_STREQ(ql_get_evt_str(QL_RING_DETECTED), "QL_RING_DETECTED");
}

TEST(FakeApiTest, EventWaitsRunOnTheTestClockAndEndWithTheChannel)
{
    tests::support::TestClockScope clock;
    Script script;
    script.pushEvent(2, QL_RING_DETECTED, 7);
    USHORT_T code = 0, datum = 0;
    EXPECT_EQ(ql_get_event(2, &code, &datum, 100), QL_OK);
    EXPECT_EQ(code, QL_RING_DETECTED);
    EXPECT_EQ(datum, 7);
    EXPECT_EQ(ql_get_event(2, &code, &datum, 0), QL_QUEUE_EMPTY);
    EXPECT_EQ(ql_get_event(2, &code, &datum, -2), QL_BAD_TIMEOUT);

    // A wait of 1000 ms: not over at 999, over at 1000.
    auto timed = std::async(std::launch::async, [&] {
        USHORT_T c = 0, d = 0;
        return ql_get_event(2, &c, &d, 1000);
    });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceMs(999);
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(timed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock->advanceMs(1);
    EXPECT_EQ(timed.get(), QL_QUEUE_EMPTY);

    // An event pushed while a wait runs ends it; ql_close_chan ends a wait without end.
    auto woken = std::async(std::launch::async, [&] {
        USHORT_T c = 0, d = 0;
        const auto result = ql_get_event(5, &c, &d, 5000);
        return std::make_pair(result, c);
    });
    ASSERT_TRUE(clock->waitForSleepers(1));
    script.pushEvent(5, QL_OFF_HK_STATE, 0);
    EXPECT_EQ(woken.get(), std::make_pair(QL_RETURN_STATUS_T{QL_OK}, USHORT_T{QL_OFF_HK_STATE}));
    auto forever = std::async(std::launch::async, [&] {
        USHORT_T c = 0, d = 0;
        return ql_get_event(5, &c, &d, QL_WAIT_FOREVER);
    });
    ASSERT_TRUE(script.waitForCalls("ql_get_event", 6));
    while (script.waiting() == 0)
        std::this_thread::yield();
    script.push("ql_close_chan", QL_BD_FAIL);
    EXPECT_EQ(ql_close_chan(5), QL_BD_FAIL);
    EXPECT_EQ(forever.get(), QL_STOP);

    // A default answer comes at once, without waiting; a queued one before any event.
    script.setDefault("ql_get_event", QL_STOP);
    EXPECT_EQ(ql_get_event(9, &code, &datum, 100), QL_STOP);
    script.pushEvent(9, QL_DIAL_OK, 1);
    script.push("ql_get_event", Answer{QL_OK, {fakeapi::u16(QL_ANSWER), fakeapi::u16(3)}});
    EXPECT_EQ(ql_get_event(9, &code, &datum, 100), QL_OK);
    EXPECT_EQ(code, QL_ANSWER);
    EXPECT_EQ(ql_get_event(9, &code, &datum, 100), QL_OK);
    EXPECT_EQ(code, QL_DIAL_OK);
}

TEST(FakeApiTest, TheSharedBuildsAreTheOnesABindingByNameLoads)
{
    ASSERT_EQ(::setenv("QLPC_LIB_DIR", FAKEAPI_LIB_DIR, 1), 0);
    auto api = platform::base::DynamicLibrary::load("qlpcapi.dll");
    auto detect = platform::base::DynamicLibrary::load("QlinQLDetect.dll");
    ::unsetenv("QLPC_LIB_DIR");
    ASSERT_TRUE(api.ok()) << platform::base::DynamicLibrary::lastLoadError();
    ASSERT_TRUE(detect.ok()) << platform::base::DynamicLibrary::lastLoadError();

    Script script;
    script.push("ql_init_chan", QL_BAD_CHAN);
    auto initChan = api->function<QL_RETURN_STATUS_T(UINT_T)>("ql_init_chan");
    ASSERT_TRUE(initChan.ok());
    EXPECT_EQ((*initChan)(600), QL_BAD_CHAN);
    EXPECT_EQ(script.callTexts(), std::vector<std::string>{"ql_init_chan(600)"});

    fakeapi::DetectScript detection;
    auto integrationDetect = detect->function<int(QL_INTEGRATION_INFO*)>("IntegrationDetect");
    ASSERT_TRUE(integrationDetect.ok());
    QL_INTEGRATION_INFO info{};
    EXPECT_EQ((*integrationDetect)(&info), QL_DETECT_FOUND);
    EXPECT_EQ(info.FamilyType, uint32_t{QL_FAMILY_KWX});
    EXPECT_EQ(info.PhoneType, uint32_t{QL_INTEGRATION_ATT});
    EXPECT_STREQ(info.PhoneString, "Lucent 7434 Phone Set");
    detection.set(QL_DETECT_NO_CONFIGURATION, QL_INTEGRATION_INFO{});
    EXPECT_EQ((*integrationDetect)(&info), QL_DETECT_NO_CONFIGURATION);
    EXPECT_EQ((*integrationDetect)(nullptr), QL_DETECT_NO_PBX);
    EXPECT_EQ(detection.calls(), 3u);
}

} // namespace
