/*
 * Turns an Optiset desk set's lamp changes and screen text into calls, call states and party
 * information on a telephone line. Setup builds the addresses from the set's line keys, so the
 * buttons have to exist before CreateAddresses runs. Board events enter at OnLineEvent; lamp
 * events go on to EventLampStatus, which picks a handler by the key's function and then by the
 * lamp mode. Screens enter at OnNewDisplay and reach ParseDisplay as text stored on a call. Both
 * paths share the selected call and m_state under Mutex(), which must be recursive because methods
 * that hold it call others that lock it again.
 */
#include "tsp/provider/pbx/optiset/Optiset.h"

#include <array>
#include <mutex>
#include <vector>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/frame/CallMoves.h"
#include "tsp/provider/pbx/frame/NortelSharedFeatures.h"
#include "tsp/provider/pbx/optiset/OptisetDisplay.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::provider::pbx::optiset {

namespace {

constexpr char kClass[] = "COptiset";

// The appearances of this set: line keys and bridged line keys.
constexpr std::array<DWORD, 2> kAppearanceFunctions = {line::kButtonFunctionCallAppearance,
                                                       line::kButtonFunctionBridgedAppearance};

// The steady appearance connects as the Meridian 1's does.
const NortelLampRules& steadyRules()
{
    // Built on the first call and shared by later ones; C++ guarantees that a function-local
    // static is initialised once even when threads race to it.
    static const NortelLampRules rules = [] {
        NortelLampRules r;
        r.appearanceFunctions = kAppearanceFunctions;
        return r;
    }();
    return rules;
}

// Board-event codes.
constexpr uint32_t kEventVoiceState = 1;
constexpr uint32_t kEventRingerEnable = 2;
constexpr uint32_t kEventRingerDisable = 3;
// The only event that leads to call changes through EventLampStatus; its record carries the lamp
// mode in word 1 and the raw lamp ID split over words 2 and 3.
constexpr uint32_t kEventLampRaw = 4;
constexpr uint32_t kEventDisplayClear = 6;
constexpr uint32_t kEventChanInfo = 13;

// The origins whose display RefreshCallInfo reads again: internal, external, inbound.
constexpr DWORD kRefreshOrigins = LINECALLORIGIN_INTERNAL | LINECALLORIGIN_EXTERNAL | LINECALLORIGIN_INBOUND;
// Either bit means that a call is parked behind a consultation; the mask serves both as a search
// key in OnNewDisplay and as part of the next mask.
constexpr DWORD kConsultationHeld = LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;
// The states a winking appearance leaves as they are.
constexpr DWORD kHeldOrConferenced = LINECALLSTATE_ONHOLD | LINECALLSTATE_CONFERENCED | kConsultationHeld;

// The special-information rule: a consultation the PBX refused shows 'R' in the first column of
// row 2 and no '>' in its last (the positions of the sets' 2 x 24 screen).
constexpr size_t kRow2First = 24;
// Positions count from 0 across both rows joined together: row 2 starts at 1 * 24 = 24 and ends at
// 2 * 24 - 1 = 47.
constexpr size_t kRow2Last = 47;
constexpr DWORD kSpecialInfoMode = 2;

// Names a lamp mode for the trace. The modes are single bits, so a value with two bits set, such
// as 6, gets the default text.
const char* lampModeName(DWORD mode)
{
    switch (mode) {
    case 1: return "Dummy";
    case 2: return "Off";
    case 4: return "Steady";
    case 8: return "Wink";
    case 16: return "Flash";
    case 32: return "Flutter";
    case 64: return "Broken Flutter";
    case 128: return "Unknown";
    default: return "INVALID PHONELAMPMODE!";
    }
}

uint64_t ptr(const void* p) { return reinterpret_cast<uint64_t>(p); }

// Reading past the end yields a blank, so a fixed screen position can be tested on a text of any
// length, including an empty one.
char16_t charAt(const std::u16string& text, size_t at) { return at < text.size() ? text[at] : u' '; }

} // namespace

COptiset::COptiset(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone)
    : CPbxLineDevice(kOptisetInfo, channel, std::move(name), std::move(phone)),
      // The Meridian 1's call-status and display-key marks have no use on this set.
      m_state(NortelMarkBits{0x4, kMarkDisplayParsed, 0x8})
{
}

COptiset::~COptiset() = default;

std::unique_ptr<CLineDevice> COptiset::Create(CHardwareInstance* channel, std::u16string name,
                                              std::unique_ptr<VPhone> phone)
{
    // The caller owns the new device through the base-class pointer.
    return std::make_unique<COptiset>(channel, std::move(name), std::move(phone));
}

