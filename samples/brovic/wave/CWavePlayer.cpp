#include "samples/brovic/wave/CWavePlayer.h"

#include "samples/brovic/wave/CWave.h"
#include "samples/brovic/wave/WaveTrace.h"
#include "samples/brovic/wave/WaveWindow.h"

namespace brovic {

namespace wave = platform::wave;

CWavePlayer::CWavePlayer(const WaveOwner& owner, int device) : m_owner(owner), m_deviceNumber(device) {}

CWavePlayer::~CWavePlayer()
{
    // Only the wave that owns the player deletes it: the blocks still queued are its own, and
    // it is going too, so they are freed without telling it.
    if (m_device) {
        m_device->reset();
        m_device->close();
        m_device.reset();
    }
    m_headers.clear();
    m_queued = 0;
    WaveWindow::destroy(m_window);
}

bool CWavePlayer::open(const wave::WaveFormat& format)
{
    if (!m_window)
        m_window = std::make_shared<WaveWindow>(
            m_owner, [this](wave::Message message, wave::WaveHeader* header) { this->message(message, header); });
    if (m_device) {
        if (canPlay(format))
            return true;
        waveTrace("Open for different format");
        return false;
    }
    const wave::MmResult result = wave::openOut(m_device, m_deviceNumber, format, m_window->notify());
    if (result != wave::kNoError) {
        m_device.reset();
        waveTraceError(result);
        return false;
    }
    return true;
}

bool CWavePlayer::canPlay(const wave::WaveFormat& format) const
{
    if (!m_device) {
        waveTrace("Not open");
        return false;
    }
    return wave::queryOut(m_deviceNumber, format) == wave::kNoError;
}

void CWavePlayer::close()
{
    if (m_device && m_queued > 0) {
        // The blocks come back through the window; the player closes after the last of them.
        reset();
        return;
    }
    if (m_device) {
        wave::MmResult result = m_device->reset();
        if (result != wave::kNoError)
            waveTraceError(result);
        result = m_device->close();
        if (result != wave::kNoError)
            waveTraceError(result);
        m_device.reset();
    }
    WaveWindow::destroy(m_window);
}

void CWavePlayer::reset()
{
    if (!m_device)
        return;
    const wave::MmResult result = m_device->reset();
    if (result != wave::kNoError)
        waveTraceError(result);
}

bool CWavePlayer::play(CWave& wave)
{
    if (!open(wave.format()))
        return false;
    if (wave.blocks().empty())
        return false;
    if (wave.selfDeleting())
        wave.addRef(); // dropped by the wave after its last block
    bool queuedAny = false;
    for (const auto& block : wave.blocks()) {
        auto header = std::make_unique<wave::WaveHeader>();
        header->data = block->data();
        header->bufferLength = block->size();
        header->user = reinterpret_cast<uintptr_t>(&wave);
        wave::MmResult result = m_device->prepare(*header);
        if (result == wave::kNoError) {
            wave.blockInPlay();
            result = m_device->write(*header);
            if (result != wave::kNoError) {
                // Never queued, so it never comes back: it is not in play.
                wave.blockNotInPlay();
                m_device->unprepare(*header);
            }
        }
        if (result != wave::kNoError) {
            waveTraceError(result);
            if (!queuedAny && wave.selfDeleting())
                wave.release(); // nothing will come back to drop it
            return false;
        }
        m_headers.push_back(std::move(header));
        ++m_queued;
        queuedAny = true;
    }
    return true;
}

void CWavePlayer::message(wave::Message message, wave::WaveHeader* header)
{
    if (message == wave::Message::OutDone && header)
        played(header);
}

void CWavePlayer::played(wave::WaveHeader* header)
{
    auto it = m_headers.begin();
    while (it != m_headers.end() && it->get() != header)
        ++it;
    if (it == m_headers.end())
        return;
    auto* wave = reinterpret_cast<CWave*>(header->user);
    if (m_device) {
        const wave::MmResult result = m_device->unprepare(*header);
        if (result != wave::kNoError)
            waveTraceError(result);
    }
    m_headers.erase(it);
    if (--m_queued == 0)
        close();
    // The wave may let go of itself here; it goes after this message (never inside it).
    wave->playbackEnded();
}

} // namespace brovic
