// e2e_trace_writer THREADS LINES PREFIX [wide]: writes LINES numbered lines "PREFIX T N\n" from
// each of THREADS threads to the debug-output channel, narrow or wide. The channel drops a line
// whose reader is behind past the send budget, so the writer paces itself: a reader on a busy
// machine keeps up and the test can count every line.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/debugout/DebugOutput.h"

namespace {
constexpr std::chrono::milliseconds kPace{2};
}

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const int threads = std::atoi(argv[1]);
    const int lines = std::atoi(argv[2]);
    const std::string prefix = argv[3];
    const bool wide = argc > 4 && std::string(argv[4]) == "wide";
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([=] {
            for (int n = 0; n < lines; ++n) {
                const std::string text = prefix + " " + std::to_string(t) + " " + std::to_string(n) + "\n";
                if (wide)
                    platform::debugout::writeWide(platform::base::utf8ToUtf16(text));
                else
                    platform::debugout::write(text);
                std::this_thread::sleep_for(kPace);
            }
        });
    for (auto& w : writers)
        w.join();
    return 0;
}
