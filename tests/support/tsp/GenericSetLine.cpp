#include "tests/support/tsp/GenericSetLine.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"
#include "tsp/vorka/Vorka.h"

namespace tests::support {

using namespace tsp::provider;
using namespace tsp::provider::pbx;

namespace {

constexpr DWORD kNone = line::kButtonFunctionNone;
constexpr DWORD kNoBoard = kNoBoardButton;

// The simulated Lucent station's keys, rows 0-26 of its layout.
constexpr PhoneButtonInfo kLayout[] = {
    {u"0", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"1", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"2", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"3", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"4", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"5", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"6", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"7", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"8", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"9", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"*", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"#", kModeKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"Conference", kModeFeature, line::kButtonFunctionConference, 0, 0x8006, 0, 0, 0, kNoBoard},
    {u"Drop", kModeFeature, 3, 0, 0x8004, 0, 0, 0, kNoBoard},
    {u"Hold", kModeFeature, line::kButtonFunctionHold, 0, 0x800A, 0, 0, 0, kNoBoard},
    {u"Message", kModeDummy, 38, 0, 0, 0, 0x800D, 0, kNoBoard},
    {u"Transfer", kModeFeature, line::kButtonFunctionTransfer, 0, 0x8008, 0, 0, 0, kNoBoard},
    {u"Call Appearance/Feature 1", kModeCall, 0, 1, 0x800E, 0, 0x800F, 0x800E, 0x0},
    {u"Call Appearance/Feature 2", kModeCall, 0, 1, 0x8010, 0, 0x8011, 0x8010, 0x1},
    {u"Call Appearance/Feature 3", kModeCall, 0, 1, 0x8012, 0, 0x8013, 0x8012, 0x2},
    {u"Call Appearance/Feature 4", kModeCall, 0, 1, 0x8014, 0, 0x8015, 0x8014, 0x3},
    {u"Call Appearance/Feature 5", kModeCall, 0, 1, 0x8016, 0, 0x8017, 0x8016, 0x4},
    {u"Call Appearance/Feature 6", kModeCall, 0, 1, 0x8018, 0, 0x8019, 0x8018, 0x5},
    {u"Call Appearance/Feature 7", kModeCall, 0, 1, 0x801A, 0, 0x801B, 0x801A, 0x6},
    {u"Call Appearance/Feature 8", kModeCall, 0, 1, 0x801C, 0, 0x801D, 0x801C, 0x7},
    {u"Call Appearance/Feature 9", kModeCall, 0, 1, 0x801E, 0, 0x801F, 0x801E, 0x8},
    {u"Call Appearance/Feature 10", kModeCall, 0, 1, 0x8020, 0, 0x8021, 0x8020, 0x9},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
};

constexpr PhoneInfo kModels[] = {
    {u"7434D", 1, 40, kLayout},
    {u"8434", 2, 40, kLayout},
    {nullptr, 0, 0, nullptr},
};

const PbxClassInfo kClassInfo = [] {
    PbxClassInfo info{"GenericSetLine", "GenericSetLine Constructor", "GenericSetLine Destructor", kModels};
    // An appearance's in-use lamp is its second lamp; board button ids are indexes of type 0.
    info.secondLamps = true;
    info.maxBoardType = 0;
    return info;
}();

constexpr DWORD kStepDone = STEP_COMPLETE;
constexpr DWORD kStepFailed = STEP_FAIL;

// The rule file of the install root, read while no rules are loaded and the file is there.
void readRuleFile(int channel)
{
    if (VORKA_read_config(nullptr, channel) == 0)
        return;
    const char* root = std::getenv("QLPCPATH");
    const std::string path = std::string(root && *root ? root : "/opt/qlpc") + kGenericRuleFile;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const int16_t status = VORKA_read_config(path.c_str(), channel);
    TraceLog(channel, "VORKA_read_config returns 0x%lx", static_cast<DWORD>(static_cast<int32_t>(status)));
}

} // namespace

GenericSetLine::GenericSetLine(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone)
    : CPbxLineDevice(kClassInfo, channel, std::move(name), std::move(phone))
{
}

const PbxClassInfo& GenericSetLine::ClassTables() { return kClassInfo; }

// Init makes the buttons once: the line's first Init reads the rule file when it is there.
int GenericSetLine::CreateButtons()
{
    readRuleFile(GetChannelIndex());
    return CPbxLineDevice::CreateButtons();
}

// The lamp handler: an appearance's status lamp (lamp 0) makes and ends the calls on it. A flash
// with no call on the button is a new offering call; the lamp going out ends the call that is
// still there, unless a drop is at work on it. Other lamps live in the virtual phone only.
void GenericSetLine::OnLineEvent(const ChannelRecord& record, uint32_t count)
{
    if (record[0] != TSDI_LAMP_RAW)
        return;
    const DWORD mode = record[1];
    const DWORD rawID = record[2] + (count > 2 ? record[3] * 256 : 0);
    const LONG answer = GetLampID_TSP(rawID);
    if (answer == -1 || (static_cast<DWORD>(answer) & kSecondLampBit))
        return;
    const int button = static_cast<int>(answer);
    std::lock_guard lock(Mutex());
    CTSPButton* key = GetButton(static_cast<DWORD>(button));
    if (!key || key->GetButtonMode() != PHONEBUTTONMODE_CALL)
        return;
    CTSPCall* existing = FindCallOnButton(button, nullptr);
    if (mode == PHONELAMPMODE_FLASH) {
        if (existing)
            return;
        auto* call = new CCall(this, nullptr, key->GetAddressID(), button);
        TraceLog(GetChannelIndex(), "new CCall(%lx,%lx,%lx) at %lx", DWORD{0}, key->GetAddressID(),
                 static_cast<DWORD>(button), reinterpret_cast<uint64_t>(call));
        AddCall(call);
        call->NotifyNewCall();
        call->SetState(LINECALLSTATE_OFFERING, 0);
    } else if (mode == PHONELAMPMODE_OFF && existing) {
        if (existing->GetRequest() && existing->GetRequest()->GetType() == REQUEST_DROP)
            return;
        if (existing->GetCallState() & (LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED))
            existing->IdleIt();
        else
            existing->SetState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
    }
}

// The display parser: the selected call, else the last offering call, takes the set's display.
// The display rules name its parties when the engine holds rules; without rules a display of the
// simulated Lucent set's form "<letter>=<number> <name>" names the caller.
void GenericSetLine::OnNewDisplay()
{
    std::lock_guard lock(Mutex());
    CTSPCall* call = GetSelectedCall();
    if (!call)
        call = GetCallLastOffering();
    if (!call)
        return;
    const std::u16string text = GetVPhone()->GetDisplay();
    call->SetDisplay(text);
    if (ParseDisplayByRules(call, text) != RuleParse::NotLoaded)
        return;
    const CallerDisplay caller = ParseCallerDisplay(text);
    if (caller.number.empty())
        return;
    call->SetCallerID(caller.number.c_str(), 0);
    if (!caller.name.empty())
        call->SetCallerID(caller.name.c_str(), 0);
}

CallerDisplay ParseCallerDisplay(std::u16string_view text)
{
    CallerDisplay out;
    if (text.size() < 3 || text[0] < u'a' || text[0] > u'z' || text[1] != u'=')
        return out;
    size_t i = 2;
    while (i < text.size() && text[i] != u' ')
        ++i;
    const std::u16string_view number = text.substr(2, i - 2);
    if (number.empty() || !IsDialableString(number))
        return out;
    std::u16string_view name = i < text.size() ? text.substr(i) : std::u16string_view();
    while (!name.empty() && name.front() == u' ')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == u' ')
        name.remove_suffix(1);
    out.number = std::u16string(number);
    out.name = std::u16string(name);
    return out;
}

