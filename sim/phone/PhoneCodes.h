#pragma once

// The board firmware's command set toward its emulated sets: command codes, event codes, result
// codes and the bits of the two detection masks. Every multi-byte field is little-endian. A
// request's bytes past what a command reads are ignored; a short request reads as zeros. An
// answer's values start at offset 0 of the answer data, one after the other, u16 unless noted,
// except where the table gives an offset.
//
// Channel commands (kind 1, channel = port)
//   code  request                                         answer / what follows
//   1     abort transfer, 4 zero bytes                    event 46 (45 on failure)
//   3     complete transfer, 4 zero bytes                 event 36 (35)
//   4     dial {40-byte text}                             event 29 after a time per digit (30)
//   5     drop call {u16 app}                             event 8 (9)
//   6     caller id {u16 app}, 50 bytes                   2 zero bytes, then the 48-byte caller id:
//                                                         calling number at 0 (20 bytes), called
//                                                         number at 20 (24 bytes), reason at 44
//   7     display {u16 display}, 86 bytes                 2 zero bytes, then {u8 cursor column,
//                                                         u8 cursor row, u8 0, u8 last character,
//                                                         two rows of 40 characters, blank-padded}
//   13    get light {u16 button, u16 light}               u16 letter 'O' 'S' 'F' 'W' 'B'
//   14    PBX type                                        u16 PBX type given at the start
//   17    message waiting {u16 app, number at 2, u8 '0'/'1' at 22}   event 25 after a delay (24)
//   19    detect mask {u16 mask, u16 app}                 app 0xFFFF: the set's mask, else that
//                                                         appearance's
//   20    caller-id parameters {52-byte record}           stored
//   23    set key {u16 key}                               stored
//   24    set light {u16 light, u16 button, u16 state}    state: a letter or a raw state 1-7
//   25    line state {u16 app, u8 state}                  0 off hook: event 15; 1 on hook: event 14;
//                                                         114 only when a test injects the failure
//   27    ring delay {u16}                                stored
//   30    key state {u16 key, u32 time-out at 4}          stored
//   33    transfer {u16 app, u16 type, number at 4}       event 23 (22)
//   34    carrier state                                   u16: 1 carrier, 0 none
//   35    press key {u16 key}                             to the PBX
//   36    seize {u16 app}                                 to the PBX
//   37    wait display {u16 display, u32 steady at 4, u32 time-out at 8}
//                                                         event 54 once the display held still for
//                                                         the steady time, 55 at the time-out
//   38    display half {u16 display, u16 half}, 90 bytes  header {u8 last character, u8 row,
//                                                         u8 column, u8 0} at 4, the half's 82 text
//                                                         bytes at 8; the text is four rows of 41
//                                                         bytes (the set's columns blank-padded,
//                                                         then zeros; rows the set lacks are zero)
//   39    caller id half {u16 app, u16 half}, 52 bytes    48 bytes of the 96-byte extended record:
//                                                         call type 'E'/'I' at 0, internal called
//                                                         1-12, internal calling 13-24, external
//                                                         called 25-48, external calling 50-73,
//                                                         trunk group 75-84, trunk member 85-94,
//                                                         reason at 95
//   67    line state read                                 u8: 0 off hook, 1 on hook
//   74    set channel {u16 flag}                          stored
//   75    parameter {u16 scope, u16 parameter, u8 char at 4, u32 value at 8}   stored per port
//   81    raw light {u8 id low, u8 id high}               u16 raw state 1-7 (1 off, 2 on, 3 flash,
//                                                         4 flutter, 5 wink, 6 flicker, 7 misc)
//   82    raw key {u8 button, u8 type}                    to the PBX
//   83    raw detect mask {u32}
//   84    ringer state                                    {u16 on, u16 mode, u16 volume}; mode
//                                                         0 off, 1 on, other a cadence
//   85    voice state                                     {u16 active, u16 devices, u16 volume};
//                                                         devices: 1 handset, 2 speaker, 4 headset
//   86    soft key {u8 key 1-16}                          shown: 101 and {u16 position, u16 0};
//                                                         not shown: 113
//   87    raw soft key {u8 position low, u8 high, u8 function}   to the PBX
//   102   port status                                     u16: 1 in service, 2 carrier while the set
//                                                         is off hook, 0 no carrier
//   110   phone state                                     u32 hook in command 25's numbering (the
//                                                         phone set's side on a KWMR board)
//   111   voice state                                     u32: 1 voice, 0 none (likewise)
// Texts are zero-terminated; caller-id numbers are blank-padded to their field, a missing number
// is all blanks; a missing reason is a blank.
//
// Board commands (kind 1, board channel)
//   71    start, close or release a channel {u32 port}: idempotent, it marks the port in use and
//         changes nothing else (the three calls send the same command)
//   75    parameter record, as above, kept for the board (100 interdigit character, 101 delay)
//   76    switch information {u16 integration 1-7, u16 switch type (the Rolm model 1-3, else
//         0xFFFF), u16 phone-set code}
//   77    firmware information, 68 bytes {u32 boot version, 60-byte basesys version text,
//         u8 LCA, u8 host CPLD, u8 board CPLD, u8 0}
//   95    trace mask {u16 flags (port in the low byte), u16 mask high half, u16 mask low half}
// Voice-bus commands (kind 2): VoiceBusDevice.
//
// Events (type 5, a u16 datum): the completions (hook 14, 15, 114; dial 29, 30; message waiting
// 24, 25; drop 8, 9; transfer 22, 23; complete 35, 36; abort 45, 46), the wait-display results
// (54, 55) and the KWMR phone set's events (500-505) are never held back by a mask. Every other
// event goes out only when its bit is set (the `detect` bits below): the appearance's mask for
// an appearance's ringing and lamps, the set's mask for display, carrier and the lamps no armed
// appearance owns. Raw events (400-427) have their own mask (command 83); the two masks are
// independent, so a lamp change may give both its ordinary and its raw events. Both masks are
// clear when the application starts.

