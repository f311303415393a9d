// eventvwr: the system's event viewer. Without arguments it opens its window over the system
// log; --list prints the log on the console.

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/base/Error.h"
#include "platform/eventlog/EventReader.h"
#include "platform/eventlog/MessageFormat.h"
#include "platform/eventlog/eventvwr/EventViewer.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtServices.h"

namespace {

using namespace platform::eventlog;

// Exit codes tell a log that could not be read (1) from a command line that was not understood
// (2).
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kIndent = "    ";

void usage(std::FILE* to = stderr)
{
    std::fputs("usage: eventvwr [--list [--source NAME] [--max N] [--oldest-first]]\n"
               "  (no option)     the event viewer's window\n"
               "  --list          print the system event log, newest entries first\n"
               "  --source NAME   only the entries of this source\n"
               "  --max N         at most N entries\n"
               "  --oldest-first  oldest entries first\n",
               to);
}

// The format gives 19 characters for a four-digit year, well within the buffer. A time localtime_r
// refuses is printed as its number of seconds.
std::string timeText(int64_t seconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local {};
    if (!localtime_r(&t, &local))
        return std::to_string(seconds);
    char text[32];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

// Builds the whole entry in one string and writes it with one call: a heading line, the indented
// description, then a blank line as separator.
void printRecord(EventReader& reader, const EventRecord& record)
{
    std::string out = fmt::format("{}  {}  {}  {}\n", timeText(record.timeWritten), eventTypeName(record.type),
                                  record.source, record.displayId());
    std::string text = displayText(reader.render(record));
    size_t start = 0;
    // The test is <= so that an empty description still gives one indented line. For "a\nb", size
    // 3, the pieces start at 0 and 2; then start becomes 4 and the loop ends.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out += fmt::format("{}{}\n", kIndent, std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Accepts decimal digits only, and all of the text: "12x" stops early at the 'x', while "", "-1"
// and a number too big for size_t fail in from_chars.
bool parseCount(std::string_view text, size_t& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

// The order of the objects matters: Qt needs the application before any widget, and the viewer
// keeps a reference to services.messages, so it is declared after the services and destroyed
// before them.
int window(int argc, char** argv)
{
    platform::ui::Application application(argc, argv);
    application.setTitle(EventViewer::kCaption);
    platform::ui::QtServices services;
    application.setMessages(&services.messages);
    EventViewer viewer(services.messages);
    viewer.show();
    return application.run();
}

int main(int argc, char** argv)
{
    // Only a bare command opens the window; with any argument the program stays on the console.
    if (argc == 1)
        return window(argc, argv);
    bool list = false;
    ReadOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // An option that needs a value matches only when another argument follows. A final
        // "--source" therefore drops through to the last branch and is reported as unknown.
        if (arg == "--list") {
            list = true;
        } else if (arg == "--source" && i + 1 < argc) {
            options.source = argv[++i];
        } else if (arg == "--max" && i + 1 < argc) {
            // ++i consumes the value as well, which is why the message below can print argv[i] as
            // the text that was refused.
            if (!parseCount(argv[++i], options.maxRecords)) {
                std::fprintf(stderr, "eventvwr: --max wants a number, not \"%s\"\n", argv[i]);
                return kExitUsage;
            }
        } else if (arg == "--oldest-first") {
            options.order = ReadOrder::OldestFirst;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return kExitOk;
        } else {
            std::fprintf(stderr, "eventvwr: unknown option \"%s\"\n", argv[i]);
            usage();
            return kExitUsage;
        }
    }
    // Filters such as --max mean nothing without --list, so they are answered with the usage text
    // and not with a window.
    if (!list) {
        usage();
        return kExitUsage;
    }

    std::string path = defaultStorePath();
    auto reader = EventReader::open(path);
    if (!reader) {
        std::fprintf(stderr, "eventvwr: cannot read the event log %s: %s\n", path.c_str(),
                     platform::base::systemMessage(reader.error()).c_str());
        return kExitFailure;
    }
    // Reading first and printing afterwards keeps a half-read log from looking complete.
    auto records = reader->read(options);
    if (!records) {
        std::fprintf(stderr, "eventvwr: cannot read the event log %s: %s\n", path.c_str(),
                     platform::base::systemMessage(records.error()).c_str());
        return kExitFailure;
    }
    // Rendering goes through the reader that read the records. An empty log prints nothing and
    // still counts as success.
    for (const auto& record : records.value())
        printRecord(reader.value(), record);
    return kExitOk;
}
