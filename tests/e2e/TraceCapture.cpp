// e2e_trace_capture BASE MARKER: the trace monitor's capture worker recording to BASE (and
// queueing for display) until a message holding MARKER came; prints "ready" once it holds the
// channel, then "untrusted N" (the lines of untrusted writers it dropped) at the end.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "admin/trace/DebugOutputCapture.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    admin::trace::TraceValues values;
    values.setLogPath(argv[1]);
    const std::string marker = argv[2];
    admin::trace::DiskLogFileSystem files;
    std::mutex lock;
    std::condition_variable seen;
    bool done = false;
    admin::trace::DebugOutputCapture* capture = nullptr;
    admin::trace::DebugOutputCapture::Window window;
    window.post = [](std::function<void()> work) { work(); };
    window.drainDisplay = [&] {
        for (const admin::trace::DisplayLine& line : capture->displayQueue().take())
            if (line.text.find(marker) != std::string::npos) {
                std::lock_guard guard(lock);
                done = true;
                seen.notify_all();
            }
    };
    admin::trace::DebugOutputCapture worker(values, files, window);
    capture = &worker;
    if (!worker.setRecord(true) || !worker.setDisplay(true))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    {
        std::unique_lock guard(lock);
        if (!seen.wait_for(guard, std::chrono::seconds(30), [&] { return done; }))
            return 3;
    }
    worker.stop();
    std::printf("untrusted %llu\n", static_cast<unsigned long long>(worker.untrustedCount()));
    return 0;
}