// --- Buttons, configuration, addresses ----------------------------------------------------

int COptiset::CreateButtons()
{
    TraceLog(GetChannelIndex(), "Start COptiset::CreateButtons");
    TraceLog(GetChannelIndex(), "GetPhoneModel returns: |%s|", GetPhoneModel());
    if (!CPbxLineDevice::CreateButtons())
        return 0;
    TraceLog(GetChannelIndex(), "Done creating %ld buttons", GetNumButtons());
    TraceLog(GetChannelIndex(), "End COptiset::CreateButtons, return TRUE");
    return 1;
}

int COptiset::GetConfiguration()
{
    TraceLog(GetChannelIndex(), "Start CCOptiset::GetConfiguration");
    if (!CLineDevice::GetConfiguration())
        return 0;
    {
        // Taken only after the base class has done its part, and released before the display size
        // is set.
        std::lock_guard lock(Mutex());
        for (DWORD i = 0; i < GetNumButtons(); ++i) {
            CTSPButton* button = GetButton(i);
            if (!button || !(button->GetKind() & line::kButtonKindLineKey))
                continue;
            // The table ends at the entry with a null featureName. The first entry for the
            // button's function wins, and a function that is not in the table leaves mode and
            // description as they were.
            for (const ConfigurableButtonEntry* e = kConfigurable; e->featureName; ++e)
                if (e->buttonFunction == button->GetButtonFunction()) {
                    button->SetButtonMode(e->buttonMode);
                    button->SetDescription(e->featureName);
                    break;
                }
        }
    }
    // The models without a display have a display size of 0.
    const DWORD rows = m_pPhoneInfo ? m_pPhoneInfo->rows : 0;
    const DWORD columns = m_pPhoneInfo ? m_pPhoneInfo->columns : 0;
    SetDisplaySize(rows, columns);
    TraceLog(GetChannelIndex(), "SetDisplaySize: |%ld|%ld|%ld|", rows, columns, rows * columns);
    TraceLog(GetChannelIndex(), "End COptiset::GetConfiguration, return TRUE");
    return 1;
}

// Makes one address for each distinct number found on the appearance keys and ties those keys to
// it. For example, with keys 0 = 200, 1 = 201 and 2 = 200 on station 201, the visiting order is 1,
// 0, 2: 201 becomes address 0, 200 the next address, and key 2 raises the on-hold count of 200
// from 1 to 2.
int COptiset::CreateAddresses()
{
    TraceLog(GetChannelIndex(), "Start COptiset::CreateAddresses");
    std::lock_guard lock(Mutex());
    // The key's number text comes first; its description stands in when that text is empty. The
    // station search and the main loop both use this, so they agree on what a key's number is.
    const auto numberOf = [](CTSPButton* button) {
        std::u16string number = button->GetText(line::kButtonNumberText);
        return number.empty() ? button->GetDescription() : number;
    };
    // The key of the line's own station first, so that its address is address 0.
    std::vector<DWORD> order;
    const std::u16string station = GetStation();
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        CTSPButton* button = GetButton(i);
        if (button && nortelshared::IsAppearance(kAppearanceFunctions, button->GetButtonFunction()) &&
            numberOf(button) == station) {
            order.push_back(i);
            break;
        }
    }
    // Adds the remaining keys in layout order. If no key matched the station, order is still empty
    // at i = 0, so key 0 goes in first and the result is plain layout order.
    for (DWORD i = 0; i < GetNumButtons(); ++i)
        if (order.empty() || order.front() != i)
            order.push_back(i);
    for (DWORD i : order) {
        CTSPButton* button = GetButton(i);
        // A missing button fails the whole setup, while a key without a number further down is
        // merely skipped and gets no address ID.
        if (!button)
            return 0;
        const DWORD function = button->GetButtonFunction();
        if (!nortelshared::IsAppearance(kAppearanceFunctions, function))
            continue;
        const std::u16string number = numberOf(button);
        if (number.empty()) {
            TraceLog(GetChannelIndex(), "Warning: No number/description for btn %ld", i);
            continue;
        }
        LONG id = GetAddressID(number);
        if (id >= 0) {
            // One more appearance of the address: its on-hold count counts them.
            LINEADDRESSCAPS& caps = GetAddress(static_cast<DWORD>(id))->GetAddressCaps();
            // A monitored address keeps its count, however many keys show it.
            if (caps.dwAddressSharing != kSharingMonitored)
                ++caps.dwMaxNumOnHoldCalls;
        } else {
            auto address = std::make_unique<CAddress>();
            address->Init(this, number);
            LINEADDRESSCAPS& caps = address->GetAddressCaps();
            // Sharing is settled by the first key visited for the number; a later key with the
            // same number but the other function does not change it.
            caps.dwAddressSharing =
                function == line::kButtonFunctionBridgedAppearance ? kSharingBridged : kSharingPrivate;
            caps.dwCallFeatures = m_info.addressCallFeatures;
            caps.dwParkModes = 0;
            caps.dwForwardModes = 0;
            caps.dwAddrCapFlags = m_info.addressCapFlags;
            // One call can be active and one on hold for this first key; the branch above adds one
            // held call for each further key.
            caps.dwMaxNumActiveCalls = 1;
            caps.dwMaxNumOnHoldCalls = 1;
            caps.dwMaxNumOnHoldPendingCalls = 1;
            caps.dwMaxNumConference = m_info.maxConference;
            caps.dwMaxNumTransConf = 1;
            CTSPAddress* added = AddAddress(std::move(address));
            if (!added)
                return 0;
            id = static_cast<LONG>(added->GetAddressID());
        }
        // FindAvailAppearance compares this ID to find the keys of an address, so new and repeated
        // appearances both need it.
        button->SetAddressID(static_cast<DWORD>(id));
    }
    TraceLog(GetChannelIndex(), "End COptiset::CreateAddresses, return TRUE");
    return 1;
}

