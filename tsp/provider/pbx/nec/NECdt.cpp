/*
 * Connects a set's board events to the line device's call and status handling. Records enter
 * through OnLineEvent, which splits them by event code: lamp changes are mapped to a button and
 * passed to EventLampStatus, voice-state changes go to m_appearances, and ringer, display-clear
 * and channel events are just traced. EventLampStatus then updates the conference flag, the
 * message-waiting status or a call appearance, depending on the button's function. The display
 * tracking reads the conference flag under the same device mutex. The set-up methods return 1, or
 * 0 as soon as the step they delegate to fails.
 */
#include "tsp/provider/pbx/nec/NECdt.h"

#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::provider::pbx::nec {

namespace {

// The board button ids the class knows: the line keys (type 0, index 0-23) and type 1 index 0.
constexpr DWORD kLineKeyType = 0;
// Inclusive bound: index 23 is accepted, 24 is refused.
constexpr DWORD kMaxLineKeyIndex = 23;
constexpr DWORD kOtherKeyType = 1;
constexpr DWORD kMaxOtherKeyIndex = 0;

// TSDI_RINGER_ENABLE's values.
constexpr uint32_t kRingerOff = 0;
constexpr uint32_t kRingerOn = 1;

} // namespace

CNECdt::CNECdt(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone)
    : CPbxLineDevice(kNecClassInfo, channel, std::move(name), std::move(phone))
{
}

CNECdt::~CNECdt() = default;

std::unique_ptr<CLineDevice> CNECdt::Create(CHardwareInstance* channel, std::u16string name,
                                            std::unique_ptr<VPhone> phone)
{
    return std::make_unique<CNECdt>(channel, std::move(name), std::move(phone));
}

int CNECdt::CreateButtons()
{
    TraceLog(GetChannelIndex(), "Start CNECdt::CreateButtons");
    TraceLog(GetChannelIndex(), "GetPhoneModel returns: |%s|", GetPhoneModel());
    if (!CPbxLineDevice::CreateButtons())
        return 0;
    TraceLog(GetChannelIndex(), "Done creating %ld buttons", GetNumButtons());
    TraceLog(GetChannelIndex(), "End CNECdt::CreateButtons, return TRUE");
    return 1;
}

int CNECdt::GetConfiguration()
{
    TraceLog(GetChannelIndex(), "Start CNECdt::GetConfiguration");
    if (!CPbxLineDevice::GetConfiguration())
        return 0;
    TraceLog(GetChannelIndex(), "End CNECdt::GetConfiguration, return TRUE");
    return 1;
}

int CNECdt::CreateAddresses()
{
    TraceLog(GetChannelIndex(), "Start CNECdt::CreateAddresses");
    // Addresses are built by m_appearances; unlike the other set-up steps, the base class's
    // version is not called here.
    if (!m_appearances.CreateAddressesStationFirst())
        return 0;
    TraceLog(GetChannelIndex(), "End CNECdt::CreateAddresses, return TRUE");
    return 1;
}

LONG CNECdt::GetButtonID_TSP(DWORD keyCode)
{
    const LONG id = CPbxLineDevice::GetButtonID_TSP(keyCode);
    if (id >= 0)
        TraceLog(GetChannelIndex(), "CNECdt::GetButtonID_TSP success return %ld", id);
    return id;
}

LONG CNECdt::ostrelToPellam_buttonID(DWORD boardButtonID)
{
    // The id packs the type above the low byte and the index in it: 0x0017 is type 0, index 23 and
    // passes, while 0x0101 is type 1, index 1 and gives -1. The type is not masked, so stray high
    // bits, as in 0x10005 (type 0x100), are refused too.
    const DWORD type = boardButtonID >> 8;
    const DWORD index = boardButtonID & 0xFF;
    if (type != kLineKeyType && type != kOtherKeyType) {
        TraceLog(GetChannelIndex(), "CNECdt::ostrelToPellam_buttonID(), invalid Type");
        return -1;
    }
    if ((type == kLineKeyType && index > kMaxLineKeyIndex) || (type == kOtherKeyType && index > kMaxOtherKeyIndex)) {
        TraceLog(GetChannelIndex(), "CNECdt::ostrelToPellam_buttonID(), invalid ID");
        return -1;
    }
    return CPbxLineDevice::ostrelToPellam_buttonID(boardButtonID);
}

LONG CNECdt::GetAvailableAppearance(LONG addressID, LONG appearance)
{
    return m_appearances.GetAvailableAppearance(addressID, appearance);
}

CTSPCall* CNECdt::GetBaseCall() const
{
    // Id 0 stands for no base call.
    if (m_baseCallID == 0)
        return nullptr;
    CTSPCall* call = CTSPCall::FromCallID(m_baseCallID);
    // The lookup is by id alone, so a call that belongs to another line device is turned into null
    // here.
    return call && call->GetLineDevice() == this ? call : nullptr;
}

