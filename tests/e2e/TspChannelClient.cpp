// e2e_tsp_channel_client: a process that loads hsk (libhsk.so) as the service provider does and
// opens its board channels through the provider's channel objects, each with a recording line
// side. Commands from standard input, one a line:
//   start                  GetNumHardwareInstances + CreateHardwareInstances:
//                          "start COUNT DSPKIND CREATED"
//   open                   every channel: "open I RESULT"
//   expect I CODE          waits (10 s at most) for a call-control event CODE on channel I not
//                          matched before: "expect I 0 <record words>", or "expect I 1"
//   display I              GetDisplay: "display I RESULT |text|"
//   query I                a carrier query from this (TAPI's) thread: "query I RESULT"
//   cycle N                closes and reopens every channel N times: "cycle FDS-BEFORE FDS-AFTER FAILS
//                          [FD=TARGET ...] gone [FD=TARGET ...]" (the descriptors new or changed
//                          since before, then those gone or changed), each count read once it
//                          has held for half a second
//   close, stop, quit      every channel closed ("close"), the set deleted ("stop")
//   sync NAME              prints "sync NAME", then waits (30 s at most) for the file NAME in the
//                          run root, which the test makes once it has done its part
// Standard input is read to its end at once, so a test gives the whole script up front.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tsp/RecordingLineSide.h"
#include "tsp/provider/channel/HardwareInstanceSet.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;

namespace {

void say(const std::string& line)
{
    std::cout << line << "\n" << std::flush;
}

// The process's descriptors and what each refers to.
std::map<std::string, std::string> openDescriptors()
{
    std::map<std::string, std::string> open;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            char target[256] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t size = ::readlink(path.c_str(), target, sizeof target - 1);
            open[entry->d_name] = size > 0 ? std::string(target, static_cast<size_t>(size)) : std::string();
        }
        ::closedir(dir);
    }
    return open;
}

// The descriptors once their number has held for half a second (10 s at most). An open returns
// once its channel's threads have started, a moment before each makes the wait set it keeps at
// its first wait: read at once, the count may or may not hold those of the channel opened last.
std::map<std::string, std::string> settledDescriptors()
{
    using namespace std::chrono_literals;
    auto last = openDescriptors();
    auto since = std::chrono::steady_clock::now();
    const auto deadline = since + 10s;
    while (std::chrono::steady_clock::now() - since < 500ms && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        auto now = openDescriptors();
        if (now.size() != last.size())
            since = std::chrono::steady_clock::now();
        last = std::move(now);
    }
    return last;
}

} // namespace

int main()
{
    std::stringstream script;
    script << std::cin.rdbuf();
    CHardwareInstanceSet set;
    std::vector<std::unique_ptr<tests::support::RecordingLineSide>> lines;
    std::map<std::pair<uint32_t, uint32_t>, size_t> matched;
    say("ready");
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "quit")
            break;
        if (verb == "start") {
            const uint16_t count = set.GetNumHardwareInstances();
            const uint32_t created = set.CreateHardwareInstances();
            for (size_t i = 0; i < set.size(); ++i)
                lines.push_back(std::make_unique<tests::support::RecordingLineSide>(set.At(i)));
            say("start " + std::to_string(count) + " " + std::to_string(set.DspKind()) + " " + std::to_string(created));
        } else if (verb == "open") {
            for (size_t i = 0; i < set.size(); ++i) {
                set.At(i)->SetLineSide(lines[i].get());
                say("open " + std::to_string(set.At(i)->ChannelIndex()) + " " +
                    std::to_string(set.At(i)->OpenDeviceInterface()));
            }
        } else if (verb == "expect") {
            uint32_t channel = 0, code = 0;
            in >> channel >> code;
            const std::string prefix = "expect " + std::to_string(channel) + " ";
            if (channel >= lines.size()) {
                say(prefix + "1");
                continue;
            }
            size_t& used = matched[{channel, code}];
            bool found = false;
            tests::support::LineSideCall hit;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!found && std::chrono::steady_clock::now() < deadline) {
                size_t seen = 0;
                for (const auto& call : lines[channel]->calls("callControlEvent"))
                    if (call.record[0] == code && seen++ == used) {
                        hit = call;
                        found = true;
                        break;
                    }
                if (!found)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!found) {
                say(prefix + "1");
                continue;
            }
            ++used;
            std::string words;
            for (uint32_t i = 0; i <= hit.count && i < hit.record.size(); ++i)
                words += " " + std::to_string(hit.record[i]);
            say(prefix + "0" + words);
        } else if (verb == "display") {
            uint32_t channel = 0;
            in >> channel;
            std::string text;
            const int result = channel < set.size() ? set.At(channel)->GetDisplay(text) : 0;
            say("display " + std::to_string(channel) + " " + std::to_string(result) + " |" + text + "|");
        } else if (verb == "query") {
            uint32_t channel = 0, value = 0;
            in >> channel;
            say("query " + std::to_string(channel) + " " + std::to_string(TSDI_Query(channel, TSDI_QUERY_CARRIER, &value)));
        } else if (verb == "cycle") {
            int rounds = 0;
            in >> rounds;
            int fails = 0;
            const auto cycleAll = [&] {
                for (size_t i = 0; i < set.size(); ++i) {
                    set.At(i)->CloseDeviceInterface();
                    if (set.At(i)->OpenDeviceInterface() != 1)
                        ++fails;
                }
            };
            // The first round settles what a thread keeps for its life once it waited a certain way
            // (its kept wait set): a descriptor that a later round adds is one a round leaks.
            if (rounds > 1) {
                cycleAll();
                --rounds;
            }
            const auto before = settledDescriptors();
            for (int round = 0; round < rounds; ++round)
                cycleAll();
            const auto after = settledDescriptors();
            // The descriptors that are new or refer elsewhere now, for the reader of a failure.
            std::string changed;
            for (const auto& [fd, target] : after) {
                const auto was = before.find(fd);
                if (was == before.end() || was->second != target)
                    changed += " " + fd + "=" + target;
            }
            // And those gone or referring elsewhere: with the others they tell the kind of a
            // descriptor more.
            std::string gone;
            for (const auto& [fd, target] : before) {
                const auto now = after.find(fd);
                if (now == after.end() || now->second != target)
                    gone += " " + fd + "=" + target;
            }
            say("cycle " + std::to_string(before.size()) + " " + std::to_string(after.size()) + " " +
                std::to_string(fails) + changed + " gone" + gone);
        } else if (verb == "close") {
            for (size_t i = 0; i < set.size(); ++i)
                set.At(i)->CloseDeviceInterface();
            say("close");
        } else if (verb == "stop") {
            set.DeleteHardwareInstances();
            lines.clear();
            say("stop");
        } else if (verb == "sync") {
            std::string name;
            in >> name;
            say("sync " + name);
            const char* run = std::getenv("QLPC_RUNDIR");
            const std::string path = std::string(run ? run : "/run/qlpc") + "/" + name;
            struct stat info {};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (::stat(path.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (!verb.empty()) {
            say("unknown " + line);
        }
    }
    set.DeleteHardwareInstances();
    lines.clear();
    say("bye");
    return 0;
}
