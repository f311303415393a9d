#pragma once

// Where the boot code puts things: the board memory map, the flash section map, the pointer
// table and its blocks, the boot code's commands and its init event codes.

#include <cstdint>

namespace sim::board {

namespace memory {
constexpr uint32_t kDefaultSize = 4 * 1024 * 1024;
constexpr uint32_t kMinimumSize = 0x00100000; // the blocks below and room for an application

constexpr uint32_t kPointerTable = 0x00040000; // seven u32 pointers
constexpr unsigned kPointerCount = 7;
constexpr uint32_t kConfigBlock = 0x00040040;  // eight u32
constexpr unsigned kConfigWords = 8;
constexpr uint32_t kFactoryBlock = 0x00040060; // two u32
constexpr unsigned kFactoryWords = 2;
constexpr uint32_t kHostInterface = 0x00050000;
constexpr uint32_t kHostInterfaceSize = 0xA020;
constexpr uint32_t kFpgaRegion = 0x00060000;
constexpr uint32_t kFpgaRegionSize = 0x00040000;
constexpr uint32_t kFlashBuffer = 0x000A0000;
constexpr uint32_t kFlashBufferSize = 0x00010000;
// Applications load from here to the end of memory.
constexpr uint32_t kApplicationArea = 0x00100000;
} // namespace memory

// Order of the pointers at kPointerTable.
enum class Pointer : unsigned {
    HostInterface,
    FpgaStart,
    FpgaSize,
    FlashBufferStart,
    FlashBufferSize,
    ConfigBlock,
    FactoryBlock,
};

// Words of the configuration block, as the device-interface library hands words 1 to 6 on
// (CPLD, the NIM's two nibbles, BootMod, LCA, BaseSys) and the driver reads the board's kind
// from the NIM's low nibble.
enum class ConfigWord : unsigned {
    Channels,
    Cpld,
    NimLow,  // 6 marks a KWMR board
    NimHigh,
    BootMod,
    Lca,     // the loaded logic image's version
    BaseSys, // the started application's version
    HardwareRevision,
};

namespace versions {
constexpr uint32_t kCpld = 0x00010004;
constexpr uint32_t kNimKwx = 4;
constexpr uint32_t kNimKwmr = 6;
constexpr uint32_t kNimHigh = 1;
constexpr uint32_t kBootMod = 0x00030001;
constexpr uint32_t kHardwareRevision = 0x00000002;
} // namespace versions

namespace flash {
constexpr uint32_t kSize = 1024 * 1024;
constexpr unsigned kFirstSection = 1;
constexpr unsigned kSectionCount = 6;
constexpr unsigned kBootCodeSection = 3;
struct Section {
    uint32_t start;
    uint32_t size;
};
// Sections 1-6 in order: parameters, factory data, boot code, application, logic, spare.
constexpr Section kSections[kSectionCount] = {
    {0x00000, 0x10000}, {0x10000, 0x10000}, {0x20000, 0x40000},
    {0x60000, 0x40000}, {0xA0000, 0x40000}, {0xE0000, 0x20000},
};
} // namespace flash

// Commands the host puts in mailbox 0.
enum class BootCommand : uint32_t {
    FullBoot = 2,  // after a reset: full POST
    QuickBoot = 1, // after a reset: quick boot
    ProgramFpga = 3,
    StartApplication = 4,
    WriteFlash = 6,
};

namespace init {
constexpr uint32_t kBootDone = 0x80000001;
constexpr uint32_t kFailed = 0x80000002;
constexpr uint32_t kProgress = 0x80000003;
constexpr uint32_t kPortMask = 0x80000004;
constexpr uint32_t kRunning = 0x80000005;
constexpr uint32_t kBadImage = 0x80000006;
constexpr uint32_t kStartedWithWarning = 0x80000007;
constexpr uint32_t kStartFailed = 0x80000008;
} // namespace init

// Answers of a flash write in mailbox 1.
namespace flashAnswer {
constexpr uint32_t kWritten = 1;
constexpr uint32_t kRefused = 0;
} // namespace flashAnswer

// Self-test failure codes the board reports by itself.
namespace postFailure {
constexpr uint32_t kBootCodeChecksum = 771;
} // namespace postFailure

} // namespace sim::board
