/*
 * Turns a set's lamp, voice-path and display events into call states, the selected call and caller
 * details. EventLampStatus sorts a changed lamp by button function and hands it to a helper for
 * the key's kind and mode. A steady lamp that cannot select its call leaves it in lastBridgedCall,
 * which EventVoiceState takes up later. A flashing lamp may set callToDisplay; UpdateCallToDisplay
 * then keeps that choice current, CheckNoCallID presses keys for it, and OnNewDisplay stores the
 * text on it. NortelLineState carries all this between events, so it must be used under the line's
 * mutex.
 */
#include "tsp/provider/pbx/frame/NortelShared.h"

#include <algorithm>
#include <mutex>

#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx {

// Id 0 stands for no call and skips the registry lookup.
CTSPCall* CallRef::get() const { return m_id ? CTSPCall::FromCallID(m_id) : nullptr; }

void CallRef::set(CTSPCall* call) { m_id = call ? call->GetCallID() : 0; }

// Compares ids without asking the registry, so a call being invalidated still matches when get()
// no longer returns it. A null call never matches, even when the reference is empty.
bool CallRef::holds(const CTSPCall* call) const { return call && m_id != 0 && call->GetCallID() == m_id; }

namespace nortelshared {

namespace {

constexpr DWORD kOriginOutbound = LINECALLORIGIN_OUTBOUND;
constexpr DWORD kOriginConference = LINECALLORIGIN_CONFERENCE;
// TAPI call states are single bits: offering is 2 and accepted is 4, so one AND with 6 tests for
// either.
constexpr DWORD kOfferingOrAccepted = LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED;
constexpr DWORD kCallFeatureAnswer = LINECALLFEATURE_ANSWER;
constexpr DWORD kFunctionMessage = 38;

uint64_t ptr(const void* p) { return reinterpret_cast<uint64_t>(p); }

int channel(const CLineDevice& line) { return line.GetChannelIndex(); }

bool onButton(const CTSPCall* call, DWORD button)
{
    return call && call->GetButtonID() == static_cast<int>(button);
}

// A call of the line that is up, other than `except`.
bool otherCallUp(const CLineDevice& line, const CTSPCall* except)
{
    for (CTSPCall* c = line.GetNextCall(nullptr); c; c = line.GetNextCall(c))
        if (c != except && c->GetCallState() != LINECALLSTATE_IDLE)
            return true;
    return false;
}

// A call the lamp handler makes on a key: added, announced, outbound and of unknown state until
// the set says more.
CCall* newOutboundCall(CLineDevice& line, DWORD address, DWORD button, bool traced)
{
    // AddCall hands the call to the line, and nothing here deletes it. It is added and announced
    // before its origin and state are set.
    auto* call = new CCall(&line, nullptr, address, static_cast<int>(button));
    if (traced)
        TraceLog(channel(line), "EventLampStatus: new CCall(zero, %ld, %ld) at %lx", address, button, ptr(call));
    line.AddCall(call);
    if (!traced)
        TraceLog(channel(line), "AddCall(%lx)", ptr(call));
    call->NotifyNewCall();
    call->SetOrigin(kOriginOutbound);
    call->SetState(LINECALLSTATE_UNKNOWN, 0);
    call->ModifyFlags(line::kCallFlagMarked, 1);
    return call;
}

// Handles the lamp of a Conference or Transfer key, which can carry a consultation call of its
// own. A flashing lamp does nothing here.
void featureKey(CLineDevice& line, NortelLineState& state, DWORD b, DWORD mode, DWORD prev)
{
    switch (mode) {
    case PHONELAMPMODE_OFF:
        line.IdleAllOnButton(static_cast<int>(b));
        TraceLog(channel(line), "IdleAllOnButton(%ld)", b);
        line.CheckConferences();
        break;
    case PHONELAMPMODE_STEADY: {
        CTSPCall* c = line.FindCallByButton(static_cast<int>(b), nullptr);
        // A call is made only on the change from off to steady on an empty key. While an exclusive
        // request runs, none is made here.
        if (prev == PHONELAMPMODE_OFF && !c && !line.IsExclusiveAsyncRunning()) {
            // The set took the key for a consultation: the call of the conference being built
            // gives it its address.
            DWORD address = static_cast<DWORD>(line.GetButtonAddressID(b));
            if (CTSPCall* base = state.baseCall.get()) {
                address = base->GetAddressID();
                // The base call gives its address once; cleared here, it cannot lend it to a later
                // consultation.
                state.baseCall.clear();
            }
            CCall* call = newOutboundCall(line, address, b, false);
            line.SetSelectedCall(call);
        }
        // c was looked up before any new call was made, so this applies to a call that was already
        // held on the key.
        if (c && c->IsOnHold()) {
            TraceLog(channel(line), "Call x%lx picked up, selecting and changing state to CONNECTED", ptr(c));
            c->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            line.SetSelectedCall(c);
        }
        break;
    }
    case PHONELAMPMODE_WINK: {
        TraceLog(channel(line), "Seen wink on conference or transfer button");
        CTSPCall* c = line.FindCallOnButton(static_cast<int>(b), nullptr);
        if (!c)
            break;
        TraceLog(channel(line), "There is a call on conference or transfer button");
        // The selection is dropped before the hold, and only when the selected call sits on this
        // key; a call selected on another key stays selected.
        if (onButton(line.GetSelectedCall(), b))
            line.SetSelectedCall(nullptr);
        if (!c->IsOnHold()) {
            TraceLog(channel(line), "Not yet holding call x%lx, changing state to ONHOLD", ptr(c));
            c->SetState(LINECALLSTATE_ONHOLD, 0);
        }
        break;
    }
    default: break;
    }
}

// Decides what a lit appearance means from the hook switch and the selected call. Off hook with
// nothing selected, the call becomes the selected one; otherwise a waiting call counts as
// connected but inactive, and is remembered for the voice state.
void appearanceSteady(CLineDevice& line, NortelLineState& state, const NortelLampRules& rules, DWORD b, DWORD prev)
{
    CTSPCall* c = rules.steadyConnectsOffering ? line.FindCallByButton(static_cast<int>(b), nullptr)
                                               : line.FindCallOnButton(static_cast<int>(b), nullptr);
    // A call made here stays outbound and UNKNOWN for now: c is still null, so the steps below run
    // only for a call the key had before.
    if (prev == PHONELAMPMODE_OFF && !c)
        newOutboundCall(line, static_cast<DWORD>(line.GetButtonAddressID(b)), b, true);
    if (!c)
        return;
    if (rules.steadyConnectsOffering && (c->GetCallState() & kOfferingOrAccepted)) {
        TraceLog(channel(line), "Call x%lx picked up, selecting and changing state to CONNECTED", ptr(c));
        c->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        line.SetSelectedCall(c);
    }
    // Read after the block above, because connecting the call there changes the state tested here.
    const bool waiting = c->IsOnHold() || (c->GetCallState() & kOfferingOrAccepted);
    if (!line.IsPhoneOnHook() && !line.GetSelectedCall()) {
        TraceLog(channel(line), "EventLampStatus: Already have Voice, selecting call: x%lx", ptr(c));
        if (waiting)
            c->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        line.SetSelectedCall(c);
    } else if (waiting) {
        TraceLog(channel(line), "EventLampStatus: Call x%lx picked up, changing state to CONNECTED, INACTIVE", ptr(c));
        state.lastBridgedCall.set(c);
        // Connected but inactive says the call was answered without this set's voice path.
        // EventVoiceState changes the mode to active if it selects the call later.
        c->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_INACTIVE);
    } else if (c != line.GetSelectedCall()) {
        TraceLog(channel(line), "EventLampStatus: Call x%lx created, setting state to UNKNOWN", ptr(c));
        state.lastBridgedCall.set(c);
        c->SetState(LINECALLSTATE_UNKNOWN, 0);
    }
}

// Puts the key's call on hold, or the whole conference when the rules ask for it and a party of
// one is on the key.
void appearanceWink(CLineDevice& line, const NortelLampRules& rules, DWORD b)
{
    CTSPCall* c = rules.conferenceAwareWink ? line.FindCallByButton(static_cast<int>(b), nullptr)
                                            : line.FindCallOnButton(static_cast<int>(b), nullptr);
    if (!c)
        return;
    if (onButton(line.GetSelectedCall(), b))
        line.SetSelectedCall(nullptr);
    if (rules.conferenceAwareWink) {
        CTSPCall* party = line.FindCallOnButtonByState(static_cast<int>(b), LINECALLSTATE_CONFERENCED);
        if (party && party->GetConferenceCall()) {
            // From here on c is the conference call, so the hold test below looks at the
            // conference and not at its party.
            c = party->GetConferenceCall();
            c->SetState(LINECALLSTATE_ONHOLD, 0);
        }
    }
    // An ordinary call is not put on hold here while an exclusive request runs.
    if (!c->IsOnHold() && !line.IsExclusiveAsyncRunning()) {
        TraceLog(channel(line), "Not yet holding call x%lx, changing state to ONHOLD", ptr(c));
        c->SetState(LINECALLSTATE_ONHOLD, 0);
    }
}

// Makes an offering call for a ringing key, then tries to fill in its caller from the text already
// on the display.
void appearanceFlash(CLineDevice& line, NortelLineState& state, const NortelLampRules& rules,
                     NortelFamilyHooks& hooks, DWORD b)
{
    const bool keyHadCall = line.FindCallByButton(static_cast<int>(b), nullptr) != nullptr;
    // Remembered before the old calls are idled, since the hook is told whether the key had a
    // call.
    if (keyHadCall) {
        if (rules.flashOnlyWithoutCall)
            return;
        line.IdleAllOnButton(static_cast<int>(b));
    }
    const DWORD address = static_cast<DWORD>(line.GetButtonAddressID(b));
    auto* call = new CCall(&line, nullptr, address, static_cast<int>(b));
    TraceLog(channel(line), "EventLampStatus: new CCall(zero, %ld, %ld) at %lx", address, b, ptr(call));
    line.AddCall(call);
    call->NotifyNewCall();
    call->SetCallFeatures(kCallFeatureAnswer, 0);
    call->SetState(LINECALLSTATE_OFFERING, 1);
    call->SetBearerMode(LINEBEARERMODE_VOICE);
    hooks.OnRingingCall(call, keyHadCall);
    // A Display press is needed for a key other than the prime one, on a set that has a Display
    // key. A live call already chosen keeps its place, so a second ringing call does not displace
    // it.
    if (static_cast<LONG>(b) != state.primaryDN && line.FindButtonByFunction(kFunctionDisplayKey) >= 0 &&
        state.callToDisplay.empty())
        SetCallToDisplay(state, call);

    VPhone* phone = line.GetVPhone();
    const std::u16string shown = phone ? phone->GetDisplay() : std::u16string();
    // A display of 2 rows and 24 columns, for instance, is compared with 48 spaces; a match means
    // there is nothing to parse.
    const std::u16string blanks(size_t{line.GetDisplayRows()} * line.GetDisplayColumns(), u' ');
    const CDevConfig* config = line.GetConfig();
    // Without a configuration the count is 0, which turns parsing off here.
    const uint32_t rings = config ? config->Word(devconfig::kRingsReported) : 0;
    if (shown != blanks && rings != 0 && (!rules.flashParseOnlyAlone || !otherCallUp(line, call))) {
        TraceLog(channel(line), "EventLampStatus: parsing disp due to RD");
        call->SetDisplay(shown);
        if (hooks.ParseDisplay(call))
            state.Set(state.bits.displayParsed, true);
    }
}

} // namespace

