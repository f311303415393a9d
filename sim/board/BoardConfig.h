#pragma once

// What a simulated board is made of (its settings), how long its boot code takes, and the faults
// a test can inject into it.

#include <cstdint>

#include "platform/kernel/PciBus.h"
#include "sim/board/BoardLayout.h"
#include "sim/images/ImageFormats.h"

namespace sim::board {

// The PCI vendor id the boards answer with unless a setting says otherwise.
constexpr uint16_t kDefaultVendorId = 0x10B5;
constexpr uint16_t kDeviceId = 0x3000;
constexpr uint32_t kRevisionClass = 0x07800001; // communication controller, revision 1

enum class RunMode : uint8_t {
    Stepped,     // nothing happens until the test calls step() or runUntilIdle(); delays collapse
    FreeRunning, // a board thread runs the boot code in the clock's time
};

constexpr int64_t kNsPerUs = 1000;
constexpr int64_t kNsPerMsec = 1000 * kNsPerUs;

struct Timing {
    int64_t commandLatencyNs = 1 * kNsPerMsec; // mailbox-0 write to the command being taken
    int64_t quickBootNs = 20 * kNsPerMsec;
    int64_t fullPostNs = 500 * kNsPerMsec;
    int64_t programFpgaNs = 5 * kNsPerMsec;
    int64_t startApplicationNs = 5 * kNsPerMsec;
    int64_t flashWriteNs = 2 * kNsPerMsec;
    int64_t initEventGapNs = 1 * kNsPerMsec;
    int64_t vpdReadNs = 200 * kNsPerUs;
    int64_t vpdWriteNs = 1 * kNsPerMsec;
    int64_t slowVpdReadNs = 5 * kNsPerMsec;
    // Finish VPD operations inside the configuration write itself (stepped driver tests, where
    // nobody steps the board between the driver's write and its read of the data).
    bool immediateVpd = false;
};

struct FaultInjection {
    uint32_t postFailureCode = 0;  // nonzero: every POST fails with this code ...
    uint32_t postFailureData = 0;  // ... and this data word
    bool noAnswer = false;         // boots and boot commands go unanswered
    int64_t lateAnswerNs = 0;      // added before every answer
    bool neverLeavesReset = false; // releasing the reset starts nothing
    bool corruptPointerTable = false;
    // A boot posts progress events before its result. The driver answers a pending step with
    // the board's first init event, as the board's contract has it, so with this fault every
    // reset reads as a failed self-test whose code is the progress event's.
    bool progressEvents = false;
    uint32_t failedPorts = 0;      // the logic does not load on these ports
    uint32_t startFailureCode = 0; // the start-application answer (0x80000002/6/7/8) instead of running
    bool flashWriteFails = false;
    bool vpdFlagStuck = false;     // VPD writes never finish
    bool slowVpdReads = false;     // VPD reads take Timing::slowVpdReadNs
};

struct BoardConfig {
    platform::kernel::PciLocation location{};
    // Decides the bus addresses of the board's windows and its interrupt vector; boards on one
    // bus need distinct slots.
    unsigned slot = 0;
    images::BoardKind kind = images::BoardKind::Kwx;
    uint16_t vendorId = kDefaultVendorId;
    uint32_t memorySize = memory::kDefaultSize;
    uint32_t serialNumber = 0; // 0: made from the slot
    uint32_t factoryWord1 = 0;
    uint32_t portsPresent = 0; // 0: every port of the kind
    RunMode mode = RunMode::Stepped;
    Timing timing{};
    FaultInjection faults{};
};

// The factory serial number word: two letters (0x40 + value) and a six-digit number.
constexpr uint32_t serialNumberWord(char first, char second, uint32_t number)
{
    constexpr unsigned kFirstShift = 25;
    constexpr unsigned kSecondShift = 20;
    constexpr uint32_t kLetterMask = 0x1F;
    constexpr uint32_t kNumberMask = 0xFFFFF;
    constexpr char kLetterBase = 0x40;
    return (uint32_t(first - kLetterBase) & kLetterMask) << kFirstShift
           | (uint32_t(second - kLetterBase) & kLetterMask) << kSecondShift | (number & kNumberMask);
}

// The serial of a board configured without one: made from its slot ("QL100000" + slot).
constexpr uint32_t defaultSerialNumber(unsigned slot)
{
    constexpr uint32_t kDefaultSerialBase = 100000;
    return serialNumberWord('Q', 'L', kDefaultSerialBase + slot);
}

} // namespace sim::board
