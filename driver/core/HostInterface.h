#pragma once

// Where the host and the board's processor meet: the bridge registers the driver uses, the
// doorbell bits of both directions, the boot code's mailbox-0 commands, the board memory layout
// the driver reads and writes, and the 16-byte record header (tovex_h2b_command_tag) of every
// command, response and event that passes through board memory.

#include <array>
#include <cstdint>
#include <span>

#include "driver/include/TovexIoctl.h"

namespace driver::core {

// Bridge register offsets (memory resource 0).
namespace plx {
constexpr unsigned kProtectBoundary = 0x0E; // 16 bits
constexpr unsigned kMailbox0 = 0x78;
constexpr unsigned kMailbox1 = 0x7C;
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
constexpr unsigned kDma0Mode = 0x80;
constexpr unsigned kDma1Mode = 0x94;

constexpr uint32_t kInterruptEnableBits = 0x300; // PCI interrupt enable, doorbell interrupt enable
constexpr uint32_t kPciInterruptEnable = 0x100;
constexpr uint32_t kDoorbellInterruptActive = 0x2000;

constexpr uint32_t kLocalBusReset = 0x40000000;
constexpr uint32_t kReloadEeprom = 0x20000000;
constexpr uint32_t kDmaReadCodeMask = 0x0000000F;
constexpr uint32_t kDmaWriteCodeMask = 0x000000F0;
constexpr uint32_t kDmaReadCode = 6;
constexpr uint32_t kDmaWriteCode = 7 << 4;
constexpr uint32_t kDmaMode = 0x00020443;

constexpr uint32_t kAllDoorbellBits = 0xFFFFFFFF;
} // namespace plx

// Host-to-board doorbell bits.
namespace p2l {
constexpr uint32_t kChannelEventAck = 1u << 0;
constexpr uint32_t kChannelCommand = 1u << 1;
constexpr uint32_t kBoardEventAck = 1u << 2;
constexpr uint32_t kBoardCommand = 1u << 3;
constexpr uint32_t kEventsOff = 1u << 29;
constexpr uint32_t kEventsOn = 1u << 30;
} // namespace p2l

// Board-to-host doorbell bits.
namespace l2p {
constexpr uint32_t kChannelEvent = 1u << 0;
constexpr uint32_t kChannelCommandAck = 1u << 1;
constexpr uint32_t kBoardEvent = 1u << 2;
constexpr uint32_t kBoardCommandAck = 1u << 3;
constexpr uint32_t kFlashWriteDone = 1u << 4;
constexpr uint32_t kAudioPlay = 1u << 5;
constexpr uint32_t kAudioRecord = 1u << 6;
constexpr uint32_t kInitEvent = 1u << 31;
} // namespace l2p

// Commands to the boot code in mailbox 0.
namespace bootCommand {
constexpr uint32_t kQuickBoot = 1;
constexpr uint32_t kFullBoot = 2;
constexpr uint32_t kProgramFpga = 3;
constexpr uint32_t kStartApplication = 4;
constexpr uint32_t kWriteFlash = 6;
} // namespace bootCommand

// Board memory layout.
namespace layout {
constexpr uint32_t kPointerTable = 0x40000;
constexpr unsigned kPointerCount = 7;
constexpr uint32_t kChannelAreaSize = 256;
constexpr uint32_t kBoardChannelArea = 4096;
constexpr uint32_t kCommandRecord = 0;
constexpr uint32_t kCommandData = 16;
constexpr uint32_t kEventRecord = 128;
constexpr uint32_t kEventData = 144;
constexpr uint32_t kRecordAudio = 0x2000;
constexpr uint32_t kPlayAudio = 0x6000;
constexpr uint32_t kAudioHalfSize = 0x2000;
constexpr uint32_t kRecordControl = 0xA000;
constexpr uint32_t kPlayControl = 0xA010;
constexpr uint32_t kHostInterfaceSize = 0xA020; // the host-interface area ends with the play control record
constexpr uint32_t kConfigBlockSize = 32;
constexpr uint32_t kFactoryBlockSize = 8;
} // namespace layout

// The seven pointers the board publishes at 0x40000, in table order.
struct BoardPointers {
    enum Index : unsigned {
        HostInterface,
        FpgaStart,
        FpgaSize,
        FlashBufferStart,
        FlashBufferSize,
        ConfigBlock,
        FactoryBlock,
    };
    std::array<uint32_t, layout::kPointerCount> values{};

    uint32_t hostInterface() const { return values[HostInterface]; }
    uint32_t fpgaStart() const { return values[FpgaStart]; }
    uint32_t fpgaSize() const { return values[FpgaSize]; }
    uint32_t flashBufferStart() const { return values[FlashBufferStart]; }
    uint32_t flashBufferSize() const { return values[FlashBufferSize]; }
    uint32_t configBlock() const { return values[ConfigBlock]; }
    uint32_t factoryBlock() const { return values[FactoryBlock]; }

    // Whether every area the pointers name lies inside a board memory window of `window` bytes
    // (64-bit sums: a board can publish anything).
    bool fitIn(uint64_t window) const
    {
        auto fits = [window](uint64_t start, uint64_t size) { return start + size <= window; };
        return fits(hostInterface(), layout::kHostInterfaceSize) && fits(configBlock(), layout::kConfigBlockSize)
               && fits(factoryBlock(), layout::kFactoryBlockSize) && fits(flashBufferStart(), flashBufferSize())
               && fits(fpgaStart(), fpgaSize());
    }
};

// Record types of tovex_h2b_command_tag.
namespace recordType {
constexpr uint16_t kCommandChannel = 1;
constexpr uint16_t kCommandVoiceBus = 2;
constexpr uint16_t kResponseChannel = 3;
constexpr uint16_t kResponseVoiceBus = 4;
constexpr uint16_t kCallControlEvent = 5;
constexpr uint16_t kTraceEvent = 6;
} // namespace recordType

// The 16-byte header of every record in board memory; the data follows at +16.
struct tovex_h2b_command_tag {
    static constexpr size_t kSize = 16;
    static constexpr uint32_t kBoardLengthMask = 0xFFFF; // the driver reads the low 16 bits of a board length
    uint16_t type = 0;
    uint16_t channel = 0;
    uint16_t code = 0;
    uint16_t result = 0;
    uint32_t sequence = 0;
    uint32_t length = 0;

    std::array<uint8_t, kSize> encode() const
    {
        platform::base::ByteWriter out(kSize);
        out.u16(type).u16(channel).u16(code).u16(result).u32(sequence).u32(length);
        std::array<uint8_t, kSize> bytes{};
        std::copy(out.bytes().begin(), out.bytes().end(), bytes.begin());
        return bytes;
    }
    static tovex_h2b_command_tag decode(std::span<const uint8_t> bytes)
    {
        platform::base::ByteReader in(bytes);
        tovex_h2b_command_tag tag;
        tag.type = in.u16();
        tag.channel = in.u16();
        tag.code = in.u16();
        tag.result = in.u16();
        tag.sequence = in.u32();
        tag.length = in.u32();
        return in.ok() ? tag : tovex_h2b_command_tag{};
    }
    bool operator==(const tovex_h2b_command_tag&) const = default;
};

// A record as the event DPCs read it from board memory: the header and at most 100 data bytes;
// `dataLength` is what was kept (the header's own length is left as the board wrote it).
struct BoardRecord {
    tovex_h2b_command_tag header;
    std::array<uint8_t, kMaxCommandData> data{};
    uint16_t dataLength = 0;
};

} // namespace driver::core
