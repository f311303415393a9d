#pragma once

// The emulated sets' line toward the PBX behind them. The firmware tells the PBX what the host
// did to a set (hook, keys, digits, message waiting, transfers); the PBX drives the sets back
// through SetControl (lamps, display, ringer, caller id, voice path, carrier). The firmware never
// calls the PBX with a lock of its own held, so the PBX may call SetControl from inside a call.
//
// The completions the host waits for (hook 14/15, dial 29/30, message waiting 25/24, transfer
// and drop results) are the firmware's to send: a PBX only says whether the request succeeded.

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/phone/EmulatedSet.h"

namespace sim::phone {

class SetControl {
public:
    virtual ~SetControl() = default;
    // The PBX type (and Rolm model) the sets were started with: the family the PBX shows them as.
    virtual uint16_t pbxType() const { return 0; }
    virtual uint16_t rolmModel() const { return 0; }
    virtual void setLamp(unsigned port, uint16_t id, LampMode mode) = 0;
    virtual void setDisplayRow(unsigned port, unsigned row, std::string_view text) = 0;
    virtual void writeDisplay(unsigned port, unsigned row, unsigned column, std::string_view text) = 0;
    virtual void clearDisplay(unsigned port) = 0;
    virtual void setRinger(unsigned port, const Ringer& ringer) = 0;
    virtual void ring(unsigned port, uint16_t appearance) = 0;
    virtual void setVoice(unsigned port, const Voice& voice) = 0;
    virtual void setCarrier(unsigned port, bool present) = 0;
    virtual void setCallerId(unsigned port, const std::optional<CallerId>& id) = 0;
    virtual void setSoftKey(unsigned port, unsigned key, std::optional<uint16_t> position) = 0;
    virtual void callStatus(unsigned port, uint16_t status) = 0;
};

class PbxLink {
public:
    virtual ~PbxLink() = default;
    // Whether this PBX drives the sets' lamps, displays and announcements itself. Without one
    // that does, the firmware makes the few announcements a host waits for (the settling lamp
    // after an on hook, the Rolm channel information) on its own.
    virtual bool drivesSets() const { return false; }
    // The board's application started: from now on the PBX may drive its sets.
    virtual void attached(SetControl&, unsigned /*ports*/) {}
    virtual void detached() {}

    virtual void hookChanged(unsigned /*port*/, uint16_t /*appearance*/, bool /*offHook*/) {}
    // The host read one of the set's lamps.
    virtual void lampQueried(unsigned /*port*/) {}
    virtual bool dialed(unsigned /*port*/, std::string_view /*digits*/) { return true; }
    virtual void keyPressed(unsigned /*port*/, uint16_t /*button*/, uint16_t /*type*/) {}
    virtual void softKeyPressed(unsigned /*port*/, uint16_t /*position*/, uint8_t /*function*/) {}
    virtual void seized(unsigned /*port*/, uint16_t /*appearance*/) {}
    virtual bool dropped(unsigned /*port*/, uint16_t /*appearance*/) { return true; }
    virtual bool messageWaiting(unsigned /*port*/, uint16_t /*button*/, std::string_view /*number*/, bool /*on*/)
    {
        return true;
    }
    virtual bool transfer(unsigned /*port*/, uint16_t /*appearance*/, uint16_t /*type*/, std::string_view /*number*/)
    {
        return true;
    }
    virtual bool completeTransfer(unsigned /*port*/) { return true; }
    virtual bool abortTransfer(unsigned /*port*/) { return true; }
};

// The PBX a board has until a real one is connected: every request succeeds and nothing else
// happens, so every completion the host waits for still arrives.
class DefaultPbx final : public PbxLink {};

} // namespace sim::phone