// --- Translations -----------------------------------------------------------------------

LONG COptiset::GetButtonID_TSP(DWORD keyCode)
{
    // Key code 0 is never looked up, so layout rows that hold 0 cannot match by accident. The row
    // number found is the button ID used everywhere else.
    if (keyCode != 0)
        for (DWORD i = 0; i < LayoutButtons(); ++i)
            if (m_pPhoneInfo->layout[i].keyCode == keyCode)
                return static_cast<LONG>(i);
    TraceLog(GetChannelIndex(), "COptiset::GetButtonID_TSP() error return");
    return -1;
}

LONG COptiset::GetLampID_TSP(DWORD rawLampID)
{
    // The search begins at the first Line/Feature row, so a lamp ID that also occurs in an earlier
    // row does not resolve to that row. A raw ID of 0 is refused.
    if (rawLampID != 0)
        for (DWORD i = kFirstLineFeatureRow; i < LayoutButtons(); ++i)
            if (m_pPhoneInfo->layout[i].lampID == rawLampID)
                return static_cast<LONG>(i);
    TraceLog(GetChannelIndex(), "COptiset::GetLampID_TSP() error return");
    return -1;
}

// Type 0 names the Line/Feature keys (index 0 to 11); type 1 only index 0, which no key carries.
LONG COptiset::ostrelToPellam_buttonID(DWORD boardButtonID)
{
    // The second byte is the type and the lowest byte the index: 0x0003 is type 0, index 3. The
    // masks drop any higher bits, which is why the whole value is also checked against the
    // maximum.
    const DWORD type = (boardButtonID >> 8) & 0xFF;
    const DWORD index = boardButtonID & 0xFF;
    if (boardButtonID > kMaxBoardButtonID || type > kBoardTypeOther) {
        TraceLog(GetChannelIndex(), "COptiset::ostrelToPellam_buttonID(), invalid Type");
        return -1;
    }
    // With 12 Line/Feature keys, 0x000B is the last index accepted and 0x000C is refused. A value
    // that passes still has to be found in the model's layout below.
    if ((type == kBoardTypeLineFeature && index >= kLineFeatureKeys) || (type == kBoardTypeOther && index != 0)) {
        TraceLog(GetChannelIndex(), "COptiset::ostrelToPellam_buttonID(), invalid ID");
        return -1;
    }
    for (DWORD i = 0; i < LayoutButtons(); ++i)
        if (m_pPhoneInfo->layout[i].boardButtonID == boardButtonID)
            return static_cast<LONG>(i);
    TraceLog(GetChannelIndex(), "COptiset::ostrelToPellam_buttonID() error return");
    return -1;
}

const char16_t* COptiset::GetFeatureCodeDescription(DWORD index)
{
    TraceLog(GetChannelIndex(), "Optiset::GetFeatureCodeDescription |%ld|", index);
    return CPbxLineDevice::GetFeatureCodeDescription(index);
}

