#pragma once

// The PBX frame tests' fixture: a small test class on the frame (its own set with second lamps, a
// layout-less model, board-button limits, configurable and feature-code rows, an 'F' reason
// letter) on the family tests' fixture (FamilyFixture.h).

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/channel/HardwareInstanceSet.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/pbx/frame/PbxLineDevice.h"
#include "tsp/provider/pbx/frame/tests/FamilyFixture.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::testing {


using namespace tsp::provider;
using namespace tsp::provider::pbx;

constexpr DWORD kNone = line::kButtonFunctionNone;
constexpr DWORD kNB = kNoBoardButton;

// A test set: the keypad, three fixed keys (one without key code, one with a lamp only) and four
// line keys with an in-use second lamp. The Lucent default record configures board buttons 0
// and 1 (appearances of "100") and 8 and 9 (message waiting on and off).
constexpr PhoneButtonInfo kLayout[] = {
    {u"0", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"1", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"2", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"3", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"4", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"5", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"6", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"7", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"8", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"9", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"*", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"#", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNB},
    {u"Conference", kModeFeature, 1, 0, 0x8006, 0, 0, 0, kNB},       // 12
    {u"Message", kModeDummy, 38, 1, 0, 0, 0x800D, 0, 0x0008},        // 13: lamp, no key code
    {u"Hold", kModeFeature, 4, 1, 0x800A, 0, 0, 0, 0x0009},          // 14
    {u"Line 1", kModeCall, 0, 1, 0x800E, 0, 0x800F, 0x8030, 0x0000}, // 15
    {u"Line 2", kModeCall, 0, 1, 0x8010, 0, 0x8011, 0x8031, 0x0001}, // 16
    {u"Line 3", kModeCall, 0, 1, 0x8012, 0, 0x8013, 0x8032, 0x0002}, // 17
    {u"Line 4", kModeCall, 0, 1, 0x8014, 0, 0x8015, 0, 0x0103},      // 18: no second lamp
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

constexpr PhoneInfo kPhones[] = {
    {u"TestSet", 2, 24, kLayout},
    {u"NoKeys", 1, 16, nullptr},
    {nullptr, 0, 0, nullptr},
};

constexpr ConfigurableButtonEntry kConfigurable[] = {
    {u"Send All Calls", 1, kModeFeature, 0x21, 0, 1, u"Sends every call to coverage"},
    {u"Busy Indicator", 1, kModeDummy, 0x22, 0, 1, u"Shows a station's state"},
    {nullptr},
};

constexpr FeatureCodeInfo kFeatureCodes[] = {
    {u"Send All Calls", u"*21"},
    {nullptr, nullptr},
};

constexpr ReasonLetter kLetters[] = {{'A', 8}, {'B', 2}, {'D', 1}, {'N', 4}, {'F', 8}, {0, 0}};

const PbxClassInfo kInfo = [] {
    PbxClassInfo info{"CTestPbx", "CTestPbx Constructor", "CTestPbx Destructor", kPhones};
    info.traceModelNotFound = true;
    info.secondLamps = true;
    info.maxBoardType = 1;
    info.maxBoardIndex = 0x0F;
    info.maxConference = 3;
    info.configurable = kConfigurable;
    info.featureCodes = kFeatureCodes;
    info.reasonLetters = kLetters;
    return info;
}();

class TestPbxLine : public CPbxLineDevice {
public:
    TestPbxLine(const PbxClassInfo& info, CHardwareInstance* channel, std::u16string name,
                std::unique_ptr<VPhone> phone)
        : CPbxLineDevice(info, channel, std::move(name), std::move(phone))
    {
    }
    void OnLineEvent(const ChannelRecord&, uint32_t) override {}
    // Displays the line handed to the class.
    std::atomic<int> displays{0};
    void OnNewDisplay() override { ++displays; }
    void ReleaseFailedCall(CTSPCall*) override {}
    void RefreshCallInfo(CTSPCall*) override {}
    void processSeizeAddress(CAsyncRequest*) override {}
    void processReleaseAppearance(CAsyncRequest*) override {}

    // A feature worker of the test's own, run for hold requests.
    std::function<void(TestPbxLine&, CAsyncRequest*)> holdWorker;
    void processHold(CAsyncRequest* request) override
    {
        if (holdWorker)
            holdWorker(*this, request);
    }

    // A class's refusal of message waiting.
    LONG mwiRefusal = 0;
    LONG CheckMessageWaiting(CAsyncRequest*) override { return mwiRefusal; }

    // Message waiting as the device-specific request runs it: the sub-machine inside a step of its
    // own, its step kept in the request's spare word between passes; its step 1 completes the
    // request with 0, its step 2 with the result.
    static constexpr DWORD kOuterStep = 11;
    void processDevSpecific(CAsyncRequest* request) override
    {
        if (request->GetState() == STEP_START) {
            request->SetSpare(0, STEP_START);
            request->SetStateTimeout(kOuterStep, 0);
        }
        request->SetState(request->GetSpare(0));
        processMWI(request);
        const DWORD inner = request->GetState();
        if (inner == STEP_COMPLETE || inner == STEP_FAIL) {
            CompleteRequest(inner == STEP_COMPLETE ? 0 : request->GetResult(), true);
            return;
        }
        request->SetSpare(0, inner);
        request->SetState(kOuterStep);
    }
};

constexpr size_t kChannels = 2;

class PbxFrameTest : public FamilyTest<TestPbxLine> {
protected:
    std::unique_ptr<CLineDevice> makeLine(CHardwareInstance* channel, std::u16string name) override
    {
        return std::make_unique<TestPbxLine>(classInfo, channel, std::move(name), std::make_unique<VPhone>());
    }

    // Every channel reports `phone` on a Lucent integration.
    // The lines take a copy of `info` that lives as long as the fixture.
    void start(std::u16string_view phone = u"TestSet", const PbxClassInfo& info = kInfo)
    {
        provider.reset();
        classInfo = info;
        FamilyTest::start({u"Test Switch", std::u16string(phone), u"Lucen74", kChannels}, false);
    }

    PbxClassInfo classInfo = kInfo;
};

} // namespace tsp::provider::pbx::testing
