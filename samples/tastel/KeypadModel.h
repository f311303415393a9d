#pragma once

// The state and the key rules of one Keypad, without any window: the phone type of the last
// accepted ShowPhone, KeypadState, the key numbers the members raise and their text form.
// The control and every set window it opened share one model, so the control's state lives as
// long as any of them; events go to whoever listens now (nobody once the control is gone).

#include <cstdint>
#include <string>

namespace tastel {

// Booleans of the control's interface.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

// The key number of a fixed-key button index (modConst); 0 outside the table.
int16_t FixedKeyCode(int index);

// A number in the events' text form: a blank before 0 and positive numbers, a minus sign
// before negative ones.
std::string numberText(int value);

// Soft keys: the first key number by phone type, or none for a set without soft keys.
inline constexpr int kNoSoftKeys = -1;
int softKeyBase(int phoneType);

class KeypadEvents {
public:
    virtual void keypress(const std::string& key) = 0;
    virtual void apppress(const std::string& app) = 0;

protected:
    ~KeypadEvents() = default;
};

enum class KeyResult { Raised, Overflow };

enum class ShowPhoneStep {
    AlreadyOpen, // KeypadState is True: nothing happens
    OpenWindow,  // a known type: open its set window
    UnknownType, // tell the user; no window
};

class KeypadModel {
public:
    KeypadModel();
    ~KeypadModel();
    KeypadModel(const KeypadModel&) = delete;
    KeypadModel& operator=(const KeypadModel&) = delete;

    void setEvents(KeypadEvents* events) { m_events = events; }

    int16_t phoneType() const { return m_phoneType; }
    int16_t keypadState() const { return m_keypadState; }
    // Any true value is stored as True.
    void setKeypadState(int value) { m_keypadState = value ? kTrue : kFalse; }

    // The members the host writes and the set windows' buttons use.
    KeyResult fixedKey(int16_t index);
    KeyResult keypad(int16_t index);
    KeyResult softKey(int16_t index);
    KeyResult appkey(int16_t index);
    ShowPhoneStep showPhone(int16_t phoneType);

    // The text of the box for an unknown phone type.
    static std::string unknownTypeMessage(int16_t phoneType);

    // Models alive in this process (the server's count of what keeps it loaded).
    static long alive();

private:
    void raise(int key, const std::string& app);

    KeypadEvents* m_events = nullptr;
    int16_t m_phoneType = 0;
    int16_t m_keypadState = kFalse;
};

} // namespace tastel
