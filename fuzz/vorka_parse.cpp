// Any display text up to 256 bytes against fixed rule files (the first byte picks the file and
// the diagnostic level). A parse answers 0 with four fields of at most 199 characters, joined as
// parseFields gives them, or 16; its matching stays within one try per element and position.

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

const char* const kFiles[] = {
    // A four-row screen: a redirected call, then a plain one.
    "rule = ~+ #+ ~+ #+ *.*.*\ncalling 2\ncalled 1\nreason 1\ncalltype 2\n"
    "translate reason FWD F\ntranslate calltype FROM E\n\n"
    "rule = #+ *.*.*\ncalling 1\ntranslate calltype \"\" I\n",
    // Rules that make a backtracking matcher try every split.
    "rule .*.*.*.*.*X\ncalling 1\n\nrule #*#*#*#*#*#*#*#*\ncalling 1-8 1-8 1-8\n\n"
    "rule ^*#?^*#?^*#?~*\ncalling 3-1\nreason 1\n",
    // Every class, counts and escapes, repeated selections past the field's length.
    "rule \\2a?#+\\20~*.?\\n?\\5c?\ncalling 1 1 1 0\ncalled 1-1\nreason 1 2\ncalltype 1 1 1\n"
    "translate calling \"\" A\n\nrule .*\\23.*\ncalled 1 1 1\n",
};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];
constexpr size_t kDisplayLimit = 256;

struct Root {
    std::string base;
    std::string log;

    Root()
    {
        char name[] = "/tmp/vorka-fuzz-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        base = name;
        log = base + "/log";
        ::mkdir(log.c_str(), 0700);
        ::setenv("QLPCPATH", base.c_str(), 1);
        for (size_t i = 0; i < kFileCount; ++i)
            std::ofstream(path(i), std::ios::binary) << kFiles[i];
    }

    ~Root()
    {
        emptyLog();
        ::rmdir(log.c_str());
        for (size_t i = 0; i < kFileCount; ++i)
            ::unlink(path(i).c_str());
        ::rmdir(base.c_str());
    }

    std::string path(size_t index) const { return base + "/rules" + std::to_string(index) + ".cfg"; }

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Root root;
    static size_t loaded = kFileCount;
    if (size < 1 || size > kDisplayLimit + 1)
        return 0;
    const size_t file = data[0] % kFileCount;
    if (file != loaded) {
        if (VORKA_read_config(root.path(file).c_str(), 0) != 0)
            std::abort();
        loaded = file;
    }
    const bool logged = data[0] & 0x80;
    vorka::testing::setDiagnostics(logged ? vorka::Level::Med : vorka::Level::None, "parse");

    const std::string_view display(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto fields = vorka::parseFields(display, 0);
    const auto steps = vorka::testing::lastParseSteps();
    if (steps.steps > steps.bound)
        std::abort();
    std::string result = "unchanged";
    const int answer = VORKA_parse(display, result, 0);
    if (fields) {
        if (answer != 0 || result != vorka::joinFields(*fields))
            std::abort();
        for (const std::string* field : {&fields->calling, &fields->called, &fields->reason, &fields->callType})
            if (field->size() > vorka::kFieldLength)
                std::abort();
    } else if (answer != 16 || result != "unchanged") {
        std::abort();
    }
    if (logged)
        root.emptyLog();
    return 0;
}