const char16_t* COptiset::GetDefaultFeatureCode(DWORD index)
{
    TraceLog(GetChannelIndex(), "Optiset::GetDefaultFeatureCode |%ld|", index);
    return CPbxLineDevice::GetDefaultFeatureCode(index);
}

const char16_t* COptiset::GetConfigurableButtonFeature(DWORD index)
{
    TraceLog(GetChannelIndex(), "Optiset::GetConfigurableButtonFeature |%ld|", index);
    return CPbxLineDevice::GetConfigurableButtonFeature(index);
}

// Returns the lowest-numbered appearance key of the address whose lamp is off, or -1. The lamp
// alone decides that a key is free; the line's own calls are not consulted.
LONG COptiset::FindAvailAppearance(LONG addressID)
{
    std::lock_guard lock(Mutex());
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        CTSPButton* button = GetButton(i);
        if (!button) {
            TraceLog(GetChannelIndex(), "COptiset::FindAvailAppearance, GetButtonDescription(%ld) failed!", i);
            // A missing button ends the search with -1 instead of moving on to the next key.
            return -1;
        }
        if (!nortelshared::IsAppearance(kAppearanceFunctions, button->GetButtonFunction()) ||
            static_cast<LONG>(button->GetAddressID()) != addressID)
            continue;
        if (GetVPhone()->GetLampMode(i, 0) == PHONELAMPMODE_OFF)
            return static_cast<LONG>(i);
    }
    return -1;
}

LONG COptiset::GetAvailableAppearance(LONG addressID, LONG)
{
    // An address of -1 means any address. They are then tried in ID order, so the station's own
    // number, when a key carries it, is offered before the others.
    if (addressID != -1)
        return FindAvailAppearance(addressID);
    for (DWORD a = 0; a < GetNumAddresses(); ++a)
        if (const LONG found = FindAvailAppearance(static_cast<LONG>(a)); found >= 0)
            return found;
    return -1;
}

void COptiset::InvalidateCall(CTSPCall* call)
{
    // m_state can refer to a call through lastBridgedCall, so the helper gets the state and the
    // call before the base class does its own part.
    nortelshared::InvalidateCallRefs(*this, kClass, m_state, call);
    CPbxLineDevice::InvalidateCall(call);
}

void COptiset::ReleaseFailedCall(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    // The key is pressed only while its lamp is steady. A null call, or one whose key shows any
    // other mode, is left alone.
    if (call && nortelshared::LampOf(*this, call->GetButtonID()) == PHONELAMPMODE_STEADY)
        PressKey(call->GetButtonID());
}

void COptiset::RefreshCallInfo(CTSPCall* call)
{
    TraceLog(GetChannelIndex(), "COptiset::RefreshCallInfo 0x%lx", ptr(call));
    // Parses the text last stored on the call, not what the phone shows at this moment, so another
    // call's screen cannot leak in. A call whose only origin bit is outbound is skipped.
    if (call && (call->GetOrigin() & kRefreshOrigins))
        ParseDisplay(call);
}

bool COptiset::PressKey(LONG button)
{
    // The sign test must come before the cast: -1, the result of a failed lookup, would otherwise
    // become button 0xFFFFFFFF.
    return button >= 0 && requestBtnPress(static_cast<DWORD>(button));
}

// --- Board events -------------------------------------------------------------------------

void COptiset::OnLineEvent(const ChannelRecord& record, uint32_t)
{
    std::lock_guard lock(Mutex());
    switch (record[0]) {
    case kEventVoiceState:
        TraceLog(GetChannelIndex(), "COptiset::EventVoiceState:  device=0x%lx  volume=0x%ld", record[1], record[2]);
        nortelshared::EventVoiceState(*this, m_state);
        break;
    case kEventRingerEnable:
        TraceLog(GetChannelIndex(), record[1] == 0   ? "COptiset::OnLineEvent() Ringer Off"
                                    : record[1] == 1 ? "COptiset::OnLineEvent() Ringer On"
                                                     : "COptiset::OnLineEvent() Ringer Cadence");
        break;
    case kEventRingerDisable: TraceLog(GetChannelIndex(), "COptiset::OnLineEvent() Ringer Disable"); break;
    case kEventLampRaw: {
        // Word 2 is the low part of the lamp ID and word 3 the high part: 5 and 1 give 5 + 256 * 1
        // = 261.
        const LONG id = GetLampID_TSP(record[2] + 256 * record[3]);
        CTSPButton* button = id >= 0 ? GetButton(static_cast<DWORD>(id)) : nullptr;
        if (!button) {
            // Reached both for a lamp that is not in the layout, where id is -1 and traces as
            // ffffffff, and for a layout row that has no button.
            TraceLog(GetChannelIndex(), "GetButtonDescription(%lx) error", static_cast<DWORD>(id));
            break;
        }
        TraceLog(GetChannelIndex(), "%s lamp %s. ID=%lx", button->GetDescription(),
                 std::string(lampModeName(record[1])), static_cast<DWORD>(id));
        EventLampStatus(static_cast<DWORD>(id), record[1]);
        break;
    }
    case kEventDisplayClear: TraceLog(GetChannelIndex(), "COptiset::OnLineEvent() Display Cleared"); break;
    case kEventChanInfo:
        TraceLog(GetChannelIndex(), "COptiset::OnLineEvent() TSDI_CHAN_INFO SET: %d INT: %d SWITCH: %d", record[1],
                 record[2], record[3]);
        break;
    default: break;
    }
}

