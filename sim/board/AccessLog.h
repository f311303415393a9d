#pragma once

// The board's access log: register and configuration accesses, and when asked the window
// accesses too, from either side. Off by default; it has its own lock because the windows are
// accessed outside the board's register lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace sim::board {

enum class Side : uint8_t { Host, Board };
enum class Space : uint8_t { Register, Config, Memory, Flash };

struct Access {
    Side side = Side::Host;
    Space space = Space::Register;
    bool write = false;
    uint32_t offset = 0;
    uint8_t width = 0; // bytes; a block transfer gives its first word's width, 4
    uint32_t value = 0;
    bool operator==(const Access&) const = default;
};

class AccessLog {
public:
    void enable(bool registers, bool windows = false);
    bool loggingRegisters() const;
    bool loggingWindows() const;

    void record(const Access& access);
    std::vector<Access> entries() const;
    void clear();
    // Called with every access logged, on the thread that made it, after it is recorded (tests
    // use it to hold an access in mid-flight).
    void setWatcher(std::function<void(const Access&)> watcher);

private:
    mutable std::mutex m_lock;
    bool m_registers = false;
    bool m_windows = false;
    std::vector<Access> m_entries;
    std::function<void(const Access&)> m_watcher;
};

} // namespace sim::board