void SetCallToDisplay(NortelLineState& state, CTSPCall* call)
{
    // Choosing the same call again keeps the mark, so its Display key is not pressed twice. Since
    // holds(nullptr) is false, clearing the reference also clears the mark.
    if (!state.callToDisplay.holds(call))
        state.Set(state.bits.displayKeyPressed, false);
    state.callToDisplay.set(call);
}

// Must run while the call object can still be read, because holds() asks it for its id. References
// to other calls are kept.
void InvalidateCallRefs(CLineDevice& line, const char* className, NortelLineState& state, CTSPCall* call)
{
    std::lock_guard lock(line.Mutex());
    const std::string cls(className);
    TraceLog(channel(line), cls + "::InvalidateCall pCall=%x.", ptr(call));
    if (state.baseCall.holds(call)) {
        state.baseCall.clear();
        TraceLog(channel(line), cls + "::InvalidateCall m_pBaseCall set to NULL");
    }
    if (state.callToDisplay.holds(call)) {
        // Goes through SetCallToDisplay so that the mark of a Display press made for this call is
        // dropped too.
        SetCallToDisplay(state, nullptr);
        TraceLog(channel(line), cls + "::InvalidateCall m_pCallToDisplay set to NULL");
    }
    if (state.lastBridgedCall.holds(call)) {
        state.lastBridgedCall.clear();
        TraceLog(channel(line), cls + "::InvalidateCall m_pLastBridgedCall set to NULL");
    }
}

