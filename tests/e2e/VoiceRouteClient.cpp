// e2e_voice_client: a process that uses the native API and the voice libraries as the TSP device
// interface does, against the roots of its environment. One line per step. Command:
//   dialtone    start the system; channel 1 transmits on slot 0; route pvxxB1C1 with channel 1
//               full duplex (ql_getxmitslot/pv_listen, pv_getxmitslot/ql_listen); add the dial
//               tone (101) and ringback (104) templates; take channel 1 off hook and time the
//               dial tone; dial 4001 on the voice channel and time the ringback; wait for the
//               ring on channel 2
//   analyse NUMBER MODE RINGS STOPMS
//               the same route; dial NUMBER with call-progress analysis in MODE (RINGS before no
//               answer; STOPMS > 0: stopped after that long) and print the result
//   keys NUMBER MS
//               analyse NUMBER in mode 4; once connected say "ready" and print the keys heard
//               in the next MS
//   open NAME   open a voice device: "open 0", or "open ERROR" with the library's last error
//   half        route half duplex: pvxxB1C1 listens to channel 1's slot (nothing back)
//   watch NAME N
//               open NAME, say "ready", print each key its events bring ("digit K") until N
//               came, then "digits KEYS"
//   lease       ask for the voice boards' lease: "lease VALUE ERROR"
//   sound SLOT MS
//               pvxxB1C1 listens to SLOT; say "ready", then "silence-off" and "silence-on" as
//               the channel's silence detection reports them, for MS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/qlpcapi.h"
#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"

namespace {

constexpr int kExitGood = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr UINT_T kWholeSet = 0xFFFF;
constexpr UINT_T kEveryDetection = 0xFFFF;
constexpr UINT_T kFirstAppearance = 0;
constexpr UINT_T kFirstAppearanceIds[] = {0x00, 0x0E, 0x0F};
constexpr unsigned char kOffHook = 0;
constexpr unsigned char kOnHook = 1;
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


// Dials NUMBER on the routed voice channel with call-progress analysis in MODE (rings before no
// answer RINGS; STOP > 0: pv_stopch after STOP ms) and prints the result and its attributes.
int analyse(const std::string& number, int mode, int rings, int stopMs, int listenMs = 0)
{
    UINT_T unused = 0, channels = 0;
    say("reset " + std::to_string(ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels)));
    say("init " + std::to_string(ql_init_chan(1)));
    QL_RETURN_STATUS_T armed = ql_set_detect_mask(1, kEveryDetection, kWholeSet);
    for (UINT_T appearance : kFirstAppearanceIds)
        armed = armed == QL_OK ? ql_set_detect_mask(1, kEveryDetection, appearance) : armed;
    uint32_t portSlot = 0;
    QL_SC_TSINFO set{1, &portSlot};
    say("arm " + std::to_string(armed) + " xmit " + std::to_string(ql_setxmitslot(1, &set, kVoiceBearer)));
    const int dev = pv_open("pvxxB1C1", 0);
    if (dev < 0) {
        say("open " + std::to_string(ATKQ_LASTERR(-1)));
        return kExitFailed;
    }
    uint32_t heard = 0, voice = 0;
    QL_SC_TSINFO line{1, &heard};
    PV_TSINFO lineSlot{1, &heard};
    PV_TSINFO voiceSlot{1, &voice};
    QL_SC_TSINFO back{1, &voice};
    // One step after the other: each reads the slot the one before it wrote.
    const QL_RETURN_STATUS_T lineRead = ql_getxmitslot(1, &line, kVoiceBearer);
    const int voiceListen = pv_listen(dev, &lineSlot);
    const int voiceRead = pv_getxmitslot(dev, &voiceSlot);
    const QL_RETURN_STATUS_T lineListen = ql_listen(1, &back, kVoiceBearer);
    say("route " + std::to_string(lineRead) + " " + std::to_string(voiceListen) + " " + std::to_string(voiceRead) + " "
        + std::to_string(lineListen) + " slots " + std::to_string(heard) + " " + std::to_string(voice));
    pv_blddtcad(101, 327, 29, 441, 26, 50, 0, 0, 0, 0);
    pv_addtone(dev, nullptr, 0);
    pv_blddtcad(112, 480, 50, 620, 50, 50, 25, 50, 25, 2);
    pv_addtone(dev, nullptr, 0);
    say("offhook " + std::to_string(ql_set_line_state(1, kFirstAppearance, kOffHook)));
    say("dialtone " + std::to_string(toneOn(dev, 101)));

