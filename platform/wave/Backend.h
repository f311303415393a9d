#pragma once

// What a wave device is behind the common queueing: a list entry with its capabilities and the
// formats it takes, and a port that moves bytes while the device is open. A port's transfer may
// block (a sound card, a paced sink, a held fake) until abort() is called from another thread.

#include "platform/wave/Wave.h"

#include <atomic>
#include <memory>
#include <vector>

namespace platform::wave {

class Port {
public:
    virtual ~Port() = default;
    // Out: consumes up to `size` bytes of `data` and answers how many (0 only when aborted).
    // In: fills up to `size` bytes and answers how many (0 only when aborted).
    virtual size_t transfer(uint8_t* data, size_t size) = 0;
    // Makes a transfer under way (and the next ones) return at once, until resume().
    virtual void abort() = 0;
    virtual void resume() = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual DeviceCaps caps() const = 0;
    virtual bool supports(const WaveFormat& format) const = 0;
    virtual std::unique_ptr<Port> open(const WaveFormat& format, MmResult& result) = 0;
};

struct DeviceList {
    std::vector<std::shared_ptr<Device>> outs;
    std::vector<std::shared_ptr<Device>> ins;
};

// The backends (each in its own file).
void addSoundCard(DeviceList& list);
std::shared_ptr<Device> makeSinkDevice();
void addFakeDevices(DeviceList& list);
// The voice channels' devices, after the others (none without a voice host).
void addVoiceDevices(DeviceList& list);

// A port that is told to stop: waits on it end with abort(), for ports that pace by the clock.
class AbortFlag {
public:
    AbortFlag();
    ~AbortFlag();
    void set();
    void clear();
    bool isSet() const { return m_set.load(); }
    // Waits up to `ms` of the current clock; true when aborted meanwhile.
    bool waitFor(uint32_t ms);

private:
    std::atomic<bool> m_set{false};
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform::wave