#include <cstdint>

namespace sim::phone {

namespace cmd {
constexpr uint16_t kAbortTransfer = 1;
constexpr uint16_t kCompleteTransfer = 3;
constexpr uint16_t kDial = 4;
constexpr uint16_t kDrop = 5;
constexpr uint16_t kCallerId = 6;
constexpr uint16_t kDisplay = 7;
constexpr uint16_t kGetLight = 13;
constexpr uint16_t kPbxType = 14;
constexpr uint16_t kMessageWaiting = 17;
constexpr uint16_t kDetectMask = 19;
constexpr uint16_t kCallerIdParameters = 20;
constexpr uint16_t kSetKey = 23;
constexpr uint16_t kSetLight = 24;
constexpr uint16_t kLineState = 25;
constexpr uint16_t kRingDelay = 27;
constexpr uint16_t kKeyState = 30;
constexpr uint16_t kTransfer = 33;
constexpr uint16_t kCarrierState = 34;
constexpr uint16_t kPressKey = 35;
constexpr uint16_t kSeize = 36;
constexpr uint16_t kWaitDisplay = 37;
constexpr uint16_t kDisplayHalf = 38;
constexpr uint16_t kCallerIdHalf = 39;
constexpr uint16_t kReadLineState = 67;
constexpr uint16_t kSetChannel = 74;
constexpr uint16_t kParameter = 75;
constexpr uint16_t kRawLight = 81;
constexpr uint16_t kRawKey = 82;
constexpr uint16_t kRawDetectMask = 83;
constexpr uint16_t kRingerState = 84;
constexpr uint16_t kVoiceState = 85;
constexpr uint16_t kSoftKey = 86;
constexpr uint16_t kRawSoftKey = 87;
constexpr uint16_t kPortStatus = 102;
constexpr uint16_t kPhoneState = 110;
constexpr uint16_t kSetVoiceState = 111;
// Board channel.
constexpr uint16_t kChannel = 71;
constexpr uint16_t kSwitchInfo = 76;
constexpr uint16_t kFirmwareInfo = 77;
constexpr uint16_t kTraceMask = 95;
} // namespace cmd

namespace evt {
constexpr uint16_t kDropOk = 8;
constexpr uint16_t kDropFail = 9;
constexpr uint16_t kOnHook = 14;
constexpr uint16_t kOffHook = 15;
constexpr uint16_t kDisplayChanged = 16;
constexpr uint16_t kDisplayTimeout = 17;
constexpr uint16_t kLightChange = 20;
constexpr uint16_t kLampCameOff = 31;
constexpr uint16_t kLampCameOn = 32;
constexpr uint16_t kTransferFail = 22;
constexpr uint16_t kTransferOk = 23;
constexpr uint16_t kMwiFail = 24;
constexpr uint16_t kMwiOk = 25;
constexpr uint16_t kRinging = 28;
constexpr uint16_t kDialOk = 29;
constexpr uint16_t kDialFail = 30;
constexpr uint16_t kCompleteTransferFail = 35;
constexpr uint16_t kCompleteTransferOk = 36;
constexpr uint16_t kLightDark = 37;
constexpr uint16_t kLightSteady = 38;
constexpr uint16_t kLightFlash = 39;
constexpr uint16_t kLightWink = 40;
constexpr uint16_t kLightBlink = 41;
constexpr uint16_t kAbortTransferFail = 45;
constexpr uint16_t kAbortTransferOk = 46;
constexpr uint16_t kCarrierLost = 50;
constexpr uint16_t kCarrierGained = 51;
constexpr uint16_t kClearDisplay = 52;
constexpr uint16_t kCallWaitingChange = 53;
constexpr uint16_t kWaitDisplayOk = 54;
constexpr uint16_t kWaitDisplayTimeout = 55;
constexpr uint16_t kMiscLightChange = 56;
constexpr uint16_t kHookFailed = 114;
// A second (red) lamp of a button reports its modes with this added.
constexpr uint16_t kRedLampOffset = 4096;
// Raw events.
constexpr uint16_t kRawLampBase = 399; // + raw state 1-7: 400 off ... 406 misc
constexpr uint16_t kRawVoiceState = 407;
constexpr uint16_t kRawRingerOn = 408;
constexpr uint16_t kRawRingerOff = 409;
constexpr uint16_t kRawCallStatus = 410;
constexpr uint16_t kRawChannelInfo = 411;
constexpr uint16_t kRawSoftKeyBase = 411; // + soft key 1-16: 412 ... 427
constexpr uint16_t kSoftKeyHidden = 0xFFFF;
// The phone set's side of a KWMR port.
constexpr uint16_t kSetHandsetOff = 500;
constexpr uint16_t kSetHandsetOn = 501;
constexpr uint16_t kSetVoiceActive = 502;
constexpr uint16_t kSetVoiceInactive = 503;
constexpr uint16_t kSetButtonPress = 504;
constexpr uint16_t kSetButtonRelease = 505;
} // namespace evt

namespace res {
constexpr uint16_t kOk = 101;
constexpr uint16_t kBadChannel = 110;
constexpr uint16_t kBadState = 112;
constexpr uint16_t kBadKey = 113;
constexpr uint16_t kNotImplemented = 121;
constexpr uint16_t kBadParameter = 136;
} // namespace res

// Ordinary detection mask (command 19): the host's QL_ENBL_ bits. An appearance's mask gates
// the events of that appearance (its ringing, its lamps); the set's mask (appearance 0xFFFF)
// gates the events of the whole set. The same bit means one thing in each.
namespace detect {
// Per appearance.
constexpr uint16_t kRing = 0x0001;         // 28
constexpr uint16_t kLampOn = 0x0002;       // 32: a dark lamp lights
constexpr uint16_t kLampOff = 0x0004;      // 31: a lit lamp goes dark
constexpr uint16_t kLampChange = 0x0020;   // 20
constexpr uint16_t kDark = 0x0040;         // 37
constexpr uint16_t kSteady = 0x0080;       // 38
constexpr uint16_t kFlash = 0x0100;        // 39
constexpr uint16_t kWink = 0x0200;         // 40
constexpr uint16_t kBlink = 0x0400;        // 41
constexpr uint16_t kClearDisplay = 0x1000; // 52
// The whole set.
constexpr uint16_t kDisplayStableClear = 0x0001;  // 16 with datum 0, 52
constexpr uint16_t kDisplayStableFilled = 0x0002; // 16 with datum 1
constexpr uint16_t kCarrierOn = 0x0008;           // 51
constexpr uint16_t kCarrierOff = 0x0010;          // 50
constexpr uint16_t kCallWaitingChange = 0x2000;   // 53
constexpr uint16_t kOtherLampChange = 0x4000;     // 56: a lamp no armed appearance owns
constexpr uint16_t kSetWide = 0xFFFF;     // the appearance value that addresses the set's mask
} // namespace detect

// Raw detection mask (command 83). Other bits are kept and raise nothing.
namespace rawDetect {
constexpr uint32_t kLamps = 0x0001;       // 400-406
constexpr uint32_t kVoice = 0x0002;       // 407
constexpr uint32_t kRinger = 0x0004;      // 408, 409
constexpr uint32_t kCallStatus = 0x0008;  // 410
constexpr uint32_t kChannelInfo = 0x0010; // 411
constexpr uint32_t kSoftKeys = 0x1000;    // 412-427
} // namespace rawDetect

// Board trace mask bits (command 95): the kinds the board traces per port.
namespace trace {
constexpr uint32_t kDisplay = 0x01;
constexpr uint32_t kLamp = 0x02;
constexpr uint32_t kRing = 0x04;
constexpr uint32_t kHook = 0x08;
constexpr uint32_t kKey = 0x10;
constexpr uint32_t kLink = 0x20; // every command, as a binary record
constexpr uint32_t kInter = 0x40;
constexpr uint32_t kEngineering = 0x08000000;
constexpr uint16_t kText = 0;
constexpr uint16_t kBinary = 1;
} // namespace trace

} // namespace sim::phone
