#pragma once

// The simulated machine the driver service hosts: a PCI bus with the boards of the simulator
// file, the PBX behind them and the voice bus they share, and what the simulator-control verbs
// do to it (hot-plug, self-test results, fault injection, events from a board's firmware).
//
// The application firmware a board runs is chosen by name through frame factories: "phone"
// (the default) is the emulated sets wired to the machine's PBX, each board its station block
// and its voice-bus device numbered by its slot; "echo" is the bare frame that echoes every
// command, for tests of the driver's transport alone.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "sim/board/Board.h"
#include "sim/pbx/Pbx.h"
#include "sim/phone/BoardFirmware.h"
#include "sim/control/SimulatorFile.h"
#include "sim/pci/SimBus.h"
#include "sim/voicebus/LinePorts.h"
#include "sim/voicebus/VoiceHost.h"

namespace sim::control {

using FrameFactory = std::function<std::shared_ptr<board::ApplicationFrame>(const BoardSpec& spec)>;
// Called once the board of a frame exists (before it is on the bus): what the firmware needs
// of its board beyond the frame (the PBX's reactions run on the board's time line).
using BoardAttach = std::function<void(const BoardSpec& spec, const std::shared_ptr<board::Board>& board,
                                       const std::shared_ptr<board::ApplicationFrame>& frame)>;

struct BoardInfo {
    BoardSpec spec;
    uint32_t serial = 0; // the serial number the board answers with
    board::BootState bootState = board::BootState::Booting;
    board::FaultInjection faults;
};

class Machine {
public:
    // Free-running boards run their boot code in the clock's time (the daemon); stepped boards
    // move only when a test steps them.
    explicit Machine(board::RunMode mode = board::RunMode::FreeRunning);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    pci::SimBus& bus() { return m_bus; }

    // Installs (or replaces) the firmware made for boards with frame=name.
    void setFrameFactory(const std::string& name, FrameFactory factory, BoardAttach attach = {});

    // The PBX behind every phone board, and the voice bus of the machine.
    const std::shared_ptr<pbx::Pbx>& pbx() const { return m_pbx; }
    const std::shared_ptr<voicebus::VoiceBus>& voiceBus() const { return m_voiceBus; }
    // The voice boards and the host that serves them to the voice libraries. Free-running, the
    // bus ticks every 10 ms on a time line of its own; stepped, tickVoiceBus() moves it.
    voicebus::VoiceHost& voiceHost() { return *m_voiceHost; }
    // Replaces the voice boards by `boards` new ones (every board's ports stay on the bus).
    void setVoiceBoards(unsigned boards);
    void tickVoiceBus();
    // Loads the PBX's programming (Programming.h's text); InvalidData when it does not parse.
    platform::base::Status loadProgramming(std::string_view text, pbx::ProgrammingError* error = nullptr);

    // Plugs a board in; AlreadyExists when its slot is taken, InvalidData for an unknown frame.
    platform::base::Status addBoard(const BoardSpec& spec);
    platform::base::Status addBoards(const SimulatorFile& file);
    // Pulls the board out; NotFound-like FileNotFound when the slot is empty.
    platform::base::Status removeBoard(unsigned slot);

    std::vector<BoardInfo> boards() const;
    std::shared_ptr<board::Board> board(unsigned slot) const;
    // The firmware the board runs (its frame), or null.
    std::shared_ptr<board::ApplicationFrame> frame(unsigned slot) const;
    // The emulated sets of a phone board, or null (no board, or another firmware).
    std::shared_ptr<phone::BoardFirmware> firmware(unsigned slot) const;

    // The result of the board's next self-tests: code 0 passes.
    platform::base::Status setPostResult(unsigned slot, uint32_t code, uint32_t data);
    platform::base::Status setFaults(unsigned slot, const board::FaultInjection& faults);
    // A call-control event from the board's firmware on `port`; NotReady when its firmware is
    // not running or cannot post it.
    platform::base::Status postEvent(unsigned slot, unsigned port, uint16_t code, std::span<const uint8_t> data);

private:
    struct Slot {
        BoardSpec spec;
        std::shared_ptr<board::Board> board;
        std::shared_ptr<board::ApplicationFrame> frame;
        std::shared_ptr<platform::kernel::PciFunction> function; // what the bus holds
        std::shared_ptr<voicebus::LinePorts> ports;               // a phone board's ports
    };

    struct Firmware {
        FrameFactory make;
        BoardAttach attach;
    };
    void installPhoneFirmware();
    // A phone board's ports between the PBX, the bus and the board's audio clock.
    std::shared_ptr<voicebus::LinePorts> makeLinePorts(const BoardSpec& spec,
                                                       const std::shared_ptr<board::ApplicationFrame>& frame);
    // The ports as parties of the voice bus: each talks what the PBX sends toward its set and
    // gives the PBX what it hears as the set's transmit audio; a KWMR port's set side too.
    void attachPortsLocked(const Slot& slot);
    void detachPortsLocked(const Slot& slot);
    void startBusClock();
    void busTick();

    board::RunMode m_mode;
    const std::shared_ptr<voicebus::VoiceBus> m_voiceBus;
    const std::shared_ptr<pbx::Pbx> m_pbx;
    pci::SimBus m_bus;
    mutable std::mutex m_lock;
    std::map<std::string, Firmware> m_factories;
    std::map<unsigned, Slot> m_slots;
    std::unique_ptr<voicebus::VoiceHost> m_voiceHost;
    std::unique_ptr<board::Scheduler> m_busClock;
    int64_t m_nextBusTickNs = 0; // on the bus clock's time line
};

// The PCI location of a slot's board.
platform::kernel::PciLocation locationOf(unsigned slot);

} // namespace sim::control
