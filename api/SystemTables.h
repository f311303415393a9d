#pragma once

// The board table and the channel map that ql_sys_reset builds, and the open flag of every
// channel. Calls of any thread look a channel up while another thread may be starting the
// system again: a new set of tables is built aside and swapped in under the writer side of a
// reader-writer lock, and every lookup copies what it needs under the reader side, so no lock is
// held across a board command or an event wait.

#include <array>
#include <optional>
#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "api/qlpcapi.h"

namespace api {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxBoards = QL_MAX_BOARDS;
constexpr uint32_t kMaxChannels = QL_MAX_CHANNELS;
constexpr uint32_t kPortsScanned = 16; // the ports of a board's configuration key

struct BoardEntry {
    uint32_t serial = kNone; // the KWXNTIF handle
    uint32_t ports = 0;
    uint32_t usable = 0;     // 1 when the board was running at system start
    uint32_t portMask = 0;   // bit p: port p may carry a channel
};

struct ChannelEntry {
    uint32_t board = kNone;
    uint32_t port = kNone;
};

// What a call needs of its channel or board, copied out of the tables.
struct Target {
    uint32_t board = kNone;
    uint32_t serial = kNone;
    uint32_t port = kNone; // kNone: the board channel
};

struct Tables {
    std::array<BoardEntry, kMaxBoards> boards{};
    uint32_t numberOfBoards = 0;
    uint32_t totalPorts = 0;
    std::array<ChannelEntry, kMaxChannels + 1> channels{}; // indexed by channel number
};

class SystemTables {
public:
    static SystemTables& instance();

    // Swaps in a new board table and channel map and marks every channel closed.
    void replace(const Tables& tables);

    static bool inRange(uint32_t channel) { return channel >= 1 && channel <= kMaxChannels; }

    // The channel's port: QL_OK, or QL_BAD_CHAN when the channel has no port, the port is not
    // below the board's number of ports, the board is not usable or the port's mask bit is clear.
    QL_RETURN_STATUS_T mapChannel(uint32_t channel, Target& target) const;
    // A board by its index; false when the index has no board.
    bool board(uint32_t index, Target& target) const;
    uint32_t numberOfBoards() const;

    bool isOpen(uint32_t channel) const;
    void setOpen(uint32_t channel, bool open);
    void closeAll();

    // An event wait counts itself in before it reaches the driver, so that closing the channel
    // can tell whether a wait may still arrive after its cancel (the wait checked "open" just
    // before the close): beginWait fails once the channel is closed. Waits are counted by the
    // channel's cancel round they began in, so that a release, which leaves the channel open,
    // can cancel until the waits begun before it are gone while new ones begin.
    std::optional<uint32_t> beginWait(uint32_t channel); // the wait's round
    void endWait(uint32_t channel, uint32_t round);
    uint32_t waiting(uint32_t channel) const;
    // Starts a new round of the channel's waits; the round that ended.
    uint32_t newWaitRound(uint32_t channel);
    uint32_t waitingIn(uint32_t channel, uint32_t round) const;

private:
    SystemTables() = default;

    mutable std::shared_mutex m_lock;
    Tables m_tables;
    std::array<std::atomic<uint16_t>, kMaxChannels + 1> m_open{};
    static constexpr uint32_t kRounds = 2;
    std::array<std::array<std::atomic<uint32_t>, kRounds>, kMaxChannels + 1> m_waiting{};
    std::array<std::atomic<uint32_t>, kMaxChannels + 1> m_round{};
};

} // namespace api
