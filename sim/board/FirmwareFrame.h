#pragma once

// The transport half of the board's application firmware. It takes the host's commands from
// the channel areas (mailbox 4 and doorbell bit 1 for the line channels, doorbell bit 3 for the
// board channel), acknowledges them (mailbox 5 and doorbell bit 1, doorbell bit 3), hands them
// to a FrameHandler, and sends the answers, events and trace records back through one outbound
// slot per channel: a record is written at the area's +128, announced (mailbox 7 and doorbell
// bit 0, or doorbell bit 2 for the board channel), and the slot stays busy until the host
// acknowledges it (mailbox 6 and doorbell bit 0, or doorbell bit 2). Everything else waits in
// the channel's queue in arrival order.
//
// Threads: start, stop, doorbell and the handler calls run on the board's time line (stepped:
// in the test's step(); free-running: on the board thread). postEvent and postTrace may be
// called from any thread; they queue the record and let the time line post it.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/board/ApplicationFrame.h"
#include "sim/board/AudioClock.h"
#include "sim/board/FrameHandler.h"
#include "sim/board/FrameRecord.h"

namespace sim::board {

// Faults the firmware can be made to commit, toward the host's driver.
struct FrameFaults {
    bool noResponse = false;        // commands are taken and acknowledged, never answered
    int64_t lateResponseNs = 0;     // added to every answer's delay
    bool duplicateResponse = false; // every response is sent twice
    uint16_t responseType = 0;      // nonzero: responses carry this type instead of kind + 2
    uint32_t declaredLength = 0;    // nonzero: every record declares this data length
    uint32_t sequenceSkew = 0;      // added to every echoed sequence number
    bool ignoreAcknowledge = false; // records go out without waiting for the host's acknowledge
};

struct FrameStats {
    uint64_t commandsTaken = 0;
    uint64_t staleBoardCommands = 0; // board-channel looks that found no new sequence number
    uint64_t ignoredCommands = 0;    // a command bit past the board's channels, or a bad type
    uint64_t commandsCut = 0;        // declared more than 100 data bytes
    uint64_t recordsPosted = 0;
    uint64_t eventsRefused = 0;      // postEvent or postTrace while stopped or with a full queue
};

class FirmwareFrame final : public ApplicationFrame {
public:
    // Held-back events beyond this many per channel are refused.
    static constexpr size_t kQueueLimit = 64;

    explicit FirmwareFrame(std::shared_ptr<FrameHandler> handler = std::make_shared<EchoHandler>());

    // ApplicationFrame
    void start(LocalBus& board, const ApplicationStart& start) override;
    void stop() override;
    void doorbell(uint32_t bits) override;

    // A call-control event (type 5) on line channel `port` (0-15) or the board channel
    // (frame::kBoardPort or 0xFFFF); false when the frame is not running or the port's queue is
    // full. Data beyond 100 bytes is cut.
    bool postEvent(unsigned port, uint16_t code, std::span<const uint8_t> data);
    // A trace record (type 6, on the board channel) of `port`: {u16 port, u16 kind, payload},
    // the payload cut to frame::kMaxTracePayload bytes; its code is the kind.
    bool postTrace(unsigned port, uint16_t kind, std::span<const uint8_t> payload);

    void setFaults(const FrameFaults& faults);
    FrameFaults faults() const;
    // Rings the host with these board-to-host doorbell bits and nothing behind them.
    void injectSpuriousDoorbell(uint32_t bits);

    // Inspection.
    bool running() const;
    bool eventsOn() const;
    unsigned lineChannels() const; // as the configuration block gives them
    size_t queued(unsigned port) const;
    bool slotBusy(unsigned port) const;
    FrameStats stats() const;
    std::shared_ptr<FrameHandler> handler() const { return m_handler; }
    // The application's audio clock: configured before the application starts, it runs while
    // the application runs.
    AudioClock& audio() { return m_audio; }

private:
    struct Port {
        bool slotBusy = false;
        std::deque<FrameRecord> queue;
    };
    struct Taken {
        unsigned port = 0;
        FrameRecord command;
    };

    // All of these run with m_lock held; bits for the host are gathered in `ring`.
    void setEventsLocked(bool on);
    void freeLineSlotsLocked();
    void takeLineCommandsLocked(std::vector<Taken>& taken, uint32_t& ring);
    void takeBoardCommandLocked(std::vector<Taken>& taken, uint32_t& ring);
    void queueResponseLocked(unsigned port, const FrameRecord& command, const Answer& answer);
    void pumpLocked(uint32_t& ring);
    void postLocked(unsigned port, const FrameRecord& record, uint32_t& ring);
    bool queueUnsolicitedLocked(unsigned port, FrameRecord record);
    void schedulePumpLocked();
    uint32_t areaAddress(unsigned port) const { return m_hostInterface + frame::areaOf(port); }

    // Time line, without the lock.
    void dispatch(const std::vector<Taken>& taken);
    void answer(uint64_t epoch, unsigned port, const FrameRecord& command, const Answer& answer);
    void pump(uint64_t epoch);
    void ringHost(uint32_t bits);

    const std::shared_ptr<FrameHandler> m_handler;

    mutable std::mutex m_lock;
    LocalBus* m_bus = nullptr;
    bool m_running = false;
    uint64_t m_epoch = 0; // a start or stop drops whatever the time line still holds
    uint32_t m_hostInterface = 0;
    unsigned m_lineChannels = 0;
    bool m_eventsOn = false;
    uint32_t m_lastCommandBits = 0; // mailbox 4 as last seen
    uint32_t m_lastAckBits = 0;     // mailbox 6 as last seen
    std::optional<uint32_t> m_lastBoardSequence;
    bool m_pumpScheduled = false;
    FrameFaults m_faults;
    FrameStats m_stats;
    std::array<Port, frame::kPorts> m_ports;
    AudioClock m_audio;
};

} // namespace sim::board
