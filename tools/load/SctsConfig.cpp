/*
 * Edits the text of the bus configuration in memory and touches no file itself. rewriteSctsConfig
 * walks the old text line by line and drops those that isSlotAssignerLine recognises, which in
 * turn relies on field() to split a line at blanks. slotAssignerLine builds the line that
 * registerSlotAssigner passes in as the registration.
 */
#include "tools/load/SctsConfig.h"

#include <cstdint>

#include "platform/base/Format.h"

namespace tools::load {

namespace {

constexpr std::string_view kFieldSpace = " \t\r";
constexpr std::string_view kBaseNames[] = {"scqlpc", "scqlpc.exe"};
// scqlpc does not use the value of -a.
constexpr uint32_t kUnusedArgument = 0;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The field of `line` after skipping `index` fields.
std::string_view field(std::string_view line, size_t index)
{
    size_t position = 0;
    for (size_t i = 0;; ++i) {
        position = line.find_first_not_of(kFieldSpace, position);
        if (position == std::string_view::npos)
            return {};
        // The last field has no blank after it, so min turns npos into the line's length. Field 1
        // of "8  /opt/x -a" is "/opt/x": a run of blanks counts as one separator.
        const size_t end = std::min(line.find_first_of(kFieldSpace, position), line.size());
        if (i == index)
            return line.substr(position, end - position);
        position = end;
    }
}

} // namespace

bool isSlotAssignerLine(std::string_view line)
{
    // A line with fewer than two fields gives an empty name, which matches nothing, so blank lines
    // survive the rewrite.
    std::string_view program = field(line, 1);
    const size_t folder = program.find_last_of("/\\");
    if (folder != std::string_view::npos)
        program.remove_prefix(folder + 1);
    for (std::string_view name : kBaseNames) {
        if (equalsIgnoringCase(program, name))
            return true;
    }
    return false;
}

std::string rewriteSctsConfig(std::string_view contents, std::string_view registration)
{
    // The file keeps its own line ending (a file written on the other system ends its lines
    // with CR LF): every line the rewrite writes ends as the file's first line does.
    const size_t firstEnd = contents.find('\n');
    const std::string_view ending =
        firstEnd != std::string_view::npos && firstEnd > 0 && contents[firstEnd - 1] == '\r' ? "\r\n" : "\n";
    std::string result;
    result.reserve(contents.size() + registration.size() + ending.size());
    while (!contents.empty()) {
        const size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        // A last line without a line break has end == npos; npos + 1 would wrap to 0, remove
        // nothing and loop forever.
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        // The '\r' goes before `ending` is added, or a CR LF file would collect a second '\r' on
        // each line.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (isSlotAssignerLine(line))
            continue;
        result.append(line);
        result.append(ending);
    }
    result.append(registration);
    result.append(ending);
    return result;
}

std::string slotAssignerLine(uint32_t timeSlots, uint32_t busSpeed)
{
    return platform::base::formatText("%d %s -a %d -f %d", timeSlots, kSlotAssignerProgram, kUnusedArgument, busSpeed);
}

} // namespace tools::load
