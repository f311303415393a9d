#pragma once

// The six PBX families as this PBX drives their sets: the set (display geometry, default keys
// with their codes, lamps and board ids, the message lamp, soft keys), how a call's state shows
// on the lamps, and the display screens of a basic call. Everything per family is a row of data;
// the call logic in Pbx.cpp is the same for all of them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/phone/EmulatedSet.h"
#include "sim/pbx/VoiceSignal.h"

namespace sim::pbx {

using phone::LampMode;

constexpr uint16_t kNoLamp = 0;
constexpr uint16_t kNoBoardId = 0xFFFF;
constexpr unsigned kMaxDisplayRows = 4;

// Bridged: another station's appearance (the owner's extension and the appearance's board id),
// shown on this set too and answered or taken from it. BusyIndicator: lit while the owner's
// extension has a call.
enum class KeyFunction : uint8_t {
    Appearance, Hold, Drop, Transfer, Conference, Connect, Speaker, Display, Other, Bridged, BusyIndicator,
    Flash, // a hook flash in one press (Rolm): consults as Transfer does, and completes a consultation
};

struct Key {
    KeyFunction function = KeyFunction::Other;
    uint16_t code = 0;                // the raw key code the host presses
    uint16_t lamp = kNoLamp;          // the key's (status) lamp
    uint16_t secondLamp = kNoLamp;    // the in-use lamp of a two-lamp appearance
    uint16_t boardId = kNoBoardId;    // the appearance number of seize and drop requests
    std::string owner;                // Bridged, BusyIndicator: the other station's extension
    bool operator==(const Key&) const = default;
};

enum class Redirect : uint8_t { None, Busy, NoAnswer, Unconditional };

// Texts a screen template may name: {app} the appearance letter, {calling}, {name}, {called},
// {redirect}, {reason} (the family's word for the redirection), {dialed}, {hunt} (the hunt group),
// {trunk} (the family's tag of the trunk group the call came in on), {origin} (the family's word
// for an internal or a trunk call), {group} and {member} (the trunk group and member, as given).
// A '|' right-aligns the rest of the row against the last column.
struct Screen {
    std::array<std::string_view, kMaxDisplayRows> rows{};
};

struct ScreenFields {
    char appearance = 'a';
    std::string calling;
    std::string name;
    std::string called;
    std::string redirect;
    std::string reason;
    std::string dialed;
    std::string hunt;
    std::string trunk;
    std::string origin;
    std::string group;  // {group}: the trunk group the call came in on, as given
    std::string member; // {member}: the trunk's member in its group
};

// Mitel soft-key functions, as the host numbers them, and where the Superset 430 shows each: a
// function always takes the same one of the six soft keys.
namespace softKey {
constexpr unsigned kBackToHeld = 3;
constexpr unsigned kConference = 4;
constexpr unsigned kHangUp = 5;
constexpr unsigned kRelease = 13; // during a consultation: completes the transfer
constexpr unsigned kTransConf = 16;
constexpr uint16_t kFirstPosition = 0x25;
constexpr uint16_t kTransConfPosition = 0x25;
constexpr uint16_t kBackToHeldPosition = 0x26;
constexpr uint16_t kReleasePosition = 0x27;
constexpr uint16_t kConferencePosition = 0x28;
constexpr uint16_t kHangUpPosition = 0x2A;
} // namespace softKey

struct FamilyModel {
    uint16_t pbxType = 0;
    uint16_t integration = 0;
    std::string_view name;
    unsigned rows = 2;
    unsigned columns = 40;
    const TonePlan* tones = nullptr;
    std::vector<Key> keys;           // the default station programming
    uint16_t messageLamp = kNoLamp;  // lit while a message waits
    // How an appearance's lamp shows its call.
    LampMode ringing = LampMode::Flash;
    LampMode active = LampMode::On;
    LampMode held = LampMode::Wink;
    // Where a call on consultation hold shows when the family moves it off its appearance (the
    // Rolm call-waiting lamp, the Optiset Connect key); none: it stays on its appearance.
    uint16_t consultHeldLamp = kNoLamp;
    LampMode consultHeldMode = LampMode::Wink;
    LampMode consultHeldModeAlt = LampMode::Wink; // Rolm 9751 from 9006 on
    // A lamp that shows `held` while the set holds a call on an appearance (the Optiset Connect
    // key winks with it); none: only the appearance shows it.
    uint16_t heldLamp = kNoLamp;
    // A consultation started from a conference parks the whole conference on the consultation-
    // hold lamp, and a join takes the new party into it (Optiset).
    bool consultParksConference = false;
    // The screen's rows are written from the last up (Optiset): a set read between two rows shows
    // a redirection without its caller, never a caller without its redirection.
    bool rowsBottomUp = false;
    // A call on consultation hold that stays on its appearance (Lucent: flutter); none: `held`.
    std::optional<LampMode> consultMode;
    // The consultation call takes the key that started it (the Nortel Transfer or Conference
    // key); false: it takes an idle appearance, or shares the held call's.
    bool consultOnPressedKey = false;
    // A conference join moves the held call onto the consultation's appearance (Lucent).
    bool conferenceOnConsultAppearance = false;
    // Going on hook with a consultation in progress completes the transfer (NEC, Rolm, Optiset).
    bool transferOnHangUp = false;
    // The Speaker key is the hook switch (NEC): it goes off and on hook with the speaker.
    bool speakerIsHook = false;
    // A line key pressed on hook only picks its appearance: the set answers, takes back or seizes
    // it when it goes off hook (the Speaker key or the handset), and stays off hook on its
    // speaker (also with the call held) until the Speaker key, the handset or the far end's clear
    // of the call it talks on puts it back (NEC).
    bool lineKeyPicks = false;
    // During a consultation the Transfer key takes the held call back (NEC); otherwise it
    // completes the transfer.
    bool transferKeyReturns = false;
    // When a consultation's party clears, the held call comes back; when the held party clears,
    // the consultation stays as a plain call (NEC, Mitel).
    bool consultClearReturns = false;
    // A conference that falls to two parties when the party the set talks to last (the one
    // added) clears goes on with the remaining party as the set's call (NEC).
    bool conferenceKeepsRemaining = false;
    // The consultation shares the held call's appearance instead of taking an idle one (Mitel).
    bool consultOnSameAppearance = false;
    // A consultation started from a conference adds a party to it: the conference waits while
    // the party is called, and joining takes it in (Mitel's TRANS/CONF).
    bool consultAddsToConference = false;
    // A transfer between two far parties (the held call's and the answered consultation's) keeps
    // their join, listed with the calls (Mitel's RELEASE); otherwise both legs just go.
    bool keepsFarJoin = false;
    // A call to a set with no idle appearance waits on the consultation-hold lamp (the Rolm Call
    // Waiting lamp) instead of being refused.
    bool callWaiting = false;
    // The call-status event (410) on an outgoing call's progress: ringback, then answer.
    bool callStatus = false;
    uint16_t conferenceLamp = kNoLamp; // steady while the set holds a conference
    bool softKeys = false;
    // Transfer during a conference holds the whole conference on the consultation-hold lamp for an
    // add, and the lamp is steady while the set holds a conference (Rolm).
    bool consultHoldsConference = false;
    // A press of the appearance the set talks on releases that call (Rolm).
    bool pressReleasesTalking = false;
    // Message-waiting access codes dialled before an extension (Mitel, Optiset).
    std::string_view mwiOnCode;
    std::string_view mwiOffCode;
    // Screens of a basic call.
    Screen incoming;
    Screen incomingTrunk;
    Screen incomingRedirected;
    Screen incomingTrunkRedirected; // a redirected trunk call; empty rows: as incomingRedirected
    Screen incomingRedirectedAlt; // Rolm 9751 (9006 and later); empty rows: same as above
    Screen incomingHunt;          // a call through a hunt group; empty rows: as a direct call
    Screen incomingTrunkNamed;    // a trunk call with a name and no number (Rolm "*NAME"); empty: as a trunk call
    Screen incomingTrunkDnis;     // a trunk call that carries a dialled number (Rolm); empty: as a trunk call
    Screen incomingTrunkMember;   // a trunk call without a number, by its trunk group and member (Nortel); empty: as a trunk call
    Screen incomingNamed;         // an internal call from a station with a name (NEC); empty: as incoming
    Screen outgoing;
    std::array<std::string_view, 4> reasonWords{}; // by Redirect
    std::array<std::string_view, 2> originWords{}; // {origin}: an internal call's, a trunk call's
    std::array<std::string_view, 4> reasonWordsAlt{}; // Rolm 9751 (9006 and later); empty: as above
    // The trunk groups whose name the screen shows as their tag ({trunk}), padded to the tag's
    // width; any other group (or none) shows the default tag (NEC: "DDD ", "FX  ", "WATS", "TIE ").
    std::vector<std::string_view> trunkTags;
    std::string_view defaultTrunkTag;
    // Screens of the features; empty rows: the basic call's screen stays.
    Screen connectedAlt;        // an answered incoming call (Rolm 9006: "ACTIVE")
    Screen outgoingAnswered;    // an outgoing call the far end answered
    Screen consultation;        // the consultation call while it is set up (NEC "XFR")
    Screen consultationFailed;  // the consultation reached a busy or unknown number
    Screen conference;          // the set holds a conference (Nortel "CONFERENCE")
    Screen reorder;             // an outgoing call to a number that does not exist (Mitel)
};

// The model of a PBX type (sim::phone::PbxType numbering); none for a type we do not know.
const FamilyModel* familyModel(uint16_t pbxType);
const std::vector<const FamilyModel*>& familyModels();

// The rows of `screen` with `fields` put in, each exactly `columns` wide.
std::vector<std::string> renderScreen(const Screen& screen, const ScreenFields& fields, unsigned rows,
                                      unsigned columns);

} // namespace sim::pbx
