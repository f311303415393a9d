#include "tsp/provider/pbx/rolm/RLM8000.h"

#include <cstdlib>
#include <new>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/frame/CallMoves.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"
#include "tsp/vorka/Vorka.h"

namespace tsp::provider::pbx::rolm {

namespace {

// The board button ids the class knows: the line keys (type 0, index 0-34) and the feature keys
// (type 1, index 0-2).
constexpr DWORD kLineKeyType = 0;
constexpr DWORD kMaxLineKeyIndex = 34;
constexpr DWORD kFeatureKeyType = 1;
constexpr DWORD kMaxFeatureKeyIndex = 2;

// TSDI_RINGER_ENABLE's values.
constexpr uint32_t kRingerOff = 0;
constexpr uint32_t kRingerOn = 1;

constexpr const char16_t* kVariantNames[kVariantCount] = {
    u"Rolm 8000 Series",
    u"Rolm 9751 Series (9005 and earlier)",
    u"Rolm 9751 Series (9006 and later)",
};
constexpr const char* kRuleFiles[kVariantCount] = {"rolm8004.cfg", "rolm9005.cfg", "rolm9006.cfg"};
constexpr const char* kDefaultInstallRoot = "/opt/qlpc";

} // namespace

const char16_t* VariantName(int variant)
{
    return variant >= 0 && variant < kVariantCount ? kVariantNames[variant] : u"";
}

const char* VariantRuleFile(int variant)
{
    return variant >= 0 && variant < kVariantCount ? kRuleFiles[variant] : "";
}

std::string RuleFilePath(int variant)
{
    const char* root = std::getenv("QLPCPATH");
    std::string path = root && *root ? root : kDefaultInstallRoot;
    return path + "/pbx/rolm/" + VariantRuleFile(variant);
}

CRLM8000::CRLM8000(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone)
    : CPbxLineDevice(kRolmClassInfo, channel, std::move(name), std::move(phone))
{
}

CRLM8000::~CRLM8000() = default;

std::unique_ptr<CLineDevice> CRLM8000::Create(CHardwareInstance* channel, std::u16string name,
                                              std::unique_ptr<VPhone> phone)
{
    return std::make_unique<CRLM8000>(channel, std::move(name), std::move(phone));
}

int CRLM8000::SetSwitchType(const std::u16string& switchName, const std::u16string&)
{
    for (int v = 0; v < kVariantCount; ++v) {
        if (switchName == kVariantNames[v])
            m_variant = v;
    }
    return 1;
}

int CRLM8000::CreateButtons()
{
    TraceLog(GetChannelIndex(), "Start ROLM8000::CreateButtons");
    TraceLog(GetChannelIndex(), "GetPhoneModel returns: |%s|", GetPhoneModel());
    if (!CPbxLineDevice::CreateButtons())
        return 0;
    TraceLog(GetChannelIndex(), "Done creating %ld buttons", GetNumButtons());
    TraceLog(GetChannelIndex(), "End CRolm8000::CreateButtons, return TRUE");
    return 1;
}

int CRLM8000::GetConfiguration()
{
    TraceLog(GetChannelIndex(), "Start CROLM8000::GetConfiguration");
    return CPbxLineDevice::GetConfiguration();
}

int CRLM8000::CreateAddresses()
{
    TraceLog(GetChannelIndex(), "Start CROLM8000::CreateAddresses");
    if (!m_appearances.CreateAddressesStationFirst())
        return 0;
    TraceLog(GetChannelIndex(), "End CROLM8000::CreateAddresses, return TRUE");
    return 1;
}

LONG CRLM8000::ostrelToPellam_buttonID(DWORD boardButtonID)
{
    const DWORD type = boardButtonID >> 8;
    const DWORD index = boardButtonID & 0xFF;
    if (type != kLineKeyType && type != kFeatureKeyType) {
        TraceLog(GetChannelIndex(), "CRLM8000::ostrelToPellam_buttonID(), invalid Type");
        return -1;
    }
    if ((type == kLineKeyType && index > kMaxLineKeyIndex) ||
        (type == kFeatureKeyType && index > kMaxFeatureKeyIndex)) {
        TraceLog(GetChannelIndex(), "CRLM8000::ostrelToPellam_buttonID(), invalid ID");
        return -1;
    }
    // The frame traces a board button id no row carries.
    return CPbxLineDevice::ostrelToPellam_buttonID(boardButtonID);
}

LONG CRLM8000::GetAvailableAppearance(LONG addressID, LONG appearance)
{
    return m_appearances.GetAvailableAppearance(addressID, appearance);
}

void CRLM8000::InvalidateCall(CTSPCall* call)
{
    {
        std::lock_guard lock(Mutex());
        m_appearances.InvalidateCall(call);
    }
    CPbxLineDevice::InvalidateCall(call);
}

DWORD CRLM8000::buttonLamp(int button) const
{
    const VPhone* phone = GetVPhone();
    if (!phone || button < 0)
        return PHONELAMPMODE_OFF;
    return phone->GetLampMode(static_cast<DWORD>(button), 0);
}

int CRLM8000::ConnectButton() const { return FindButtonByFunction(kFunctionConnect); }
int CRLM8000::CallWaitingButton() const { return FindButtonByFunction(kFunctionCallWaiting); }

void CRLM8000::OnLineEvent(const ChannelRecord& record, uint32_t count)
{
    const int ch = GetChannelIndex();
    auto value = [&](uint32_t i) { return i <= count ? record[i] : 0u; };
    switch (record[0]) {
    case TSDI_VOICE_STATE:
        TraceLog(ch, "CRLM8000::EventVoiceState:  device=0x%lx  volume=0x%ld", value(1), value(2));
        EventVoiceState();
        break;
    case TSDI_RINGER_ENABLE:
        if (value(1) == kRingerOff)
            TraceLog(ch, "CRLM8000::OnLineEvent() Ringer Off");
        else if (value(1) == kRingerOn)
            TraceLog(ch, "CRLM8000::OnLineEvent() Ringer On");
        else
            TraceLog(ch, "CRLM8000::OnLineEvent() Ringer Cadence");
        break;
    case TSDI_RINGER_DISABLE: TraceLog(ch, "CRLM8000::OnLineEvent() Ringer Disable"); break;
    case TSDI_DISPLAY_CLEAR: TraceLog(ch, "CRLM8000::OnLineEvent() Display Cleared"); break;
    case TSDI_LAMP_RAW: {
        const DWORD mode = value(1);
        const LONG button = GetLampID_TSP(value(2) + value(3) * 256);
        CTSPButton* key = button >= 0 ? GetButton(static_cast<DWORD>(button)) : nullptr;
        if (!key) {
            TraceLog(ch, "GetButtonDescription(%lx) error", static_cast<DWORD>(button));
            break;
        }
        TraceLog(ch, "%s lamp %s. ID=%lx", key->GetDescription(), std::string(LampTraceName(mode)),
                 static_cast<DWORD>(button));
        EventLampStatus(static_cast<int>(button), mode);
        break;
    }
    case TSDI_CHAN_INFO: OnChannelInfo(value(1), value(2), value(3)); break;
    default: break;
    }
}

void CRLM8000::OnChannelInfo(uint32_t set, uint32_t integration, uint32_t switchType)
{
    const int ch = GetChannelIndex();
    TraceLog(ch, "CRLM8000::OnLineEvent() TSDI_CHAN_INFO SET: %d INT: %d SWITCH: %d", static_cast<int>(set),
             static_cast<int>(integration), static_cast<int>(switchType));
    int variant;
    {
        std::lock_guard lock(Mutex());
        // Another switch type keeps the variant, the names and the conference size the line has.
        if (switchType >= 1 && switchType <= 3) {
            m_variant = static_cast<int>(switchType) - 1;
            std::u16string name = VariantName(m_variant);
            name.resize(std::min(name.size(), kMaxSwitchName));
            SetSwitchName(name);
            SetSwitchInfo(name);
            for (DWORD a = 0; a < GetNumAddresses(); ++a) {
                if (CTSPAddress* address = GetAddress(a))
                    address->GetAddressCaps().dwMaxNumConference = kRolmConferenceParties;
            }
        }
        variant = m_variant;
    }
    // The engine's own lock keeps two lines reading at once apart.
    if (VORKA_read_config(nullptr, 0) != 0) {
        const std::string path = RuleFilePath(variant);
        const int16_t status = VORKA_read_config(path.c_str(), 0);
        TraceLog(ch, "CRLM8000::OnLineEvent() read rules %s: %d", path, static_cast<int>(status));
    }
}

void CRLM8000::EventLampStatus(int button, DWORD mode)
{
    std::lock_guard lock(Mutex());
    CTSPButton* key = GetButton(static_cast<DWORD>(button));
    if (!key)
        return;
    switch (key->GetButtonFunction()) {
    case line::kButtonFunctionCallAppearance:
    case line::kButtonFunctionBridgedAppearance:
        if (mode == PHONELAMPMODE_STEADY) {
            // A drop in progress sees the key lit while the flash goes through.
            CTSPCall* call = FindCallByButton(button, nullptr);
            if (call && call->GetRequest() && call->GetRequest()->GetType() == REQUEST_DROP) {
                TraceLog(GetChannelIndex(), "Lamp Steady on Rolm during a drop.");
                break;
            }
        }
        m_appearances.OnAppearanceLamp(button, mode, [this](CTSPCall* call) { ParseDisplay(call); });
        break;
    case kFunctionCallWaiting:
    case kFunctionConnect: consultLamp(mode); break;
    case kFunctionMessageIndicator:
        if (mode == PHONELAMPMODE_OFF)
            SetDevStatus(LINEDEVSTATUSFLAGS_MSGWAIT, false);
        else if (mode == PHONELAMPMODE_STEADY)
            SetDevStatus(LINEDEVSTATUSFLAGS_MSGWAIT, true);
        break;
    default: break;
    }
}

void CRLM8000::consultLamp(DWORD mode)
{
    const int ch = GetChannelIndex();
    TraceLog(ch, "EventLampStatus: I see a consult hold lamp go to %s", std::string(LampTraceName(mode)));
    const int connect = ConnectButton();
    if (mode == PHONELAMPMODE_OFF) {
        CTSPCall* onConnect = nullptr;
        for (CTSPCall* c = FindCallByButton(connect, nullptr); connect >= 0 && c; c = FindCallByButton(connect, c)) {
            if (c->GetCallState() != LINECALLSTATE_IDLE) {
                onConnect = c;
                break;
            }
        }
        CTSPCall* selected = GetSelectedCall();
        if (onConnect && onConnect != selected) {
            // The held party is gone, or the call waiting gave up.
            TraceLog(ch, "Call Waiting Light When Out - Ext A Went On-Hook");
            IdleAllOnButton(connect);
            return;
        }
        TraceLog(ch, "Call Waiting Light Went Out");
        if (connect >= 0) {
            SwapCalls(*this, m_consultButton, connect);
            IdleAllOnButton(connect);
        }
        if (onConnect && CTSPCall::ValidPtr(onConnect)) {
            SetSelectedCall(onConnect);
            const DWORD conferenced =
                GetNumCallsOnAddressInState(onConnect->GetAddressID(), LINECALLSTATE_CONFERENCED);
            TraceLog(ch, conferenced >= 2 ? "conferenced" : "not conferenced");
        }
        return;
    }
    if (mode != PHONELAMPMODE_WINK && mode != PHONELAMPMODE_FLASH)
        return;
    if (m_cwWinkMark) {
        m_cwWinkMark = false;
        TraceLog(ch, "EventLampStatus: Ignoring Call waiting wink event");
        return;
    }
    if (connect < 0 || FindCallOnButtonByState(connect, ~static_cast<DWORD>(LINECALLSTATE_IDLE)))
        return;
    // A call waits for the set: it is offered on the Connect key, and takes the selection only
    // from no call.
    TraceLog(ch, "EventLampStatus: call waiting wink creating new call");
    CTSPCall* selected = GetSelectedCall();
    const DWORD addressID = selected ? selected->GetAddressID() : 0;
    auto* call = new (std::nothrow) CCall(this, nullptr, addressID, connect);
    if (!call) {
        TraceLog(ch, "EventLampStatus: Unable to allocate new call on btn %ld", static_cast<DWORD>(connect));
        return;
    }
    TraceLog(ch, "EventLampStatus: new CCall(zero, %ld, %ld) at %lx", addressID, static_cast<DWORD>(connect),
             reinterpret_cast<uint64_t>(call));
    AddCall(call);
    call->NotifyNewCall();
    call->SetState(LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
    call->ModifyFlags(line::kCallFlagMarked, 1);
    if (!selected)
        SetSelectedCall(call);
}

void CRLM8000::EventVoiceState() { m_appearances.OnVoiceState(); }

const char16_t* CRLM8000::GetFeatureCodeDescription(DWORD index)
{
    TraceLog(GetChannelIndex(), "ROLM8000::GetFeatureCodeDescription |%ld|", index);
    return CPbxLineDevice::GetFeatureCodeDescription(index);
}

const char16_t* CRLM8000::GetDefaultFeatureCode(DWORD index)
{
    TraceLog(GetChannelIndex(), "ROLM8000::GetDefaultFeatureCode |%ld|", index);
    return CPbxLineDevice::GetDefaultFeatureCode(index);
}

const char16_t* CRLM8000::GetConfigurableButtonFeature(DWORD index)
{
    TraceLog(GetChannelIndex(), "ROLM8000::GetConfigurableButtonFeature |%ld|", index);
    return CPbxLineDevice::GetConfigurableButtonFeature(index);
}

void CRLM8000::ReleaseFailedCall(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    if (!CTSPCall::ValidPtr(call))
        return;
    const int button = call->GetButtonID();
    if (button >= 0 && buttonLamp(button) == PHONELAMPMODE_STEADY)
        requestBtnPress(static_cast<DWORD>(button));
}

LONG CRLM8000::CheckMessageWaiting(CAsyncRequest*) { return MessageWaitingRefusal(GetMessageWaitingKind()); }

LONG CRLM8000::MessageWaitingRefusal(DWORD kind) const
{
    if ((kind == 1 && m_variant == kVariant9006) || (kind == 2 && m_variant != kVariant9006))
        return LINEERR_OPERATIONUNAVAIL;
    return 0;
}

} // namespace tsp::provider::pbx::rolm