void CNECdt::InvalidateCall(CTSPCall* call)
{
    {
        // The inner block ends the lock before the base class's InvalidateCall runs. The base call
        // id must be cleared while the call can still be asked for its id.
        std::lock_guard lock(Mutex());
        if (call && m_baseCallID != 0 && call->GetCallID() == m_baseCallID) {
            m_baseCallID = 0;
            TraceLog(GetChannelIndex(), "CNECdt::InvalidateCall m_pBaseCall set to NULL");
        }
        m_appearances.InvalidateCall(call);
    }
    CPbxLineDevice::InvalidateCall(call);
}

DWORD CNECdt::ButtonLamp(int button) const
{
    const VPhone* phone = GetVPhone();
    // A negative button means no button; without this test the cast would turn it into a huge
    // index.
    if (!phone || button < 0)
        return PHONELAMPMODE_OFF;
    return phone->GetLampMode(static_cast<DWORD>(button), 0);
}

DWORD CNECdt::SpeakerLamp() const { return ButtonLamp(kSpeakerButton); }

void CNECdt::OnLineEvent(const ChannelRecord& record, uint32_t count)
{
    const int ch = GetChannelIndex();
    // record[0] is the event code and the parameters start at 1, so index count is still valid. A
    // parameter beyond count reads as 0: with count 1, value(2) is 0.
    auto value = [&](uint32_t i) { return i <= count ? record[i] : 0u; };
    switch (record[0]) {
    case TSDI_VOICE_STATE:
        TraceLog(ch, "CNECdt::EventVoiceState:  device=0x%lx  volume=0x%ld", value(1), value(2));
        EventVoiceState();
        break;
    case TSDI_RINGER_ENABLE:
        if (value(1) == kRingerOff)
            TraceLog(ch, "CNECdt::OnLineEvent() Ringer Off");
        else if (value(1) == kRingerOn)
            TraceLog(ch, "CNECdt::OnLineEvent() Ringer On");
        else
            TraceLog(ch, "CNECdt::OnLineEvent() Ringer Cadence");
        break;
    case TSDI_RINGER_DISABLE: TraceLog(ch, "CNECdt::OnLineEvent() Ringer Disable"); break;
    case TSDI_DISPLAY_CLEAR: TraceLog(ch, "CNECdt::OnLineEvent() Display Cleared"); break;
    case TSDI_LAMP_RAW: {
        const DWORD mode = value(1);
        // The lamp id arrives as two parts, low then high: 5 and 1 give 5 + 256 = 261. A negative
        // result means no button matches, and the event is dropped below.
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
    case TSDI_CHAN_INFO:
        TraceLog(ch, "CNECdt::OnLineEvent() TSDI_CHAN_INFO SET: %d INT: %d SWITCH: %d", static_cast<int>(value(1)),
                 static_cast<int>(value(2)), static_cast<int>(value(3)));
        break;
    default: break;
    }
}

void CNECdt::EventLampStatus(int button, DWORD mode)
{
    // The appearance callback leads to ParseDisplay, which locks this mutex again, so it has to be
    // recursive.
    std::lock_guard lock(Mutex());
    CTSPButton* key = GetButton(static_cast<DWORD>(button));
    if (!key)
        return;
    switch (key->GetButtonFunction()) {
    case line::kButtonFunctionConference:
        // Modes other than off and steady, such as flashing, leave the flag as it was.
        // OnNewDisplay relies on it: while the flag is set, a changed number is not taken as a
        // party having dropped.
        if (mode == PHONELAMPMODE_OFF) {
            TraceLog(GetChannelIndex(), "conference off!");
            m_conferenceLamp = false;
        } else if (mode == PHONELAMPMODE_STEADY) {
            TraceLog(GetChannelIndex(), "conference on!");
            m_conferenceLamp = true;
        }
        break;
    case kFunctionMessageIndicator:
        if (mode == PHONELAMPMODE_OFF)
            SetDevStatus(LINEDEVSTATUSFLAGS_MSGWAIT, false);
        else if (mode == PHONELAMPMODE_STEADY)
            SetDevStatus(LINEDEVSTATUSFLAGS_MSGWAIT, true);
        break;
    case line::kButtonFunctionCallAppearance:
    case line::kButtonFunctionBridgedAppearance:
        m_appearances.OnAppearanceLamp(button, mode, [this](CTSPCall* call) { ParseDisplay(call); });
        break;
    default: break;
    }
}

void CNECdt::EventVoiceState() { m_appearances.OnVoiceState(); }

} // namespace tsp::provider::pbx::nec
