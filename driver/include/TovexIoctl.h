#pragma once

// The request contract between the board driver and its user-mode clients: the IOCTL_TOVEX_
// codes and the records that travel in their buffers. The device-interface library reads and
// writes the same bytes, so every record is laid out explicitly (little-endian, no padding)
// through the byte reader and writer, never by copying a C++ object.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

namespace driver {

// --- request codes ----------------------------------------------------------------------------

constexpr uint32_t kTovexDeviceType = 0xC0DE;
constexpr unsigned kDeviceTypeShift = 16;
constexpr unsigned kFunctionShift = 2;

// Buffered method, any access: only the device type and the function number are set.
constexpr uint32_t tovexControlCode(uint32_t function)
{
    return (kTovexDeviceType << kDeviceTypeShift) | (function << kFunctionShift);
}

constexpr uint32_t IOCTL_TOVEX_GET_REVISION = tovexControlCode(0x801);
constexpr uint32_t IOCTL_TOVEX_RESET_BOARD = tovexControlCode(0x802);
constexpr uint32_t IOCTL_TOVEX_ENABLE_BOARD = tovexControlCode(0x803);
constexpr uint32_t IOCTL_TOVEX_GET_NUM_CHANNELS = tovexControlCode(0x804);
constexpr uint32_t IOCTL_TOVEX_GET_SERIAL_NUM = tovexControlCode(0x806);
constexpr uint32_t IOCTL_TOVEX_WR_DRAM = tovexControlCode(0x807);
constexpr uint32_t IOCTL_TOVEX_RD_DRAM = tovexControlCode(0x808);
constexpr uint32_t IOCTL_TOVEX_WR_FLASH = tovexControlCode(0x80A);
constexpr uint32_t IOCTL_TOVEX_RD_FLASH = tovexControlCode(0x80B);
constexpr uint32_t IOCTL_TOVEX_START_MICRO = tovexControlCode(0x80C);
constexpr uint32_t IOCTL_TOVEX_PROGRAM_FPGA = tovexControlCode(0x80D);
constexpr uint32_t IOCTL_TOVEX_SEND_COMMAND = tovexControlCode(0x80F);
constexpr uint32_t IOCTL_TOVEX_INIT_CMD_EVT_QUEUE = tovexControlCode(0x810);
constexpr uint32_t IOCTL_TOVEX_GET_CMD_EVT = tovexControlCode(0x811);
constexpr uint32_t IOCTL_TOVEX_STOP_EVENT = tovexControlCode(0x812);
constexpr uint32_t IOCTL_TOVEX_WR_FPGA_IMAGE = tovexControlCode(0x813);
constexpr uint32_t IOCTL_TOVEX_WR_EEPROM = tovexControlCode(0x814);
constexpr uint32_t IOCTL_TOVEX_RD_EEPROM = tovexControlCode(0x815);
constexpr uint32_t IOCTL_TOVEX_GET_CONFIG_INF = tovexControlCode(0x816);
constexpr uint32_t IOCTL_TOVEX_GET_STATE_BOARD = tovexControlCode(0x817);
constexpr uint32_t IOCTL_TOVEX_GET_TRACE_EVENT = tovexControlCode(0x818);
constexpr uint32_t IOCTL_TOVEX_GET_POST_RESULT = tovexControlCode(0x819);
constexpr uint32_t IOCTL_TOVEX_GET_SUBSYSTEMID = tovexControlCode(0x81A);
constexpr uint32_t IOCTL_TOVEX_TEST1 = tovexControlCode(0x860);
constexpr uint32_t IOCTL_TOVEX_TEST2 = tovexControlCode(0x861);
// Audio: internal device control only (a kernel-mode client).
constexpr uint32_t IOCTL_TOVEX_SET_PLAY_FORMAT = tovexControlCode(0x880);
constexpr uint32_t IOCTL_TOVEX_SET_RECORD_FORMAT = tovexControlCode(0x881);
constexpr uint32_t IOCTL_TOVEX_GET_PLAY_COUNTER = tovexControlCode(0x882);
constexpr uint32_t IOCTL_TOVEX_GET_RECORD_COUNTER = tovexControlCode(0x883);
constexpr uint32_t IOCTL_TOVEX_FLUSH_PLAY_QUEUE = tovexControlCode(0x884);
constexpr uint32_t IOCTL_TOVEX_FLUSH_RECORD_QUEUE = tovexControlCode(0x885);

constexpr uint32_t kTovexDriverRevision = 0x00010003;

// --- channels ---------------------------------------------------------------------------------

constexpr unsigned kLineChannelCount = 16;
constexpr uint32_t kBoardChannelNumber = 16;      // as a request names the board channel
constexpr uint16_t kBoardChannelId = 0xFFFF;      // the same, and as board records carry it
constexpr unsigned kChannelCount = kLineChannelCount + 1;

// Command kinds (the board record types 1 and 2).
constexpr uint16_t kCommandKindChannel = 1;
constexpr uint16_t kCommandKindVoiceBus = 2;

// --- init events and board states -------------------------------------------------------------

constexpr uint32_t kInitBootPassed = 0x80000001;
constexpr uint32_t kInitBootFailed = 0x80000002;
constexpr uint32_t kInitProgress = 0x80000003;
constexpr uint32_t kInitProgress2 = 0x80000004;
constexpr uint32_t kInitApplicationRunning = 0x80000005;
constexpr uint32_t kInitResult6 = 0x80000006;
constexpr uint32_t kInitResult7 = 0x80000007;
constexpr uint32_t kInitResult8 = 0x80000008;

enum class BoardStateValue : uint32_t {
    BootFailed = 0,
    Starting = 1, // reset, or starting
    BootCodeReady = 2,
    ApplicationRunning = 3,
};

constexpr uint32_t kResetModeHold = 0;
constexpr uint32_t kResetModeFullPost = 1; // the boot code runs its full self-test
constexpr uint32_t kResetModeQuickBoot = 2;
constexpr uint32_t kResetModeCount = 3;

// --- records ----------------------------------------------------------------------------------

constexpr size_t kMaxCommandData = 100;
constexpr size_t kTraceDataSize = 96;
constexpr size_t kConfigWordCount = 8;
constexpr size_t kFirstFlashSection = 1;
constexpr size_t kLastFlashSection = 6;

// TOVEX_COMMAND: the input of IOCTL_TOVEX_SEND_COMMAND.
struct TOVEX_COMMAND {
    static constexpr size_t kHeaderSize = 8;
    uint16_t kind = 0;
    uint16_t channel = 0;
    uint16_t code = 0;
    uint16_t length = 0;
    std::vector<uint8_t> data; // `length` bytes when encoded

