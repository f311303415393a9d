// The raw-mode calls: the emulated set by the board's own button, lamp and soft-key numbering.
// Refused with QL_NOTIMP until the process unlocks raw mode.

#include <cstring>

#include "api/Answers.h"
#include "api/Call.h"
#include "api/RawMode.h"
#include "api/Request.h"
#include "platform/base/ByteWriter.h"

namespace api {

namespace {

using platform::base::ByteWriter;

constexpr uint16_t kRawLightCommand = 81;
constexpr uint16_t kRawKeyCommand = 82;
constexpr uint16_t kRawDetectMaskCommand = 83;
constexpr uint16_t kRingerStateCommand = 84;
constexpr uint16_t kVoiceStateCommand = 85;
constexpr uint16_t kSoftKeyCommand = 86;
constexpr uint16_t kRawSoftKeyCommand = 87;
constexpr size_t kRawLightSize = 6;
constexpr size_t kRawKeySize = 4;
constexpr size_t kRawMaskSize = 4;
constexpr size_t kThreeValueSize = 6;
constexpr size_t kValueWidth = 2;

// The frame of a raw call: the entry line, then QL_NOTIMP while raw mode is locked, else the full
// channel check and one command.
template<size_t N>
QL_RETURN_STATUS_T rawCommand(const Call& call, uint32_t channel, uint16_t command, Request<N>& request)
{
    if (!RawMode::unlocked())
        return QL_NOTIMP;
    Target target;
    if (const QL_RETURN_STATUS_T checked = call.openChannel(channel, target); checked != QL_OK)
        return checked;
    return sendCommand(target, CommandKind::Phone, command, request.span());
}

void store16(USHORT_T* out, uint16_t value) { std::memcpy(out, &value, sizeof value); }

// Commands 84 and 85: three 16-bit values.
QL_RETURN_STATUS_T threeValues(const char* name, uint16_t command, uint32_t channel, USHORT_T* first,
                               USHORT_T* second, USHORT_T* third)
{
    Call call(LogLevel::Channel, channel, name);
    if (!first || !second || !third) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d", channel);
    Request<kThreeValueSize> request;
    const QL_RETURN_STATUS_T result = rawCommand(call, channel, command, request);
    if (result == QL_OK) {
        store16(first, answerU16(request.answer(), 0));
        store16(second, answerU16(request.answer(), kValueWidth));
        store16(third, answerU16(request.answer(), 2 * kValueWidth));
    }
    return call.leave(result);
}

} // namespace

} // namespace api

using namespace api;

extern "C" {

QL_RETURN_STATUS_T ql_get_light_raw(UINT_T channel, unsigned char id_low, unsigned char id_high, USHORT_T* state)
{
    Call call(LogLevel::Channel, channel, "ql_get_light_raw");
    if (!state) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d %d", channel, id_low, id_high);
    ByteWriter writer;
    writer.u8(id_low).u8(id_high);
    Request<kRawLightSize> request(writer);
    const QL_RETURN_STATUS_T result = rawCommand(call, channel, kRawLightCommand, request);
    if (result == QL_OK)
        store16(state, answerU16(request.answer(), 0));
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_press_key_raw(UINT_T channel, unsigned char button, unsigned char type)
{
    Call call(LogLevel::Channel, channel, "ql_press_key_raw");
    call.enter("%d %d %d", channel, button, type);
    ByteWriter writer;
    writer.u8(button).u8(type);
    Request<kRawKeySize> request(writer);
    return call.leave(rawCommand(call, channel, kRawKeyCommand, request));
}

QL_RETURN_STATUS_T ql_set_detect_mask_raw(UINT_T channel, ULONG_T mask)
{
    Call call(LogLevel::Channel, channel, "ql_set_detect_mask_raw");
    call.enter("%d 0x%lX", channel, mask);
    ByteWriter writer;
    writer.u32(mask);
    Request<kRawMaskSize> request(writer);
    return call.leave(rawCommand(call, channel, kRawDetectMaskCommand, request));
}

QL_RETURN_STATUS_T ql_get_ringer_state(UINT_T channel, USHORT_T* on, USHORT_T* mode, USHORT_T* volume)
{
    return threeValues("ql_get_ringer_state", kRingerStateCommand, channel, on, mode, volume);
}

QL_RETURN_STATUS_T ql_get_voice_state(UINT_T channel, USHORT_T* active, USHORT_T* devices, USHORT_T* volume)
{
    return threeValues("ql_get_voice_state", kVoiceStateCommand, channel, active, devices, volume);
}

QL_RETURN_STATUS_T ql_get_disp_sk(UINT_T channel, unsigned char soft_key, USHORT_T* position, USHORT_T* value)
{
    Call call(LogLevel::Channel, channel, "ql_get_disp_sk");
    if (!position || !value) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %d", channel, soft_key);
    ByteWriter writer;
    writer.u8(soft_key);
    Request<kThreeValueSize> request(writer);
    const QL_RETURN_STATUS_T result = rawCommand(call, channel, kSoftKeyCommand, request);
    if (result == QL_OK) {
        store16(position, answerU16(request.answer(), 0));
        store16(value, answerU16(request.answer(), kValueWidth));
    }
    return call.leave(result);
}

QL_RETURN_STATUS_T ql_press_soft_key_raw(UINT_T channel, unsigned char position_low, unsigned char position_high,
                                         unsigned char function)
{
    Call call(LogLevel::Channel, channel, "ql_press_soft_key_raw");
    call.enter("%d %d %d %d", channel, position_low, position_high, function);
    ByteWriter writer;
    writer.u8(position_low).u8(position_high).u8(function);
    Request<kThreeValueSize> request(writer);
    return call.leave(rawCommand(call, channel, kRawSoftKeyCommand, request));
}

} // extern "C"
