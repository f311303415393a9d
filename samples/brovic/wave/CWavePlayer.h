#pragma once

// A wave-out device and its notification window: plays a wave's blocks in order and closes
// itself after the last one has come back. The waves it plays must outlive it, as the wave that
// owns it does.

#include <list>
#include <memory>

#include "platform/wave/Wave.h"

namespace brovic {

class CWave;
class WaveOwner;
class WaveWindow;

class CWavePlayer {
public:
    // `device` -1 is the system's wave mapper.
    explicit CWavePlayer(const WaveOwner& owner, int device = platform::wave::kWaveMapper);
    ~CWavePlayer();
    CWavePlayer(const CWavePlayer&) = delete;
    CWavePlayer& operator=(const CWavePlayer&) = delete;

    bool open(const platform::wave::WaveFormat& format);
    bool canPlay(const platform::wave::WaveFormat& format) const;
    void close();
    void reset();
    bool play(CWave& wave);

    bool isOpen() const { return m_device != nullptr; }
    int deviceNumber() const { return m_deviceNumber; }
    int queued() const { return m_queued; }
    bool hasWindow() const { return m_window != nullptr; }

private:
    void message(platform::wave::Message message, platform::wave::WaveHeader* header);
    void played(platform::wave::WaveHeader* header);

    const WaveOwner& m_owner;
    int m_deviceNumber;
    std::unique_ptr<platform::wave::WaveOut> m_device;
    std::shared_ptr<WaveWindow> m_window;
    std::list<std::unique_ptr<platform::wave::WaveHeader>> m_headers; // handed to the device
    int m_queued = 0;
};

} // namespace brovic
