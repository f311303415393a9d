// The operations of the emulated phone: each turns its arguments into one board command (two for
// the two-half reads) under the frame of the call.

#include <cstring>

#include "api/Answers.h"
#include "api/Call.h"
#include "api/RawMode.h"
#include "api/Request.h"
#include "platform/base/ByteWriter.h"

namespace api {

namespace {

using platform::base::ByteWriter;

namespace code {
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
constexpr uint16_t kSwitchInfo = 76;
constexpr uint16_t kTraceMask = 95;
constexpr uint16_t kPhoneState = 110;
constexpr uint16_t kVoiceState = 111;
} // namespace code

constexpr size_t kTransferZeros = 4;
constexpr size_t kDialSize = 40;
constexpr size_t kU16Size = 2;
constexpr size_t kU32Size = 4;
constexpr size_t kLightSize = 6;
constexpr size_t kNumberRecordSize = 24;
constexpr size_t kNumberField = 20;
constexpr size_t kMwiNumberOffset = 2;
constexpr size_t kMwiStateOffset = 22;
constexpr size_t kXferNumberOffset = 4;
constexpr size_t kLineStateSize = 4;
constexpr size_t kKeyStateSize = 8;
constexpr size_t kKeyStateTimeOffset = 4;
constexpr size_t kWaitDisplaySize = 12;
constexpr size_t kTraceMaskSize = 6;
constexpr unsigned kHalves = 2;
constexpr uint32_t kPbxTypeForParm102 = 2;
constexpr uint32_t kLibraryLevelMask = 7;
constexpr uint32_t kToFileMask = 1;

// The channel's port after the full check, then one command to it.
template<size_t N>
QL_RETURN_STATUS_T toChannel(const Call& call, uint32_t channel, uint16_t command, Request<N>& request)
{
    Target target;
    if (const QL_RETURN_STATUS_T checked = call.openChannel(channel, target); checked != QL_OK)
        return checked;
    return sendCommand(target, CommandKind::Phone, command, request.span());
}

template<size_t N>
QL_RETURN_STATUS_T toBoard(uint32_t board, uint16_t command, Request<N>& request)
{
    Target target;
    if (!SystemTables::instance().board(board, target))
        return QL_NO_BOARD;
    return sendCommand(target, CommandKind::Phone, command, request.span());
}

// A channel command whose data is one 16-bit value and which answers nothing.
QL_RETURN_STATUS_T simpleU16(const char* name, uint32_t channel, uint16_t command, uint32_t value)
{
    Call call(LogLevel::Channel, channel, name);
    call.enter("%d %d", channel, value);
    ByteWriter writer;
    writer.u16(low16(value));
    Request<kU16Size> request(writer);
    return call.leave(toChannel(call, channel, command, request));
}

// A channel command that sends zeros and answers nothing.
template<size_t N>
QL_RETURN_STATUS_T simpleZeros(const char* name, uint32_t channel, uint16_t command)
{
    Call call(LogLevel::Channel, channel, name);
    call.enter("%d", channel);
    Request<N> request;
    return call.leave(toChannel(call, channel, command, request));
}

// A record of command 75 to a channel's port or to a board.
QL_RETURN_STATUS_T sendParm(const Call& call, uint32_t device, bool toPort, const QL_PARM_RECORD& record)
{
    Request<sizeof(QL_PARM_RECORD)> request;
    encodeParmRecord(record, std::span<uint8_t, sizeof(QL_PARM_RECORD)>(request.data(), sizeof(QL_PARM_RECORD)));
    return toPort ? toChannel(call, device, code::kParameter, request) : toBoard(device, code::kParameter, request);
}

uint32_t u32At(const void* data)
{
    uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

void store16(void* out, uint16_t value) { std::memcpy(out, &value, sizeof value); }

QL_RETURN_STATUS_T notImplemented(const char* name, uint32_t channel)
{
    Call call(LogLevel::Channel, channel, name);
    call.enter("%d", channel);
    return call.leave(QL_NOTIMP);
}

} // namespace

} // namespace api

using namespace api;

extern "C" {

QL_RETURN_STATUS_T ql_abort_xfer(UINT_T channel)
{
    return simpleZeros<kTransferZeros>("ql_abort_xfer", channel, code::kAbortTransfer);
}

QL_RETURN_STATUS_T ql_complete_xfer(UINT_T channel)
{
    return simpleZeros<kTransferZeros>("ql_complete_xfer", channel, code::kCompleteTransfer);
}

QL_RETURN_STATUS_T ql_dial(UINT_T channel, char* dial_str)
{
    Call call(LogLevel::Channel, channel, "ql_dial");
    if (!dial_str) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %s", channel, dial_str);
    Request<kDialSize> request;
    copyText(request.span(), dial_str);
    return call.leave(toChannel(call, channel, code::kDial, request));
}

QL_RETURN_STATUS_T ql_drop_call(UINT_T channel, UINT_T app)
{
    return simpleU16("ql_drop_call", channel, code::kDrop, app);
}

QL_RETURN_STATUS_T ql_get_cpid(UINT_T channel, UINT_T app, QL_CPID* info)
{
    Call call(LogLevel::Channel, channel, "ql_get_cpid");
    if (!info) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d", channel, app);
    ByteWriter writer;
    writer.u16(low16(app));
    Request<kCpidRequestSize> request(writer);
    const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kCallerId, request);
    if (result == QL_OK)
        *info = decodeCpid(request.answer());
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_get_Xtended_cpid(UINT_T channel, UINT_T app, QL_CPID_EX* info)
{
    Call call(LogLevel::Channel, channel, "ql_get_Xtended_cpid");
    if (!info) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d", channel, app);
    ByteWriter writer;
    writer.u16(low16(app));
    Request<kCpidRequestSize> request(writer);
    const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kCallerId, request);
    if (result == QL_OK)
        *info = spreadCpid(decodeCpid(request.answer()));
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_get_cpid_ex(UINT_T channel, UINT_T app, QL_CPID_EX* info)
{
    Call call(LogLevel::Channel, channel, "ql_get_cpid_ex");
    if (!info) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d", channel, app);
    QL_CPID_EX record{};
    for (unsigned half = 0; half < kHalves; ++half) {
        ByteWriter writer;
        writer.u16(low16(app)).u16(static_cast<uint16_t>(half));
        Request<kCpidHalfRequestSize> request(writer);
        const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kCallerIdHalf, request);
        if (result != QL_OK)
            return call.leave(result);
        takeCpidHalf(record, half, request.answer());
    }
    *info = record;
    return call.leave(QL_OK);
}

QL_RETURN_STATUS_T ql_get_display(UINT_T channel, UINT_T disp_num, QL_DISPLAY* display)
{
    Call call(LogLevel::Channel, channel, "ql_get_display");
    if (!display) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d", channel, disp_num);
    ByteWriter writer;
    writer.u16(low16(disp_num));
    Request<kDisplayRequestSize> request(writer);
    const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kDisplay, request);
    if (result == QL_OK)
        *display = decodeDisplay(request.answer());
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_get_display_ex(UINT_T channel, UINT_T disp_num, QL_DISPLAY_EX* display)
{
    Call call(LogLevel::Channel, channel, "ql_get_display_ex");
    if (!display) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d", channel, disp_num);
    size_t filled = 0;
    for (unsigned half = 0; half < kHalves; ++half) {
        ByteWriter writer;
        writer.u16(low16(disp_num)).u16(static_cast<uint16_t>(half));
        Request<kDisplayHalfRequestSize> request(writer);
        const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kDisplayHalf, request);
        if (result != QL_OK)
            return call.leave(result);
        // The text goes in half by half; the header only with the second half, so a read that
        // fails half-way leaves the caller's header as it was.
        filled = takeDisplayHalf(*display, filled, request.answer());
        if (half + 1 == kHalves)
            takeDisplayHeader(*display, request.answer());
    }
    return call.leave(QL_OK);
}

