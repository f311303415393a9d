// e2e_sigdetect: a stand-in for the outside signal-detection process. It connects to the pipe
// "\\.\pipe\LinePipe<N>" of each line given (--pipe N, repeatable; retrying until the pipe exists)
// and prints every request it reads as "request N b0 ... b5". With --scbus it defines the DOS
// device "SCBUS1" first (so that hsk chooses the outside DSP) and removes it at its end.
// Standard input, one command a line:
//   event N MODE ID     sends the event message 2, 4, MODE, ID
//   raw N HEX...        sends these bytes as one message, whatever they are
//   drop N              closes its end of line N's pipe
//   connect N           connects to it again
//   sync NAME           prints "sync NAME", then waits (30 s at most) for the file NAME in the run
//                       root, which the test makes once it has done its part
//   quit                ends
// Each command answers "<verb> N <0|1>".

#include <sys/stat.h>

#include <atomic>
#include <chrono>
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

#include "platform/base/DosDevices.h"
#include "platform/pipe/PipeClient.h"

namespace {

using platform::pipe::PipeClient;

std::mutex g_lock; // the pipes and standard output
std::map<uint32_t, std::shared_ptr<PipeClient>> g_pipes;

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string pipeName(uint32_t line) { return "\\\\.\\pipe\\LinePipe" + std::to_string(line); }

// Connects to line N's pipe, retrying for 30 s while it does not exist or is still taken.
bool connect(uint32_t line)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto opened = PipeClient::open(pipeName(line));
        if (opened.ok()) {
            std::lock_guard lock(g_lock);
            g_pipes[line] = *opened;
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Reads what hsk sent on every connected pipe, by polling (a drop from the command loop never
// meets a read in progress).
void readRequests(std::atomic<bool>& stop)
{
    while (!stop.load()) {
        {
            std::lock_guard lock(g_lock);
            for (auto& [line, pipe] : g_pipes) {
                if (!pipe)
                    continue;
                auto waiting = pipe->peek();
                if (!waiting.ok() || waiting->messageBytesLeft == 0)
                    continue;
                std::vector<uint8_t> message(64);
                auto got = pipe->read(message);
                if (!got.ok())
                    continue;
                std::string text = "request " + std::to_string(line);
                for (uint32_t i = 0; i < *got; ++i)
                    text += " " + std::to_string(message[i]);
                say(text);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool send(uint32_t line, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(g_lock);
    auto it = g_pipes.find(line);
    return it != g_pipes.end() && it->second && it->second->write(bytes).ok();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint32_t> lines;
    bool scbus = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pipe") == 0 && i + 1 < argc)
            lines.push_back(static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10)));
        else if (std::strcmp(argv[i], "--scbus") == 0)
            scbus = true;
        else {
            std::fprintf(stderr, "usage: e2e_sigdetect [--pipe N]... [--scbus] < commands\n");
            return 2;
        }
    }
    if (scbus && !platform::base::defineDosDevice("SCBUS1", "\\Device\\Scbus1").ok()) {
        std::fprintf(stderr, "e2e_sigdetect: SCBUS1 could not be defined\n");
        return 1;
    }
    say("ready");
    for (uint32_t line : lines) {
        const bool connected = connect(line);
        std::lock_guard lock(g_lock);
        say("connect " + std::to_string(line) + (connected ? " 0" : " 1"));
    }
    std::atomic<bool> stop{false};
    std::thread reader([&] { readRequests(stop); });
    std::string command;
    while (std::getline(std::cin, command)) {
        std::istringstream in(command);
        std::string verb;
        uint32_t line = 0;
        in >> verb >> line;
        bool ok = false;
        if (verb == "quit") {
            break;
        } else if (verb == "sync") {
            std::istringstream again(command);
            std::string name;
            again >> verb >> name;
            {
                std::lock_guard lock(g_lock);
                say("sync " + name);
            }
            const char* run = std::getenv("QLPC_RUNDIR");
            const std::string path = std::string(run ? run : "/run/qlpc") + "/" + name;
            struct stat info {};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (::stat(path.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        } else if (verb == "event") {
            unsigned mode = 0, id = 0;
            in >> mode >> id;
            ok = send(line, {2, 4, static_cast<uint8_t>(mode), static_cast<uint8_t>(id)});
        } else if (verb == "raw") {
            std::vector<uint8_t> bytes;
            unsigned byte = 0;
            while (in >> std::hex >> byte)
                bytes.push_back(static_cast<uint8_t>(byte));
            ok = send(line, bytes);
        } else if (verb == "drop") {
            std::lock_guard lock(g_lock);
            auto it = g_pipes.find(line);
            ok = it != g_pipes.end() && it->second;
            if (ok) {
                it->second->close();
                it->second.reset();
            }
        } else if (verb == "connect") {
            ok = connect(line);
        } else {
            std::lock_guard lock(g_lock);
            say("unknown " + command);
            continue;
        }
        std::lock_guard lock(g_lock);
        say(verb + " " + std::to_string(line) + (ok ? " 0" : " 1"));
    }
    stop = true;
    reader.join();
    {
        std::lock_guard lock(g_lock);
        for (auto& [line, pipe] : g_pipes)
            if (pipe)
                pipe->close();
        g_pipes.clear();
    }
    if (scbus)
        (void)platform::base::removeDosDevice("SCBUS1");
    say("bye");
    return 0;
}
