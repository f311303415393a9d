#pragma once

// How the event thread treats one native event, and the class-1 packets it and the query answers
// write. Kept apart from the thread so the rules can be driven without a board.

#include <cstdint>

#include "tsp/tsdi/Packet.h"

namespace tsp::tsdi {

// Native events the channel object knows.
constexpr uint16_t kOnHookComplete = 14;  // QL_ON_HK_STATE
constexpr uint16_t kOffHookComplete = 15; // QL_OFF_HK_STATE
constexpr uint16_t kDisplayStable = 16;   // QL_DISP_STABLE
constexpr uint16_t kMwiFail = 24;
constexpr uint16_t kMwiOk = 25;
constexpr uint16_t kDialOk = 29;
constexpr uint16_t kDialFail = 30;
constexpr uint16_t kLossCarrier = 50;
constexpr uint16_t kGainCarrier = 51;
constexpr uint16_t kHookFail = 114; // QL_FAIL as an event: a hook change failed
constexpr uint16_t kRawLampFirst = 400; // 400 lamp off ... 406
constexpr uint16_t kRawLampLast = 406;
constexpr uint16_t kRawLampOff = 400;
constexpr uint16_t kRawVoiceState = 407;
constexpr uint16_t kRawRingerOn = 408;
constexpr uint16_t kRawRingerOff = 409;
constexpr uint16_t kRawCallStatus = 410;
constexpr uint16_t kRawChannelInfo = 411;
constexpr uint16_t kRawSoftKeyFirst = 412;
constexpr uint16_t kRawSoftKeyLast = 427;
constexpr uint16_t kSoftKeyCleared = 0xFFFF;

struct EventFlags {
    bool offHookAwaited = false;
    bool onHookIgnored = false;
    bool blocked = false;
};

enum class EventAction : uint8_t {
    OffHookSeen, // the stop's awaited off-hook (or its failure): clear the flag, drop the event
    Ignored,     // a hook completion the stop asked not to see
    Blocked,     // the channel is blocked
    Unexpected,  // no packet for this code
    Send,
};

struct EventTranslation {
    EventAction action = EventAction::Unexpected;
    Packet packet;
};

EventTranslation translateEvent(uint16_t integration, const EventFlags& flags, uint16_t code, uint16_t datum);

// The class-1 packets.
Packet voiceStatePacket(uint8_t low, uint8_t high);
Packet ringerEnablePacket(uint8_t low, uint8_t high);
Packet ringerDisablePacket();
// `state` 1-7; the lamp id's high byte is 0 on integrations 2 and 4.
Packet lampRawPacket(uint16_t integration, uint8_t state, uint16_t lampId);
Packet carrierPacket(bool carrier);
// `key` 1-16.
Packet softKeyEnablePacket(uint16_t integration, uint8_t key, uint16_t datum);
Packet softKeyDisablePacket(uint8_t key);

// The name of a packet's code for the write trace.
const char* packetName(const Packet& packet);

} // namespace tsp::tsdi