// Acts on a change of one lamp. The phone must already hold the new mode when this runs, because
// the change is detected from the phone's current and previous modes, while the mode argument
// selects the action.
void COptiset::EventLampStatus(DWORD b, DWORD mode)
{
    std::lock_guard lock(Mutex());
    VPhone* phone = GetVPhone();
    CTSPButton* button = GetButton(b);
    if (!phone || !button)
        return;
    // Cleared ahead of the no-change test, so even a repeated lamp report drops the last bridged
    // call. What GetLastBridgedCall returns thus lasts no longer than the next report for a known
    // button.
    m_state.lastBridgedCall.clear();
    const DWORD prev = phone->GetPrevLampMode(b, 0);
    // A repeated mode stops here; otherwise each repeat would run the handlers again and could
    // create or end calls twice.
    if (phone->GetLampMode(b, 0) == prev)
        return;
    const DWORD function = button->GetButtonFunction();
    if (function == kFunctionConnect) {
        ConnectLamp(b, mode);
        return;
    }
    // Only off and steady move the message-waiting flag; a blinking indicator leaves it as it was.
    if (function == kFunctionMessageIndicator) {
        if (mode == PHONELAMPMODE_OFF)
            SetDevStatus(LINEDEVSTATUSFLAGS_MSGWAIT, false);
        else if (mode == PHONELAMPMODE_STEADY)
            SetDevStatus(LINEDEVSTATUSFLAGS_MSGWAIT, true);
        return;
    }
    if (!nortelshared::IsAppearance(kAppearanceFunctions, function))
        return;
    switch (mode) {
    case PHONELAMPMODE_OFF:
        // A dark appearance has no call left, so every call on the key ends, held ones included.
        IdleAllOnButton(static_cast<int>(b));
        TraceLog(GetChannelIndex(), "IdleAllOnButton(%ld)", b);
        break;
    case PHONELAMPMODE_STEADY: nortelshared::EventAppearanceSteady(*this, m_state, steadyRules(), b, prev); break;
    case PHONELAMPMODE_WINK: AppearanceWink(b); break;
    case PHONELAMPMODE_FLASH: AppearanceFlash(b, prev); break;
    default: break;
    }
}

CCall* COptiset::NewCallOn(DWORD button, LONG address)
{
    // A key without an address gives a negative ID, and its call is then booked on address 0.
    const DWORD addressID = address >= 0 ? static_cast<DWORD>(address) : 0;
    auto* call = new CCall(this, nullptr, addressID, static_cast<int>(button));
    TraceLog(GetChannelIndex(), "EventLampStatus: new CCall(zero, %ld, %ld) at %lx", addressID, button, ptr(call));
    // The call joins the line's list before it is announced. Callers set origin and state on the
    // returned call afterwards, so those changes concern a call already announced.
    AddCall(call);
    call->NotifyNewCall();
    return call;
}

