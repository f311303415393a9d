// The board's answers as the native API takes them out of its command buffers: firmware, switch
// and voice-bus device records, the caller identification and its spread form, and the two-half
// reads, from answers of any length and content.

#include <cstddef>
#include <cstdint>
#include <span>

#include "api/Answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> answer(data, size);
    volatile uint32_t sink = 0;
    sink = sink + api::decodeFirmwareInfo(answer).boot_version;
    sink = sink + api::decodeSwitchInfo(answer).phone_set_code;
    sink = sink + api::decodeCtDevInfo(answer).ct_prodid;
    sink = sink + api::decodeDisplay(answer).last_char;
    const QL_CPID cpid = api::decodeCpid(answer);
    sink = sink + static_cast<uint8_t>(api::spreadCpid(cpid).call_type);

    QL_DISPLAY_EX display{};
    size_t filled = 0;
    for (int half = 0; half < 3; ++half)
        filled = api::takeDisplayHalf(display, filled, answer);
    api::takeDisplayHeader(display, answer);
    sink = sink + filled + display.current_row;

    QL_CPID_EX record{};
    for (unsigned half = 0; half < 3; ++half)
        api::takeCpidHalf(record, half, answer);
    sink = sink + static_cast<uint8_t>(record.reason);
    for (size_t offset = 0; offset <= size + 4; ++offset)
        sink = sink + api::answerU16(answer, offset) + api::answerU32(answer, offset);
    (void)sink;
    return 0;
}