bool IsAppearance(std::span<const DWORD> functions, DWORD function)
{
    return std::find(functions.begin(), functions.end(), function) != functions.end();
}

// The filters combine: address 1 with appearance -1 tries each appearance of address 1, while
// address -1 with appearance 4 tries button 4 alone. Nothing is reserved, so a second search finds
// the same key until its lamp changes.
LONG GetAvailableAppearance(CLineDevice& line, const char* className, std::span<const DWORD> functions,
                            LONG addressID, LONG appearance)
{
    std::lock_guard lock(line.Mutex());
    const std::string cls(className);
    TraceLog(channel(line), cls + "::GetAvailableAppearance Address: %d Appearance %d", addressID, appearance);
    for (DWORD i = 0; i < line.GetNumButtons(); ++i) {
        CTSPButton* button = line.GetButton(i);
        if (!IsAppearance(functions, button->GetButtonFunction()))
            continue;
        if (addressID != -1 && static_cast<LONG>(button->GetAddressID()) != addressID)
            continue;
        if (appearance != -1 && static_cast<LONG>(i) != appearance)
            continue;
        if (line.GetVPhone()->GetLampMode(i, 0) == PHONELAMPMODE_OFF)
            return static_cast<LONG>(i);
    }
    TraceLog(channel(line), cls + "::GetAvailableAppearance failed!");
    return -1;
}

