// e2e_hsk_client: a process that loads hsk (libhsk.so) as the service provider does and drives
// it from standard input, one command a line; each answers "<verb> I <result> [value]":
//   start                  TSDI_StartSystem, then TSDI_SetLineBaseID(--base N):
//                          "start 0 CHANNELS DSPKIND"
//   info I                 TSDI_GetChanInfo: "info I 0 |switch|phone|integration|"
//   open I|all             TSDI_StartChannel, a reader thread on the channel's pipe printing
//                          "packet I b0 b1 ...", then TSDI_BlockEvents(I, 0)
//   hook I S, press I B, softkey I ID K, dial I DIGITS, query I Q [ARG], display I LEN
//                          ("display I 0 |text|", rows joined), mwi I B EXT S, slot I OP [TS]
//                          ("slot I 0 TS" for op 5), parm I P V, block I M, close I, stop, quit
//   cpdetect I F T         TSDI_DSPCpDetectEnable (words in hex)
//   dspdial I DIGITS|-     TSDI_DSPDial ("-": the cancel, a null string)
//   tone I TYPE v1 ... v9  TSDI_DSPSetTone (f1 f2 on off rep f1d f2d ond offd)
//   beep I F1 F2 A1 A2     TSDI_DSPSetBeep; gentone I TYPE DATA, genbeep I MS: TSDI_DSPGenerateTone/Beep
//   expect I B0 B1 ...     waits (10 s at most) for a packet of channel I that starts with these
//                          bytes and has not been matched before: "expect I 0 <bytes>", or
//                          "expect I 1" when none came
//   sync NAME              prints "sync NAME", then waits (30 s at most) for the file NAME in the
//                          run root, which the test makes once it has done its part
// Standard input is read to its end at once, so a test gives the whole script up front.
// Tracing: --trace turns every trace switch on.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Utf.h"
#include "tests/support/EventPipeReader.h"
#include "tsp/tsdi/tsdi.h"

namespace {

std::mutex g_out;
uint16_t g_channels = 0;

// Every packet received, by channel, until a matching `expect` takes it.
std::mutex g_packetLock;
std::condition_variable g_packetArrived;
std::map<uint32_t, std::deque<std::vector<uint8_t>>> g_packets;

void received(uint32_t channel, const std::vector<uint8_t>& packet)
{
    std::lock_guard lock(g_packetLock);
    g_packets[channel].push_back(packet);
    g_packetArrived.notify_all();
}

std::string bytesText(const std::vector<uint8_t>& packet)
{
    std::string line;
    for (uint8_t byte : packet)
        line += " " + std::to_string(byte);
    return line;
}

bool expectPacket(uint32_t channel, const std::vector<uint8_t>& prefix, std::vector<uint8_t>& found)
{
    std::unique_lock lock(g_packetLock);
    return g_packetArrived.wait_for(lock, std::chrono::seconds(10), [&] {
        auto& packets = g_packets[channel];
        for (auto it = packets.begin(); it != packets.end(); ++it) {
            if (it->size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), it->begin())) {
                found = *it;
                packets.erase(it);
                return true;
            }
        }
        return false;
    });
}

void say(const std::string& line)
{
    std::lock_guard lock(g_out);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class Reader {
public:
    explicit Reader(uint32_t channel) : m_channel(channel) {}
    ~Reader() { stop(); }
    bool start()
    {
        m_reader = tests::support::EventPipeReader::open(m_channel);
        if (!m_reader)
            return false;
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                auto packet = m_reader->next(100);
                if (!packet)
                    continue;
                say("packet " + std::to_string(m_channel) + bytesText(*packet));
                received(m_channel, *packet);
            }
        });
        return true;
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_reader)
            m_reader->close();
        m_reader.reset();
    }

private:
    uint32_t m_channel;
    std::unique_ptr<tests::support::EventPipeReader> m_reader;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::map<uint32_t, std::unique_ptr<Reader>> g_readers;

std::string text(const char16_t* field, size_t size)
{
    return platform::base::utf16ToUtf8(platform::base::boundedText(field, size));
}

