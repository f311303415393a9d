// The sound card through ALSA's "default" device. A machine without a card has no entry here,
// and the sink takes out 0. ALSA's own error messages stay quiet: a missing card is no error.

#include "platform/wave/Backend.h"

#include <alsa/asoundlib.h>

#include <atomic>

namespace platform::wave {

namespace {

constexpr const char* kDevice = "default";
constexpr unsigned kLatencyUs = 200'000;
constexpr int kPollMs = 50;

void quiet(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_format_t alsaFormat(const WaveFormat& format)
{
    switch (format.formatTag) {
    case kFormatMuLaw: return SND_PCM_FORMAT_MU_LAW;
    case kFormatALaw: return SND_PCM_FORMAT_A_LAW;
    default: return format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    }
}

class AlsaPort final : public Port {
public:
    AlsaPort(snd_pcm_t* pcm, const WaveFormat& format, bool out) : m_pcm(pcm), m_format(format), m_out(out) {}
    ~AlsaPort() override
    {
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
    }

    size_t transfer(uint8_t* data, size_t size) override
    {
        const size_t frameBytes = m_format.blockAlign ? m_format.blockAlign : 1;
        const snd_pcm_uframes_t frames = size / frameBytes;
        if (frames == 0)
            return size; // a partial frame: nothing the card can take
        snd_pcm_uframes_t done = 0;
        while (done < frames && !m_abort) {
            uint8_t* at = data + done * frameBytes;
            const snd_pcm_sframes_t moved =
                m_out ? snd_pcm_writei(m_pcm, at, frames - done) : snd_pcm_readi(m_pcm, at, frames - done);
            if (moved == -EAGAIN) {
                snd_pcm_wait(m_pcm, kPollMs);
                continue;
            }
            if (moved < 0) {
                if (snd_pcm_recover(m_pcm, static_cast<int>(moved), 1) < 0)
                    return size; // the card failed: the block counts as played
                continue;
            }
            done += static_cast<snd_pcm_uframes_t>(moved);
            if (!m_out && done > 0)
                break; // what was recorded so far
        }
        return done * frameBytes + (done == frames ? size % frameBytes : 0);
    }

    void abort() override { m_abort = true; }
    void resume() override { m_abort = false; }

private:
    snd_pcm_t* m_pcm;
    WaveFormat m_format;
    bool m_out;
    std::atomic<bool> m_abort{false};
};

class AlsaDevice final : public Device {
public:
    explicit AlsaDevice(bool out) : m_out(out) {}

    DeviceCaps caps() const override
    {
        DeviceCaps caps;
        caps.manufacturerId = 1;
        caps.productId = m_out ? 1 : 2;
        caps.name = m_out ? "Sound Card Out" : "Sound Card In";
        caps.channels = 2;
        return caps;
    }

    bool supports(const WaveFormat& format) const override
    {
        return format.samplesPerSec >= 8000 && format.samplesPerSec <= 48000;
    }

    std::unique_ptr<Port> open(const WaveFormat& format, MmResult& result) override
    {
        snd_pcm_t* pcm = nullptr;
        const auto stream = m_out ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
        if (snd_pcm_open(&pcm, kDevice, stream, SND_PCM_NONBLOCK) < 0) {
            result = kAllocated;
            return nullptr;
        }
        if (snd_pcm_set_params(pcm, alsaFormat(format), SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                               format.samplesPerSec, 1, kLatencyUs) < 0) {
            snd_pcm_close(pcm);
            result = kBadFormat;
            return nullptr;
        }
        if (!m_out)
            snd_pcm_start(pcm);
        return std::make_unique<AlsaPort>(pcm, format, m_out);
    }

private:
    bool m_out;
};

bool opens(snd_pcm_stream_t stream)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, kDevice, stream, SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

} // namespace

void addSoundCard(DeviceList& list)
{
    snd_lib_error_set_handler(quiet);
    if (opens(SND_PCM_STREAM_PLAYBACK))
        list.outs.push_back(std::make_shared<AlsaDevice>(true));
    if (opens(SND_PCM_STREAM_CAPTURE))
        list.ins.push_back(std::make_shared<AlsaDevice>(false));
    // The probes read the sound library's configuration into its global cache; a process that
    // unloads this library with a provider would lose it. The next open reads it again.
    snd_config_update_free_global();
}

} // namespace platform::wave
