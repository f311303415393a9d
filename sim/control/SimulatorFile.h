#pragma once

// The simulator file: which boards the simulated machine has when the driver service starts.
// It lives under the system root ($QLPC_SYSROOT/qlpcsim.conf). One board per line:
//
//     # two boards; the second fails its self-test
//     board slot=0 serial=QL000100 kind=kwx channels=16
//     board slot=1 kind=kwmr post=0x80000002:7
//
// Keys of a board (all but slot optional):
//   slot=N        0-15: the bus position; decides the board's addresses and its unit order
//   serial=S      a number (decimal or 0x-hex), or two letters and up to six digits ("QL000100")
//   kind=K        kwx (16 ports) or kwmr (8 ports)
//   channels=N    ports present, 1 up to the kind's count (default all)
//   post=P        pass, or CODE[:DATA]: every self-test fails with that result
//   attach=A      none, resources, map-bridge, map-memory, map-flash or irq: the step of the
//                 driver's set-up that the board makes fail
//   frame=NAME    the application firmware it runs: phone (the emulated sets behind the PBX,
//                 the default) or echo (the bare frame, answering every command with its data)
//   audio=on|off  whether the phone firmware's audio clock runs (off by default): on, every port
//                 present exchanges its audio with the host, the PBX's voice path as its record
//                 side and its play audio taken as the set's transmit audio
// The voice boards of the machine are one line of their own, "voice boards=N" (1-64; without it
// one board per four line ports, at least four).
// Blank lines and lines starting with '#' are ignored. The same "key=value ..." form adds a
// board at run time through the simulator-control socket.
//
// The PBX behind the boards is programmed in a section of its own: a line "[pbx]" starts it, and
// every line after it, up to a line "[boards]" or the end of the file, is a statement of the
// PBX's programming (sim/pbx/Programming.h). Stations address a board by its slot:
//
//     [pbx]
//     station 0.0 4001 Alice Able
//     far 5551234 answer trunk Outside Caller
//     [boards]
//     board slot=0

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "sim/images/ImageFormats.h"

namespace sim::control {

constexpr unsigned kSlotCount = 16;
constexpr size_t kMaxSimulatorFileBytes = 64 * 1024;
constexpr size_t kMaxFrameNameBytes = 32;
constexpr const char* kEchoFrame = "echo";
constexpr const char* kPhoneFrame = "phone";

enum class AttachFault : uint8_t { None, Resources, MapBridge, MapMemory, MapFlash, Interrupt };

struct BoardSpec {
    unsigned slot = 0;
    uint32_t serial = 0; // 0: the simulator makes one from the slot
    images::BoardKind kind = images::BoardKind::Kwx;
    unsigned channels = 0; // 0: every port of the kind
    uint32_t postCode = 0; // 0: the self-test passes
    uint32_t postData = 0;
    AttachFault attach = AttachFault::None;
    std::string frame = kPhoneFrame;
    bool audio = false;
    // The audio clock records each channel's own play audio (audio=loopback), instead of the
    // PBX's voice path.
    bool audioLoopback = false;

    bool operator==(const BoardSpec&) const = default;
};

struct SimulatorFile {
    std::vector<BoardSpec> boards;
    unsigned voiceBoards = 0; // 0: the default for the boards' ports
    // The lines of the PBX section as written (checked when the file was read); empty: the PBX
    // keeps its own defaults (an extension per port, the family's keys).
    std::string pbxProgramming;
};

// What is wrong with a simulator file, for the person who wrote it: where, which key, and what
// was expected there.
struct SimulatorFileError {
    size_t line = 0;      // 1-based; 0: the file as a whole
    std::string key;      // the key at fault, when one is
    std::string expected; // what the line or the key's value should have been

    // "line 3: serial: expected ..." (or without the parts that are unknown).
    std::string text() const;
};

// The ports of a kind.
unsigned portsOf(images::BoardKind kind);

// One board's "key=value ..." text. InvalidData for an unknown key, a value out of range or a
// missing slot; `error` (when given) gets the key and what it expected.
platform::base::Result<BoardSpec> parseBoardSpec(std::string_view text, SimulatorFileError* error = nullptr);
// The text parseBoardSpec reads back as the same board.
std::string formatBoardSpec(const BoardSpec& spec);

// InvalidData for a line that is not a board, a board that does not parse, two boards in one
// slot or with one serial, or a PBX section that does not parse; `errorLine` (when given) gets
// the 1-based line of the first fault and `error` all that is known of it.
platform::base::Result<SimulatorFile> parseSimulatorFile(std::string_view text, size_t* errorLine = nullptr,
                                                         SimulatorFileError* error = nullptr);
// FileNotFound when there is no file; InvalidData as above, for a file over the size limit, and
// for anything but a regular file (a FIFO or a device is never read: the open does not block).
platform::base::Result<SimulatorFile> loadSimulatorFile(const std::string& path, SimulatorFileError* error = nullptr);

// $QLPC_SYSROOT/qlpcsim.conf (the system root's default when the variable is unset).
std::string defaultSimulatorFilePath();

} // namespace sim::control