QL_RETURN_STATUS_T ql_get_light(UINT_T channel, UINT_T light, UINT_T button, UINT_T* state)
{
    Call call(LogLevel::Channel, channel, "ql_get_light");
    if (!state) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d %d", channel, light, button);
    ByteWriter writer;
    writer.u16(low16(button)).u16(low16(light));
    Request<kLightSize> request(writer);
    const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kGetLight, request);
    if (result == QL_OK)
        store16(state, answerU16(request.answer(), 0));
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_get_pbx_type(UINT_T channel, UINT_T* type)
{
    Call call(LogLevel::Channel, channel, "ql_get_pbx_type");
    if (!type) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", channel);
    Request<kPbxTypeRequestSize> request;
    const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kPbxType, request);
    if (result == QL_OK)
        store16(type, answerU16(request.answer(), 0));
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_mwi(UINT_T channel, unsigned char state, char* dn_str, UINT_T app)
{
    Call call(LogLevel::Channel, channel, "ql_mwi");
    if (!dn_str) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d %s %d", channel, state, dn_str, app);
    ByteWriter writer;
    writer.u16(low16(app));
    Request<kNumberRecordSize> request(writer);
    copyText(request.span().subspan(kMwiNumberOffset, kNumberField), dn_str);
    request.span()[kMwiStateOffset] = state;
    return call.leave(toChannel(call, channel, code::kMessageWaiting, request));
}

