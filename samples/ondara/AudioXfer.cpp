#include "samples/ondara/AudioXfer.h"

#include "platform/base/Wait.h"
#include "platform/debugout/DebugOutput.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace ondara {

namespace wave = platform::wave;
namespace base = platform::base;

namespace {

constexpr int16_t muLawToPlayed(uint8_t code)
{
    const unsigned b = static_cast<uint8_t>(~code);
    const unsigned exponent = (b >> 4) & 7;
    const unsigned mantissa = b & 0x0F;
    const int magnitude = static_cast<int>(((mantissa << 3) + 0x84) << exponent) - 0x84;
    const int linear = (b & 0x80) ? -magnitude : magnitude;
    return static_cast<int16_t>(linear >> 2);
}

constexpr std::array<int16_t, 256> makeTable()
{
    std::array<int16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = muLawToPlayed(static_cast<uint8_t>(i));
    return table;
}

constexpr wave::WaveFormat recordingFormat()
{
    wave::WaveFormat f;
    f.formatTag = wave::kFormatMuLaw;
    f.channels = 1;
    f.samplesPerSec = 8000;
    f.bitsPerSample = 8;
    f.blockAlign = 1;
    f.avgBytesPerSec = 8000;
    return f;
}

constexpr wave::WaveFormat playingFormat()
{
    wave::WaveFormat f;
    f.formatTag = wave::kFormatPcm;
    f.channels = 1;
    f.samplesPerSec = 8000;
    f.bitsPerSample = 16;
    f.blockAlign = 2;
    f.avgBytesPerSec = 16000;
    return f;
}

// Asks for the lowest real-time priority; a user who may not have it keeps the normal one,
// said once a process on the debug channel.
void raisePumpPriority()
{
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return;
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        platform::debugout::write("AudioXfer: real-time priority refused, pump runs at normal priority\n");
}

} // namespace

const std::array<int16_t, 256> kMuLawPlayTable = makeTable();
static_assert(muLawToPlayed(0x00) == -8031 && muLawToPlayed(0x80) == 8031);
static_assert(muLawToPlayed(0x7F) == 0 && muLawToPlayed(0xFF) == 0);

