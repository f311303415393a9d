/*
 * Turns button indexes into key numbers and reports them to one listener, as a keypress followed
 * by an apppress. Fixed keys go through a table, appearances and soft keys add a base, and dial
 * keys pass through unchanged. The soft-key base depends on the phone type that showPhone stored
 * earlier. Results above the 16-bit range are refused before any event is raised.
 */
#include "samples/tastel/KeypadModel.h"

#include <atomic>
#include <cstdio>
#include <limits>

namespace tastel {

namespace {

// Key numbers of the fixed-key indexes, one table for every set.
constexpr int16_t kFixedKeyCodes[] = {
    21, // 0 Conf
    22, // 1 Drop
    18, // 2 Tran
    16, // 3 Hold
    19, // 4 Mess
    40, // 5 Spkr
    24, // 6 Exit
    39, // 7 Appl
    37, // 8 Supr
    32, // 9 Rel
    35, // 10 MIC
    37, // 11 Prog
    44, // 12 Mik
    45, // 13 Mck
    79, // 14 Mwctr
    44, // 15 Cnct
    45, // 16 Cwait
    26, // 17 >
    25, // 18 <
    19, // 19 Mwi
    24, // 20 Chk
    23, // 21 Recl
    44, // 22 Ans
    45, // 23 ICM
    39, // 24 Fnc
    43, // 25 Lsnr
};

// Appearance i raises key 46 + i.
constexpr int kFirstAppearanceKey = 46;

constexpr int kLucent8434 = 2;
constexpr int kMitel430 = 5;
constexpr int kNecDterm = 7;
constexpr int kFirstPhoneType = 1;
constexpr int kLastPhoneType = 7;

std::atomic<long> g_alive{0};

} // namespace

int16_t FixedKeyCode(int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(kFixedKeyCodes)))
        return 0;
    // Indexes can share a number: 12, 15 and 22 all give 44, so the key alone does not tell which
    // button was pressed.
    return kFixedKeyCodes[index];
}

std::string numberText(int value)
{
    char text[16];
    // The blank takes the place of the sign: 7 becomes " 7" and -7 stays "-7".
    std::snprintf(text, sizeof text, value < 0 ? "%d" : " %d", value);
    return text;
}

int softKeyBase(int phoneType)
{
    switch (phoneType) {
    case kLucent8434: return 100;
    case kMitel430: return 24;
    case kNecDterm: return 70;
    default: return kNoSoftKeys;
    }
}

KeypadModel::KeypadModel() { g_alive.fetch_add(1); }
KeypadModel::~KeypadModel() { g_alive.fetch_sub(1); }

long KeypadModel::alive() { return g_alive.load(); }

void KeypadModel::raise(int key, const std::string& app)
{
    // The host's handler may drop the control while it runs; ask again for the second event.
    if (m_events)
        m_events->keypress(numberText(key));
    if (m_events)
        m_events->apppress(app);
}

KeyResult KeypadModel::fixedKey(int16_t index)
{
    raise(FixedKeyCode(index), std::string());
    return KeyResult::Raised;
}

KeyResult KeypadModel::keypad(int16_t index)
{
    raise(index, std::string());
    return KeyResult::Raised;
}

KeyResult KeypadModel::softKey(int16_t index)
{
    const int base = softKeyBase(m_phoneType);
    // A set without soft keys has no number to report, so keypress is left out and only apppress
    // is raised.
    if (base == kNoSoftKeys) {
        if (m_events)
            m_events->apppress(std::string());
        return KeyResult::Raised;
    }
    // The sum is an int, so it can pass 32767 without wrapping: base 100 gives key 103 for index 3
    // and Overflow for 32700. The bases are positive, so the lower limit needs no check.
    const int key = base + index;
    if (key > std::numeric_limits<int16_t>::max())
        return KeyResult::Overflow;
    raise(key, std::string());
    return KeyResult::Raised;
}

KeyResult KeypadModel::appkey(int16_t index)
{
    // Index 5 raises key 51 with the text " 5" as its appearance; 32721 is the last index that
    // fits.
    const int key = kFirstAppearanceKey + index;
    if (key > std::numeric_limits<int16_t>::max())
        return KeyResult::Overflow;
    raise(key, numberText(index));
    return KeyResult::Raised;
}

ShowPhoneStep KeypadModel::showPhone(int16_t phoneType)
{
    if (m_keypadState == kTrue)
        return ShowPhoneStep::AlreadyOpen;
    // Stored before the range check, so an unknown type also replaces the earlier one.
    m_phoneType = phoneType;
    if (phoneType >= kFirstPhoneType && phoneType <= kLastPhoneType)
        return ShowPhoneStep::OpenWindow;
    return ShowPhoneStep::UnknownType;
}

std::string KeypadModel::unknownTypeMessage(int16_t phoneType)
{
    return "An unknown keypad type has been requested.\r\nMethod:ShowPhone\r\nRequested type = " +
           numberText(phoneType);
}

} // namespace tastel
