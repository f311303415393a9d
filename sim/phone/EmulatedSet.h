#pragma once

// One port's emulated digital set as the board firmware keeps it: lamps, display, hook, ringer,
// voice path, carrier, caller id, the two detection masks and what the host stored on the port.
// It is plain state: every change hands back the events it raises (already passed through the
// masks) for the firmware to post, so the set knows nothing of frames, threads or time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/phone/SetFamily.h"

namespace sim::phone {

// The raw lamp states 1-7 (the host's lamp numbering).
enum class LampMode : uint8_t { Off = 1, On, Flash, Flutter, Wink, Flicker, Misc };
constexpr uint8_t kMaxLampMode = 7;

struct SetEvent {
    uint16_t code = 0;
    uint16_t datum = 0;
    bool operator==(const SetEvent&) const = default;
};
using Events = std::vector<SetEvent>;

struct CallerId {
    std::string calling;
    std::string called;
    char reason = ' '; // 'D' number withheld
    bool external = false;
    std::string trunkGroup;
    std::string trunkMember;
};

struct Ringer {
    bool on = false;
    uint16_t mode = 0; // 0 off, 1 on, other a cadence
    uint16_t volume = 0;
};

namespace voiceDevice {
constexpr uint16_t kHandset = 1;
constexpr uint16_t kSpeaker = 2;
constexpr uint16_t kHeadset = 4;
} // namespace voiceDevice

struct Voice {
    uint16_t devices = 0; // voiceDevice bits
    uint16_t volume = 0;
};

// The physical set on a KWMR port.
struct PhoneSide {
    bool handsetOff = false;
    bool voiceActive = false;
};

struct Display {
    std::vector<std::string> rows; // each exactly the set's columns wide
    uint8_t cursorRow = 0;
    uint8_t cursorColumn = 0;
    uint8_t lastCharacter = 0;
    uint64_t changes = 0; // counts every change, for the wait-display command
};

constexpr size_t kDisplayExRows = 4;
constexpr size_t kDisplayExRowBytes = 41;
constexpr size_t kDisplayHalfText = 82;
constexpr size_t kDisplayRowChars = 40;
constexpr size_t kCallerIdSize = 48;
constexpr size_t kCallerIdExHalf = 48;

class EmulatedSet {
public:
    // `standalone`: no PBX drives the set, so it announces the Rolm channel information itself
    // when the host arms it (with a PBX, the PBX sends it once the channel has started).
    void configure(const SetFamily& family, uint16_t switchType = kUnknownSwitchType, bool standalone = true);
    const SetFamily& family() const { return m_family; }

    // Detection.
    void setDetectMask(uint16_t appearance, uint16_t mask);
    uint16_t detectMask(uint16_t appearance) const;
    void setRawMask(uint32_t mask, Events& out);
    uint32_t rawMask() const { return m_rawMask; }
    // Whether an event of this mask bit passes: of the set (its mask), or of an appearance (that
    // appearance's mask).
    bool passes(uint16_t bit, std::optional<uint16_t> appearance = std::nullopt) const;
    // Whether the host armed any detection at all (the set's mask or an appearance's).
    bool detectionArmed() const;
    bool rawPasses(uint32_t bit) const { return (m_rawMask & bit) != 0; }

    // Lamps: id = lamp (button) in the low byte, the button's second lamp in the high byte.
    void setLamp(uint16_t id, LampMode mode, Events& out);
    LampMode lamp(uint16_t id) const;
    std::map<uint16_t, LampMode> lamps() const { return m_lamps; }
    // Re-reports a lamp's state (the raw event only), as the set does when it settles on hook.
    void announceLamp(uint16_t id, Events& out) const;

    // Display.
    void writeDisplay(unsigned row, unsigned column, std::string_view text, Events& out);
    void setDisplayRow(unsigned row, std::string_view text, Events& out);
    void clearDisplay(Events& out);
    const Display& display() const { return m_display; }
    std::vector<uint8_t> displayRecord() const;                  // command 7's answer
    std::vector<uint8_t> displayHalf(unsigned half) const;       // command 38's answer
    std::string displayText(unsigned row) const;

    // Hook, voice, ringer, carrier.
    void setHook(bool offHook, Events& out);
    bool offHook() const { return m_offHook; }
    void setVoice(const Voice& voice, Events& out);
    Voice voice() const { return m_voice; }
    void setRinger(const Ringer& ringer, Events& out);
    Ringer ringer() const { return m_ringer; }
    void ring(uint16_t appearance, Events& out) const;
    void setCarrier(bool present, Events& out);
    bool carrier() const { return m_carrier; }
    void callStatus(uint16_t status, Events& out) const;

    // Caller id.
    void setCallerId(const CallerId& id) { m_callerId = id; }
    void clearCallerId() { m_callerId.reset(); }
    std::optional<CallerId> callerId() const { return m_callerId; }
    std::vector<uint8_t> callerIdRecord() const;                 // the 48-byte record
    std::vector<uint8_t> callerIdExtendedHalf(unsigned half) const;

    // Soft keys 1-16: a shown key has a position.
    void setSoftKey(unsigned key, std::optional<uint16_t> position, Events& out);
    std::optional<uint16_t> softKey(unsigned key) const;

    // The KWMR phone set's side.
    void setPhoneHandset(bool off, Events& out);
    void setPhoneVoice(bool active, Events& out);
    void phoneButton(uint16_t button, bool pressed, Events& out) const;
    PhoneSide phoneSide() const { return m_phoneSide; }

    // What the host stored, kept so tests and the PBX can see it.
    struct Stored {
        std::map<std::pair<uint16_t, uint16_t>, uint32_t> parameters; // (scope, number) -> value
        std::map<std::pair<uint16_t, uint16_t>, uint8_t> parameterChars;
        std::vector<uint8_t> callerIdParameters;
        uint16_t key = 0;
        uint16_t keyStateKey = 0;
        uint32_t keyStateTimeout = 0;
        uint16_t ringDelay = 0;
        uint16_t channelFlag = 0;
        std::string lastDialed;
        bool messageWaiting = false;
        std::string messageWaitingNumber;
    };
    Stored& stored() { return m_stored; }
    const Stored& stored() const { return m_stored; }

private:
    void displayChanged(Events& out);
    void emit(Events& out, uint16_t bit, uint16_t code, uint16_t datum,
              std::optional<uint16_t> appearance = std::nullopt) const;
    void lampEvents(uint16_t id, LampMode was, LampMode mode, Events& out) const;
    void emitRaw(Events& out, uint32_t bit, uint16_t code, uint16_t datum) const;
    void voiceEvent(Events& out) const;

    SetFamily m_family;
    uint16_t m_switchType = kUnknownSwitchType;
    bool m_standalone = true;
    uint16_t m_setMask = 0;
    std::map<uint16_t, uint16_t> m_appearanceMasks;
    uint32_t m_rawMask = 0;
    std::map<uint16_t, LampMode> m_lamps;
    Display m_display;
    bool m_offHook = false;
    Voice m_voice;
    Ringer m_ringer;
    bool m_carrier = true;
    std::optional<CallerId> m_callerId;
    std::map<unsigned, uint16_t> m_softKeys;
    PhoneSide m_phoneSide;
    Stored m_stored;
};

} // namespace sim::phone