QL_RETURN_STATUS_T ql_set_detect_mask(UINT_T channel, UINT_T detection_mask, UINT_T app)
{
    Call call(LogLevel::Channel, channel, "ql_set_detect_mask");
    call.enter("%d 0x%X %d", channel, detection_mask, app);
    ByteWriter writer;
    writer.u16(low16(detection_mask)).u16(low16(app));
    Request<kU32Size> request(writer);
    return call.leave(toChannel(call, channel, code::kDetectMask, request));
}

QL_RETURN_STATUS_T ql_set_cpid_parms(UINT_T channel, QL_CPID_PARMS* parms)
{
    Call call(LogLevel::Channel, channel, "ql_set_cpid_parms");
    if (!parms) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", channel);
    ByteWriter writer(sizeof(QL_CPID_PARMS));
    writer.u16(parms->aging).u16(parms->max_extn_len).u16(parms->min_extn_len);
    writer.bytes(parms->leading_dn, sizeof parms->leading_dn);
    writer.bytes(parms->mwi_on, sizeof parms->mwi_on);
    writer.bytes(parms->mwi_off, sizeof parms->mwi_off);
    Request<sizeof(QL_CPID_PARMS)> request(writer);
    return call.leave(toChannel(call, channel, code::kCallerIdParameters, request));
}

QL_RETURN_STATUS_T ql_set_key(UINT_T channel, UINT_T key) { return simpleU16("ql_set_key", channel, code::kSetKey, key); }

QL_RETURN_STATUS_T ql_set_light(UINT_T channel, UINT_T light, UINT_T button, unsigned char state)
{
    Call call(LogLevel::Channel, channel, "ql_set_light");
    call.enter("%d %d %d %d", channel, light, button, state);
    ByteWriter writer;
    writer.u16(low16(light)).u16(low16(button)).u16(state);
    Request<kLightSize> request(writer);
    return call.leave(toChannel(call, channel, code::kSetLight, request));
}

QL_RETURN_STATUS_T ql_set_line_state(UINT_T channel, UINT_T app, unsigned char state)
{
    Call call(LogLevel::Channel, channel, "ql_set_line_state");
    call.enter("%d %d %d", channel, app, state);
    ByteWriter writer;
    writer.u16(low16(app)).u8(state);
    Request<kLineStateSize> request(writer);
    return call.leave(toChannel(call, channel, code::kLineState, request));
}