    std::vector<uint8_t> encode() const
    {
        platform::base::ByteWriter out(kHeaderSize + data.size());
        out.u16(kind).u16(channel).u16(code).u16(length).bytes(data);
        return out.take();
    }
    // Reads the header and as many of `length` data bytes as the buffer holds; false when the
    // header is short.
    static bool decode(std::span<const uint8_t> bytes, TOVEX_COMMAND& command)
    {
        platform::base::ByteReader in(bytes);
        command.kind = in.u16();
        command.channel = in.u16();
        command.code = in.u16();
        command.length = in.u16();
        if (!in.ok())
            return false;
        const size_t take = std::min<size_t>(command.length, in.remaining());
        const auto data = in.bytes(take);
        command.data.assign(data.begin(), data.end());
        return true;
    }
};

// TOVEX_RESPONSE: the output of IOCTL_TOVEX_SEND_COMMAND (4 + length bytes).
struct TOVEX_RESPONSE {
    static constexpr size_t kHeaderSize = 4;
    uint16_t result = 0;
    uint16_t length = 0;
    std::vector<uint8_t> data;

    std::vector<uint8_t> encode() const
    {
        platform::base::ByteWriter out(kHeaderSize + data.size());
        out.u16(result).u16(length).bytes(data);
        return out.take();
    }
    static bool decode(std::span<const uint8_t> bytes, TOVEX_RESPONSE& response)
    {
        platform::base::ByteReader in(bytes);
        response.result = in.u16();
        response.length = in.u16();
        const auto data = in.bytes(response.length);
        response.data.assign(data.begin(), data.end());
        return in.ok();
    }
};

// TOVEX_EVENT: one call-control event (8 bytes).
struct TOVEX_EVENT {
    static constexpr size_t kSize = 8;
    uint16_t code = 0;
    uint16_t datum = 0;
    uint32_t reserved = 0;

    std::array<uint8_t, kSize> encode() const
    {
        platform::base::ByteWriter out(kSize);
        out.u16(code).u16(datum).u32(reserved);
        std::array<uint8_t, kSize> bytes{};
        std::copy(out.bytes().begin(), out.bytes().end(), bytes.begin());
        return bytes;
    }
    static bool decode(std::span<const uint8_t> bytes, TOVEX_EVENT& event)
    {
        platform::base::ByteReader in(bytes);
        event.code = in.u16();
        event.datum = in.u16();
        event.reserved = in.u32();
        return in.ok();
    }
    bool operator==(const TOVEX_EVENT&) const = default;
};

// TOVEX_TRACE_EVENT: one trace record (100 bytes).
struct TOVEX_TRACE_EVENT {
    static constexpr size_t kSize = 4 + kTraceDataSize;
    uint16_t code = 0;
    uint16_t length = 0;
    std::array<uint8_t, kTraceDataSize> data{};