// The Connect key: a consultation parked the held call on it (flash) or the set gave it back
// (off).
void COptiset::ConnectLamp(DWORD b, DWORD mode)
{
    // Going dark brings the held call back or ends it; a wink or flash parks the selected call and
    // starts a consultation. Other modes change nothing.
    const int connect = static_cast<int>(b);
    TraceLog(GetChannelIndex(), "EventLampStatus: I see a connect lamp go to %s", std::string(lampModeName(mode)));
    if (mode == PHONELAMPMODE_OFF) {
        // Only a call on the Connect key makes its lamp going out mean anything: a hold taken
        // back or an add also put it out.
        CTSPCall* c = FindCallByButton(connect, nullptr);
        if (!c)
            return;
        CTSPCall* selected = GetSelectedCall();
        // With no call selected, or the parked one selected, the held call is resumed. If another
        // call is selected, the parked party has gone, and only the Connect key is cleared.
        if (!selected || selected == c) {
            TraceLog(GetChannelIndex(), "Connect Light Went Out");
            // The held call goes back to the key it came from, the consultation onto Connect, where
            // it ends. Without a saved key there is nowhere to take it back to: it stays.
            if (m_savedKey >= 0) {
                // The swap has to come before the idling. With saved key 3, held call A on Connect
                // and consultation B on key 3, the swap puts A on 3 and B on Connect, and the next
                // step ends B. In the other order A would be ended. c still points to A, since it
                // follows the call and not the key.
                SwapCalls(*this, static_cast<int>(m_savedKey), connect);
                IdleAllOnButton(connect);
            }
            // Two or more conferenced calls on the address mean a conference is up. The conference
            // call waiting on the same key is then the one to connect; if none is found, c itself
            // is connected.
            if (GetNumCallsOnAddressInState(c->GetAddressID(), LINECALLSTATE_CONFERENCED) < 2) {
                TraceLog(GetChannelIndex(), "not conferenced");
            } else {
                TraceLog(GetChannelIndex(), "conferenced");
                if (CTSPCall* conference = FindCallOnButtonByState(c->GetButtonID(), LINECALLSTATE_ONHOLDPENDCONF))
                    c = conference;
            }
            c->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            SetSelectedCall(c);
        } else {
            TraceLog(GetChannelIndex(), "Connect Light Went Out - Ext A Went On-Hook");
            IdleAllOnButton(connect);
        }
        // The selection is read again because the branches above may have changed it. The
        // surviving call must sit on its real key, or later lamp events for that key would not
        // find it.
        if (CTSPCall* now = GetSelectedCall(); now && m_savedKey >= 0)
            now->SetButtonID(static_cast<int>(m_savedKey));
        CheckConferences();
        return;
    }
    if (mode != PHONELAMPMODE_WINK && mode != PHONELAMPMODE_FLASH)
        return;
    if (m_state.Has(kMarkIgnoreNextWink)) {
        // The mark is good for one event: it is cleared as it is used, so the next wink or flash
        // counts again.
        m_state.Set(kMarkIgnoreNextWink, false);
        TraceLog(GetChannelIndex(), "EventLampStatus: Ignoring Call waiting wink event");
        return;
    }
    CTSPCall* selected = GetSelectedCall();
    // If a call is already on Connect, the parking has been done and a further wink or flash must
    // not add another call. Without a selected call there is nothing to park.
    if (FindCallByButton(connect, nullptr) || !selected)
        return;
    // The set parked the call it was on: it waits on Connect, and the key it left has a new call.
    const int former = selected->GetButtonID();
    selected->SetButtonID(connect);
    ShowCalls();
    TraceLog(GetChannelIndex(), "EventLampStatus: connect flash creating new call");
    // A call that had no key stays parked on Connect, but there is no key on which to place a new
    // call, so it remains the selected one.
    if (former < 0) {
        TraceLog(GetChannelIndex(), "EventLampStatus: Unable to allocate new call on btn %ld", static_cast<LONG>(former));
        return;
    }
    CCall* call = NewCallOn(static_cast<DWORD>(former), GetButtonAddressID(static_cast<DWORD>(former)));
    // The consultation is dialled from this set. The outbound origin also keeps OnNewDisplay from
    // parsing its screen as that of an incoming call.
    call->SetOrigin(LINECALLORIGIN_OUTBOUND);
    call->SetState(LINECALLSTATE_UNKNOWN, 0);
    call->ModifyFlags(line::kCallFlagMarked, 1);
    SetSelectedCall(call);
}

void COptiset::AppearanceWink(DWORD b)
{
    const int key = static_cast<int>(b);
    // A winking key is no longer the one in use, so its call loses the selection even if its state
    // stays as it is below.
    if (CTSPCall* selected = GetSelectedCall(); selected && selected->GetButtonID() == key)
        SetSelectedCall(nullptr);
    if (FindCallByButton(key, nullptr)) {
        // At most one call changes per event: the first on the key that is neither held nor
        // conferenced. If all of them are, the key's calls stay untouched and no new one is made.
        for (CTSPCall* c = FindCallByButton(key, nullptr); c; c = FindCallByButton(key, c))
            if (!(c->GetCallState() & kHeldOrConferenced)) {
                c->SetState(LINECALLSTATE_ONHOLD, 0);
                break;
            }
        return;
    }
    // A call the line did not know of is held on the key (the set held it, or another set of
    // a bridged key did).
    CCall* call = NewCallOn(b, GetButtonAddressID(b));
    call->SetState(LINECALLSTATE_ONHOLD, 0);
    call->ModifyFlags(line::kCallFlagMarked, 1);
}