void openChannel(uint32_t channel)
{
    uint32_t result = TSDI_StartChannel(channel);
    if (result == 0) {
        auto reader = std::make_unique<Reader>(channel);
        if (!reader->start())
            result = 1;
        else
            g_readers[channel] = std::move(reader);
        if (result == 0)
            result = TSDI_BlockEvents(channel, 0);
    }
    say("open " + std::to_string(channel) + " " + std::to_string(result));
}

void closeChannel(uint32_t channel)
{
    // The provider's order: its end of the pipe first, then the channel stop.
    auto it = g_readers.find(channel);
    if (it != g_readers.end()) {
        it->second->stop();
        g_readers.erase(it);
    }
    say("close " + std::to_string(channel) + " " + std::to_string(TSDI_StopChannel(channel)));
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t base = 0;
    bool traceAll = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--base") == 0 && i + 1 < argc)
            base = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
        else if (std::strcmp(argv[i], "--trace") == 0)
            traceAll = true;
        else {
            std::fprintf(stderr, "usage: e2e_hsk_client [--base N] [--trace] < commands\n");
            return 2;
        }
    }
    if (traceAll) {
        std::vector<uint32_t> masks(96, 0xFFFFFFFF);
        TSDI_SetDebugStateEx(masks.data(), 0xFFFFFFFF);
    }
    say("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        uint32_t channel = 0;
        const bool hasChannel = static_cast<bool>(in >> channel);
        const std::string prefix = verb + " " + std::to_string(channel) + " ";
        if (verb == "start") {
            uint16_t count = 0;
            uint32_t dsp = 0;
            const uint32_t result = TSDI_StartSystem(&count, &dsp);
            if (result == 0) {
                g_channels = count;
                TSDI_SetLineBaseID(base);
            }
            say("start " + std::to_string(result) + " " + std::to_string(count) + " " + std::to_string(dsp));
        } else if (verb == "stop") {
            for (auto& [index, reader] : g_readers)
                reader->stop();
            g_readers.clear();
            say("stop " + std::to_string(TSDI_StopSystem()));
        } else if (verb == "quit") {
            break;
        } else if (verb == "info" && hasChannel) {
            tsdi_channel_info_tag info{};
            const uint32_t result = TSDI_GetChanInfo(channel, &info);
            say(prefix + std::to_string(result) + " |" + text(info.szSwitchName, 51) + "|" + text(info.szPhoneName, 51) +
                "|" + text(info.szIntegration, 52) + "|");
        } else if (verb == "open") {
            if (!hasChannel) {
                for (uint32_t c = 0; c < g_channels; ++c)
                    openChannel(c);
            } else {
                openChannel(channel);
            }
        } else if (verb == "close" && hasChannel) {
            closeChannel(channel);
        } else if (verb == "hook" && hasChannel) {
            uint32_t state = 0;
            in >> state;
            say(prefix + std::to_string(TSDI_SetHookState(channel, state)));
        } else if (verb == "press" && hasChannel) {
            uint32_t button = 0;
            in >> std::hex >> button;
            say(prefix + std::to_string(TSDI_PressButton(channel, button)));
        } else if (verb == "softkey" && hasChannel) {
            uint32_t id = 0, key = 0;
            in >> std::hex >> id >> key;
            say(prefix + std::to_string(TSDI_PressSoftKeyButton(channel, id, key)));
        } else if (verb == "dial" && hasChannel) {
            std::string digits;
            in >> digits;
            say(prefix + std::to_string(TSDI_Dial(channel, digits.c_str())));
        } else if (verb == "query" && hasChannel) {
            uint32_t event = 0, argument = 0;
            in >> event;
            const bool hasArgument = static_cast<bool>(in >> std::hex >> argument);
            uint8_t key = static_cast<uint8_t>(argument);
            void* data = !hasArgument ? nullptr : (event == TSDI_QUERY_SK ? static_cast<void*>(&key) : &argument);
            say(prefix + std::to_string(TSDI_Query(channel, event, data)));
        } else if (verb == "display" && hasChannel) {
            uint32_t length = 0;
            in >> length;
            std::vector<char> buffer(length + 1, 0);
            const uint32_t result = TSDI_GetDisplay(channel, buffer.data(), length);
            std::string shown = length > 2 && result == 0 ? std::string(buffer.data() + 2) : std::string();
            say(prefix + std::to_string(result) + " |" + shown + "|");
        } else if (verb == "mwi" && hasChannel) {
            uint32_t button = 0, state = 0;
            std::string extension;
            in >> std::hex >> button >> extension >> std::dec >> state;
            const std::u16string wide = platform::base::utf8ToUtf16(extension);
            say(prefix + std::to_string(TSDI_SetMessageWaiting(channel, button, wide.c_str(), state)));
        } else if (verb == "slot" && hasChannel) {
            uint32_t op = 0, slot = 0;
            in >> op >> slot;
            const uint32_t result = TSDI_ConfigTimeslot(channel, op, &slot);
            say(prefix + std::to_string(result) + (op == TSDI_GET_XMIT ? " " + std::to_string(slot) : ""));
        } else if (verb == "parm" && hasChannel) {
            uint32_t parm = 0, value = 0;
            in >> parm >> value;
            say(prefix + std::to_string(TSDI_SetParm(channel, parm, &value)));
        } else if (verb == "expect" && hasChannel) {
            std::vector<uint8_t> wanted;
            unsigned byte = 0;
            while (in >> byte)
                wanted.push_back(static_cast<uint8_t>(byte));
            std::vector<uint8_t> found;
            say(expectPacket(channel, wanted, found) ? prefix + "0" + bytesText(found) : prefix + "1");
        } else if (verb == "sync") {
            std::string name;
            std::istringstream again(line);
            again >> verb >> name;
            say("sync " + name);
            const char* run = std::getenv("QLPC_RUNDIR");
            const std::string path = std::string(run ? run : "/run/qlpc") + "/" + name;
            struct stat info {};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (::stat(path.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (verb == "cpdetect" && hasChannel) {
            uint32_t freq = 0, tone = 0;
            in >> std::hex >> freq >> tone >> std::dec;
            say(prefix + std::to_string(TSDI_DSPCpDetectEnable(channel, freq, tone)));
        } else if (verb == "dspdial" && hasChannel) {
            std::string digits;
            in >> digits;
            say(prefix + std::to_string(TSDI_DSPDial(channel, digits == "-" ? nullptr : digits.c_str())));
        } else if (verb == "tone" && hasChannel) {
            uint32_t type = 0;
            tsdi_tone_info_tag tone{};
            in >> type >> tone.f1 >> tone.f2 >> tone.on >> tone.off >> tone.rep >> tone.f1d >> tone.f2d >> tone.ond >>
                tone.offd;
            say(prefix + std::to_string(TSDI_DSPSetTone(channel, type, &tone)));
        } else if (verb == "beep" && hasChannel) {
            tsdi_beep_info_tag beep{};
            in >> beep.fq1 >> beep.fq2 >> beep.am1 >> beep.am2;
            say(prefix + std::to_string(TSDI_DSPSetBeep(channel, &beep)));
        } else if (verb == "gentone" && hasChannel) {
            uint32_t type = 0, data = 0;
            in >> type >> data;
            say(prefix + std::to_string(TSDI_DSPGenerateTone(channel, type, data)));
        } else if (verb == "genbeep" && hasChannel) {
            uint32_t ms = 0;
            in >> ms;
            say(prefix + std::to_string(TSDI_DSPGenerateBeep(channel, ms)));
        } else if (verb == "block" && hasChannel) {
            int32_t mode = 0;
            in >> mode;
            say(prefix + std::to_string(TSDI_BlockEvents(channel, mode)));
        } else {
            say("unknown " + line);
        }
    }
    for (auto& [index, reader] : g_readers)
        reader->stop();
    g_readers.clear();
    say("bye");
    return 0;
}