// Only a real change of lamp 0 on a button of known function gets through to the handlers.
void EventLampStatus(CLineDevice& line, NortelLineState& state, const NortelLampRules& rules,
                     NortelFamilyHooks& hooks, DWORD b, DWORD mode)
{
    std::lock_guard lock(line.Mutex());
    VPhone* phone = line.GetVPhone();
    CTSPButton* button = line.GetButton(b);
    if (!phone || !button)
        return;
    const DWORD prev = phone->GetPrevLampMode(b, 0);
    // Done before the unchanged-lamp test, so even an event that changes nothing forgets the call.
    // The steady handler runs later and can set a new one.
    if (rules.clearLastBridgedOnEntry)
        state.lastBridgedCall.clear();
    if (phone->GetLampMode(b, 0) == prev)
        return;
    const DWORD function = button->GetButtonFunction();
    if (function == line::kButtonFunctionUnknown)
        return;
    if (function == kFunctionMessage) {
        if (mode == PHONELAMPMODE_OFF)
            line.SetDevStatus(LINEDEVSTATUSFLAGS_MSGWAIT, false);
        else if (mode == PHONELAMPMODE_STEADY)
            line.SetDevStatus(LINEDEVSTATUSFLAGS_MSGWAIT, true);
        return;
    }
    if (function == line::kButtonFunctionConference || function == line::kButtonFunctionTransfer) {
        featureKey(line, state, b, mode, prev);
        return;
    }
    if (!IsAppearance(rules.appearanceFunctions, function))
        return;
    switch (mode) {
    case PHONELAMPMODE_OFF:
        // Calls are idled first, so that CheckConferences sees the line without them.
        line.IdleAllOnButton(static_cast<int>(b));
        line.CheckConferences();
        TraceLog(channel(line), "IdleAllOnButton(%ld)", b);
        break;
    case PHONELAMPMODE_STEADY: appearanceSteady(line, state, rules, b, prev); break;
    case PHONELAMPMODE_WINK: appearanceWink(line, rules, b); break;
    case PHONELAMPMODE_FLASH: appearanceFlash(line, state, rules, hooks, b); break;
    default: break;
    }
}