    std::array<uint8_t, kSize> encode() const
    {
        platform::base::ByteWriter out(kSize);
        out.u16(code).u16(length).bytes(data);
        std::array<uint8_t, kSize> bytes{};
        std::copy(out.bytes().begin(), out.bytes().end(), bytes.begin());
        return bytes;
    }
    static bool decode(std::span<const uint8_t> bytes, TOVEX_TRACE_EVENT& event)
    {
        platform::base::ByteReader in(bytes);
        event.code = in.u16();
        event.length = in.u16();
        in.readInto(event.data.data(), event.data.size());
        return in.ok();
    }
    bool operator==(const TOVEX_TRACE_EVENT&) const = default;
};

// TOVEX_BOARD_STATE (8 bytes).
struct TOVEX_BOARD_STATE {
    static constexpr size_t kSize = 8;
    uint32_t state = 0;
    uint32_t substate = 0;

    std::vector<uint8_t> encode() const
    {
        platform::base::ByteWriter out(kSize);
        out.u32(state).u32(substate);
        return out.take();
    }
    static bool decode(std::span<const uint8_t> bytes, TOVEX_BOARD_STATE& value)
    {
        platform::base::ByteReader in(bytes);
        value.state = in.u32();
        value.substate = in.u32();
        return in.ok();
    }
    bool operator==(const TOVEX_BOARD_STATE&) const = default;
};

// TOVEX_INIT_EVENT (12 bytes): what the boot code reports through mailboxes 1-3.
struct TOVEX_INIT_EVENT {
    static constexpr size_t kSize = 12;
    uint32_t code = 0;
    uint32_t data1 = 0;
    uint32_t data2 = 0;

    std::vector<uint8_t> encode() const
    {
        platform::base::ByteWriter out(kSize);
        out.u32(code).u32(data1).u32(data2);
        return out.take();
    }
    static bool decode(std::span<const uint8_t> bytes, TOVEX_INIT_EVENT& value)
    {
        platform::base::ByteReader in(bytes);
        value.code = in.u32();
        value.data1 = in.u32();
        value.data2 = in.u32();
        return in.ok();
    }
    bool operator==(const TOVEX_INIT_EVENT&) const = default;
};

// TOVEX_CONFIG_INFO (32 bytes): the board's configuration block.
struct TOVEX_CONFIG_INFO {
    static constexpr size_t kSize = kConfigWordCount * sizeof(uint32_t);
    static constexpr unsigned kChannelsWord = 0;
    static constexpr unsigned kNimWord = 2;
    static constexpr uint32_t kNimKwmr = 6;
    std::array<uint32_t, kConfigWordCount> words{};

    std::vector<uint8_t> encode() const
    {
        platform::base::ByteWriter out(kSize);
        for (uint32_t word : words)
            out.u32(word);
        return out.take();
    }
    static bool decode(std::span<const uint8_t> bytes, TOVEX_CONFIG_INFO& value)
    {
        platform::base::ByteReader in(bytes);
        for (uint32_t& word : value.words)
            word = in.u32();
        return in.ok();
    }
    bool operator==(const TOVEX_CONFIG_INFO&) const = default;
};

// TOVEX_MEM_XFER: the input of the memory requests (writes carry `length` data bytes).
struct TOVEX_MEM_XFER {
    static constexpr size_t kHeaderSize = 8;
    static constexpr uint32_t kMaxLength = 0x8000;
    uint32_t offset = 0;
    uint32_t length = 0;
    std::vector<uint8_t> data;

    std::vector<uint8_t> encode() const
    {
        platform::base::ByteWriter out(kHeaderSize + data.size());
        out.u32(offset).u32(length).bytes(data);
        return out.take();
    }
    // The header, and the data bytes that follow it in the buffer (at most `length`).
    static bool decode(std::span<const uint8_t> bytes, TOVEX_MEM_XFER& value)
    {
        platform::base::ByteReader in(bytes);
        value.offset = in.u32();
        value.length = in.u32();
        if (!in.ok())
            return false;
        const auto data = in.bytes(std::min<size_t>(value.length, in.remaining()));
        value.data.assign(data.begin(), data.end());
        return true;
    }
};

// TOVEX_FLASH_XFER: the input of IOCTL_TOVEX_WR_FLASH.
struct TOVEX_FLASH_XFER {
    static constexpr size_t kHeaderSize = 12;
    uint32_t section = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    std::vector<uint8_t> data;

    std::vector<uint8_t> encode() const
    {
        platform::base::ByteWriter out(kHeaderSize + data.size());
        out.u32(section).u32(offset).u32(length).bytes(data);
        return out.take();
    }
    static bool decode(std::span<const uint8_t> bytes, TOVEX_FLASH_XFER& value)
    {
        platform::base::ByteReader in(bytes);
        value.section = in.u32();
        value.offset = in.u32();
        value.length = in.u32();
        if (!in.ok())
            return false;
        const auto data = in.bytes(std::min<size_t>(value.length, in.remaining()));
        value.data.assign(data.begin(), data.end());
        return true;
    }
};

} // namespace driver