void GenericSetLine::ReleaseFailedCall(CTSPCall*) { requestOnHook(); }
void GenericSetLine::RefreshCallInfo(CTSPCall*) {}

LONG GenericSetLine::CanCallHold(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallUnhold(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallBlindTransfer(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallSetupTransfer(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallCompleteTransfer(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallSetupConference(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallPrepareAddToConference(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallAddToConference(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }

// The seize and release sub-machines. On the simulated Lucent station a press of a ringing
// appearance's key answers it and a press of an idle one seizes it with dial tone; going on hook
// ends the current call. The appearance's status lamp (lamp 0) tells when the set has done it.
namespace {
constexpr DWORD kStepLampWait = 10;
constexpr DWORD kLampWaitMs = 4000;
} // namespace

void GenericSetLine::processSeizeAddress(CAsyncRequest* request)
{
    CTSPCall* call = request->GetCall();
    const int button = call ? call->GetButtonID() : -1;
    switch (request->GetState()) {
    case 0:
        if (button < 0 || !requestBtnPress(static_cast<DWORD>(button))) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(kStepFailed);
            return;
        }
        request->SetStateTimeout(kStepLampWait, kLampWaitMs);
        break;
    case kStepLampWait:
        if (GetVPhone()->GetLampMode(static_cast<DWORD>(button), 0) == PHONELAMPMODE_STEADY) {
            request->SetStateTimeout(kStepDone, 0);
        } else if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "GenericSetLine::processSeizeAddress - %s!", std::string_view("Timed out"));
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(kStepFailed);
        }
        break;
    default: break;
    }
}

void GenericSetLine::processReleaseAppearance(CAsyncRequest* request)
{
    CTSPCall* call = request->GetCall();
    const int button = call ? call->GetButtonID() : -1;
    const auto lampOff = [&] {
        return button < 0 || GetVPhone()->GetLampMode(static_cast<DWORD>(button), 0) == PHONELAMPMODE_OFF;
    };
    switch (request->GetState()) {
    case 0:
        if (lampOff()) {
            request->SetStateTimeout(kStepDone, 0);
            return;
        }
        if (!requestOnHook()) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(kStepFailed);
            return;
        }
        request->SetStateTimeout(kStepLampWait, kLampWaitMs);
        break;
    case kStepLampWait:
        if (lampOff()) {
            request->SetStateTimeout(kStepDone, 0);
        } else if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "GenericSetLine::processReleaseAppearance - %s!",
                     std::string_view("Timed out"));
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(kStepFailed);
        }
        break;
    default: break;
    }
}

} // namespace tests::support
