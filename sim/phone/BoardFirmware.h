#pragma once

// The board firmware's command half: the emulated set of every port, the board's own commands and
// the board's side of the voice bus, behind the application frame's handler interface. The
// command set and every layout are in PhoneCodes.h.
//
// It is also the simulator's hand on the board: inspection and injection by port (lamps,
// display, hook, ringer, voice, carrier, caller id, the KWMR phone set's side), faults in the
// board's answers (none, late, another result) and in the completions the host waits for.
//
// Threads: the frame calls the handler on the board's time line; injection may come from any
// thread. One lock guards the sets; events are posted to the frame under it (the frame never
// calls back with its own lock held), the PBX is called without it.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/ApplicationFrame.h"
#include "sim/board/FirmwareFrame.h"
#include "sim/board/FrameHandler.h"
#include "sim/phone/EmulatedSet.h"
#include "sim/phone/PbxLink.h"
#include "sim/phone/PhoneCodes.h"
#include "sim/voicebus/VoiceBusDevice.h"

namespace sim::phone {

constexpr unsigned kMaxPorts = board::frame::kLineChannels;
constexpr unsigned kBoardChannel = board::frame::kBoardPort;
constexpr uint32_t kProductKwx = 0x3000;
constexpr uint32_t kProductKwmr = 0x3100;

// How long the set takes for what the host waits on (board time: stepped boards only order them).
struct FirmwareTiming {
    int64_t hookNs = 1'000'000;
    int64_t perDigitNs = 1'000'000;
    int64_t messageWaitingNs = 5'000'000;
    int64_t completionNs = 1'000'000;
};

struct FirmwareSettings {
    std::shared_ptr<voicebus::VoiceBus> voiceBus; // null: a bus of the board's own
    uint32_t voiceBusDevice = 0;                  // this board's id on the bus
    std::shared_ptr<PbxLink> pbx;                 // null: DefaultPbx
    FirmwareTiming timing{};
};

// A fault in the board's answer to matching commands.
struct CommandFault {
    enum class Kind { NoAnswer, Late, Result };
    Kind kind = Kind::NoAnswer;
    std::optional<unsigned> port;  // a line port or kBoardChannel; none: any
    std::optional<uint16_t> code;  // none: any command
    int64_t lateNs = 0;            // Late: added to the answer's delay (the command is carried out)
    uint16_t result = 0;           // Result: the answer's result word (the command is not carried out)
    unsigned times = 1;            // how many commands it hits; 0: until cleared
};

// The completions the host waits for, and what can go wrong with them.
enum class Completion { Hook, Dial, MessageWaiting, Transfer, CompleteTransfer, AbortTransfer, Drop };
enum class CompletionFault {
    Fail,   // the failure event (114, 30, 24, 22, 35, 45, 9)
    Silent, // no event at all
};

class BoardFirmware final : public board::FrameHandler,
                            public SetControl,
                            public std::enable_shared_from_this<BoardFirmware> {
public:
    explicit BoardFirmware(FirmwareSettings settings = {});
    ~BoardFirmware() override;

    // The board side the deferred completions are scheduled on; PhoneApplication hands it over
    // at every start (without one, completions are posted at once).
    void attachBus(board::LocalBus* bus);

    // FrameHandler
    board::Reply onChannelCommand(unsigned port, uint16_t kind, uint16_t code, std::span<const uint8_t> data) override;
    board::Reply onBoardCommand(uint16_t kind, uint16_t code, std::span<const uint8_t> data) override;
    void started(board::FirmwareFrame& frame, const board::ApplicationStart& start) override;
    void stopped() override;

    // SetControl: the PBX's (and the simulator's) hand on a set.
    void setLamp(unsigned port, uint16_t id, LampMode mode) override;
    void setDisplayRow(unsigned port, unsigned row, std::string_view text) override;
    void writeDisplay(unsigned port, unsigned row, unsigned column, std::string_view text) override;
    void clearDisplay(unsigned port) override;
    void setRinger(unsigned port, const Ringer& ringer) override;
    void ring(unsigned port, uint16_t appearance) override;
    void setVoice(unsigned port, const Voice& voice) override;
    void setCarrier(unsigned port, bool present) override;
    void setCallerId(unsigned port, const std::optional<CallerId>& id) override;
    void setSoftKey(unsigned port, unsigned key, std::optional<uint16_t> position) override;
    void callStatus(unsigned port, uint16_t status) override;

    // The KWMR phone set's side (events 500-505); false on a KWX board or a port it lacks.
    bool setPhoneHandset(unsigned port, bool off);
    bool setPhoneVoice(unsigned port, bool active);
    bool phoneButton(unsigned port, uint16_t button, bool pressed);

    // Any event or trace record, as it stands (no mask applies).
    bool injectEvent(unsigned port, uint16_t code, uint16_t datum);
    bool injectTrace(unsigned port, uint16_t kind, std::span<const uint8_t> payload);

    void injectFault(const CommandFault& fault);
    void failCompletion(unsigned port, Completion completion, CompletionFault fault, unsigned times = 1);
    void clearFaults();

    // Inspection.
    bool running() const;
    unsigned ports() const;
    bool kwmr() const;
    uint16_t pbxType() const override;
    uint16_t rolmModel() const override;
    SetFamily family() const;
    EmulatedSet set(unsigned port) const;  // a copy
    // Whether the KWMR phone set's voice is on (what its set side sends on the bus).
    bool phoneVoiceActive(unsigned port) const;
    bool channelInUse(unsigned port) const;
    uint32_t traceMask(unsigned port) const;
    std::map<std::pair<uint16_t, uint16_t>, uint32_t> boardParameters() const;
    std::shared_ptr<voicebus::VoiceBus> voiceBus() const { return m_voiceBus; }
    std::array<uint16_t, voicebus::kSetUpWords> voiceBusSetUp() const;

private:
    struct PortState {
        EmulatedSet set;
        bool inUse = false;
        uint32_t traceMask = 0;
    };
    struct CompletionFaultEntry {
        unsigned port;
        Completion completion;
        CompletionFault fault;
        unsigned times;
    };
    // What a command leaves to do once the lock is dropped.
    using After = std::function<void()>;

    std::optional<CommandFault> takeFaultLocked(unsigned port, uint16_t code);
    board::Answer channelCommandLocked(unsigned port, uint16_t code, std::span<const uint8_t> data,
                                       std::vector<After>& later);
    board::Answer boardCommandLocked(uint16_t code, std::span<const uint8_t> data);
    void postLocked(unsigned port, const Events& events);
    void postEventLocked(unsigned port, uint16_t code, uint16_t datum);
    void traceLocked(unsigned port, uint32_t bit, const std::string& text);
    void traceCommandLocked(unsigned port, uint16_t code, std::span<const uint8_t> data);
    struct Done {
        Completion completion;
        uint16_t okCode;
        uint16_t failCode;
        std::optional<uint16_t> gate; // a detection bit, for the completions a mask may hold back
    };
    std::optional<CompletionFault> peekCompletionFaultLocked(unsigned port, Completion completion) const;
    // Schedules a completion event (and the set's events that follow it); `ok` chooses between
    // the two codes unless a fault says otherwise.
    void completeLocked(unsigned port, const Done& done, bool ok, uint16_t datum, int64_t delayNs,
                        Events extra = {});
    void afterLocked(int64_t delayNs, std::function<void()> action);
    void waitDisplayLocked(unsigned port, uint64_t changes, int64_t steadyNs, int64_t leftNs);
    bool validPortLocked(unsigned port) const { return port < m_ports; }
    template <typename Change> void changeSet(unsigned port, Change change);

    const FirmwareTiming m_timing;
    const uint32_t m_voiceBusDeviceId;
    const std::shared_ptr<voicebus::VoiceBus> m_voiceBus;
    const std::shared_ptr<PbxLink> m_pbx;
    // No PBX drives the sets: the firmware stands in for the sets' own announcements (the
    // settling lamp, the Rolm channel information) that a PBX would otherwise make.
    const bool m_standalone;

    mutable std::recursive_mutex m_lock;
    board::FirmwareFrame* m_frame = nullptr;
    board::LocalBus* m_bus = nullptr;
    uint64_t m_epoch = 0;
    bool m_running = false;
    unsigned m_ports = kMaxPorts;
    bool m_kwmr = false;
    uint16_t m_pbxType = 0;
    uint16_t m_rolmModel = 0;
    SetFamily m_family;
    std::array<uint32_t, 8> m_config{}; // the board's configuration block as it started
    uint32_t m_applicationVersion = 0;
    std::array<PortState, kMaxPorts> m_sets;
    std::map<std::pair<uint16_t, uint16_t>, uint32_t> m_boardParameters;
    std::map<std::pair<uint16_t, uint16_t>, uint8_t> m_boardParameterChars;
    std::unique_ptr<voicebus::VoiceBusDevice> m_voiceBusDevice;
    std::vector<CommandFault> m_faults;
    std::vector<CompletionFaultEntry> m_completionFaults;
};

} // namespace sim::phone
