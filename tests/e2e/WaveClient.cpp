// e2e_wave_client: the voice channels' wave devices as a program uses them, against the roots of
// its environment (a loaded KWX board, the voice services running). One line per step:
//   devices            the wave devices' names, in and out
//   ringback-and-play  route pvxxB1C1 with channel 1; channel 1 off hook dials 4001 (station 0.1,
//                      channel 2); once channel 2 rings, record a second on
//                      "Corvane Wave[pvxxB1C1]" and print the ringback's 440/480 Hz and the dial
//                      tone's 350 Hz amplitudes; channel 2 answers; channel 2 listens to pvxxB1C2;
//                      an 11025 Hz 16-bit WAV of a second of 1 kHz (read back through the RIFF
//                      reader) played on "Corvane Wave[pvxxB1C2]" crosses the PBX to station 0.0
//                      and the 1 kHz template on pvxxB1C1

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/qlpcapi.h"
#include "platform/voice/VoiceLibrary.h"
#include "platform/wave/G711.h"
#include "platform/wave/Riff.h"
#include "platform/wave/Wave.h"
#include "platform/wave/tests/Goertzel.h"

namespace {

using namespace platform::wave;

constexpr int kExitGood = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr UINT_T kWholeSet = 0xFFFF;
constexpr UINT_T kEveryDetection = 0xFFFF;
constexpr UINT_T kFirstAppearance = 0;
constexpr UINT_T kFirstAppearanceIds[] = {0x00, 0x0E, 0x0F};
constexpr unsigned char kOffHook = 0;
constexpr USHORT_T kVoiceBearer = 0;
constexpr int kWaitMs = 10'000;
constexpr int kKiloHertzTone = 200;
constexpr double kPlayRate = 11025;

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int deviceNamed(bool out, const std::string& name)
{
    const unsigned count = out ? outDeviceCount() : inDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
        DeviceCaps caps;
        if ((out ? outCaps(int(i), caps) : inCaps(int(i), caps)) == kNoError && caps.name == name)
            return int(i);
    }
    return -1;
}

int devices()
{
    for (bool out : {false, true}) {
        const unsigned count = out ? outDeviceCount() : inDeviceCount();
        for (unsigned i = 0; i < count; ++i) {
            DeviceCaps caps;
            if ((out ? outCaps(int(i), caps) : inCaps(int(i), caps)) == kNoError)
                say(std::string(out ? "out " : "in ") + std::to_string(i) + " " + caps.name + " "
                    + std::to_string(caps.manufacturerId));
        }
    }
    return kExitGood;
}

// A buffer's completion, waited for on the caller's thread.
struct Completion {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    Notify notify()
    {
        Notify n;
        n.function = [this](Message message, WaveHeader*) {
            if (message != Message::OutDone && message != Message::InData)
                return;
            std::lock_guard guard(lock);
            done = true;
            changed.notify_all();
        };
        return n;
    }
    bool wait()
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return done; });
    }
};

bool waitRing(UINT_T channel)
{
    const int64_t start = nowMs();
    while (nowMs() - start < kWaitMs) {
        USHORT_T code = 0, data = 0;
        if (ql_get_event(channel, &code, &data, 500) == QL_OK && code == QL_RING_DETECTED)
            return true;
    }
    return false;
}