void COptiset::AppearanceFlash(DWORD b, DWORD prev)
{
    // A key that was already flashing keeps the call it is offering; otherwise a repeat would end
    // that call and announce another.
    if (prev == PHONELAMPMODE_FLASH)
        return;
    const int key = static_cast<int>(b);
    // A fresh ring on the key means its earlier calls are over. They are ended first, so that a
    // search by key finds the new call.
    if (FindCallByButton(key, nullptr))
        IdleAllOnButton(key);
    CCall* call = NewCallOn(b, GetButtonAddressID(b));
    call->SetBearerMode(LINEBEARERMODE_VOICE);
    call->SetState(LINECALLSTATE_OFFERING, 1);

    // Rows are widened before multiplying; a 2 x 24 set gives 48 characters.
    const size_t size = size_t{GetDisplayRows()} * GetDisplayColumns();
    const std::u16string shown = PadDisplay(GetVPhone()->GetDisplay(), size);
    const CDevConfig* config = GetConfig();
    const uint32_t rings = config ? config->Word(devconfig::kRingsReported) : 0;
    // The caller's text may reach the screen before the lamp flashes, and is then read at once.
    // With a blank screen, no configuration or a ring setting of 0, the call waits for
    // OnNewDisplay, which can find it as the last one offering.
    if (shown != std::u16string(size, u' ') && rings != 0) {
        TraceLog(GetChannelIndex(), "EventLampStatus: parsing disp due to RD");
        // Has to precede ParseDisplay, which takes its text from the call.
        call->SetDisplay(shown);
        ParseDisplay(call);
        m_state.Set(kMarkDisplayParsed, true);
    }
}

// --- Display ------------------------------------------------------------------------------

void COptiset::OnNewDisplay()
{
    std::lock_guard lock(Mutex());
    const size_t size = size_t{GetDisplayRows()} * GetDisplayColumns();
    // Display processing may hand over less than the set's screen: the rest reads as blanks.
    const std::u16string shown = PadDisplay(GetVPhone() ? GetVPhone()->GetDisplay() : std::u16string(), size);
    TraceLog(GetChannelIndex(), "COptiset::OnNewDisplay, Display=[%s]", shown);
    // Cleared for every new screen and set again only at the end, so a screen that is discarded or
    // not parsed leaves the mark off.
    m_state.Set(kMarkDisplayParsed, false);
    // The screen belongs to the call in use; only when none is selected does the last offering
    // call get it.
    CTSPCall* call = GetSelectedCall();
    if (!call) {
        TraceLog(GetChannelIndex(), "OnNewDisplay: No Call yet.");
        call = GetCallLastOffering();
    }
    if (!call) {
        TraceLog(GetChannelIndex(), "OnNewDisplay: No call - Discard Display.");
        return;
    }
    // Stored ahead of the early returns below, so that RefreshCallInfo can later parse this text
    // even when it is not parsed now.
    call->SetDisplay(shown);
    // Once the remote party is known, later screens no longer replace it.
    if (call->GetRemoteParty().flags != LINECALLPARTYID_UNKNOWN) {
        TraceLog(GetChannelIndex(), "Display is already populated.");
        return;
    }
    if (FindCallByState(kConsultationHeld)) {
        TraceLog(GetChannelIndex(), "Consult is offhook while someone is onconsultationhold");
        // The connected or dial-tone call only has to exist somewhere on the line; the state
        // change goes to the call that received this screen.
        if (charAt(shown, kRow2First) == u'R' && charAt(shown, kRow2Last) != u'>' &&
            FindCallByState(LINECALLSTATE_CONNECTED | LINECALLSTATE_DIALTONE))
            call->SetState(LINECALLSTATE_SPECIALINFO, kSpecialInfoMode);
    }
    if (call->GetOrigin() & LINECALLORIGIN_OUTBOUND) {
        TraceLog(GetChannelIndex(), "OnNewDisplay - Call is outbound, do not parse.");
        return;
    }
    TraceLog(GetChannelIndex(), "Display is for button ID %ld", static_cast<LONG>(call->GetButtonID()));
    ParseDisplay(call);
    m_state.Set(kMarkDisplayParsed, true);
}

