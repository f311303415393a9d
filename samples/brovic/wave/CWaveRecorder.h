#pragma once

// A wave-in device and its notification window: records into a wave block by block (two buffers
// queued, one more for each that comes back) until it is reset or closed. The waves it records
// into must outlive it, as the wave that owns it does.

#include <cstdint>
#include <list>
#include <memory>

#include "platform/wave/Wave.h"

namespace brovic {

class CWave;
class WaveOwner;
class WaveWindow;

class CWaveRecorder {
public:
    static constexpr uint32_t kDefaultBufferBytes = 8192;

    explicit CWaveRecorder(const WaveOwner& owner, int device = platform::wave::kWaveMapper);
    ~CWaveRecorder();
    CWaveRecorder(const CWaveRecorder&) = delete;
    CWaveRecorder& operator=(const CWaveRecorder&) = delete;

    bool open(const platform::wave::WaveFormat& format);
    bool canRecord(const platform::wave::WaveFormat& format) const;
    void close();
    void reset();
    bool record(CWave& wave, uint32_t bufferSize);

    bool isOpen() const { return m_device != nullptr; }
    uint32_t bufferSize() const { return m_bufferSize; }

private:
    struct Buffer;
    bool queueBuffer(CWave& wave);
    void message(platform::wave::Message message, platform::wave::WaveHeader* header);
    void recorded(platform::wave::WaveHeader* header);

    const WaveOwner& m_owner;
    int m_deviceNumber;
    uint32_t m_bufferSize = kDefaultBufferBytes;
    std::unique_ptr<platform::wave::WaveIn> m_device;
    std::shared_ptr<WaveWindow> m_window;
    std::list<std::unique_ptr<Buffer>> m_buffers; // handed to the device
};

} // namespace brovic
