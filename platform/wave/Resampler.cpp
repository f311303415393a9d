/*
 * Turns PCM, µ-law or A-law bytes into mono 16-bit samples at 8000 Hz. push() collects whole
 * frames and decodes them to floats; 22050 and 44100 Hz input is halved down to 11025 Hz, and a
 * polyphase filter makes 8000 Hz from that, while 8000 Hz input skips both. Partial frames,
 * histories and the phase carry over from push to push, so a stream may be cut anywhere, but each
 * stream needs its own Resampler. The filter table is computed once and shared.
 */
#include "platform/wave/Resampler.h"

#include "platform/wave/G711.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>

namespace platform::wave {

namespace {

constexpr uint32_t kBusRate = 8000;
// Pass band to 3400 Hz, stop band from 3850 Hz about 58 dB down (so nothing folds back into the band).
constexpr double kPassHz = 3400.0;
constexpr double kStopHz = 3850.0;
constexpr double kStopDb = 58.0;
constexpr double kPi = 3.14159265358979323846;

// Four lanes of floats; GCC lowers them to the machine's vector unit at any optimisation level.
typedef float Lanes __attribute__((vector_size(16)));

// The dot product of `taps` (a multiple of 8) floats.
float dot(const float* a, const float* b, uint32_t taps)
{
    Lanes s0 = {0, 0, 0, 0}, s1 = {0, 0, 0, 0};
    for (uint32_t j = 0; j < taps; j += 8) {
        Lanes a0, a1, b0, b1;
        // Copied because the window can start at any float, not just at a 16-byte boundary.
        std::memcpy(&a0, a + j, sizeof a0);
        std::memcpy(&a1, a + j + 4, sizeof a1);
        std::memcpy(&b0, b + j, sizeof b0);
        std::memcpy(&b1, b + j + 4, sizeof b1);
        s0 += a0 * b0;
        s1 += a1 * b1;
    }
    const Lanes s = s0 + s1;
    return s[0] + s[1] + s[2] + s[3];
}

// Sums the power series, each term made from the one before, until a term no longer counts. The
// Kaiser windows below are built on it.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum)
            break;
    }
    return sum;
}

} // namespace

// A windowed sinc sampled at `up` fractional offsets, one row of taps for each. For 11025 Hz the
// common divisor is 25, so down is 441 and up is 320; 86 taps are needed and rounded up to 88.
struct Resampler::Filter {
    uint32_t up = 1;   // q: output steps per `down` input samples
    uint32_t down = 1; // p
    uint32_t taps = 0;
    std::vector<float> table; // taps per phase, `up` phases

    explicit Filter(uint32_t rate)
    {
        const uint32_t g = std::gcd(rate, kBusRate);
        down = rate / g;
        up = kBusRate / g;
        const double width = (kStopHz - kPassHz) / rate * 2.0 * kPi;
        taps = static_cast<uint32_t>(std::ceil((kStopDb - 8.0) / (2.285 * width)));
        taps = (taps + 7u) & ~7u; // whole vector steps; the window makes the outer taps small
        const double beta = 0.1102 * (kStopDb - 8.7);
        const double cutoff = (kPassHz + kStopHz) / 2.0 / rate; // cycles per input sample
        const double half = taps / 2.0;
        table.resize(size_t{up} * taps);
        for (uint32_t phase = 0; phase < up; ++phase) {
            const double frac = double(phase) / up;
            double sum = 0.0;
            float* row = &table[size_t{phase} * taps];
            for (uint32_t j = 0; j < taps; ++j) {
                // Tap half - 1 lies on the current input sample; push() relies on this when it
                // starts its window taps / 2 - 1 samples earlier.
                const double t = frac + (half - 1.0) - j;
                const double x = 2.0 * cutoff * t;
                const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
                const double r = t / half;
                // At phase 0 the last tap falls on the window's edge; the test also keeps the
                // square root's argument from going negative.
                const double window = std::abs(r) >= 1.0 ? 0.0 : besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
                const double h = 2.0 * cutoff * sinc * window;
                row[j] = static_cast<float>(h);
                // The sum differs a little between phases; left alone, a steady level would ripple
                // in the output.
                sum += h;
            }
            // Each phase passes DC unchanged.
            for (uint32_t j = 0; j < taps; ++j)
                row[j] = static_cast<float>(row[j] / sum);
        }
    }
};

