#include "tsp/provider/pbx/frame/BridgedAppearances.h"

#include <new>
#include <string>
#include <vector>

#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx {

namespace {

bool isAppearance(DWORD function)
{
    return function == line::kButtonFunctionCallAppearance || function == line::kButtonFunctionBridgedAppearance;
}

// A call the set holds, offers or has accepted: the states a steady lamp takes up as connected.
constexpr DWORD kTakenUpStates = kOnHoldStates | LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED;
// Every state but on hold, conferenced and the two pending holds.
constexpr DWORD kNotHeldStates = 0xFFFFC3FF;

uint64_t address(const void* p) { return reinterpret_cast<uint64_t>(p); }

} // namespace

const char* LampTraceName(DWORD mode)
{
    switch (mode) {
    case PHONELAMPMODE_DUMMY: return "Dummy";
    case PHONELAMPMODE_OFF: return "Off";
    case PHONELAMPMODE_STEADY: return "Steady";
    case PHONELAMPMODE_WINK: return "Wink";
    case PHONELAMPMODE_FLASH: return "Flash";
    case PHONELAMPMODE_FLUTTER: return "Flutter";
    case PHONELAMPMODE_BROKENFLUTTER: return "Broken Flutter";
    case PHONELAMPMODE_UNKNOWN: return "Unknown";
    default: return "INVALID PHONELAMPMODE!";
    }
}

int BridgedAppearances::CreateAddressesStationFirst()
{
    std::lock_guard lock(m_line.Mutex());
    const PbxClassInfo& info = m_line.ClassInfo();
    const std::u16string station = m_line.GetStationText();
    auto numberOf = [](CTSPButton* button) {
        std::u16string number = button->GetText(line::kButtonNumberText);
        return number.empty() ? button->GetDescription() : number;
    };
    // The station's own appearances first, so that its address is address 0.
    std::vector<DWORD> order;
    for (int pass = 0; pass < 2; ++pass) {
        for (DWORD i = 0; i < m_line.GetNumButtons(); ++i) {
            CTSPButton* button = m_line.GetButton(i);
            if (!button || !isAppearance(button->GetButtonFunction()))
                continue;
            const bool own = !station.empty() && numberOf(button) == station;
            if (own == (pass == 0))
                order.push_back(i);
        }
    }
    for (DWORD i : order) {
        CTSPButton* button = m_line.GetButton(i);
        const std::u16string number = numberOf(button);
        if (number.empty()) {
            TraceLog(channel(), "Warning: No number/description for btn %ld", i);
            continue;
        }
        LONG id = m_line.GetAddressID(number);
        if (id >= 0) {
            // One more appearance of the address: its on-hold count counts them.
            LINEADDRESSCAPS& caps = m_line.GetAddress(static_cast<DWORD>(id))->GetAddressCaps();
            if (caps.dwAddressSharing != kSharingMonitored)
                ++caps.dwMaxNumOnHoldCalls;
        } else {
            auto made = std::make_unique<CAddress>();
            made->Init(&m_line, number);
            LINEADDRESSCAPS& caps = made->GetAddressCaps();
            caps.dwAddressSharing = button->GetButtonFunction() == line::kButtonFunctionCallAppearance
                                        ? kSharingPrivate
                                        : kSharingBridged;
            caps.dwCallFeatures = info.addressCallFeatures;
            caps.dwParkModes = 0;
            caps.dwForwardModes = 0;
            caps.dwAddrCapFlags = info.addressCapFlags;
            caps.dwMaxNumActiveCalls = 1;
            caps.dwMaxNumOnHoldCalls = 1;
            caps.dwMaxNumOnHoldPendingCalls = 1;
            caps.dwMaxNumConference = info.maxConference;
            caps.dwMaxNumTransConf = 1;
            CTSPAddress* added = m_line.AddAddress(std::move(made));
            if (!added)
                return 0;
            id = static_cast<LONG>(added->GetAddressID());
        }
        button->SetAddressID(static_cast<DWORD>(id));
    }
    return 1;
}

LONG BridgedAppearances::FindAvailAppearance(DWORD addressID) const
{
    std::lock_guard lock(m_line.Mutex());
    VPhone* phone = m_line.GetVPhone();
    for (DWORD i = 0; i < m_line.GetNumButtons(); ++i) {
        CTSPButton* button = m_line.GetButton(i);
        if (!button) {
            TraceLog(channel(), "%s::FindAvailAppearance, GetButtonDescription(%ld) failed!",
                     std::string(m_line.ClassInfo().traceName), i);
            continue;
        }
        if (!isAppearance(button->GetButtonFunction()) || button->GetAddressID() != addressID)
            continue;
        if (phone && phone->GetLampMode(i, 0) == PHONELAMPMODE_OFF)
            return static_cast<LONG>(i);
    }
    return -1;
}

LONG BridgedAppearances::GetAvailableAppearance(LONG addressID, LONG) const
{
    if (addressID != -1)
        return addressID < 0 ? -1 : FindAvailAppearance(static_cast<DWORD>(addressID));
    const DWORD addresses = static_cast<DWORD>(m_line.GetNumAddresses());
    for (DWORD a = 0; a < addresses; ++a) {
        const LONG found = FindAvailAppearance(a);
        if (found != -1)
            return found;
    }
    return -1;
}

CTSPCall* BridgedAppearances::LastBridgedCall() const
{
    if (m_lastBridgedCallID == 0)
        return nullptr;
    CTSPCall* call = CTSPCall::FromCallID(m_lastBridgedCallID);
    return call && call->GetLineDevice() == &m_line ? call : nullptr;
}

void BridgedAppearances::SetLastBridgedCall(CTSPCall* call) { m_lastBridgedCallID = call ? call->GetCallID() : 0; }