uint32_t expandBlock(const uint8_t* in, uint32_t recorded, uint8_t* out, uint32_t capacity)
{
    const uint32_t samples = std::min(recorded, capacity / 2);
    for (uint32_t i = 0; i < samples; ++i) {
        const auto sample = static_cast<uint16_t>(kMuLawPlayTable[in[i]]);
        out[2 * i] = static_cast<uint8_t>(sample & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    return samples * 2;
}

AudioXferBuffer::AudioXferBuffer(uint32_t size, uint32_t index) : data(size)
{
    header.data = data.data();
    header.bufferLength = size;
    header.flags = 0;
    header.user = index;
}

AudioXfer::AudioXfer() : AudioXfer(Options{}) {}

AudioXfer::AudioXfer(Options options) : m_options(options) {}

AudioXfer::~AudioXfer()
{
    Stop();
}

int AudioXfer::Start(int waveInDevice, int waveOutDevice, uint32_t bufferCount, uint32_t bufferSize)
{
    if (m_running)
        return 0;
    if (bufferCount == 0 || bufferSize == 0 || bufferCount > 0x7FFFFFFF || bufferSize > 0x7FFFFFFF)
        return 0;

    wave::Notify inNotify;
    inNotify.function = [this](wave::Message message, wave::WaveHeader*) { onWaveIn(message); };
    if (wave::openIn(m_in, waveInDevice, recordingFormat(), std::move(inNotify)) != wave::kNoError) {
        m_in.reset();
        return 0;
    }
    wave::Notify outNotify;
    outNotify.function = [this](wave::Message message, wave::WaveHeader*) { onWaveOut(message); };
    if (wave::openOut(m_out, waveOutDevice, playingFormat(), std::move(outNotify)) != wave::kNoError) {
        m_out.reset();
        m_in->close();
        m_in.reset();
        return 0;
    }

    m_count = bufferCount;
    m_size = bufferSize;
    bool made = true;
    try {
        m_recorded.reserve(bufferCount);
        m_played.reserve(bufferCount);
        for (uint32_t i = 0; i < bufferCount; ++i) {
            m_recorded.push_back(std::make_unique<AudioXferBuffer>(bufferSize, i));
            m_played.push_back(std::make_unique<AudioXferBuffer>(2 * bufferSize, i));
        }
    } catch (const std::bad_alloc&) {
        made = false;
    }
    if (made) {
        auto stop = base::Event::create(base::ResetMode::Auto, false);
        auto recorded = base::Semaphore::create(0, static_cast<int32_t>(bufferCount));
        auto played = base::Semaphore::create(0, static_cast<int32_t>(bufferCount));
        made = stop && recorded && played;
        if (made) {
            m_stopEvent = *stop;
            m_recordedDone = *recorded;
            m_playedDone = *played;
        }
    }
    if (!made) {
        releaseEverything();
        return 0;
    }

    m_running = true;
    m_stopping = false;
    m_recordedIndex = 0;
    m_playedIndex = 0;
    m_firstBlock = true;
    if (m_options.pumpThread) {
        try {
            m_pump = std::thread([this] { pump(); });
        } catch (const std::system_error&) {
            releaseEverything();
            return 0;
        }
    }

    // Every recorded buffer goes to the recorder, then recording starts; any refusal undoes it all.
    bool handed = true;
    for (auto& buffer : m_recorded) {
        if (m_in->prepare(buffer->header) != wave::kNoError || m_in->addBuffer(buffer->header) != wave::kNoError) {
            handed = false;
            break;
        }
    }
    if (handed)
        handed = m_in->start() == wave::kNoError;
    if (!handed) {
        Stop();
        return 0;
    }
    return 1;
}

void AudioXfer::Stop()
{
    if (!m_running)
        return;
    m_stopping = true;
    m_in->reset();
    m_out->reset();
    m_stopEvent->set();
    // The pump ends at its next wait, which the stop event wins; nothing is freed before. The
    // join is bounded: each wait of the pump lasts at most a second, its steps only hand buffers
    // to the wave devices (which queue them and return) and sleep at most 40 ms once, and the
    // stop event is only the pump's, so nothing else takes it.
    if (m_pump.joinable())
        m_pump.join();
    releaseEverything();
}

void AudioXfer::releaseEverything()
{
    // A block the pump handed back between the first reset and its end comes back here.
    if (m_in) {
        m_in->reset();
        for (auto& buffer : m_recorded)
            m_in->unprepare(buffer->header);
        m_in->close();
        m_in.reset();
    }
    if (m_out) {
        m_out->reset();
        for (auto& buffer : m_played)
            m_out->unprepare(buffer->header);
        m_out->close();
        m_out.reset();
    }
    m_recorded.clear();
    m_played.clear();
    m_stopEvent.reset();
    m_recordedDone.reset();
    m_playedDone.reset();
    m_running = false;
}

void AudioXfer::onWaveIn(wave::Message message)
{
    if (message == wave::Message::InData)
        (void)m_recordedDone->release(1);
}

void AudioXfer::onWaveOut(wave::Message message)
{
    if (message == wave::Message::OutDone)
        (void)m_playedDone->release(1);
}

void AudioXfer::pump()
{
    raisePumpPriority();
    while (pumpStep(1000)) {
    }
}

bool AudioXfer::pumpStep(uint32_t timeoutMs)
{
    const base::WaitResult woke = base::waitAny({m_stopEvent, m_recordedDone, m_playedDone}, timeoutMs);
    if (!woke.signalled())
        return !woke.failed();
    if (woke.index == 0)
        return false;
    if (woke.index == 1) {
        AudioXferBuffer& recorded = *m_recorded[m_recordedIndex];
        AudioXferBuffer& played = *m_played[m_recordedIndex];
        m_in->unprepare(recorded.header);
        const uint32_t bytes = std::min(recorded.header.bytesRecorded, recorded.header.bufferLength);
        if (bytes > 0 && !m_stopping) {
            played.header.bufferLength =
                expandBlock(recorded.data.data(), bytes, played.data.data(), static_cast<uint32_t>(played.data.size()));
            recorded.header.bytesRecorded = 0;
            m_in->prepare(recorded.header);
            m_in->addBuffer(recorded.header);
            if (m_firstBlock) {
                base::sleep(40);
                m_firstBlock = false;
            }
            m_out->prepare(played.header);
            m_out->write(played.header);
        }
        m_recordedIndex = (m_recordedIndex + 1) % m_count;
    } else {
        m_out->unprepare(m_played[m_playedIndex]->header);
        m_playedIndex = (m_playedIndex + 1) % m_count;
    }
    return true;
}

std::string AudioXfer::waveInDeviceName(int device)
{
    wave::DeviceCaps caps;
    return wave::inCaps(device, caps) == wave::kNoError ? caps.name : std::string();
}

std::string AudioXfer::waveOutDeviceName(int device)
{
    wave::DeviceCaps caps;
    return wave::outCaps(device, caps) == wave::kNoError ? caps.name : std::string();
}

int AudioXfer::findWaveInDevice(const std::string& name)
{
    for (int device = 0;; ++device) {
        const std::string found = waveInDeviceName(device);
        if (found.empty())
            return -1;
        if (found == name)
            return device;
    }
}

std::vector<std::string> AudioXfer::outputDeviceNames()
{
    std::vector<std::string> names;
    const unsigned count = wave::outDeviceCount();
    for (unsigned device = 0; device < count; ++device)
        names.push_back(waveOutDeviceName(static_cast<int>(device)));
    return names;
}

} // namespace ondara
