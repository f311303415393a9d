// The voice channels' wave devices: "Corvane Wave[pvxxB<b>C<c>]", in and out, for every channel
// of the driver service's voice boards, reached through the voice host on the process's one
// connection (the voice library's). A wave-out's audio is resampled to the bus's 8 kHz and joins
// the channel's transmit; a wave-in gives what the channel hears.
//
// Decisions:
// - The devices are those of the voice boards at the process's first use of the wave API; with
//   no voice host then there are none.
// - A wave-out transfer hands the host up to a tenth of a second of audio and returns once the
//   host is down to its last tick of it, so a block is done (at most a tick early) when the bus
//   has nearly taken it, and the next block follows without a gap.
// - A wave-in keeps at most a second of heard audio while nobody takes it; a restart begins with
//   what is heard from then on.

#include "platform/wave/Backend.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/voice/client/VoiceClient.h"
#include "platform/wave/G711.h"
#include "platform/wave/Resampler.h"

namespace platform::wave {

namespace {

using platform::voice::Op;
using platform::voice::Request;
using platform::voice::VoiceClient;

constexpr unsigned kChannelsPerBoard = 4;
constexpr uint32_t kBusRate = 8000;
constexpr size_t kHeldHeardSamples = kBusRate; // a second
constexpr uint32_t kTransferTenths = 10;        // a transfer moves a tenth of a second

std::string channelName(unsigned index)
{
    return "pvxxB" + std::to_string(index / kChannelsPerBoard + 1) + "C" + std::to_string(index % kChannelsPerBoard + 1);
}

Request request(Op op, int32_t handle = -1, int32_t a = 0)
{
    Request q;
    q.op = op;
    q.handle = handle;
    q.a = a;
    return q;
}

// The channel's handle on the process's connection, or -1.
int32_t openChannel(const std::string& name)
{
    Request q = request(Op::Open);
    q.text = name;
    const auto answer = VoiceClient::instance().call(q);
    if (answer.value < 0)
        return -1;
    VoiceClient::instance().opened(answer.value, {name, true});
    return answer.value;
}

void closeChannel(int32_t handle)
{
    (void)VoiceClient::instance().call(request(Op::Close, handle));
    VoiceClient::instance().closed(handle);
}

class VoiceOutPort final : public Port {
public:
    VoiceOutPort(int32_t handle, const WaveFormat& format)
        : m_handle(handle), m_resampler(format),
          m_chunk(std::max<size_t>(format.blockAlign,
                                   format.avgBytesPerSec / kTransferTenths / format.blockAlign * format.blockAlign))
    {
    }
    ~VoiceOutPort() override { closeChannel(m_handle); }

    size_t transfer(uint8_t* data, size_t size) override
    {
        if (m_aborted)
            return 0;
        const size_t take = std::min(size, m_chunk);
        m_linear.clear();
        m_resampler.push(data, take, m_linear);
        std::vector<uint8_t> samples;
        for (size_t at = 0; at < m_linear.size() && !m_aborted;) {
            const size_t count = std::min(m_linear.size() - at, platform::voice::kMaxWaveSamples);
            samples.resize(count);
            for (size_t i = 0; i < count; ++i)
                samples[i] = g711::linearToMuLaw(m_linear[at + i]);
            // Refused (the boards went offline), the audio is dropped: the block still ends.
            (void)VoiceClient::instance().play(m_handle, samples);
            at += count;
        }
        return m_aborted ? 0 : take;
    }
    void abort() override
    {
        m_aborted = true;
        // Ends a play waiting for the bus.
        (void)VoiceClient::instance().call(request(Op::WaveReset, m_handle));
    }
    void resume() override { m_aborted = false; }

private:
    const int32_t m_handle;
    Resampler m_resampler;
    const size_t m_chunk;
    std::vector<int16_t> m_linear;
    std::atomic<bool> m_aborted{false};
};

class VoiceInPort final : public Port {
public:
    VoiceInPort(int32_t handle, const WaveFormat& format) : m_handle(handle), m_format(format)
    {
        VoiceClient::instance().setRecorder(m_handle, [this](std::span<const uint8_t> heard) { hear(heard); });
        (void)VoiceClient::instance().call(request(Op::WaveRecord, m_handle, 1));
    }
    ~VoiceInPort() override
    {
        (void)VoiceClient::instance().call(request(Op::WaveRecord, m_handle, 0));
        VoiceClient::instance().setRecorder(m_handle, {});
        closeChannel(m_handle);
    }

