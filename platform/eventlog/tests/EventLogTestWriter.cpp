// Appends a run of entries under one source, for tests that write the log from several
// processes at once: entry i carries the strings {tag, i, a filler of i % kFillerSpan bytes}
// and as data its number in four little-endian bytes followed by the tag.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/eventlog/EventSource.h"

namespace {

constexpr uint32_t kFirstEventId = 4096;
constexpr uint32_t kEventIdSpan = 22;
constexpr int kFillerSpan = 50;
constexpr unsigned kBitsPerByte = 8;
constexpr int kDataWordBytes = 4;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: eventlog_test_writer SOURCE COUNT TAG\n", stderr);
        return 2;
    }
    const std::string tag = argv[3];
    const int count = std::atoi(argv[2]);
    auto source = platform::eventlog::EventSource::open(argv[1]);
    if (!source) {
        std::fprintf(stderr, "open: error %u\n", static_cast<unsigned>(source.error()));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        platform::eventlog::EventReport report;
        report.type = platform::eventlog::EventType::Information;
        report.eventId = kFirstEventId + static_cast<uint32_t>(i) % kEventIdSpan;
        report.strings = {tag, std::to_string(i), std::string(static_cast<size_t>(i % kFillerSpan), 'x')};
        for (int b = 0; b < kDataWordBytes; ++b)
            report.data.push_back(static_cast<uint8_t>(static_cast<unsigned>(i) >> (b * kBitsPerByte)));
        report.data.insert(report.data.end(), tag.begin(), tag.end());
        auto written = source->report(report);
        if (!written) {
            std::fprintf(stderr, "report %d: error %u\n", i, static_cast<unsigned>(written.error()));
            return 1;
        }
    }
    return 0;
}