// Low-pass below the pass band's edge and keep every second sample. The transition runs from the
// stop edge of the final step to the new Nyquist mirror of it, so a few taps do.
struct Resampler::Halving {
    std::vector<float> taps;
    std::vector<float> history;
    // True when the next block's first sample is one to skip. Blocks of 3 and 3 samples give
    // outputs at 0 and 2, then at 4.
    bool odd = false;

    explicit Halving(uint32_t rate)
    {
        const double width = ((rate / 2.0 - kStopHz) - kStopHz) / rate * 2.0 * kPi;
        uint32_t count = static_cast<uint32_t>(std::ceil((kStopDb - 8.0) / (2.285 * width)));
        count = (count + 7u) & ~7u;
        const double beta = 0.1102 * (kStopDb - 8.7);
        // In cycles per sample, a quarter of the input rate: the middle between the two edges that
        // set the width.
        const double cutoff = 0.25;
        const double half = (count - 1) / 2.0;
        taps.resize(count);
        double sum = 0.0;
        for (uint32_t j = 0; j < count; ++j) {
            const double t = j - half;
            const double x = 2.0 * cutoff * t;
            const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
            const double r = t / (half + 1.0);
            const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
            taps[j] = static_cast<float>(2.0 * cutoff * sinc * window);
            sum += taps[j];
        }
        for (float& tap : taps)
            tap = static_cast<float>(tap / sum);
        // Silence before the stream, so the first sample already has a full window behind it.
        history.assign(count - 1, 0.0f);
    }

    // Appends the stage's outputs for `in` to `out`: one for every second input sample.
    void run(const std::vector<float>& in, std::vector<float>& out)
    {
        const size_t count = taps.size();
        const size_t kept = history.size(); // count - 1
        history.insert(history.end(), in.begin(), in.end());
        out.reserve(out.size() + in.size() / 2 + 1);
        for (size_t k = odd ? 1 : 0; k < in.size(); k += 2)
            out.push_back(dot(&history[kept + k + 1 - count], taps.data(), static_cast<uint32_t>(count)));
        odd = odd != (in.size() % 2 == 1);
        // The next block's first window reaches back count - 1 samples.
        history.erase(history.begin(), history.end() - static_cast<ptrdiff_t>(count - 1));
    }
};

namespace {

// Null means no filter, which is right for 8000 Hz but is also the answer for an unknown rate, so
// accepts() has to be asked before a Resampler is made. The filter is never freed, as instances
// hold plain pointers to it.
const Resampler::Filter* filterFor(uint32_t rate)
{
    static std::once_flag once;
    static const Resampler::Filter* filters[1];
    std::call_once(once, [] {
        filters[0] = new Resampler::Filter(11025);

    });
    switch (rate) {
    case 11025: return filters[0];
    case 22050:
    case 44100: return filters[0]; // after halving down to 11025
    default: return nullptr;
    }
}

} // namespace

bool Resampler::accepts(const WaveFormat& format)
{
    if (!isConsistent(format))
        return false;
    if (format.formatTag == kFormatMuLaw || format.formatTag == kFormatALaw)
        return format.samplesPerSec == kBusRate && format.channels == 1;
    const uint32_t rate = format.samplesPerSec;
    return rate == 8000 || rate == 11025 || rate == 22050 || rate == 44100;
}

Resampler::Resampler(const WaveFormat& input)
    : m_format(input), m_frameBytes(input.blockAlign ? input.blockAlign : 1), m_filter(filterFor(input.samplesPerSec))
{
    // 44100 Hz gets two stages, 44100 and then 22050; 22050 Hz gets one.
    for (uint32_t rate = input.samplesPerSec; m_filter && rate > 11025; rate /= 2)
        m_halvings.push_back(std::make_unique<Halving>(rate));
    if (m_filter) {
        // Zeros stand in for the samples before the stream, and m_pos starts on the first real
        // one.
        m_history.assign(m_filter->taps / 2 - 1, 0.0f);
        m_pos = m_history.size();
    }
}

Resampler::~Resampler() = default;

void Resampler::decode(const uint8_t* frame)
{
    float value = 0.0f;
    for (uint16_t channel = 0; channel < m_format.channels; ++channel) {
        int sample = 0;
        switch (m_format.formatTag) {
        case kFormatMuLaw: sample = g711::muLawToLinear(frame[channel]); break;
        case kFormatALaw: sample = g711::aLawToLinear(frame[channel]); break;
        default:
            // Eight-bit PCM is unsigned around 128: 0 becomes -32768 and 255 becomes 32512.
            // Sixteen-bit samples are put together low byte first, whatever the host's order.
            if (m_format.bitsPerSample == 8)
                sample = (int(frame[channel]) - 128) * 256;
            else
                sample = int16_t(uint16_t(frame[2 * channel]) | uint16_t(frame[2 * channel + 1]) << 8);
        }
        value += float(sample);
    }
    // The mean, not the sum, so stereo stays in range: 30000 and 20000 give 25000.
    feed(value / m_format.channels);
}