    size_t transfer(uint8_t* data, size_t size) override
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_aborted || !m_heard.empty(); });
        if (m_aborted)
            return 0;
        const size_t sampleBytes = m_format.formatTag == kFormatPcm ? 2 : 1;
        const size_t count = std::min(m_heard.size(), size / sampleBytes);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t code = m_heard[i];
            if (m_format.formatTag == kFormatMuLaw) {
                data[i] = code;
            } else if (m_format.formatTag == kFormatALaw) {
                data[i] = g711::linearToALaw(g711::muLawToLinear(code));
            } else {
                const auto sample = static_cast<uint16_t>(g711::muLawToLinear(code));
                data[2 * i] = uint8_t(sample);
                data[2 * i + 1] = uint8_t(sample >> 8);
            }
        }
        m_heard.erase(m_heard.begin(), m_heard.begin() + std::ptrdiff_t(count));
        return count * sampleBytes;
    }
    void abort() override
    {
        std::lock_guard lock(m_lock);
        m_aborted = true;
        m_changed.notify_all();
    }
    void resume() override
    {
        std::lock_guard lock(m_lock);
        m_aborted = false;
        m_heard.clear();
    }

private:
    void hear(std::span<const uint8_t> heard)
    {
        std::lock_guard lock(m_lock);
        m_heard.insert(m_heard.end(), heard.begin(), heard.end());
        if (m_heard.size() > kHeldHeardSamples)
            m_heard.erase(m_heard.begin(), m_heard.begin() + std::ptrdiff_t(m_heard.size() - kHeldHeardSamples));
        m_changed.notify_all();
    }

    const int32_t m_handle;
    const WaveFormat m_format;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<uint8_t> m_heard;
    bool m_aborted = false;
};

class VoiceDevice final : public Device {
public:
    VoiceDevice(unsigned index, bool out) : m_name(channelName(index)), m_out(out) {}

    DeviceCaps caps() const override
    {
        DeviceCaps caps;
        caps.manufacturerId = kVoiceManufacturerId;
        caps.name = "Corvane Wave[" + m_name + "]";
        caps.channels = 1;
        return caps;
    }
    bool supports(const WaveFormat& format) const override
    {
        if (m_out)
            return Resampler::accepts(format);
        // What the channel hears: companded as the bus carries it, or 16-bit linear, at 8 kHz.
        return format == companded(kFormatMuLaw) || format == companded(kFormatALaw) || format == pcmFormat(kBusRate, 16);
    }
    std::unique_ptr<Port> open(const WaveFormat& format, MmResult& result) override
    {
        if (!supports(format)) {
            result = kBadFormat;
            return nullptr;
        }
        const int32_t handle = openChannel(m_name);
        if (handle < 0) {
            result = kBadDeviceId; // the voice boards are offline or gone
            return nullptr;
        }
        result = kNoError;
        if (m_out)
            return std::make_unique<VoiceOutPort>(handle, format);
        return std::make_unique<VoiceInPort>(handle, format);
    }

private:
    const std::string m_name;
    const bool m_out;
};

} // namespace

void addVoiceDevices(DeviceList& list)
{
    const auto answer = VoiceClient::instance().call(request(Op::Channels));
    for (int32_t i = 0; i < answer.value; ++i) {
        list.outs.push_back(std::make_shared<VoiceDevice>(unsigned(i), true));
        list.ins.push_back(std::make_shared<VoiceDevice>(unsigned(i), false));
    }
}

} // namespace platform::wave
