#pragma once

// The board's answers, taken out of the command buffer they come back in. Every decoder reads
// within the span it is given: an answer that is shorter than its record reads as zeros past its
// end, so nothing the board sends can make a call read outside its buffer.

#include <cstdint>
#include <span>

#include "api/qlpcapi.h"

namespace api {

// The sizes of the command buffers and where the answers stand in them.
constexpr size_t kCpidRequestSize = 50;
constexpr size_t kCpidAnswerOffset = 2;
constexpr size_t kDisplayRequestSize = 86;
constexpr size_t kDisplayAnswerOffset = 2;
constexpr size_t kDisplayHalfRequestSize = 90;
constexpr size_t kDisplayHalfHeaderOffset = 4;
constexpr size_t kDisplayHalfTextOffset = 8;
constexpr size_t kDisplayHalfTextSize = 82;
constexpr size_t kDisplayExTextSize = sizeof(QL_DISPLAY_EX) - 4;
constexpr size_t kCpidHalfRequestSize = 52;
constexpr size_t kCpidHalfSize = sizeof(QL_CPID_EX) / 2;
constexpr size_t kFirmwareInfoSize = sizeof(QL_FW_INFO);
constexpr size_t kSwitchInfoSize = sizeof(QL_SWITCH_INFO);
constexpr size_t kCtDevInfoSize = sizeof(QL_CT_DEVINFO);
constexpr size_t kPbxTypeRequestSize = 2;

uint16_t answerU16(std::span<const uint8_t> answer, size_t offset);
uint32_t answerU32(std::span<const uint8_t> answer, size_t offset);

QL_CPID decodeCpid(std::span<const uint8_t> answer);
QL_DISPLAY decodeDisplay(std::span<const uint8_t> answer);
QL_FW_INFO decodeFirmwareInfo(std::span<const uint8_t> answer);
QL_SWITCH_INFO decodeSwitchInfo(std::span<const uint8_t> answer);
QL_CT_DEVINFO decodeCtDevInfo(std::span<const uint8_t> answer);

// One half of the display (command 38): copies min(82, bytes still missing) text bytes from the
// answer after the record's header, starting where the previous half ended. Returns the number of
// text bytes filled so far.
size_t takeDisplayHalf(QL_DISPLAY_EX& display, size_t filled, std::span<const uint8_t> answer);
// The four header bytes of the second half's answer.
void takeDisplayHeader(QL_DISPLAY_EX& display, std::span<const uint8_t> answer);

// One half of the extended caller identification (command 39): 48 bytes of the record.
void takeCpidHalf(QL_CPID_EX& record, unsigned half, std::span<const uint8_t> answer);

// ql_get_Xtended_cpid: the caller identification spread into the extended record; internal when
// bytes 20 to 26 (the called number's start) hold anything but blanks.
QL_CPID_EX spreadCpid(const QL_CPID& cpid);

// A record of command 75.
QL_PARM_RECORD parmRecord(uint16_t scope, uint16_t parm, char character, uint32_t value);
void encodeParmRecord(const QL_PARM_RECORD& record, std::span<uint8_t, sizeof(QL_PARM_RECORD)> out);

} // namespace api