void Resampler::feed(float sample)
{
    // With halving stages the block's samples gather first and run through them together.
    (m_halvings.empty() ? m_history : m_stageIn).push_back(sample);
}

void Resampler::halve()
{
    for (auto& halving : m_halvings) {
        m_stageOut.clear();
        halving->run(m_stageIn, m_stageOut);
        // Makes this stage's output the next one's input; after the loop m_stageIn holds the 11025
        // Hz samples.
        m_stageIn.swap(m_stageOut);
    }
    m_history.insert(m_history.end(), m_stageIn.begin(), m_stageIn.end());
    m_stageIn.clear();
}

void Resampler::push(const uint8_t* bytes, size_t size, std::vector<int16_t>& out)
{
    // Whole frames only; the rest of a frame waits for the next push.
    size_t at = 0;
    if (!m_partial.empty()) {
        while (at < size && m_partial.size() < m_frameBytes)
            m_partial.push_back(bytes[at++]);
        // Still not a whole frame: the bytes are kept and nothing comes out.
        if (m_partial.size() < m_frameBytes)
            return;
        decode(m_partial.data());
        m_partial.clear();
    }
    const size_t frames = (size - at) / m_frameBytes;
    // The same choice as in feed(), as the fast path below writes without it.
    std::vector<float>& into = m_halvings.empty() ? m_history : m_stageIn;
    if (m_format.formatTag == kFormatPcm && m_format.bitsPerSample == 16 && m_format.channels == 1) {
        // The common case, without the per-frame choice.
        const size_t first = into.size();
        into.resize(first + frames);
        for (size_t i = 0; i < frames; ++i, at += 2)
            into[first + i] = float(int16_t(uint16_t(bytes[at]) | uint16_t(bytes[at + 1]) << 8));
    } else {
        for (size_t i = 0; i < frames; ++i, at += m_frameBytes)
            decode(bytes + at);
    }
    // Less than one frame is left. With 4-byte frames a push of 6 bytes decodes one and keeps 2.
    m_partial.assign(bytes + at, bytes + size);
    if (!m_halvings.empty())
        halve();

    auto clamp16 = [](float v) {
        // The filter can overshoot the 16-bit range, and converting such a float would be
        // undefined. The half added afterwards rounds to nearest, since the cast cuts towards
        // zero.
        v = std::clamp(v, -32768.0f, 32767.0f);
        return static_cast<int16_t>(v < 0.0f ? v - 0.5f : v + 0.5f);
    };
    if (!m_filter) {
        for (float v : m_history)
            out.push_back(clamp16(v));
        m_history.clear();
        return;
    }
    const uint32_t taps = m_filter->taps;
    const size_t before = taps / 2 - 1;
    // An output needs taps / 2 samples after m_pos (44 of them with 88 taps), so the last ones
    // wait for the next push.
    while (m_pos + taps / 2 < m_history.size()) {
        const float* in = &m_history[m_pos - before];
        const float* h = &m_filter->table[size_t{m_phase} * taps];
        out.push_back(clamp16(dot(in, h, taps)));
        // Whole-number steps of 441/320 input samples, which never drift: from phase 0 the
        // position moves by 1, 1 and 2 while the phase goes to 121, 242 and 43.
        m_phase += m_filter->down;
        m_pos += m_phase / m_filter->up;
        m_phase %= m_filter->up;
    }
    // Keep only the history the next output needs.
    const size_t drop = std::min(m_pos - before, m_history.size());
    m_history.erase(m_history.begin(), m_history.begin() + static_cast<ptrdiff_t>(drop));
    // Shifted with the erased samples, so it still names the same input sample.
    m_pos -= drop;
}

void mixSaturating(int16_t* into, const int16_t* from, size_t count)
{
    // Added in 32 bits and then limited: 30000 plus 10000 gives 32767 instead of wrapping to
    // -25536.
    for (size_t i = 0; i < count; ++i)
        into[i] = static_cast<int16_t>(std::clamp(int32_t(into[i]) + int32_t(from[i]), -32768, 32767));
}

} // namespace platform::wave
