// Any bytes as a display-rule file. The read ends in one of the reader's statuses; a table that
// loads is dumped and parses at level hi (its own displays and the input's tail), with each field
// within 199 characters and each match within one try per element and position. The logs go to
// a temporary install root, emptied after every input.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "tsp/vorka/Engine.h"
#include "tsp/vorka/Vorka.h"

namespace {

struct Root {
    std::string base;
    std::string log;
    std::string file;

    Root()
    {
        char name[] = "/tmp/vorka-fuzz-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        base = name;
        ::mkdir((base + "/log").c_str(), 0700);
        log = base + "/log";
        file = base + "/rules.cfg";
        ::setenv("QLPCPATH", base.c_str(), 1);
    }

    ~Root()
    {
        emptyLog();
        ::rmdir(log.c_str());
        ::unlink(file.c_str());
        ::rmdir(base.c_str());
    }

    void emptyLog() const
    {
        DIR* folder = ::opendir(log.c_str());
        if (!folder)
            return;
        while (dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((log + "/" + std::string(name)).c_str());
        }
        ::closedir(folder);
    }
};

void check(std::string_view display)
{
    const auto fields = vorka::parseFields(display, 1);
    const auto steps = vorka::testing::lastParseSteps();
    if (steps.steps > steps.bound)
        std::abort();
    if (fields && (fields->calling.size() > vorka::kFieldLength || fields->called.size() > vorka::kFieldLength ||
                   fields->reason.size() > vorka::kFieldLength || fields->callType.size() > vorka::kFieldLength))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Root root;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(root.file, std::ios::binary | std::ios::trunc) << bytes;

    vorka::resetForTests();
    vorka::testing::setDiagnostics(vorka::Level::Hi, "fuzz");
    const int16_t status = VORKA_read_config(root.file.c_str(), 0);
    if (status != 0 && status != 1 && status != 2 && status != 3 && status != -1)
        std::abort();
    if (status == 0) {
        vorka::testing::setDiagnostics(vorka::Level::Hi, "fuzz");
        // Patterns read as texts fit their own rules often enough to reach the fields.
        size_t start = 0;
        while (start < bytes.size()) {
            size_t end = bytes.find('\n', start);
            if (end == std::string_view::npos)
                end = bytes.size();
            const std::string_view line = bytes.substr(start, end - start);
            if (line.size() > 5 && line.substr(0, 5) == "rule ")
                check(line.substr(5));
            start = end + 1;
        }
        check(bytes.substr(bytes.size() > 200 ? bytes.size() - 200 : 0));
        check("");
    }
    root.emptyLog();
    return 0;
}
