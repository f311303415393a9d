/*
 * Turns one native event code and its 16-bit datum into a class-1 packet, or into a reason for
 * sending none, and gives the trace name of a finished packet. translateEvent() first weighs the
 * caller's flags, where the hook expectations outrank blocking, then picks a builder by code range
 * or by single code. The builders share the small byte helpers below, so the layout of a given
 * packet is written in one place. Nothing here keeps state: the result depends on the arguments
 * alone, and clearing a flag after a result is left to the caller.
 */
#include "tsp/tsdi/EventRules.h"

#include "tsp/tsdi/Integration.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::tsdi {

namespace {

// A 16-bit value travels as two bytes, low byte first: 0x1234 gives 0x34 from low() and 0x12 from
// high().
uint8_t low(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t high(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

// Rolm and Mitel sets number their lamps and soft keys in one byte.
bool oneByteIds(uint16_t integration) { return integration == kRolm || integration == kMitel; }

// The data list holds uint8_t, and brace initialisation refuses narrowing, so callers must cast or
// mask wider values themselves.
Packet event(uint8_t code, std::initializer_list<uint8_t> data) { return Packet(TSDI_CC_EVENT, code, data); }

} // namespace

Packet voiceStatePacket(uint8_t lo, uint8_t hi) { return event(TSDI_VOICE_STATE, {lo, hi}); }
Packet ringerEnablePacket(uint8_t lo, uint8_t hi) { return event(TSDI_RINGER_ENABLE, {lo, hi}); }
Packet ringerDisablePacket() { return event(TSDI_RINGER_DISABLE, {}); }

// Lamp id 0x0105 in state 2 becomes {2, 5, 1} on Nortel but {2, 5, 0} on Mitel. The third byte is
// sent in both cases, so the packet keeps its length.
Packet lampRawPacket(uint16_t integration, uint8_t state, uint16_t lampId)
{
    return event(TSDI_LAMP_RAW, {state, low(lampId), oneByteIds(integration) ? uint8_t{0} : high(lampId)});
}

Packet carrierPacket(bool carrier) { return event(TSDI_CARRIER_LINE, {uint8_t(carrier ? 1 : 0)}); }

// The datum follows the same byte rule as a lamp id. The 0xFFFF marker must be caught before this
// call, as translateEvent() does, or it would go out as an ordinary datum.
Packet softKeyEnablePacket(uint16_t integration, uint8_t key, uint16_t datum)
{
    return event(TSDI_SK_ENABLE, {key, low(datum), oneByteIds(integration) ? uint8_t{0} : high(datum)});
}

Packet softKeyDisablePacket(uint8_t key) { return event(TSDI_SK_DISABLE, {key}); }

EventTranslation translateEvent(uint16_t integration, const EventFlags& flags, uint16_t code, uint16_t datum)
{
    EventTranslation result;
    // A hook failure answers either expectation, so that a wait does not hang on a change that
    // never completes. With both flags set, kHookFail counts as OffHookSeen because this test
    // comes first. Both tests stand before the blocked test, so a blocked channel still reports
    // its awaited off-hook.
    if ((code == kOffHookComplete || code == kHookFail) && flags.offHookAwaited) {
        result.action = EventAction::OffHookSeen;
        return result;
    }
    if ((code == kOnHookComplete || code == kHookFail) && flags.onHookIgnored) {
        result.action = EventAction::Ignored;
        return result;
    }
    if (flags.blocked) {
        result.action = EventAction::Blocked;
        return result;
    }
    // Send is assumed from here on; the default case of the switch takes it back for a code that
    // has no packet.
    result.action = EventAction::Send;
    if (code >= kRawLampFirst && code <= kRawLampLast) {
        // States count from 1: code 400 gives 1 and code 406 gives 7.
        result.packet = lampRawPacket(integration, static_cast<uint8_t>(code - kRawLampFirst + 1), datum);
    } else if (code >= kRawSoftKeyFirst && code <= kRawSoftKeyLast) {
        // Keys count from 1 as well: code 412 gives key 1 and code 427 gives key 16.
        const uint8_t key = static_cast<uint8_t>(code - kRawSoftKeyFirst + 1);
        result.packet = datum == kSoftKeyCleared ? softKeyDisablePacket(key)
                                                 : softKeyEnablePacket(integration, key, datum);
    } else {
        switch (code) {
        case kRawVoiceState: result.packet = voiceStatePacket(low(datum), high(datum)); break;
        case kRawRingerOn: result.packet = ringerEnablePacket(low(datum), high(datum)); break;
        case kRawRingerOff: result.packet = ringerDisablePacket(); break;
        // The datum just chooses between the two codes and is not sent; the packet carries no
        // data.
        case kDisplayStable: result.packet = event(datum != 0 ? TSDI_DISPLAY_TEXT : TSDI_DISPLAY_CLEAR, {}); break;
        case kRawCallStatus: result.packet = event(TSDI_CALL_STATUS, {low(datum)}); break;
        case kHookFail: result.packet = event(TSDI_FAILURE_EVENT, {TSDI_FAIL_HOOK}); break;
        case kDialFail: result.packet = event(TSDI_FAILURE_EVENT, {TSDI_FAIL_DIAL}); break;
        case kMwiFail: result.packet = event(TSDI_FAILURE_EVENT, {TSDI_FAIL_MWI}); break;
        case kOnHookComplete: result.packet = event(TSDI_HOOKSTATE, {1}); break;
        case kOffHookComplete: result.packet = event(TSDI_HOOKSTATE, {0}); break;
        case kMwiOk: result.packet = event(TSDI_MWI_COMPLETE, {}); break;
        case kDialOk: result.packet = event(TSDI_DIAL_COMPLETE, {}); break;
        case kGainCarrier: result.packet = carrierPacket(true); break;
        case kLossCarrier: result.packet = carrierPacket(false); break;
        case kRawChannelInfo:
            // The datum is split into three fields: the low byte, the top four bits, then bits 8
            // to 11. For example 0x3A05 is sent as 0x05, 0x03, 0x0A.
            result.packet = event(TSDI_CHAN_INFO, {low(datum), static_cast<uint8_t>(datum >> 12),
                                                   static_cast<uint8_t>((datum >> 8) & 0xF)});
            break;
        default: result.action = EventAction::Unexpected; break;
        }
    }
    return result;
}

const char* packetName(const Packet& packet)
{
    // The packet code is the index, so the order must match the numeric TSDI codes and a new code
    // needs its name at its own position. Slot 0 is a filler that the range test below keeps from
    // being returned.
    static const char* const kCcNames[] = {nullptr, "TSDI_VOICE_STATE", "TSDI_RINGER_ENABLE",
        "TSDI_RINGER_DISABLE", "TSDI_LAMP_RAW", "TSDI_DISPLAY_TEXT", "TSDI_DISPLAY_CLEAR", "TSDI_CALL_STATUS",
        "TSDI_FAILURE_EVENT", "TSDI_HOOKSTATE", "TSDI_MWI_COMPLETE", "TSDI_DIAL_COMPLETE", "TSDI_CARRIER_LINE",
        "TSDI_CHAN_INFO", "TSDI_SK_ENABLE", "TSDI_SK_DISABLE"};
    // The DSP codes overlap the call-control codes numerically, which is why the packet's class
    // has to pick the table before the code is looked up.
    static const char* const kDspNames[] = {nullptr, "TSDI_CALLP_BUSY", "TSDI_CALLP_CONNECT",
        "TSDI_CALLP_ANSWERMACHINE", "TSDI_CALLP_FAX", "TSDI_CALLP_DATAMODEM", "TSDI_CALLP_ERROR",
        "TSDI_CALLP_TERMINATED", "TSDI_CALLP_ERROR_TONE", "TSDI_CALLP_REORDER", "TSDI_CALLP_CONNECT_CAD_BREAK",
        "TSDI_TONE_RINGBACK", "TSDI_TONE_COMPLETE", "TSDI_DIALTONE", "TSDI_DISCONNECT_TONE_1",
        "TSDI_DISCONNECT_TONE_2", "TSDI_SILENCE", "TSDI_DTMF", "TSDI_DTMF_DIAL_COMPLETE", "TSDI_CALLP_SIT",
        "TSDI_CONFIRMATION_TONE", "TSDI_PAGER_TONE"};
    const uint8_t code = packet.code();
    if (packet.klass() == TSDI_CC_EVENT)
        return code >= 1 && code < std::size(kCcNames) ? kCcNames[code] : "UNKNOWN CC EVENT CODE";
    if (packet.klass() == TSDI_DSP_EVENT)
        return code >= 1 && code < std::size(kDspNames) ? kDspNames[code] : "UNKNOWN DSP EVENT CODE";
    return "UNKNOWN EVENT TYPE";
}

} // namespace tsp::tsdi
