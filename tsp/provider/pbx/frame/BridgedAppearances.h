#pragma once

// The appearance logic the NEC and ROLM sets share: the station's own address made first, the
// search for a free appearance, and the lamp and voice-state handling of call and bridged
// appearances on a set whose hook switch is not the appearance key. A steady appearance lamp
// while the set is on hook (or another call is selected) is a call picked up elsewhere on a
// bridged appearance: it is remembered as the last bridged call, and the set's voice path going
// active later selects it.
//
// The last bridged call is kept as a call id and looked up through the live-call registry, so a
// call deleted by a TAPI close is never reached through it.
//
// Threads: everything here runs on the channel thread (lamps, voice state) or under the line's
// device mutex (addresses, appearance search); each entry takes the device mutex itself.

#include <functional>

#include "tsp/provider/pbx/frame/PbxLineDevice.h"

namespace tsp::provider::pbx {

// The TAPI lamp mode's name in the lamp traces ("Off", "Steady" ...); "INVALID PHONELAMPMODE!"
// for a value that is not one mode.
const char* LampTraceName(DWORD mode);

class BridgedAppearances {
public:
    explicit BridgedAppearances(CPbxLineDevice& line) : m_line(line) {}

    // The appearance addresses with the station's own number first (an appearance whose number,
    // else description, equals the station), then every other appearance in button order, each
    // with the frame's values and the class's flags and conference size. 1, or 0 when an
    // address cannot be added.
    int CreateAddressesStationFirst();

    // The first call or bridged appearance of the address whose lamp is off; for address -1 the
    // same search over address 0, 1, 2 ... (the first hit wins). -1 when none.
    LONG GetAvailableAppearance(LONG addressID, LONG appearance) const;
    LONG FindAvailAppearance(DWORD addressID) const;

    // What the lamp handler asks of its class for a new offering call: parse the display now.
    using ParseNow = std::function<void(CTSPCall*)>;

    // The lamp of a call or bridged appearance changed to `mode` (the virtual phone already holds
    // it and the previous mode).
    void OnAppearanceLamp(int button, DWORD mode, const ParseNow& parseNow);
    // The set's voice path changed: the last bridged call is taken up when the set is off hook
    // and no call is selected.
    void OnVoiceState();

    // The last bridged call when it is still a live call of this line, else none.
    CTSPCall* LastBridgedCall() const;
    void SetLastBridgedCall(CTSPCall* call);
    // Forgets the call when it is the last bridged one; true when it was.
    bool InvalidateCall(const CTSPCall* call);

private:
    void steady(int button);
    void wink(int button);
    void flash(int button, const ParseNow& parseNow);
    CTSPCall* newCall(int button);
    int channel() const { return m_line.GetChannelIndex(); }

    CPbxLineDevice& m_line;
    DWORD m_lastBridgedCallID = 0;
};

} // namespace tsp::provider::pbx
