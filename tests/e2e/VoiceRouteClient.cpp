// e2e_voice_client: a process that uses the native API and the voice libraries as the TSP device
// interface does, against the roots of its environment. One line per step. Command:
//   dialtone    start the system; channel 1 transmits on slot 0; route pvxxB1C1 with channel 1
//               full duplex (ql_getxmitslot/pv_listen, pv_getxmitslot/ql_listen); add the dial
//               tone (101) and ringback (104) templates; take channel 1 off hook and time the
//               dial tone; dial 4001 on the voice channel and time the ringback; wait for the
//               ring on channel 2

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "api/qlpcapi.h"
#include "platform/voice/VoiceLibrary.h"

namespace {

constexpr int kExitGood = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr UINT_T kWholeSet = 0xFFFF;
constexpr UINT_T kEveryDetection = 0xFFFF;
constexpr UINT_T kFirstAppearance = 0;
constexpr UINT_T kFirstAppearanceIds[] = {0x00, 0x0E, 0x0F};
constexpr unsigned char kOffHook = 0;
constexpr USHORT_T kVoiceBearer = 0;
constexpr int kLongestWaitMs = 10'000;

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

// Waits for a tone-on of `id` on `dev`; the milliseconds it took, or -1.
int64_t toneOn(int dev, int id)
{
    const int64_t start = nowMs();
    while (nowMs() - start < kLongestWaitMs) {
        long ev = 0;
        if (kq_waitevtEx(&dev, 1, int(kLongestWaitMs - (nowMs() - start)), &ev) != 0)
            break;
        const auto* data = static_cast<const uint8_t*>(kq_getevtdatap(ev));
        if (kq_getevttype(ev) == PVEV_CALLSTATUS && data && kq_getevtlen(ev) == 4 && data[0] == PV_CS_TONEON
            && (data[2] | data[3] << 8) == id)
            return nowMs() - start;
    }
    return -1;
}

int dialTone()
{
    UINT_T unused = 0, channels = 0;
    say("reset " + std::to_string(ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels)));
    say("init " + std::to_string(ql_init_chan(1)) + " " + std::to_string(ql_init_chan(2)));
    // A set whose host armed no detection is being started: the PBX takes no hook change from it.
    QL_RETURN_STATUS_T armed = QL_OK;
    for (UINT_T channel : {1u, 2u}) {
        armed = armed == QL_OK ? ql_set_detect_mask(channel, kEveryDetection, kWholeSet) : armed;
        for (UINT_T appearance : kFirstAppearanceIds)
            armed = armed == QL_OK ? ql_set_detect_mask(channel, kEveryDetection, appearance) : armed;
    }
    say("arm " + std::to_string(armed));
    uint32_t portSlot = 0;
    QL_SC_TSINFO set{1, &portSlot};
    say("xmit " + std::to_string(ql_setxmitslot(1, &set, kVoiceBearer)));

    const int dev = pv_open("pvxxB1C1", 0);
    say("open " + std::to_string(dev >= 0 ? 0 : ATKQ_LASTERR(-1)));
    if (dev < 0)
        return kExitFailed;
    uint32_t heard = 0;
    QL_SC_TSINFO line{1, &heard};
    const QL_RETURN_STATUS_T read = ql_getxmitslot(1, &line, kVoiceBearer);
    PV_TSINFO lineSlot{1, &heard};
    const int voiceListen = pv_listen(dev, &lineSlot);
    uint32_t voice = 0;
    PV_TSINFO voiceSlot{1, &voice};
    const int voiceRead = pv_getxmitslot(dev, &voiceSlot);
    QL_SC_TSINFO back{1, &voice};
    const QL_RETURN_STATUS_T lineListen = ql_listen(1, &back, kVoiceBearer);
    say("route " + std::to_string(read) + " " + std::to_string(voiceListen) + " " + std::to_string(voiceRead) + " "
        + std::to_string(lineListen) + " slots " + std::to_string(heard) + " " + std::to_string(voice));

    // The dial tone and ringback templates of the DSP layer, for all integrations but ROLM.
    pv_blddtcad(101, 327, 29, 441, 26, 50, 0, 0, 0, 0);
    pv_addtone(dev, nullptr, 0);
    pv_blddtcad(104, 438, 138, 438, 138, 130, 105, 580, 415, 0);
    pv_addtone(dev, nullptr, 0);
    say("offhook " + std::to_string(ql_set_line_state(1, kFirstAppearance, kOffHook)));
    say("dialtone " + std::to_string(toneOn(dev, 101)));
    // Template 104's wide bounds (438 +- 138 Hz, on 25 to 236 units) also hold the dial tone that
    // the first digit ends, so its tone-on may come before the ringback itself: it is timed from
    // the dial.
    say("dial " + std::to_string(pv_dial(dev, "4001", nullptr, PV_ASYNC)));
    say("ringback " + std::to_string(toneOn(dev, 104)));
    const int64_t start = nowMs();
    bool rang = false;
    while (!rang && nowMs() - start < kLongestWaitMs) {
        USHORT_T code = 0, data = 0;
        if (ql_get_event(2, &code, &data, 500) == QL_OK)
            rang = code == QL_RING_DETECTED;
    }
    say(rang ? "ring 2" : "no ring on 2");
    pv_close(dev);
    ql_sys_release();
    return kExitGood;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == "dialtone")
        return dialTone();
    std::fprintf(stderr, "usage: e2e_voice_client dialtone\n");
    return kExitUsage;
}