    // The block as the DSP layer fills it.
    PV_CPBLOCK block;
    pv_clrcap(&block);
    block.rings = uint16_t(rings);
    block.noringback = 4000;
    block.reserved6 = 0xFFFF;
    block.mode = uint16_t(mode);
    if (mode == 7 || mode == 8)
        block.machine_ms = 1000;
    if (mode == 1 || mode == 5 || mode == 8) {
        block.fax1_low = 900, block.fax1_high = 1100, block.fax1_min = 5, block.fax1_max = 50;
        block.fax2_low = 1300, block.fax2_high = 1500, block.fax2_min = 5, block.fax2_max = 50;
        block.fax3_low = 1700, block.fax3_high = 1900, block.fax3_min = 5, block.fax3_max = 50;
    }
    const int64_t start = nowMs();
    say("dial " + std::to_string(pv_dial(dev, number.c_str(), &block, PV_ASYNC | PV_ANALYSE)));
    bool busyTone = false;
    bool stopped = false;
    constexpr int kAnalysisMs = 60'000;
    while (nowMs() - start < kAnalysisMs) {
        if (stopMs > 0 && !stopped && nowMs() - start >= stopMs) {
            say("stop " + std::to_string(pv_stopch(dev, PV_ASYNC)));
            stopped = true;
        }
        long ev = 0;
        if (kq_waitevtEx(&dev, 1, 100, &ev) != 0)
            continue;
        const auto* data = static_cast<const uint8_t*>(kq_getevtdatap(ev));
        if (kq_getevttype(ev) == PVEV_CALLSTATUS && data && data[0] == PV_CS_TONEON && data[2] == 112)
            busyTone = true;
        if (kq_getevttype(ev) != PVEV_ANALYSIS)
            continue;
        say("result " + std::to_string(ATPV_CPTERM(dev)) + " " + std::to_string(ATPV_CONNTYPE(dev)) + " "
            + std::to_string(ATPV_CRTNID(dev)) + " hz " + std::to_string(ATPV_FRQHZ(dev)) + " "
            + std::to_string(ATPV_FRQHZ2(dev)) + " " + std::to_string(ATPV_FRQHZ3(dev)) + " after "
            + std::to_string((nowMs() - start) / 1000));
        break;
    }
    say(busyTone ? "toneon 112" : "no 112");
    if (listenMs > 0) {
        // The call is up: the test makes the far party send keys; every key the voice channel
        // hears while the far party talks on is printed.
        say("ready");
        std::string keys;
        const int64_t from = nowMs();
        while (nowMs() - from < listenMs) {
            long ev = 0;
            if (kq_waitevtEx(&dev, 1, 100, &ev) != 0)
                continue;
            const auto* data = static_cast<const uint8_t*>(kq_getevtdatap(ev));
            if (kq_getevttype(ev) == PVEV_CALLSTATUS && data && kq_getevtlen(ev) == 4 && data[0] == PV_CS_DIGIT)
                keys += char(data[2]);
        }
        say("keys [" + keys + "]");
    }
    // On hook again, so that the next run starts from an idle station.
    say("onhook " + std::to_string(ql_set_line_state(1, kFirstAppearance, kOnHook)));
    pv_close(dev);
    ql_sys_release();
    return kExitGood;
}

int openDevice(const std::string& name)
{
    const int dev = pv_open(name.c_str(), 0);
    say("open " + std::to_string(dev >= 0 ? 0 : ATKQ_LASTERR(-1)));
    if (dev < 0)
        return kExitFailed;
    pv_close(dev);
    return kExitGood;
}

