/*
 * Keeps a wave-in device supplied with buffers and turns what comes back into blocks of a wave.
 * record() opens the device, queues the buffers and starts it; the window then passes messages to
 * recorded(), which queues a replacement and hands the filled bytes on. m_buffers owns each buffer
 * while the device has its header, and the header's user field carries the wave's address back.
 * close() delivers what is still listed itself.
 */
#include "samples/brovic/wave/CWaveRecorder.h"

#include <new>

#include "samples/brovic/wave/CWave.h"
#include "samples/brovic/wave/WaveTrace.h"
#include "samples/brovic/wave/WaveWindow.h"

namespace brovic {

namespace wave = platform::wave;

// The device is given the address of the header inside, so a queued Buffer has to stay where it is
// on the heap; moving the pointer that owns it is fine.
struct CWaveRecorder::Buffer {
    wave::WaveHeader header;
    std::unique_ptr<uint8_t[]> data;
};

namespace {
constexpr int kBuffersQueued = 2;
}

CWaveRecorder::CWaveRecorder(const WaveOwner& owner, int device) : m_owner(owner), m_deviceNumber(device) {}

CWaveRecorder::~CWaveRecorder()
{
    close();
}

bool CWaveRecorder::open(const wave::WaveFormat& format)
{
    // Made before the device, because openIn() needs its notify(). It is kept when opening fails
    // and used again on the next try.
    if (!m_window)
        m_window = std::make_shared<WaveWindow>(
            m_owner, [this](wave::Message message, wave::WaveHeader* header) { this->message(message, header); });
    if (m_device) {
        if (canRecord(format))
            return true;
        waveTrace("Open for different format");
        return false;
    }
    const wave::MmResult result = wave::openIn(m_device, m_deviceNumber, format, m_window->notify());
    if (result != wave::kNoError) {
        m_device.reset();
        waveTraceError(result);
        return false;
    }
    return true;
}

bool CWaveRecorder::canRecord(const wave::WaveFormat& format) const
{
    if (!m_device) {
        waveTrace("Not open");
        return false;
    }
    return wave::queryIn(m_deviceNumber, format) == wave::kNoError;
}

void CWaveRecorder::close()
{
    if (m_device) {
        wave::MmResult result = m_device->reset();
        if (result != wave::kNoError)
            waveTraceError(result);
        result = m_device->close();
        if (result != wave::kNoError)
            waveTraceError(result);
        m_device.reset();
    }
    // The buffers the reset gave back would reach the window that goes now: what they hold
    // still goes to the wave, in order.
    while (!m_buffers.empty()) {
        // Off the list before the wave is called, so the loop holds no iterator across that call.
        std::unique_ptr<Buffer> buffer = std::move(m_buffers.front());
        m_buffers.pop_front();
        const uint32_t recorded = buffer->header.bytesRecorded;
        if (recorded == 0 || recorded > buffer->header.bufferLength)
            continue;
        auto* target = reinterpret_cast<CWave*>(buffer->header.user);
        // Whole bytes only: 16 bits give 2, so 4096 recorded bytes make 2048 samples. Fewer than 8
        // bits give 0, and the check below then drops the buffer instead of dividing by it.
        const uint32_t bytesPerSample = target->format().bitsPerSample / 8;
        if (bytesPerSample > 0)
            target->blockRecorded(
                std::make_unique<CWaveBlock>(std::move(buffer->data), recorded, recorded / bytesPerSample));
    }
    WaveWindow::destroy(m_window);
}

void CWaveRecorder::reset()
{
    if (!m_device)
        return;
    const wave::MmResult result = m_device->reset();
    if (result != wave::kNoError)
        waveTraceError(result);
}

bool CWaveRecorder::record(CWave& wave, uint32_t bufferSize)
{
    if (m_device) {
        if (!canRecord(wave.format())) {
            waveTrace("Input device is already open and doesn't support format");
            return false;
        }
    } else if (!open(wave.format())) {
        waveTrace("No input device supports format");
        return false;
    }
    // Stored before queueing, since queueBuffer() reads it here and again for each replacement.
    m_bufferSize = bufferSize;
    for (int i = 0; i < kBuffersQueued; ++i)
        if (!queueBuffer(wave))
            return false;
    const wave::MmResult result = m_device->start();
    if (result != wave::kNoError) {
        waveTraceError(result);
        return false;
    }
    return true;
}

bool CWaveRecorder::queueBuffer(CWave& wave)
{
    if (!m_device)
        return false;
    auto buffer = std::make_unique<Buffer>();
    // A size of 0 takes one byte, so null means only that memory ran out; bufferLength still says
    // 0.
    buffer->data.reset(new (std::nothrow) uint8_t[m_bufferSize == 0 ? 1 : m_bufferSize]);
    if (!buffer->data) {
        waveTraceError(wave::kNoMemory);
        return false;
    }
    buffer->header.data = buffer->data.get();
    buffer->header.bufferLength = m_bufferSize;
    buffer->header.user = reinterpret_cast<uintptr_t>(&wave);
    wave::MmResult result = m_device->prepare(buffer->header);
    if (result == wave::kNoError) {
        // A header must be prepared before it is added. If the device refuses it, the preparation
        // is undone while the buffer still exists, as it is freed on return.
        result = m_device->addBuffer(buffer->header);
        if (result != wave::kNoError)
            m_device->unprepare(buffer->header);
    }
    if (result != wave::kNoError) {
        waveTraceError(result);
        return false;
    }
    // Listed only after the device has accepted it, so each entry is a header that can come back.
    m_buffers.push_back(std::move(buffer));
    return true;
}

void CWaveRecorder::message(wave::Message message, wave::WaveHeader* header)
{
    if (message == wave::Message::InData && header)
        recorded(header);
}

void CWaveRecorder::recorded(wave::WaveHeader* header)
{
    auto it = m_buffers.begin();
    // Found by address. A header no longer listed, such as one close() has already dealt with, is
    // ignored.
    while (it != m_buffers.end() && &(*it)->header != header)
        ++it;
    if (it == m_buffers.end())
        return;
    // The local pointer keeps the header alive to the end of the function, where it is still read
    // after leaving the list.
    std::unique_ptr<Buffer> buffer = std::move(*it);
    m_buffers.erase(it);
    auto* target = reinterpret_cast<CWave*>(header->user);
    // The replacement goes in before the returned data is handled, so the device has two buffers
    // again while the wave takes its block.
    queueBuffer(*target);
    if (m_device) {
        const wave::MmResult result = m_device->unprepare(*header);
        if (result != wave::kNoError)
            waveTraceError(result);
    }
    // The block holds what was recorded, not the whole buffer: the rest was never written.
    const uint32_t recordedBytes = header->bytesRecorded;
    // With a buffer of 8192 bytes of which 3000 were filled at 16 bits, the block gets size 3000
    // and 3000 / 2 = 1500 samples.
    const uint32_t bytesPerSample = target->format().bitsPerSample / 8;
    if (recordedBytes > 0 && recordedBytes <= header->bufferLength && bytesPerSample > 0)
        target->blockRecorded(
            std::make_unique<CWaveBlock>(std::move(buffer->data), recordedBytes, recordedBytes / bytesPerSample));
}

} // namespace brovic
