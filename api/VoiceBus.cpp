// The voice-bus calls: each channel's voice path to the bus by time slots, through the board's
// voice-bus commands (kind 2). The channel calls go to the channel's board with the port in the
// data.

#include "api/Answers.h"
#include "api/Call.h"
#include "api/Request.h"
#include "platform/base/ByteWriter.h"

namespace api {

namespace {

using platform::base::ByteWriter;

constexpr uint16_t kSetUpCommand = 61;
constexpr uint16_t kSetTransmitCommand = 62;
constexpr uint16_t kDeviceInfoCommand = 63;
constexpr uint16_t kGetTransmitCommand = 64;
constexpr uint16_t kListenCommand = 65;
constexpr uint16_t kUnlistenCommand = 66;
// Seven 16-bit words: the caller's four and the three fixed ones below, 7 * 2 = 14 bytes.
constexpr size_t kSetUpSize = 14;
// Port and bearer channel take 2 bytes each, slot count and slot number 4 each: 2 + 2 + 4 + 4 =
// 12. Commands that name no slot send the same size with the last 8 bytes zero.
constexpr size_t kSlotRequestSize = 12;
// The set-up words after the caller's four.
constexpr uint16_t kSetUpFifth = 0;
constexpr uint16_t kSetUpSixth = 1;
constexpr uint16_t kSetUpSeventh = 0;
constexpr uint32_t kOneSlot = 1;
constexpr size_t kGetTransmitCountOffset = 0;
constexpr size_t kGetTransmitSlotOffset = 4;

// A caller that already holds the target passes it as `known`. Its port is in the data by then,
// and a second lookup could meet newly swapped tables and send that port to a different board.
QL_RETURN_STATUS_T toChannelBoard(const Call& call, uint32_t channel, uint16_t command, std::span<uint8_t> data,
                                  const Target* known = nullptr)
{
    Target target;
    if (known) {
        target = *known;
    } else if (const QL_RETURN_STATUS_T checked = call.openChannel(channel, target); checked != QL_OK) {
        return checked;
    }
    return sendCommand(boardOf(target), CommandKind::VoiceBus, command, data);
}

// ql_setxmitslot and ql_listen: one slot from the caller's list onto the port's bearer channel.
QL_RETURN_STATUS_T connectSlot(const char* name, uint16_t command, uint32_t channel, QL_SC_TSINFO* slots,
                               uint16_t bearer)
{
    Call call(LogLevel::Channel, channel, name);
    // Tested before the normal entry line, because that line already reads sc_numts through the
    // pointer.
    if (!slots || !slots->sc_tsarrayp) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d %d", channel, slots->sc_numts, bearer);
    // Checked ahead of the channel, so a wrong count gives QL_SC_INV_NUMTS even when the channel
    // could not be used either. Past this point the caller's array must hold at least one element.
    if (slots->sc_numts != kOneSlot)
        return call.leave(QL_SC_INV_NUMTS);
    Target target;
    if (const QL_RETURN_STATUS_T checked = call.openChannel(channel, target); checked != QL_OK)
        return call.leave(checked);
    ByteWriter writer;
    // Port 3, bearer 1 and slot 40 give 3 at offset 0, 1 at offset 2, the count 1 at offset 4 and
    // 40 at offset 8.
    writer.u16(low16(target.port)).u16(bearer).u32(kOneSlot).u32(slots->sc_tsarrayp[0]);
    Request<kSlotRequestSize> request(writer);
    return call.leave(toChannelBoard(call, channel, command, request.span(), &target));
}

} // namespace

} // namespace api

using namespace api;

extern "C" {

QL_RETURN_STATUS_T ql_scbus_config(UINT_T board, USHORT_T a, USHORT_T b, USHORT_T c, USHORT_T d)
{
    Call call(LogLevel::Board, board, "ql_scbus_config");
    call.enter("%d %d %d %d %d", board, a, b, c, d);
    Target target;
    // The call addresses a whole board by its index, so no channel needs to be open. The four
    // words go to the board as given, without a range check here.
    if (!SystemTables::instance().board(board, target))
        return call.leave(QL_NO_BOARD);
    ByteWriter writer;
    writer.u16(a).u16(b).u16(c).u16(d).u16(kSetUpFifth).u16(kSetUpSixth).u16(kSetUpSeventh);
    Request<kSetUpSize> request(writer);
    return call.leave(sendCommand(target, CommandKind::VoiceBus, kSetUpCommand, request.span()));
}

QL_RETURN_STATUS_T ql_setxmitslot(UINT_T channel, QL_SC_TSINFO* slots, USHORT_T bearer_ch)
{
    return connectSlot("ql_setxmitslot", kSetTransmitCommand, channel, slots, bearer_ch);
}

QL_RETURN_STATUS_T ql_listen(UINT_T channel, QL_SC_TSINFO* slots, USHORT_T bearer_ch)
{
    return connectSlot("ql_listen", kListenCommand, channel, slots, bearer_ch);
}

QL_RETURN_STATUS_T ql_getctinfo(UINT_T board, QL_CT_DEVINFO* info)
{
    Call call(LogLevel::Board, board, "ql_getctinfo");
    if (!info) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", board);
    Target target;
    if (!SystemTables::instance().board(board, target))
        return call.leave(QL_NO_BOARD);
    // The command takes no input: the buffer goes out as zeros and is there to give the answer
    // room.
    Request<kCtDevInfoSize> request;
    const QL_RETURN_STATUS_T result = sendCommand(target, CommandKind::VoiceBus, kDeviceInfoCommand, request.span());
    // The caller's record is written only on success; after a failure it keeps its earlier
    // content.
    if (result == QL_OK)
        *info = decodeCtDevInfo(request.answer());
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_getxmitslot(UINT_T channel, QL_SC_TSINFO* slots, USHORT_T bearer_ch)
{
    Call call(LogLevel::Channel, channel, "ql_getxmitslot");
    if (!slots || !slots->sc_tsarrayp) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d", channel, bearer_ch);
    Target target;
    if (const QL_RETURN_STATUS_T checked = call.openChannel(channel, target); checked != QL_OK)
        return call.leave(checked);
    ByteWriter writer;
    // Only the first 4 bytes are filled. The answer overwrites them: the count comes back at
    // offset 0, where port and bearer went out, and the slot at offset 4.
    writer.u16(low16(target.port)).u16(bearer_ch);
    Request<kSlotRequestSize> request(writer);
    const QL_RETURN_STATUS_T result = toChannelBoard(call, channel, kGetTransmitCommand, request.span(), &target);
    if (result == QL_OK) {
        // The caller's list holds the one slot a bearer channel transmits on.
        slots->sc_numts = answerU32(request.answer(), kGetTransmitCountOffset);
        // sc_numts is output only here, its value on entry is not read. Just the first element is
        // written, whatever the count, so an array of one is enough.
        slots->sc_tsarrayp[0] = answerU32(request.answer(), kGetTransmitSlotOffset);
    }
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_unlisten(UINT_T channel, USHORT_T bearer_ch)
{
    Call call(LogLevel::Channel, channel, "ql_unlisten");
    call.enter("%d %d", channel, bearer_ch);
    Target target;
    if (const QL_RETURN_STATUS_T checked = call.openChannel(channel, target); checked != QL_OK)
        return call.leave(checked);
    ByteWriter writer;
    // No slot is named: port and bearer channel alone tell the board which connection to break.
    writer.u16(low16(target.port)).u16(bearer_ch);
    Request<kSlotRequestSize> request(writer);
    return call.leave(toChannelBoard(call, channel, kUnlistenCommand, request.span(), &target));
}

} // extern "C"