int halfDuplex()
{
    UINT_T unused = 0, channels = 0;
    say("reset " + std::to_string(ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels)));
    say("init " + std::to_string(ql_init_chan(1)));
    const int dev = pv_open("pvxxB1C1", 0);
    if (dev < 0) {
        say("open " + std::to_string(ATKQ_LASTERR(-1)));
        return kExitFailed;
    }
    uint32_t heard = 0;
    QL_SC_TSINFO line{1, &heard};
    const QL_RETURN_STATUS_T read = ql_getxmitslot(1, &line, kVoiceBearer);
    PV_TSINFO lineSlot{1, &heard};
    say("half " + std::to_string(read) + " " + std::to_string(pv_listen(dev, &lineSlot)) + " slot "
        + std::to_string(heard));
    pv_close(dev);
    ql_sys_release();
    return kExitGood;
}

int watch(const std::string& name, size_t count)
{
    int dev = pv_open(name.c_str(), 0);
    if (dev < 0) {
        say("open " + std::to_string(ATKQ_LASTERR(-1)));
        return kExitFailed;
    }
    say("ready");
    std::string keys;
    const int64_t start = nowMs();
    while (keys.size() < count && nowMs() - start < 4 * kLongestWaitMs) {
        long ev = 0;
        if (kq_waitevtEx(&dev, 1, 100, &ev) != 0)
            continue;
        const auto* data = static_cast<const uint8_t*>(kq_getevtdatap(ev));
        if (kq_getevttype(ev) == PVEV_CALLSTATUS && data && kq_getevtlen(ev) == 4 && data[0] == PV_CS_DIGIT) {
            keys += char(data[2]);
            say(std::string("digit ") + char(data[2]));
        }
    }
    say("digits " + keys);
    pv_close(dev);
    return keys.size() == count ? kExitGood : kExitFailed;
}

int sound(uint32_t slot, int ms)
{
    int dev = pv_open("pvxxB1C1", 0);
    if (dev < 0) {
        say("open " + std::to_string(ATKQ_LASTERR(-1)));
        return kExitFailed;
    }
    PV_TSINFO info{1, &slot};
    say("listen " + std::to_string(pv_listen(dev, &info)) + " mask "
        + std::to_string(pv_setevtmsk(dev, PV_EM_SILENCEON | PV_EM_SILENCEOFF)));
    say("ready");
    const int64_t start = nowMs();
    while (nowMs() - start < ms) {
        long ev = 0;
        if (kq_waitevtEx(&dev, 1, 100, &ev) != 0)
            continue;
        const auto* data = static_cast<const uint8_t*>(kq_getevtdatap(ev));
        if (kq_getevttype(ev) != PVEV_CALLSTATUS || !data || kq_getevtlen(ev) != 4)
            continue;
        if (data[0] == PV_CS_SILENCEOFF)
            say("silence-off");
        if (data[0] == PV_CS_SILENCEON)
            say("silence-on");
    }
    pv_close(dev);
    return kExitGood;
}

int lease()
{
    platform::voice::Request request;
    request.op = platform::voice::Op::Lease;
    request.a = 1;
    const auto answer = platform::voice::VoiceClient::instance().call(request);
    say("lease " + std::to_string(answer.value) + " " + std::to_string(answer.error));
    return kExitGood;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == "dialtone")
        return dialTone();
    if (arguments.size() == 5 && arguments[0] == "analyse")
        return analyse(arguments[1], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (arguments.size() == 3 && arguments[0] == "keys")
        return analyse(arguments[1], 4, 4, 0, std::atoi(argv[3]));
    if (arguments.size() == 2 && arguments[0] == "open")
        return openDevice(arguments[1]);
    if (arguments.size() == 1 && arguments[0] == "half")
        return halfDuplex();
    if (arguments.size() == 3 && arguments[0] == "watch")
        return watch(arguments[1], size_t(std::atoi(argv[3])));
    if (arguments.size() == 1 && arguments[0] == "lease")
        return lease();
    if (arguments.size() == 3 && arguments[0] == "sound")
        return sound(uint32_t(std::atoi(argv[2])), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: e2e_voice_client dialtone | analyse NUMBER MODE RINGS STOPMS | keys NUMBER MS | open NAME | half | watch NAME N | lease | sound SLOT MS\n");
    return kExitUsage;
}
