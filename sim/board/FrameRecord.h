#pragma once

// The record that carries commands, responses, events and trace records through board memory,
// seen from the board: a 16-byte header and its data, and where each channel's records lie
// inside the host-interface area.

#include <cstdint>
#include <span>
#include <vector>

namespace sim::board {

namespace frame {
constexpr unsigned kLineChannels = 16;
constexpr unsigned kBoardPort = kLineChannels;     // the board channel, after the line channels
constexpr unsigned kPorts = kLineChannels + 1;
constexpr uint16_t kBoardChannelField = 0xFFFF;    // the board channel's number in a record

constexpr uint32_t kChannelAreaSize = 256;          // line channel i at H + i * 256
constexpr uint32_t kBoardChannelArea = 4096;        // the board channel at H + 4096
constexpr uint32_t kCommandOffset = 0;              // written by the host
constexpr uint32_t kEventOffset = 128;              // written by the board
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kMaxData = 100;
// The board's trace data: {u16 port, u16 kind, text}, so that it fits the host's 96-byte field.
constexpr uint32_t kMaxTraceData = 96;
constexpr uint32_t kTraceHead = 4;
constexpr uint32_t kMaxTracePayload = kMaxTraceData - kTraceHead;
// The board's own result word for a command it carried out.
constexpr uint16_t kBoardSuccess = 101;

// The kinds a command comes in, and what a record is.
enum class Kind : uint16_t {
    Command = 1,         // a phone command on a line channel, a board command on the board channel
    VoiceBusCommand = 2,
};
enum class RecordType : uint16_t {
    Command = 1,
    VoiceBusCommand = 2,
    Response = 3,
    VoiceBusResponse = 4,
    Event = 5,
    Trace = 6,
};
constexpr uint16_t kResponseTypeOffset = 2; // a response's type is its command's kind + 2

constexpr uint32_t areaOf(unsigned port)
{
    return port == kBoardPort ? kBoardChannelArea : port * kChannelAreaSize;
}
// The room an event record's data has inside its channel's area (line channels are packed).
constexpr uint32_t eventDataRoom(unsigned port)
{
    return port == kBoardPort ? kMaxData : kChannelAreaSize - kEventOffset - kHeaderSize;
}
} // namespace frame

struct FrameRecord {
    uint16_t type = 0;
    uint16_t channel = 0;
    uint16_t code = 0;
    uint16_t result = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> data;

    bool unsolicited() const
    {
        return type == static_cast<uint16_t>(frame::RecordType::Event)
               || type == static_cast<uint16_t>(frame::RecordType::Trace);
    }
    bool operator==(const FrameRecord&) const = default;
};

struct ReadRecord {
    bool ok = false;          // the header and its data lay within the memory
    bool cut = false;         // the declared length was longer than kMaxData
    uint32_t declaredLength = 0;
    FrameRecord record;
};

// Reads the record at `offset`: the header, then at most kMaxData bytes of data.
ReadRecord readFrameRecord(std::span<const uint8_t> memory, uint64_t offset);

// Writes the header at `offset` and the data after it, declaring `declaredLength` (normally the
// data's size); only what lies within `room` data bytes and the memory is written. False when
// the header does not fit.
bool writeFrameRecord(std::span<uint8_t> memory, uint64_t offset, const FrameRecord& record,
                      uint32_t declaredLength, uint32_t room);

// The 16 header bytes of a record, little-endian.
std::vector<uint8_t> frameHeaderBytes(const FrameRecord& record, uint32_t declaredLength);

} // namespace sim::board