// Skips the tests of EventLampStatus: the caller must know that the lamp changed and that the
// button is an appearance, and clear lastBridgedCall itself if its rules want that. prev only
// decides whether an empty key gets a new call.
void EventAppearanceSteady(CLineDevice& line, NortelLineState& state, const NortelLampRules& rules, DWORD button,
                           DWORD prev)
{
    std::lock_guard lock(line.Mutex());
    appearanceSteady(line, state, rules, button, prev);
}

void EventVoiceState(CLineDevice& line, NortelLineState& state)
{
    std::lock_guard lock(line.Mutex());
    CTSPCall* c = state.lastBridgedCall.get();
    // Returning here keeps the reference, so a call that cannot be taken up yet can still be
    // selected at a later voice event.
    if (!c || line.IsPhoneOnHook() || line.GetSelectedCall() || !line.HasCall(c))
        return;
    TraceLog(channel(line), "EventVoiceState: Active Voice triggering selecting of call: x%lx", ptr(c));
    line.SetSelectedCall(c);
    // Only a connected call is made active; one left in UNKNOWN is selected with its state
    // unchanged.
    if (c->GetCallState() == LINECALLSTATE_CONNECTED)
        c->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    state.lastBridgedCall.clear();
}

void UpdateCallToDisplay(CLineDevice& line, NortelLineState& state)
{
    std::lock_guard lock(line.Mutex());
    // isSet() rather than empty(): a reference to a call that is gone must still get past this
    // point to be replaced.
    if (!state.callToDisplay.isSet())
        return;
    CTSPCall* current = state.callToDisplay.get();
    CTSPCall* selected = line.GetSelectedCall();
    // The set already shows the selected call, so no Display press is needed for it.
    if (current && current == selected) {
        SetCallToDisplay(state, nullptr);
    } else if (current && current->GetRemoteParty().flags == kPartyUnknown &&
               current->GetCallState() == LINECALLSTATE_OFFERING) {
        return;
    } else {
        // Gone, known or no longer ringing: the display follows the set's own choice.
        SetCallToDisplay(state, selected);
    }
    // The first ringing call with an unknown caller takes precedence over the selected call chosen
    // above. Without one, that choice stands.
    for (CTSPCall* c = line.GetNextCall(nullptr); c; c = line.GetNextCall(c)) {
        if (c->GetRemoteParty().flags == kPartyUnknown && (c->GetCallState() & LINECALLSTATE_OFFERING)) {
            SetCallToDisplay(state, c);
            break;
        }
    }
}