QL_RETURN_STATUS_T ql_set_ring_delay(UINT_T channel, UINT_T ring_delay)
{
    return simpleU16("ql_set_ring_delay", channel, code::kRingDelay, ring_delay);
}

QL_RETURN_STATUS_T ql_set_key_state(UINT_T channel, UINT_T key, ULONG_T time_out)
{
    Call call(LogLevel::Channel, channel, "ql_set_key_state");
    call.enter("%d %d %lu", channel, key, time_out);
    ByteWriter writer;
    writer.u16(low16(key)).zeros(kKeyStateTimeOffset - kU16Size).u32(time_out);
    Request<kKeyStateSize> request(writer);
    return call.leave(toChannel(call, channel, code::kKeyState, request));
}

QL_RETURN_STATUS_T ql_xfer(UINT_T channel, char* dn_str, INT_T type, UINT_T app)
{
    Call call(LogLevel::Channel, channel, "ql_xfer");
    if (!dn_str) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %s %d %d", channel, dn_str, type, app);
    ByteWriter writer;
    writer.u16(low16(app)).u16(static_cast<uint16_t>(type));
    Request<kNumberRecordSize> request(writer);
    copyText(request.span().subspan(kXferNumberOffset, kNumberField), dn_str);
    return call.leave(toChannel(call, channel, code::kTransfer, request));
}

QL_RETURN_STATUS_T ql_get_carrier_state(UINT_T channel, UINT_T* state)
{
    Call call(LogLevel::Channel, channel, "ql_get_carrier_state");
    if (!state) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", channel);
    Request<kU16Size> request;
    const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kCarrierState, request);
    if (result == QL_OK)
        store16(state, answerU16(request.answer(), 0));
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_press_key(UINT_T channel, UINT_T key)
{
    return simpleU16("ql_press_key", channel, code::kPressKey, key);
}

QL_RETURN_STATUS_T ql_seize_line(UINT_T channel, UINT_T app)
{
    return simpleU16("ql_seize_line", channel, code::kSeize, app);
}

QL_RETURN_STATUS_T ql_wait_display(UINT_T channel, UINT_T disp_num, ULONG_T steady_time, ULONG_T fn_time_out)
{
    Call call(LogLevel::Channel, channel, "ql_wait_display");
    call.enter("%d %d %lu %lu", channel, disp_num, steady_time, fn_time_out);
    ByteWriter writer;
    writer.u16(low16(disp_num)).zeros(kU16Size).u32(steady_time).u32(fn_time_out);
    Request<kWaitDisplaySize> request(writer);
    return call.leave(toChannel(call, channel, code::kWaitDisplay, request));
}

QL_RETURN_STATUS_T ql_get_line_state(UINT_T channel, unsigned char* state)
{
    Call call(LogLevel::Channel, channel, "ql_get_line_state");
    if (!state) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", channel);
    Request<kU16Size> request;
    const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kReadLineState, request);
    if (result == QL_OK)
        *state = request.answer()[0];
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_set_channel(UINT_T channel, UINT_T flag)
{
    return simpleU16("ql_set_channel", channel, code::kSetChannel, flag);
}

QL_RETURN_STATUS_T kwx_get_phone_state(UINT_T channel, KWX_PHONE_STATE* state)
{
    Call call(LogLevel::Channel, channel, "kwx_get_phone_state");
    if (!state) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", channel);
    Request<kU32Size> request;
    const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kPhoneState, request);
    if (result == QL_OK)
        state->hook_state = answerU32(request.answer(), 0);
    return call.leave(result);
}

QL_RETURN_STATUS_T kwx_get_voice_state(UINT_T channel, KWX_VOICE_STATE* state)
{
    Call call(LogLevel::Channel, channel, "kwx_get_voice_state");
    if (!state) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", channel);
    Request<kU32Size> request;
    const QL_RETURN_STATUS_T result = toChannel(call, channel, code::kVoiceState, request);
    if (result == QL_OK)
        state->voice_state = answerU32(request.answer(), 0);
    return call.leave(result);
}

