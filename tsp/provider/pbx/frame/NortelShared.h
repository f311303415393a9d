#pragma once

// What the Nortel-style sets share: a set whose appearance lamps make the calls (flash rings,
// steady connects, wink holds, off ends), whose voice path picks the call bridged last, and whose
// display shows only the caller of the call the set looks at, so the line tracks which ringing
// call the display is to describe and may press a Display key to bring its caller up. The
// Meridian 1 line uses these as its own; the Mitel and Siemens lines use them with their own
// rules (NortelLampRules, the mark bits, the hooks).
//
// Every function here runs on the line's channel thread under the line's device mutex (the
// helpers take it themselves; it is recursive).

#include <cstdint>
#include <span>
#include <string>

#include "tsp/provider/line/LineDevice.h"

namespace tsp::provider {
class CAsyncRequest;
class CTSPCall;
} // namespace tsp::provider

namespace tsp::provider::pbx {

// A reference to a call that is not ownership: the call's id in the live-call registry, so a call
// gone (or marked for deletion) reads as none.
class CallRef {
public:
    CTSPCall* get() const;
    void set(CTSPCall* call);
    void clear() { m_id = 0; }
    bool holds(const CTSPCall* call) const;
    bool empty() const { return get() == nullptr; }
    // Set to a call, whether or not that call still lives.
    bool isSet() const { return m_id != 0; }

private:
    DWORD m_id = 0;
};

// Where a class keeps its three display marks in its line-mark word.
struct NortelMarkBits {
    DWORD callStatusSeen;
    DWORD displayParsed;
    DWORD displayKeyPressed;
};

// The members the shared helpers read and write.
struct NortelLineState {
    explicit NortelLineState(NortelMarkBits markBits) : bits(markBits) {}

    bool Has(DWORD bit) const { return (marks & bit) != 0; }
    void Set(DWORD bit, bool on) { marks = on ? (marks | bit) : (marks & ~bit); }

    NortelMarkBits bits;
    DWORD marks = 0;
    LONG primaryDN = -1;
    CallRef baseCall;        // the call being conferenced
    CallRef callToDisplay;   // the ringing call whose caller is to be shown
    CallRef lastBridgedCall; // the call an appearance lamp last left waiting, for the voice state
    std::u16string conferenceParty;
};

// What differs between the classes' lamp handlers.
struct NortelLampRules {
    // The button functions that are appearances.
    std::span<const DWORD> appearanceFunctions;
    // The last bridged call is forgotten at every lamp event (else only by the voice state).
    bool clearLastBridgedOnEntry = true;
    // A steady appearance first connects and selects an offering or accepted call on the key.
    bool steadyConnectsOffering = false;
    // A winking appearance with a conferenced call holds the conference call.
    bool conferenceAwareWink = false;
    // A flashing appearance with a call already on the key makes no call (else the key's calls are
    // idled and a new one made).
    bool flashOnlyWithoutCall = false;
    // The display is parsed into a new ringing call (when rings are counted before an incoming
    // call is reported) only while no other call of the line is up: else it describes that call.
    bool flashParseOnlyAlone = true;
};

// The class's side of the shared handlers.
class NortelFamilyHooks {
public:
    virtual ~NortelFamilyHooks() = default;
    // Parses the call's display into its parties; true when a party was found.
    virtual bool ParseDisplay(CTSPCall* call) = 0;
    // A ringing appearance made `call`; keyHadCall: the key carried a call before.
    virtual void OnRingingCall(CTSPCall* call, bool keyHadCall)
    {
        (void)call;
        (void)keyHadCall;
    }
    // A display arrived (first thing of OnNewDisplay after the trace): the class's display timer.
    virtual void OnDisplayArrived() {}
};

namespace nortelshared {

// Button function of the Release key.
constexpr DWORD kFunctionRelease = 3;
// Button function of the Display key.
constexpr DWORD kFunctionDisplayKey = 34;
// Call-party flags of a caller not yet known.
constexpr DWORD kPartyUnknown = LINECALLPARTYID_UNKNOWN;

// Clears the class's references that hold the call, with "<class>::InvalidateCall ..." traces.
// The caller then runs the framework's InvalidateCall.
void InvalidateCallRefs(CLineDevice& line, const char* className, NortelLineState& state, CTSPCall* call);

// The first appearance key (in button order) of one of `functions` on the address (-1 any) and
// with that button id (-1 any) whose lamp is off; -1 and "<class>::GetAvailableAppearance failed!".
LONG GetAvailableAppearance(CLineDevice& line, const char* className, std::span<const DWORD> functions,
                            LONG addressID, LONG appearance);

// Whether a function is one of the appearance functions.
bool IsAppearance(std::span<const DWORD> functions, DWORD function);

// The lamp handler: lamp 0 of `button` changed to `mode` (the virtual phone already holds it).
void EventLampStatus(CLineDevice& line, NortelLineState& state, const NortelLampRules& rules,
                     NortelFamilyHooks& hooks, DWORD button, DWORD mode);

// The steady case of the lamp handler alone (prev: the button's previous mode), for a class whose
// handler is its own but whose appearances connect as these sets' do.
void EventAppearanceSteady(CLineDevice& line, NortelLineState& state, const NortelLampRules& rules, DWORD button,
                           DWORD prev);

// The voice path came up: the call the last lamp left waiting becomes the selected call.
void EventVoiceState(CLineDevice& line, NortelLineState& state);

// Which ringing call the display is to describe (start of every board event).
void UpdateCallToDisplay(CLineDevice& line, NortelLineState& state);
// Presses the Display key and the call's key for the call to display; names a conference's or an
// outbound call's far party (start of every board event, after UpdateCallToDisplay).
void CheckNoCallID(CLineDevice& line, const char* className, NortelLineState& state, NortelFamilyHooks& hooks);
// A new display: the call it belongs to takes it and, when its caller is not known, parses it.
void OnNewDisplay(CLineDevice& line, NortelLineState& state, NortelFamilyHooks& hooks);

// The call to display changes (or is cleared): a Display press made for the old one is done.
void SetCallToDisplay(NortelLineState& state, CTSPCall* call);

} // namespace nortelshared

} // namespace tsp::provider::pbx