// With a call to display, this only works the keys and returns. Otherwise it looks at the selected
// call, provided its far party is still unknown.
void CheckNoCallID(CLineDevice& line, const char* className, NortelLineState& state, NortelFamilyHooks& hooks)
{
    std::lock_guard lock(line.Mutex());
    const std::string cls(className);
    if (CTSPCall* target = state.callToDisplay.get()) {
        if (line.IsExclusiveAsyncRunning() || state.Has(state.bits.displayKeyPressed))
            return;
        const LONG display = line.FindButtonByFunction(kFunctionDisplayKey);
        if (display < 0)
            return;
        TraceLog(channel(line), "Display configured on button %ld", display);
        // Board commands only: the channel thread makes no request answered by a packet.
        if (!line.requestBtnPress(static_cast<DWORD>(display))) {
            TraceLog(channel(line), "Display key failure");
            return;
        }
        // The Display key goes first, then the key of the call it should describe. The pressed
        // mark is set only after both succeed, so a refused press is tried again at a later event.
        if (target->GetButtonID() < 0 || !line.requestBtnPress(static_cast<DWORD>(target->GetButtonID()))) {
            TraceLog(channel(line), "Call key failure");
            return;
        }
        state.Set(state.bits.displayKeyPressed, true);
        return;
    }
    // The mark is read and cleared together, so one call status serves one pass, even if that pass
    // finds nothing to do.
    const bool statusSeen = state.Has(state.bits.callStatusSeen);
    state.Set(state.bits.callStatusSeen, false);
    CTSPCall* selected = line.GetSelectedCall();
    if (!selected || selected->GetRemoteParty().flags != kPartyUnknown)
        return;
    const DWORD origin = selected->GetOrigin();
    if (origin != kOriginOutbound && origin != kOriginConference)
        return;
    // Without a fresh call status, only a conferenced or ringback call goes on.
    if (!statusSeen && !(selected->GetCallState() & (LINECALLSTATE_CONFERENCED | LINECALLSTATE_RINGBACK)))
        return;
    if (origin == kOriginConference) {
        TraceLog(channel(line), cls + "::CheckNoCallID: Conference Call found (x%lx)", ptr(selected));
        if (!state.conferenceParty.empty()) {
            TraceLog(channel(line), cls + "::CheckNoCallID: SetCallParty(%s)", state.conferenceParty);
            selected->SetCallerID(state.conferenceParty.c_str(), 0);
        }
    } else if (!state.Has(state.bits.displayParsed)) {
        TraceLog(channel(line), cls + "::CheckNoCallID: Call found (x%lx)", ptr(selected));
        // OnNewDisplay takes the mutex again, which works because it is recursive. It also clears
        // displayParsed, so the mark has to be set after it; this branch then stays quiet until
        // another display arrives.
        OnNewDisplay(line, state, hooks);
        state.Set(state.bits.displayParsed, true);
    }
}

// Picks the owner of the text in order: the call to display, the selected call, then a call
// offering on the prime key.
void OnNewDisplay(CLineDevice& line, NortelLineState& state, NortelFamilyHooks& hooks)
{
    std::lock_guard lock(line.Mutex());
    VPhone* phone = line.GetVPhone();
    const std::u16string shown = phone ? phone->GetDisplay() : std::u16string();
    TraceLog(channel(line), "OnNewDisplay, Display=[%s]", shown);
    state.Set(state.bits.displayParsed, false);
    hooks.OnDisplayArrived();

    CTSPCall* call = state.callToDisplay.get();
    if (call) {
        TraceLog(channel(line), "OnNewDisplay, Display key used");
        // The awaited text has come, so the Display key may be pressed again if this call's caller
        // stays unknown.
        state.Set(state.bits.displayKeyPressed, false);
    } else {
        call = line.GetSelectedCall();
        if (!call && state.primaryDN >= 0) {
            call = line.FindCallOnButtonByState(static_cast<int>(state.primaryDN), LINECALLSTATE_OFFERING);
            TraceLog(channel(line), "OnNewDisplay, Select Prime DN");
        }
    }
    if (!call) {
        TraceLog(channel(line), "OnNewDisplay, Discard Display.");
        return;
    }
    call->SetDisplay(shown);
    // The text is stored on the call in each case; parsing is kept for calls that are not outbound
    // and have no known caller, so known details are not overwritten.
    if (call->GetRemoteParty().flags != kPartyUnknown) {
        TraceLog(channel(line), "OnNewDisplay, Display is already populated.");
    } else if (call->GetOrigin() & kOriginOutbound) {
        TraceLog(channel(line), "OnNewDisplay - Call is outbound, do not parse.");
    } else {
        TraceLog(channel(line), "OnNewDisplay, Display is for button ID %ld", call->GetButtonID());
        if (hooks.ParseDisplay(call))
            state.Set(state.bits.displayParsed, true);
    }
}

} // namespace nortelshared

} // namespace tsp::provider::pbx