// Reads the stored screen into origin, parties and reason. On false the call is unchanged: it was
// null, the text was not recognised, or the pickup was an incorrect one.
bool COptiset::ParseDisplay(CTSPCall* call)
{
    if (!call)
        return false;
    std::lock_guard lock(Mutex());
    const int ch = GetChannelIndex();
    const std::u16string text = call->GetDisplay();
    DiagTraceDisplayParsed(text);
    const size_t columns = GetDisplayColumns();
    const size_t size = size_t{GetDisplayRows()} * columns;
    // The called party the call stores: the far party of an outbound call, none of an inbound
    // one, so every incoming call takes the reason.
    const bool hasCalled = (call->GetOrigin() & LINECALLORIGIN_OUTBOUND) && !call->GetCallerID().empty();
    TraceLog(ch, "COPTISET::ParseDisplay: pCall=%lx, csDispBuf.GetLength()=%d, dwLength=%ld", ptr(call),
             static_cast<int>(text.size()), static_cast<DWORD>(size));
    // The text is padded to the full screen first because rows are told apart by position. The
    // station number lets the parser recognise the set's own number among the parties.
    const OptisetScreen s = ParseOptisetScreen(PadDisplay(text, size), columns, GetStation());
    if (!s.parsed && !s.incorrectPickup)
        return false;
    TraceLog(ch, "COPTISET::ParseDisplay: row 1 - [%s]", s.row1);
    TraceLog(ch, "COPTISET::ParseDisplay: row 2 - [%s]", s.row2);
    if (s.incorrectPickup) {
        TraceLog(ch, "COPTISET::ParseDisplay: Incorrectly picked up call on 9006");
        return false;
    }
    if (s.huntGroup)
        TraceLog(ch, "COPTISET::ParseDisplay: Call to a Hunt Group");
    if (s.aniNumber)
        TraceLog(ch, "COPTISET::ParseDisplay: found ANI number");
    else if (s.aniName)
        TraceLog(ch, "COPTISET::ParseDisplay: found ANI name");
    if (s.callingTrunk)
        TraceLog(ch, "COPTISET::GetParty Trunk detected");
    TraceLog(ch, "COPTISET::ParseDisplay: callingParty - [%s]", s.calling);
    // The hunt-group test only silences these traces; a redirecting party that was found is still
    // stored further down.
    if (!s.huntGroup) {
        if (s.redirectingTrunk)
            TraceLog(ch, "COPTISET::GetParty Trunk detected");
        TraceLog(ch, "COPTISET::ParseDisplay: redirectingParty - [%s]", s.redirecting);
        if (s.stationDropped)
            TraceLog(ch, "COPTISET::ParseDisplay: primary DN found");
    }
    if (s.dnis)
        TraceLog(ch, "COPTISET::ParseDisplay: found DNIS number");
    TraceLog(ch, "COPTISET::ParseDisplay: SetOrigin(%lx)", s.origin);
    call->SetOrigin(s.origin);
    // An empty party means the screen did not give one, so what the call already holds is kept.
    // The same goes for the redirecting party.
    if (!s.calling.empty()) {
        TraceLog(ch, "COPTISET::ParseDisplay: SetCallParty(%s)", s.calling);
        call->SetCallerID(s.calling.c_str(), 0);
    }
    if (!s.redirecting.empty()) {
        TraceLog(ch, "COPTISET::ParseDisplay: SetRedirectingParty(%s)", s.redirecting);
        call->SetRedirectingID(s.redirecting.c_str(), 0);
    }
    if (!hasCalled) {
        TraceLog(ch, "COPTISET::ParseDisplay: SetReason(%lx)", s.reason);
        call->SetReason(s.reason);
    }
    return true;
}

// --- State --------------------------------------------------------------------------------

DWORD COptiset::GetLineMarks() const
{
    std::lock_guard lock(Mutex());
    // Returned by value, so the caller gets a snapshot that later events do not alter.
    return m_state.marks;
}

LONG COptiset::GetSavedKey() const
{
    std::lock_guard lock(Mutex());
    return m_savedKey;
}

void COptiset::SetSavedKey(LONG key)
{
    std::lock_guard lock(Mutex());
    // A negative key means that none is saved; ConnectLamp then neither swaps calls nor moves the
    // selected one.
    m_savedKey = key;
}

CTSPCall* COptiset::GetLastBridgedCall() const
{
    std::lock_guard lock(Mutex());
    // The lock covers only the read. The caller gets a plain pointer without a share in the call,
    // or null when there is no such call.
    return m_state.lastBridgedCall.get();
}

} // namespace tsp::provider::pbx::optiset
