#pragma once

// The bridge's register file (BAR0, 256 bytes) as the simulated board implements it: offsets and
// the bits whose behaviour the board models. Every other register only stores what is written.

#include <cstdint>

namespace sim::board::bridge {

constexpr unsigned kRegisterFileSize = 256;

constexpr unsigned kProtectBoundary = 0x0E; // 16-bit, governs VPD writes
constexpr unsigned kMailbox2 = 0x48;
constexpr unsigned kMailbox3 = 0x4C;
constexpr unsigned kMailbox4 = 0x50; // host command bits
constexpr unsigned kMailbox5 = 0x54; // board command-acknowledge bits
constexpr unsigned kMailbox6 = 0x58; // host event-acknowledge bits
constexpr unsigned kMailbox7 = 0x5C; // board event bits
constexpr unsigned kPciToLocalDoorbell = 0x60;
constexpr unsigned kLocalToPciDoorbell = 0x64;
constexpr unsigned kInterruptControl = 0x68;
constexpr unsigned kControl = 0x6C;
constexpr unsigned kMailbox0 = 0x78;
constexpr unsigned kMailbox1 = 0x7C;
constexpr unsigned kDma0Mode = 0x80;
constexpr unsigned kDma1Mode = 0x94;

// The mailboxes in number order.
constexpr unsigned kMailboxOffsets[] = {kMailbox0, kMailbox1, kMailbox2, kMailbox3,
                                        kMailbox4, kMailbox5, kMailbox6, kMailbox7};
constexpr unsigned kMailboxCount = 8;

// Interrupt control and status.
constexpr uint32_t kPciInterruptEnable = 1u << 8;
constexpr uint32_t kDoorbellInterruptEnable = 1u << 9;
constexpr uint32_t kDoorbellInterruptActive = 1u << 13; // read only

// Control.
constexpr uint32_t kReloadEeprom = 1u << 29;
constexpr uint32_t kLocalBusReset = 1u << 30;

// Host-to-board doorbell bits.
constexpr uint32_t kP2lChannelEventAck = 1u << 0;
constexpr uint32_t kP2lChannelCommand = 1u << 1;
constexpr uint32_t kP2lBoardEventAck = 1u << 2;
constexpr uint32_t kP2lBoardCommand = 1u << 3;
constexpr uint32_t kP2lEventsOff = 1u << 29;
constexpr uint32_t kP2lEventsOn = 1u << 30;

// Board-to-host doorbell bits.
constexpr uint32_t kL2pChannelEvent = 1u << 0;
constexpr uint32_t kL2pChannelCommandAck = 1u << 1;
constexpr uint32_t kL2pBoardEvent = 1u << 2;
constexpr uint32_t kL2pBoardCommandAck = 1u << 3;
constexpr uint32_t kL2pFlashWriteDone = 1u << 4;
constexpr uint32_t kL2pAudioPlay = 1u << 5;
constexpr uint32_t kL2pAudioRecord = 1u << 6;
constexpr uint32_t kL2pInitEvent = 1u << 31;

} // namespace sim::board::bridge