bool BridgedAppearances::InvalidateCall(const CTSPCall* call)
{
    if (!call || m_lastBridgedCallID == 0 || call->GetCallID() != m_lastBridgedCallID)
        return false;
    m_lastBridgedCallID = 0;
    TraceLog(channel(), "%s::InvalidateCall m_pLastBridgedCall set to NULL", std::string(m_line.ClassInfo().traceName));
    return true;
}

CTSPCall* BridgedAppearances::newCall(int button)
{
    CTSPButton* key = m_line.GetButton(static_cast<DWORD>(button));
    const DWORD addressID = key ? key->GetAddressID() : 0;
    auto* call = new (std::nothrow) CCall(&m_line, nullptr, addressID, button);
    if (!call)
        return nullptr;
    TraceLog(channel(), "EventLampStatus: new CCall(zero, %ld, %ld) at %lx", addressID, static_cast<DWORD>(button),
             address(call));
    m_line.AddCall(call);
    call->NotifyNewCall();
    return call;
}

void BridgedAppearances::OnAppearanceLamp(int button, DWORD mode, const ParseNow& parseNow)
{
    std::lock_guard lock(m_line.Mutex());
    switch (mode) {
    case PHONELAMPMODE_OFF:
        TraceLog(channel(), "IdleAllOnButton(%ld)", static_cast<DWORD>(button));
        m_line.IdleAllOnButton(button);
        break;
    case PHONELAMPMODE_STEADY: steady(button); break;
    case PHONELAMPMODE_WINK: wink(button); break;
    case PHONELAMPMODE_FLASH: flash(button, parseNow); break;
    default: break;
    }
}

void BridgedAppearances::steady(int button)
{
    CTSPCall* call = m_line.FindCallByButton(button, nullptr);
    if (!call) {
        // Only a lamp that was off starts a call: a steady lamp lit again is the same call.
        VPhone* phone = m_line.GetVPhone();
        if (!phone || phone->GetPrevLampMode(static_cast<DWORD>(button), 0) != PHONELAMPMODE_OFF)
            return;
        call = newCall(button);
        if (!call)
            return;
        call->SetOrigin(LINECALLORIGIN_OUTBOUND);
        call->SetState(LINECALLSTATE_UNKNOWN, 0);
        call->ModifyFlags(line::kCallFlagMarked, 1);
    }
    CTSPCall* selected = m_line.GetSelectedCall();
    if (m_line.IsPhoneOnHook() || selected) {
        // Picked up on another set sharing the appearance (or while this set talks on another).
        if (call->GetCallState() & kTakenUpStates) {
            TraceLog(channel(), "EventLampStatus: Call x%lx picked up, changing state to CONNECTED, INACTIVE",
                     address(call));
            call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_INACTIVE);
            SetLastBridgedCall(call);
        } else if (call != selected) {
            TraceLog(channel(), "EventLampStatus: Call x%lx created, setting state to UNKNOWN", address(call));
            call->SetState(LINECALLSTATE_UNKNOWN, 0);
            SetLastBridgedCall(call);
        }
        return;
    }
    TraceLog(channel(), "EventLampStatus: Already have Voice, selecting call: x%lx", address(call));
    if (call->GetCallState() & kTakenUpStates)
        call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    m_line.SetSelectedCall(call);
}

void BridgedAppearances::wink(int button)
{
    CTSPCall* selected = m_line.GetSelectedCall();
    if (selected && selected->GetButtonID() == button)
        m_line.SetSelectedCall(nullptr);
    if (m_line.FindCallByButton(button, nullptr)) {
        for (CTSPCall* call = m_line.FindCallByButton(button, nullptr); call;
             call = m_line.FindCallByButton(button, call)) {
            if (call->GetCallState() & kNotHeldStates) {
                call->SetState(LINECALLSTATE_ONHOLD, 0);
                break;
            }
        }
        return;
    }
    // A call held on the appearance that this line never saw.
    CTSPCall* call = newCall(button);
    if (!call)
        return;
    call->SetState(LINECALLSTATE_ONHOLD, 0);
    call->ModifyFlags(line::kCallFlagMarked, 1);
}

void BridgedAppearances::flash(int button, const ParseNow& parseNow)
{
    VPhone* phone = m_line.GetVPhone();
    if (m_line.FindCallByButton(button, nullptr))
        return;
    if (phone && phone->GetPrevLampMode(static_cast<DWORD>(button), 0) == PHONELAMPMODE_FLASH)
        return;
    CTSPCall* call = newCall(button);
    if (!call) {
        TraceLog(channel(), "EventLampStatus: Unable to allocate new call on btn %ld", static_cast<DWORD>(button));
        return;
    }
    call->SetState(LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
    const std::u16string display = phone ? phone->GetDisplay() : std::u16string();
    const bool blank = display.find_first_not_of(u' ') == std::u16string::npos;
    CDevConfig* config = m_line.GetConfig();
    const uint32_t rings = config ? config->Word(devconfig::kRingsReported) : 0;
    if (!blank && rings != 0 && parseNow) {
        TraceLog(channel(), "EventLampStatus: parsing disp due to RD");
        call->SetDisplay(display);
        parseNow(call);
    }
}

void BridgedAppearances::OnVoiceState()
{
    std::lock_guard lock(m_line.Mutex());
    CTSPCall* call = LastBridgedCall();
    if (!call || m_line.IsPhoneOnHook() || m_line.GetSelectedCall())
        return;
    TraceLog(channel(), "EventVoiceState: Active Voice triggering selecting of call: x%lx", address(call));
    m_line.SetSelectedCall(call);
    if (call->GetCallState() == LINECALLSTATE_CONNECTED)
        call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    m_lastBridgedCallID = 0;
}

} // namespace tsp::provider::pbx