// --- board commands ----------------------------------------------------------------------------

QL_RETURN_STATUS_T ql_get_switch_info(UINT_T board, QL_SWITCH_INFO* info)
{
    Call call(LogLevel::Board, board, "ql_get_switch_info");
    if (!info) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", board);
    Request<kSwitchInfoSize> request;
    const QL_RETURN_STATUS_T result = toBoard(board, code::kSwitchInfo, request);
    if (result == QL_OK)
        *info = decodeSwitchInfo(request.answer());
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_set_interdigit_char(WORD_T board, char interdigit_char)
{
    Call call(LogLevel::Board, board, "ql_set_interdigit_char");
    call.enter("%d %c", board, interdigit_char);
    const QL_PARM_RECORD record = parmRecord(QL_PARM_SCOPE_BOARD, QL_PARM_INTERDIGIT_CHAR, interdigit_char, 0);
    return call.leave(sendParm(call, board, false, record));
}

QL_RETURN_STATUS_T ql_set_interdigit_delay(UINT_T board, WORD_T interdigit_delay)
{
    Call call(LogLevel::Board, board, "ql_set_interdigit_delay");
    call.enter("%d %d", board, interdigit_delay);
    const QL_PARM_RECORD record = parmRecord(QL_PARM_SCOPE_BOARD, QL_PARM_INTERDIGIT_DELAY, 0, interdigit_delay);
    return call.leave(sendParm(call, board, false, record));
}

QL_RETURN_STATUS_T ql_set_trace_mask(UINT_T board, UINT_T flags, UINT_T to_file, UINT_T level)
{
    Call call(LogLevel::Board, board, "ql_set_trace_mask");
    call.enter("%d 0x%X %d %d", board, flags, to_file, level);
    if (flags & QL_TRACE_LIBRARY) {
        ApiLog::instance().storeSettings(TraceSettings{level & kLibraryLevelMask, (to_file & kToFileMask) != 0});
        return call.leave(QL_OK);
    }
    // Neither flag: nothing to do, which succeeds.
    if (!(flags & QL_TRACE_BOARD))
        return call.leave(QL_OK);
    ByteWriter writer;
    writer.u16(low16(flags)).u16(low16(to_file)).u16(low16(level));
    Request<kTraceMaskSize> request(writer);
    return call.leave(toBoard(board, code::kTraceMask, request));
}

QL_RETURN_STATUS_T ql_set_parm(UINT_T device, UINT_T parm, void* pData)
{
    Call call(LogLevel::Board, device, "ql_set_parm");
    if (!pData) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    // The data's value is left out: one of the parameters carries the raw-mode access code.
    call.enter("%d %d 0x%llX", device, parm, reinterpret_cast<uintptr_t>(pData));
    switch (parm) {
    case QL_PARM_CHANNEL_1:
    case QL_PARM_CHANNEL_2:
        return call.leave(
            sendParm(call, device, true, parmRecord(QL_PARM_SCOPE_CHANNEL, low16(parm), 0, u32At(pData))));
    case QL_PARM_INTERDIGIT_CHAR:
        return call.leave(sendParm(
            call, device, false,
            parmRecord(QL_PARM_SCOPE_BOARD, QL_PARM_INTERDIGIT_CHAR, *static_cast<const char*>(pData), 0)));
    case QL_PARM_INTERDIGIT_DELAY:
        return call.leave(
            sendParm(call, device, false, parmRecord(QL_PARM_SCOPE_BOARD, QL_PARM_INTERDIGIT_DELAY, 0, u32At(pData))));
    case QL_PARM_PBX_TYPE2: {
        // Only the PBX type 2 integration knows this parameter; the type is asked first.
        Request<kPbxTypeRequestSize> request;
        const QL_RETURN_STATUS_T typed = toChannel(call, device, code::kPbxType, request);
        if (typed != QL_OK)
            return call.leave(typed);
        if (answerU16(request.answer(), 0) != kPbxTypeForParm102)
            return call.leave(QL_BAD_PARM);
        return call.leave(
            sendParm(call, device, true, parmRecord(QL_PARM_SCOPE_BOARD, QL_PARM_PBX_TYPE2, 0, u32At(pData))));
    }
    case QL_PARM_RAW_1:
    case QL_PARM_RAW_2:
        // Locked, the raw parameters are accepted and ignored.
        if (!RawMode::unlocked())
            return call.leave(QL_OK);
        return call.leave(
            sendParm(call, device, true, parmRecord(QL_PARM_SCOPE_CHANNEL, low16(parm), 0, u32At(pData))));
    case QL_PARM_RAW_UNLOCK:
        if (RawMode::tryUnlock(u32At(pData)))
            return call.leave(QL_OK);
        return Call(LogLevel::System, 0, "ql_set_parm").leave(QL_BAD_VALUE);
    default:
        return call.leave(QL_BAD_PARM);
    }
}

// --- not implemented ---------------------------------------------------------------------------

QL_RETURN_STATUS_T ql_call_out(UINT_T channel, char*, UINT_T) { return notImplemented("ql_call_out", channel); }
QL_RETURN_STATUS_T ql_hold(UINT_T channel, UINT_T) { return notImplemented("ql_hold", channel); }
QL_RETURN_STATUS_T ql_park(UINT_T channel, UINT_T) { return notImplemented("ql_park", channel); }
QL_RETURN_STATUS_T ql_send_response(UINT_T channel, UINT_T, UINT_T)
{
    return notImplemented("ql_send_response", channel);
}
QL_RETURN_STATUS_T ql_set_ringer(UINT_T channel, UINT_T, UINT_T) { return notImplemented("ql_set_ringer", channel); }
QL_RETURN_STATUS_T ql_get_phone_info(UINT_T channel, void*) { return notImplemented("ql_get_phone_info", channel); }
QL_RETURN_STATUS_T ql_stable_display(UINT_T channel, UINT_T, ULONG_T, ULONG_T)
{
    return notImplemented("ql_stable_display", channel);
}
QL_RETURN_STATUS_T ql_wait_key(UINT_T channel, UINT_T, ULONG_T) { return notImplemented("ql_wait_key", channel); }
QL_RETURN_STATUS_T ql_wait_light(UINT_T channel, UINT_T, ULONG_T) { return notImplemented("ql_wait_light", channel); }
QL_RETURN_STATUS_T ql_write_display(UINT_T channel, UINT_T, char*)
{
    return notImplemented("ql_write_display", channel);
}

// The multi-vendor bus calls are answered at once, without a log line.
QL_RETURN_STATUS_T ql_mvip_config_clock(UINT_T, void*) { return QL_NOTIMP; }
QL_RETURN_STATUS_T ql_mvip_dump_switch(UINT_T, void*) { return QL_NOTIMP; }
QL_RETURN_STATUS_T ql_mvip_query_output(UINT_T, void*) { return QL_NOTIMP; }
QL_RETURN_STATUS_T ql_mvip_query_switch_caps(UINT_T, void*) { return QL_NOTIMP; }
QL_RETURN_STATUS_T ql_mvip_reset_switch(UINT_T) { return QL_NOTIMP; }
QL_RETURN_STATUS_T ql_mvip_sample_input(UINT_T, void*) { return QL_NOTIMP; }
QL_RETURN_STATUS_T ql_mvip_set_output(UINT_T, void*) { return QL_NOTIMP; }
QL_RETURN_STATUS_T ql_mvip_set_trace(UINT_T, void*) { return QL_NOTIMP; }
QL_RETURN_STATUS_T ql_mvip_set_verify(UINT_T, void*) { return QL_NOTIMP; }
QL_RETURN_STATUS_T ql_mvip_tristate_switch(UINT_T, void*) { return QL_NOTIMP; }

} // extern "C"