int ringbackAndPlay()
{
    UINT_T unused = 0, channels = 0;
    say("reset " + std::to_string(ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels)));
    QL_RETURN_STATUS_T armed = QL_OK;
    for (UINT_T channel : {1u, 2u}) {
        armed = armed == QL_OK ? ql_init_chan(channel) : armed;
        armed = armed == QL_OK ? ql_set_detect_mask(channel, kEveryDetection, kWholeSet) : armed;
        for (UINT_T appearance : kFirstAppearanceIds)
            armed = armed == QL_OK ? ql_set_detect_mask(channel, kEveryDetection, appearance) : armed;
    }
    say("arm " + std::to_string(armed));
    const int c1 = pv_open("pvxxB1C1", 0);
    const int c2 = pv_open("pvxxB1C2", 0);
    if (c1 < 0 || c2 < 0) {
        say("open " + std::to_string(ATKQ_LASTERR(-1)));
        return kExitFailed;
    }
    // pvxxB1C1 hears channel 1; channel 2 will hear pvxxB1C2.
    uint32_t lineSlot = 0, voiceSlot = 0;
    QL_SC_TSINFO line{1, &lineSlot};
    PV_TSINFO heard{1, &lineSlot};
    PV_TSINFO voice{1, &voiceSlot};
    QL_SC_TSINFO back{1, &voiceSlot};
    say("route " + std::to_string(ql_getxmitslot(1, &line, kVoiceBearer)) + " " + std::to_string(pv_listen(c1, &heard))
        + " " + std::to_string(pv_getxmitslot(c2, &voice)));

    const int in = deviceNamed(false, "Corvane Wave[pvxxB1C1]");
    const int out = deviceNamed(true, "Corvane Wave[pvxxB1C2]");
    say("devices " + std::to_string(in >= 0) + " " + std::to_string(out >= 0));
    if (in < 0 || out < 0)
        return kExitFailed;

    say("offhook " + std::to_string(ql_set_line_state(1, kFirstAppearance, kOffHook)));
    char number[] = "4001";
    say("dial " + std::to_string(ql_dial(1, number)));
    say(waitRing(2) ? "ring 2" : "no ring on 2");

    // A second of what pvxxB1C1 hears: the ringback.
    {
        Completion recorded;
        std::unique_ptr<WaveIn> wave;
        say("open in " + std::to_string(openIn(wave, in, companded(kFormatMuLaw), recorded.notify())));
        if (!wave)
            return kExitFailed;
        std::vector<uint8_t> buffer(8000);
        WaveHeader header;
        header.data = buffer.data();
        header.bufferLength = uint32_t(buffer.size());
        (void)wave->prepare(header);
        (void)wave->addBuffer(header);
        (void)wave->start();
        const bool full = recorded.wait();
        (void)wave->reset();
        (void)wave->unprepare(header);
        (void)wave->close();
        std::vector<int16_t> linear;
        for (uint32_t i = 0; i < header.bytesRecorded; ++i)
            linear.push_back(g711::muLawToLinear(buffer[i]));
        say(std::string(full ? "recorded " : "not full ") + std::to_string(header.bytesRecorded));
        const auto amplitude = [&](double hz) { return std::lround(wavetest::toneAmplitude(linear, hz, 8000)); };
        say("ringback 440 " + std::to_string(amplitude(440)) + " 480 " + std::to_string(amplitude(480)) + " 350 "
            + std::to_string(amplitude(350)));
    }

    // Station 0.1 answers; what pvxxB1C2 plays reaches it as its set's voice.
    say("answer " + std::to_string(ql_set_line_state(2, kFirstAppearance, kOffHook)));
    say("listen " + std::to_string(ql_listen(2, &back, kVoiceBearer)));
    pv_bldstcad(kKiloHertzTone, 1000, 50, 20, 10, 0, 0, 0);
    pv_addtone(c1, nullptr, 0);

    // The WAV file as a program has it, and its audio as the RIFF reader finds it.
    std::vector<int16_t> tone = wavetest::sine(1000, kPlayRate, size_t(kPlayRate), 8000);
    std::vector<uint8_t> file = waveFileHeader(pcmFormat(uint32_t(kPlayRate), 16), uint32_t(tone.size() * 2));
    for (int16_t s : tone) {
        file.push_back(uint8_t(uint16_t(s)));
        file.push_back(uint8_t(uint16_t(s) >> 8));
    }
    RiffReader reader = RiffReader::overMemory(file);
    RiffReader::Chunk riff, fmt, data;
    if (!reader.descend(riff, nullptr, RiffReader::Find::Riff, kWaveForm)
        || !reader.descend(fmt, &riff, RiffReader::Find::Chunk, kFmtId)) {
        say("not a WAV");
        return kExitFailed;
    }
    const auto format = readWaveFormat(reader, fmt);
    if (!format || !reader.ascend(fmt) || !reader.descend(data, &riff, RiffReader::Find::Chunk, kDataId)) {
        say("no format or data");
        return kExitFailed;
    }
    std::vector<uint8_t> bytes(data.size);
    bytes.resize(reader.read(bytes.data(), bytes.size()));
    say("wav " + std::to_string(format->samplesPerSec) + " " + std::to_string(format->bitsPerSample) + " "
        + std::to_string(bytes.size()));
    Completion played;
    std::unique_ptr<WaveOut> wave;
    say("open out " + std::to_string(openOut(wave, out, *format, played.notify())));
    if (!wave)
        return kExitFailed;
    WaveHeader header;
    header.data = bytes.data();
    header.bufferLength = uint32_t(bytes.size());
    (void)wave->prepare(header);
    const int64_t start = nowMs();
    (void)wave->write(header);
    long toneAfter = -1;
    int dev = c1;
    while (toneAfter < 0 && nowMs() - start < kWaitMs) {
        long ev = 0;
        if (kq_waitevtEx(&dev, 1, 100, &ev) != 0)
            continue;
        const auto* data = static_cast<const uint8_t*>(kq_getevtdatap(ev));
        if (kq_getevttype(ev) == PVEV_CALLSTATUS && data && kq_getevtlen(ev) == 4 && data[0] == PV_CS_TONEON
            && data[2] == kKiloHertzTone)
            toneAfter = long(nowMs() - start);
    }
    say(played.wait() ? "played" : "not played");
    (void)wave->unprepare(header);
    (void)wave->close();
    say("tone " + std::to_string(toneAfter));
    pv_close(c1);
    pv_close(c2);
    ql_sys_release();
    return kExitGood;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc == 2 ? argv[1] : "";
    if (command == "devices")
        return devices();
    if (command == "ringback-and-play")
        return ringbackAndPlay();
    std::fprintf(stderr, "usage: e2e_wave_client devices | ringback-and-play\n");
    return kExitUsage;
}
